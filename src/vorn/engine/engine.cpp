/*
 * Assembles the engine and takes it apart again. A builder collects modules and optional backends,
 * and Build turns them into one Engine: defaults, frozen registry, platform and window, GPU
 * device, file mounts, jobs, random source, then the modules' own initialization. The engine
 * object exists from the builder's construction on, since the app systems registered there keep
 * its address. Close releases the parts in a fixed order and also serves failed builds. Errors
 * that systems report through their context end in fail, which calls a handler or logs them once
 * per system and code.
 */
#include "vorn/engine/engine.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/platform/headless/headless.hpp"
#if defined(__EMSCRIPTEN__)
#include "vorn/platform/web/web.hpp"
#else
#include "vorn/platform/sdl/sdl.hpp"
#endif
#include "vorn/render/res/res.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::engine {

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
namespace clock = vorn::core::clock;
namespace trace = vorn::core::trace;
namespace stats = vorn::core::stats;
using errs::F;

// The three systems through which the app receives its fixed updates, updates and
// rendering. They run only in the engine's own loop (scope 4) and do nothing while the
// engine has no app.
class appSystem final : public System {
 public:
  enum class Kind : uint8_t { fixed = 0, update = 1, render = 2 };
  appSystem(Engine* e, Kind k) : e_(e), kind_(k) {}

  void Run(Context& ctx) override {
    // Looked up on every run and not stored, since these systems are registered before there is an
    // app and Close drops it again.
    App* app = e_->app_.get();
    if (!app) return;
    switch (kind_) {
      case Kind::fixed:
        app->FixedUpdate(ctx.Dt);
        break;
      case Kind::update:
        app->Update(ctx.Dt);
        break;
      case Kind::render:
        // Rendering gets Alpha where the other two get the time step Dt.
        app->Render(ctx.Alpha);
        break;
    }
  }

 private:
  // Borrowed, not owned. Build moves the owning pointer but not the engine itself, so the address
  // stays valid.
  Engine* e_;
  Kind kind_;
};

// The base is initialized before the members, so system and cause are still intact while the
// message is composed and are moved from afterwards.
SystemPanic::SystemPanic(std::string system, engine::Phase phase, std::exception_ptr cause, std::string causeStack)
    : errs::Panic("system " + system + " failed in " + std::string(String(phase)) + ": " +
                  [&] {
                    try {
                      // Rethrown just to have a current exception that can be described; cause
                      // must not be null.
                      std::rethrow_exception(cause);
                    } catch (...) {
                      return errs::DescribeCurrentException();
                    }
                  }()),
      system_(std::move(system)),
      phase_(phase),
      cause_(std::move(cause)),
      causeStack_(std::move(causeStack)) {}

// ---- configuration -------------------------------------------------------------------

Config WithDefaults(Config c) {
  // Empty, zero and negative values count as not set and are replaced; other values pass through,
  // even unreasonable ones, which Build checks in part.
  if (c.Title.empty()) c.Title = "vorn";
  if (c.Width <= 0) c.Width = 1280;
  if (c.Height <= 0) c.Height = 720;
  // TRACE doubles as "not set", so it never survives here: it becomes DEBUG with Debug on and INFO
  // otherwise.
  if (c.LogLevel == vlog::Level::TRACE) c.LogLevel = c.Debug ? vlog::Level::DEBUG : vlog::Level::INFO;
  if (c.FixedHz <= 0) c.FixedHz = 60;
  if (c.MaxFrameDelta <= 0) c.MaxFrameDelta = 0.1;
  if (c.MaxFixedSteps <= 0) c.MaxFixedSteps = 4;
  if (c.ResRoot.empty()) c.ResRoot = "res";
  if (c.AppID.empty()) c.AppID = "vorn";
  if (c.LoopScope == 0) c.LoopScope = ScopeGame;
  return c;
}

namespace {

// A name that becomes one folder of a path: not empty, not "." or "..", no separator.
bool engineSegmentOK(std::string_view s) {
  // The zero character is refused because system calls end a path there and would use a shorter
  // name than the one checked. The backslash counts as a separator on every platform.
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// The operating system's user configuration folder, or empty when it names none.
std::string engineConfigHome() {
  // A relative XDG_CONFIG_HOME is ignored, and HOME is tried as if the variable were not set.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && h[0]) return std::string(h) + "/.config";
  return {};
}

// Makes dir (mode 0700) or accepts an existing one that is a real folder of this user;
// anything else under a shared temporary folder could be another user's trap.
errs::Status enginePrivateDir(const std::string& dir) {
  // Creates first and inspects only on failure, so there is no gap between a check and the
  // creation.
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // Saved at once, as later calls may overwrite errno.
  int err = errno;
  if (err != EEXIST)
    return std::unexpected(errs::New("engine.config", "cannot create the user folder", F("path", dir),
                                     F("err", std::string(std::strerror(err)))));
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused even when it points to a real
  // folder.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(errs::New("engine.config", "the user folder is not a folder", F("path", dir)));
  if (st.st_uid != ::geteuid())
    return std::unexpected(errs::New("engine.config", "the user folder belongs to another user", F("path", dir)));
  // Any right for group or others is taken away: 0755 & 077 leaves 055 and leads to chmod, 0700
  // leaves 0 and needs nothing. Ownership is settled first.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(errs::New("engine.config", "cannot make the user folder private", F("path", dir)));
  return {};
}

}  // namespace

// Finds the folder for user files. An explicit UserRoot is returned as given, without a check or
// any creation.
errs::Result<std::string> UserRoot(const Config& c) {
  if (!c.UserRoot.empty()) return c.UserRoot;
  // The caller may pass a configuration that has not been through WithDefaults, so the fallback is
  // repeated here.
  std::string app = c.AppID.empty() ? std::string("vorn") : c.AppID;
  if (!engineSegmentOK(app))
    return std::unexpected(errs::New("engine.config", "AppID must be one folder name", F("value", app)));
  std::string base = engineConfigHome();
  // With HOME=/home/u and AppID demo this is /home/u/.config/vorn/demo. Nothing is created on this
  // path.
  if (!base.empty()) return core::strs::Join({base, "vorn", app});
  // No configuration folder: a predictable folder under the shared temporary folder,
  // so it is made private and refused when somebody else got there first.
  const char* tmp = std::getenv("TMPDIR");
  base = tmp && tmp[0] ? tmp : "/tmp";
  std::string vornDir = core::strs::Join({base, "vorn"});
  std::string root = core::strs::Join({vornDir, app});
  // The parent comes first: mkdir makes one level at a time, and a private parent keeps other
  // users from placing anything at root.
  if (auto ok = enginePrivateDir(vornDir); !ok) return std::unexpected(ok.error());
  if (auto ok = enginePrivateDir(root); !ok) return std::unexpected(ok.error());
  return root;
}

// ---- builder -------------------------------------------------------------------------

Builder::Builder(engine::Config c) : cfg_(std::move(c)), reg_(std::make_shared<engine::Registry>()) {
  // Made before the systems below, because they store its address.
  eng_.reset(new Engine());
  eng_->main_ = NewWorld("main");
  // Ties each app callback to the phase it runs in; the three identifiers are taken from the
  // start, ahead of any module.
  const struct {
    const char* id;
    engine::Phase phase;
    appSystem::Kind kind;
  } apps[] = {
      {"app.fixed", Phase::Physics, appSystem::Kind::fixed},
      {"app.update", Phase::Update, appSystem::Kind::update},
      {"app.render", Phase::Render, appSystem::Kind::render},
  };
  // Cannot fail on a fresh registry.
  for (const auto& a : apps)
    (void)reg_->Systems()->Register(SystemDesc{.ID = a.id,
                                               .Phase = a.phase,
                                               .Scope = ScopeEngine,
                                               .Pause = PauseMode::PauseNormal,
                                               .System = std::make_shared<appSystem>(eng_.get(), a.kind)});
}

Builder::~Builder() = default;

std::unique_ptr<Builder> NewBuilder(Config cfg) { return std::make_unique<Builder>(std::move(cfg)); }

// Errors are stored instead of returned, so calls can be chained. After the first one further
// modules are ignored, and Build reports it.
Builder& Builder::Use(std::shared_ptr<Module> m) {
  if (err_) return *this;
  if (!m) throw errs::Panic("engine: Use of an absent module");
  ModuleInfo info = m->Info();
  auto& listed = reg_->modules_;
  // Checked before Register, so a duplicate leaves nothing of itself in the registry.
  if (std::any_of(listed.begin(), listed.end(), [&](const ModuleInfo& i) { return i.ID == info.ID; })) {
    err_ = errs::New("engine.module", "duplicate module id", F("module", info.ID));
    return *this;
  }
  if (auto st = m->Register(*reg_); !st) {
    err_ = errs::Wrap("engine.module", "module registration failed", st.error(), F("module", info.ID));
    return *this;
  }
  // This list and mods_ grow together, which lets Build name a failing module by its index in
  // mods_.
  listed.push_back(std::move(info));
  // Taken before m is moved away. The pointer stays valid because the same record keeps the module
  // alive.
  auto* initer = dynamic_cast<ModuleIniter*>(m.get());
  mods_.push_back(used{std::move(m), initer});
  return *this;
}

// Sets up platform, window and device in this order, since the window comes from the platform and
// the OpenGL device needs the window's context. On failure the parts made so far stay in the
// engine for Close.
errs::Status Builder::initBackends(Engine& e) {
  const Config& c = e.cfg_;
  // A platform handed to the builder wins even over Headless.
  if (platform_) {
    e.plat_ = platform_;
  } else if (c.Headless) {
    e.plat_ = std::make_shared<platform::headless::Platform>(platform::headless::Options{.FrameTime = c.HeadlessFrameTime, .Displays = {}});
  } else {
#if defined(__EMSCRIPTEN__)
    // The page's canvas; its WebGL 2 context is current from here on.
    auto p = platform::web::New();
#else
    auto p = platform::sdl::Platform::New();
#endif
    if (!p) return std::unexpected(p.error());
    e.plat_ = std::move(*p);
  }
  // Optional abilities of the platform: a failed cast leaves null, so users of these pointers must
  // test them, as SetFrameLimit does.
  e.clockReset_ = dynamic_cast<platform::FrameClockResetter*>(e.plat_.get());
  e.limiter_ = dynamic_cast<platform::FrameLimiter*>(e.plat_.get());
  e.driver_ = dynamic_cast<platform::Driver*>(e.plat_.get());

  auto w = e.plat_->CreateWindow(platform::WindowDesc{.Title = c.Title,
                                             .Width = c.Width,
                                             .Height = c.Height,
                                             .Resizable = !c.FixedSize,
                                             .Fullscreen = c.Fullscreen,
                                             .HighDPI = true,
                                             .SRGB = true,
                                             .Debug = c.Debug,
                                             .Hidden = c.Hidden,
                                             .VSync = c.VSync});
  if (!w) return std::unexpected(w.error());
  e.win_ = std::move(*w);
  e.metrics_ = e.win_->Metrics();
  // The mode actually applied may differ from the requested one; both are logged at startup.
  e.vsync_ = e.win_->SetVSync(c.VSync);

#if defined(__EMSCRIPTEN__)
  // On the web the platform made the canvas's WebGL 2 context current; the device calls
  // the WebGL functions linked into the module.
  const bool glWindow = !c.Headless && e.plat_->Info().Backend == "web";
  auto proc = [](const char* name) { return gpu::gl33::LinkedProcAddress(name); };
#else
  // The desktop window is the one that carries an OpenGL context; the platform layer
  // offers its entry-point lookup on that window type.
  auto* gl = dynamic_cast<platform::sdl::Window*>(e.win_.get());
  const bool glWindow = !c.Headless && gl && gl->Handle();
  // Called just in the glWindow branch, where gl is known not to be null.
  auto proc = [gl](const char* name) { return gl->GLProcAddress(name); };
#endif
  // A device handed to the builder replaces the choice below and moves into the engine.
  if (device_) {
    e.dev_ = std::move(device_);
  } else if (glWindow) {
    auto d = gpu::gl33::Device::New(proc, c.Debug, e.log_);
    if (!d) return std::unexpected(d.error());
    e.dev_ = std::move(*d);
  } else {
    // Without a window this backend is expected, so the warning is kept for runs that asked for
    // one.
    if (!c.Headless) e.elog_.Warn("window has no GPU context, falling back to the null gpu backend");
    e.dev_ = std::make_unique<gpu::null::Device>();
  }
  e.reader_ = dynamic_cast<gpu::BackbufferReader*>(e.dev_.get());
  return {};
}

// Joins the file trees under three schemes, of which only user can be written. An unusable user
// folder ends the build instead of leaving the scheme out.
errs::Status Builder::mountFiles(Engine& e) {
  auto user = UserRoot(e.cfg_);
  if (!user) {
    e.elog_.Warn("cannot use the user folder", F("err", user.error()));
    return std::unexpected(user.error());
  }
  auto v = vfs::New({
      vfs::Mount{.Scheme = "res", .Root = e.cfg_.ResRoot, .ReadOnly = true},
      vfs::Mount{.Scheme = "user", .Root = *user, .ReadOnly = false},
      // The engine's files come in two sets: the renderer's (shaders, fonts, icons), built
      // into the render library below the engine, and the engine's own (documentation,
      // templates). Both answer under "engine".
      vfs::Mount{.Scheme = "engine", .Root = "engine", .ReadOnly = true, .Source = render::res::NewSource()},
      vfs::Mount{.Scheme = "engine", .Root = "engine", .ReadOnly = true, .Source = res::NewSource()},
  });
  if (!v) return std::unexpected(v.error());
  e.files_ = std::move(*v);
  return {};
}

// Creates the zones up front, one per phase and one per system. It must follow the registry's
// freeze, as it writes into the registry's system lists.
void Builder::initTrace(Engine& e) {
  e.tracer_ = std::make_unique<trace::Tracer>(trace::Options{});
  auto& phases = e.reg_->systems_.phases_;
  for (int p = 0; p < PhaseCount; ++p) {
    e.phaseZones_[size_t(p)] = e.tracer_->Zone("phase." + std::string(String(engine::Phase(p))));
    for (auto& s : phases[size_t(p)]) s.zone = e.tracer_->Zone(s.id());
  }
  e.zPoll_ = e.tracer_->Zone("engine.poll");
  e.zSwap_ = e.tracer_->Zone("engine.swap");
  // The zones exist even when tracing is off.
  if (e.cfg_.Trace) e.tracer_->SetEnabled(true);
}

// Reads platform, device, window metrics and job workers, so Build calls it once all of them
// exist.
void Builder::logStartup(Engine& e) {
  platform::Info pi = e.plat_->Info();
  gpu::Capabilities caps = e.dev_->Caps();
  const platform::WindowMetrics& m = e.metrics_;
  e.elog_.Info("vorn started", F("version", std::string(engine::Version)), F("toolchain", std::string("g++ " __VERSION__)),
               F("os", pi.OS), F("arch", pi.Arch));
  e.elog_.Info("platform", F("backend", pi.Backend), F("version", pi.Version), F("video_driver", pi.VideoDriver),
               F("workers", e.jobs_->Workers()));
  e.elog_.Info("gpu", F("vendor", caps.Vendor), F("renderer", caps.Renderer), F("version", caps.Version),
               F("glsl", caps.GLSL), F("debug_output", caps.DebugOutput));
  e.elog_.Info("window", F("logical_w", m.LogicalW), F("logical_h", m.LogicalH), F("pixel_w", m.PixelW),
               F("pixel_h", m.PixelH), F("density", m.PixelDensity), F("display_scale", m.DisplayScale));
  e.elog_.Info("display", F("srgb_framebuffer", caps.SRGB), F("vsync_requested", platform::String(e.cfg_.VSync)),
               F("vsync_applied", platform::String(e.vsync_)), F("fixed_hz", e.cfg_.FixedHz));
}

// Works once per builder. The engine leaves the builder here, so neither a success nor a failure
// can be followed by another build.
errs::Result<std::unique_ptr<Engine>> Builder::Build() {
  if (err_) return std::unexpected(err_);
  if (built_) return std::unexpected(errs::New("engine.config", "builder has already produced an engine"));
  // Set before the steps that can fail, so a failed build is not retried on a half-used builder.
  built_ = true;

  engine::Config c = WithDefaults(cfg_);
  // The defaults have already turned zero and below into 60, so this mainly refuses rates above
  // 1000; 1000 itself gives steps of one millisecond.
  if (!(c.FixedHz > 0 && c.FixedHz <= 1000))
    return std::unexpected(errs::New("engine.config", "FixedHz out of range", F("value", c.FixedHz)));
  // Repeated here because UserRoot skips its own check when an explicit folder is configured.
  if (!engineSegmentOK(c.AppID))
    return std::unexpected(errs::New("engine.config", "AppID must be one folder name", F("value", c.AppID)));

  std::shared_ptr<vlog::Logger> logger = logger_;
  // LogLevel applies to the logger made here; one supplied by the caller keeps its own level.
  if (!logger) {
    logger = vlog::New({vlog::NewTextSink(std::cerr)});
    logger->SetLevel(c.LogLevel);
  }
  if (auto st = reg_->Freeze(); !st) return std::unexpected(st.error());

  std::unique_ptr<Engine> e = std::move(eng_);
  e->cfg_ = std::move(c);
  e->log_ = logger;
  e->elog_ = vlog::ChannelLogger(logger, "engine");
  e->reg_ = reg_;
  e->schema_ = schema_;
  // The engine shares the modules, so they stay alive after the builder is gone.
  for (const auto& u : mods_) e->mods_.push_back(u.mod);
  initTrace(*e);
  e->ctx_.Engine = e.get();
  e->ctx_.World = e->main_.get();
  e->counter_ = std::make_unique<stats::Counter>(0.5);
  // TimeConfig reads cfg_, which therefore has to be in place by now.
  e->main_->Time->Configure(e->TimeConfig());
  e->built_ = true;

  if (auto st = initBackends(*e); !st) {
    // Releases whatever was already set up; the destructor calls Close again, which then returns
    // at once.
    e->Close();
    return std::unexpected(st.error());
  }
  if (auto st = mountFiles(*e); !st) {
    e->Close();
    return std::unexpected(st.error());
  }
  e->jobs_ = std::make_unique<engine::Jobs>(e->cfg_.Workers, vlog::ChannelLogger(logger, "jobs"));
  e->random_ = std::make_unique<core::rng::Source>(e->cfg_.Seed);
  e->ctx_.Random = e->random_.get();
  logStartup(*e);

  // Runs in the order of Use and last of all, so a module finds window, device, files and jobs
  // ready. If one fails, Close runs the closers that earlier modules registered.
  for (size_t i = 0; i < mods_.size(); ++i) {
    if (!mods_[i].initer) continue;
    if (auto st = mods_[i].initer->Init(*e); !st) {
      e->Close();
      return std::unexpected(
          errs::Wrap("engine.module", "module initialization failed", st.error(), F("module", reg_->modules_[i].ID)));
    }
  }
  return e;
}

// ---- engine --------------------------------------------------------------------------

Engine::Engine() = default;

Engine::~Engine() {
  Close();
  // The world's services go newest first, then the systems, then the modules, the last
  // used first: what was set up later may lean on what came before it.
  main_.reset();
  // Gives up the engine's share; a builder that is still around keeps the registry and its systems
  // alive.
  reg_.reset();
  while (!mods_.empty()) mods_.pop_back();
}

gpu::Capabilities Engine::Caps() const { return dev_ ? dev_->Caps() : gpu::Capabilities{}; }

// Turns the rate into a step length: 60 Hz gives 1/60, about 0.0167 seconds. FixedHz must not be
// zero, which WithDefaults ensures.
clock::Config Engine::TimeConfig() const {
  return clock::Config{.FixedDelta = 1.0 / cfg_.FixedHz, .MaxFrameDelta = cfg_.MaxFrameDelta,
                       .MaxFixedSteps = cfg_.MaxFixedSteps}
      .WithDefaults();
}

// Returns the mode in force, which without a window is the last known one.
platform::VSyncMode Engine::SetVSync(platform::VSyncMode m) {
  if (win_) vsync_ = win_->SetVSync(m);
  return vsync_;
}

void Engine::SetFrameLimit(double fps) {
  // Zero and negative values are stored as 0, and the value is remembered even when the platform
  // has no limiter.
  frameLimit_ = fps > 0 ? fps : 0;
  if (limiter_) limiter_->SetFrameLimit(frameLimit_);
}

void Engine::OnClose(std::function<void()> fn) {
  // Empty functions are dropped because Close calls each entry without testing it.
  if (fn) closers_.push_back(std::move(fn));
}

// Can be called repeatedly; later calls just return the stored error.
errs::Error Engine::Close() {
  if (closed_) return err_;
  // Set before any callback runs, so a Shutdown or closer that calls Close again does not start
  // over.
  closed_ = true;
  // The app goes first, while device, window and jobs still work, and just if its initialization
  // is on record.
  if (appInit_ && app_) app_->Shutdown();
  // Taken out of the member first, so a closer that calls OnClose cannot disturb this loop; what
  // it adds is not run.
  auto closers = std::exchange(closers_, {});
  for (auto it = closers.rbegin(); it != closers.rend(); ++it) (*it)();
  // Jobs stop before the device they might use. The device closes before the window that holds its
  // context, and the platform goes last.
  if (jobs_) jobs_->stop();
  if (dev_) dev_->Close();
  if (win_) win_->Close();
  if (plat_) plat_->Shutdown();
  // The app is not kept until the engine itself goes: an editor holds its shell beside
  // the parts the shell's panels reach back to and lets the shell go first.
  framePacer_ = nullptr;
  finisher_ = nullptr;
  presenter_ = nullptr;
  app_.reset();
  return err_;
}

// Names the system being run, or gives an empty view between systems.
std::string_view Engine::Running() const {
  return running_ ? std::string_view(static_cast<const SystemRegistry::scopedSystem*>(running_)->id())
                  : std::string_view();
}

void Engine::fail(const Context& ctx, const errs::Error& err) {
  // Counts all failures, including those that are not logged again below.
  ++failures_;
  const auto* s = static_cast<const SystemRegistry::scopedSystem*>(running_);
  // A failure outside any system is reported with an empty name and the phase FrameBegin.
  SystemFailure f{s ? std::string_view(s->id()) : std::string_view(), s ? s->phase : engine::Phase::FrameBegin,
                  ctx.World ? ctx.World->ID() : 0, err};
  // A handler receives every failure, repeated ones too, and replaces the log.
  if (onFailure_) {
    onFailure_(f);
    return;
  }
  // Logged once per system and code: a system that fails every frame must not flood the
  // log or allocate every frame.
  std::string_view code = err.Code();
  // A system failing 60 times a second with one code gives a single line; a second code from it
  // gives one more.
  for (const auto& [sys, seen] : failedOnce_)
    if (sys == running_ && seen == code) return;
  // The code is copied, since the view into err does not outlast the error.
  failedOnce_.emplace_back(running_, std::string(code));
  elog_.Error("system failed", F("system", f.System), F("phase", String(f.Phase)), F("world", f.World), F("err", err));
}

// A world with its own input state takes precedence over the engine's; the result is null when the
// context has neither.
platform::input::State* Context::Input() const {
  if (World && World->Input) return World->Input;
  return Engine ? &Engine->input_ : nullptr;
}

// A context without an engine has nowhere to report to, so the call then does nothing.
void Context::Fail(const errs::Error& err) const {
  if (Engine) Engine->fail(*this, err);
}

}  // namespace vorn::engine
