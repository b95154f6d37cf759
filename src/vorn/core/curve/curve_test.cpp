/*
 * Checks keyed and preset curves through their public functions: names and parsing, key repair,
 * slope smoothing, evaluation with wrapping, range, normalising, baking and equality. Most cases
 * build keys with K and pass them to Keyed, which runs Fix and then Smooth, so the slopes seen
 * later are computed ones unless a key is Free. Fields such as Pre, Post or a single slope are
 * then written directly, and no repair runs after that. Exact comparisons are used where the
 * arithmetic gives an exact result, and tolerances where the Hermite sum or a sampled slope
 * rounds.
 */
#include "vorn/core/curve/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace curve = vorn::core::curve;
using curve::Curve;
using curve::Easing;
using curve::Interp;
using curve::Key;
using curve::Tangent;
using curve::Wrap;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both slopes start at 0 as placeholders: Smooth overwrites them for Auto and Linear keys, while a
// Free key really keeps the zeros.
Key K(float t, float v, Tangent tan = Tangent::Auto, Interp in = Interp::Bezier) { return {t, v, 0, 0, in, tan}; }

TEST(CurveNames, StringAndParse) {
  EXPECT_EQ(curve::String(Interp::Step), "step");
  EXPECT_EQ(curve::String(Tangent::Free), "free");
  EXPECT_EQ(curve::String(Wrap::PingPong), "pingPong");
  // Index 7 lies past the three table entries, so the lookup falls back to the entry at 0 instead
  // of reading out of bounds.
  EXPECT_EQ(curve::String(Wrap(7)), "clamp");
  EXPECT_EQ(curve::String(Interp(3)), "bezier");
  EXPECT_EQ(curve::String(Tangent(255)), "auto");

  auto w = curve::ParseWrap("pingPong");
  EXPECT_TRUE(w.Ok);
  EXPECT_EQ(w.Value, Wrap::PingPong);
  // Matching is exact, so one capital letter is enough to fail, and the failed result still
  // carries the zero value.
  auto bad = curve::ParseWrap("PingPong");
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Value, Wrap::Clamp);
  EXPECT_EQ(curve::ParseInterp("linear").Value, Interp::Linear);
  EXPECT_EQ(curve::ParseTangent("linear").Value, Tangent::Linear);
  EXPECT_FALSE(curve::ParseTangent("").Ok);
  // The enum values double as table indices, so this breaks if an enum or its name table is
  // reordered without the other.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(curve::ParseInterp(curve::String(Interp(i))).Value, Interp(i));
    EXPECT_EQ(curve::ParseWrap(curve::String(Wrap(i))).Value, Wrap(i));
  }
}

TEST(CurveFix, SortsDropsAndKeepsLastDuplicate) {
  // The stable sort leaves the key with value 10 ahead of the one with 30 at time 1, so the later
  // one overwrites it in place. An unstable sort could leave either as the survivor.
  Curve c = curve::Keyed({K(1, 10), K(0, 20), K(1, 30)});
  ASSERT_EQ(c.Keys.size(), 2u);
  EXPECT_EQ(c.Keys[0].T, 0);
  EXPECT_EQ(c.Keys[0].V, 20);
  EXPECT_EQ(c.Keys[1].T, 1);
  EXPECT_EQ(c.Keys[1].V, 30);

  // Three of the five keys have a NaN in time or value and are dropped, leaving times 1 and
  // infinity.
  Curve d = curve::Keyed({K(kNaN, 1), K(2, kNaN), K(kInf, 4), K(1, 5), K(kNaN, kNaN)});
  ASSERT_EQ(d.Keys.size(), 2u);
  EXPECT_EQ(d.Keys[0].T, 1);
  EXPECT_EQ(d.Keys[1].T, kInf);  // infinite times are kept and sort last

  // -0 and +0 are one time: the later key replaces the earlier.
  Curve z = curve::Keyed({K(-0.0f, 1), K(0.0f, 2)});
  ASSERT_EQ(z.Keys.size(), 1u);
  EXPECT_EQ(z.Keys[0].V, 2);

  // NaN slopes are not a reason to drop a free key.
  Curve f = curve::Keyed({{0, 1, kNaN, kNaN, Interp::Bezier, Tangent::Free}, K(1, 2)});
  ASSERT_EQ(f.Keys.size(), 2u);
  EXPECT_TRUE(std::isnan(f.Keys[0].Out));
}

TEST(CurveSmooth, AutoAndLinearSlopes) {
  // The secants beside the middle key are 1 and -1. Their product is negative, so the limiter
  // returns 0 and the curve cannot rise above the key.
  Curve peak = curve::Keyed({K(0, 0), K(1, 1), K(2, 0)});
  EXPECT_EQ(peak.Keys[1].In, 0);  // an extremum is flat
  EXPECT_EQ(peak.Keys[1].Out, 0);
  EXPECT_EQ(peak.Keys[0].Out, 1);  // the ends take the secant
  EXPECT_EQ(peak.Keys[0].In, 1);
  EXPECT_EQ(peak.Keys[2].In, -1);
  for (float x = 0; x <= 2; x += 0.01f) {
    float v = peak.Eval(x);
    EXPECT_GE(v, 0) << x;
    EXPECT_LE(v, 1 + 1e-6f) << x;  // rounding of the Hermite sum only
  }

  // Linear tangents keep the incoming and outgoing secants apart, so the peak stays a sharp corner
  // where Auto would flatten it.
  Curve corner = curve::Keyed({K(0, 0, Tangent::Linear), K(1, 1, Tangent::Linear), K(2, 0, Tangent::Linear)});
  EXPECT_EQ(corner.Keys[1].In, 1);
  EXPECT_EQ(corner.Keys[1].Out, -1);

  Curve limited = curve::Keyed({K(0, 0), K(1, 1), K(2, 10)});
  EXPECT_EQ(limited.Keys[1].In, 3);  // the mean 5 limited to 3·min(1, 9)
  EXPECT_EQ(limited.Keys[1].Out, 3);
  // Secants 2 and 3 have the mean 2.5, below the limit 3·2 = 6, so the mean is used unchanged.
  Curve mean = curve::Keyed({K(0, 0), K(1, 2), K(2, 5)});
  EXPECT_EQ(mean.Keys[1].In, 2.5f);
  // Secants -1 and -9 have the mean -5, whose size is cut to 3 before the sign is put back.
  Curve down = curve::Keyed({K(0, 10), K(1, 9), K(2, 0)});
  EXPECT_EQ(down.Keys[1].Out, -3);  // the limit keeps the sign of the mean

  // With no neighbour there is no secant, so the given slopes of 7 are replaced by 0.
  Curve single = curve::Keyed({{5, 1, 7, 7, Interp::Bezier, Tangent::Auto}});
  EXPECT_EQ(single.Keys[0].In, 0);
  EXPECT_EQ(single.Keys[0].Out, 0);
  Curve fixedSlope = curve::Keyed({{0, 0, 9, 8, Interp::Bezier, Tangent::Free}, K(1, 1)});
  EXPECT_EQ(fixedSlope.Keys[0].In, 9);
  EXPECT_EQ(fixedSlope.Keys[0].Out, 8);
}

TEST(CurveEval, AutoBezierStaysInsideEachSegment) {
  // The fixed seed repeats the same generator sequence on each run, so a failing segment can be
  // reproduced.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> val(-10, 10), step(0.1f, 3);
  for (int n = 0; n < 50; ++n) {
    std::vector<Key> keys;
    float t = 0;
    for (int i = 0; i < 8; ++i) {
      keys.push_back(K(t, val(rng)));
      // Steps of at least 0.1 keep the times increasing and distinct, so Fix neither reorders nor
      // merges these keys.
      t += step(rng);
    }
    Curve c = curve::Keyed(keys);
    for (size_t i = 0; i + 1 < c.Keys.size(); ++i) {
      const Key &a = c.Keys[i], &b = c.Keys[i + 1];
      // The limiter must hold the curve between the two key values of each segment; the tolerance
      // below only absorbs rounding.
      float lo = std::min(a.V, b.V), hi = std::max(a.V, b.V);
      for (int s = 0; s <= 20; ++s) {
        float x = a.T + (b.T - a.T) * float(s) / 20;
        float v = c.Eval(x);
        EXPECT_GE(v, lo - 1e-4f) << n << " " << i << " " << x;
        EXPECT_LE(v, hi + 1e-4f) << n << " " << i << " " << x;
      }
    }
  }
}

TEST(CurveEval, InterpolationModes) {
  Curve step = curve::Keyed({K(0, 1, Tangent::Auto, Interp::Step), K(1, 5)});
  EXPECT_EQ(step.Eval(0.999f), 1);
  // The last key's time is answered with its own value before any segment is looked up, so the
  // step ends exactly here.
  EXPECT_EQ(step.Eval(1), 5);
  Curve lin = curve::Keyed({K(0, 1, Tangent::Auto, Interp::Linear), K(2, 5)});
  // 1 + 0.5·(5 - 1)/2 = 2.
  EXPECT_EQ(lin.Eval(0.5f), 2);
  // An unknown interpolation value is a bezier segment.
  Curve odd = curve::Keyed({K(0, 0, Tangent::Auto, Interp(9)), K(1, 1)});
  Curve bez = curve::Keyed({K(0, 0), K(1, 1)});
  EXPECT_EQ(odd.Eval(0.3f), bez.Eval(0.3f));
  // A ramp of linear tangents is a straight line through the bezier segment.
  Curve ramp = curve::Line(2, 4);
  for (float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) EXPECT_NEAR(ramp.Eval(x), 2 + 2 * x, 1e-6f);
  // Hermite with explicit slopes: value 0 to 0 with out-slope 1 bulges upwards.
  Curve free = curve::Keyed({{0, 0, 0, 1, Interp::Bezier, Tangent::Free}, {1, 0, 0, 0, Interp::Bezier, Tangent::Free}});
  // At s = 0.5 only the out-slope term is non-zero: s + s³ - 2s² = 0.5 + 0.125 - 0.5 = 0.125.
  EXPECT_NEAR(free.Eval(0.5f), 0.125f, 1e-6f);
}

TEST(CurveEval, WrapModes) {
  // The span is 0..2 and the value is twice the time, so two different wrapped times cannot pass
  // as equal.
  Curve c = curve::Keyed({K(0, 0, Tangent::Auto, Interp::Linear), K(2, 4)});
  c.Pre = c.Post = Wrap::Loop;
  // The remainder of 5 by the span 2 is 1. For -0.5 the remainder is negative and one period is
  // added, giving 1.5.
  EXPECT_EQ(c.Eval(5), c.Eval(1));
  EXPECT_EQ(c.Eval(-0.5f), c.Eval(1.5f));
  // The period is now 4, and remainders above 2 are reflected: 3 becomes 4 - 3 = 1, and -1 becomes
  // 3 and then 1.
  c.Pre = c.Post = Wrap::PingPong;
  EXPECT_EQ(c.Eval(3), c.Eval(1));
  EXPECT_EQ(c.Eval(2.5f), c.Eval(1.5f));
  EXPECT_EQ(c.Eval(-1), c.Eval(1));
  EXPECT_EQ(c.Eval(4), c.Eval(0));
  c.Pre = c.Post = Wrap(5);  // unknown modes loop
  EXPECT_EQ(c.Eval(5), c.Eval(1));
  // Pre and Post are chosen independently by the side on which x leaves the span.
  c.Pre = Wrap::Clamp;
  c.Post = Wrap::Loop;
  EXPECT_EQ(c.Eval(-100), 0);
  EXPECT_EQ(c.Eval(3), c.Eval(1));

  EXPECT_EQ(c.Eval(kNaN), 0);  // NaN evaluates at the start
  EXPECT_EQ(c.EvalClamped(100), 4);
  EXPECT_EQ(c.EvalClamped(-100), 0);
  EXPECT_EQ(c.EvalClamped(kNaN), 0);
  EXPECT_EQ(c.EvalClamped(1), 2);

  // A single key has no span: loop and ping-pong fall back to clamping.
  Curve one = curve::Keyed({K(3, 7)});
  // The span is 0 here; taking a remainder by it would give NaN, so wrap clamps before it looks at
  // the mode.
  one.Pre = Wrap::Loop;
  one.Post = Wrap::PingPong;
  for (float x : {-10.0f, 3.0f, 50.0f}) EXPECT_EQ(one.Eval(x), 7);
}

TEST(CurveEval, EmptyConstantAndEasing) {
  // Value initialisation gives no easing, no keys and clamp on both sides. The span is then 0..1
  // and the value is 0.
  Curve empty{};
  EXPECT_EQ(empty.Eval(0.3f), 0);
  EXPECT_EQ(empty.Eval(-5), 0);
  EXPECT_EQ(empty.Span().Start, 0);
  EXPECT_EQ(empty.Span().End, 1);
  EXPECT_EQ(empty.Duration(), 1);

  Curve k = curve::Constant(4);
  EXPECT_EQ(k.Eval(-3), 4);
  EXPECT_EQ(k.Eval(100), 4);
  Curve nan = curve::Constant(kNaN);
  ASSERT_EQ(nan.Keys.size(), 1u);  // no repair: the NaN key stays
  EXPECT_TRUE(std::isnan(nan.Keys[0].V));

  Curve e = curve::FromEasing(Easing::InQuad);
  EXPECT_TRUE(e.Keys.empty());
  EXPECT_EQ(e.Eval(0.5f), 0.25f);
  EXPECT_EQ(e.Eval(7), 1);
  EXPECT_EQ(e.Duration(), 1);
  e.Keys.push_back(K(0, 100));  // keys are ignored while an easing is set
  EXPECT_EQ(e.Eval(0.5f), 0.25f);
  // A preset wraps over 0..1 like keys do, so 1.5 becomes 0.5 before the easing is applied.
  e.Post = Wrap::Loop;
  EXPECT_EQ(e.Eval(1.5f), 0.25f);

  Curve d = curve::Keyed({K(2, 0), K(6, 1)});
  EXPECT_EQ(d.Duration(), 4);
  EXPECT_EQ(d.Span().Start, 2);
  EXPECT_EQ(d.Span().End, 6);
}

TEST(CurveRange, SamplesAndKeys) {
  Curve peak = curve::Keyed({K(0, 0, Tangent::Free), K(1, 1), K(2, 0)});
  // Written after Keyed, so the middle key's slope stays 0. Halfway along the first segment the
  // value is 0.125·10 + 0.5 = 1.75.
  peak.Keys[0].Out = 10;  // overshoots between the keys
  auto r = peak.Range(64);
  EXPECT_EQ(r.Min, 0);
  EXPECT_GT(r.Max, 1);

  // Range(1) samples start and end only, plus every key value.
  Curve tri = curve::Keyed({K(0, 0, Tangent::Auto, Interp::Linear), K(1, 5, Tangent::Auto, Interp::Linear), K(2, 0)});
  // The count is raised to 2, and both samples are 0, so the maximum of 5 can only come from the
  // pass over the keys.
  auto r1 = tri.Range(1);
  EXPECT_EQ(r1.Min, 0);
  EXPECT_EQ(r1.Max, 5);

  auto eb = curve::FromEasing(Easing::OutBack).Range(100);
  EXPECT_EQ(eb.Min, 0);
  EXPECT_GT(eb.Max, 1.09f);

  Curve withNaN = curve::Constant(kNaN);
  // Min and Max propagate NaN, so one NaN value reaches both bounds instead of being skipped.
  EXPECT_TRUE(std::isnan(withNaN.Range(4).Min));
  EXPECT_TRUE(std::isnan(withNaN.Range(4).Max));
}

TEST(CurveNormalize, RescalesTimesAndSlopes) {
  Curve c = curve::Keyed({{2, 0, 0, 1, Interp::Bezier, Tangent::Free}, {6, 3, 1, 1, Interp::Bezier, Tangent::Free}});
  // Time 3 lies a quarter of the way through the span 2..6, which is why it is compared with 0.25
  // afterwards. The slope 1 grows by the span to 4.
  float before = c.Eval(3);
  c.Normalize();
  EXPECT_EQ(c.Keys[0].T, 0);
  EXPECT_EQ(c.Keys[1].T, 1);
  EXPECT_EQ(c.Keys[0].Out, 4);
  EXPECT_NEAR(c.Eval(0.25f), before, 1e-6f);  // same shape in the new time unit

  Curve one = curve::Keyed({K(3, 1)});
  one.Normalize();
  EXPECT_EQ(one.Keys[0].T, 3);
  Curve eased = curve::FromEasing(Easing::InSine);
  // Normalize leaves a preset curve alone, even when it carries keys that could be rescaled.
  eased.Keys.push_back(K(3, 1));
  eased.Keys.push_back(K(5, 1));
  eased.Normalize();
  EXPECT_EQ(eased.Keys[0].T, 3);

  // A key at an infinite time leaves nothing to rescale against.
  Curve inf = curve::Keyed({K(0, 1), K(1, 2), K(kInf, 3)});
  // The slopes beside the infinite key come out as 0, not NaN, so exact equality can show that
  // nothing changed.
  Curve copy = inf.Clone();
  inf.Normalize();
  EXPECT_TRUE(inf.Equal(copy));
}

TEST(CurveBake, EasingToKeys) {
  Curve e = curve::FromEasing(Easing::InOutSine);
  e.Pre = Wrap::Loop;
  e.Post = Wrap::PingPong;
  // One sample is raised to two, one at each end, and the wrap modes carry over to the baked
  // curve.
  Curve b = e.Bake(1);
  ASSERT_EQ(b.Keys.size(), 2u);
  EXPECT_EQ(b.Keys[0].T, 0);
  EXPECT_EQ(b.Keys[1].T, 1);
  EXPECT_EQ(b.Ease, Easing::None);
  EXPECT_EQ(b.Pre, Wrap::Loop);
  EXPECT_EQ(b.Post, Wrap::PingPong);

  Curve fine = e.Bake(33);
  ASSERT_EQ(fine.Keys.size(), 33u);
  for (const Key& k : fine.Keys) {
    EXPECT_EQ(k.Tangent, Tangent::Free);
    // Exact, because the key stores the preset's response at the very time it also stores.
    EXPECT_EQ(k.V, curve::Ease(Easing::InOutSine, k.T));
  }
  // Sample 16 of 33 is 16/32, which a float holds exactly.
  EXPECT_EQ(fine.Keys[16].T, 0.5f);
  EXPECT_NEAR(fine.Keys[16].Out, 3.1415927f / 2, 1e-2f);  // the slope at the middle is π/2
  for (float x = 0; x <= 1; x += 0.01f) EXPECT_NEAR(fine.Eval(x), e.Eval(x), 1e-4f) << x;

  Curve keyed = curve::Keyed({K(0, 1), K(1, 2)});
  Curve copy = keyed.Bake(100);
  EXPECT_TRUE(copy.Equal(keyed));
  copy.Keys[0].V = 9;
  EXPECT_EQ(keyed.Keys[0].V, 1);  // its own key list
}

TEST(CurveEqual, ExactFieldEquality) {
  Curve a = curve::Line(0, 1);
  Curve b = a.Clone();
  EXPECT_TRUE(a.Equal(b));
  // The slopes are written directly to get opposite signs of zero; running Smooth again would
  // replace them.
  b.Keys[1].In = -0.0f;
  a.Keys[1].In = 0.0f;
  EXPECT_TRUE(a.Equal(b));  // −0 equals +0
  b.Post = Wrap::Loop;
  EXPECT_FALSE(a.Equal(b));
  // Since NaN differs from itself, a curve holding one is not even equal to its own clone.
  Curve n = curve::Constant(kNaN);
  EXPECT_FALSE(n.Equal(n.Clone()));  // NaN is never equal
  Curve c = curve::Line(0, 1);
  c.Keys[0].Interp = Interp::Step;
  EXPECT_FALSE(c.Equal(curve::Line(0, 1)));
}

}  // namespace
