/*
 * Runs the input service through a Rig: a test builds a config, applies raw key, pad or mouse
 * events, calls frame() to have the service evaluate them, and then queries actions by name. Raw
 * events queue up between frames, so several of them can land in one evaluation. Fixed steps are a
 * second view of the same input, opened by Tick and closed by EndTick, and queries between the two
 * answer for that step. Other cases cover the context stack, device ownership, injected values,
 * the event recorder, heap use, and capture and restore.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/modules/input/input_test.hpp"

namespace vorn::modules::input {

// Breaks the service's tables the way a faulty change would.
struct serviceInternals {
  // Adds the same id to both tables, so they still agree with each other and only the id itself is
  // wrong.
  static void unknownContextOnStack(Service& s) { s.stack.push_back(99), s.order.push_back(99); }
  // Has an effect only with two contexts of different priority on the stack, which the test sets
  // up first.
  static void orderAgainstPriority(Service& s) { std::swap(s.order.front(), s.order.back()); }
  static void injectionsOutOfOrder(Service& s) { std::swap(s.inj.front(), s.inj.back()); }
  static void missingState(Service& s) { s.states.pop_back(); }
  // Jump exists already, so this overwrites its index; 7 lies beyond the two actions of jumpFire.
  static void staleActionIndex(Service& s) { s.acts["Jump"] = 7; }
};

namespace {

using namespace testing;

// Both actions share the space bar, and Jump sits in the context with the higher priority. The
// consume flag therefore decides whether Fire sees the key at all, while Pad.A remains a control
// of Fire alone.
Config jumpFire(bool consume) {
  return configOf(std::string("stack=[Base, Top]\n") +
                  "action {\n name=Jump\n type=button\n bind=[\"Key.Space\"]\n}\n"
                  "action {\n name=Fire\n type=button\n bind=[\"Key.Space\", \"Pad.A\"]\n}\n"
                  "context {\n name=Top\n priority=1\n consume=" +
                  (consume ? "true" : "false") +
                  "\n actions=[Jump]\n}\n"
                  "context {\n name=Base\n actions=[Fire]\n}\n");
}

TEST(InputService, ValidateFindsBrokenTables) {
  const struct {
    const char* what;
    void (*breakIt)(Service&);
    std::string want;
  } cases[] = {
      {"unknown context", serviceInternals::unknownContextOnStack, "the context stack holds an unknown context"},
      {"order", serviceInternals::orderAgainstPriority, "the evaluation order is not by priority"},
      {"injections", serviceInternals::injectionsOutOfOrder, "the injections are not in tick order"},
      {"states", serviceInternals::missingState, "the states are not one per player and action"},
      {"index", serviceInternals::staleActionIndex, "action index of Jump is wrong"},
  };
  for (const auto& c : cases) {
    // Each case gets a new rig, because the damage done by the previous one must not carry over.
    Rig r(jumpFire(true));
    ASSERT_TRUE(r.svc.SetContext("Base"));
    ASSERT_TRUE(r.svc.PushContext("Top"));
    // Two injections at different ticks are needed, or swapping the first and last would leave the
    // list in order.
    ASSERT_TRUE(r.svc.Inject(5, "Jump", 1));
    ASSERT_TRUE(r.svc.Inject(9, "Fire", 1));
    // Proves the tables were sound beforehand, so the message after breakIt can come only from
    // that one change.
    EXPECT_EQ(r.svc.Validate(), "") << c.what;
    c.breakIt(r.svc);
    EXPECT_EQ(r.svc.Validate(), c.want) << c.what;
  }
}

// Hi is pushed first and still leads because of its priority 5. A and B tie, and among equals the
// later push goes first, which gives Hi, B, A. Contexts() keeps plain push order instead: Hi, A,
// B.
TEST(InputService, StackOrderFollowsPriorityThenPushOrder) {
  Rig r(configOf("context {\n name=A\n}\ncontext {\n name=B\n}\ncontext {\n name=Hi\n priority=5\n}\n"));
  ASSERT_TRUE(r.svc.PushContext("Hi"));
  ASSERT_TRUE(r.svc.PushContext("A"));
  ASSERT_TRUE(r.svc.PushContext("B"));
  EXPECT_FALSE(r.svc.PushContext("Nope"));
  std::vector<std::string> order;
  for (const auto& c : r.svc.Stack()) order.push_back(c.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"Hi", "B", "A"}));
  EXPECT_EQ(r.svc.Contexts(), (std::vector<std::string>{"Hi", "A", "B"}));
  // A failed SetContext must leave the stack as it was, hence the size check that follows.
  EXPECT_FALSE(r.svc.SetContext("Nope"));
  EXPECT_EQ(r.svc.Contexts().size(), 3u);
  r.svc.PopContext();
  r.svc.PopContext();
  r.svc.PopContext();
  r.svc.PopContext();  // empty: nothing
  EXPECT_TRUE(r.svc.Contexts().empty());
}

TEST(InputService, ConsumingContextHidesItsControlsFromLowerOnes) {
  Rig r(jumpFire(true));
  r.pad(7);
  r.down(kSpace);
  r.frame();
  EXPECT_TRUE(r.svc.Pressed("Jump"));
  EXPECT_FALSE(r.svc.Held("Fire")) << "the space bar belongs to the consuming context";
  // The report for Fire names the context that took the control in Blocked, the binding concerned
  // in Why, and the context that Fire itself was evaluated through in Context.
  r.svc.Each(0, [](const Info& i) {
    if (i.Name != "Fire") return;
    EXPECT_EQ(i.Blocked, "Top");
    EXPECT_EQ(i.Why, "Key.Space");
    EXPECT_EQ(i.Context, "Base");
  });
  // Space is still down here, so Fire becomes held through its second binding while the first
  // stays blocked. Consuming works per control, not per action.
  r.padButton(7, 0, true);
  r.frame();
  EXPECT_TRUE(r.svc.Held("Fire")) << "the pad's A still reaches Fire";

  Rig open(jumpFire(false));
  open.down(kSpace);
  open.frame();
  EXPECT_TRUE(open.svc.Held("Jump"));
  EXPECT_TRUE(open.svc.Held("Fire"));
}

// Low comes first in the config and on the stack, but High has priority 2, so Jump must be
// evaluated through High.
TEST(InputService, ActionInTwoContextsIsEvaluatedThroughTheFirst) {
  Rig r(configOf("stack=[Low, High]\naction {\n name=Jump\n bind=[\"Key.Space\"]\n}\n"
                 "context {\n name=Low\n actions=[Jump]\n}\ncontext {\n name=High\n priority=2\n actions=[Jump]\n}\n"));
  r.frame();
  r.svc.Each(0, [](const Info& i) { EXPECT_EQ(i.Context, "High"); });
}

TEST(InputService, LeavingTheStackReleasesOnlyWithRelease) {
  for (bool release : {true, false}) {
    Rig r(configOf(std::string("stack=[Menu]\naction {\n name=Ok\n bind=[\"Key.Space\"]\n}\n") +
                   "context {\n name=Menu\n release=" + (release ? "true" : "false") + "\n actions=[Ok]\n}\n"));
    r.down(kSpace);
    r.frame();
    ASSERT_TRUE(r.svc.Held("Ok"));
    // The key stays down across the pop, so a reported release can come only from the context
    // leaving the stack. Held ends in both cases; the release flag decides only whether Released
    // is reported.
    r.svc.PopContext();
    r.frame();
    EXPECT_FALSE(r.svc.Held("Ok"));
    EXPECT_EQ(r.svc.Released("Ok"), release);
  }
}

TEST(InputService, PushingWhileHeldGivesNoPress) {
  Rig r(configOf("action {\n name=Ok\n bind=[\"Key.Space\", \"Key.A\"]\n}\ncontext {\n name=Menu\n actions=[Ok]\n}\n"));
  // No context is on the stack yet, so this frame sees the key down while Ok cannot be reached.
  r.down(kSpace);
  r.frame();
  ASSERT_TRUE(r.svc.PushContext("Menu"));
  r.frame();
  EXPECT_TRUE(r.svc.Held("Ok"));
  EXPECT_FALSE(r.svc.Pressed("Ok")) << "held before the context was reachable";

  Rig fresh(configOf("action {\n name=Ok\n bind=[\"Key.Space\"]\n}\ncontext {\n name=Menu\n actions=[Ok]\n}\n"));
  fresh.frame();
  ASSERT_TRUE(fresh.svc.PushContext("Menu"));
  fresh.down(kSpace);
  fresh.frame();
  EXPECT_TRUE(fresh.svc.Pressed("Ok")) << "went down in the very frame";
}

// The extra text goes in just before the closing brace of the action block, so it must end with a
// newline.
Config oneButton(const std::string& extra = "") {
  return configOf("stack=[C]\naction {\n name=Jump\n bind=[\"Key.Space\"]\n" + extra + "}\ncontext {\n name=C\n actions=[Jump]\n}\n");
}

TEST(InputService, FixedStepsSeeOneEdgeEach) {
  Rig r(oneButton());
  // Both events fall into one frame. The frame view reports both edges at once with Held false,
  // whereas the fixed steps spread them out: the first step gets the press and counts as held, the
  // second gets the release.
  r.down(kSpace);
  r.up(kSpace);
  r.frame();
  EXPECT_TRUE(r.svc.Pressed("Jump"));
  EXPECT_TRUE(r.svc.Released("Jump"));
  EXPECT_FALSE(r.svc.Held("Jump"));
  r.svc.Tick();
  EXPECT_TRUE(r.svc.Pressed("Jump"));
  EXPECT_TRUE(r.svc.Held("Jump"));
  EXPECT_FALSE(r.svc.Released("Jump"));
  r.svc.EndTick();
  r.svc.Tick();
  EXPECT_FALSE(r.svc.Pressed("Jump"));
  EXPECT_TRUE(r.svc.Released("Jump"));
  r.svc.EndTick();

  // Press, release, press over three frames without a step: a press, then the second press.
  Rig q(oneButton());
  q.down(kSpace);
  q.frame();
  q.up(kSpace);
  q.frame();
  q.down(kSpace);
  q.frame();
  q.svc.Tick();
  EXPECT_TRUE(q.svc.Pressed("Jump"));
  q.svc.EndTick();
  // The second press gets a step of its own rather than being merged into the first.
  q.svc.Tick();
  EXPECT_TRUE(q.svc.Pressed("Jump"));
  q.svc.EndTick();
  // Both presses have been handed out, so no edge is left, but the key is still down and Held
  // remains true.
  q.svc.Tick();
  EXPECT_FALSE(q.svc.Pressed("Jump"));
  EXPECT_TRUE(q.svc.Held("Jump"));
}

TEST(InputService, Interactions) {
  // hold: Pressed once after 0.4 s, Held from then on, Released on letting go.
  {
    Rig r(oneButton("interaction=hold\n"));
    // The frame in which the key goes down counts toward the hold time. After f=2 the total is
    // 0.375 s, short of 0.4 s; after f=3 it is 0.5 s, so the press is reported there.
    r.dt = 0.125;
    r.down(kSpace);
    int firstPress = -1;
    for (int f = 0; f < 6; ++f) {
      r.frame();
      if (r.svc.Pressed("Jump") && firstPress < 0) firstPress = f;
    }
    EXPECT_EQ(firstPress, 3);
    EXPECT_TRUE(r.svc.Held("Jump"));
    r.up(kSpace);
    r.frame();
    EXPECT_TRUE(r.svc.Released("Jump"));
    // Letting go earlier reports nothing.
    r.down(kSpace);
    r.frame();
    r.up(kSpace);
    r.frame();
    EXPECT_FALSE(r.svc.Released("Jump"));
    EXPECT_FALSE(r.svc.Pressed("Jump"));
  }
  // tap: press and release within 0.2 s report both in the release frame; too slow, nothing.
  {
    Rig r(oneButton("interaction=tap\n"));
    r.dt = 0.05;
    r.down(kSpace);
    r.frame();
    // Whether it is a tap is known only on release, so the frame of the press must stay silent.
    EXPECT_FALSE(r.svc.Pressed("Jump"));
    r.up(kSpace);
    r.frame();
    EXPECT_TRUE(r.svc.Pressed("Jump") && r.svc.Released("Jump"));
    EXPECT_FALSE(r.svc.Held("Jump"));
    r.down(kSpace);
    r.frame();
    // With the frame before it, the key is down for six frames, or 0.3 s, which is too long for a
    // tap.
    for (int i = 0; i < 5; ++i) r.frame();
    r.up(kSpace);
    r.frame();
    EXPECT_FALSE(r.svc.Pressed("Jump"));
  }
  // double tap: the second press within 0.3 s fires; a third starts a new pair.
  {
    Rig r(oneButton("interaction=doubleTap\n"));
    r.dt = 0.05;
    std::vector<bool> fired;
    // Presses are two frames apart, 0.1 s, so each one is in time for the one before. The third
    // still must not fire, because the second press used up the pair.
    for (int i = 0; i < 3; ++i) {
      r.down(kSpace);
      r.frame();
      fired.push_back(r.svc.Pressed("Jump"));
      r.up(kSpace);
      r.frame();
    }
    EXPECT_EQ(fired, (std::vector<bool>{false, true, false}));
  }
  // toggle: the first press holds, the second releases.
  {
    Rig r(oneButton("interaction=toggle\n"));
    r.down(kSpace);
    r.frame();
    EXPECT_TRUE(r.svc.Held("Jump") && r.svc.Pressed("Jump"));
    // Letting go of the key does not change a toggled action; only the next press does.
    r.up(kSpace);
    r.frame();
    EXPECT_TRUE(r.svc.Held("Jump"));
    r.down(kSpace);
    r.frame();
    EXPECT_FALSE(r.svc.Held("Jump"));
    EXPECT_TRUE(r.svc.Released("Jump"));
  }
}

TEST(InputService, BufferAndConsume) {
  Rig r(oneButton());
  // Two frames after the press 0.125 s have passed, inside the 0.15 s window; three frames after
  // it 0.1875 s have passed, outside it.
  r.dt = 0.0625;
  r.down(kSpace);
  r.frame();
  r.up(kSpace);
  r.frame();
  r.frame();
  EXPECT_TRUE(r.svc.Buffered("Jump", 0.15f));
  r.frame();
  EXPECT_FALSE(r.svc.Buffered("Jump", 0.15f)) << "the window has passed";
  EXPECT_TRUE(r.svc.Buffered("Jump", 1));
  // The one second window still found the press just above, so its disappearance is due to
  // Consume.
  r.svc.Consume("Jump");
  EXPECT_FALSE(r.svc.Buffered("Jump", 1));

  r.down(kSpace);
  r.frame();
  EXPECT_TRUE(r.svc.Pressed("Jump"));
  // Consume takes away the press only; the key is still down and the action stays held.
  r.svc.Consume("Jump");
  EXPECT_FALSE(r.svc.Pressed("Jump"));
  EXPECT_TRUE(r.svc.Held("Jump"));
}

TEST(InputService, CompositesAndClamping) {
  Rig r(configOf("stack=[C]\naction {\n name=Move\n type=axis2\n bind=[\"Key.W/Key.S/Key.A/Key.D\"]\n}\n"
                 "action {\n name=Walk\n type=axis1\n bind=[\"Key.A/Key.D\", \"Key.F/Key.D\"]\n}\n"
                 "action {\n name=Trig\n type=button\n bind=[\"Pad.LT deadzone=0.1\"]\n}\n"
                 "context {\n name=C\n actions=[Move, Walk, Trig]\n}\n"));
  r.pad(1);
  // W and D together would make a vector of length about 1.41, which is brought back to 1. Up is
  // negative Y.
  r.down(kW);
  r.down(kD);
  r.padAxis(1, 4, 0.37f);
  r.frame();
  const Vec2 v = r.svc.Axis2("Move");
  EXPECT_GT(v.X, 0);
  EXPECT_LT(v.Y, 0);
  EXPECT_NEAR(v.Len(), 1.0f, 1e-6f);
  EXPECT_EQ(r.svc.Axis("Walk"), 1.0f) << "two bindings at full travel report 1, not 2";
  // The travel beyond the dead zone is stretched over the full range: (0.37 - 0.1) / (1 - 0.1) =
  // 0.3. At that value the button action has a reading but does not count as held.
  EXPECT_NEAR(r.svc.Axis("Trig"), 0.3f, 1e-6f);
  EXPECT_FALSE(r.svc.Held("Trig"));
}

TEST(InputService, ModifiersSticksPointerAndSmoothing) {
  Rig r(configOf("stack=[C]\naction {\n name=Save\n bind=[\"Key.Z+Key.S\"]\n}\n"
                 "action {\n name=Aim\n type=axis2\n bind=[\"Pad.LeftStick\"]\n}\n"
                 "action {\n name=Look\n type=pointerDelta\n sensitivity=2\n}\n"
                 "action {\n name=Where\n type=pointer\n}\n"
                 "action {\n name=Steer\n type=axis1\n bind=[\"Key.A/Key.D\"]\n smoothing=0.1\n}\n"
                 "context {\n name=C\n actions=[Save, Aim, Look, Where, Steer]\n}\n"));
  r.pad(1);
  r.down(kS);
  // The stick vector (0.1, 0.1) has length of about 0.14, and the dead zone is tested on that
  // length, not per axis.
  r.padAxis(1, 0, 0.1f);
  r.padAxis(1, 1, 0.1f);
  // The first pair is the position, read by Where; the second is the movement, which Look doubles
  // through its sensitivity to 6 and -8.
  r.st.ApplyMouseMove({30, 40}, {3, -4});
  r.down(kD);
  r.frame();
  EXPECT_FALSE(r.svc.Held("Save")) << "S without its modifier";
  EXPECT_EQ(r.svc.Axis2("Aim").X, 0.0f) << "inside the radial dead zone";
  EXPECT_EQ(r.svc.Axis2("Look").X, 6.0f);
  EXPECT_EQ(r.svc.Axis2("Look").Y, -8.0f);
  EXPECT_EQ(r.svc.Axis2("Where").X, 30.0f);
  // One frame of 1/60 s with a smoothing time of 0.1 s moves the value from 0 to about 0.154.
  EXPECT_NEAR(r.svc.Axis("Steer"), float(1 - std::exp(-(1.0 / 60) / 0.1)), 1e-6f) << "smoothed toward 1";
  EXPECT_TRUE(r.svc.Held("Steer")) << "held by the raw value, smoothing shapes only the value";
  r.down(29);  // Z
  // The vector (0.6, 0.8) has length 1, so the dead zone scaling must leave it unchanged.
  r.padAxis(1, 0, 0.6f);
  r.padAxis(1, 1, 0.8f);
  r.frame();
  EXPECT_TRUE(r.svc.Held("Save"));
  EXPECT_NEAR(r.svc.Axis2("Aim").X, 0.6f, 1e-6f) << "full travel stays full travel";
  EXPECT_NEAR(r.svc.Axis2("Aim").Y, 0.8f, 1e-6f);
  EXPECT_TRUE(r.svc.Held("Aim"));
  EXPECT_EQ(r.svc.PointerDelta().X, 0.0f) << "movement is per frame";
}

TEST(InputService, DevicesAndPlayers) {
  Config c = oneButton();
  c.Players = 2;
  c.Actions[0].Bindings.clear();
  Binding a;
  ASSERT_TRUE(ParseBinding("Pad.A", &a));
  c.Actions[0].Bindings.push_back(a);
  Rig r(c);
  std::vector<std::pair<int, int>> calls;
  // Listeners get the player and the device. Device numbers for pads are the slot plus one, so pad
  // 11 in slot 1 is device 2.
  r.svc.OnDeviceChanged([&](int p, int d) { calls.emplace_back(p, d); });
  EXPECT_EQ(r.svc.ActiveDevice(1), -1);
  r.pad(10);  // slot 0
  r.pad(11);  // slot 1
  r.frame();
  EXPECT_TRUE(r.svc.DeviceChanged());
  r.frame();
  // The flag lasts for the one frame in which the change was seen.
  EXPECT_FALSE(r.svc.DeviceChanged());
  // Player 0 has the keyboard only, so the first pad used goes to player 1.
  r.padButton(11, 0, true);
  r.frame();
  EXPECT_EQ(r.svc.ActiveDevice(1), 2);
  EXPECT_TRUE(r.svc.HeldP(1, "Jump"));
  EXPECT_FALSE(r.svc.HeldP(0, "Jump"));
  // Assigning a device moves it: the button never came up, yet the hold passes from player 1 to
  // player 0.
  r.svc.Assign(0, 2);
  r.frame();
  EXPECT_TRUE(r.svc.HeldP(0, "Jump"));
  EXPECT_FALSE(r.svc.HeldP(1, "Jump"));
  r.svc.Assign(1, 2);
  // Removing the pad takes it from player 1 and tells the listeners.
  calls.clear();
  r.st.ApplyPadRemoved(11);
  r.frame();
  EXPECT_TRUE(r.svc.DeviceChanged());
  EXPECT_EQ(r.svc.ActiveDevice(1), -1);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}}));
  r.padButton(10, 0, true);
  r.frame();
  EXPECT_EQ(r.svc.ActiveDevice(1), 1) << "player 1's set was empty again";

  // Player indexes outside the range answer false instead of failing.
  EXPECT_FALSE(r.svc.PressedP(2, "Jump"));
  EXPECT_FALSE(r.svc.PressedP(-1, "Jump"));
}

TEST(InputService, NotesActionsAndDevicesInTheEventRecorder) {
  Config c = oneButton();
  c.Players = 2;
  Rig r(c);
  engine::recorder::Recorder rec(32);
  r.svc.SetRecorder(&rec);
  r.down(kSpace);
  r.pad(5);
  r.frame();
  r.up(kSpace);
  r.frame();
  std::vector<engine::recorder::Record> got;
  rec.Snapshot(got);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& g : got) {
    EXPECT_EQ(g.Kind, engine::recorder::Kind::Action);
    seen.emplace_back(g.Name, g.Detail);
  }
  // The pad's note comes first although the key event was applied before it. Connecting a pad is
  // noted under the same kind as the actions.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"device 1", "pad connected"}, {"Jump", "p0 pressed"}, {"Jump", "p0 released"}}));
  // Nothing is noted when the recorder does not keep the kind.
  rec.Clear();
  // A zero mask selects no kind, so the press below must leave no record.
  rec.SetFilter(0, {});
  r.down(kSpace);
  r.frame();
  got.clear();
  rec.Snapshot(got);
  EXPECT_TRUE(got.empty());
}

TEST(InputService, GlyphFollowsTheDeviceInUse) {
  Config c = jumpFire(false);
  Rig r(c);
  r.pad(3);
  // Connecting a pad is not enough to switch the glyph; it has to be used first.
  EXPECT_EQ(r.svc.Glyph("Fire"), "[Space]");
  r.padButton(3, 0, true);
  r.frame();
  EXPECT_EQ(r.svc.Glyph("Fire"), "[A]");
  // The pad button is still down, so the glyph follows the latest device used and not the one
  // being held.
  r.down(kSpace);
  r.frame();
  EXPECT_EQ(r.svc.Glyph("Fire"), "[Space]");
  EXPECT_EQ(r.svc.Glyph("Nope"), "");
}

TEST(InputService, InjectionOverridesFromItsTick) {
  Rig r(oneButton());
  EXPECT_EQ(r.svc.Inject(0, "Ghost", 1).error().Text(), "engine.module: input: unknown action Ghost");
  EXPECT_EQ(r.svc.InjectP(1, 0, "Jump", 1, 0).error().Text(), "engine.module: input: player 1 is out of range");
  // No key is touched in this test, so the action can be held only between the two injected ticks.
  ASSERT_TRUE(r.svc.Inject(10, "Jump", 1));
  ASSERT_TRUE(r.svc.Inject(12, "Jump", 0));
  int pressedAt = -1;
  for (int f = 0; f < 14; ++f) {
    r.frame();
    if (r.svc.Pressed("Jump")) pressedAt = int(r.clock.Next);
    if (r.clock.Next == 11) {
      EXPECT_TRUE(r.svc.Held("Jump"));
    }
  }
  EXPECT_EQ(pressedAt, 10);
  EXPECT_FALSE(r.svc.Held("Jump")) << "the zero value returned the action to its bindings";
}

TEST(InputService, FrameAllocatesNothingOnceWarm) {
  Rig r(jumpFire(true));
  r.pad(1);
  // These frames let the service do its first-time allocations before the counter is read.
  for (int i = 0; i < 3; ++i) r.frame();
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 50; ++i) {
    // The loop mixes key edges, stick travel of 0, 0.4 and 0.8, and fixed steps, so the zero below
    // covers these paths and not just idle frames.
    if (i % 2) r.down(kSpace); else r.up(kSpace);
    r.padAxis(1, 0, float(i % 3) * 0.4f);
    r.frame();
    r.svc.Tick();
    r.svc.EndTick();
  }
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
}

TEST(InputService, KeyframesAndHash) {
  auto hashOf = [](Service& s) {
    core::rewind::Hasher h;
    s.Hash(h);
    return h.Sum();
  };
  Rig a(oneButton()), b(oneButton());
  for (Rig* r : {&a, &b}) {
    r->down(kSpace);
    r->frame();
  }
  EXPECT_EQ(hashOf(a.svc), hashOf(b.svc));
  auto key = a.svc.Capture(nullptr);
  // Tick 100 is far ahead and changes nothing yet, but the hash must already differ.
  ASSERT_TRUE(b.svc.Inject(100, "Jump", 1));
  EXPECT_NE(hashOf(a.svc), hashOf(b.svc)) << "a pending injection is state";

  a.up(kSpace);
  a.frame();
  const auto later = hashOf(a.svc);
  // Recording starts here so that the restore has something to end.
  a.svc.Record({});
  a.svc.Restore(*key);
  EXPECT_FALSE(a.svc.Recording()) << "a restore ends the recording";
  EXPECT_EQ(a.svc.StopRecording(), "");
  EXPECT_TRUE(a.svc.Held("Jump"));
  // The same input played from the restored keyframe must arrive at the same hash as the first
  // run.
  a.up(kSpace);
  a.frame();
  EXPECT_EQ(hashOf(a.svc), later);

  // Capturing again into the same keyframe allocates nothing.
  auto k2 = a.svc.Capture(key);
  const uint64_t before = core::stats::HeapAllocObjects();
  k2 = a.svc.Capture(k2);
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
  EXPECT_GT(k2->Size(), 0);
}

}  // namespace
}  // namespace vorn::modules::input
