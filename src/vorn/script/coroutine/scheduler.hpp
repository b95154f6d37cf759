// The coroutine scheduler of one script runtime: it hears from the machine when a
// coroutine yields or ends, files it by its wait, and resumes what became due in the
// frame, fixed-step and unscaled-time passes, always in sequence-number order, so that a
// replay of the same inputs resumes coroutines identically.
//
// Rules of this file:
//   1. A coroutine gets its record and sequence number when it first suspends and keeps
//      both until it ends; records are indexed like the machine's coroutine records.
//   2. The machine calls Yielded and Ended from inside Resume, so the passes re-read
//      their run lists' length at every step, and a coroutine filed during a pass is never
//      due in that same pass.
//   3. Orders that scripts can observe come from sequence numbers and heap positions,
//      never from hash-map iteration (Hash sorts the map keys).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::core::rewind {
class Hasher;
}

namespace vorn::script::coroutine {

using vm::CoHandle;

struct Stats {
  int64_t Live = 0;
  int64_t Ready = 0;
  int64_t Sleeping = 0;
  int64_t Fixed = 0;
  int64_t Awaiting = 0;
  uint64_t Resumed = 0;
  uint64_t Canceled = 0;
  uint64_t Visits = 0;
};

// Where a record is filed.
enum class Where : uint8_t {
  None = 0,
  Frames = 1,
  Timed = 2,
  Fixed = 3,
  Await = 4,
  Unscaled = 5,
  Handle = 6,
};

namespace detail {

struct rec {
  uint32_t gen = 0;
  bool live = false;
  vm::InstanceID owner = 0;
  uint64_t seq = 0;
  Where where = Where::None;
  int64_t pos = 0;
  double key = 0;
  uint64_t frame = 0;
  CoHandle target{0, 0};
  uint64_t htyp = 0;
  uint64_t hid = 0;
};

struct item {
  CoHandle h{0, 0};
  uint64_t seq = 0;
};

struct queue {
  std::vector<uint32_t> heap;
  Where tag = Where::None;
};

struct hostKey {
  uint64_t typ = 0;
  uint64_t id = 0;
  friend bool operator==(const hostKey&, const hostKey&) = default;
};

struct handleHash {
  size_t operator()(CoHandle h) const noexcept { return std::hash<uint64_t>()(uint64_t(h.Gen) << 32 | h.Index); }
};
struct hostKeyHash {
  size_t operator()(const hostKey& k) const noexcept {
    return std::hash<uint64_t>()(k.typ * 0x9E3779B97F4A7C15ull ^ k.id);
  }
};

}  // namespace detail

// A keyframe of a scheduler.
struct State {
  // Bytes the state holds.
  int64_t Size() const;

 private:
  friend class Scheduler;
  struct awaitKey {
    CoHandle h{0, 0};
    int32_t n = 0;
  };
  struct handleKey {
    detail::hostKey k;
    int32_t n = 0;
  };
  std::vector<detail::rec> recs;
  std::vector<awaitKey> await;
  std::vector<uint32_t> waits;
  std::vector<handleKey> hands;
  std::vector<uint32_t> hwaits;
  std::vector<uint32_t> frames, timed, fixed, unscaled;
  std::vector<detail::item> woken, hwoken;
  int64_t live = 0;
  int64_t waiters = 0;
  uint64_t seq = 0;
  double now = 0;
  double real = 0;
  uint64_t frame = 0, uframe = 0, fixedN = 0;
};

class Scheduler final : public vm::CoHooks {
 public:
  explicit Scheduler(vm::Machine& m);

  // The slot window of an owner instance for a resumed coroutine; false when the owner
  // is gone or inactive (the coroutine is then cancelled instead). May be absent.
  std::function<std::pair<std::span<vm::Value>, bool>(vm::InstanceID owner)> Self;
  // Told of every fault a resumed coroutine raises, with its owner. May be absent.
  std::function<void(vm::InstanceID owner, const core::errs::Error& fault)> OnFault;

  // Starts a coroutine in the machine (its fault, if any, unchanged).
  core::errs::Result<CoHandle> Start(const vm::Func* f, std::span<vm::Value> self, std::span<const vm::Value> args,
                                     vm::InstanceID owner);

  // The machine's side (CoHooks).
  void Ended(CoHandle h, vm::CoState final) override;
  void Yielded(CoHandle h, vm::WaitKind kind, vm::Value wait) override;

  // A host operation completed: wakes the coroutines awaiting it.
  void Complete(uint64_t typ, uint64_t id);

  // The passes: once per frame with the scaled delta, once per fixed step, once per frame
  // with the unscaled delta. Called while the machine runs no call.
  void Frame(float dt);
  void Fixed();
  void Unscaled(float dt);

  // Asks the machine to cancel a coroutine.
  void Stop(CoHandle h);
  // Cancels every coroutine (suspended at least once, not ended) whose owner passes the
  // test, in record order; the number asked.
  int CancelTypes(const std::function<bool(vm::InstanceID)>& test);
  int CancelOwner(vm::InstanceID owner);
  int CancelAll();

  coroutine::Stats Stats() const;

  void Capture(State& st) const;
  void Restore(const State& st);
  void Hash(core::rewind::Hasher& h) const;

 private:
  using rec = detail::rec;
  using item = detail::item;
  using queue = detail::queue;

  bool less(uint32_t a, uint32_t b) const;
  void swap(queue& q, size_t i, size_t j);
  void up(queue& q, size_t p);
  void down(queue& q, size_t p);
  void push(queue& q, uint32_t i);
  uint32_t removeAt(queue& q, size_t p);
  item take(queue& q);
  item itemOf(uint32_t i) const { return item{CoHandle{i, recs_[i].gen}, recs_[i].seq}; }
  queue& queueOf(Where w);

  rec& track(CoHandle h);
  void unlink(uint32_t i);
  void fileNext(uint32_t i);
  void resume(CoHandle h);
  void walk(std::vector<item>& list);

  uint64_t frameDue(int64_t n) const;
  uint64_t fixedDue(int64_t n) const;
  uint64_t unscaledDue() const;

  vm::Machine& m_;
  std::vector<rec> recs_;
  int64_t live_ = 0;
  std::unordered_map<CoHandle, std::vector<uint32_t>, detail::handleHash> awaiting_;
  std::unordered_map<detail::hostKey, std::vector<uint32_t>, detail::hostKeyHash> handles_;
  int64_t waiters_ = 0;
  queue frames_, timed_, fixed_, unscaled_;
  std::vector<item> run_, frun_, urun_, woken_, hwoken_;
  std::vector<uint32_t> later_;
  uint64_t seq_ = 0;
  double now_ = 0;
  double real_ = 0;
  uint64_t frame_ = 0, uframe_ = 0, fixedN_ = 0;
  bool inFrame_ = false, inFixed_ = false, inU_ = false;
  coroutine::Stats stats_;
};

}  // namespace vorn::script::coroutine
