// The engine builder and the engine: modules register their systems into the builder's
// registry; Build freezes the order, opens the platform, window and device, mounts the
// files, starts the job pool and lets every module initialise against the finished
// engine. The frame loop (Run, Step, TickWorld, RunPhase) drives the app.
//
// Rules:
//  1. Builder and Engine belong to the main thread; only the job pool and the logger are
//     used from other threads.
//  2. The engine owns its platform, window, device, job pool, closers, main world and the
//     modules it was built from. Close releases the first five once; the destructor
//     closes when Close has not run, then releases the world's services newest first and
//     the modules in the reverse of their Use order.
//  3. A system that throws ends the frame: the exception leaves Step as a SystemPanic
//     naming the system. A failure a system recovers from goes to Context::Fail.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/stats/stats.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::core::clock {
struct Config;
struct Plan;
}  // namespace vorn::core::clock
namespace vorn::core::trace {
class Tracer;
}
namespace vorn::vfs {
class VFS;
}
namespace vorn::format::image {
class Image;
}
namespace vorn::schema {
class Registry;
}

namespace vorn::engine {

class Jobs;

// The caller's configuration. Build applies the defaults to its own copy: a field that
// is zero, negative or empty takes the default named beside it.
struct Config {
  std::string Title{};             // "vorn"
  int64_t Width = 0;               // 1280
  int64_t Height = 0;              // 720
  bool Fullscreen = false;
  bool FixedSize = false;          // the window is not resizable
  bool Hidden = false;
  platform::VSyncMode VSync = platform::VSyncMode::Off;
  bool Headless = false;           // headless platform and null device
  double HeadlessFrameTime = 0;    // above 0: the headless clock advances by this at every poll
  double FixedFrameTime = 0;       // above 0: every frame after the first advances by exactly this
  bool Debug = false;              // debug GPU context; selects DEBUG when LogLevel is unset
  core::log::Level LogLevel{};     // 0 is unset: DEBUG with Debug, else INFO
  double FixedHz = 0;              // 60; must lie in (0, 1000]
  double MaxFrameDelta = 0;        // 0.1 seconds
  int64_t MaxFixedSteps = 0;       // 4
  int64_t Workers = 0;             // job pool workers; 0 or less: one fewer than the processors
  std::string ResRoot{};           // "res"
  std::string UserRoot{};          // computed from the user configuration folder and AppID
  std::string AppID{};             // "vorn"
  uint64_t Seed = 0;               // 0 seeds the random source from the time
  SystemScope LoopScope = 0;       // 1
  bool Trace = false;              // the frame tracer records from the start
};

class Engine;

// A module's contract with the builder. The module system's adapter is the one the hosts
// hand over; tests and tools may hand their own.
class Module {
 public:
  virtual ~Module() = default;
  virtual ModuleInfo Info() const = 0;
  // Registers the module's systems; called once, at once, by Use.
  virtual core::errs::Status Register(engine::Registry& reg) = 0;
};

// Optional capability of a Module: initialisation once the engine is built.
class ModuleIniter {
 public:
  virtual ~ModuleIniter() = default;
  virtual core::errs::Status Init(Engine& e) = 0;
};

// What the frame loop drives: the game host or the editor shell.
class App {
 public:
  virtual ~App() = default;
  virtual void Event(const platform::Event& ev) = 0;
  virtual void FixedUpdate(double dt) = 0;
  virtual core::errs::Status Init(Engine& e) = 0;
  virtual void Render(double alpha) = 0;
  virtual void Shutdown() = 0;
  virtual void Update(double dt) = 0;
};

// Optional app capabilities, looked for once when the app is initialised.
class FramePacer {
 public:
  virtual ~FramePacer() = default;
  // Called between Render and RenderUI; the time it takes is the pacer's wait.
  virtual void PaceFrame() = 0;
};
class FrameFinisher {
 public:
  virtual ~FrameFinisher() = default;
  // Called after the GPU frame has ended, before the buffers swap.
  virtual void FrameFinished() = 0;
};
class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // Asked after the GPU frame has ended: false when the app drew nothing this frame and
  // the picture on screen stays as it is (the buffers do not swap).
  virtual bool Drew() const = 0;
};

// What leaves Step when a system throws: the system, its phase and the original
// exception (with the throw site's stack when it recorded one).
class SystemPanic final : public core::errs::Panic {
 public:
  SystemPanic(std::string system, engine::Phase phase, std::exception_ptr cause, std::string causeStack);
  const std::string& System() const { return system_; }
  engine::Phase Phase() const { return phase_; }
  const std::exception_ptr& Cause() const { return cause_; }
  const std::string& CauseStack() const { return causeStack_; }

 private:
  std::string system_;
  engine::Phase phase_;
  std::exception_ptr cause_;
  std::string causeStack_;
};

// A failure a system reported through Context::Fail.
struct SystemFailure {
  std::string_view System;  // empty when reported outside a system
  engine::Phase Phase;
  WorldID World;
  const core::errs::Error& Err;
};

// What a frame capture delivers: the pixels of the drawn frame, or why there are none.
using CaptureFn = std::function<void(core::errs::Result<format::image::Image>)>;

class Engine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // ---- accessors ---------------------------------------------------------------------
  platform::Platform* Platform() const { return plat_.get(); }
  platform::Window* Window() const { return win_.get(); }
  gpu::Device* GPU() const { return dev_.get(); }
  // The open GPU frame: set during Render, the frame pacer and RenderUI; null otherwise.
  gpu::Frame* Frame() const { return curFrame_; }
  platform::input::State* Input() { return &input_; }
  vfs::VFS* VFS() const { return files_.get(); }
  const std::shared_ptr<core::log::Logger>& Log() const { return log_; }
  engine::Jobs* Jobs() const { return jobs_.get(); }
  engine::Registry* Registry() const { return reg_.get(); }
  core::trace::Tracer* Trace() const { return tracer_.get(); }
  core::stats::Frame* Stats() { return &stats_; }
  // The configuration with defaults applied.
  engine::Config Config() const { return cfg_; }
  const core::errs::Error& Err() const { return err_; }
  uint64_t FrameNumber() const { return frameNo_; }
  platform::WindowMetrics Metrics() const { return metrics_; }
  gpu::Capabilities Caps() const;
  core::clock::Config TimeConfig() const;

  // ---- vertical sync, frame limit, quitting, closing ---------------------------------
  platform::VSyncMode VSync() const { return vsync_; }
  platform::VSyncMode SetVSync(platform::VSyncMode m);
  double FrameLimit() const { return frameLimit_; }
  // Negative values store 0 (no limit); a platform that limits frames is told too.
  void SetFrameLimit(double fps);
  // The limit to pace frames by when vertical sync turns out not to pace them: some
  // window systems (a virtual X server) accept a swap interval and never block on it.
  // The engine watches the first frames of a window with vertical sync and, when they
  // come far faster than the display refreshes, turns vertical sync off and paces by
  // this limit. 0: only vertical sync is turned off.
  void SetVSyncFallback(double fps) { vsyncFallback_ = fps > 0 ? fps : 0; }
  // The running frame completes, then the loop ends.
  void Quit() { quit_ = true; }
  void CancelQuit() { quit_ = false; }
  bool Quitting() const { return quit_; }
  // Adds a callback that Close runs (the last added first); an empty one is ignored.
  void OnClose(std::function<void()> fn);
  // Shuts the engine down once: the app's Shutdown, the closers, the job pool, then the
  // device, the window and the platform; last it lets go of the app, so whoever handed
  // the app in decides when it goes among what it leans on. Returns Err.
  core::errs::Error Close();

  // ---- worlds and services -----------------------------------------------------------
  World* MainWorld() const { return main_.get(); }
  void SetService(std::string_view id, ServiceValue v) { main_->SetService(id, std::move(v)); }
  void SetView(std::string_view id, ServiceValue v) { main_->SetView(id, std::move(v)); }
  std::optional<ServiceValue> ServiceAny(std::string_view id) const { return main_->ServiceAny(id); }

  // ---- the frame loop ----------------------------------------------------------------
  // Runs frames until the loop ends, then closes the engine and returns what Close does.
  core::errs::Error Run(const std::shared_ptr<App>& app);
  // One frame; false when the loop must end. The first call initialises the app.
  bool Step(const std::shared_ptr<App>& app);
  // Advances a world by one frame without rendering: FrameBegin, Input, the fixed steps
  // and the update phases, with the given scope.
  core::clock::Plan TickWorld(World* w, SystemScope scope, double frameTime);
  // Runs one phase of a world.
  void RunPhase(World* w, engine::Phase p, SystemScope scope, double dt, double alpha);
  void RunFixed(World* w, SystemScope scope, double dt);
  void RunVariable(World* w, SystemScope scope, double dt, double alpha);
  // Every frame advances exactly one fixed step.
  void SetLockstep(bool on) { lockstep_ = on; }
  // Asks for the pixels of the next drawn frame; replaces a pending request.
  void CaptureFrame(CaptureFn fn) { capture_ = std::move(fn); }
  // A capture waits for the next drawn frame.
  bool CapturePending() const { return bool(capture_); }

  // ---- allocation counting -----------------------------------------------------------
  void SetPhaseAllocs(bool on);
  // Objects allocated by each phase in the previous complete frame, appended to out.
  void PhaseAllocs(std::vector<uint64_t>& out) const;
  // The cumulative counters: 16 phases, GPU frame, event poll, whole frames.
  void AllocTotals(std::vector<uint64_t>& out) const;
  uint64_t FrameBytes() const { return frameBytes_; }

  // ---- system failures ---------------------------------------------------------------
  // Replaces where Context::Fail reports go; an empty function restores the default,
  // which logs each system's failure once per error code.
  void OnSystemFailure(std::function<void(const SystemFailure&)> fn) { onFailure_ = std::move(fn); }
  // Failures reported through Context::Fail so far.
  uint64_t Failures() const { return failures_; }
  // The system running now, or the one that was running when a panic left Step; empty
  // between systems.
  std::string_view Running() const;

 private:
  friend class Builder;
  friend struct Context;
  friend class appSystem;
  Engine();

  struct phaseRun;
  void handleEvent(const platform::Event& ev);
  void frame();
  void begin(Context& ctx, World* w, double step, core::clock::Plan& plan);
  void simulate(Context& ctx, SystemScope scope, core::clock::Plan& plan);
  // Runs a phase's systems; a phase without any costs the test alone.
  void exec(Context& ctx, engine::Phase p, SystemScope scope, bool paused) {
    if (!reg_->systems_.phases_[size_t(p)].empty()) execRun(ctx, p, scope, paused);
  }
  void execRun(Context& ctx, engine::Phase p, SystemScope scope, bool paused);
  // The systems of phase p that run for this scope and pause state, in run order.
  struct runCall {
    SystemRegistry::runFn run;
    System* sys;
    const SystemRegistry::scopedSystem* entry;
  };
  const std::vector<runCall>& runsOf(engine::Phase p, SystemScope scope, bool paused);
  void capture();
  void fail(const Context& ctx, const core::errs::Error& err);
  double now();
  void watchVSync();

  engine::Config cfg_;
  std::shared_ptr<core::log::Logger> log_;
  core::log::ChannelLogger elog_;
  std::shared_ptr<platform::Platform> plat_;
  platform::FrameClockResetter* clockReset_ = nullptr;
  platform::FrameLimiter* limiter_ = nullptr;
  platform::Driver* driver_ = nullptr;
  std::shared_ptr<platform::Window> win_;
  std::unique_ptr<gpu::Device> dev_;
  gpu::BackbufferReader* reader_ = nullptr;
  CaptureFn capture_;
  gpu::Frame* curFrame_ = nullptr;
  std::unique_ptr<vfs::VFS> files_;
  platform::input::State input_{};
  std::shared_ptr<engine::Registry> reg_;
  std::unique_ptr<engine::Jobs> jobs_;
  std::unique_ptr<core::stats::Counter> counter_;
  core::stats::Frame stats_{};
  platform::WindowMetrics metrics_{};
  Context ctx_{};
  std::unique_ptr<World> main_;
  Context wctx_{};
  std::shared_ptr<App> app_;
  FramePacer* framePacer_ = nullptr;
  FrameFinisher* finisher_ = nullptr;
  FramePresenter* presenter_ = nullptr;
  platform::VSyncMode vsync_ = platform::VSyncMode::Off;
  double frameLimit_ = 0;
  double vsyncFallback_ = 0;
  int vsyncWatched_ = 0;  // swaps seen by the vertical sync watch; -1 once it has decided
  double vsyncWatchStart_ = 0;
  uint64_t frameNo_ = 0;
  double lastTime_ = 0;
  bool minimized_ = false;
  bool appInit_ = false;
  bool quit_ = false;
  bool closed_ = false;
  bool built_ = false;
  std::vector<std::function<void()>> closers_;
  core::errs::Error err_;
  bool probe_ = false;
  std::array<uint64_t, PhaseCount> allocs_{};
  std::array<uint64_t, PhaseCount> lastAllocs_{};
  std::array<uint64_t, PhaseCount + 3> allocTotal_{};
  bool lockstep_ = false;
  uint64_t frameBytes_ = 0;
  std::unique_ptr<core::trace::Tracer> tracer_;
  std::array<uint16_t, PhaseCount> phaseZones_{};
  uint16_t zPoll_ = 0;
  uint16_t zSwap_ = 0;
  std::unique_ptr<core::rng::Source> random_;
  std::shared_ptr<schema::Registry> schema_;
  const void* running_ = nullptr;  // the scopedSystem being run
  // Each phase's run list filtered for the last few (scope, pause state) pairs it ran
  // with (the main world's, an editor world's): a frame calls its systems without
  // testing each one. The lists keep their storage, so a steady frame allocates nothing.
  struct runFilter {
    uint16_t key = 0xFFFF;  // scope | paused << 8; 0xFFFF: unused
    std::vector<runCall> list;
  };
  std::array<std::array<runFilter, 4>, PhaseCount> filters_{};
  std::array<uint8_t, PhaseCount> filterNext_{};
  std::function<void(const SystemFailure&)> onFailure_;
  std::vector<std::pair<const void*, std::string>> failedOnce_;  // (system, code) already logged
  uint64_t failures_ = 0;
  // The modules the engine was built from: the systems they registered may point back
  // into them, so they live as long as the engine (and go after its registry).
  std::vector<std::shared_ptr<Module>> mods_;
};

// Assembles one engine: any number of Use, Configure, WithLogger, WithPlatform, WithDevice
// and Registry calls, then Build once.
class Builder {
 public:
  explicit Builder(engine::Config cfg = {});
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  // Registers one module at once. The first failure is kept and returned by Build; every
  // later Use does nothing.
  Builder& Use(std::shared_ptr<Module> m);
  // Calls fn with the builder's own configuration, to change it in place before Build.
  Builder& Configure(const std::function<void(engine::Config&)>& fn) {
    fn(cfg_);
    return *this;
  }
  // The logger Build gives the engine; without one Build makes one on standard error.
  Builder& WithLogger(std::shared_ptr<core::log::Logger> l) {
    logger_ = std::move(l);
    return *this;
  }
  // The platform Build uses instead of choosing one.
  Builder& WithPlatform(std::shared_ptr<platform::Platform> p) {
    platform_ = std::move(p);
    return *this;
  }
  // The graphics device Build uses instead of choosing one: a headless engine that draws
  // (into a context the caller made current, such as an offscreen EGL one).
  Builder& WithDevice(std::unique_ptr<gpu::Device> d) {
    device_ = std::move(d);
    return *this;
  }
  // The type registry of the engine's worlds: the frame loop retires its replaced script
  // type layers at every frame boundary.
  Builder& WithSchema(std::shared_ptr<schema::Registry> r) {
    schema_ = std::move(r);
    return *this;
  }
  // The registry modules register into; callers may register further systems through it.
  engine::Registry* Registry() { return reg_.get(); }
  // Builds the engine; on failure whatever was opened is closed again and no engine is
  // returned. A builder builds once: every later call fails.
  core::errs::Result<std::unique_ptr<Engine>> Build();

 private:
  struct used {
    std::shared_ptr<Module> mod;
    ModuleIniter* initer;  // the module's Init capability, or null
  };
  core::errs::Status initBackends(Engine& e);
  core::errs::Status mountFiles(Engine& e);
  void initTrace(Engine& e);
  void logStartup(Engine& e);

  engine::Config cfg_;
  std::shared_ptr<engine::Registry> reg_;
  std::unique_ptr<Engine> eng_;
  std::shared_ptr<core::log::Logger> logger_;
  std::shared_ptr<platform::Platform> platform_;
  std::unique_ptr<gpu::Device> device_;
  std::shared_ptr<schema::Registry> schema_;
  std::vector<used> mods_;  // in Use order, parallel to the registry's module list
  bool built_ = false;
  core::errs::Error err_;
};

std::unique_ptr<Builder> NewBuilder(Config cfg = {});

// The service under id in the engine's main world as T (see ServiceOf); empty without an
// engine. For tools and set-up: frame code keeps the pointer World::Get gives.
template <class T>
std::shared_ptr<T> Service(const Engine* e, std::string_view id) {
  return e ? ServiceOf<T>(e->MainWorld(), id) : nullptr;
}

// The configuration with the defaults applied.
Config WithDefaults(Config c);
// The folder mounted as "user" when UserRoot is empty: the user configuration folder,
// "vorn", then AppID; under TMPDIR (or /tmp) when the system names no configuration
// folder, in which case the folder is made private to this user (mode 0700) and refused
// when another user owns it.
core::errs::Result<std::string> UserRoot(const Config& c);

}  // namespace vorn::engine
