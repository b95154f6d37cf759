// Timers and actions of the tween service.
#include <cmath>
#include <string>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::tween {

namespace errs = vorn::core::errs;

namespace timersvc {

errs::Error actionErr(std::string_view what) { return errs::New("engine.module", "action: " + std::string(what)); }

// The same rule as for tween legs: zero means once, and a negative count means endless.
int32_t normalise(int32_t n) { return n == 0 ? 1 : n < 0 ? -1 : n; }

}  // namespace timersvc

// ---- timers ---------------------------------------------------------------------------

errs::Result<Handle> Service::StartTimer(float seconds, const TimerOptions& o) {
  // Checked before a slot is taken, so a refused timer leaves nothing behind.
  if (std::isnan(seconds) || seconds < 0)
    return std::unexpected(errs::New("engine.module", "timer: duration must be zero or positive"));
  auto [i, t] = timers_.alloc();
  // Stored twice: `legs` is counted down, while `repeat` keeps the full number for `Restart`.
  const int32_t rep = timersvc::normalise(o.Repeat);
  *t = timerRec{.dur = seconds,
                .left = seconds,
                .legs = rep,
                .repeat = rep,
                .count = 0,
                .owner = o.Owner,
                .paused = false,
                .unscaled = o.Unscaled,
                .keep = o.Keep,
                .done = false,
                .act = {},
                .held = false,
                .moved = false};
  return timers_.handle(i);
}

errs::Result<Handle> Service::Cooldown(float seconds, TimerOptions o) {
  // Keeping the slot after the wait is what makes a cooldown reusable; otherwise the handle would
  // go stale on the last firing.
  o.Keep = true;
  auto h = StartTimer(seconds, o);
  if (!h) return h;
  timerRec* t = timers_.get(*h);
  // Done with nothing left is the ready state, so the first `Use` succeeds without waiting.
  t->done = true;
  t->left = 0;
  return h;
}

void Service::SetRepeat(Handle h, int32_t count) {
  if (timerRec* t = timers_.get(h)) {
    t->repeat = timersvc::normalise(count);
    // A running timer begins its count anew, with the current period as the first. A finished one
    // takes the new number up at its next `Restart`.
    if (!t->done) t->legs = t->repeat;
  }
}

void Service::SetTimerUnscaled(Handle h, bool on) {
  if (timerRec* t = timers_.get(h)) t->unscaled = on;
}

bool Service::TimerDone(Handle h) {
  timerRec* t = timers_.get(h);
  // A stale handle counts as done here but not in `Ready`, which asks for a kept timer that can be
  // used again.
  return !t || t->done;
}

bool Service::Ready(Handle h) {
  timerRec* t = timers_.get(h);
  return t && t->done;
}

float Service::Remaining(Handle h) {
  timerRec* t = timers_.get(h);
  // During a long step a handler can run while the timer is still overdue: 0.1 long and stepped by
  // 0.35, it stands at -0.15 in the first handler. The caller gets zero then.
  return t && !t->done ? std::max(t->left, 0.0f) : 0.0f;
}

uint32_t Service::Fired(Handle h) {
  timerRec* t = timers_.get(h);
  return t ? t->count : 0;
}

void Service::Pause(Handle h) {
  if (timerRec* t = timers_.get(h)) t->paused = true;
}

void Service::Resume(Handle h) {
  if (timerRec* t = timers_.get(h)) t->paused = false;
}

bool Service::Restart(Handle h) {
  timerRec* t = timers_.get(h);
  if (!t) return false;
  // Works on a running timer as well. The count of firings is not reset, so it runs on across uses
  // of a cooldown.
  t->left = t->dur;
  t->legs = t->repeat;
  t->done = t->paused = false;
  return true;
}

bool Service::Use(Handle h) {
  timerRec* t = timers_.get(h);
  // Restarting clears `done`, so a second call fails until the new wait is over.
  return t && t->done && Restart(h);
}

void Service::Cancel(Handle h) {
  // Cancelling sends no firing signal, but waiting scripts still wake and the action still moves
  // on.
  if (timers_.get(h)) dropTimer(h.Index);
}

script::vm::Value Service::OnFired(Handle h, std::function<void(int64_t)> fn) {
  if (!fn || !timers_.get(h)) return {};
  return connect(TimerTag(), h, [fn = std::move(fn)](std::span<const script::vm::Value> a) {
    fn(a.empty() ? 0 : int64_t(a[0].A));
  });
}

void Service::dropTimer(uint32_t i) {
  // The handle and the action are read while the slot is still live; the calls after the release
  // need both.
  const Handle h = timers_.handle(i);
  const Handle act = timers_.s[i].v.act;
  timers_.release(i);
  endSource(TimerTag(), h);
  wake(TimerTag(), h);
  if (!act.IsZero()) stepDone(act, stepTimer, h);
}

void Service::stepTimers(bool unscaled, float dt) {
  const size_t count = timers_.s.size();
  for (size_t i = 0; i < count; i++) {
    auto& sl = timers_.s[i];
    if (!sl.live || sl.v.unscaled != unscaled) continue;
    // The owner is checked ahead of the other states, so a paused, held or finished timer is also
    // dropped when its owner is gone.
    if (!sl.v.owner.IsZero() && !scene_->IsAlive(sl.v.owner)) {
      dropTimer(uint32_t(i));
      continue;
    }
    if (sl.v.done || sl.v.paused || sl.v.held) continue;
    // From the first tick on, `ThenTimer` refuses the timer.
    sl.v.moved = true;
    sl.v.left -= dt;
    // A handler may cancel this timer and start another in the same slot. The generation tells the
    // two apart, so the newcomer is not fired in place of the old one.
    const uint32_t gen = sl.gen;
    int fired = 0;
    // The slot list may grow while handlers run: re-read the slot every time.
    while (timers_.s[i].live && timers_.s[i].gen == gen && !timers_.s[i].v.done) {
      timerRec& t = timers_.s[i].v;
      if (t.left > 0) break;
      if (fired >= kMaxPerStep && t.dur > 0) {
        // Firings beyond the cap are dropped: the timer waits for its next one.
        const float rest = float(std::fmod(double(-t.left), double(t.dur)));
        // The timer keeps its rhythm although firings were dropped. With a duration of 0.25 and
        // 0.6 overdue, the remainder is 0.1 and the next firing is 0.15 away.
        t.left = t.dur - rest;
        // Guards against rounding: without time left, the timer would count as overdue again
        // straight away.
        if (t.left <= 0) t.left = t.dur;
        break;
      }
      fired++;
      t.count++;
      if (t.legs > 0) t.legs--;
      const Handle h = timers_.handle(uint32_t(i));
      const script::vm::Value n = script::vm::Value{t.count, 0};
      // A zero duration does not repeat here, as the loop would find it overdue again on every
      // turn. It fires once and finishes.
      if (t.legs != 0 && t.dur > 0) {
        // Adding the duration instead of setting it carries the overshoot into the next period, so
        // firings do not drift. It is done before the signal, so handlers see the new state.
        t.left += t.dur;
        emitOne(TimerTag(), h, n);
        wake(TimerTag(), h);
        continue;
      }
      t.done = true;
      t.left = 0;
      // Copied out because `t` may no longer be valid once handlers have run.
      const bool keep = t.keep;
      const Handle act = t.act;
      if (!keep) timers_.release(uint32_t(i));
      emitOne(TimerTag(), h, n);
      // A kept timer keeps its source open, so handlers already connected hear it again after a
      // restart.
      if (!keep) endSource(TimerTag(), h);
      wake(TimerTag(), h);
      if (!act.IsZero()) stepDone(act, stepTimer, h);
      // Leaves the loop even if a handler has just restarted the timer; the new wait begins to run
      // in the next step.
      break;
    }
  }
}

// ---- actions --------------------------------------------------------------------------

Handle Service::newAction(bool parallel, NodeHandle owner) {
  auto [i, a] = actions_.alloc();
  a->parallel = parallel;
  // Nothing starts here. `stepActions` does that in the next step, which leaves the caller time to
  // add steps.
  a->started = a->held = false;
  a->steps.clear();
  a->cur = a->left = 0;
  a->owner = owner;
  a->parent = Handle{};
  return actions_.handle(i);
}

// Steps can be added just while the action is alive and has not started. The pointer leads into
// the pool and is meant for use straight away.
errs::Result<actionRec*> Service::open(Handle a) {
  actionRec* r = actions_.get(a);
  if (!r) return std::unexpected(timersvc::actionErr("the action is nil or finished"));
  if (r->started) return std::unexpected(timersvc::actionErr("steps can be added only before the action starts"));
  return r;
}

errs::Status Service::ThenTween(Handle a, Handle t) {
  auto r = open(a);
  if (!r) return std::unexpected(r.error());
  tweenRec* tw = tweens_.get(t);
  if (!tw) return std::unexpected(timersvc::actionErr("the tween is nil or finished"));
  // `moved` is set as soon as the tween has been stepped, even during its delay.
  if (tw->moved || !tw->act.IsZero())
    return std::unexpected(timersvc::actionErr("the tween has already started or belongs to another action"));
  // `held` keeps the tween still until `release` clears it, and `act` is the way back by which
  // `finish` reports its end.
  tw->held = true;
  tw->act = a;
  (*r)->steps.push_back(actStep{stepTween, t, false});
  return {};
}

errs::Status Service::ThenTimer(Handle a, Handle t) {
  auto r = open(a);
  if (!r) return std::unexpected(r.error());
  timerRec* tm = timers_.get(t);
  // A timer that is already done does not fire again by itself, so the action would be left
  // waiting for it.
  if (!tm || tm->done) return std::unexpected(timersvc::actionErr("the timer is nil, finished or a ready cooldown"));
  if (tm->moved || !tm->act.IsZero())
    return std::unexpected(timersvc::actionErr("the timer has already started or belongs to another action"));
  tm->held = true;
  tm->act = a;
  (*r)->steps.push_back(actStep{stepTimer, t, false});
  return {};
}

errs::Status Service::ThenAction(Handle a, Handle inner) {
  if (a == inner) return std::unexpected(timersvc::actionErr("an action cannot contain itself"));
  auto r = open(a);
  if (!r) return std::unexpected(r.error());
  actionRec* in = actions_.get(inner);
  if (!in) return std::unexpected(timersvc::actionErr("the inner action is nil or finished"));
  if (in->started || !in->parent.IsZero())
    return std::unexpected(timersvc::actionErr("the inner action has already started or belongs to another action"));
  // A ring of actions would never start and would stop around itself for ever: the inner
  // action may not be one that already encloses this one.
  for (Handle p = (*r)->parent; !p.IsZero();) {
    if (p == inner) return std::unexpected(timersvc::actionErr("an action cannot contain one that encloses it"));
    actionRec* pr = actions_.get(p);
    // A parent that is no longer alive ends the walk.
    p = pr ? pr->parent : Handle{};
  }
  // A held action is not started by `stepActions`; it starts when the enclosing action releases
  // it.
  in->held = true;
  in->parent = a;
  (*r)->steps.push_back(actStep{stepAction, inner, false});
  return {};
}

errs::Status Service::Wait(Handle a, float seconds) {
  // The action is checked first, so a refusal does not leave a loose timer running.
  if (auto r = open(a); !r) return std::unexpected(r.error());
  auto t = StartTimer(seconds, TimerOptions{});
  if (!t) return std::unexpected(t.error());
  return ThenTimer(a, *t);
}

script::vm::Value Service::OnActionCompleted(Handle h, std::function<void(bool)> fn) {
  if (!fn || !actions_.get(h)) return {};
  return connect(ActionTag(), h, [fn = std::move(fn)](std::span<const script::vm::Value> a) {
    fn(!a.empty() && a[0].A != 0);
  });
}

void Service::stepActions() {
  const size_t count = actions_.s.size();
  for (size_t i = 0; i < count; i++) {
    auto& sl = actions_.s[i];
    if (!sl.live) continue;
    const Handle h = actions_.handle(uint32_t(i));
    // A lost owner stops the action whether or not it has started. Starting applies to outermost
    // actions; inner ones wait for `release`.
    if (!sl.v.owner.IsZero() && !scene_->IsAlive(sl.v.owner))
      StopAction(h);
    else if (!sl.v.started && !sl.v.held)
      startAction(h);
  }
}

void Service::startAction(Handle a) {
  actionRec* r = actions_.get(a);
  if (!r || r->started) return;
  // Set before any step is released: a step that is already gone reports back at once, and
  // `stepDone` ignores an action that has not started.
  r->started = true;
  if (r->steps.empty()) return finishAction(a.Index, true);
  if (r->parallel) {
    // The full number is needed before the first release, because a step may end inside it, for
    // example an empty inner action.
    r->left = int64_t(r->steps.size());
    for (size_t k = 0; k < r->steps.size(); k++) {
      actionRec* cur = actions_.get(a);
      if (!cur || !cur->started) return;
      release(a, k);
    }
    return;
  }
  r->cur = 0;
  release(a, 0);
}

void Service::release(Handle a, size_t step) {
  actionRec* r = actions_.get(a);
  if (!r || step >= r->steps.size()) return;
  // A copy, because starting an inner action or reporting a step may end this action and clear its
  // list.
  const actStep st = r->steps[step];
  switch (st.kind) {
    case stepTween:
      if (tweenRec* tw = tweens_.get(st.h)) {
        // Clearing the flag is enough: the tween is picked up the next time its slot is stepped.
        tw->held = false;
        return;
      }
      break;
    case stepTimer:
      if (timerRec* tm = timers_.get(st.h)) {
        tm->held = false;
        return;
      }
      break;
    case stepAction:
      if (actionRec* in = actions_.get(st.h)) {
        in->held = false;
        startAction(st.h);
        return;
      }
      break;
  }
  // Reached when the step ended before its turn. It is reported as done now, so the action does
  // not wait for something that has gone.
  stepDone(a, st.kind, st.h);
}

void Service::stepDone(Handle a, stepKind kind, Handle h) {
  actionRec* r = actions_.get(a);
  // `StopAction` clears `started`, so steps that end while it runs do not set the next ones going.
  // Steps that end before the action starts are also passed over here and found missing by
  // `release`.
  if (!r || !r->started) return;
  bool found = false;
  for (actStep& st : r->steps)
    if (!st.done && st.kind == kind && st.h == h) {
      st.done = true;
      found = true;
      break;
    }
  // A step counts once. Without this, a repeated report would lower the parallel count a second
  // time.
  if (!found) return;
  if (r->parallel) {
    if (--r->left == 0) finishAction(a.Index, true);
    return;
  }
  // Steps may end out of turn. With the first of three running, stopping the second marks it done
  // but leaves `cur` at 0, so nothing is released again. When the first ends, `cur` goes straight
  // to the third.
  const int64_t was = r->cur;
  while (r->cur < int64_t(r->steps.size()) && r->steps[size_t(r->cur)].done) r->cur++;
  if (r->cur >= int64_t(r->steps.size())) return finishAction(a.Index, true);
  if (r->cur == was) return;
  release(a, size_t(r->cur));
}

void Service::finishAction(uint32_t i, bool completed) {
  const Handle h = actions_.handle(i);
  // The parent is read before the release gives the slot up, and it is told last, after this
  // action's own signal and wake.
  const Handle parent = actions_.s[i].v.parent;
  actions_.release(i);
  emitOne(ActionTag(), h, script::vm::Value{completed ? 1u : 0u, 0});
  endSource(ActionTag(), h);
  wake(ActionTag(), h);
  if (!parent.IsZero()) stepDone(parent, stepAction, h);
}

void Service::StopAction(Handle h) {
  actionRec* r = actions_.get(h);
  if (!r) return;
  // Switches `stepDone` off for this action, so ending one step does not release the next.
  r->started = false;
  for (size_t k = 0;; k++) {
    // Ending a step runs handlers, which may grow the pool or end this very action, so the record
    // is looked up again on every turn.
    r = actions_.get(h);
    if (!r || k >= r->steps.size()) break;
    const actStep st = r->steps[k];
    if (st.done) continue;
    switch (st.kind) {
      // Steps still waiting for their turn are ended too, so none is left held without an action
      // to release it.
      case stepTween: Stop(st.h); break;
      case stepTimer: Cancel(st.h); break;
      case stepAction: StopAction(st.h); break;
    }
  }
  // A handler may have ended the action in the meantime, and it must not finish twice.
  if (actions_.get(h)) finishAction(h.Index, false);
}

}  // namespace vorn::modules::tween
