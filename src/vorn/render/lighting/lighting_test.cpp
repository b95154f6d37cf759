/*
 * Checks light and environment validation, the choice of lights for a receiver, the shadow cache
 * key and the shadow triangles, all on the CPU. Each test starts from one plain valid point light
 * and changes only the fields under test, so an unexpected result points at the edited field.
 * Validation tests compare whole error texts, which makes both the wording and the order of checks
 * part of the contract. The selection tests hold the plain and the prepared overload to the same
 * answer, and the geometry tests compare triangle areas and vertex lists with values worked out by
 * hand.
 */
#include "vorn/render/lighting/lighting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::render::lighting {
namespace {

// The baseline must pass Validate, because the tables below edit it and expect only their own
// failure. It lights all layers, but its caster mask is 1, so an occluder casts only if its Layers
// has bit 0.
Light point(uint64_t id, Vec2 at, float range) {
  Light l;
  l.ID = {0, id};
  l.Type = TypePoint;
  l.Position = at;
  l.Color = {1, 1, 1, 1};
  l.Intensity = 1;
  l.Range = range;
  l.Layers = ~uint64_t(0);
  l.ShadowCasterMask = 1;
  return l;
}

TEST(LightValidate, FirstFailureWins) {
  struct tc {
    const char* name;
    void (*edit)(Light&);
    const char* err;  // empty: valid
  };
  const tc cases[] = {
      {"point", [](Light&) {}, ""},
      {"type 4", [](Light& l) { l.Type = Type(4); }, "LGT001: unknown light type"},
      {"NaN", [](Light& l) { l.Height = NAN; }, "LGT001: light contains NaN or infinity"},
      {"negative colour", [](Light& l) { l.Color.G = -1; }, "LGT001: light energy, dimensions and softness must be nonnegative"},
      {"negative alpha is fine", [](Light& l) { l.Color.A = -1; }, ""},
      {"zero range", [](Light& l) { l.Range = 0; }, "LGT001: local light range must be positive"},
      {"spot 0 0",
       [](Light& l) {
         // A cone of zero width is refused even though 0 <= 0 <= 0 holds.
         l.Type = TypeSpot;
         l.InnerAngle = 0;
         l.OuterAngle = 0;
       },
       "LGT001: spot requires 0 <= innerAngle <= outerAngle <= pi"},
      {"directional at pi/2",
       [](Light& l) {
         l.Type = TypeDirectional;
         // The float nearest to pi/2 lies slightly above the real value, so the upper limit has to
         // admit that rounding.
         l.Elevation = 1.5707964f;
       },
       ""},
      {"directional flat",
       [](Light& l) {
         l.Type = TypeDirectional;
         l.Elevation = 0;
       },
       "LGT001: directional elevation must be in (0, pi/2]"},
      {"directional shadows",
       [](Light& l) {
         l.Type = TypeDirectional;
         // A valid elevation keeps the elevation check quiet, so the shadow rule is the one that
         // answers.
         l.Elevation = 1;
         l.Shadows = true;
       },
       "LGT002: directional shadows are not supported; use local light shadows"},
  };
  for (const tc& c : cases) {
    Light l = point(1, {0, 0}, 10);
    c.edit(l);
    EXPECT_EQ(l.Validate().Text(), c.err) << c.name;
  }
}

TEST(EnvironmentValidate, Limits) {
  struct tc {
    int64_t res;
    int64_t shadowed;
    float exposure;
    const char* err;
  };
  // 96 lies inside the range but is no power of two, while 4096 is one but too large. Exposure 0
  // and -1 give different texts: the negative value is reported by the general check, the zero by
  // the exposure check.
  const tc cases[] = {
      {64, 8, 1, ""},
      {2048, 16, 1, ""},
      {256, 0, 1, ""},
      {96, 8, 1, "LGT003: shadow resolution must be a power of two between 64 and 2048"},
      {4096, 8, 1, "LGT003: shadow resolution must be a power of two between 64 and 2048"},
      {256, 17, 1, "LGT003: shadowed light budget must be between 0 and 16"},
      {256, 8, 0, "LGT003: invalid color mode or exposure"},
      {256, 8, -1, "LGT003: environment values must be finite and nonnegative"},
  };
  for (const tc& c : cases) {
    Environment e;
    e.ShadowResolution = c.res;
    e.MaxShadowedLights = c.shadowed;
    e.Exposure = c.exposure;
    EXPECT_EQ(e.Validate().Text(), c.err) << c.res << " " << c.shadowed << " " << c.exposure;
  }
}

TEST(LightSelect, BestEightByPriorityScoreAndID) {
  const AABB2 box{{0, 0}, {1, 1}};
  std::vector<Light> lights;
  // The lights are equal except for their IDs and are added from 9 down to 1, so list order and ID
  // order disagree. The lowest IDs must win, which drops ID 9 at index 0.
  for (uint64_t i = 9; i >= 1; --i) lights.push_back(point(i, {0.5f, 0.5f}, 10));
  Selection s = Select(lights, 1, box);
  ASSERT_EQ(s.Set.Count, 8);
  EXPECT_EQ(s.Dropped, 1);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(lights[size_t(s.Set.Indices[size_t(j)])].ID.Lo, uint64_t(j + 1));

  // A higher priority displaces the weakest even when dimmer.
  Light dim = point(100, {0.5f, 0.5f}, 10);
  dim.Intensity = 0.01f;
  // Ten lights now compete for eight places, so two are dropped, and the dim one at index 9 leads
  // by priority alone.
  dim.Priority = 1;
  lights.push_back(dim);
  s = Select(lights, 1, box);
  EXPECT_EQ(s.Set.Indices[0], 9);
  EXPECT_EQ(s.Dropped, 2);

  // Off lights never count; directional lights reach every receiver on their layers.
  Light off = point(1, {0, 0}, 10);
  off.Intensity = 0;
  // A range of 1 from a million units away means that only the directional type can make this
  // light reach the box.
  Light sun = point(2, {1e6f, 1e6f}, 1);
  sun.Type = TypeDirectional;
  EXPECT_FALSE(Affects(off, 1, box));
  EXPECT_TRUE(Affects(sun, 1, box));
  sun.Layers = 2;
  EXPECT_FALSE(Affects(sun, 1, box));
  // Exactly Range away: affected, with score 0.
  const Light edge = point(3, {11, 0.5f}, 10);
  // The box point nearest to (11, 0.5) is (1, 0.5), exactly 10 away, so the comparison with Range
  // must include equality.
  EXPECT_TRUE(Affects(edge, 1, box));
  EXPECT_EQ(Select({edge}, 1, box).Set.Count, 1);
}

// The prepared selection must choose exactly what the plain one does: more than one block
// of lights, directional and switched-off lights, layers, priorities, equal scores and
// receivers on a light's range.
TEST(LightSelect, PreparedLightsChooseTheSame) {
  std::vector<Light> lights;
  // A fixed seed makes every run test the same lights and receivers. The generator returns high
  // bits because the low bits of such a multiplier sequence repeat quickly.
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33);
  };
  for (uint64_t i = 0; i < 150; ++i) {
    // IDs fall as the index rises, so an overload that broke ties by index instead of ID would
    // disagree with the other. Whole-number positions and ranges make exact hits on a light's
    // range possible.
    Light l = point(1000 - i, {float(next() % 200), float(next() % 200)}, float(10 + next() % 40));
    if (i % 17 == 0) l.Type = TypeDirectional;
    if (i % 13 == 0) l.Intensity = 0;
    if (i % 7 == 0) l.Layers = 2;
    if (i % 11 == 0) l.Priority = 1;
    if (i % 5 == 0) l.Position = lights.empty() ? l.Position : lights.back().Position;  // equal scores
    lights.push_back(l);
  }
  Candidates c;
  c.Prepare(lights);
  for (int n = 0; n < 400; ++n) {
    const float x = float(next() % 220), y = float(next() % 220), w = float(next() % 12);
    const AABB2 box{{x, y}, {x + w, y + w}};
    // Every third receiver sits on layer 2, the only one that the lights with Layers = 2 reach.
    const uint64_t layers = n % 3 == 0 ? 2 : 1;
    const Selection a = Select(lights, layers, box), b = Select(lights, c, layers, box);
    ASSERT_EQ(a.Set, b.Set) << "receiver " << n;
    ASSERT_EQ(a.Dropped, b.Dropped) << "receiver " << n;
  }
}

TEST(ShadowKey, DependsOnWhatTheMaskShows) {
  Input in;
  in.Points = {{2, 2}, {4, 2}, {50, 50}, {51, 50}, {3, -2}, {3, -4}};
  Occluder a;
  a.ID = {0, 1};
  a.First = 0;
  a.Count = 2;
  a.Layers = 1;
  Occluder far = a;
  far.ID = {0, 2};
  far.First = 2;
  Occluder b = a;
  b.ID = {0, 3};
  b.First = 4;
  in.Occluders = {a, b};
  const Light l = point(7, {0, 0}, 10);
  // The light's square spans -10 to 10 on both axes, so a and b lie inside it, while the points of
  // far near 50 cannot change the mask.
  const uint64_t k = ShadowKey(&l, &in, 256, 0);
  std::swap(in.Occluders[0], in.Occluders[1]);
  EXPECT_EQ(ShadowKey(&l, &in, 256, 0), k);  // order does not matter
  in.Occluders.push_back(far);
  EXPECT_EQ(ShadowKey(&l, &in, 256, 0), k);  // outside the light's square
  EXPECT_NE(ShadowKey(&l, &in, 512, 0), k);
  EXPECT_NE(ShadowKey(&l, &in, 256, 1), k);
  // No point moved here: a new revision number alone must change the key.
  in.Occluders[0].TransformRevision = 5;
  EXPECT_NE(ShadowKey(&l, &in, 256, 0), k);
  EXPECT_EQ(ShadowKey(nullptr, &in, 256, 0), 14695981039346656037ull);
}

// Sums half the absolute cross product of each triangle, so winding does not matter. Overlapping
// triangles would be counted twice, so the result is the covered area only when they are disjoint.
double shadowArea(const std::vector<Vec2>& tris) {
  double a = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const Vec2 p = tris[i], q = tris[i + 1], r = tris[i + 2];
    a += std::fabs((double(q.X) - p.X) * (double(r.Y) - p.Y) - (double(q.Y) - p.Y) * (double(r.X) - p.X)) / 2;
  }
  return a;
}

TEST(BuildShadow, Geometry) {
  const Light l = point(1, {0, 0}, 10);
  Input in;
  Occluder o;
  o.Layers = 1;
  std::vector<Vec2> out;

  // A segment across the square, not through the light: the trapezoid behind it,
  // 75 of the square's 400 world units.
  in.Points = {{-5, 5}, {5, 5}};
  o.First = 0;
  o.Count = 2;
  in.Occluders = {o};
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  // At height y the shadow is 2y wide, and from y = 5 to 10 that makes 100 - 25 = 75.
  EXPECT_NEAR(shadowArea(out), 75.0 / 400, 1e-6);
  // World y = 5 is half the range, which maps to 0.5 * 0.5 + 0.5 = 0.75.
  for (const Vec2& p : out) EXPECT_GE(p.Y, 0.75f - 1e-6f);
  // Its cross product is negative: clockwise culling drops it, counter-clockwise keeps it.
  in.Occluders[0].Cull = CullClockwise;
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  EXPECT_TRUE(out.empty());
  in.Occluders[0].Cull = CullCounterClockwise;
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  EXPECT_FALSE(out.empty());

  // The light inside a closed box, or on its edge: the full mask.
  in.Points = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  in.Occluders = {o};
  in.Occluders[0].Count = 4;
  in.Occluders[0].Closed = true;
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  EXPECT_EQ(out, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}));
  in.Points = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  EXPECT_EQ(out.size(), 6u);

  // Three collinear points make no area: skipped, not a full mask.
  in.Points = {{-3, 0}, {0, 0}, {3, 0}};
  // The middle point is the light itself, so this passes only if the area test comes before the
  // containment test.
  in.Occluders[0].Count = 3;
  ASSERT_FALSE(BuildShadow(&l, &in, out));
  EXPECT_TRUE(out.empty());

  // A NaN point anywhere on the caster layers fails the whole build.
  in.Points = {{-5, 5}, {5, 5}, {900, NAN}, {901, 900}};
  in.Occluders = {o, o};
  // The bad contour lies far outside the light's square, so points must be checked before distant
  // occluders are skipped. The first occluder's triangles must vanish too.
  in.Occluders[1].First = 2;
  EXPECT_EQ(BuildShadow(&l, &in, out).Text(), "LGT004: invalid shadow contour or point range");
  EXPECT_TRUE(out.empty());

  Light sun = l;
  sun.Type = TypeDirectional;
  // The input still holds the NaN contour, so the light has to be checked before the occluders.
  EXPECT_EQ(BuildShadow(&sun, &in, out).Text(), "LGT001: shadow masks require a finite local light with positive range");

  // Too many triangles: the budget error and an empty list.
  in.Points.clear();
  // Each of the 149999 edges adds at least one triangle, about 450000 vertices against a limit of
  // 262144. The arc stays open, since a closed ring around the light would give the full mask
  // instead.
  const int n = 150000;
  for (int i = 0; i < n; ++i) {
    const double t = 6.2 * i / n;
    in.Points.push_back({float(5 * std::cos(t)), float(5 * std::sin(t))});
  }
  in.Occluders = {o};
  in.Occluders[0].First = 0;
  in.Occluders[0].Count = n;
  EXPECT_EQ(BuildShadow(&l, &in, out).Text(), "LGT008: shadow triangle budget exceeded");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vorn::render::lighting
