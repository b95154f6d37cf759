#include "vorn/engine/base/frame.hpp"

#include <memory>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/recorder/recorder.hpp"

namespace vorn::engine::base {

namespace errs = vorn::core::errs;
namespace frame = vorn::scene::frame;
namespace clock = vorn::core::clock;

namespace {

// The runner's view of one system call: the context it runs with.
class contextHost final : public frame::Host {
 public:
  explicit contextHost(const Context& ctx) : ctx_(ctx) {}

  frame::Runner* RunnerOf() override { return base::RunnerOf(ctx_); }
  gpu::Device* Device() override { return ctx_.Engine ? ctx_.Engine->GPU() : nullptr; }
  void Window(int64_t& pixelW, int64_t& pixelH, float& density) override {
    platform::WindowMetrics m = ctx_.Engine ? ctx_.Engine->Metrics() : platform::WindowMetrics{};
    pixelW = m.PixelW;
    pixelH = m.PixelH;
    density = m.Density();
  }
  bool Clock(uint64_t& frameNo, double& elapsed, double& dt, double& unscaled) override {
    if (!ctx_.Time) return false;
    frameNo = ctx_.Frame;
    elapsed = ctx_.Time->Span(clock::Game).Elapsed;
    dt = ctx_.Dt;
    unscaled = ctx_.Time->Span(clock::Real).Elapsed;
    return true;
  }

 private:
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

frame::Runner* RunnerOf(const Context& ctx) {
  static const ServiceKey key = KeyOf("scene.runner");
  if (ctx.World)
    if (auto* r = ctx.World->Get<frame::Runner>(key)) return r;
  return ctx.Engine && ctx.Engine->MainWorld() ? ctx.Engine->MainWorld()->Get<frame::Runner>(key) : nullptr;
}

errs::Status RegisterFrameRunner(Registry& reg) {
  registrySink sink(reg);
  return frame::Register(sink);
}

void FrameRecorder::Record(std::string_view kind, core::ids::NodeID owner, std::string_view name) {
  recorder::Kind k = kind == "spawn" ? recorder::Kind::Spawn : kind == "despawn" ? recorder::Kind::Despawn : recorder::Kind::Custom;
  recorder::Add(r_, k, owner, {}, name, "");
}

}  // namespace vorn::engine::base
