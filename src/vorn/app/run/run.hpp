// The run host: plays one game project. It asks the application host for an engine
// assembled for the project, puts the scene, the script runtime and the frame runner into
// the engine's main world, and drives the frame loop until the game quits, an interrupt
// arrives or a given number of frames has run. The same package holds hot reload of a
// running game, crash capture, the determinism check, the supervised mode, the probe
// script pieces and the script tools.
//
// Rules:
//  1. Everything runs on the main thread except the interrupt waiter, the source
//     watcher's callback and the supervised reader, which only queue work onto the main
//     thread, the job pool's panic hook (on the failing worker) and the log ring.
//  2. A run is opened once and closed once; Run closes it on every way out, a caller that
//     steps the engine itself closes it itself.
//  3. The scene may be replaced in place while the run is open; the engine, the runtime,
//     the runner and the App stay.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/engine.hpp"

namespace vorn::app::crash {
class Ring;
}
namespace vorn::core::rewind {
class Hasher;
}
namespace vorn::core::rng {
class Source;
}
namespace vorn::core::trace {
class Tracer;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::base {
class FrameRecorder;
}
namespace vorn::engine::module {
class Manifest;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::scene::sceneio {
struct Loaded;
}
namespace vorn::sdk {
class Module;
}

namespace vorn::app::run {

using SDKModules = std::vector<std::shared_ptr<sdk::Module>>;

// The settings of one run.
struct Config {
  bool Headless = false;   // headless platform and null device
  double FrameTime = 0;    // headless frame time; the fixed frame time of a hidden window
  int64_t Frames = 0;      // frames to run; 0 or less runs until the game quits
  bool Hidden = false;     // the window is created hidden
  bool Debug = false;      // verbose logging and GPU debug output
  bool Watch = false;      // re-import changed sources and reload them while running
  bool Supervised = false; // read the supervisor's commands on standard input
  core::ids::AssetID SceneID{};  // the scene asset to play; zero: the main scene
  std::string ScenePath{};       // a scene file to play instead of any asset
  std::string Trace{};           // where a Chrome trace is written on close; empty: none
  std::string Profile{};         // the player settings profile; empty: "default"
  std::shared_ptr<core::log::Logger> Logger{};  // empty: the host makes one on standard error
  uint64_t Seed = 0;        // seeds the engine and the main world's random source; 0 keeps the engine's
  bool NoProfile = false;   // no player settings profile at all
  bool SharedIndex = false; // another process is expected to hold the asset index
  const app::Subsystems* Systems = nullptr;  // the subsystems the run is handed; null: all absent
  std::shared_ptr<const app::Bundle> Bundle{};  // an exported game's data; null: the project's
};

class App;
struct supervisedState;

// The application the engine loop drives for a run: all game work happens in the
// modules' systems; it listens to the loader's change notices.
class sceneApp final : public engine::App {
 public:
  explicit sceneApp(run::App* a) : app_(a) {}
  void Event(const platform::Event&) override {}
  void FixedUpdate(double) override {}
  core::errs::Status Init(engine::Engine& e) override;
  void Render(double) override {}
  void Shutdown() override;
  void Update(double) override {}
  // Asset change notices received so far.
  int64_t Reloads() const { return reloads_; }

 private:
  run::App* app_;
  std::function<void()> unsub_;
  int64_t reloads_ = 0;
  std::string lastKind_;
};

// What a crash bundle carries that other threads may read: filled while the run opens,
// read by a worker's capture under the lock.
struct crashShared {
  std::mutex mu;
  std::string root, name, gpu, modules;
  std::shared_ptr<crash::Ring> ring;
  std::shared_ptr<core::log::Logger> log;
};

class App final : public contracts::persistence::Host {
  // Owned by the run and pointed at by the main world, so declared before the host:
  // they go after it.
  std::unique_ptr<engine::recorder::Recorder> recorder_;
  std::unique_ptr<engine::base::FrameRecorder> frameRec_;
  std::unique_ptr<core::rng::Source> random_;

 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  // ---- save games' host ----------------------------------------------------------------
  core::errs::Status LoadScene(core::ids::AssetID id) override;
  core::ids::AssetID SceneID() const override { return sceneID_; }

  // Drives the loop until the run ends, then closes the run. SIGINT, SIGTERM and SIGHUP
  // end it after the current frame like a quitting game: the run closes whole (trace,
  // index, lock) and no error comes back. A trace that cannot be written is the error.
  // Run is Begin, Step until it returns false (through the platform's Drive when it
  // offers one), and Finish.
  core::errs::Error Run();
  // The run in three parts, for a host whose frames come from elsewhere (a browser calls
  // back once per display frame, and the call must return): Begin once, Step once per
  // frame, Finish once, also part way through. Begin starts the watcher, supervision and
  // the ending signals' route (where threads exist); its error ends the run.
  core::errs::Status Begin();
  // One frame; whether another follows (false once the game quits or fails, or the
  // configured frame count is reached). False before Begin and after Finish. A panic
  // leaves Step; the caller captures it (CapturePanic) and finishes.
  bool Step();
  // Ends the run and closes it; what Run returns. A second call returns the same.
  core::errs::Error Finish();
  // Inside a catch block for a panic that left Step or Run: writes its crash bundle.
  void CapturePanic();
  // The application for the engine loop, made on first call.
  std::shared_ptr<run::sceneApp> Driver();
  // Releases the run in a fixed order; once.
  void Close();
  // Starts the source watcher when the run watches.
  core::errs::Status StartWatch();
  // Saves the scene to the run-state file and asks the engine to quit.
  void SaveStateAndQuit(const std::string& path);
  // One batch of re-imported sources, applied on the main thread.
  void applyBatch(const app::Batch& b);
  // The configuration as opened (scene path resolved).
  const run::Config& Config() const { return cfg_; }
  // Writes a crash bundle and logs where; never raises.
  void crash(std::string kind, std::string where, std::string value, std::string scriptStack, std::string hostStack);
  engine::Engine* Engine() const { return Host ? Host->Engine.get() : nullptr; }

  // ---- the run -------------------------------------------------------------------------
  std::unique_ptr<app::Host> Host;
  std::shared_ptr<scene::Scene> Scene;
  std::shared_ptr<scene::frame::Runner> Runner;
  std::shared_ptr<app::Runtime> Scripts;  // null without the script runtime

 private:
  friend core::errs::Result<std::unique_ptr<App>> Open(const project::Project& p, const SDKModules& extra, run::Config cfg);
  friend class sceneApp;
  App() = default;

  core::errs::Status start();
  core::errs::Status attach();
  core::errs::Result<std::shared_ptr<scene::Scene>> loadScene(std::shared_ptr<scene::Types> types, core::ids::AssetID id,
                                                             const std::string& path);
  // spend, when not empty, holds the same bytes given up for this load.
  scene::sceneio::Loaded readScene(std::string_view bytes, const std::string& name,
                                  std::shared_ptr<scene::Types> types, std::span<char> spend = {});
  void reloadScene();
  void pointAt(std::shared_ptr<scene::Scene> s);
  void superviseStdin();
  void stopSupervised();

  // Scripts and hot reload.
  app::Program program() const;
  core::errs::Status linkScripts();
  void hotReload();

  // Crash capture.
  void fault(const app::FaultReport& r);
  void scriptPanic(std::string_view where, std::string_view value, std::string_view stack);
  std::string moduleIDs() const;

  run::Config cfg_;
  core::log::ChannelLogger log_;
  std::function<void()> stopW_;
  std::function<void()> detach_;
  core::ids::AssetID sceneID_{};
  std::shared_ptr<run::sceneApp> driver_;
  app::Program prog_;
  uint64_t target_ = 0;
  std::function<void()> unrec_;
  std::shared_ptr<crash::Ring> ring_;
  bool crashScene_ = false;
  std::shared_ptr<crashShared> shared_;
  std::shared_ptr<supervisedState> supervised_;
  bool closed_ = false;
  core::errs::Error traceErr_;  // why the trace could not be written on close
  bool running_ = false;        // begun, so Finish reports traceErr_
  bool finished_ = false;
  int64_t stepped_ = 0;         // frames stepped since Begin
  std::function<void()> stopRoute_;
  core::errs::Error finishErr_;
};

// Builds and starts a run: the host, the runner, the scene, the scripts and the modules
// attached. Nothing has been stepped yet.
core::errs::Result<std::unique_ptr<App>> Open(const project::Project& p, const SDKModules& extra, Config cfg);
// Open, then Run of the App under a guard that writes a crash bundle for a panic escaping
// the loop and raises it again.
core::errs::Error Run(const project::Project& p, const SDKModules& extra, Config cfg);
// The Chrome trace of every frame the tracer holds, written to a file.
core::errs::Status WriteTrace(const std::string& path, const core::trace::Tracer* t);
// The development importers without an engine.
core::errs::Result<std::shared_ptr<app::ImporterRegistry>> Importers(const app::Subsystems& sys,
                                                                     std::shared_ptr<app::Workspace> ws);
// The frozen script binding table of the built-in modules and the extra ones, without an
// engine; the registry comes back with the freeze's error, if any.
struct Bindings {
  std::shared_ptr<script::bind::Registry> Registry;
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<engine::module::Manifest> Modules;  // the bound functions belong to them
  core::errs::Error Err;
};
Bindings ScriptBindings(const app::Subsystems& sys, uint64_t seed, bool testing, const SDKModules& extra);

// ---- determinism ---------------------------------------------------------------------

using StateSum = std::array<uint8_t, 32>;

// The state hash of a world, with the identifiers of the owned services whose state it
// covers and of those without keyframe state, in service order. Views take no part.
struct WorldState {
  StateSum Sum{};
  std::vector<std::string> Covered, Skipped;
};
WorldState WorldHash(const engine::World& w, core::rewind::Hasher& h);

struct checkpoint {
  int64_t frame = 0;
  StateSum sum{};
};

struct DeterminismReport {
  int64_t Frames = 0;
  int64_t DivergedAt = 0;  // the first checkpoint frame at which the passes differ; 0: none
  StateSum Final{};        // the first pass's last checkpoint
  std::vector<std::string> Covered, Skipped;
};

// Plays the game headless twice from the same seed and compares the state hashes taken
// every `every` frames and at the last frame. Frames below 1 become 600, every below 1
// becomes 60, seed 0 becomes 1, a frame time of 0 or less becomes 1/60 s.
core::errs::Result<DeterminismReport> Determinism(const project::Project& p, int64_t frames, int64_t every,
                                                  uint64_t seed, const std::string& scene, const SDKModules& extra,
                                                  double frameTime, const app::Subsystems* sys);
// Whether the words of "test" ask for the determinism check.
bool WantsDeterminism(std::span<const std::string> words);
// The option list of the determinism pass.
void DeterminismUsage(std::ostream& out);
// "test --determinism": parses the words, runs the check, reports; the exit code.
int determinismTool(const project::Project& p, std::span<const std::string> words, std::ostream& out,
                    std::ostream& err, const SDKModules& extra, const app::Subsystems* sys);

}  // namespace vorn::app::run
