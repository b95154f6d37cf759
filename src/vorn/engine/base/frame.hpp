// The engine's side of the scene's frame runner: its four systems registered into the
// engine's system registry, each run with the engine, window and clock of its context,
// its spawn and despawn records written into a world's event recorder; and the one way a
// world holds its runner and its scene.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::engine {
class Registry;
class World;
struct Context;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::engine::recorder {
class Recorder;
}

namespace vorn::engine::base {

// Registers "engine.transform", "engine.views_submit", "engine.present" and
// "engine.overlays". A system finds the runner in its world's "scene.runner" service, else
// in the main world's.
core::errs::Status RegisterFrameRunner(engine::Registry& reg);

// The frame runner of a system context: its world's "scene.runner" service, else the main
// world's; null when neither has one.
scene::frame::Runner* RunnerOf(const engine::Context& ctx);
// The world's own frame runner; null for an absent world or one without a runner.
scene::frame::Runner* RunnerOf(const engine::World* w);

// A world's runner and scene, stored the one way: the runner as a view under
// "scene.runner" (its holder keeps it alive; it is no state of the world), the scene as
// the world's own "scene" service, which rewind keyframes and the determinism check
// hashes through its Keyframer. A null scene removes it.
void SetRunner(engine::World& w, std::shared_ptr<scene::frame::Runner> r);
void SetScene(engine::World& w, std::shared_ptr<scene::Scene> s);
// A new world of that name with a clock of the default configuration and the runner.
std::unique_ptr<engine::World> NewWorld(std::string name, std::shared_ptr<scene::frame::Runner> r);

// A world's recorder as the runner writes into it ("spawn", "despawn").
class FrameRecorder final : public scene::frame::Recorder {
 public:
  explicit FrameRecorder(recorder::Recorder* r) : r_(r) {}
  void Record(std::string_view kind, core::ids::NodeID owner, std::string_view name) override;

 private:
  recorder::Recorder* r_;
};

}  // namespace vorn::engine::base
