// The play controller's frame: ticking the play world with captured input, breaks,
// statistics, rendering for the game view, and the guard that turns a fault inside the
// game into a Stop.
#include <chrono>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/play/internal.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::play {

namespace {

// The systems the play world runs: the game's.
constexpr engine::SystemScope kGameScope = engine::ScopeGame;

// Reads the steady clock, so a change of the system time cannot bend the measured seconds.
double playSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Reports the fault first and calls Stop last, so its notice comes before whatever Stop posts
// itself. The crash sink and the log are optional; the notice goes out in either case.
void Controller::guard(std::string_view stage, std::string_view what, std::string_view stack) {
  const std::string where = "play " + std::string(stage);
  if (ctx_.Crashes != nullptr) ctx_.Crashes->Crash(where, what, stack);
  ctx_.Notify(context::LevelError,
              "play mode stopped, " + std::string(stage) + " panicked: " + std::string(what));
  if (ctx_.Log != nullptr)
    ctx_.Log->Error("gameplay panic", errs::F("stage", std::string(stage)), errs::F("panic", std::string(what)));
  Stop();
}

// Shared by Tick and replay, so a replayed frame runs through the same engine call as the recorded
// one. Without an engine or a world it does nothing and returns an empty plan. The scope object
// clears ticking_ on every way out, also when the game throws.
vorn::core::clock::Plan Controller::advance(double dt) {
  if (ctx_.Engine == nullptr || !world_) return {};
  struct ticking {
    bool& on;
    explicit ticking(bool& b) : on(b) { on = true; }
    ~ticking() { on = false; }
  } scope(ticking_);
  engine::World* w = world_.get();
  const vorn::core::clock::Plan plan = ctx_.Engine->TickWorld(w, kGameScope, dt);
  // The tick itself may have ended Play or swapped the world. The old pointer is only compared
  // here, and the scene is flushed only if its world is still the current one.
  if (world_.get() == w && scene_) scene_->Flush();
  return plan;
}

// Numbers the queries of a tick and keeps the number of the one that fired; Tick stores it with
// the recorded frame. If the third query fires, broke_ becomes 3, and replayCall later returns
// true on its third call without asking breakFn_. Zero means that no break fired.
bool Controller::checkBreak() {
  if (!breakFn_) return false;
  ++breaks_;
  auto [why, fire] = breakFn_();
  if (fire) {
    breakWhy_ = std::move(why);
    broke_ = breaks_;
  }
  return fire;
}

void Controller::syncInput() {
  platform::input::State* editor = ctx_.Engine != nullptr ? ctx_.Engine->Input() : nullptr;
  if (editor == nullptr) {
    input_ = platform::input::State{};
    return;
  }
  if (captured_) {
    platform::input::Frame f = editor->Snapshot();
    const Vec2 rel{f.MousePos.X - origin_.X, f.MousePos.Y - origin_.Y};
    // The right and bottom edges are outside: with a width of 640, x = 639 is still inside and x =
    // 640 is not.
    const bool outside = rel.X < 0 || rel.Y < 0 || rel.X >= size_.X || rel.Y >= size_.Y;
    const bool pressed = editor->ButtonPressed(platform::input::Button{0}) ||
                         editor->ButtonPressed(platform::input::Button{1}) ||
                         editor->ButtonPressed(platform::input::Button{2});
    // Leaving the view alone keeps the capture; it takes the release key or a mouse press outside.
    // The input is emptied at that moment, so keys held down do not stay pressed in the game.
    if (ReleasePressed(*editor) || (outside && pressed)) {
      captured_ = false;
      input_ = platform::input::State{};
    } else {
      // The game sees the mouse relative to its view: with the origin at (100, 50), an editor
      // position of (130, 70) becomes (30, 20).
      f.MousePos = rel;
      input_.Restore(f);
    }
  } else {
    input_ = platform::input::State{};
  }
  // Runs after both branches, because emptying the input would wipe the pads too. Gamepads
  // therefore reach the game without capture.
  input_.CopyPads(*editor);
}

void Controller::Tick(double dt) {
  if (state_ == StateStopped) return;
  if (editDoc() == nullptr) {
    // Closing the edit document ends Play.
    Stop();
    return;
  }
  guarded("update", [&] {
    if (loadPending_) {
      // A failed load is only reported; the tick goes on unless the load left Play stopped.
      if (auto st = startPending(); !st) ctx_.Notify(context::LevelError, st.error().Text());
      if (state_ == StateStopped) return;
    }
    syncInput();
    applyRebase();
    // After a seek to frame 100 of 300 the cursor is behind the end, so the paused world stays
    // still even when held_ is false. Only a requested step gets past the return below.
    const bool behind = hist_ && cursor_ < int64_t(hist_->frames.size()) && state_ == StatePaused;
    if (stepReq_ == 0 && (held_ || behind)) {
      // Held: only saves asked for meanwhile are written.
      static const engine::ServiceKey saveKey = engine::KeyOf("save.service");
      if (auto* f = world_->Get<contracts::persistence::Flusher>(saveKey)) f->Flush();
      return;
    }
    engine::World* w = world_.get();
    recording* h = hist_.get();
    // The frame is recorded before it runs, while its input is still what the world is about to
    // receive. Its tick and break number are known only afterwards and are filled in below. When
    // nothing is appended, the world still runs.
    const bool appended = h != nullptr && record(dt);
    breaks_ = 0;
    broke_ = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const vorn::core::clock::Plan plan = advance(dt);
    // A tick that stopped Play or replaced its world or recording writes nothing back.
    if (state_ == StateStopped || world_.get() != w || hist_.get() != h) return;
    vorn::core::clock::Time& clock = *w->Time;
    if (appended) {
      noteCost(playSince(t0));
      frameRec& last = h->frames.back();
      last.tick = clock.Tick();
      last.brk = broke_;
      // Measured in clock ticks, not recorded frames: with lastTick_ at 80 and every() at 40, the
      // first frame that reaches tick 120 takes the snapshot.
      if (keysOn() && clock.Tick() >= lastTick_ + every()) capture(cursor_);
    }
    stats_.Update = plan.Steps > 0 || plan.Update ? playSince(t0) : 0;
    stats_.Frame = clock.Frame();
    stats_.Updates = clock.Updates();
    stats_.Tick = clock.Tick();
    stats_.Alpha = clock.Alpha();
    stats_.Scale = clock.Scale();
    stats_.DroppedFixed = clock.DroppedSteps();
    if (scene_) stats_.Nodes = scene_->Stats().Alive - 1;
    // Makes the next Tick return early, so the world stays at the break until a step or a resume.
    if (broke_ > 0) held_ = true;
    const bool p = clock.Paused();
    // The clock decides: the game or a break may have paused or resumed it during the tick, and
    // state_ follows. Resuming also drops held_, while pausing keeps it only if it was set.
    if (p != (state_ == StatePaused)) {
      held_ = p && held_;
      state_ = p ? StatePaused : StatePlaying;
      notify();
    }
    // A break without a reason still holds the world but posts no notice. Clearing the text keeps
    // the next tick from repeating it.
    if (!breakWhy_.empty()) {
      const i18n::Arg args[] = {i18n::Str("formatuint", std::to_string(clock.Tick())),
                                i18n::Str("breakwhy", breakWhy_)};
      ctx_.Notify(context::LevelWarning,
                  i18n::Note("editor.play.paused_on_tick_formatuint_breakwhy", "Paused on tick {formatuint}: {breakwhy}",
                             args));
      breakWhy_.clear();
    }
  });
}

// Capture cannot begin while Play is stopped, though the rectangle is stored anyway. Turning it
// off empties the input at once instead of at the next syncInput.
void Controller::SetCapture(bool on, Vec2 origin, Vec2 size) {
  captured_ = on && state_ != StateStopped;
  origin_ = origin;
  size_ = size;
  if (!captured_) input_ = platform::input::State{};
}

std::string Controller::ReleaseHint() const {
  if (!hint_) return {};
  const std::string k = hint_();
  if (k.empty()) return {};
  return i18n::Tr("editor.play.k_releases_input", "{k} releases input", {i18n::Str("k", k)});
}

// Returns true only if at least one view was drawn. The result is assigned last, so a fault on the
// way leaves it false.
bool Controller::RenderPreview(render::rt::Target* target, bool bypass, NodeID camera, std::string_view instance) {
  if (state_ == StateStopped || !runner_ || target == nullptr) return false;
  bool drew = false;
  guarded("render", [&] {
    // The preview choice holds for this render only, also when it fails.
    struct previewChoice {
      scene::frame::Runner& r;
      ~previewChoice() { r.SetPostPreview({}); }
    } choice{*runner_};
    runner_->SetPostPreview({bypass, camera, std::string(instance)});
    const auto t0 = std::chrono::steady_clock::now();
    runner_->SetPooledTarget(target);
    runner_->ClearFixedView();
    engine::World* w = world_.get();
    const double alpha = w->Time != nullptr ? w->Time->Alpha() : 0;
    if (ctx_.Engine != nullptr) {
      // The phases run with a time step of 0, so drawing does not advance the game and also works
      // while paused; alpha places the picture between two fixed steps.
      ctx_.Engine->RunPhase(w, engine::Phase::RenderPrepare, kGameScope, 0, alpha);
      ctx_.Engine->RunPhase(w, engine::Phase::Render, kGameScope, 0, alpha);
      ctx_.Engine->RunPhase(w, engine::Phase::RenderUI, kGameScope, 0, alpha);
    }
    const scene::frame::Stats st = runner_->Stats();
    stats_.Render = playSince(t0);
    stats_.Sprites = st.Sprites + st.Sprites3D + st.Meshes;
    stats_.Views = st.Views;
    drew = st.Views > 0;
  });
  return drew;
}

}  // namespace vorn::editor::core::play
