// The frame loop: one frame polls the platform, advances the main world's clock, runs
// the sixteen phases (the fixed-step block once per fixed step owed), draws through the
// device and swaps the window's buffers, keeping statistics, allocation counters and the
// frame trace. Nothing here allocates once the first frame has run.
#include <chrono>
#include <thread>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine {

namespace errs = vorn::core::errs;
namespace clock = vorn::core::clock;
namespace trace = vorn::core::trace;
namespace stats = vorn::core::stats;
namespace image = vorn::format::image;

namespace {

constexpr size_t loopGPUEntry = PhaseCount;       // device frame and buffer swap
constexpr size_t loopPollEntry = PhaseCount + 1;  // the platform's event poll
constexpr size_t loopFrameEntry = PhaseCount + 2; // whole frames

// Restores a saved context on every way out, so TickWorld and RunPhase may nest inside
// systems of the engine's loop, and a panic leaves the outer context as it was.
struct loopContextGuard {
  Context& ctx;
  Context saved;
  explicit loopContextGuard(Context& c) : ctx(c), saved(c) {}
  ~loopContextGuard() { ctx = saved; }
};

void loopSleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(seconds * 1e9)));
}

}  // namespace

double Engine::now() { return plat_ ? plat_->Now() : 0; }

// Swaps that wait for the display come at most at its refresh rate. A window system that
// accepts a swap interval without waiting (a virtual X server) lets them come as fast as
// frames are drawn; that is found over the first frames and paced by the fallback limit.
// Frames slower than the refresh prove nothing and never turn vertical sync off.
void Engine::watchVSync() {
  constexpr int kWarm = 10, kWatched = 60;
  const int seen = ++vsyncWatched_;
  if (seen == kWarm) vsyncWatchStart_ = now();
  if (seen < kWarm + kWatched) return;
  vsyncWatched_ = -1;
  const double mean = (now() - vsyncWatchStart_) / kWatched;
  const double refresh = win_->RefreshRate();
  // Half the refresh period; with the refresh unknown, faster than any display refreshes.
  const double floor = refresh > 0 ? 0.5 / refresh : 1.0 / 480;
  if (mean >= floor) return;
  vsync_ = win_->SetVSync(platform::VSyncMode::Off);
  if (vsyncFallback_ > 0) SetFrameLimit(vsyncFallback_);
  elog_.Warn("the display accepted vertical sync but does not wait for it, frames are paced by a limit",
             errs::F("fps_seen", mean > 0 ? 1.0 / mean : 0.0), errs::F("refresh_hz", refresh),
             errs::F("fps", frameLimit_));
}

void Engine::handleEvent(const platform::Event& ev) {
  using platform::EventKind;
  switch (ev.Kind) {
    case EventKind::Quit:
      quit_ = true;
      break;
    case EventKind::WindowResized:
      metrics_ = ev.Window;
      break;
    case EventKind::WindowMinimized:
      minimized_ = true;
      break;
    case EventKind::WindowRestored:
      minimized_ = false;
      metrics_ = ev.Window;
      break;
    default:
      break;
  }
  platform::ApplyInput(input_, ev);
  if (app_) app_->Event(ev);
}

errs::Error Engine::Run(const std::shared_ptr<App>& app) {
  if (driver_) {
    driver_->Drive([&] { return Step(app); });
  } else {
    while (Step(app)) {
    }
  }
  return Close();
}

bool Engine::Step(const std::shared_ptr<App>& app) {
  if (closed_ || err_ || !built_) return false;
  if (!appInit_) {
    app_ = app;
    if (app_) {
      if (auto st = app_->Init(*this); !st) {
        err_ = errs::Wrap("engine.init", "app initialization failed", st.error());
        return false;
      }
      framePacer_ = dynamic_cast<FramePacer*>(app_.get());
      finisher_ = dynamic_cast<FrameFinisher*>(app_.get());
      presenter_ = dynamic_cast<FramePresenter*>(app_.get());
    }
    appInit_ = true;
    lastTime_ = now();
  }
  frame();
  return !quit_;
}

void Engine::begin(Context& ctx, World* w, double step, clock::Plan& plan) {
  clock::Time* t = w->Time;
  plan = t->Begin(step);
  ctx.Engine = this;
  ctx.World = w;
  ctx.Time = t;
  ctx.Dt = t->Span(clock::Game).Delta;
  ctx.Unscaled = t->Span(clock::Real).Delta;
  ctx.Alpha = t->Alpha();
  ctx.Frame = t->Frame();
  ctx.Tick = t->Tick();
  ctx.Paused = plan.Paused;
  ctx.Random = w->Random ? w->Random : random_.get();
  if (w->Recorder) w->Recorder->Stamp(w->ID(), ctx.Frame, ctx.Tick);
}

void Engine::simulate(Context& ctx, SystemScope scope, clock::Plan& plan) {
  World* w = ctx.World;
  clock::Time* t = w->Time;
  for (int64_t i = 0; i < plan.Steps; ++i) {
    ctx.Tick = t->BeginTick();
    if (w->Recorder) w->Recorder->Stamp(w->ID(), ctx.Frame, ctx.Tick);
    ctx.Dt = t->FixedDelta();
    ctx.Alpha = 0;
    ctx.Paused = false;
    for (int p = int(Phase::FixedBegin); p <= int(Phase::FixedEnd); ++p) exec(ctx, engine::Phase(p), scope, false);
    if (w->Break && w->Break()) {
      // The remaining steps are dropped, not carried over.
      t->SetPaused(true);
      plan.Paused = true;
      break;
    }
  }
  ctx.Paused = plan.Paused;
  ctx.Dt = plan.Paused ? 0 : t->Span(clock::Game).Delta;
  ctx.Alpha = t->Alpha();
  for (int p = int(Phase::PreUpdate); p <= int(Phase::Animation); ++p) exec(ctx, engine::Phase(p), scope, plan.Paused);
  if (!plan.Paused && w->Break && w->Break()) t->SetPaused(true);
}

namespace {

// Whether a system of this pause mode runs in a phase of the simulation block.
inline bool loopRunsNow(PauseMode m, bool paused) {
  return m == PauseMode::PauseAlways || (m == PauseMode::PauseNormal) != paused;
}

// What leaves a system that threw: a SystemPanic naming it, unless the exception already
// is one (from a world run inside this system). Called inside the catch block only.
[[noreturn]] __attribute__((cold)) void loopRethrow(const std::string& id, engine::Phase p) {
  try {
    throw;
  } catch (const SystemPanic&) {
    throw;
  } catch (const errs::Panic& panic) {
    throw SystemPanic(id, p, std::current_exception(), panic.Stack());
  } catch (...) {
    throw SystemPanic(id, p, std::current_exception(), std::string());
  }
}

}  // namespace

const std::vector<Engine::runCall>& Engine::runsOf(engine::Phase p, SystemScope scope, bool paused) {
  const uint16_t key = uint16_t(scope | (paused ? 0x100 : 0));
  auto& slots = filters_[size_t(p)];
  for (runFilter& f : slots)
    if (f.key == key) return f.list;
  runFilter& f = slots[filterNext_[size_t(p)]];
  filterNext_[size_t(p)] = uint8_t((filterNext_[size_t(p)] + 1) % slots.size());
  const bool pausable = p >= Phase::FixedBegin && p <= Phase::Animation;
  f.key = key;
  f.list.clear();
  for (const auto& s : reg_->systems_.phases_[size_t(p)])
    if ((s.scope & scope) != 0 && (!pausable || loopRunsNow(s.pause, paused))) f.list.push_back({s.run, s.sys, &s});
  return f.list;
}

void Engine::execRun(Context& ctx, engine::Phase p, SystemScope scope, bool paused) {
  auto& run = reg_->systems_.phases_[size_t(p)];
  const bool pausable = p >= Phase::FixedBegin && p <= Phase::Animation;
  const void* outer = running_;
  if (!probe_ && !tracer_->Enabled()) {
    // The common case: no counting, no tracing, one indirect call per system.
    for (const runCall& c : runsOf(p, scope, pausable && paused)) {
      running_ = c.entry;
      try {
        c.run(c.sys, ctx);
      } catch (...) {
        loopRethrow(c.entry->id(), p);
      }
    }
    running_ = outer;
    return;
  }

  const uint64_t before = probe_ ? stats::HeapAllocObjects() : 0;
  const bool traced = tracer_->Enabled();
  trace::Scope zone;
  if (traced) zone = tracer_->Begin(phaseZones_[size_t(p)]);
  for (auto& s : run) {
    if ((s.scope & scope) == 0 || (pausable && !loopRunsNow(s.pause, paused))) continue;
    running_ = &s;
    trace::Scope sz;
    if (traced) sz = tracer_->Begin(s.zone);
    try {
      s.run(s.sys, ctx);
    } catch (...) {
      loopRethrow(s.id(), p);
    }
    if (traced) sz.End();
  }
  running_ = outer;
  if (traced) zone.End();
  if (probe_) {
    uint64_t n = stats::HeapAllocObjects() - before;
    allocs_[size_t(p)] += n;
    allocTotal_[size_t(p)] += n;
  }
}

void Engine::frame() {
  // 1. Allocation counters.
  lastAllocs_ = allocs_;
  allocs_ = {};
  uint64_t objs0 = 0, bytes0 = 0;
  if (probe_) {
    objs0 = stats::HeapAllocObjects();
    bytes0 = stats::HeapAllocBytes();
  }
  // 2-3. Trace and frame time.
  trace::BeginFrame(tracer_.get());
  const double t = now();
  const bool first = frameNo_ == 0;
  double step = first ? 0 : t - lastTime_;
  if (clockReset_ && clockReset_->ConsumeFrameClockReset()) step = 0;
  if (!first && cfg_.FixedFrameTime > 0) step = cfg_.FixedFrameTime;
  if (step < 0) step = 0;
  if (lockstep_) step = 1.0 / cfg_.FixedHz;
  lastTime_ = t;
  ++frameNo_;

  // 4-5. The main world's plan and the trace mark.
  World* w = main_.get();
  clock::Plan plan{};
  begin(ctx_, w, step, plan);
  const uint64_t tick = w->Time->Tick();
  trace::Mark(tracer_.get(), w->ID(), w->Time->Frame(), plan.Steps > 0 ? tick + 1 : 0,
              plan.Steps > 0 ? tick + uint64_t(plan.Steps) : 0);

  // 6. Work sent back from other threads.
  jobs_->drain();

  // 7-11. Frame start, events and input.
  const SystemScope scope = SystemScope(cfg_.LoopScope | ScopeEngine);
  exec(ctx_, Phase::FrameBegin, scope, plan.Paused);
  input_.BeginFrame();
  {
    const uint64_t before = probe_ ? stats::HeapAllocObjects() : 0;
    trace::Scope z = trace::Begin(tracer_.get(), zPoll_);
    plat_->PollEvents([this](const platform::Event& ev) { handleEvent(ev); });
    z.End();
    if (probe_) allocTotal_[loopPollEntry] += stats::HeapAllocObjects() - before;
  }
  exec(ctx_, Phase::PollEvents, scope, plan.Paused);
  exec(ctx_, Phase::Input, scope, plan.Paused);

  // 12. The simulation.
  const double simStart = now();
  simulate(ctx_, scope, plan);
  const double simEnd = now();
  stats_.UpdateTime = simEnd - simStart;

  // 13-14. Drawing.
  stats_.ResetGPU();
  double paceWait = 0;
  if (minimized_) {
    loopSleep(0.016);
  } else if (metrics_.PixelW > 0 && metrics_.PixelH > 0) {
    exec(ctx_, Phase::RenderPrepare, scope, plan.Paused);
    uint64_t before = probe_ ? stats::HeapAllocObjects() : 0;
    curFrame_ = &dev_->BeginFrame(metrics_.PixelW, metrics_.PixelH);
    if (probe_) allocTotal_[loopGPUEntry] += stats::HeapAllocObjects() - before;
    exec(ctx_, Phase::Render, scope, plan.Paused);
    if (framePacer_) {
      const double p0 = now();
      framePacer_->PaceFrame();
      paceWait = std::max(0.0, now() - p0);
    }
    exec(ctx_, Phase::RenderUI, scope, plan.Paused);
    gpu::FrameStats fs = curFrame_->Stats();
    before = probe_ ? stats::HeapAllocObjects() : 0;
    dev_->EndFrame();
    curFrame_ = nullptr;
    if (finisher_) finisher_->FrameFinished();
    // A frame the app did not draw keeps the previous picture on screen.
    if (presenter_ == nullptr || presenter_->Drew()) {
      if (capture_) capture();
      trace::Scope z = trace::Begin(tracer_.get(), zSwap_);
      win_->SwapBuffers();
      z.End();
      if (vsyncWatched_ >= 0 && vsync_ != platform::VSyncMode::Off && !cfg_.Headless) watchVSync();
    }
    if (probe_) allocTotal_[loopGPUEntry] += stats::HeapAllocObjects() - before;
    stats_.DrawCalls = fs.DrawCalls;
    stats_.Vertices = fs.Vertices;
    stats_.Triangles = fs.Triangles;
    stats_.TexSwitches = fs.TexSwitches;
  }
  // 15. Render time, less the pacer's wait.
  stats_.RenderTime = std::max(0.0, now() - simEnd - paceWait);

  // 16. The frame limiter.
  if (frameLimit_ > 0 && vsync_ == platform::VSyncMode::Off && !cfg_.Headless) loopSleep(1.0 / frameLimit_ - (now() - t));

  // 17-20. Frame end, statistics, trace, counters. At the frame boundary the script type
  // layers that hot swaps replaced before the previous boundary are freed.
  exec(ctx_, Phase::FrameEnd, scope, plan.Paused);
  if (schema_) schema_->Retire();
  stats_.FrameTime = step;
  counter_->Sample(stats_);
  trace::EndFrame(tracer_.get());
  if (probe_) {
    allocTotal_[loopFrameEntry] += stats::HeapAllocObjects() - objs0;
    frameBytes_ += stats::HeapAllocBytes() - bytes0;
  }
}

void Engine::capture() {
  CaptureFn fn = std::exchange(capture_, nullptr);
  if (!reader_) {
    fn(std::unexpected(errs::New("gpu.resource", "this device cannot read the backbuffer")));
    return;
  }
  const int64_t w = metrics_.PixelW, h = metrics_.PixelH;
  auto img = image::Image::New(w, h);
  if (!img) {
    fn(std::unexpected(img.error()));
    return;
  }
  std::vector<uint8_t> raw(size_t(w * h * 4));
  if (auto st = reader_->ReadBackbuffer(w, h, raw); !st) {
    fn(std::unexpected(st.error()));
    return;
  }
  // The read rows start at the bottom.
  auto pix = img->Pix();
  const size_t row = size_t(w) * 4;
  for (int64_t i = 0; i < h; ++i)
    std::copy_n(raw.data() + size_t(h - 1 - i) * row, row, pix.data() + size_t(i) * row);
  for (size_t i = 3; i < pix.size(); i += 4) pix[i] = 255;
  fn(std::move(*img));
}

clock::Plan Engine::TickWorld(World* w, SystemScope scope, double frameTime) {
  if (!w || !w->Time) return clock::Plan{};
  loopContextGuard guard(wctx_);
  clock::Plan plan{};
  begin(wctx_, w, frameTime, plan);
  const uint64_t tick = w->Time->Tick();
  trace::Mark(tracer_.get(), w->ID(), w->Time->Frame(), plan.Steps > 0 ? tick + 1 : 0,
              plan.Steps > 0 ? tick + uint64_t(plan.Steps) : 0);
  exec(wctx_, Phase::FrameBegin, scope, plan.Paused);
  exec(wctx_, Phase::Input, scope, plan.Paused);
  simulate(wctx_, scope, plan);
  return plan;
}

void Engine::RunPhase(World* w, engine::Phase p, SystemScope scope, double dt, double alpha) {
  if (!w || size_t(p) >= PhaseCount) return;
  loopContextGuard guard(wctx_);
  wctx_.Engine = this;
  wctx_.World = w;
  wctx_.Time = w->Time;
  wctx_.Dt = dt;
  wctx_.Alpha = alpha;
  wctx_.Paused = false;
  wctx_.Random = w->Random ? w->Random : random_.get();
  if (w->Time) {
    wctx_.Frame = w->Time->Frame();
    wctx_.Tick = w->Time->Tick();
    wctx_.Unscaled = w->Time->Span(clock::Real).Delta;
  } else {
    wctx_.Frame = frameNo_;
    wctx_.Tick = 0;
    wctx_.Unscaled = 0;
  }
  exec(wctx_, p, scope, false);
}

void Engine::RunFixed(World* w, SystemScope scope, double dt) {
  for (int p = int(Phase::FixedBegin); p <= int(Phase::FixedEnd); ++p) RunPhase(w, engine::Phase(p), scope, dt, 0);
}

void Engine::RunVariable(World* w, SystemScope scope, double dt, double alpha) {
  for (int p = int(Phase::PreUpdate); p <= int(Phase::Animation); ++p) RunPhase(w, engine::Phase(p), scope, dt, alpha);
}

void Engine::SetPhaseAllocs(bool on) { probe_ = on; }

void Engine::PhaseAllocs(std::vector<uint64_t>& out) const { out.insert(out.end(), lastAllocs_.begin(), lastAllocs_.end()); }

void Engine::AllocTotals(std::vector<uint64_t>& out) const {
  out.insert(out.end(), allocTotal_.begin(), allocTotal_.end());
}

}  // namespace vorn::engine
