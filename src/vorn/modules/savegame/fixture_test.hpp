// A played world with the save-game module over the spawning tests' world: a slot store
// in a temporary folder, a game host that loads the scene again from a builder, and a
// component ("test.Mana") with persisted fields, one of them a node reference.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/modules/spawn/fixture_test.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/save/store.hpp"
#include "vorn/scene/noderef.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::savegame::testing {

namespace mod = vorn::engine::module;
using spawn::testing::Asset;

struct Mana {
  int32_t mp;
  float regen;
  scene::NodeRef target;
  static void vorn_fields(schema::FieldList<Mana>& f) {
    VORN_FIELD(mp, "mp");
    VORN_FIELD(regen, "regen");
    VORN_FIELD(target, "target");
  }
};

class manaModule final : public mod::Module {
 public:
  mod::Info Info() const override { return {.ID = "mana", .Version = "2"}; }
  core::errs::Status Register(mod::Registry& r) override {
    auto b = mod::Component<Mana>(r, schema::Name("test.Mana"), schema::Persist("mp", "target"));
    if (b.Err()) return std::unexpected(b.Err());
    return {};
  }
};

struct Game;

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Loads the scene again from the game's builder, as a run host does.
class testHost final : public contracts::persistence::Host {
 public:
  explicit testHost(Game* g) : g(g) {}
  core::errs::Status LoadScene(core::ids::AssetID id) override;
  core::ids::AssetID SceneID() const override { return Asset('5'); }
  Game* g;
  int loads = 0;
};

struct Game {
  spawn::testing::World w;
  std::shared_ptr<Module> save = std::make_shared<Module>();
  std::shared_ptr<testHost> host = std::make_shared<testHost>(this);
  std::filesystem::path dir;
  std::string storeDir;  // the slot folder; empty: "saves" in dir
  std::shared_ptr<save::Store> store;
  // Fills a fresh scene, as the scene file would.
  std::function<void(scene::Scene&)> build = [](scene::Scene&) {};
  // A scene file's text; when given, each load reads the scene from it instead, its nodes
  // keeping their identities as a game's scene does.
  std::string sceneText;
  std::string src;
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<core::log::Logger> log = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = lines](const core::log::Record& r) { core::log::FormatLine(l->emplace_back(), r); })});
  bool logged(std::string_view needle) const {
    for (const auto& l : *lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

  Game() {
    std::string t = (std::filesystem::temp_directory_path() / "vorn-save-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~Game() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Modules loaded; the scene built; scripts (when given) linked and started; the
  // modules attached to the built scene.
  void Open(std::string scripts = "", bool withStore = true, bool withHost = true,
            std::vector<std::shared_ptr<mod::Module>> extra = {}) {
    extra.insert(extra.begin(), {std::make_shared<manaModule>(), save});
    ASSERT_NO_FATAL_FAILURE(w.Open(true, extra));
    mod::InitContext ictx;
    ictx.Engine = w.eng.get();
    ictx.Log = log;
    ASSERT_TRUE(save->Init(ictx));
    if (withStore) {
      store = std::make_shared<save::Store>(storeDir.empty() ? (dir / "saves").string() : storeDir,
                                            std::make_shared<platform::OSFiles>());
      w.eng->SetService("save.store", engine::ServiceValue(store));
    }
    if (withHost) w.world->SetView("save.host", engine::ServiceValue::Of<contracts::persistence::Host>(host));
    src = std::move(scripts);
    if (!src.empty()) {
      ASSERT_NO_FATAL_FAILURE(w.Run(src, {}));
    }
    ASSERT_NO_FATAL_FAILURE(Reload());
  }

  // The scene built anew and everything attached to it.
  void Reload() {
    auto old = std::move(w.s);
    if (w.detach) w.detach();
    w.detach = nullptr;
    if (sceneText.empty()) {
      w.s = scene::New(w.types, &w.assets);
    } else {
      auto l = scene::sceneio::Load(sceneText, "test.vnscene", w.types, &w.assets,
                                     {.Strict = true, .KeepIDs = true, .CheckLiterals = false}, nullptr);
      ASSERT_FALSE(l.Err) << l.Err.Text();
      w.s = std::move(l.Scene);
    }
    build(*w.s);
    w.s->Flush();
    w.s->UpdateTransforms();
    if (w.r) {
      ASSERT_TRUE(w.r->Instantiate(*w.s));
    }
    auto att = w.manifest->Attach({.World = w.world, .Scene = w.s.get(), .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    w.detach = *att;
  }

  Service& svc() { return *Of(w.world); }
  scene::Scene& s() { return *w.s; }
  scene::NodeHandle find(std::string_view path) { return w.s->Find(w.s->Root(), path); }

  // One frame as the engine's loop runs it: the main-thread queue first.
  void Frame() {
    w.eng->Jobs()->drain();
    w.Frame();
  }

  // Frames until the module reported n more completions (jobs end on a worker).
  void Settle(uint64_t n = 1) {
    // A wait, not a speed check: a loaded machine may starve the writer thread for seconds.
    const uint64_t want = save->Last().second + n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (save->Last().second < want && std::chrono::steady_clock::now() < deadline) {
      Frame();
      if (save->Last().second < want) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(save->Last().second, want) << "the save module did not report in time";
  }
};

inline core::errs::Status testHost::LoadScene(core::ids::AssetID id) {
  if (id != SceneID()) return std::unexpected(core::errs::New("asset.not_found", "the saved scene is not in this build"));
  loads++;
  g->Reload();
  return {};
}

}  // namespace vorn::modules::savegame::testing
