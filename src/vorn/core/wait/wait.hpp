// Waiting between threads: a cancellation scope with an optional deadline, a one-slot
// queue, a bounded queue with close, and the hand-off record of one piece of work given
// to another thread (a hop) that the waiter may give up on.
//
// Rules:
//  1. Every wait ends on its own condition, on its scope's cancellation (its own, a
//     parent's, or its deadline passing) or on its time limit, whichever comes first; no
//     wait can outlive the scope it was given.
//  2. The queues keep their state in shared storage: a producer that outlives the waiter
//     (a function queued for the main thread that runs after its request gave up) writes
//     into that storage, never into the waiter's stack, and sees that nobody waits any
//     more (a closed slot, an abandoned hop).
//  3. A hop is started at most once and either runs to its end or never starts: a waiter
//     that gives up before the work began marks it abandoned and the worker skips it; a
//     waiter that gives up after it began waits for its end, so nothing is done behind the
//     back of a caller that was told nothing was.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/check/check.hpp"

namespace vorn::core::wait {

using Clock = std::chrono::steady_clock;

namespace detail {
// What a waiter blocks on; a scope notifies the cells of its waiters when it is cancelled.
struct Cell {
  std::mutex mu;
  std::condition_variable cv;
};
}  // namespace detail

class Scope;
using ScopeRef = std::shared_ptr<Scope>;

// A cancellation scope. Done once cancelled (by itself or a parent) or once its deadline
// (the earlier of its own and its parent's) has passed. Thread-safe.
class Scope : public std::enable_shared_from_this<Scope> {
 public:
  // A scope without a deadline or parent.
  static ScopeRef New();
  // A scope under parent (may be null) that ends at the latest after limit (none: only
  // with its parent).
  static ScopeRef Under(const ScopeRef& parent, std::optional<Clock::duration> limit = std::nullopt);

  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

  void Cancel();
  bool Cancelled() const;
  bool Done() const;
  // "cancelled", "time limit reached", or empty while not done.
  std::string Reason() const;
  Clock::time_point Deadline() const { return deadline_; }
  // Blocks until the scope is done or d passed; true when it is done.
  bool Sleep(Clock::duration d) const;

  // Waiters register the cell they block on while they wait.
  void watch(const std::shared_ptr<detail::Cell>& c);
  void unwatch(const detail::Cell* c);

 private:
  Scope() = default;
  void cancelFrom();

  mutable std::mutex mu_;
  std::atomic<bool> cancelled_{false};
  Clock::time_point deadline_ = Clock::time_point::max();
  ScopeRef parent_;
  std::vector<std::weak_ptr<Scope>> children_;
  std::vector<std::weak_ptr<detail::Cell>> cells_;
  std::shared_ptr<detail::Cell> own_ = std::make_shared<detail::Cell>();
};

// The reason text of a scope that ended a wait, or the text for a plain time limit.
std::string Why(const Scope* s);

namespace detail {
// Waits on c (whose mutex lk holds) until ready() holds, the scope is done or until.
template <class Pred>
bool waitOn(Cell& c, std::unique_lock<std::mutex>& lk, const Scope* s, Clock::time_point until, Pred ready) {
  if (s != nullptr && s->Deadline() < until) until = s->Deadline();
  for (;;) {
    if (ready()) return true;
    if (s != nullptr && s->Cancelled()) return false;
    if (Clock::now() >= until) return ready();
    if (until == Clock::time_point::max())
      c.cv.wait(lk);
    else
      c.cv.wait_until(lk, until);
  }
}

// Registers a cell with a scope for the length of one wait.
class Watch {
 public:
  Watch(Scope* s, const std::shared_ptr<Cell>& c) : s_(s), c_(c.get()) {
    if (s_ != nullptr) s_->watch(c);
  }
  ~Watch() {
    if (s_ != nullptr) s_->unwatch(c_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  Scope* s_;
  const Cell* c_;
};

inline Clock::time_point after(std::optional<Clock::duration> d) {
  if (!d) return Clock::time_point::max();
  const auto now = Clock::now();
  if (*d > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + *d;
}
}  // namespace detail

// A queue of one value, written once by one side and taken by the other. Copies share it.
template <class T>
class Slot {
 public:
  Slot() : st_(std::make_shared<state>()) {}

  // False when it holds a value already or is closed.
  bool Put(T v) const {
    {
      std::lock_guard lk(st_->mu);
      if (st_->closed || st_->value) return false;
      st_->value.emplace(std::move(v));
    }
    st_->cv.notify_all();
    return true;
  }
  std::optional<T> TryTake() const {
    std::lock_guard lk(st_->mu);
    return take();
  }
  // Waits for the value until the scope is done (s may be null) or the limit passes.
  std::optional<T> Take(Scope* s, std::optional<Clock::duration> limit = std::nullopt) const {
    detail::Watch w(s, st_);
    std::unique_lock lk(st_->mu);
    detail::waitOn(*st_, lk, s, detail::after(limit), [&] { return st_->value.has_value() || st_->closed; });
    return take();
  }
  // No later Put succeeds; a value already put can still be taken.
  void Close() const {
    {
      std::lock_guard lk(st_->mu);
      st_->closed = true;
    }
    st_->cv.notify_all();
  }
  bool Closed() const {
    std::lock_guard lk(st_->mu);
    return st_->closed;
  }

 private:
  struct state : detail::Cell {
    std::optional<T> value;
    bool closed = false;
  };
  std::optional<T> take() const {
    std::optional<T> out;
    out.swap(st_->value);
    return out;
  }
  std::shared_ptr<state> st_;
};

// A bounded first-in first-out queue that its producers close when they are done. Senders
// wait for room; the receiver takes without waiting or waits. Copies share it.
template <class T>
class Queue {
 public:
  explicit Queue(size_t cap) : st_(std::make_shared<state>()) { st_->cap = cap > 0 ? cap : 1; }

  // Waits for room; false (the value dropped) when the queue is closed or the scope
  // (may be null) is done first.
  bool Push(T v, Scope* s) const {
    {
      detail::Watch w(s, st_);
      std::unique_lock lk(st_->mu);
      if (!detail::waitOn(*st_, lk, s, Clock::time_point::max(),
                          [&] { return st_->closed || st_->items.size() < st_->cap; }))
        return false;
      if (st_->closed) return false;
      st_->items.push_back(std::move(v));
      VORN_VALIDATE(st_->valid());
    }
    st_->cv.notify_all();
    return true;
  }
  // The oldest value without waiting; none when empty (see Ended).
  std::optional<T> TryPop() const {
    std::optional<T> out;
    {
      std::lock_guard lk(st_->mu);
      if (st_->items.empty()) return out;
      out.emplace(std::move(st_->items.front()));
      st_->items.pop_front();
      VORN_VALIDATE(st_->valid());
    }
    st_->cv.notify_all();
    return out;
  }
  // Waits for a value until the queue ends, the scope is done or the limit passes.
  std::optional<T> Pop(Scope* s, std::optional<Clock::duration> limit = std::nullopt) const {
    {
      detail::Watch w(s, st_);
      std::unique_lock lk(st_->mu);
      detail::waitOn(*st_, lk, s, detail::after(limit), [&] { return !st_->items.empty() || st_->closed; });
    }
    return TryPop();
  }
  // Ends the queue for senders; what it holds can still be taken. A second call does
  // nothing and reports false.
  bool Close() const {
    {
      std::lock_guard lk(st_->mu);
      if (st_->closed) return false;
      st_->closed = true;
    }
    st_->cv.notify_all();
    return true;
  }
  // Closed and empty: nothing will come any more.
  bool Ended() const {
    std::lock_guard lk(st_->mu);
    return st_->closed && st_->items.empty();
  }
  size_t Size() const {
    std::lock_guard lk(st_->mu);
    return st_->items.size();
  }

 private:
  struct state : detail::Cell {
    std::deque<T> items;
    size_t cap = 1;
    bool closed = false;
    // Called with mu held.
    const char* valid() const {
      if (cap == 0) return "a queue without room";
      if (items.size() > cap) return "more items than the queue has room for";
      return "";
    }
  };
  std::shared_ptr<state> st_;
};

// The shared record of one piece of work handed to another thread. The worker calls
// Begin before the work (and skips it when Begin says no) and Finish after it; the waiter
// calls Wait. Keep the work's results beside it in the same shared record.
class Hop {
 public:
  Hop() : st_(std::make_shared<state>()) {}

  // The worker: false when the waiter has given up; the work must then not start.
  bool Begin() const;
  void Finish() const;
  // The waiter: true once the work has finished. Gives up (false) when the limit passes
  // or the scope is done before the work began; once it began, waits for its end.
  bool Wait(std::optional<Clock::duration> limit, Scope* s = nullptr) const;
  // The waiter gave up before the work began.
  bool Abandoned() const;

 private:
  enum phase : uint8_t { queued, running, finished, abandoned };
  struct state : detail::Cell {
    phase at = queued;
  };
  std::shared_ptr<state> st_;
};

}  // namespace vorn::core::wait
