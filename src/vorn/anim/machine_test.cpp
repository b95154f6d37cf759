/*
 * Checks how a Machine walks through the states of a Graph: entry, exit times, cross-fades,
 * interruptions, triggers and blend weights. A test builds a small graph, feeds one Machine
 * through successive Step calls and compares the reported changes with an exact, ordered list. The
 * play position lives in the Machine, while parameter values live in a vector owned by the caller,
 * where a trigger that fires is set back to 0. Step appends to the change list, so a test clears
 * it before judging a single step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/anim/graph.hpp"

namespace vorn::anim {
namespace {

using Changes = std::vector<Change>;

// Conditions refer to parameters by index, so 0 is the bool and 1 the trigger; the value vectors
// in the tests follow the same order.
Graph abc() {
  Graph g;
  for (const char* n : {"A", "B", "C"}) {
    State s;
    s.Name = n;
    g.States.push_back(s);
  }
  g.Params = {{"go", ParamBool, 0}, {"hit", ParamTrigger, 0}};
  return g;
}

// A From of -1 stands for any state, and a Duration of 0 switches at once instead of fading.
Transition to(int32_t from, int32_t t, float dur, std::vector<Cond> conds, bool interrupt = false) {
  Transition x;
  x.From = from;
  x.To = t;
  x.Duration = dur;
  x.Conds = std::move(conds);
  x.Interrupt = interrupt;
  return x;
}

TEST(Machine, StartsInEntryAndAdvances) {
  Graph g = abc();
  g.Entry = 1;
  g.States[1].Speed = 2;
  Machine m;
  std::vector<double> p = {0, 0};
  Changes ch;
  m.Step(g, p, ch, 0.1f);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 1}}));
  EXPECT_DOUBLE_EQ(m.Time, 2 * double(0.1f));
  // An entry index outside the three states falls back to state 0, and a NaN or negative time step
  // leaves the clock at 0.
  g.Entry = 9;
  Machine m2;
  ch.clear();
  m2.Step(g, p, ch, NAN);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 0}}));
  EXPECT_EQ(m2.Time, 0);
  ch.clear();
  m2.Step(g, p, ch, -1);
  EXPECT_EQ(m2.Time, 0);
}

TEST(Machine, ExitTimes) {
  Graph g = abc();
  Transition t = to(0, 1, 0, {});
  t.HasExit = true;
  t.ExitTime = 1;
  g.Transitions = {t};
  g.States[0].Length = 0.5f;
  g.States[0].Speed = 2;
  Machine m;
  std::vector<double> p = {0, 0};
  Changes ch;
  // At speed 2, a step of 0.125 moves the clock by 0.25, half of the 0.5 long clip; the second
  // step reaches its end, where exit time 1 is met.
  m.Step(g, p, ch, 0.125f);
  EXPECT_EQ(m.State, 0);
  m.Step(g, p, ch, 0.125f);
  EXPECT_EQ(m.State, 1);
  g.States[0].Length = 0;  // no clip loaded: the exit time counts as reached
  Machine n;
  ch.clear();
  n.Step(g, p, ch, 0.01f);
  EXPECT_EQ(n.State, 1);
}

TEST(Machine, AnyStateAndSelfTransitions) {
  Graph g = abc();
  g.Transitions = {to(-1, 0, 0, {})};
  Machine m;
  std::vector<double> p = {0, 0};
  Changes ch;
  m.Step(g, p, ch, 0.1f);
  m.Step(g, p, ch, 0.1f);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 0}}));  // any→current never fires
  // A transition that names its own state as source does fire, unlike the one from any state: it
  // reports an exit and an enter and restarts the clock.
  Transition self = to(0, 0, 0, {});
  self.HasExit = true;
  self.ExitTime = 1;
  g.Transitions = {self};
  g.States[0].Length = 0.15f;
  ch.clear();
  m.Step(g, p, ch, 0.1f);
  EXPECT_EQ(ch, (Changes{{ChangeExit, 0}, {ChangeEnter, 0}}));
  EXPECT_EQ(m.Time, 0);
}

TEST(Machine, CrossFadesWaitAndInterrupt) {
  Graph g = abc();
  g.Transitions = {to(0, 1, 0.1f, {{0, OpSet, 0}}), to(1, 2, 0, {{1, OpSet, 0}})};
  std::vector<double> p = {1, 0};
  Machine m;
  Changes ch;
  // While the fade runs, both states are live: state 1 is entered, but the exit of state 0 is
  // reported later, when the fade ends.
  m.Step(g, p, ch, 0.01f);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 0}, {ChangeEnter, 1}}));
  EXPECT_TRUE(m.Blend);
  EXPECT_EQ(m.Prev, 0);
  // a non-interrupt transition waits for the fade
  p[1] = 1;
  ch.clear();
  m.Step(g, p, ch, 0.05f);
  EXPECT_EQ(m.State, 1);
  // The trigger must stay set while its transition waits, or the request would be lost by the time
  // the fade is over.
  EXPECT_EQ(p[1], 1);
  ch.clear();
  m.Step(g, p, ch, 0.06f);  // the fade completes, then the trigger fires the instant transition
  EXPECT_EQ(ch, (Changes{{ChangeExit, 0}, {ChangeExit, 1}, {ChangeEnter, 2}}));
  EXPECT_EQ(p[1], 0);
  EXPECT_FALSE(m.Blend);

  // interrupting a fade: at once, and with a fade of its own
  for (float dur : {0.f, 0.1f}) {
    Graph h = abc();
    h.Transitions = {to(0, 1, 0.1f, {{0, OpSet, 0}}), to(-1, 2, dur, {{1, OpSet, 0}}, true)};
    std::vector<double> q = {1, 0};
    Machine x;
    Changes c;
    x.Step(h, q, c, 0.01f);
    q[1] = 1;
    c.clear();
    x.Step(h, q, c, 0.01f);
    if (dur == 0) {
      EXPECT_EQ(c, (Changes{{ChangeExit, 0}, {ChangeExit, 1}, {ChangeEnter, 2}}));
      EXPECT_FALSE(x.Blend);
    } else {
      EXPECT_EQ(c, (Changes{{ChangeExit, 0}, {ChangeInterrupted, 1}, {ChangeExit, 1}, {ChangeEnter, 2}}));
      EXPECT_TRUE(x.Blend);
      // Prev is -1 because the new fade starts from the frozen mix of two states, not from one
      // state.
      EXPECT_EQ(x.Prev, -1);
      c.clear();
      x.Step(h, q, c, 0.2f);  // a frozen pose fades out without any change
      EXPECT_TRUE(c.empty());
      EXPECT_FALSE(x.Blend);
    }
  }
}

TEST(Machine, TriggersAndInstantChains) {
  Graph g = abc();
  g.Transitions = {to(0, 1, 0, {{1, OpSet, 0}}), to(1, 2, 0, {{1, OpSet, 0}})};
  std::vector<double> p = {0, 1};
  Machine m;
  Changes ch;
  m.Step(g, p, ch, 0.01f);
  EXPECT_EQ(m.State, 1);  // the trigger was used up by the first
  Graph chain;
  for (int i = 0; i < 10; ++i) {
    State s;
    s.Name = "s" + std::to_string(i);
    chain.States.push_back(s);
    if (i < 9) chain.Transitions.push_back(to(i, i + 1, 0, {}));
  }
  Machine c;
  std::vector<double> none;
  // The chain's transitions have no conditions, so a single step could run through all of them; it
  // stops after eight, and the next step takes the ninth.
  c.Step(chain, none, ch, 0.01f);
  EXPECT_EQ(c.State, 8);
  c.Step(chain, none, ch, 0.01f);
  EXPECT_EQ(c.State, 9);
}

TEST(Machine, WeightsPlayAndProgress) {
  Graph g = abc();
  Machine m;
  Changes ch;
  m.Play(g, 1, ch);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 1}}));
  ch.clear();
  // Fading to the current state is allowed: the state then serves as both source and target, and
  // is entered again.
  m.CrossFade(g, 1, ch, 0.2f);
  EXPECT_EQ(m.Prev, 1);
  EXPECT_EQ(ch, (Changes{{ChangeEnter, 1}}));
  // Halfway through the fade the weight is 0.05 / 0.1 = 0.5; InQuad squares that to 0.25, while
  // None behaves like a straight line.
  m.BlendT = 0.05f;
  m.BlendDur = 0.1f;
  EXPECT_FLOAT_EQ(m.Weight(g), 0.5f);
  g.Ease = core::curve::Easing::None;
  EXPECT_FLOAT_EQ(m.Weight(g), 0.5f);
  g.Ease = core::curve::Easing::InQuad;
  EXPECT_FLOAT_EQ(m.Weight(g), 0.25f);
  EXPECT_FLOAT_EQ(m.WeightAt(g, 0.1f), 1.f);
  m.Play(g, 7, ch);  // out of range: nothing
  EXPECT_EQ(m.State, 1);
  g.States[1].Length = 2;
  m.Time = 5;
  // Progress counts whole plays and does not wrap: 5 / 2 = 2.5.
  EXPECT_FLOAT_EQ(m.Progress(g), 2.5f);
}

}  // namespace
}  // namespace vorn::anim
