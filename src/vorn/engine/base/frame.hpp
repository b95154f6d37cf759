// The engine's side of the scene's frame runner: its four systems registered into the
// engine's system registry, each run with the engine, window and clock of its context,
// and its spawn and despawn records written into a world's event recorder.
#pragma once

#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::engine {
class Registry;
struct Context;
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

// A world's recorder as the runner writes into it ("spawn", "despawn").
class FrameRecorder final : public scene::frame::Recorder {
 public:
  explicit FrameRecorder(recorder::Recorder* r) : r_(r) {}
  void Record(std::string_view kind, core::ids::NodeID owner, std::string_view name) override;

 private:
  recorder::Recorder* r_;
};

}  // namespace vorn::engine::base
