// Seeking through the recording: restoring the nearest snapshot before the target, or
// rebuilding the play world from the start data with the run's seed, then replaying the
// recorded frames up to the target and pausing there.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/internal.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::play {

namespace {

double seekScale(double x) {
  if (!(x >= 0)) return 0;
  return std::min(x, 8.0);
}

void setReplaying(engine::World* w, bool on) {
  if (w == nullptr) return;
  w->SetReplaying(on);
  engine::recorder::SetReplaying(w->Recorder, on);
}

}  // namespace

bool Controller::CanSeekBack() const {
  return state_ != StateStopped && hist_ && blocked_.empty() && (floor_ < cursor_ || beyond_);
}

errs::Status Controller::Seek(int64_t frame) { return seek(frame, true); }
errs::Status Controller::Scrub(int64_t frame) { return seek(frame, false); }

errs::Status Controller::SeekBack() {
  if (!hist_) return seek(0, true);
  return seek(beyond_ ? hist_->usable() : cursor_ - 1, true);
}

errs::Status Controller::SeekForward() {
  // Inside the usable recording: one recorded frame on. At its end, cut or live, the
  // world runs one frame from here (and records it when the recording may grow).
  if (hist_ && !beyond_ && cursor_ < hist_->usable()) return seek(cursor_ + 1, true);
  if (state_ == StatePlaying) Pause();
  if (state_ == StatePaused) Step();
  return {};
}

errs::Status Controller::seek(int64_t target, bool announce) {
  if (!hist_ || state_ == StateStopped)
    return std::unexpected(errs::New("editor.command", "rewind works during Play"));
  if (!blocked_.empty()) return std::unexpected(errs::New("editor.command", blocked_));
  errs::Status out;
  guarded("rewind", [&] {
    // Whatever world exists when the seek ends, also after a fault, replays no more.
    struct replayingFlags {
      Controller& c;
      ~replayingFlags() { setReplaying(c.world_.get(), false); }
    } flags{*this};
    applyRebase();
    const int64_t lo = floor_, hi = hist_->usable();
    setReplaying(world_.get(), true);
    target = std::min(std::max(target, lo), hi);
    if (auto st = rewindTo(target); !st) {
      out = st;
      return;
    }
    replay(target);
    pauseHere(announce);
  });
  return out;
}

errs::Status Controller::rewindTo(int64_t target) {
  if (keysOn()) {
    const int64_t m = std::max<int64_t>(target - 1, 0);
    const snapshot* key = nullptr;
    for (const auto& k : keys_)
      if (k->frame <= m) key = k.get();
    const snapshot* trans = nullptr;
    for (const auto& k : tkeys_)
      if (k->frame <= m) trans = k.get();
    const snapshot* from = key == nullptr || (trans != nullptr && key->frame < trans->frame) ? trans : key;
    if (from == nullptr) return reboot();
    // Running on from the current state reaches the target as well.
    if (!beyond_ && target >= cursor_ && from->frame <= cursor_) return {};
    restore(*from);
    VORN_VALIDATE(validate());
    return {};
  }
  if (target >= cursor_ && !beyond_) return {};
  return reboot();
}

errs::Status Controller::reboot() {
  const document::ViewState view = proxy_ != nullptr ? proxy_->View : document::ViewState{};
  teardown();
  dropWorld();
  if (auto st = start(hist_->data, hist_->name); !st) {
    Stop();
    return st;
  }
  document::SceneDocument* d = editDoc();
  if (d == nullptr) {
    Stop();
    return std::unexpected(errs::New("editor.document", "scene is not open"));
  }
  auto copy = d->PlayCopy(scene_);
  copy->View = view;
  proxy_ = copy.get();
  ctx_.Docs->SetPlay(std::move(copy), world_.get());
  watchEdits();
  cursor_ = 0;
  beyond_ = false;
  assetRev_ = ctx_.AssetRev;
  if (hist_->cut() && hist_->end == 0) hist_->reset();
  bindKeys();
  if (keysOn()) capture(0);
  setReplaying(world_.get(), true);
  return {};
}

void Controller::replay(int64_t target) {
  engine::World* w = world_.get();
  // The replay's break function and flag hold for the replay only, on every way out.
  struct replayScope {
    Controller& c;
    engine::World* w;
    std::function<bool()> saved;
    ~replayScope() {
      c.replaying_ = false;
      if (c.world_.get() == w) w->Break = std::move(saved);
    }
  } scope{*this, w, w->Break};
  replaying_ = true;
  replayed_ = std::max<int64_t>(target - cursor_, 0);
  w->Break = replayFn_;
  while (cursor_ < target && world_.get() == w) {
    const frameRec& f = hist_->frames[size_t(cursor_)];
    vorn::core::clock::Time& clock = *w->Time;
    clock.SetScale(seekScale(f.scale));
    clock.SetPaused(f.paused);
    if (f.paused && f.step == 1) clock.StepFixed();
    if (f.paused && f.step == 2) clock.StepFrame();
    input_ = hist_->inputs[size_t(f.input)];
    rcalls_ = 0;
    rbrk_ = f.brk;
    advance(f.dt);
    ++cursor_;
    if (wantTransient(target)) keepTransient(target);
  }
}

bool Controller::replayCall() {
  ++rcalls_;
  return rcalls_ == rbrk_;
}

void Controller::pauseHere(bool announce) {
  if (!world_) return;
  vorn::core::clock::Time& clock = *world_->Time;
  clock.SetScale(seekScale(scale_));
  clock.SetPaused(true);
  held_ = true;
  stats_.Frame = clock.Frame();
  stats_.Updates = clock.Updates();
  stats_.Tick = clock.Tick();
  stats_.Alpha = clock.Alpha();
  if (state_ != StatePaused) {
    state_ = StatePaused;
    notify();
  }
  if (announce) {
    const i18n::Arg args[] = {i18n::Str("formatuint", std::to_string(clock.Tick()))};
    ctx_.Notify(context::LevelInfo, i18n::Note("editor.play.rewound_to_tick_formatuint", "Rewound to tick {formatuint}", args));
  }
}

}  // namespace vorn::editor::core::play
