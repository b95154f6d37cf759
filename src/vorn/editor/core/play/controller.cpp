// The play controller's states: starting (and the world it builds), restarting on a
// scene, stopping, pausing and single steps, the time scale, the subscribers and the
// accessors.
#include <algorithm>
#include <chrono>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/internal.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::play {

namespace persistence = vorn::contracts::persistence;

// The controller as the play world's save-games host.
class saveHost final : public persistence::Host {
 public:
  // The play world gets this object as its save.host view; it holds the controller by plain
  // pointer, so the controller must outlive the world.
  explicit saveHost(Controller* c) : c_(c) {}
  errs::Status LoadScene(AssetID id) override { return c_->LoadScene(id); }
  AssetID SceneID() const override { return c_->SceneID(); }

 private:
  Controller* c_;
};

namespace {

// Limits a time scale to the range 0 to 8: -1 gives 0, 2.5 stays as it is and 20 gives 8.
double clampScale(double x) {
  if (!(x >= 0)) return 0;  // also NaN
  return std::min(x, 8.0);
}

void playNotice(context::Editor& ed, context::Level level, std::string_view key, std::string_view en,
                std::span<const i18n::Arg> args = {}) {
  ed.Notify(level, i18n::Note(key, en, args));
}

}  // namespace

Controller::Controller(context::Editor& ctx) : ctx_(ctx), host_(std::make_shared<saveHost>(this)) {
  replayFn_ = [this] { return replayCall(); };
}

Controller::~Controller() {
  // The editor stops Play before it goes; a controller dropped while playing still takes
  // its world down in order.
  if (state_ != StateStopped) {
    teardown();
    if (ctx_.Docs != nullptr) ctx_.Docs->ClearPlay();
    proxy_ = nullptr;
    dropWorld();
  }
}

void Controller::SetRelease(std::function<bool(const platform::input::State&)> release,
                            std::function<std::string()> hint) {
  release_ = std::move(release);
  hint_ = std::move(hint);
}

std::function<void()> Controller::Subscribe(std::function<void(play::State)> fn) {
  const uint64_t id = ++nextSub_;
  subs_.push_back({id, std::move(fn)});
  // The entry is found by its id, so a second call does nothing. The function holds the controller
  // by plain pointer and may only be called while the controller exists.
  return [this, id] {
    auto it = std::find_if(subs_.begin(), subs_.end(), [id](const stateSub& s) { return s.id == id; });
    if (it != subs_.end()) subs_.erase(it);
  };
}

void Controller::Subscribe(std::weak_ptr<services::PlayListener> l) { listeners_.push_back(std::move(l)); }

// Tells the function subscribers first, then the listeners, each with state_ as it is at that
// call. Since a copy is walked, a function unsubscribed during the telling is still called this
// time.
void Controller::notify() {
  // Copies: a subscriber may subscribe or unsubscribe while it is told.
  const std::vector<stateSub> subs = subs_;
  for (const auto& s : subs)
    if (s.fn) s.fn(state_);
  std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
  const auto listeners = listeners_;
  for (const auto& w : listeners)
    if (auto l = w.lock()) l->PlayStateChanged(state_);
}

// Looks the document up by id on each call instead of keeping a pointer, so callers must expect
// null: doc_ is 0 while nothing plays, and the document may have been closed since.
document::SceneDocument* Controller::editDoc() const {
  return ctx_.Docs != nullptr && doc_ != 0 ? ctx_.Docs->Get(doc_) : nullptr;
}

// ---- starting ------------------------------------------------------------------------

errs::Status Controller::Start(document::SceneDocument* doc) {
  if (beforeStart_) beforeStart_();
  if (ctx_.Scripts != nullptr)
    if (const int64_t n = ctx_.Scripts->Errors(); n > 0)
      return std::unexpected(
          errs::New("editor.command", std::to_string(n) + " script package error(s), fix them before Play"));
  if (ctx_.Problems != nullptr) {
    auto [first, n] = ctx_.Problems->Blocking();
    if (n > 0)
      return std::unexpected(errs::New(
          "editor.command", std::to_string(n) + " problem(s) block Play, first: " + first.Message));
  }
  // The refusals above leave a running play as it is. From here on the old play is gone even when
  // the new start fails.
  if (state_ != StateStopped) Stop();
  document::SceneDocument* d = doc != nullptr && ctx_.Docs != nullptr ? ctx_.Docs->Get(doc->ID) : nullptr;
  if (d == nullptr || d->Scene() == nullptr) return std::unexpected(errs::New("editor.document", "scene is not open"));
  // The play world is built from the scene as it stands in memory, unsaved edits included, and so
  // works on a scene of its own.
  std::string data = scene::sceneio::Save(*d->Scene());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The lowest bit is set so that the seed is never 0: 1000 becomes 1001 and 1001 stays.
  seed_ = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) | 1;
  if (auto st = start(data, d->Path); !st) return st;
  const int64_t lim = limit_ > 0 ? limit_ : kDefaultHistoryLimit;
  hist_ = std::make_unique<recording>(std::move(data), d->Path, lim);
  cursor_ = 0;
  beyond_ = false;
  stepReq_ = 0;
  rebase_ = false;
  assetRev_ = ctx_.AssetRev;
  doc_ = d->ID;
  // The plain pointer is taken before the copy moves into Docs, which owns it from then on; proxy_
  // must become null whenever Docs clears the play document.
  auto copy = d->PlayCopy(scene_);
  proxy_ = copy.get();
  ctx_.Docs->SetPlay(std::move(copy), world_.get());
  watchEdits();
  bindKeys();
  if (keysOn()) capture(0);
  state_ = StatePlaying;
  held_ = false;
  notify();
  playNotice(ctx_, context::LevelInfo, "editor.play.play_mode_started", "Play mode started");
  return {};
}

// Builds the world with its clock, random source, recorder and scripts; seed_ must be set before.
// A failed load returns before any member has changed, and failed scripts take the half-built
// world down again. Telling the subscribers and making the history are left to the caller.
errs::Status Controller::start(const std::string& data, const std::string& path) {
  asset::Resolver* res = ctx_.Docs != nullptr ? ctx_.Docs->Resolver() : nullptr;
  std::shared_ptr<scene::Types> types = ctx_.Types ? ctx_.Types : (ctx_.Docs ? ctx_.Docs->Types() : nullptr);
  auto loaded = scene::sceneio::Load(data, path, types, res, scene::sceneio::LoadOptions{.KeepIDs = true}, nullptr);
  if (loaded.Err)
    return std::unexpected(errs::Wrap("editor.document", "cannot clone the scene for play mode", loaded.Err));
  for (const auto& u : loaded.Report.Unknown) {
    const i18n::Arg args[] = {i18n::Str("u", u)};
    playNotice(ctx_, context::LevelWarning, "editor.play.component_u_is_not_loaded",
               "component {u} is not loaded in this build and does nothing in play mode", args);
  }
  scene_ = std::shared_ptr<scene::Scene>(std::move(loaded.Scene));

  runner_ = std::make_shared<scene::frame::Runner>();
  runner_->Bind(scene_.get(), ctx_.Renderer, res);
  world_ = engine::base::NewWorld("play", runner_);
  engine::base::SetScene(*world_, scene_);
  vorn::core::clock::Config cfg{1.0 / 60, 0.1, 4};
  if (ctx_.Engine != nullptr) cfg = ctx_.Engine->TimeConfig();
  world_->Time->Configure(cfg);
  world_->Time->SetScale(clampScale(scale_));
  // The world gets plain pointers to input_, random_ and recorder_, which the controller owns and
  // which must outlive it.
  world_->Input = &input_;
  random_ = std::make_unique<vorn::core::rng::Source>(vorn::core::rng::New(seed_));
  world_->Random = random_.get();
  recorder_ = std::make_unique<engine::recorder::Recorder>(4096);
  world_->Recorder = recorder_.get();
  world_->Break = [this] { return checkBreak(); };
  world_->SetView("save.host", engine::ServiceValue::Of<persistence::Host>(host_));
  frameRec_ = std::make_unique<engine::base::FrameRecorder>(recorder_.get());
  unrec_ = scene::frame::Record(scene_.get(), frameRec_.get());
  recorder_->Stamp(world_->ID(), 0, 0);
  recorder_->Add(engine::recorder::Kind::Scene, {}, {}, path, "play");
  input_ = platform::input::State{};
  if (ctx_.Scripts != nullptr) {
    auto det = ctx_.Scripts->Attach(world_.get(), scene_.get());
    if (!det) {
      // detach_ is not set yet, so only the frame recording has to be undone, while its scene
      // still exists.
      if (auto u = std::exchange(unrec_, {})) u();
      dropWorld();
      return std::unexpected(errs::Wrap("editor.document", "cannot start the scripts", det.error()));
    }
    detach_ = std::move(*det);
  }
  state_ = StatePlaying;
  held_ = false;
  return {};
}

errs::Status Controller::StartProject() {
  project::Project* p = ctx_.Project;
  if (p != nullptr && !p->MainScene.IsZero() && ctx_.Pipeline != nullptr && ctx_.Docs != nullptr) {
    auto [path, ok] = ctx_.Pipeline->PathOf(p->MainScene);
    if (!ok) return std::unexpected(errs::New("editor.document", "main scene is not in the asset pipeline"));
    auto d = ctx_.Docs->Open(path);
    if (!d) return std::unexpected(d.error());
    return Start(*d);
  }
  return std::unexpected(errs::New("editor.document", "project has no main scene"));
}

errs::Status Controller::LoadScene(AssetID id) {
  // A replay never switches scenes: the run it repeats switched after that frame.
  if (replaying_) return {};
  document::SceneDocument* d = editDoc();
  // A zero id with a document in play means that document again and needs no path. Other ids are
  // checked before the load is put off, so the caller gets the error now and not a tick later.
  if (!id.IsZero() || d == nullptr) {
    if (ctx_.Pipeline == nullptr)
      return std::unexpected(errs::New("editor.document", "the asset pipeline is not available"));
    auto [path, ok] = ctx_.Pipeline->PathOf(id);
    if (!ok) return std::unexpected(errs::New("editor.document", "the saved scene is not in the project"));
  }
  if (ticking_) {
    // Inside the play world's tick the world cannot be replaced: the next Tick loads.
    loadPending_ = true;
    // A second request within the same tick overwrites the first, so only the last one loads.
    loadID_ = id;
    return {};
  }
  if (!id.IsZero() || d == nullptr) {
    auto [path, ok] = ctx_.Pipeline->PathOf(id);
    auto opened = ctx_.Docs->Open(path);
    if (!opened) return std::unexpected(opened.error());
    d = *opened;
  }
  // Start clears held_ and leaves the state at playing, so a pause is noted before and restored
  // after; Pause toggles, so one call is enough.
  const bool wasHeld = held_;
  if (auto st = Start(d); !st) return st;
  if (wasHeld) Pause();
  return {};
}

// Clears the flag and the id before loading, so a load that fails is not left pending.
errs::Status Controller::startPending() {
  loadPending_ = false;
  return LoadScene(std::exchange(loadID_, {}));
}

// Gives the zero id when nothing plays, without an asset pipeline, or when the pipeline does not
// know the path.
AssetID Controller::SceneID() const {
  document::SceneDocument* d = editDoc();
  if (d == nullptr || ctx_.Pipeline == nullptr) return {};
  auto [id, ok] = ctx_.Pipeline->Lookup(d->Path);
  return ok ? id : AssetID{};
}

// ---- stopping ------------------------------------------------------------------------

void Controller::teardown() {
  // Each function is taken out of its member before it is called, so a second teardown does
  // nothing. This has to come before dropWorld, since the recording and the scripts were attached
  // through plain pointers to the scene and the world.
  if (auto f = std::exchange(editUnsub_, {})) f();
  if (auto f = std::exchange(unrec_, {})) f();
  if (auto f = std::exchange(detach_, {})) f();
}

// The order matters: the world goes before the recorder and random source it points to, the runner
// before the scene it is bound to, and frameRec_ before recorder_.
void Controller::dropWorld() {
  world_.reset();
  runner_.reset();
  scene_.reset();
  frameRec_.reset();
  recorder_.reset();
  random_.reset();
}

void Controller::Stop() {
  if (state_ == StateStopped) return;
  if (beforeStop_) beforeStop_();
  // The camera, mode and orbit used in play carry over to the edited document. This must happen
  // before ClearPlay, because proxy_ points to a document that Docs owns.
  if (document::SceneDocument* d = editDoc(); d != nullptr && proxy_ != nullptr) {
    d->View.Camera = proxy_->View.Camera;
    d->View.Mode = proxy_->View.Mode;
    d->View.Orbit = proxy_->View.Orbit;
  }
  teardown();
  if (ctx_.Docs != nullptr) ctx_.Docs->ClearPlay();
  proxy_ = nullptr;
  state_ = StateStopped;
  held_ = false;
  dropKeys(-1);
  kf_.clear();
  kfOff_.clear();
  spare_.clear();
  tspare_.clear();
  floor_ = 0;
  rebase_ = false;
  dropWorld();
  doc_ = 0;
  captured_ = false;
  input_ = platform::input::State{};
  stats_ = {};
  hist_.reset();
  cursor_ = 0;
  beyond_ = false;
  stepReq_ = 0;
  loadPending_ = false;
  loadID_ = {};
  // Told last, so subscribers find no world, document or history left and the counters at 0.
  notify();
  playNotice(ctx_, context::LevelInfo, "editor.play.play_mode_stopped", "Play mode stopped");
}

// ---- pause, steps, scale -----------------------------------------------------------------

void Controller::Pause() {
  // Toggles between playing and paused and does nothing in other states. held_ follows the result,
  // and LoadScene reads it to restore a pause.
  if (state_ != StatePlaying && state_ != StatePaused) return;
  state_ = state_ == StatePlaying ? StatePaused : StatePlaying;
  held_ = state_ == StatePaused;
  if (world_ && world_->Time) world_->Time->SetPaused(state_ == StatePaused);
  notify();
}

// Works only while paused. A stepReq_ of 2 stands for a whole frame and 1, set by StepFixed, for
// one fixed step; Start and Stop put it back to 0.
void Controller::Step() {
  if (state_ != StatePaused) return;
  if (world_ && world_->Time && world_->Time->Paused()) world_->Time->StepFrame();
  stepReq_ = 2;
}

void Controller::StepFixed() {
  if (state_ != StatePaused) return;
  if (world_ && world_->Time && world_->Time->Paused()) world_->Time->StepFixed();
  stepReq_ = 1;
}

void Controller::SetTimeScale(double x) {
  // scale_ is kept across Stop, so a scale set while nothing plays applies to the next world.
  scale_ = clampScale(x);
  if (world_ && world_->Time) world_->Time->SetScale(scale_);
}

// ---- accessors ---------------------------------------------------------------------------

std::span<const render::view::View> Controller::Views() const {
  if (state_ == StateStopped || !runner_) return {};
  return runner_->Views();
}

uint64_t Controller::Frames() const { return world_ && world_->Time ? world_->Time->Frame() : 0; }
uint64_t Controller::Ticks() const { return world_ && world_->Time ? world_->Time->Tick() : 0; }
double Controller::SimTime() const {
  return world_ && world_->Time ? world_->Time->Span(vorn::core::clock::Game).Elapsed : 0;
}

// The history of the play copy, not of the edited document; null while nothing plays.
history::History* Controller::History() const { return proxy_ != nullptr ? &proxy_->History : nullptr; }

services::PlayClock Controller::Clock() const {
  return {SimTime(), int64_t(Ticks()), int64_t(world_ && world_->Time ? world_->Time->Updates() : 0)};
}

void Controller::StepBack() {
  // A failed seek is shown as an error note, since the step itself returns nothing.
  if (auto st = SeekBack(); !st) ctx_.Notify(context::LevelError, st.error().Text());
}

void Controller::StepForward() {
  if (auto st = SeekForward(); !st) ctx_.Notify(context::LevelError, st.error().Text());
}

}  // namespace vorn::editor::core::play
