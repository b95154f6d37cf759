/*
 * Checks the particle component as plain data: validation, flipbook frame choice, gradient
 * sampling, cloning and comparison. No pool, resolver or renderer takes part. Component cases
 * start from DefaultParticleSystem2D and edit it, so a failure points at the edit. Validate gives
 * one message, while InvalidFields gives the keys of the offending fields; the tests hold both
 * against the same value, so the two cannot drift apart on what counts as valid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "vorn/modules/particles/particles.hpp"

namespace vorn::modules::particles {
namespace {

namespace curve = vorn::core::curve;
using Edit = std::function<void(ParticleSystem2D&)>;

// Success becomes an empty string, so a table row can hold one expected text for both outcomes.
std::string validateText(const ParticleSystem2D& p) {
  auto ok = Validate(p);
  return ok ? "" : ok.error().Text();
}

// Keys are stored in the order given, with both slopes left at 0 and no tangent pass run here.
// That is enough for rows that test key times and counts, but not for checking sampled values.
curve::Curve keys(std::vector<std::pair<float, float>> kv) {
  curve::Curve c{};
  for (auto [t, v] : kv) c.Keys.push_back({t, v, 0, 0, curve::Interp::Bezier, curve::Tangent::Auto});
  return c;
}

TEST(ParticleComponent, DefaultsAreValidAndTheAlphaCurveFallsLinearly) {
  const ParticleSystem2D p = DefaultParticleSystem2D();
  EXPECT_EQ(validateText(p), "");
  EXPECT_TRUE(InvalidFields(p).empty());
  ASSERT_EQ(p.AlphaOverLife.Keys.size(), 2u);
  // A straight fall from 1 to 0 over a life of length 1 has slope -1, so a quarter of the way
  // through, alpha is 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(p.AlphaOverLife.Keys[0].Out, -1);
  EXPECT_FLOAT_EQ(p.AlphaOverLife.EvalClamped(0.25f), 0.75f);
  EXPECT_EQ(p.MaxParticles, 64);
  EXPECT_FLOAT_EQ(p.Direction, -1.5707964f);
}

TEST(ParticleComponent, ValidateReportsTheFirstBrokenRuleAndInvalidFieldsNamesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct tc {
    const char* name;
    Edit edit;
    std::string msg;    // empty: valid
    const char* field;  // the key InvalidFields must name
  };
  // Neighbouring rows often sit on both sides of a limit, such as 65536 accepted and 65537
  // refused, which pins the bound as inclusive. A changed message or limit has to be changed here
  // too.
  const std::vector<tc> cases = {
      {"max 65536", [](auto& p) { p.MaxParticles = 65536; }, "", nullptr},
      {"max 0", [](auto& p) { p.MaxParticles = 0; }, "maxParticles must be between 1 and 65536", "maxParticles"},
      {"max 65537", [](auto& p) { p.MaxParticles = 65537; }, "maxParticles must be between 1 and 65536", "maxParticles"},
      {"lifetime from 0", [](auto& p) { p.Lifetime = {0, 1}; }, "lifetime must be an ordered positive range", "lifetime"},
      {"speed reversed", [](auto& p) { p.Speed = {2, 1}; }, "speed must be an ordered nonnegative range", "speed"},
      {"speed zero", [](auto& p) { p.Speed = {0, 0}; }, "", nullptr},
      {"spread 2pi", [](auto& p) { p.Spread = 6.2831855f; }, "", nullptr},
      {"spread above", [](auto& p) { p.Spread = std::nextafter(6.2831855f, 10.f); },
       "spread must be in [0, 2\u03c0] and direction must be finite", "spread"},
      {"duration 0 without loop",
       [](auto& p) {
         // Looping is turned off to show that a one-shot effect needs a positive duration as well.
         p.Duration = 0;
         p.Loop = false;
       },
       "duration must be finite and positive", "duration"},
      {"two frames at 0 fps",
       [](auto& p) {
         // With two frames the rate matters, and the key named is frameFPS. The row with 1025
         // frames expects the same message but blames frames instead.
         p.Frames.resize(2);
         p.FrameFPS = 0;
       },
       "flipbooks require a finite positive fps and at most 1024 frames", "frameFPS"},
      {"one frame at 0 fps",
       [](auto& p) {
         // A single frame has nothing to advance to, so a rate of 0 is accepted.
         p.Frames.resize(1);
         p.FrameFPS = 0;
       },
       "", nullptr},
      {"1025 frames", [](auto& p) { p.Frames.resize(1025); },
       "flipbooks require a finite positive fps and at most 1024 frames", "frames"},
      {"reduced rate 1.5", [](auto& p) { p.ReducedRate = 1.5f; }, "invalid particle sorting or reduced motion policy",
       "reducedRate"},
      {"zero plane normal on",
       [](auto& p) {
         // A zero normal gives the plane no direction. It is refused while the plane is enabled;
         // the next row has the same normal with the plane left off and passes.
         p.PlaneEnabled = true;
         p.PlaneNormal = {0, 0};
       },
       "invalid particle kill boundary", "planeNormal"},
      {"zero plane normal off", [](auto& p) { p.PlaneNormal = {0, 0}; }, "", nullptr},
      {"layer bounds",
       [](auto& p) {
         p.Layer = -2048;
         p.Order = 2047;
       },
       "", nullptr},
      {"layer 2048", [](auto& p) { p.Layer = 2048; }, "particle layer and order must fit the sprite painter key", "layer"},
      {"alpha 1.2", [](auto& p) { p.Color.A = 1.2f; }, "color must be finite with alpha in [0,1]", "color"},
      {"red 3", [](auto& p) { p.Color.R = 3; }, "", nullptr},
      {"equal burst times", [](auto& p) { p.Bursts = {{0.5f, 3}, {0.5f, 2}}; }, "", nullptr},
      {"burst at duration", [](auto& p) { p.Bursts = {{1, 3}}; },
       "burst keys require ordered times in [0,duration) and integer counts in [0,65536]", "bursts"},
      {"burst of 2.5", [](auto& p) { p.Bursts = {{0, 2.5f}}; },
       "burst keys require ordered times in [0,duration) and integer counts in [0,65536]", "bursts"},
      {"burst of 65537", [](auto& p) { p.Bursts = {{0, 65537}}; },
       "burst keys require ordered times in [0,duration) and integer counts in [0,65536]", "bursts"},
      {"burst of 65536", [](auto& p) { p.Bursts = {{0, 65536}}; }, "", nullptr},
      {"129 bursts", [](auto& p) { p.Bursts.assign(129, Vec2{0, 1}); }, "at most 128 burst keys per cycle", "bursts"},
      {"gradient equal times", [](auto& p) { p.ColorOverLife = {{0.5f, {1, 1, 1, 1}}, {0.5f, {1, 1, 1, 1}}}; },
       "gradient requires finite colors and ordered times within [0,1]", "colorOverLife"},
      {"gradient at 1.01", [](auto& p) { p.ColorOverLife = {{1.01f, {1, 1, 1, 1}}}; },
       "gradient requires finite colors and ordered times within [0,1]", "colorOverLife"},
      {"velocity key at 1.5", [](auto& p) { p.VelocityOverLife = keys({{1.5f, 1}}); },
       "invalid over-life curve or gradient", "velocityOverLife"},
      {"size key at 1.5", [](auto& p) { p.SizeOverLife = keys({{1.5f, 1}}); },
       "life curves require finite ordered keys within [0,1]", "sizeOverLife"},
      {"257 keys",
       [](auto& p) {
         std::vector<std::pair<float, float>> kv;
         // The last time is 256 / 300, about 0.853, so the keys stay ordered and inside [0,1] and
         // the count is the one thing left to refuse.
         for (int i = 0; i < 257; ++i) kv.push_back({float(i) / 300, 1});
         p.AlphaOverLife = keys(kv);
       },
       "life curves require finite ordered keys within [0,1]", "alphaOverLife"},
      {"NaN direction", [nan](auto& p) { p.Direction = nan; },
       "spread must be in [0, 2\u03c0] and direction must be finite", "direction"},
  };
  for (const tc& c : cases) {
    // A fresh default for each row keeps one edit from leaking into the next.
    ParticleSystem2D p = DefaultParticleSystem2D();
    c.edit(p);
    EXPECT_EQ(validateText(p), c.msg) << c.name;
    const auto fields = InvalidFields(p);
    if (c.field) {
      // The key has to be present, but further keys would not fail the row. A valid row is
      // stricter and needs an empty list.
      EXPECT_NE(std::find(fields.begin(), fields.end(), c.field), fields.end()) << c.name;
    } else {
      EXPECT_TRUE(fields.empty()) << c.name;
    }
  }
}

TEST(ParticleComponent, OnlyTheEarliestRuleIsReportedWhileEveryFieldIsNamed) {
  ParticleSystem2D p = DefaultParticleSystem2D();
  // Three rules are broken, with speed edited last. Speed is still the one reported, so the
  // message follows the order of the rules in Validate and not the order of the edits.
  p.Bursts.assign(200, Vec2{0, 1});
  p.Layer = 5000;
  p.Speed = {3, 1};
  EXPECT_EQ(validateText(p), "speed must be an ordered nonnegative range");
  auto f = InvalidFields(p);
  // Sorted first so that the test does not depend on the order in which InvalidFields lists its
  // keys.
  std::sort(f.begin(), f.end());
  EXPECT_EQ(f, (std::vector<std::string>{"bursts", "layer", "speed"}));
}

TEST(ParticleComponent, FrameIndexLoopsOrHoldsTheLastFrame) {
  ParticleSystem2D p = DefaultParticleSystem2D();
  EXPECT_EQ(FrameIndex(p, 0.3f), -1);
  p.Frames.resize(3);
  p.FrameFPS = 10;
  // At 10 fps, 0.25 s is frame 2.5, cut down to 2. At 0.35 s it is frame 3, which wraps to 0 with
  // three frames. NaN falls back to frame 0.
  EXPECT_EQ(FrameIndex(p, 0.25f), 2);
  EXPECT_EQ(FrameIndex(p, 0.35f), 0);
  EXPECT_EQ(FrameIndex(p, 0), 0);
  EXPECT_EQ(FrameIndex(p, std::numeric_limits<float>::quiet_NaN()), 0);
  p.FrameLoop = false;
  EXPECT_EQ(FrameIndex(p, 0.35f), 2);
  // The raw frame number here is about 1e31, beyond the range of a 64-bit integer, and the result
  // must still be the last frame.
  EXPECT_EQ(FrameIndex(p, 1e30f), 2);
}

TEST(ParticleComponent, GradientBlendsAllFourChannels) {
  const std::vector<ColorKey> k = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  const Color mid = GradientAt(k, 0.5f);
  EXPECT_FLOAT_EQ(mid.R, 0.5f);
  EXPECT_FLOAT_EQ(mid.B, 0.5f);
  EXPECT_FLOAT_EQ(mid.A, 1);
  // Times outside the keys hold the nearest end color. NaN gives the last key, and an empty
  // gradient still yields a color, with green at 1.
  EXPECT_EQ(GradientAt(k, -1).R, 1);
  EXPECT_EQ(GradientAt(k, 2).B, 1);
  EXPECT_EQ(GradientAt(k, std::numeric_limits<float>::quiet_NaN()).B, 1);
  EXPECT_EQ(GradientAt({}, 0.5f).G, 1);
}

TEST(ParticleComponent, CloneSharesNoStorageAndSameComparesEveryField) {
  ParticleSystem2D a = DefaultParticleSystem2D();
  a.Bursts = {{0, 2}};
  ParticleSystem2D b{};
  cloneParticleSystem(b, a);
  EXPECT_TRUE(same(a, b));
  // One vector grows and a key inside another is overwritten; if the clone shared either buffer,
  // the checks on a below would see it.
  b.Bursts.push_back({0.5f, 1});
  b.SizeOverLife.Keys[0].V = 3;
  EXPECT_EQ(a.Bursts.size(), 1u);
  EXPECT_EQ(a.SizeOverLife.Keys[0].V, 1);
  EXPECT_FALSE(same(a, b));
  // The cached resolution of a reference is not part of the value.
  cloneParticleSystem(b, a);
  b.Sprite.gen = 7;
  EXPECT_TRUE(same(a, b));
  b.Order = 1;
  EXPECT_FALSE(same(a, b));
  cloneParticleSystem(b, a);
  b.Rate = std::numeric_limits<float>::quiet_NaN();
  // NaN differs from itself, so emitter::configure, which skips work when same() holds, cannot
  // take a value containing NaN for unchanged.
  EXPECT_FALSE(same(b, b));
}

}  // namespace
}  // namespace vorn::modules::particles
