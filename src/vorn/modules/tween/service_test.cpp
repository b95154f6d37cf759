/*
 * Runs the tween service inside a small play world and checks tweens, timers and actions from the
 * outside. Time moves just when a test calls `Step`, so expected values can be worked out by hand
 * from durations and step sizes. The fixture supplies one node with a health component, and its
 * helper starts a tween on that component and records in `ends` how each one finishes. Signals
 * travel through the script runtime, so the fixture has to run a script package before it connects
 * handlers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/modules/spawn/fixture_test.hpp"
#include "vorn/modules/tween/tween.hpp"

namespace vorn::modules::tween {
namespace {

using spawn::testing::Health;
using H = scene::NodeHandle;

// A play world with the tween module and one node carrying test.Health (hp 5, max 9).
class Tweens : public ::testing::Test {
 protected:
  void SetUp() override {
    w.Open(true, {std::make_shared<Module>()});
    w.Run("package game\n", {});  // signals reach host handlers through the script runtime
    svc = Of(w.world);
    ASSERT_NE(svc, nullptr);
    n = w.s->Create2D(w.s->Root(), "N");
    auto* h = scene::Add<Health>(*w.s, n);
    h->hp = 5;
    h->max = 9;
    w.s->Flush();
  }
  float hp() { return w.health(n)->hp; }
  // Starts a tween of hp and records how it ends.
  Handle hpTo(float to, float dur, Options o = {}) {
    // A refused start is reported and returns a zero handle, so no handler is connected to a tween
    // that does not exist.
    auto h = svc->ToFloat(n, "test.Health.hp", to, dur, o);
    EXPECT_TRUE(h) << h.error().Text();
    if (!h) return {};
    svc->OnCompleted(*h, [this](bool ok) { ends.push_back(ok); });
    return *h;
  }
  spawn::testing::World w;
  Service* svc = nullptr;
  H n;
  std::vector<bool> ends;
};

TEST_F(Tweens, ATweenRunsToItsTargetAndCompletes) {
  Handle t = hpTo(10, 1);
  svc->Step(false, 0.5f);
  EXPECT_FLOAT_EQ(hp(), 7.5f);
  svc->Step(true, 0.5f);  // another time mode: untouched
  EXPECT_FLOAT_EQ(hp(), 7.5f);
  // The total is 1.1 of a duration of 1, yet the value lands exactly on 10 because the last write
  // uses the target itself.
  svc->Step(false, 0.6f);
  EXPECT_FLOAT_EQ(hp(), 10);
  EXPECT_TRUE(svc->Done(t));
  EXPECT_EQ(ends, std::vector<bool>{true});
  // A stale handle is ignored by every command and reads as done.
  svc->Stop(t);
  svc->SetDelay(t, 1);
  svc->SetLegs(t, 3, true);
  EXPECT_TRUE(svc->OnCompleted(t, [](bool) {}).IsZero());
  EXPECT_EQ(svc->Tweens(), 0);
}

TEST_F(Tweens, LegsPingPongAndLongSteps) {
  // A negative `want` means that the value is not checked, for rows where the position within a
  // tiny leg is of no interest.
  struct tc {
    const char* name;
    float dur;
    int32_t legs;
    bool ping;
    float step;
    int steps;
    float want;
    bool done;
  };
  // The row with three and a half legs passes three and turns each time, so it is halfway back
  // from 10 to 5, at 7.5. A duration of 1e-30 packs about 1e30 legs into one second, more than
  // even two thousand million, so those rows finish at once: an even count ends on the start value
  // 5, an odd one on 10.
  for (const tc& c : {
           tc{"zero duration endless", 0, -1, false, 0.1f, 1, 10, true},
           tc{"there and back", 1, 2, true, 0.5f, 5, 5, true},
           tc{"three legs end on the target", 1, 3, true, 0.5f, 7, 10, true},
           tc{"legs passed in one step", 1, 3, true, 3.5f, 1, 10, true},
           tc{"endless, three and a half legs", 1, -1, true, 3.5f, 1, 7.5f, false},
           tc{"endless, too short to move time on", 1e-30f, -1, false, 1, 1, -1, false},
           tc{"many legs, too short to move time on", 1e-30f, 2000000000, true, 1, 1, 5, true},
           tc{"odd many legs, too short to move time on", 1e-30f, 2000000001, true, 1, 1, 10, true},
       }) {
    ends.clear();
    w.health(n)->hp = 5;
    Handle t = hpTo(10, c.dur, Options{.Legs = c.legs, .PingPong = c.ping});
    // Some rows step on after the end; the tween is gone by then and the value must stay.
    for (int i = 0; i < c.steps; i++) svc->Step(false, c.step);
    if (c.want >= 0) {
      EXPECT_FLOAT_EQ(hp(), c.want) << c.name;
    }
    EXPECT_EQ(svc->Done(t), c.done) << c.name;
    // Endless rows are still running here and must not reach into the next row.
    svc->Stop(t);
  }
}

TEST_F(Tweens, ADelayReadsTheStartLate) {
  // Half a second of delay, then from the value found at that moment to 10 in one second.
  Handle t = hpTo(10, 1, Options{.Delay = 0.5f});
  svc->Step(false, 0.25f);
  w.health(n)->hp = 0;  // the start value is read when the delay has run out
  svc->Step(false, 0.5f);
  EXPECT_FLOAT_EQ(hp(), 2.5f);  // the overshoot of 0.25 already moved it
  svc->SetDelay(t, 5);          // too late: the start was read
  // The tween is now 0.5 in, halfway from 0 to 10. Had the late delay been accepted, the value
  // would still be 2.5.
  svc->Step(false, 0.25f);
  EXPECT_FLOAT_EQ(hp(), 5);
}

TEST_F(Tweens, ANewTweenOfTheSamePropertyReplacesTheOld) {
  // The old tween is ended inside the second start, without any step, so its handler has already
  // run when the checks below are made.
  Handle a = hpTo(10, 1);
  Handle b = hpTo(0, 1);
  EXPECT_TRUE(svc->Done(a));
  EXPECT_EQ(ends, std::vector<bool>{false});
  EXPECT_EQ(b.Index, a.Index);  // the freed slot, next generation
  EXPECT_NE(b.Gen, a.Gen);
  // One lane and the whole value run side by side.
  auto x = svc->ToFloat(n, "transform.position.x", 4, 1, {});
  auto p = svc->Position(n, {1, 1}, 1, {});
  ASSERT_TRUE(x && p);
  EXPECT_TRUE(svc->Running(*x));
  EXPECT_TRUE(svc->Running(*p));
}

TEST_F(Tweens, StartFailuresLeaveNoTween) {
  H gone = w.s->Create2D(w.s->Root(), "Gone");
  w.s->Destroy(gone);
  H three = w.s->Create3D(w.s->Root(), "Three");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct tc {
    H node;
    std::string path;
    bool vec2;
    float dur, delay;
    std::string want;
  };
  // The wanted texts are searched for as parts of the message, so a row may give just the piece
  // that matters. The last row fails because the position of a 3D node does not fit two lanes.
  for (const tc& c : {
           tc{gone, "test.Health.hp", false, 1, 0, "scene.dead_node: tween: the node is nil or destroyed"},
           tc{n, "test.Health.hp", false, -1, 0,
              "engine.module: tween: test.Health.hp: duration and delay must be zero or positive path=test.Health.hp"},
           tc{n, "test.Health.hp", false, 1, nan, "duration and delay must be zero or positive"},
           tc{n, "test.Health.nope", false, 1, 0, "engine.module: tween: test.Health.nope: "},
           tc{n, "test.Health.hp", true, 1, 0, "the value does not match the type of the property"},
           tc{three, "transform.position", true, 1, 0, "the value does not match the type of the property"},
       }) {
    auto r = c.vec2 ? svc->ToVec2(c.node, c.path, {1, 1}, c.dur, Options{.Delay = c.delay})
                    : svc->ToFloat(c.node, c.path, 1, c.dur, Options{.Delay = c.delay});
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << r.error().Text();
  }
  // Every refusal comes before a slot is taken, so the count stays at zero.
  EXPECT_EQ(svc->Tweens(), 0);
  // The integer field takes a float tween.
  EXPECT_TRUE(svc->ToFloat(n, "test.Health.max", 1, 1, {}));
}

TEST_F(Tweens, ATweenOfADestroyedNodeEndsUnfinished) {
  Handle t = hpTo(10, 1);
  w.s->Destroy(n);
  // The service learns of the lost node while stepping, and it reports the ending as not
  // completed.
  svc->Step(false, 0.1f);
  EXPECT_TRUE(svc->Done(t));
  EXPECT_EQ(ends, std::vector<bool>{false});
}

TEST_F(Tweens, AQuaternionTurnsTheShortWay) {
  H three = w.s->Create3D(w.s->Root(), "Three");
  const float s = std::sqrt(0.5f);
  w.s->SetRotation3D(three, {0, 0, 0, 1});
  // (0, 0, -s, -s) is a quarter turn written on the far side of the sphere.
  auto t = svc->ToQuat(three, "transform.rotation", core::mathx::Quat{0, 0, -s, -s}, 1, {});
  ASSERT_TRUE(t) << t.error().Text();
  // The dot product with the start is -0.707, so the target is negated to (0, 0, s, s). The
  // halfway blend (0, 0, 0.354, 0.854) has length 0.924, and scaling it to one gives z 0.383 and w
  // 0.924.
  svc->Step(false, 0.5f);
  auto q = w.s->Local3D(three).Rotation;
  EXPECT_NEAR(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W, 1, 1e-5);
  EXPECT_GT(q.W, 0.9f);  // about an eighth of a turn, not seven eighths
  EXPECT_NEAR(std::abs(q.Z), 0.3827f, 1e-3);
}

TEST_F(Tweens, TimersFireRepeatAndCool) {
  auto endless = svc->StartTimer(0.1f, TimerOptions{.Repeat = -1});
  ASSERT_TRUE(endless);
  std::vector<int64_t> fired;
  svc->OnFired(*endless, [&](int64_t c) { fired.push_back(c); });
  // The time left goes from 0.1 to -0.25, and each firing adds 0.1: -0.15, -0.05, 0.05. That makes
  // three firings with 0.05 remaining.
  svc->Step(false, 0.35f);
  EXPECT_EQ(fired, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_NEAR(svc->Remaining(*endless), 0.05f, 1e-5);

  auto once = svc->StartTimer(0.1f, {});
  svc->Step(false, 0.2f);
  // A timer that is not kept loses its slot on its last firing. Its handle then counts as done,
  // but neither as ready nor as something to restart.
  EXPECT_TRUE(svc->TimerDone(*once));
  EXPECT_FALSE(svc->Ready(*once));
  EXPECT_FALSE(svc->Restart(*once));

  auto cool = svc->Cooldown(0.4f, {});
  // A cooldown starts out ready. Using it restarts the wait, so a second use straight after it
  // fails.
  EXPECT_TRUE(svc->Ready(*cool));
  EXPECT_TRUE(svc->Use(*cool));
  EXPECT_FALSE(svc->Use(*cool));
  svc->Step(false, 0.5f);
  EXPECT_TRUE(svc->Use(*cool));
  // Just one wait has run out so far; being ready at the start does not count as a firing.
  EXPECT_EQ(svc->Fired(*cool), 1u);

  // An endless timer too short to move time on fires a bounded number of times a step.
  auto tiny = svc->StartTimer(1e-30f, TimerOptions{.Repeat = -1});
  svc->Step(false, 1);
  EXPECT_EQ(svc->Fired(*tiny), uint32_t(kMaxPerStep));
  // Firings beyond the cap are dropped, and the timer must be left with time to wait instead of
  // being overdue.
  EXPECT_GT(svc->Remaining(*tiny), 0);

  EXPECT_FALSE(svc->StartTimer(-1, {}));
  svc->Validate().value();
}

TEST_F(Tweens, ASequenceRunsItsStepsInTurnAndGoesOnPastAStoppedOne) {
  Handle first = hpTo(10, 1);
  auto second = svc->ToFloat(n, "test.Health.max", 0, 1, {});
  Handle seq = svc->Sequence({});
  ASSERT_TRUE(svc->ThenTween(seq, first));
  ASSERT_TRUE(svc->Wait(seq, 0.5f));
  ASSERT_TRUE(svc->ThenTween(seq, *second));
  std::vector<bool> done;
  svc->OnActionCompleted(seq, [&](bool ok) { done.push_back(ok); });
  // This step starts the sequence and also moves its first tween, because actions are stepped
  // before tweens.
  svc->Step(false, 0.5f);
  EXPECT_FLOAT_EQ(hp(), 7.5f);
  EXPECT_EQ(w.health(n)->max, 9);  // held for its turn
  // Stopping the first tween moves the sequence on to the wait without a step.
  svc->Stop(first);
  // The wait runs out after the tweens have been stepped, so the last tween is released now but
  // moves in the next step.
  svc->Step(false, 0.5f);  // the wait
  svc->Step(false, 1);     // the last tween
  EXPECT_EQ(w.health(n)->max, 0);
  // The sequence counts as completed although one of its steps was stopped.
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_TRUE(svc->ActionDone(seq));
}

TEST_F(Tweens, ActionStepsAreRefusedWhereTheyWouldBreakTheTree) {
  Handle t = hpTo(10, 1);
  Handle a = svc->Sequence({}), b = svc->Sequence({}), c = svc->Parallel({});
  ASSERT_TRUE(svc->ThenTween(a, t));
  // The tween has not moved yet; it is refused because it already belongs to the first action.
  auto twice = svc->ThenTween(b, t);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(), "engine.module: action: the tween has already started or belongs to another action");
  EXPECT_FALSE(svc->ThenAction(a, a));
  // b inside a, then a inside b would close a ring; c inside b inside a is fine.
  ASSERT_TRUE(svc->ThenAction(a, b));
  auto ring = svc->ThenAction(b, a);
  ASSERT_FALSE(ring);
  ASSERT_TRUE(svc->ThenAction(b, c));
  // The check walks through more than one level: from c to its parent b, and from there to a.
  EXPECT_FALSE(svc->ThenAction(c, a));
  // A step of zero time is enough to start the action and close it to new steps.
  svc->Step(false, 0);
  auto late = svc->ThenAction(a, svc->Sequence({}));
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().Text().find("steps can be added only before the action starts"), std::string::npos);
  // Stopping the root stops everything below it once.
  svc->StopAction(a);
  EXPECT_TRUE(svc->ActionDone(a) && svc->ActionDone(b) && svc->ActionDone(c) && svc->Done(t));
}

TEST_F(Tweens, AnEmptyActionEndsAtOnceAndAnOwnerlessOneEndsWithItsOwner) {
  Handle empty = svc->Parallel({});
  H owner = w.s->Create2D(w.s->Root(), "Owner");
  Handle owned = svc->Sequence(owner);
  auto tm = svc->StartTimer(5, {});
  ASSERT_TRUE(svc->ThenTimer(owned, *tm));
  // The empty action completes in its first step, while the other one starts its timer of five
  // seconds.
  svc->Step(false, 0.1f);
  EXPECT_TRUE(svc->ActionDone(empty));
  EXPECT_FALSE(svc->ActionDone(owned));
  w.s->Destroy(owner);
  svc->Step(false, 0.1f);
  EXPECT_TRUE(svc->ActionDone(owned));
  // The timer has no owner of its own; it ends because the stopped action cancels it.
  EXPECT_TRUE(svc->TimerDone(*tm));
}

TEST_F(Tweens, KeyframesRestoreTheHashedState) {
  core::curve::Curve cv{.Ease = core::curve::Easing::None, .Keys = {}, .Pre = {}, .Post = {}};
  cv.Keys.push_back({0, 0, 0, 0, {}, {}});
  cv.Keys.push_back({2, 1, 0, 0, {}, {}});
  // An endless tween is still running after each of the steps below, so there is always something
  // to restore and compare.
  hpTo(10, 1, Options{.Curve = &cv, .Legs = -1, .PingPong = true});
  Handle seq = svc->Sequence({});
  ASSERT_TRUE(svc->Wait(seq, 1));
  (void)svc->StartTimer(0.3f, TimerOptions{.Repeat = 4});
  svc->Step(false, 0.25f);
  auto hashOf = [&] {
    core::rewind::Hasher h;
    svc->Hash(h);
    return h.Sum();
  };
  auto key = svc->Capture(nullptr);
  const auto at = hashOf();
  // The health value belongs to the node and not to the service, so the test keeps it and puts it
  // back by hand.
  const float hpAt = hp();
  svc->Step(false, 0.6f);
  // Replaces the running tween, so the restore has to bring back a tween that has since ended.
  hpTo(1, 1);
  EXPECT_NE(hashOf(), at);
  svc->Restore(*key);
  EXPECT_EQ(hashOf(), at);
  // The restored tween goes on as the original did.
  w.health(n)->hp = hpAt;
  svc->Step(false, 0.6f);
  const float once = hp();
  // The same step is run twice from the same key, and both runs must give the same value.
  svc->Restore(*key);
  w.health(n)->hp = hpAt;
  svc->Step(false, 0.6f);
  EXPECT_FLOAT_EQ(hp(), once);
  // Given an existing key, the capture must hand back that same object, although the service has
  // moved on since it was filled.
  EXPECT_EQ(svc->Capture(key).get(), key.get());
}

}  // namespace
}  // namespace vorn::modules::tween
