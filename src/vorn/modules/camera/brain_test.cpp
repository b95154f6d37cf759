// The brain: which camera drives an output, overrides, blends with their keys, ends and
// signals, time domains, and the blend arithmetic.
#include <cmath>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

struct Brain : ::testing::Test {
  World w;
  Service* c = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    ASSERT_NE(c, nullptr);
  }
  // Host handlers connect through the signal hub only while a script runtime runs.
  void WithScripts() {
    w.Link("package game\n");
    w.Start();
  }
  // Commits component and node changes, then runs one update of dt real and game time.
  void Step(float dt = 0.1f, float game = -1) {
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(game < 0 ? dt : game, dt);
  }
};

TEST_F(Brain, PriorityThenArenaSlotChoosesTheCamera) {
  // Added in reverse slot order: the store's order must not decide a tie.
  const H low = w.Node("low");
  const H high = w.Node("high");
  for (H n : {high, low}) {
    *scene::Add<VirtualCamera2D>(*w.s, n) = DefaultVirtual();
    w.vc(n).Priority = 5;
  }
  Step();
  EXPECT_EQ(c->Active(""), low) << "equal priorities: the lower node slot wins";
  EXPECT_TRUE(c->IsActive(low));
  EXPECT_FALSE(c->IsActive(high));
  w.vc(high).Priority = 6;
  Step();
  EXPECT_EQ(c->Active(""), high);
  EXPECT_EQ(c->Active("map"), H{}) << "an unknown output answers none";
  EXPECT_EQ(c->find("map"), nullptr) << "and is not created";
}

TEST_F(Brain, FirstCameraCutsLaterSwitchesBlendOverTheNewCamerasTime) {
  const H a = w.Cam("a", 1, {0, 0});
  w.vc(a).BlendTime = 2;
  Step();
  const output* o = c->find("");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->active, a);
  EXPECT_FALSE(o->blend.on) << "the first camera of an output is cut to";

  const H b = w.Cam("b", 2, {10, 0});
  w.vc(b).BlendTime = 0;
  Step();
  EXPECT_EQ(o->active, b);
  EXPECT_FALSE(o->blend.on) << "B's Blend Time of 0 cuts";

  w.vc(b).Priority = 0;
  Step(0);
  EXPECT_EQ(o->active, a);
  ASSERT_TRUE(o->blend.on) << "back to A over A's 2 seconds";
  EXPECT_EQ(o->blend.key, 1u);
  EXPECT_FLOAT_EQ(o->blend.dur, 2);
  EXPECT_EQ(o->blend.prev, b);
}

TEST_F(Brain, BlendToStopBlendCutAndRelease) {
  const H a = w.Cam("a", 1);
  const H b = w.Cam("b", 0, {10, 0});
  w.vc(b).BlendTime = 0;
  Step();
  ASSERT_EQ(c->Active(""), a);

  auto k = c->BlendTo(b, 1.5f, false);
  ASSERT_TRUE(k);
  EXPECT_GT(*k, 0u) << "a duration above 0 blends even though B's Blend Time is 0";
  EXPECT_EQ(c->Active(""), b) << "the override takes effect inside the call";
  EXPECT_FALSE(c->BlendDone(*k));
  EXPECT_TRUE(c->BlendDone(0));
  c->StopBlend(*k);
  EXPECT_TRUE(c->BlendDone(*k));
  EXPECT_EQ(c->Active(""), b);

  // Cut while a blend into B runs completes it at once.
  c->Release("", 1);
  ASSERT_EQ(c->Active(""), a);
  auto k2 = c->BlendTo(b, 1, false);
  ASSERT_TRUE(k2 && *k2 > *k);
  auto k3 = c->BlendTo(b, 0, true);
  ASSERT_TRUE(k3);
  EXPECT_EQ(*k3, 0u);
  EXPECT_TRUE(c->BlendDone(*k2));

  // The forced camera beats any priority, even the largest.
  w.vc(a).Priority = INT32_MAX;
  Step();
  EXPECT_EQ(c->Active(""), b);
  EXPECT_EQ(c->Release("nowhere", 1), 0u);
  EXPECT_EQ(c->find("nowhere"), nullptr);
}

TEST_F(Brain, BlendToRefusesDeadAndDisabledCameras) {
  const H plain = w.Node("plain");
  const H off = w.Cam("off", 1);
  w.s->SetEnabled(off, false);
  Step();
  struct tc {
    H n;
    std::string want;
  };
  for (const tc& t : {tc{plain, "camera: the node has no Virtual Camera 2D"}, tc{H{}, "the node has no Virtual"},
                      tc{off, "camera: the virtual camera is disabled"}}) {
    auto k = c->BlendTo(t.n, 1, false);
    ASSERT_FALSE(k);
    EXPECT_NE(k.error().Text().find(t.want), std::string::npos) << k.error().Text();
    EXPECT_NE(k.error().Text().find("engine.module"), std::string::npos);
  }
  EXPECT_EQ(c->find(""), nullptr) << "a refused call changes nothing";
}

TEST_F(Brain, DurationsThatAreNotFiniteUseTheBlendTimeSoTheBlendEnds) {
  const H a = w.Cam("a", 1);
  const H b = w.Cam("b", 0, {4, 0});
  w.vc(b).BlendTime = 0.25f;
  Step();
  for (float s : {NAN, INFINITY, -INFINITY}) {
    c->Release("", 0);
    Step();
    ASSERT_EQ(c->Active(""), a);
    auto k = c->BlendTo(b, s, false);
    ASSERT_TRUE(k);
    ASSERT_GT(*k, 0u) << s;
    EXPECT_FLOAT_EQ(c->find("")->blend.dur, 0.25f) << s;
    Step(0.3f);
    EXPECT_TRUE(c->BlendDone(*k)) << s;
  }
  // With a Blend Time of 0 as well, the switch is a cut.
  w.vc(b).BlendTime = 0;
  w.vc(a).BlendTime = 0;
  c->Release("", 0);
  Step();
  auto k = c->BlendTo(b, NAN, false);
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, 0u);
  EXPECT_EQ(c->Release("", NAN), 0u) << "releasing with NaN cuts back too";
}

TEST_F(Brain, DisablingTheForcedCameraEndsTheOverride) {
  const H a = w.Cam("a", 5);
  const H b = w.Cam("b", 0);
  Step();
  ASSERT_TRUE(c->BlendTo(b, 0, true));
  w.s->SetEnabled(b, false);
  Step();
  EXPECT_EQ(c->Active(""), a);
  w.s->SetEnabled(b, true);
  Step();
  EXPECT_EQ(c->Active(""), a) << "enabling it again does not restore the override";
}

TEST_F(Brain, TimeDomainsAndTheEndAtExactlyOne) {
  const H a = w.Cam("a", 1);
  const H b = w.Cam("b", 0);
  w.vc(b).BlendTime = 1;
  Step();
  // Game time: a time scale of 0 holds the blend.
  w.vc(b).TimeDomain = TimeDomain::Game;
  auto k = c->BlendTo(b, 0, false);
  ASSERT_TRUE(k && *k);
  Step(0.5f, 0);
  EXPECT_FLOAT_EQ(c->find("")->blend.t, 0);
  Step(0.75f, 0.75f);
  EXPECT_FLOAT_EQ(c->find("")->blend.t, 0.75f);
  Step(0.25f, 0.25f);
  EXPECT_TRUE(c->BlendDone(*k)) << "t reaching exactly 1 ends the blend";
  EXPECT_FLOAT_EQ(c->find("")->blend.t, 1) << "t keeps its last value";
  // Unscaled: real time counts while the game time is 0.
  w.vc(a).Priority = 3;
  c->Release("", 1);
  Step(1.0f, 0);
  EXPECT_EQ(c->Active(""), a);
  EXPECT_FALSE(c->find("")->blend.on);
}

TEST_F(Brain, BlendKeysCountStartedBlendsAcrossOutputs) {
  const H a = w.Cam("a", 1), b = w.Cam("b", 0);
  const H m1 = w.Cam("m1", 1, {}, "map"), m2 = w.Cam("m2", 0, {}, "map");
  Step();
  auto k1 = c->BlendTo(b, 1, false);
  auto cut = c->BlendTo(m2, 0, true);
  auto k2 = c->BlendTo(m2, 0, false);  // already active: no switch
  auto k3 = c->BlendTo(m1, 2, false);
  ASSERT_TRUE(k1 && cut && k2 && k3);
  EXPECT_EQ(*k1, 1u);
  EXPECT_EQ(*cut, 0u) << "cuts take no key";
  EXPECT_EQ(*k2, 0u);
  EXPECT_EQ(*k3, 2u);
  (void)a;
}

TEST_F(Brain, ASwitchMidBlendReportsNotFinishedAndStartsFromTheShownPose) {
  ASSERT_NO_FATAL_FAILURE(WithScripts());
  const H a = w.Cam("a", 1, {0, 0});
  const H b = w.Cam("b", 0, {10, 0});
  const H d = w.Cam("d", 0, {-10, 0});
  Step();
  w.Draw(a);
  auto k = c->BlendTo(b, 1, false);
  ASSERT_TRUE(k && *k);
  std::vector<int> heard;
  ASSERT_NE(c->Hub(), nullptr);
  EXPECT_NE(c->OnBlendCompleted(*k, [&](bool f) { heard.push_back(f ? 1 : 0); }).A, 0u);
  w.vc(b).BlendCurve = core::curve::Curve{};  // linear, so the shown pose is easy to tell
  Step(0.5f);
  const RenderView mid = w.Draw(a);
  EXPECT_NEAR(mid.Camera.Position.X, 5, 1e-4);
  auto k2 = c->BlendTo(d, 1, false);
  ASSERT_TRUE(k2);
  EXPECT_EQ(heard, std::vector<int>{0}) << "the interrupted blend reports finished false";
  EXPECT_FLOAT_EQ(c->find("")->blend.from.Position.X, 5) << "the new blend starts where the view is";
  EXPECT_EQ(c->OnBlendCompleted(*k, [](bool) {}).A, 0u) << "an ended blend gets no connection";
}

// A handler that ends inside the update runs script code; here it forces another camera on
// a new output, which appends to the output list the update is walking.
TEST_F(Brain, HandlersInsideTheUpdateMayChangeTheOutputs) {
  ASSERT_NO_FATAL_FAILURE(WithScripts());
  const H a = w.Cam("a", 1), b = w.Cam("b", 0);
  const H m = w.Cam("m", 0, {}, "late");
  (void)a;
  Step();
  auto k = c->BlendTo(b, 0.1f, false);
  ASSERT_TRUE(k && *k);
  bool ran = false;
  c->OnBlendCompleted(*k, [&](bool finished) {
    ran = finished;
    c->Shake("brand-new", 0.5f);
    (void)c->BlendTo(m, 0, true);
    c->StopBlend(*k);
  });
  Step(0.2f);
  EXPECT_TRUE(ran);
  EXPECT_FLOAT_EQ(c->Trauma("brand-new"), 0.5f);
  EXPECT_EQ(c->Active("late"), m);
}

TEST(BlendMath, RotationZoomAndCurves) {
  // Rotation from 3 to -3 turns through pi by 2pi - 6.
  const Pose r = lerpPose({{0, 0}, 3.0f, 1}, {{0, 0}, -3.0f, 1}, 1);
  EXPECT_NEAR(r.Rotation, 3.0f + 0.2831853f, 1e-5);
  struct tc {
    float a, b, t, want;
  };
  for (const tc& t : {tc{1, 4, 0.5f, 2}, tc{0, 4, 0.5f, 2}, tc{4, 1, 0, 4}, tc{2, 8, 1, 8}, tc{-1, 3, 0.5f, 1}})
    EXPECT_NEAR(logLerp(t.a, t.b, t.t), t.want, 1e-5) << t.a << " " << t.b << " " << t.t;
}

TEST_F(Brain, ABlendCurveWithKeysIsStretchedOverTheBlend) {
  const H a = w.Cam("a", 1, {0, 0});
  const H b = w.Cam("b", 0, {10, 0});
  Step();
  w.Draw(a);
  core::curve::Key k0{}, k1{};
  k0.T = 2, k0.V = 0, k0.Interp = core::curve::Interp::Linear;
  k1.T = 4, k1.V = 1;
  w.vc(b).BlendCurve = core::curve::Keyed({k0, k1});
  ASSERT_TRUE(c->BlendTo(b, 1, false));
  Step(0.5f);
  EXPECT_NEAR(w.Draw(a).Camera.Position.X, 5, 1e-4) << "time 3 of keys 2..4 halfway through";
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
