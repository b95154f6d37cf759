#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "vorn/app/crash/crash.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vlog = vorn::core::log;
namespace module = vorn::engine::module;
using errs::F;

void workerCapture(crashShared& sh, const engine::JobFailure& f);

namespace rundetail {

// The ending signals' handler writes one byte into this pipe; the waiter reads it.
std::atomic<int> interruptFd{-1};

void onInterrupt(int) {
  int fd = interruptFd.load();
  if (fd >= 0) {
    char c = 1;
    ssize_t n = ::write(fd, &c, 1);
    (void)n;
  }
}

struct interruptShared {
  std::mutex mu;
  bool active = true;
  engine::Engine* e = nullptr;
  // The pipe's read end stays open while the route or its waiter lives, so a later
  // interrupt's write never meets a closed pipe (which would end the process).
  int rd = -1;
  ~interruptShared() {
    if (rd >= 0) ::close(rd);
  }
};

// The signals that end a run the clean way: an interrupt, a termination request (service
// managers, `kill`) and a lost terminal. Left to their default, the last two would end
// the process without its trace, its index and with the index lock left behind.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Routes the ending signals to a one-slot queue read by a waiter thread: the first one
// asks the game to quit at the start of the next frame, later ones are absorbed.
// Stopping restores the previous handlers; the waiter is not joined.
class interruptRoute {
 public:
  explicit interruptRoute(engine::Engine* e) : sh_(std::make_shared<interruptShared>()) {
    sh_->e = e;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    sh_->rd = fds[0];
    write_ = fds[1];
    interruptFd.store(write_);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(endingSignals); ++i)
      installed_[i] = ::sigaction(endingSignals[i], &sa, &old_[i]) == 0;
    std::thread([sh = sh_] {
      char c;
      ssize_t n;
      do {
        n = ::read(sh->rd, &c, 1);
      } while (n < 0 && errno == EINTR);
      if (n == 1) {
        std::lock_guard lk(sh->mu);
        if (sh->active && sh->e && sh->e->Jobs()) {
          engine::Engine* e = sh->e;
          sh->e->Jobs()->OnMain([e] { e->Quit(); });
        }
      }
    }).detach();
  }
  ~interruptRoute() { stop(); }
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    for (size_t i = 0; i < std::size(endingSignals); ++i)
      if (installed_[i]) ::sigaction(endingSignals[i], &old_[i], nullptr);
    {
      std::lock_guard lk(sh_->mu);
      sh_->active = false;
    }
    interruptFd.store(-1);
    // A waiter that saw no interrupt reads the end of the pipe and ends.
    if (write_ >= 0) ::close(write_);
  }

 private:
  std::shared_ptr<interruptShared> sh_;
  struct sigaction old_[std::size(endingSignals)] {};
  bool installed_[std::size(endingSignals)] = {};
  bool stopped_ = false;
  int write_ = -1;
};

// A shown window is paced: by the display's vertical sync where the window got it (the
// engine falls back to the limit when the sync turns out not to wait), else by
// the frame limit of the display settings, else at the fixed update rate. Unpaced, a
// small game draws hundreds of frames a second and keeps several cores busy. Without a
// display the window system falls back to an invisible window: said once, since the
// game would otherwise run unseen until it is ended.
void paceWindow(engine::Engine& e, const engine::settings::Store* settings, core::log::ChannelLogger& log) {
  const std::string driver = e.Platform() ? e.Platform()->Info().VideoDriver : "";
  if (driver == "offscreen" || driver == "dummy") {
    const char* display = std::getenv("DISPLAY");
    log.Warn("no display could be opened, the game plays in a window nobody can see; run with --headless to play "
             "without a window, or set DISPLAY to a display that accepts windows",
             F("DISPLAY", display ? display : ""), F("video_driver", driver));
    // No display refreshes such a window: a swap interval it accepts paces nothing.
    e.SetVSync(platform::VSyncMode::Off);
  }
  double limit = 0;
  if (settings) limit = double(settings->Int(settings->Key("display.frameLimit")));
  if (limit <= 0) limit = 1.0 / e.TimeConfig().FixedDelta;
  if (e.VSync() != platform::VSyncMode::Off) {
    // Kept for a window system that accepts vertical sync and does not wait for it.
    e.SetVSyncFallback(limit);
    return;
  }
  e.SetFrameLimit(limit);
  log.Info("the display gives no vertical sync, frames are paced by a limit", F("fps", limit));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace rundetail

// ---- the scene application ------------------------------------------------------------

errs::Status sceneApp::Init(engine::Engine&) {
  if (!app_->Host || !app_->Host->Loader) return {};
  unsub_ = app_->Host->Loader->Subscribe([this](const asset::Reloaded& r) {
    ++reloads_;
    lastKind_ = r.Kind;
    if (r.Kind == "scene" && r.ID == app_->sceneID_)
      app_->reloadScene();
    else if (r.Kind == "script")
      app_->hotReload();
  });
  return {};
}

void sceneApp::Shutdown() {
  if (auto u = std::exchange(unsub_, {})) u();
}

// ---- opening -------------------------------------------------------------------------

errs::Result<std::unique_ptr<App>> Open(const project::Project& p, const SDKModules& extra, Config cfg) {
  if (!cfg.ScenePath.empty() && cfg.ScenePath[0] != '/' && !rundetail::exists(cfg.ScenePath))
    cfg.ScenePath = strs::Join({p.Root, cfg.ScenePath});
  assembly::ModuleList mods = sdk::AdaptAll(extra);

  BuildOptions o;
  o.Engine.Title = p.Window.Title;
  o.Engine.Width = p.Window.Width;
  o.Engine.Height = p.Window.Height;
  o.Engine.Headless = cfg.Headless;
  o.Engine.Hidden = cfg.Hidden;
  o.Engine.Debug = cfg.Debug;
  o.Engine.HeadlessFrameTime = cfg.FrameTime;
  o.Engine.FixedFrameTime = cfg.Hidden && !cfg.Headless ? cfg.FrameTime : 0;
  // A window a player looks at follows the display's refresh; see paceWindow.
  const bool shown = !cfg.Headless && !cfg.Hidden;
  if (shown) o.Engine.VSync = platform::VSyncMode::On;
  o.Engine.AppID = p.Module;
  o.Engine.Seed = cfg.Seed;
  o.Engine.Trace = !cfg.Trace.empty();
  o.Logger = cfg.Logger;
  o.Debug = cfg.Debug;
  o.Profile = cfg.Profile;
  o.NoProfile = cfg.NoProfile;
  o.SharedIndex = cfg.SharedIndex;
  o.Systems = cfg.Systems;
  o.Bundle = cfg.Bundle;
  o.CheckScripts = true;
  auto h = app::Build(p, std::move(mods), std::move(o));
  if (!h) return std::unexpected(h.error());

  std::unique_ptr<App> a(new App());
  a->Host = std::move(*h);
  a->log_ = a->Host->Log->With("engine");
  if (shown) rundetail::paceWindow(*a->Engine(), a->Host->Settings.get(), a->log_);
  a->Runner = std::make_shared<scene::frame::Runner>();
  a->cfg_ = std::move(cfg);
  a->ring_ = std::make_shared<crash::Ring>(500);
  a->Host->Log->AddSink(a->ring_);
  if (auto v = a->Host->Sections->Get("engine"))
    if (auto s = module::SectionAs<engine::base::Settings>(*v)) a->crashScene_ = s->CrashScene;

  // What a worker's capture may read, filled before the hook can run.
  a->shared_ = std::make_shared<crashShared>();
  {
    std::lock_guard lk(a->shared_->mu);
    a->shared_->root = p.Root;
    a->shared_->name = p.Name;
    a->shared_->gpu = a->Engine()->GPU() ? a->Engine()->Caps().Renderer : "";
    a->shared_->modules = a->moduleIDs();
    a->shared_->ring = a->ring_;
    a->shared_->log = a->Host->Log;
  }
  a->Engine()->Jobs()->SetPanicHandler([sh = a->shared_](const engine::JobFailure& f) { workerCapture(*sh, f); });

  if (auto ok = a->start(); !ok) {
    a->Close();
    return std::unexpected(ok.error());
  }
  return a;
}

errs::Status App::start() {
  engine::Engine* e = Engine();
  engine::World* w = e->MainWorld();
  engine::base::SetRunner(*w, Runner);

  if (const auto& make = SubsystemsOf(cfg_.Systems).NewRuntime) {
    Scripts = make(app::RuntimeOptions{
        .Bindings = Host->Bindings.get(),
        .Schema = Host->Types->Schema(),
        .Log = Host->Log,
        .OnFault = [this](const app::FaultReport& r) { fault(r); },
        .OnPanic = [this](std::string_view where, std::string_view value, std::string_view stack) {
          scriptPanic(where, value, stack);
        }});
  }
  if (auto ok = linkScripts(); !ok) return ok;
  if (Scripts) e->SetService("script.runtime", Scripts->Service());
  // The App is owned by its caller; the world only views it.
  e->SetView("save.host", engine::ServiceValue::Of<contracts::persistence::Host>(
                              std::shared_ptr<App>(std::shared_ptr<void>(), this)));

  sceneID_ = !cfg_.SceneID.IsZero() ? cfg_.SceneID : Host->Project.MainScene;
  // A scene whose import failed is not played from its last good import: the run would
  // show what the project no longer holds.
  if (cfg_.ScenePath.empty())
    if (auto failed = Host->ImportFailed.find(sceneID_); failed != Host->ImportFailed.end())
      return std::unexpected(errs::Wrap("asset.import_failed",
                                        sceneID_ == Host->Project.MainScene ? "the main scene failed to import"
                                                                            : "the scene failed to import",
                                        failed->second, F("asset", sceneID_.String())));
  auto s = loadScene(Host->Types, sceneID_, cfg_.ScenePath);
  if (!s) return std::unexpected(s.error());
  Scene = *s;
  engine::base::SetScene(*w, Scene);

  recorder_ = std::make_unique<engine::recorder::Recorder>(4096);
  w->Recorder = recorder_.get();
  if (cfg_.Seed != 0) {
    random_ = std::make_unique<core::rng::Source>(core::rng::New(cfg_.Seed));
    w->Random = random_.get();
  }
  frameRec_ = std::make_unique<engine::base::FrameRecorder>(recorder_.get());
  unrec_ = scene::frame::Record(Scene.get(), frameRec_.get());
  Runner->Bind(Scene.get(), Host->Renderer, Host->Loader.get());
  if (Scripts)
    if (auto ok = Scripts->Instantiate(*Scene); !ok) return ok;
  return attach();
}

errs::Result<std::shared_ptr<scene::Scene>> App::loadScene(std::shared_ptr<scene::Types> types, core::ids::AssetID id,
                                                           const std::string& path) {
  std::string owned, name;
  std::optional<vfs::Bytes> once;  // the artifact read for this load alone
  asset::Blob blob;  // the loader's bytes, read in place: a big scene is held once
  std::string_view text;
  if (!path.empty()) {
    // Read at its size, once (a stream copy held the text two or three times over).
    auto read = project::ReadFile(path);
    if (!read) return std::unexpected(errs::Wrap("vfs.io", "cannot read the scene file", read.error(), F("path", path)));
    owned = std::move(*read);
    text = owned;
    name = path;
  } else if (id.IsZero()) {
    scene::Space space = Host->Project.DefaultSpace == "3d" ? scene::Space::ThreeD : scene::Space::TwoD;
    return std::shared_ptr<scene::Scene>(scene::New(std::move(types), Host->Loader.get(), 0, space));
  } else if ((once = Host->Loader->SceneOnce(id))) {
    name = "main.vnscene";
  } else {
    blob = Host->Loader->Scene(id);
    if (!blob)
      return std::unexpected(errs::New("asset.not_found", "main scene is not in the asset index", F("asset", id.String())));
    text = {reinterpret_cast<const char*>(blob->data()), blob->size()};
    name = "main.vnscene";
  }
  // Bytes read for this load alone are given back while the scene grows from them.
  std::span<char> spend;
  if (!owned.empty()) spend = {owned.data(), owned.size()};
  if (once) spend = {reinterpret_cast<char*>(once->data()), once->size()};
  auto loaded = readScene(text, name, std::move(types), spend);
  if (loaded.Err) return std::unexpected(loaded.Err);
  for (const auto& u : loaded.Report.Unknown) log_.Warn("unknown component preserved", F("type", u));
  return std::shared_ptr<scene::Scene>(std::move(loaded.Scene));
}

// Reads a scene document as a run plays it (not strict, keeping the stored node
// identities) and logs its warnings.
scene::sceneio::Loaded App::readScene(std::string_view bytes, const std::string& name,
                                      std::shared_ptr<scene::Types> types, std::span<char> spend) {
  const scene::sceneio::LoadOptions asRun{.Strict = false, .KeepIDs = true, .CheckLiterals = false};
  auto loaded = spend.empty()
                    ? scene::sceneio::Load(bytes, name, std::move(types), Host->Loader.get(), asRun, nullptr)
                    : scene::sceneio::LoadSpending(spend, name, std::move(types), Host->Loader.get(), asRun, nullptr);
  if (!loaded.Err)
    for (const auto& w : loaded.Report.Warnings)
      log_.Warn("scene warning", F("path", w.Path), F("line", w.Pos.Line), F("msg", w.Msg));
  return loaded;
}

errs::Status App::attach() {
  if (auto d = std::exchange(detach_, {})) d();
  module::AttachContext ctx{.World = Engine()->MainWorld(), .Scene = Scene.get(), .Log = Engine()->Log(),
                            .Editor = false, .Play = true};
  auto det = Host->Modules->Attach(ctx);
  if (!det) return std::unexpected(det.error());
  detach_ = std::move(*det);
  return {};
}

// Points the recorder, the runner and the "scene" service at a new scene.
void App::pointAt(std::shared_ptr<scene::Scene> s) {
  Scene = std::move(s);
  if (auto u = std::exchange(unrec_, {})) u();
  unrec_ = scene::frame::Record(Scene.get(), frameRec_.get());
  Runner->Bind(Scene.get(), Host->Renderer, Host->Loader.get());
  engine::base::SetScene(*Engine()->MainWorld(), Scene);
}

void App::reloadScene() {
  auto blob = Host->Loader->Scene(sceneID_);
  if (!blob) {
    log_.Error("scene artifact disappeared", F("asset", sceneID_.String()));
    return;
  }
  auto loaded = readScene({reinterpret_cast<const char*>(blob->data()), blob->size()}, "main.vnscene", Host->Types);
  if (loaded.Err) {
    log_.Error("scene reload failed, keeping the current scene", F("err", loaded.Err));
    return;
  }
  pointAt(std::shared_ptr<scene::Scene>(std::move(loaded.Scene)));
  if (Scripts)
    if (auto ok = Scripts->Instantiate(*Scene); !ok)
      log_.Error("scripts could not start on the reloaded scene", F("err", ok.error()));
  if (auto ok = attach(); !ok) log_.Error("modules could not attach to the reloaded scene", F("err", ok.error()));
  log_.Info("scene reloaded");
}

errs::Status App::LoadScene(core::ids::AssetID id) {
  if (id.IsZero()) return std::unexpected(errs::New("asset.not_found", "the save names no scene"));
  if (!Host->Loader->Scene(id))
    return std::unexpected(errs::New("asset.not_found", "the saved scene is not in this build", F("asset", id.String())));
  sceneID_ = id;
  reloadScene();
  return {};
}

// ---- running -------------------------------------------------------------------------

std::shared_ptr<sceneApp> App::Driver() {
  if (!driver_) driver_ = std::make_shared<sceneApp>(this);
  return driver_;
}

errs::Error App::Run() {
  // The run closes on every way out, a panic unwinding through here included.
  struct closer {
    App* a;
    ~closer() { a->Close(); }
  } closeOnExit{this};
  if (auto ok = Begin(); !ok) return ok.error();
  if (auto* d = dynamic_cast<platform::Driver*>(Engine()->Platform()))
    d->Drive([this] { return Step(); });
  else
    while (Step()) {
    }
  return Finish();
}

errs::Status App::Begin() {
  if (running_ || closed_) return std::unexpected(errs::Plain("the run has already begun"));
  if (auto ok = StartWatch(); !ok) return ok;
  if (cfg_.Supervised) superviseStdin();
  running_ = true;
  // The route's waiter is a thread: a build without threads has neither it nor signals.
  if (engine::ThreadsAvailable()) {
    auto route = std::make_shared<rundetail::interruptRoute>(Engine());
    stopRoute_ = [route] { route->stop(); };
  }
  return {};
}

bool App::Step() {
  if (!running_ || finished_ || closed_) return false;
  const bool more = Engine()->Step(Driver());
  ++stepped_;
  return more && (cfg_.Frames <= 0 || stepped_ < cfg_.Frames);
}

errs::Error App::Finish() {
  if (finished_) return finishErr_;
  finished_ = true;
  if (auto stop = std::exchange(stopRoute_, {})) stop();
  // A run that plays until the game ends closes the engine as its loop does; a counted
  // run leaves that to the host's close.
  errs::Error err = cfg_.Frames <= 0 ? Engine()->Close() : Engine()->Err();
  // Closed here rather than on the way out, so that a trace that could not be written
  // fails the run instead of being only logged.
  Close();
  if (!err && traceErr_) err = traceErr_;
  finishErr_ = err;
  return err;
}

void App::CapturePanic() {
  // The run may have closed by now; the capture reads what the App keeps after closing.
  std::string value = errs::DescribeCurrentException();
  std::string stack;
  try {
    throw;
  } catch (const engine::SystemPanic& sp) {
    stack = sp.CauseStack().empty() ? sp.Stack() : sp.CauseStack();
  } catch (const errs::Panic& pn) {
    stack = pn.Stack();
  } catch (...) {
    stack = errs::CurrentStack();
  }
  crash("panic", "run", value, "", stack);
}

App::~App() { Close(); }

void App::Close() {
  if (closed_) return;
  closed_ = true;
  if (auto stop = std::exchange(stopRoute_, {})) stop();
  if (auto s = std::exchange(stopW_, {})) s();
  stopSupervised();
  if (auto d = std::exchange(detach_, {})) d();
  if (Scripts) Scripts->Close();
  if (Runner) Runner->Close();
  if (!cfg_.Trace.empty() && Engine())
    if (auto ok = WriteTrace(cfg_.Trace, Engine()->Trace()); !ok) {
      traceErr_ = ok.error();
      // Run returns it; a caller that steps the engine itself only has the log.
      if (!running_) log_.Error("cannot write the trace", F("path", cfg_.Trace), F("err", ok.error()));
    }
  if (auto u = std::exchange(unrec_, {})) u();
  if (Host) Host->Close();
}

errs::Error Run(const project::Project& p, const SDKModules& extra, Config cfg) {
  auto a = Open(p, extra, std::move(cfg));
  if (!a) return a.error();
  try {
    return (*a)->Run();
  } catch (...) {
    (*a)->CapturePanic();
    throw;
  }
}

}  // namespace vorn::app::run
