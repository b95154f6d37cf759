/*
 * Parks suspended coroutines by what they wait for and resumes them once that wait is over.
 * Yielded files a record in one of four heaps or under a key in one of two waiter maps. Frame,
 * Fixed and Unscaled each advance a counter, move due records into a run list, sort it by sequence
 * number and resume through walk. Resuming calls back into Yielded and Ended, so records and lists
 * can change during a pass. Capture leaves out the run lists, so it belongs between passes.
 */
#include "vorn/script/coroutine/scheduler.hpp"

#include <algorithm>

#include "vorn/core/rewind/rewind.hpp"

namespace vorn::script::coroutine {

namespace errs = core::errs;

namespace schedDetail {
bool bySeq(const detail::item& a, const detail::item& b) { return a.seq < b.seq; }
}  // namespace schedDetail

// push stamps the tag into the record's where field, and unlink finds the queue again from it.
// Restore replaces only the heap arrays, so the tags set here stay valid.
Scheduler::Scheduler(vm::Machine& m) : m_(m) {
  frames_.tag = Where::Frames;
  timed_.tag = Where::Timed;
  fixed_.tag = Where::Fixed;
  unscaled_.tag = Where::Unscaled;
}

errs::Result<CoHandle> Scheduler::Start(const vm::Func* f, std::span<vm::Value> self, std::span<const vm::Value> args,
                                        vm::InstanceID owner) {
  return m_.Start(f, self, args, owner);
}

// ---- heaps ----

bool Scheduler::less(uint32_t a, uint32_t b) const {
  const rec& x = recs_[a];
  const rec& y = recs_[b];
  // Live records have distinct sequence numbers, so equal keys still have one fixed order and pops
  // are repeatable.
  return x.key < y.key || (x.key == y.key && x.seq < y.seq);
}

// Moves inside a heap must update pos, because unlink uses it to remove a record without
// searching.
void Scheduler::swap(queue& q, size_t i, size_t j) {
  std::swap(q.heap[i], q.heap[j]);
  recs_[q.heap[i]].pos = int64_t(i);
  recs_[q.heap[j]].pos = int64_t(j);
}

void Scheduler::up(queue& q, size_t p) {
  while (p > 0) {
    const size_t parent = (p - 1) / 2;
    if (!less(q.heap[p], q.heap[parent])) break;
    swap(q, p, parent);
    p = parent;
  }
}

void Scheduler::down(queue& q, size_t p) {
  for (;;) {
    size_t child = 2 * p + 1;
    if (child >= q.heap.size()) break;
    if (child + 1 < q.heap.size() && less(q.heap[child + 1], q.heap[child])) child++;
    if (!less(q.heap[child], q.heap[p])) break;
    swap(q, p, child);
    p = child;
  }
}

void Scheduler::push(queue& q, uint32_t i) {
  recs_[i].where = q.tag;
  recs_[i].pos = int64_t(q.heap.size());
  q.heap.push_back(i);
  up(q, q.heap.size() - 1);
}

uint32_t Scheduler::removeAt(queue& q, size_t p) {
  const uint32_t i = q.heap[p];
  const size_t last = q.heap.size() - 1;
  if (p != last) {
    q.heap[p] = q.heap[last];
    recs_[q.heap[p]].pos = int64_t(p);
  }
  q.heap.pop_back();
  if (p < q.heap.size()) {
    // The filler may come from another subtree, so it can belong above p as well as below it. If
    // down moves it, the entry now at p was already in order with its parent, and up does nothing.
    down(q, p);
    up(q, p);
  }
  recs_[i].where = Where::None;
  return i;
}

Scheduler::item Scheduler::take(queue& q) { return itemOf(removeAt(q, 0)); }

Scheduler::queue& Scheduler::queueOf(Where w) {
  switch (w) {
    case Where::Timed: return timed_;
    case Where::Fixed: return fixed_;
    case Where::Unscaled: return unscaled_;
    default: return frames_;
  }
}

// ---- records ----

uint64_t Scheduler::frameDue(int64_t n) const { return uint64_t(std::max<int64_t>(n, 1)) + frame_ + (inFrame_ ? 0 : 1); }
// Counts below 1 are raised to 1. Between passes one more is added, so the very next pass does not
// count: with fixedN_ at 0, a wait of 2 gives 2 + 0 + 1 = 3, the third call.
uint64_t Scheduler::fixedDue(int64_t n) const { return uint64_t(std::max<int64_t>(n, 1)) + fixedN_ + (inFixed_ ? 0 : 1); }
uint64_t Scheduler::unscaledDue() const { return uframe_ + (inU_ ? 1 : 2); }

// Finds the record of h or sets one up on its first yield. The resize can move the records, so
// keep no reference into recs_ across a call that may reach here.
Scheduler::rec& Scheduler::track(CoHandle h) {
  if (recs_.size() < size_t(h.Index) + 1) recs_.resize(size_t(h.Index) + 1);
  rec& r = recs_[h.Index];
  if (r.live && r.gen == h.Gen) return r;
  if (r.live) {
    // A leftover of an earlier coroutine in the same machine slot.
    unlink(h.Index);
    live_--;
  }
  r = rec{};
  r.gen = h.Gen;
  r.live = true;
  if (auto [owner, ok] = m_.CoOwner(h); ok) r.owner = owner;
  r.seq = ++seq_;
  live_++;
  return r;
}

void Scheduler::unlink(uint32_t i) {
  rec& r = recs_[i];
  // Removes i by value and keeps the order of the other waiters. An emptied list goes with its
  // key, since Hash writes the keys it finds and a leftover would change the digest.
  auto drop = [&](auto& map, const auto& key) {
    auto it = map.find(key);
    if (it == map.end()) return;
    auto& list = it->second;
    if (auto at = std::find(list.begin(), list.end(), i); at != list.end()) {
      list.erase(at);
      waiters_--;
    }
    if (list.empty()) map.erase(it);
  };
  switch (r.where) {
    case Where::Frames:
    case Where::Timed:
    case Where::Fixed:
    case Where::Unscaled: removeAt(queueOf(r.where), size_t(r.pos)); break;
    case Where::Await:
      drop(awaiting_, r.target);
      r.where = Where::None;
      r.target = CoHandle{0, 0};
      break;
    case Where::Handle:
      drop(handles_, detail::hostKey{r.htyp, r.hid});
      r.where = Where::None;
      r.htyp = r.hid = 0;
      break;
    case Where::None: break;
  }
}

void Scheduler::fileNext(uint32_t i) {
  rec& r = recs_[i];
  r.frame = frameDue(1);
  r.key = double(r.frame);
  push(frames_, i);
}

void Scheduler::Yielded(CoHandle h, vm::WaitKind kind, vm::Value v) {
  rec& r = track(h);
  const uint32_t i = h.Index;
  // A record is filed once: a coroutine resumed behind the scheduler's back and
  // yielding again leaves its old place first.
  unlink(i);
  switch (kind) {
    case 1:    // wait: scaled seconds
    case 5: {  // waitUnscaled
      const float secs = v.Float();
      // Written as a negation so that NaN, like zero and negative delays, becomes a next-frame
      // wait.
      if (!(secs > 0)) return fileNext(i);
      if (kind == 1) {
        r.key = now_ + double(secs);
        r.frame = frameDue(1);
        push(timed_, i);
      } else {
        r.key = real_ + double(secs);
        r.frame = unscaledDue();
        push(unscaled_, i);
      }
      return;
    }
    case 2:  // frames
      r.frame = frameDue(v.Int());
      r.key = double(r.frame);
      return push(frames_, i);
    case 3:  // fixed steps
      r.frame = fixedDue(v.Int());
      r.key = double(r.frame);
      return push(fixed_, i);
    case 4: {  // await another coroutine
      const CoHandle t = vm::CoOf(v);
      // Waiters are woken when their target ends. An absent or finished target, or the coroutine
      // itself, would never do that, so the wait becomes a next-frame one.
      if (t.Gen == 0 || t == h || !m_.CoStateOf(t).second) return fileNext(i);
      r.where = Where::Await;
      r.target = t;
      awaiting_[t].push_back(i);
      waiters_++;
      return;
    }
    case 6:  // a host operation
      if (v.IsZero()) return fileNext(i);
      r.where = Where::Handle;
      // The type comes from B and the id from A: a value with A = 7 and B = 3 is woken by
      // Complete(3, 7).
      r.htyp = v.B;
      r.hid = v.A;
      handles_[detail::hostKey{v.B, v.A}].push_back(i);
      waiters_++;
      return;
    default:
      return fileNext(i);
  }
}

void Scheduler::Ended(CoHandle h, vm::CoState st) {
  if (h.Index < recs_.size()) {
    rec& r = recs_[h.Index];
    if (r.live && r.gen == h.Gen) {
      unlink(h.Index);
      r.live = false;
      live_--;
    }
  }
  if (st == vm::CoState::Canceled) stats_.Canceled++;
  auto it = awaiting_.find(h);
  if (it == awaiting_.end()) return;
  std::vector<uint32_t> list = std::move(it->second);
  awaiting_.erase(it);
  waiters_ -= int64_t(list.size());
  // Inside Frame or Unscaled the waiters join the end of the list walk is going through, so they
  // run in the same pass, after the entries already there. Otherwise, as in a fixed step, they
  // wait in woken_ for the next Frame.
  std::vector<item>& to = inFrame_ ? run_ : inU_ ? urun_ : woken_;
  for (uint32_t i : list) {
    recs_[i].where = Where::None;
    recs_[i].target = CoHandle{0, 0};
    to.push_back(itemOf(i));
  }
}

void Scheduler::Complete(uint64_t typ, uint64_t id) {
  auto it = handles_.find(detail::hostKey{typ, id});
  if (it == handles_.end()) return;
  std::vector<uint32_t> list = std::move(it->second);
  handles_.erase(it);
  waiters_ -= int64_t(list.size());
  for (uint32_t i : list) {
    recs_[i].where = Where::None;
    recs_[i].htyp = recs_[i].hid = 0;
    // Frame empties hwoken_ before it resumes anything, so a completion reported during a pass has
    // to wait for the next Frame.
    hwoken_.push_back(itemOf(i));
  }
}

// ---- passes ----

void Scheduler::resume(CoHandle h) {
  if (h.Index >= recs_.size()) return;
  const rec& r = recs_[h.Index];
  // Entries can be stale: a coroutine resumed earlier in the pass may have cancelled this one.
  if (!r.live || r.gen != h.Gen) return;
  if (m_.CoStateOf(h).first != vm::CoState::Suspended) return;
  // Copied because Resume can reach track, whose resize may move the record r refers to.
  const vm::InstanceID owner = r.owner;
  std::span<vm::Value> self;
  if (Self) {
    auto [win, ok] = Self(owner);
    if (!ok) return m_.Cancel(h);
    self = win;
  }
  stats_.Resumed++;
  vm::ResumeResult res = m_.Resume(h, self);
  if (res.Fault && OnFault) OnFault(owner, res.Fault);
}

void Scheduler::walk(std::vector<item>& list) {
  // Ended may append to the list while it is walked: re-read the length, copy the item.
  for (size_t k = 0; k < list.size(); k++) {
    const CoHandle h = list[k].h;
    stats_.Visits++;
    resume(h);
  }
}

void Scheduler::Frame(float dt) {
  frame_++;
  now_ += double(dt);
  inFrame_ = true;
  run_.clear();
  run_.insert(run_.end(), woken_.begin(), woken_.end());
  run_.insert(run_.end(), hwoken_.begin(), hwoken_.end());
  woken_.clear();
  hwoken_.clear();
  while (!frames_.heap.empty() && recs_[frames_.heap[0]].frame <= frame_) run_.push_back(take(frames_));
  while (!timed_.heap.empty() && recs_[timed_.heap[0]].key <= now_) {
    // Time is up but the earliest allowed pass is not reached. Pushing back at once would return
    // the record to the root and loop without end. A 0.5 s wait filed before pass 1 has frame 2:
    // with a delta of 100 it goes to later_ in pass 1 and runs in pass 2.
    if (frame_ < recs_[timed_.heap[0]].frame)
      later_.push_back(removeAt(timed_, 0));
    else
      run_.push_back(take(timed_));
  }
  for (uint32_t i : later_) push(timed_, i);
  later_.clear();
  // Merges the woken, frame and timed entries into one order. Without it, a wait due at 1 s would
  // run before an older coroutine due at 2 s.
  std::sort(run_.begin(), run_.end(), schedDetail::bySeq);
  walk(run_);
  run_.clear();
  inFrame_ = false;
}

void Scheduler::Fixed() {
  fixedN_++;
  inFixed_ = true;
  frun_.clear();
  while (!fixed_.heap.empty() && recs_[fixed_.heap[0]].frame <= fixedN_) frun_.push_back(take(fixed_));
  std::sort(frun_.begin(), frun_.end(), schedDetail::bySeq);
  walk(frun_);
  inFixed_ = false;
}

// Works like Frame on its own clock and counter, but leaves woken_ and hwoken_ alone. later_ is
// shared and is empty again before walk starts.
void Scheduler::Unscaled(float dt) {
  uframe_++;
  real_ += double(dt);
  inU_ = true;
  urun_.clear();
  while (!unscaled_.heap.empty() && recs_[unscaled_.heap[0]].key <= real_) {
    if (uframe_ < recs_[unscaled_.heap[0]].frame)
      later_.push_back(removeAt(unscaled_, 0));
    else
      urun_.push_back(take(unscaled_));
  }
  for (uint32_t i : later_) push(unscaled_, i);
  later_.clear();
  std::sort(urun_.begin(), urun_.end(), schedDetail::bySeq);
  walk(urun_);
  urun_.clear();
  inU_ = false;
}

// ---- cancellation and figures ----

void Scheduler::Stop(CoHandle h) { m_.Cancel(h); }

int Scheduler::CancelTypes(const std::function<bool(vm::InstanceID)>& test) {
  int n = 0;
  // Cancelling can call back into Ended, so the record is looked up anew each round. Records added
  // meanwhile lie past count and are not visited.
  const size_t count = recs_.size();
  for (size_t i = 0; i < count; i++) {
    const rec& r = recs_[i];
    if (!r.live || !test(r.owner)) continue;
    m_.Cancel(CoHandle{uint32_t(i), r.gen});
    n++;
  }
  return n;
}

int Scheduler::CancelOwner(vm::InstanceID owner) {
  return CancelTypes([owner](vm::InstanceID o) { return o == owner; });
}

int Scheduler::CancelAll() {
  return CancelTypes([](vm::InstanceID) { return true; });
}

coroutine::Stats Scheduler::Stats() const {
  coroutine::Stats s = stats_;
  s.Live = live_;
  // A coroutine cancelled after it was woken still counts until the next Frame clears these lists.
  s.Ready = int64_t(woken_.size() + hwoken_.size());
  s.Sleeping = int64_t(frames_.heap.size() + timed_.heap.size() + unscaled_.heap.size());
  s.Fixed = int64_t(fixed_.heap.size());
  s.Awaiting = waiters_;
  return s;
}

// ---- keyframes ----

int64_t State::Size() const {
  return int64_t(recs.size() * sizeof(detail::rec) + await.size() * sizeof(awaitKey) +
                 hands.size() * sizeof(handleKey) + woken.size() * sizeof(detail::item) +
                 hwoken.size() * sizeof(detail::item)) +
         int64_t(waits.size() + hwaits.size() + frames.size() + timed.size() + fixed.size() + unscaled.size()) * 4;
}

void Scheduler::Capture(State& st) const {
  st.recs.assign(recs_.begin(), recs_.end());
  st.await.clear();
  st.waits.clear();
  // Each map becomes a row of (key, count) pairs and one joined list: lists {5, 2} and {9} give
  // counts 2 and 1 with waits 5, 2, 9.
  for (const auto& [h, list] : awaiting_) {
    st.await.push_back({h, int32_t(list.size())});
    st.waits.insert(st.waits.end(), list.begin(), list.end());
  }
  st.hands.clear();
  st.hwaits.clear();
  for (const auto& [k, list] : handles_) {
    st.hands.push_back({k, int32_t(list.size())});
    st.hwaits.insert(st.hwaits.end(), list.begin(), list.end());
  }
  st.frames.assign(frames_.heap.begin(), frames_.heap.end());
  st.timed.assign(timed_.heap.begin(), timed_.heap.end());
  st.fixed.assign(fixed_.heap.begin(), fixed_.heap.end());
  st.unscaled.assign(unscaled_.heap.begin(), unscaled_.heap.end());
  st.woken.assign(woken_.begin(), woken_.end());
  st.hwoken.assign(hwoken_.begin(), hwoken_.end());
  st.live = live_;
  st.waiters = waiters_;
  st.seq = seq_;
  st.now = now_;
  st.real = real_;
  st.frame = frame_;
  st.uframe = uframe_;
  st.fixedN = fixedN_;
}

void Scheduler::Restore(const State& st) {
  // The saved pos values match the heap arrays saved with them, so the heaps are copied as they
  // are, without re-sifting.
  recs_.assign(st.recs.begin(), st.recs.end());
  awaiting_.clear();
  size_t at = 0;
  for (const auto& k : st.await) {
    // at marks where the current key's share starts: with counts 2 and 1, the first key takes
    // entries 0 and 1, the second entry 2.
    awaiting_[k.h].assign(st.waits.begin() + ptrdiff_t(at), st.waits.begin() + ptrdiff_t(at + size_t(k.n)));
    at += size_t(k.n);
  }
  handles_.clear();
  at = 0;
  for (const auto& k : st.hands) {
    handles_[k.k].assign(st.hwaits.begin() + ptrdiff_t(at), st.hwaits.begin() + ptrdiff_t(at + size_t(k.n)));
    at += size_t(k.n);
  }
  frames_.heap.assign(st.frames.begin(), st.frames.end());
  timed_.heap.assign(st.timed.begin(), st.timed.end());
  fixed_.heap.assign(st.fixed.begin(), st.fixed.end());
  unscaled_.heap.assign(st.unscaled.begin(), st.unscaled.end());
  woken_.assign(st.woken.begin(), st.woken.end());
  hwoken_.assign(st.hwoken.begin(), st.hwoken.end());
  run_.clear();
  frun_.clear();
  urun_.clear();
  later_.clear();
  // stats_ is not part of a keyframe, so its running totals carry on across a restore.
  live_ = st.live;
  waiters_ = st.waiters;
  seq_ = st.seq;
  now_ = st.now;
  real_ = st.real;
  frame_ = st.frame;
  uframe_ = st.uframe;
  fixedN_ = st.fixedN;
  inFrame_ = inFixed_ = inU_ = false;
}

void Scheduler::Hash(core::rewind::Hasher& h) const {
  auto list = [&h](const std::vector<uint32_t>& l) {
    h.Int(int64_t(l.size()));
    for (uint32_t i : l) h.U32(i);
  };
  h.String("co");
  h.Int(int64_t(recs_.size()));
  for (const rec& r : recs_) {
    h.U32(r.gen);
    h.Bool(r.live);
    // An ended record keeps old field values that no longer matter, so only its generation and
    // live flag enter the digest.
    if (!r.live) continue;
    h.U32(r.owner);
    h.U64(r.seq);
    h.U64(uint64_t(r.where));
    h.Int(r.pos);
    h.F64(r.key);
    h.U64(r.frame);
    h.U32(r.target.Index);
    h.U32(r.target.Gen);
    h.U64(r.htyp);
    h.U64(r.hid);
  }
  for (const queue* q : {&frames_, &timed_, &fixed_, &unscaled_}) list(q->heap);

  std::vector<CoHandle> keys;
  keys.reserve(awaiting_.size());
  for (const auto& [k, l] : awaiting_) keys.push_back(k);
  std::sort(keys.begin(), keys.end(),
            [](CoHandle a, CoHandle b) { return a.Index != b.Index ? a.Index < b.Index : a.Gen < b.Gen; });
  for (CoHandle k : keys) {
    h.U32(k.Index);
    h.U32(k.Gen);
    list(awaiting_.at(k));
  }
  std::vector<detail::hostKey> hkeys;
  hkeys.reserve(handles_.size());
  for (const auto& [k, l] : handles_) hkeys.push_back(k);
  std::sort(hkeys.begin(), hkeys.end(), [](const detail::hostKey& a, const detail::hostKey& b) {
    return a.typ != b.typ ? a.typ < b.typ : a.id < b.id;
  });
  for (const auto& k : hkeys) {
    h.U64(k.typ);
    h.U64(k.id);
    list(handles_.at(k));
  }
  for (const std::vector<item>* l : {&woken_, &hwoken_}) {
    h.Int(int64_t(l->size()));
    for (const item& it : *l) {
      h.U32(it.h.Index);
      h.U32(it.h.Gen);
      h.U64(it.seq);
    }
  }
  h.Int(live_);
  h.Int(waiters_);
  h.U64(seq_);
  h.F64(now_);
  h.F64(real_);
  h.U64(frame_);
  h.U64(uframe_);
  h.U64(fixedN_);
}

}  // namespace vorn::script::coroutine
