// The rewind recording of a Play run: its frames over the start data, the keyframes with
// their memory limit, thinning and reuse, the transient snapshots of replays, what cuts,
// rebases or invalidates the recording, and the reports about it.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "vorn/core/check/check.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/internal.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::play {

namespace rewind = vorn::core::rewind;

// ---- the recording -------------------------------------------------------------------

recording::recording(std::string d, std::string n, int64_t lim)
    : data(std::move(d)), name(std::move(n)), limit(lim > 0 ? lim : kDefaultHistoryLimit) {
  // The start data counts against the limit too, so a large scene leaves less room for frames.
  bytes = int64_t(data.size());
  frames.reserve(kReserveFrames);
  inputs.reserve(kReserveInputs);
}

void recording::cutAt(int64_t n, std::string_view reason) {
  if (!cut() || n < end) {
    end = n;
    why = reason;
  }
}

void recording::truncate(int64_t n) {
  n = std::clamp<int64_t>(n, 0, int64_t(frames.size()));
  frames.resize(size_t(n));
  // Input indexes never decrease from frame to frame, so the last kept frame names the last state
  // still needed. With inputs 0, 0, 1, 2, truncate(3) ends on index 1 and keeps two states.
  const int64_t m = n > 0 ? int64_t(frames[size_t(n) - 1].input) + 1 : 0;
  if (int64_t(inputs.size()) > m) inputs.resize(size_t(m));
  // The frames such a cut excluded are gone by now. A cut at exactly n stays, and add goes on
  // refusing.
  if (cut() && n < end) {
    end = -1;
    why.clear();
  }
  bytes = int64_t(data.size()) + kFrameBytes * n + kInputBytes * int64_t(inputs.size());
}

bool recording::add(bool paused, uint8_t step, const platform::input::State& in, double dt, double scale) {
  if (cut()) return false;
  // Checks for the worst case, a frame plus a new input state (920 bytes), even when the input
  // turns out unchanged and costs 40.
  if (bytes + kFrameBytes + kInputBytes > limit) {
    cutAt(int64_t(frames.size()), "the history reached its memory limit");
    return false;
  }
  // Consecutive frames with the same input share one stored state; the comparison is with the
  // newest state, so an older one that returns is stored again.
  if (inputs.empty() || !in.Same(inputs.back())) {
    inputs.push_back(in);
    bytes += kInputBytes;
  }
  frames.push_back(frameRec{.dt = dt,
                            .scale = scale,
                            .tick = 0,
                            .input = int32_t(inputs.size() - 1),
                            .brk = 0,
                            .paused = paused,
                            .step = step});
  bytes += kFrameBytes;
  return true;
}

void recording::reset() {
  frames.clear();
  inputs.clear();
  // Counts the data as it is now, so a caller that replaces the start data must do so before the
  // reset.
  bytes = int64_t(data.size());
  end = -1;
  why.clear();
}

// ---- recording frames ------------------------------------------------------------------

int64_t Controller::usable() const { return hist_ ? hist_->usable() : 0; }

void Controller::cutAt(int64_t n, std::string_view why) {
  if (hist_) hist_->cutAt(n, why);
}

// Needs a recording and a world. When add refuses the frame, the cursor stays at the recording's
// end and beyond_ marks that the game has run past it.
bool Controller::record(double dt) {
  dropTransient(-1);
  if (cursor_ < int64_t(hist_->frames.size())) {
    // Rewound and running on: the frames after the cursor give way to a new future.
    hist_->truncate(cursor_);
    // A keyframe exactly at the cursor survives, since its state precedes the frame about to be
    // recorded.
    dropKeys(cursor_);
  }
  if (ctx_.AssetRev != assetRev_) {
    assetRev_ = ctx_.AssetRev;
    // With the cut at 0 the add below fails, so the game runs on unrecorded.
    cutAt(0, "assets were reloaded during Play");
    dropKeys(-1);
  }
  const vorn::core::clock::Time& clock = *world_->Time;
  const bool ok = hist_->add(clock.Paused(), stepReq_, input_, dt, clock.Scale());
  // A step request belongs to one frame and is used up even when that frame was refused.
  stepReq_ = 0;
  cursor_ = int64_t(hist_->frames.size());
  beyond_ = !ok;
  VORN_VALIDATE(validate());
  return ok;
}

// A moving average in which a new sample weighs 5 percent; 0 means nothing measured yet, so the
// first sample counts whole. After 1 ms, a sample of 2 ms gives 1.05 ms.
void Controller::noteCost(double s) {
  if (frameCost_ == 0) frameCost_ = s;
  else frameCost_ += (s - frameCost_) * 0.05;
}

uint64_t Controller::every() const {
  if (keyEvery_ != 0) return keyEvery_;
  if (frameCost_ <= 0) return 120;
  // Costlier frames get closer keyframes, as replaying them takes longer. A cost of 0.1 ms gives
  // about 15, raised to 30; 1 microsecond gives about 1500, lowered to 300.
  const uint64_t n = uint64_t(0.0015 / frameCost_);
  return std::clamp<uint64_t>(n, 30, 300);
}

// ---- keyframes -------------------------------------------------------------------------

void Controller::bindKeys() {
  // Stored keys match kf_ by index, so the keyframes go before that list is rebuilt.
  dropKeys(-1);
  kf_.clear();
  kfOff_.clear();
  lastTick_ = 0;
  floor_ = 0;
  if (!world_) return;
  // One service without a keyframer is enough to turn keyframes off, because a snapshot could not
  // bring its state back. kfOff_ keeps the id of the first such service for the timeline.
  world_->EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
    rewind::Keyframer* k = v.Ptr<rewind::Keyframer>();
    if (k == nullptr)
      if (auto* p = v.Ptr<rewind::Provider>()) k = p->Keyframer();
    if (k != nullptr) kf_.push_back(k);
    else if (kfOff_.empty()) kfOff_ = id;
  });
}

void Controller::snap(snapshot& s, int64_t frame) {
  const vorn::core::clock::Time& clock = *world_->Time;
  s.frame = frame;
  s.tick = clock.Tick();
  clock.Capture(s.time);
  s.rng = random_ ? random_->State() : 0;
  // Slot i belongs to kf_[i]; restore relies on the same order.
  s.keys.resize(kf_.size());
  s.size = kSnapshotBytes;
  for (size_t i = 0; i < kf_.size(); ++i) {
    // The previous key of the slot goes back to its keyframer, which may reuse it.
    s.keys[i] = kf_[i]->Capture(std::move(s.keys[i]));
    if (s.keys[i]) s.size += s.keys[i]->Size();
  }
}

// Appends at the end, so frame must lie after the newest keyframe's or the list loses its order.
void Controller::capture(int64_t frame) {
  std::unique_ptr<snapshot> s;
  if (!spare_.empty()) {
    s = std::move(spare_.back());
    spare_.pop_back();
  } else {
    s = std::make_unique<snapshot>();
  }
  const auto t0 = std::chrono::steady_clock::now();
  snap(*s, frame);
  keyTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0);
  keyBytes_ += s->size;
  lastTick_ = s->tick;
  keys_.push_back(std::move(s));
  // Thinning goes first: the bytes it frees may spare trim from dropping the oldest keyframes and
  // raising the floor.
  thin();
  trim();
  VORN_VALIDATE(validate());
}

namespace {
// The least distance in ticks between keyframes, by age in frames behind the newest; 0 keeps them
// as they are.
int64_t keySpacing(int64_t age) {
  if (age >= 36000) return 1200;
  if (age >= 7200) return 300;
  return 0;
}
}  // namespace

// Compacts the list in place, measuring from the last keyframe kept. With the newest at frame
// 10000 and keyframes at 0, 120, 240, 360 (ticks equal to frames), the spacing is 300: 120 and 240
// go, 360 stays.
void Controller::thin() {
  if (keys_.size() < 3) return;
  const int64_t newest = keys_.back()->frame;
  std::vector<std::unique_ptr<snapshot>>& k = keys_;
  size_t kept = 1;  // the oldest stays
  for (size_t i = 1; i + 1 < k.size(); ++i) {
    const snapshot& prev = *k[kept - 1];
    if (int64_t(k[i]->tick - prev.tick) < keySpacing(newest - k[i]->frame)) {
      releaseKey(k[i].release());
      continue;
    }
    k[kept++] = std::move(k[i]);
  }
  k[kept++] = std::move(k.back());  // the newest stays
  k.resize(kept);
}

// Gives up the oldest keyframes until recording and keyframes fit the limit together, but leaves
// the last one even if it does not fit. With a limit of 256 MiB, 250 of recording and two
// keyframes of 4, one goes and 254 remain. The floor rises to the oldest survivor.
void Controller::trim() {
  size_t drop = 0;
  while (keys_.size() - drop >= 2 && hist_ && hist_->bytes + keyBytes_ > hist_->limit)
    releaseKey(keys_[drop++].release());
  if (drop > 0) keys_.erase(keys_.begin(), keys_.begin() + ptrdiff_t(drop));
  if (!keys_.empty()) floor_ = keys_.front()->frame;
}

// Takes ownership of s. A spare still holds its keys, which snap hands back to the keyframers for
// reuse.
void Controller::releaseKey(snapshot* s) {
  keyBytes_ -= s->size;
  if (spare_.size() < 2) spare_.emplace_back(s);
  else delete s;
}

// Drops what lies after frame and keeps a snapshot exactly on it; -1 empties both lists.
void Controller::dropKeys(int64_t frame) {
  dropTransient(frame);
  while (!keys_.empty() && keys_.back()->frame > frame) {
    releaseKey(keys_.back().release());
    keys_.pop_back();
  }
  lastTick_ = keys_.empty() ? 0 : keys_.back()->tick;
  // Keyframes leave from the newest end here, so the floor changes only when none is left.
  if (keys_.empty()) floor_ = 0;
}

// ---- transient snapshots ------------------------------------------------------------------

void Controller::dropTransient(int64_t frame) {
  while (!tkeys_.empty() && tkeys_.back()->frame > frame) {
    freeTransient(tkeys_.back().release());
    tkeys_.pop_back();
  }
}

void Controller::freeTransient(snapshot* s) {
  tbytes_ -= s->size;
  if (tspare_.size() < 4) tspare_.emplace_back(s);
  else delete s;
}

bool Controller::hasKey(int64_t frame) const {
  auto at = [frame](const std::unique_ptr<snapshot>& s) { return s->frame == frame; };
  return std::any_of(keys_.begin(), keys_.end(), at) || std::any_of(tkeys_.begin(), tkeys_.end(), at);
}

bool Controller::wantTransient(int64_t target) const {
  // With target 500 this picks frames 440, 455, 470 and 485, unless a snapshot is already there.
  const int64_t d = target - cursor_;
  return (d == 15 || d == 30 || d == 45 || d == 60) && keysOn() && !hasKey(cursor_);
}

void Controller::keepTransient(int64_t target) {
  std::unique_ptr<snapshot> s;
  if (!tspare_.empty()) {
    s = std::move(tspare_.back());
    tspare_.pop_back();
  } else {
    s = std::make_unique<snapshot>();
  }
  snap(*s, cursor_);
  tbytes_ += s->size;
  // A replay may pass frames earlier than those already cached, so the place is searched for
  // instead of appending.
  auto at = std::upper_bound(tkeys_.begin(), tkeys_.end(), s->frame,
                             [](int64_t f, const std::unique_ptr<snapshot>& k) { return f < k->frame; });
  tkeys_.insert(at, std::move(s));
  while (int64_t(tkeys_.size()) > kMaxTransient || tbytes_ > kTransientBytes) evictTransient(target);
  VORN_VALIDATE(validate());
}

// Removes the snapshot farthest from the target, which can be the one just added; on a tie the
// earlier frame goes.
void Controller::evictTransient(int64_t target) {
  if (tkeys_.empty()) return;
  size_t far = 0;
  for (size_t i = 1; i < tkeys_.size(); ++i)
    if (std::llabs(tkeys_[i]->frame - target) > std::llabs(tkeys_[far]->frame - target)) far = i;
  freeTransient(tkeys_[far].release());
  tkeys_.erase(tkeys_.begin() + ptrdiff_t(far));
}

// Rewinds the world but leaves the recording alone, so the frames after the cursor can still be
// replayed.
void Controller::restore(const snapshot& s) {
  world_->Time->Restore(s.time);
  if (random_) random_->SetState(s.rng);
  for (size_t i = 0; i < kf_.size() && i < s.keys.size(); ++i)
    if (s.keys[i]) kf_[i]->Restore(*s.keys[i]);
  // A second pass, so that each hook runs after the keyframers have all been restored.
  for (rewind::Keyframer* k : kf_)
    if (auto* a = dynamic_cast<rewind::AfterRestorer*>(k)) a->AfterRestore();
  cursor_ = s.frame;
  beyond_ = false;
}

// ---- cuts, rebase and invalidation ------------------------------------------------------------

void Controller::watchEdits() {
  // The member is emptied before the call, so an old subscription is removed once, and before the
  // new document's is made.
  if (auto f = std::exchange(editUnsub_, {})) f();
  if (proxy_ != nullptr)
    editUnsub_ = proxy_->History.Subscribe([this] { Taint("the scene was edited during Play"); });
}

void Controller::Taint(std::string_view reason) {
  // Changes made while replaying belong to the recorded frames and must not cut them.
  if (!hist_ || replaying_) return;
  if (cursor_ > 0) {
    cutAt(cursor_, reason);
    dropKeys(cursor_);
  } else {
    // A cut at 0 would leave no frames to reach; the flag has applyRebase take the edited scene as
    // new start data instead.
    rebase_ = true;
  }
}

void Controller::applyRebase() {
  if (!rebase_ || !hist_ || !scene_) return;
  rebase_ = false;
  // Flushed first so that the save sees the scene's pending changes.
  scene_->Flush();
  hist_->data = scene::sceneio::Save(*scene_);
  hist_->reset();
  cursor_ = 0;
  beyond_ = false;
  dropKeys(-1);
  // The old keyframes belonged to the old start data, so frame 0 gets a fresh one.
  if (keysOn()) capture(0);
}

void Controller::Invalidate(std::string_view reason) {
  if (!hist_ || replaying_) return;
  cutAt(0, reason);
  dropKeys(-1);
}

// ---- reports -----------------------------------------------------------------------------------

play::Timeline Controller::Timeline() const {
  play::Timeline t;
  t.Blocked = blocked_;
  // When stopped, the blocked reason is the one field filled in.
  if (!hist_ || state_ == StateStopped) return t;
  t.Frames = int64_t(hist_->frames.size());
  t.Cursor = cursor_;
  t.Usable = hist_->usable();
  t.Floor = floor_;
  t.Keys = int64_t(keys_.size());
  t.KeyBytes = keyBytes_;
  t.Bytes = hist_->bytes;
  t.KeyEvery = every();
  t.Cached = int64_t(tkeys_.size());
  t.CacheBytes = tbytes_;
  t.LastKey = keys_.empty() ? 0 : keys_.back()->size;
  t.KeyTime = keyTime_;
  // The record of frame n sits at index n - 1: cursor 5 reads frames[4], and cursor 0 has no
  // record.
  t.Tick = cursor_ > 0 && cursor_ <= t.Frames ? hist_->frames[size_t(cursor_) - 1].tick : 0;
  t.Why = hist_->why;
  t.KeysOff = kfOff_;
  t.Beyond = beyond_;
  return t;
}

rewind::Digest Controller::StateHash() {
  if (!world_) return {};
  hasher_.Reset();
  if (world_->Time) {
    // A hold (a pause, a break, a seek) is the editor's, not the game's: the clock's pause
    // flag, pending step and time scale are left out, so a frame reached by a seek hashes
    // as it did when it first ran. Everything the frames did to the clock stays in.
    vorn::core::clock::TimeState ts;
    world_->Time->Capture(ts);
    ts.paused = false;
    ts.pending = vorn::core::clock::Pending::None;
    ts.scale = 0;
    // Hashing goes through a temporary clock, so the world's own keeps its pause, pending step and
    // scale.
    vorn::core::clock::Time t;
    t.Restore(ts);
    t.Hash(hasher_);
  }
  hasher_.U64(random_ ? random_->State() : 0);
  for (rewind::Keyframer* k : kf_) k->Hash(hasher_);
  return hasher_.Sum();
}

std::vector<int64_t> Controller::KeyFrames() const {
  std::vector<int64_t> out;
  for (const auto& k : keys_) out.push_back(k->frame);
  return out;
}

// Returns the first broken rule, or an empty string when all hold. The sizes are summed afresh to
// catch a running total that missed a change.
std::string Controller::validate() const {
  int64_t kb = 0, tb = 0;
  for (size_t i = 0; i < keys_.size(); ++i) {
    kb += keys_[i]->size;
    if (i > 0 && keys_[i]->frame <= keys_[i - 1]->frame) return "keyframes out of frame order";
  }
  for (size_t i = 0; i < tkeys_.size(); ++i) {
    tb += tkeys_[i]->size;
    if (i > 0 && tkeys_[i]->frame < tkeys_[i - 1]->frame) return "transient snapshots out of frame order";
  }
  if (kb != keyBytes_) return "keyBytes is not the keyframes' size";
  if (tb != tbytes_) return "tbytes is not the transient snapshots' size";
  if (!keys_.empty() && floor_ != keys_.front()->frame) return "floor is not the oldest keyframe";
  if (keys_.empty() && floor_ != 0) return "floor without keyframes";
  if (lastTick_ != (keys_.empty() ? 0 : keys_.back()->tick)) return "lastTick is not the newest keyframe's";
  if (hist_ && cursor_ > int64_t(hist_->frames.size())) return "cursor past the recording";
  if (spare_.size() > 2 || tspare_.size() > 4) return "too many spare snapshots";
  return {};
}

}  // namespace vorn::editor::core::play
