// Shake: seeds and noise, trauma in and out, the shaken pose and the accessibility scale.
#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/provision.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

// Tests shake from its parts up to the drawn picture: the seed and noise functions alone, the
// trauma the service keeps per output, and the offset and rotation that reach a drawn view. The
// fixture opens a world with a camera "a" and runs one update of zero length, so the main output
// is set up before trauma is added. The last test works without the fixture and follows
// accessibility settings from the provisions through Init to the values the reader returns.
TEST(ShakeNoise, SeedsAndNoiseShape) {
  // The main output's seed is the FNV-1a offset basis through the mixer.
  uint32_t v = 0x811C9DC5u;
  // Commas run left to right, so each xor-shift and multiply works on the result before it; the
  // multiplies wrap as uint32_t.
  v ^= v >> 16, v *= 0x7FEB352Du, v ^= v >> 15, v *= 0x846CA68Bu, v ^= v >> 16;
  EXPECT_EQ(outputSeed(""), v);
  EXPECT_NE(outputSeed("map"), outputSeed(""));
  EXPECT_EQ(outputSeed("map"), outputSeed("map"));
  // Both ends start at 0, so the two 0.05 checks below pass only if samples really went that far
  // to either side.
  float lo = 0, hi = 0;
  for (int i = -300; i < 300; ++i) {
    EXPECT_EQ(noise1(7, float(i)), 0.0f) << "zero at whole numbers";
    const float n = noise1(7, float(i) + 0.37f);
    lo = std::min(lo, n), hi = std::max(hi, n);
  }
  EXPECT_GE(lo, -1);
  EXPECT_LE(hi, 1);
  EXPECT_LT(lo, -0.05f) << "it moves both ways";
  EXPECT_GT(hi, 0.05f);
  // 0.5 lies between whole numbers; at a whole number both seeds would give 0.
  EXPECT_NE(noise1(1, 0.5f), noise1(2, 0.5f));
}

struct Shake : ::testing::Test {
  World w;
  Service* c = nullptr;
  H a;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    a = w.Cam("a", 1);
    // Flush, transforms, update: the service must find the new camera and its world transform when
    // it runs.
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(0, 0);
  }
};

TEST_F(Shake, TraumaCapsFadesAndIgnoresNaN) {
  c->Shake("", 0.5f);
  c->Shake("", 0.8f);
  EXPECT_FLOAT_EQ(c->Trauma(""), 1);
  // A negative amount takes trauma away and stops at 0: 1 - 2 does not leave -1.
  c->Shake("", -2);
  EXPECT_FLOAT_EQ(c->Trauma(""), 0);
  c->Shake("", 0.6f);
  // The camera has no CameraShake2D yet, so the decay of 1.5 per second applies: 0.2 s costs 0.3.
  c->Update(0.2f, 0.2f);
  EXPECT_NEAR(c->Trauma(""), 0.3f, 1e-6);
  c->Update(0.2f, 0.2f);
  EXPECT_FLOAT_EQ(c->Trauma(""), 0) << "0.6 at 1.5 per second is gone after 0.4 s";
  c->Shake("nan", NAN);
  EXPECT_EQ(c->find("nan"), nullptr);
  EXPECT_FLOAT_EQ(c->Trauma("never"), 0);
  EXPECT_EQ(c->find("never"), nullptr);
  // Real time counts while the game is stopped; a Decay of 0 holds a hit.
  c->Shake("", 1);
  // Game time 0, real time 0.5 s: 1 - 1.5 * 0.5 = 0.25.
  c->Update(0, 0.5f);
  EXPECT_FLOAT_EQ(c->Trauma(""), 0.25f);
  auto* sh = scene::Add<CameraShake2D>(*w.s, a);
  *sh = DefaultShake();
  sh->Decay = 0;
  w.s->Flush();
  c->Update(1, 1);
  EXPECT_FLOAT_EQ(c->Trauma(""), 0.25f);
  c->ShakeNode(a, 0.25f);
  EXPECT_FLOAT_EQ(c->Trauma(""), 0.5f);
}

TEST_F(Shake, TheDrawnViewMovesByAmplitudeScaledNoise) {
  const H screen = w.Node("Screen");
  struct tc {
    float trauma, exponent, scale;
    bool reduced;
    float amp;  // expected amplitude
  };
  // amp is trauma to the exponent, times the scale: 0.5^2 * 0.5 = 0.125. An exponent below 1
  // counts as 1, the scale is held to 0..1, and reduced motion gives 0.
  for (const tc& t : {tc{0.5f, 2, 1, false, 0.25f}, tc{0.5f, 0.5f, 1, false, 0.5f}, tc{0.5f, 2, 2, false, 0.25f},
                      tc{0.5f, 2, 0.5f, false, 0.125f}, tc{0.5f, 2, 0, false, 0}, tc{0.5f, 2, -1, false, 0},
                      tc{0.5f, 2, 1, true, 0}}) {
    auto* sh = scene::Add<CameraShake2D>(*w.s, a);
    *sh = DefaultShake();
    sh->Exponent = t.exponent;
    sh->Decay = 0;
    w.s->Flush();
    c->SetAccessibility(t.scale, t.reduced);
    // Trauma is capped at 1, so -1 clears whatever the row before left.
    c->Shake("", -1);
    c->Shake("", t.trauma);
    c->Update(0.0123f, 0.0123f);
    const RenderView v = w.Draw(screen);
    const output& o = *c->find("");
    // X and rotation read separate noise channels, made by xoring the output's seed with 1 and 3.
    const float nx = noise1(o.seed ^ 1u, o.noiseT), nr = noise1(o.seed ^ 3u, o.noiseT);
    EXPECT_NEAR(v.Camera.Position.X, nx * 0.5f * t.amp, 1e-6) << t.exponent << " " << t.scale << " " << t.reduced;
    EXPECT_NEAR(v.Camera.Rotation, t.amp * nr * 0.05f, 1e-7);
    EXPECT_EQ(c->Logical("").Position.X, 0) << "shake never reaches the logical pose";
  }
}

TEST(ShakeAccess, TheLaterProvisionNamesTheSettingsTheReaderResolves) {
  namespace st = vorn::engine::settings;
  access none;
  EXPECT_EQ(none.read(), (std::pair<bool, float>{false, 1.0f})) << "no store: scale 1, motion on";

  st::Store store;
  auto desc = [](std::string id, schema::Kind k, schema::Value def) {
    st::Desc d;
    // Owner is cut out before id is moved from: "acc.shake" gives "acc".
    d.Owner = id.substr(0, id.find('.'));
    d.ID = std::move(id);
    d.Kind = k;
    d.Default = std::move(def);
    d.Flags = st::FlagUser;
    return d;
  };
  ASSERT_TRUE(store.Register(desc("acc.shake", schema::Kind::Float64, {.Kind = schema::Kind::Float64, .F = 0.5})));
  ASSERT_TRUE(store.Register(desc("acc.still", schema::Kind::Bool, {.Kind = schema::Kind::Bool, .I = 1})));
  store.Start();
  auto provide = [](std::string shake, std::string still) {
    return mod::provision{std::string(contracts::camera2d::AccessibilityKind),
                          mod::Provision{"acc", engine::ServiceValue(std::make_shared<contracts::camera2d::Accessibility>(
                                                    contracts::camera2d::Accessibility{shake, still}))}};
  };
  Module m;
  mod::InitContext ctx;
  ctx.Settings = &store;
  // "acc.later" is not registered, so the reduced-motion lookup finds nothing at first.
  ctx.provided = {provide("nobody.shake", "nobody.still"), provide("acc.shake", "acc.later")};
  ASSERT_TRUE(m.Init(ctx));
  EXPECT_EQ(m.acc->shakeID, "acc.shake") << "the later provision wins";
  EXPECT_EQ(m.acc->read(), (std::pair<bool, float>{false, 0.5f})) << "an unknown id reads as motion on";
  EXPECT_EQ(m.acc->reduced, 0u) << "and is looked up again at the next read";
  m.acc->reducedID = "acc.still";
  EXPECT_EQ(m.acc->read(), (std::pair<bool, float>{true, 0.5f}));
  mod::InitContext bare;
  ASSERT_TRUE(m.Init(bare));
  EXPECT_TRUE(m.acc->shakeID.empty()) << "Init starts the reader afresh";
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
