// The game's own updates: the project section "update" names the release feed and the key
// that signs its releases; at start the game looks for a newer release in the background,
// downloads it on its own or when a script asks (the player's "update.mode"), and a
// script installs it, which restarts the game on the new version. Scripts see the state
// through "vorn/update". Checks and downloads run as tasks of their own; everything else
// runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/settings/fwd.hpp"
#include "vorn/update/update.hpp"

namespace vorn::engine {
class Engine;
}
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::update {

// The project section "update".
struct Section {
  std::string URL;        // the release feed; empty: the game does not update itself
  std::string PublicKey;  // standard base64 of the Ed25519 key that signs the releases
};

core::errs::Status decodeSection(const format::vntext::Node& n, Section* s);
void encodeSection(Section* s, format::vntext::Node& n);
core::errs::Status validateSection(Section* s);

enum class Phase : uint8_t { Idle = 0, Checking = 1, UpToDate = 2, Available = 3, Downloading = 4, Ready = 5, Failed = 6 };
std::string_view String(Phase p);

struct State {
  update::Phase Phase = update::Phase::Idle;
  std::string Version, Notes, Error;
};

// The two player settings, "update.mode" and "update.channel".
std::vector<engine::settings::Desc> Settings();

class Module;

// The platform part of the module.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual core::errs::Status apply(Module& m) = 0;
  virtual core::errs::Status check(Module& m) = 0;
  virtual void download(Module& m) = 0;
  virtual core::errs::Status init(Module& m, engine::module::InitContext& ctx) = 0;
};

class Module final : public engine::module::Module {
 public:
  explicit Module(std::unique_ptr<Backend> b);
  ~Module() override;

  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  void Shutdown() override;
  std::string PackagePath() const override { return "vorn/modules/update"; }

  bool Configured() const { return !sec.URL.empty(); }
  update::State State() const;
  core::errs::Status Check() { return b->check(*this); }
  void Download() { b->download(*this); }
  core::errs::Status Apply() { return b->apply(*this); }

  // "auto", "ask" or "off", and "stable" or "nightly", from the player's settings; main
  // thread only.
  std::string policy() const;
  std::string channel() const;
  // The downloads folder below the user's cache folder; empty without one.
  std::string downloads() const;

  mutable std::mutex mu;
  std::unique_ptr<Backend> b;
  Section sec;
  engine::Engine* eng = nullptr;
  engine::settings::Store* st = nullptr;
  engine::settings::Key mode = 0, ch = 0;
  update::Phase phase = update::Phase::Idle;
  std::string newVer, notes, err;
  bool editor = false;
  std::string game, ver;
  // The mode as the main thread last saw it, for the check task (under mu).
  std::string autoPolicy = "auto";
  std::function<void()> unsub;
  // Runs a function on the main thread once the player's settings are loaded (the start
  // of the next frame); set from the engine at Init when not given.
  std::function<void(std::function<void()>)> later;
  // The first check, when the player's mode allows it.
  void begin();

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the desktop backend uses of the outside world: the client its requests go through
// (null: the updater's own HTTPS client), how a verified download is installed (null: by
// the installation's kind) and how the new version is started (null: detached, with no
// standard streams). Tests play the release server and the installer here.
struct Platform {
  std::shared_ptr<vorn::update::Client> Client;
  std::function<core::errs::Status(const vorn::update::Install&, const std::string& file, const std::string& version)>
      Apply;
  std::function<core::errs::Status(const std::string& program, std::span<const std::string> args)> Launch;
};

// The desktop backend over the updater core.
class Native final : public Backend {
 public:
  explicit Native(Platform p) : p_(std::move(p)) {}
  ~Native() override;
  core::errs::Status apply(Module& m) override;
  core::errs::Status check(Module& m) override;
  void download(Module& m) override;
  core::errs::Status init(Module& m, engine::module::InitContext& ctx) override;

  // Waits for the running tasks.
  void wait();
  // The first check; run once the player's settings are in.
  void begin(Module& m);

  std::optional<vorn::update::Release> rel;  // under the module's mu
  std::string file;            // under the module's mu
  std::string sum;             // the file's SHA-256, under the module's mu
  vorn::update::Install in;
  // The running executable, its arguments and the user's cache folder; the process's own
  // unless set before init (tests).
  std::optional<std::string> exe, cache;
  std::optional<std::vector<std::string>> args;

 private:
  void checkTask(Module& m, vorn::update::Source s);
  void downloadTask(Module& m, vorn::update::Release r);
  void start(std::function<void()> fn);

  Platform p_;
  struct tasks;
  std::shared_ptr<tasks> tasks_;
};

std::shared_ptr<Module> New(Platform p = {});

void installScript(script::bind::Module& b, Module* m);

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::update
