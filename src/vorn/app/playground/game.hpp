// The playground game: a complete engine of the playground's modules with a renderer, an
// asset loader over the built-in assets and a page's try resources, an in-memory save
// store and a problems service, but no project. Each Play brings a scene text and the
// compiled script modules; a caller polls the log lines and faults since the last poll
// and the frame statistics.
//
// A headless game runs only inside Step, on the caller's thread. A windowed game runs its
// frames on a thread of its own once something plays; every call into the game and every
// frame of that thread hold the game's lock, so callers never see state a frame is
// writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorn/app/assembly/playground/playground.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/problems/problems.hpp"

namespace vorn::asset::loader {
class Loader;
}
namespace vorn::core::log {
class Logger;
}
namespace vorn::engine {
class Engine;
class App;
}  // namespace vorn::engine
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::render::host {
class Module;
}
namespace vorn::render::material {
class Material;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::script::runtime {
class Runtime;
}

namespace vorn::app::playground {

struct Stats {
  bool Running = false;
  std::string Example;
  uint64_t Frames = 0;
  double FrameMs = 0;
  uint64_t Calls = 0;
  uint32_t DrawCalls = 0, Sprites = 0;
  bool Lost = false;
  int64_t Restores = 0;
  std::string Renderer;
};

struct Poll {
  std::vector<Line> Log;
  std::vector<Fault> Faults;
  playground::Stats Stats;
};

// The most live nodes a played scene may hold; past it the next poll stops the game.
inline constexpr int64_t kMaxNodes = 10000;
// The most sprites the bench draws a frame: the renderer's sprite capacity.
inline constexpr int64_t kMaxBenchSprites = 16384;

// The colour of sprite i of n on a wheel from red through yellow, green, cyan, blue and
// magenta (n taken as at least 1).
core::mathx::Color hue(int64_t i, int64_t n);
// The bench's material: a small built-in sprite shader whose brightness waves with the
// clock across each sprite, tinted, at Speed 2.
core::errs::Result<std::shared_ptr<render::material::Material>> BenchMaterial();

class Game {
 public:
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Stops what plays and starts the scene.
  core::errs::Status Play(std::string_view name, std::string_view bytes, assembly::playground::CompiledModules mods);
  // Runs n frames; the engine's stored error when a frame says it cannot go on.
  core::errs::Status Step(int64_t n);
  void Stop();
  // Stop, then shuts the modules, the runner, the engine and the loader down; once.
  void Close();
  playground::Poll Poll();
  std::vector<engine::problems::Diagnostic> Problems();
  engine::Engine* Engine() const { return e_.get(); }
  scene::Scene* Scene() const { return scene_.get(); }
  asset::loader::Loader* Loader() const { return loader_.get(); }
  // The script runtime of the playing scene; null while nothing plays.
  script::runtime::Runtime* Runtime() const { return rt_.get(); }
  // The frame runner that draws the playing scene's views; a caller may point it at an
  // offscreen target of its own.
  scene::frame::Runner* FrameRunner() const { return runner_.get(); }
  // A playground scene is not an asset.
  core::ids::AssetID SceneID() const { return {}; }
  // The zero identifier replays the playing scene; any other is refused.
  core::errs::Status LoadScene(core::ids::AssetID id);
  // Stops what plays and starts the sprite bench: count sprites a frame (clamped to 1
  // through kMaxBenchSprites) in a grid over the window, turning when animate is set, drawn
  // with the bench material on a pinned renderer clock when material is set.
  core::errs::Status Bench(int64_t count, bool animate, bool material);
  // The devices here cannot simulate a lost context.
  bool LoseContext(bool) { return false; }
  // The problems of the playing scene's components; empty while nothing plays.
  std::vector<engine::problems::Diagnostic> ValidateScene();

  // The log sink's entry: the record as a line stamped with the update count.
  void record(Line line);

 private:
  friend class Playground;
  friend class pgDriver;
  Game() = default;
  static core::errs::Result<std::unique_ptr<Game>> make(const GameConfig& cfg, std::shared_ptr<scene::Types> types,
                                                        std::shared_ptr<script::bind::Registry> reg,
                                                        std::shared_ptr<engine::module::Manifest> man,
                                                        std::shared_ptr<engine::module::Sections> sections);
  core::errs::Status playLocked(std::string_view name, std::string_view bytes,
                                assembly::playground::CompiledModules mods);
  void stopLocked();
  void update(double dt);
  // Draws the bench while one runs; the scene is drawn by the frame runner.
  void render();
  void newFaults(std::vector<Fault>& out);
  void start();

  GameConfig cfg_;
  std::shared_ptr<scene::Types> types_;
  std::shared_ptr<script::bind::Registry> reg_;
  std::shared_ptr<engine::module::Manifest> man_;
  std::unique_ptr<engine::Engine> e_;
  std::shared_ptr<render::host::Module> render_;
  std::shared_ptr<asset::loader::Loader> loader_;
  std::shared_ptr<engine::problems::Service> problems_;
  std::shared_ptr<scene::frame::Runner> runner_;
  std::shared_ptr<script::runtime::Runtime> rt_;
  std::shared_ptr<scene::Scene> scene_;
  std::function<void()> detach_;
  std::shared_ptr<core::log::Logger> log_;
  std::unique_ptr<engine::recorder::Recorder> recorder_;
  std::shared_ptr<engine::App> driver_;
  // The sprite bench: sprites a frame (0: none runs), whether they turn, bench seconds
  // and the material they are drawn with.
  struct benchState {
    int64_t count = 0;
    bool animate = false;
    double t = 0;
    std::shared_ptr<render::material::Material> mat;
  };
  benchState bench_;
  std::vector<Line> lines_;
  size_t faults_ = 0;
  std::string example_;
  std::atomic<uint64_t> frames_{0};  // read by the log sink from any thread
  double frameMs_ = 0;
  std::string source_;
  assembly::playground::CompiledModules modules_;
  bool running_ = false;
  bool overflow_ = false;
  bool closed_ = false;
  // The lock of every call and of every frame of a windowed game's loop.
  std::mutex mu_;
  // The log lines' own lock: any thread may log, also while a frame holds mu_.
  std::mutex linesMu_;
  std::thread loop_;
  std::atomic<bool> looping_{false}, quit_{false};
};

}  // namespace vorn::app::playground
