/*
 * Spreads cancellation down a tree of scopes and settles, under a hop's mutex, whether its work
 * starts or is abandoned. Cancelling sets the scope's flag, wakes the cells registered with it and
 * then goes on to its children. Deadlines need no such wake-up: a child takes the earlier one when
 * it is made, and its waiters time out on it themselves.
 */
#include "vorn/core/wait/wait.hpp"

#include <algorithm>

namespace vorn::core::wait {

ScopeRef Scope::New() { return ScopeRef(new Scope()); }

ScopeRef Scope::Under(const ScopeRef& parent, std::optional<Clock::duration> limit) {
  ScopeRef s(new Scope());
  s->deadline_ = detail::after(limit);
  if (parent) {
    s->parent_ = parent;
    s->deadline_ = std::min(s->deadline_, parent->deadline_);
    // Holding the parent's lock, the child either joins the list before Cancel empties it or finds
    // the flag set. Without the lock it could be added just after the sweep and miss the
    // cancellation.
    std::lock_guard lk(parent->mu_);
    if (parent->cancelled_.load()) {
      s->cancelled_.store(true);
    } else {
      // Dead children are dropped here, so a long-lived parent doesn't pile them up.
      std::erase_if(parent->children_, [](const std::weak_ptr<Scope>& w) { return w.expired(); });
      parent->children_.push_back(s);
    }
  }
  return s;
}

Scope::~Scope() = default;

void Scope::Cancel() { cancelFrom(); }

void Scope::cancelFrom() {
  std::vector<std::weak_ptr<Scope>> kids;
  std::vector<std::weak_ptr<detail::Cell>> cells;
  {
    std::lock_guard lk(mu_);
    if (cancelled_.exchange(true)) return;
    // Both lists are moved out so that cells and children are locked and notified after this
    // scope's lock is released.
    kids.swap(children_);
    cells.swap(cells_);
  }
  // Each waiter takes its cell's lock before it reads the flag, so locking the cell here
  // orders the flag before its next check: no wake-up is lost.
  for (auto& w : cells)
    if (auto c = w.lock()) {
      { std::lock_guard lk(c->mu); }
      c->cv.notify_all();
    }
  { std::lock_guard lk(own_->mu); }
  // Sleep blocks on own_, which is not among the registered cells and needs its own wake-up.
  own_->cv.notify_all();
  for (auto& w : kids)
    if (auto k = w.lock()) k->cancelFrom();
}

bool Scope::Cancelled() const { return cancelled_.load(); }

bool Scope::Done() const { return cancelled_.load() || Clock::now() >= deadline_; }

std::string Scope::Reason() const {
  if (cancelled_.load()) return "cancelled";
  if (Clock::now() >= deadline_) return "time limit reached";
  return {};
}

bool Scope::Sleep(Clock::duration d) const {
  std::unique_lock lk(own_->mu);
  detail::waitOn(*own_, lk, this, detail::after(d), [] { return false; });
  return Done();
}

void Scope::watch(const std::shared_ptr<detail::Cell>& c) {
  bool now = false;
  {
    std::lock_guard lk(mu_);
    if (cancelled_.load())
      now = true;
    else
      cells_.push_back(c);
  }
  if (now) c->cv.notify_all();
}

void Scope::unwatch(const detail::Cell* c) {
  std::lock_guard lk(mu_);
  std::erase_if(cells_, [c](const std::weak_ptr<detail::Cell>& w) {
    auto l = w.lock();
    return !l || l.get() == c;
  });
}

std::string Why(const Scope* s) {
  if (s != nullptr)
    if (auto r = s->Reason(); !r.empty()) return r;
  return "time limit reached";
}

bool Hop::Begin() const {
  std::lock_guard lk(st_->mu);
  if (st_->at != queued) return false;
  st_->at = running;
  return true;
}

void Hop::Finish() const {
  {
    std::lock_guard lk(st_->mu);
    st_->at = finished;
  }
  st_->cv.notify_all();
}

bool Hop::Wait(std::optional<Clock::duration> limit, Scope* s) const {
  {
    detail::Watch w(s, st_);
    std::unique_lock lk(st_->mu);
    if (detail::waitOn(*st_, lk, s, detail::after(limit), [&] { return st_->at == finished; })) return true;
    // The lock is still held since the failed wait, so Begin can't slip in between: it ran before
    // and the phase is running, or it comes later and finds abandoned.
    if (st_->at == queued) {
      st_->at = abandoned;
      return false;
    }
  }
  // The work began before the waiter gave up: it runs to its end, and its outcome stands.
  std::unique_lock lk(st_->mu);
  st_->cv.wait(lk, [&] { return st_->at == finished; });
  return true;
}

bool Hop::Abandoned() const {
  std::lock_guard lk(st_->mu);
  return st_->at == abandoned;
}

}  // namespace vorn::core::wait
