/*
 * Connects the scene's frame runner to the engine. Registration passes the runner's system specs
 * through a sink that wraps each plain function in an engine System; when that system runs, it
 * builds a short-lived host over its context, through which the function asks for the runner,
 * device, window and clock. The runner is stored in and read from a world under one service name,
 * so the setter and the lookup must agree on it.
 */
#include "vorn/engine/base/frame.hpp"

#include <memory>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::engine::base {

namespace errs = vorn::core::errs;
namespace frame = vorn::scene::frame;
namespace clock = vorn::core::clock;

namespace {

// The runner's view of one system call: the context it runs with.
class contextHost final : public frame::Host {
 public:
  explicit contextHost(const Context& ctx) : ctx_(ctx) {}

  // The base:: qualifier is needed: inside the class the member of the same name hides the free
  // function.
  frame::Runner* RunnerOf() override { return base::RunnerOf(ctx_); }
  gpu::Device* Device() override { return ctx_.Engine ? ctx_.Engine->GPU() : nullptr; }
  void Window(int64_t& pixelW, int64_t& pixelH, float& density) override {
    platform::WindowMetrics m = ctx_.Engine ? ctx_.Engine->Metrics() : platform::WindowMetrics{};
    pixelW = m.PixelW;
    pixelH = m.PixelH;
    density = m.Density();
  }
  // Returns false and leaves the outputs untouched when the context has no clock. The unscaled
  // output is the real clock's elapsed total, not the context's Unscaled step.
  bool Clock(uint64_t& frameNo, double& elapsed, double& dt, double& unscaled) override {
    if (!ctx_.Time) return false;
    frameNo = ctx_.Frame;
    elapsed = ctx_.Time->Span(clock::Game).Elapsed;
    dt = ctx_.Dt;
    unscaled = ctx_.Time->Span(clock::Real).Elapsed;
    return true;
  }

 private:
  // Borrowed, so a host must not outlive the Run call that made it.
  const Context& ctx_;
};

class runnerSystem final : public System {
 public:
  explicit runnerSystem(void (*run)(frame::Host&)) : run_(run) {}
  void Run(Context& ctx) override {
    contextHost h(ctx);
    run_(h);
  }

 private:
  void (*run_)(frame::Host&);
};

class registrySink final : public frame::SystemSink {
 public:
  explicit registrySink(Registry& r) : r_(r) {}
  // ScopeOf gives an empty optional for an id that is not registered, so it doubles as an
  // existence test.
  bool Has(std::string_view id) const override { return r_.Systems()->ScopeOf(id).has_value(); }
  errs::Status Add(frame::SystemSpec s) override {
    return r_.Systems()->Register(SystemDesc{.ID = std::move(s.ID),
                                             .Phase = s.Phase,
                                             .Scope = s.Scope,
                                             .Pause = s.Pause,
                                             .Before = std::move(s.Before),
                                             .After = std::move(s.After),
                                             .System = std::make_shared<runnerSystem>(s.Run)});
  }

 private:
  Registry& r_;
};

}  // namespace

namespace {
// The key is made on first use and then reused. Its name must match the one SetRunner stores
// under.
ServiceKey frameRunnerKey() {
  static const ServiceKey key = KeyOf("scene.runner");
  return key;
}
}  // namespace

frame::Runner* RunnerOf(const World* w) { return w ? w->Get<frame::Runner>(frameRunnerKey()) : nullptr; }

frame::Runner* RunnerOf(const Context& ctx) {
  // The context's own world wins; the main world is asked only when that one has no runner.
  if (auto* r = RunnerOf(ctx.World)) return r;
  return ctx.Engine ? RunnerOf(ctx.Engine->MainWorld()) : nullptr;
}

void SetRunner(World& w, std::shared_ptr<frame::Runner> r) { w.SetView("scene.runner", std::move(r)); }

void SetScene(World& w, std::shared_ptr<scene::Scene> s) {
  if (!s) return w.RemoveService("scene");
  w.SetService("scene", ServiceValue::Of<core::rewind::Keyframer>(std::move(s)));
}

std::unique_ptr<World> NewWorld(std::string name, std::shared_ptr<frame::Runner> r) {
  auto w = engine::NewWorld(std::move(name));
  SetRunner(*w, std::move(r));
  return w;
}

errs::Status RegisterFrameRunner(Registry& reg) {
  registrySink sink(reg);
  // The sink lives on this stack frame, so it serves only for the duration of the call.
  return frame::Register(sink);
}

void FrameRecorder::Record(std::string_view kind, core::ids::NodeID owner, std::string_view name) {
  // Kinds other than "spawn" and "despawn" are still recorded, as Custom.
  recorder::Kind k = kind == "spawn" ? recorder::Kind::Spawn : kind == "despawn" ? recorder::Kind::Despawn : recorder::Kind::Custom;
  recorder::Add(r_, k, owner, {}, name, "");
}

}  // namespace vorn::engine::base
