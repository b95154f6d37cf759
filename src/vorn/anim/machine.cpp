// The controller state machine: which state plays, for how long, and the cross-fade in
// progress. It reads only the graph, the parameter values and the time step, so fixed-step
// replays reach the same states at any frame rate.
#include <algorithm>
#include <cmath>

#include "vorn/anim/graph.hpp"

namespace vorn::anim {

namespace {
// Instant transitions that may follow one another within one step.
constexpr int anim_maxFires = 8;
}  // namespace

// Advances the clocks first, then picks transitions, so exit times are judged at the new time.
// Changes are appended in the order they happen.
std::vector<Change>& Machine::Step(const Graph& g, std::span<double> params, std::vector<Change>& changes, float dt) {
  if (g.States.empty()) return changes;
  // The negated test also turns a NaN step into 0.
  if (!(dt >= 0)) dt = 0;
  if (!Started) {
    const int32_t e = g.Entry >= 0 && size_t(g.Entry) < g.States.size() ? g.Entry : 0;
    jump(g, e, 0, changes);
  }
  // Last and Time bound the stretch played in this step; a state entered below starts with both at
  // 0.
  Last = Time;
  Time += double(g.States[State].Speed) * double(dt);
  if (Blend) {
    PrevLast = PrevTime;
    if (Prev >= 0) PrevTime += double(g.States[Prev].Speed) * double(dt);
    BlendT += dt;
    // The fade ends before transitions are picked, so one that may not interrupt can already fire
    // in this step.
    if (BlendT >= BlendDur) {
      if (Prev >= 0) changes.push_back({ChangeExit, Prev});
      endBlend();
    }
  }
  for (int i = 0; i < anim_maxFires; ++i) {
    const int32_t ti = pick(g, params);
    if (ti < 0) break;
    const Transition& t = g.Transitions[ti];
    // Only the triggers of the transition taken are reset, and before the next round, so one
    // trigger can't fire two transitions in a chain.
    for (const Cond& c : t.Conds)
      if (c.Param >= 0 && size_t(c.Param) < g.Params.size() && size_t(c.Param) < params.size() &&
          g.Params[c.Param].Kind == ParamTrigger)
        params[c.Param] = 0;
    fire(t.To, t.Duration, changes);
    // A timed fade ends the chain; instant transitions go on until none fits or the limit is
    // reached.
    if (t.Duration > 0) break;
  }
  return changes;
}

bool Machine::reached(const Graph& g, const Transition& t) const {
  if (!t.HasExit) return true;
  const float len = g.States[State].Length;
  if (!(len > 0)) return true;
  // Time is not wrapped at the clip's end, so an exit time of 1.5 on a 2 second clip is reached at
  // 3 seconds, in the second cycle.
  return Time >= double(t.ExitTime) * double(len);
}

// Any-state transitions go first, then those of the current state, each in list order; the first
// that fits wins.
int32_t Machine::pick(const Graph& g, std::span<const double> params) const {
  const int32_t ns = int32_t(g.States.size());
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < g.Transitions.size(); ++i) {
      const Transition& t = g.Transitions[i];
      if (t.To < 0 || t.To >= ns) continue;
      if (pass == 0 && (t.From != -1 || t.To == State)) continue;
      if (pass == 1 && t.From != State) continue;
      if (Blend && !t.Interrupt) continue;
      if (!reached(g, t)) continue;
      if (!g.holds(t, params)) continue;
      return int32_t(i);
    }
  return -1;
}

void Machine::fire(int32_t s, float d, std::vector<Change>& changes) {
  // A fade cut short still owes its source state an exit.
  if (Blend && Prev >= 0) changes.push_back({ChangeExit, Prev});
  if (!(d > 0)) {
    changes.push_back({ChangeExit, State});
    endBlend();
  } else {
    if (Blend) {
      changes.push_back({ChangeInterrupted, State});
      changes.push_back({ChangeExit, State});
      // The interrupted state is not kept as a source, so the new fade runs with no previous
      // state.
      Prev = -1;
      PrevTime = PrevLast = 0;
    } else {
      Prev = State;
      PrevTime = Time;
      PrevLast = Last;
    }
    Blend = true;
    BlendT = 0;
    BlendDur = d;
  }
  State = s;
  Time = Last = 0;
  changes.push_back({ChangeEnter, s});
}

void Machine::endBlend() {
  Blend = false;
  Prev = -1;
  BlendT = 0;
  BlendDur = 0;
}

// An index out of range is ignored. The first jump has no state to leave, so it only enters and
// the duration is unused.
void Machine::jump(const Graph& g, int32_t s, float d, std::vector<Change>& changes) {
  if (s < 0 || size_t(s) >= g.States.size()) return;
  if (Started) {
    fire(s, d, changes);
    return;
  }
  *this = Machine{};
  State = s;
  Prev = -1;
  Started = true;
  changes.push_back({ChangeEnter, s});
}

std::vector<Change>& Machine::Play(const Graph& g, int32_t s, std::vector<Change>& changes) {
  jump(g, s, 0, changes);
  return changes;
}

std::vector<Change>& Machine::CrossFade(const Graph& g, int32_t s, std::vector<Change>& changes, float seconds) {
  jump(g, s, std::max(seconds, 0.f), changes);
  return changes;
}

// Share of the current state in the mix: with a 0.4 second fade, x = 0.1 gives 0.25 before easing.
// Outside a fade it is 1.
float Machine::WeightAt(const Graph& g, float x) const {
  if (!Blend || BlendDur <= 0) return 1.f;
  const float t = std::clamp(x / BlendDur, 0.f, 1.f);
  if (g.Ease == core::curve::Easing::None) return t;
  return core::curve::Ease(g.Ease, t);
}

float Machine::Weight(const Graph& g) const { return WeightAt(g, BlendT); }

// Not clamped: 3 seconds into a 2 second clip gives 1.5. An unknown length gives 0.
float Machine::Progress(const Graph& g) const {
  if (!Started || State < 0 || size_t(State) >= g.States.size()) return 0.f;
  const float len = g.States[State].Length;
  if (!(len > 0)) return 0.f;
  return float(Time / double(len));
}

}  // namespace vorn::anim
