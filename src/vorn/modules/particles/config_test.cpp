/*
 * Drives the emitter, its resource checks, its draw order and the Preview directly, without a
 * running world. A test first offers a component to configure, which says whether a restart is
 * due, and then calls start, which resets the pool and hands it the mask that configure stored.
 * After that it bursts or steps the pool and reads the particles. Several cases also read or set
 * emitter fields such as cfg, valid, dirty and order, so renaming or repurposing those breaks
 * tests here.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "vorn/asset/builtin.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::modules::particles {
namespace {

// With this pose local and world positions agree, so expected coordinates can be read straight
// from the component's values.
constexpr Mat3 kCfgIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Textures and materials by id, and prepared masks answered from a map by id; the
// threshold asked for is kept.
struct maskResolver final : asset::Resolver, asset::MaterialSource, asset::ParticleMaskSource {
  render2d::r2dtest::Resolver base;
  std::map<core::ids::AssetID, std::shared_ptr<const std::vector<Vec2>>> masks;
  // -1 lies outside the range of a byte, so it cannot be mistaken for a threshold that was asked
  // for.
  int threshold = -1;

  // Taken from base, so raising base.gen is how a test makes the emitter drop its cached answer.
  uint32_t Generation() const override { return base.gen; }
  bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) override { return base.Mesh(id, out); }
  asset::Blob Prefab(const core::ids::AssetID&) override { return nullptr; }
  asset::Blob Scene(const core::ids::AssetID&) override { return nullptr; }
  // No reload event is ever delivered; tests signal a change through the generation or the dirty
  // flag instead.
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID& id, render::texture::Region& out) override { return base.Texture(id, out); }
  std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) override {
    return base.Material(id);
  }
  std::shared_ptr<const std::vector<Vec2>> ParticleMask(const core::ids::AssetID& id, uint8_t t) override {
    threshold = t;
    auto it = masks.find(id);
    // An unknown id answers null, which resources turns into the missing mask error.
    return it == masks.end() ? nullptr : it->second;
  }
};

std::string errText(const emitter::configured& r) { return r.err ? "" : r.err.error().Text(); }

TEST(ParticleEmitter, RestartsOnlyForCapacitySpaceOrSeedAndTakesOtherChangesLive) {
  emitter e;
  ParticleSystem2D c = DefaultParticleSystem2D();
  // A null resolver skips the sprite, frame and material checks. The first accepted value counts
  // as a restart because valid is still false.
  auto first = e.configure(c, nullptr);
  EXPECT_TRUE(first.restart);
  EXPECT_EQ(errText(first), "");
  e.start(3, false, true, kCfgIdentity);
  // Puts live particles in the pool, so that the size comparison in the loop has something to
  // lose.
  e.pool.Burst(e.cfg, 4, kCfgIdentity);
  auto again = e.configure(c, nullptr);
  EXPECT_FALSE(again.restart);
  EXPECT_EQ(errText(again), "");

  struct tc {
    const char* name;
    std::function<void(ParticleSystem2D&)> edit;
    bool restart;
  };
  for (const tc& t : {tc{"color", [](auto& p) { p.Color = {1, 0, 0, 1}; }, false},
                      tc{"rate", [](auto& p) { p.Rate = 30; }, false},
                      tc{"gravity", [](auto& p) { p.Gravity = {0, 9}; }, false},
                      tc{"space", [](auto& p) { p.Space = Space::World; }, true},
                      tc{"capacity", [](auto& p) { p.MaxParticles = 10; }, true},
                      tc{"seed", [](auto& p) { p.Seed = 5; }, true}}) {
    // Rows build on each other: every edit starts from the configuration the previous row left, so
    // the seed row still has a capacity of 10.
    ParticleSystem2D next = e.cfg;
    t.edit(next);
    const size_t live = e.pool.Particles().size();
    auto r = e.configure(next, nullptr);
    EXPECT_EQ(r.restart, t.restart) << t.name;
    if (!t.restart) {
      EXPECT_EQ(e.pool.Particles().size(), live) << t.name;
    }
    EXPECT_TRUE(same(e.cfg, next)) << t.name;
    // Follows the contract of configure: after a restart, start comes before the pool is used
    // again. The burst then refills it for the next row.
    if (r.restart) e.start(9, false, false, kCfgIdentity);
    e.pool.Burst(e.cfg, 2, kCfgIdentity);
  }
  // Going from 64 to 10 must give memory back, which works because configure replaces the vector.
  EXPECT_EQ(e.order.capacity(), 10u);
}

TEST(ParticleEmitter, AnInvalidOfferKeepsThePreviousConfigurationRunning) {
  emitter e;
  ParticleSystem2D c = DefaultParticleSystem2D();
  ASSERT_TRUE(e.configure(c, nullptr).restart);
  ParticleSystem2D bad = c;
  bad.MaxParticles = 0;
  EXPECT_EQ(errText(e.configure(bad, nullptr)), "maxParticles must be between 1 and 65536");
  // The second offer is validated again and not read from the cache, since a validation failure
  // clears tried.
  EXPECT_EQ(errText(e.configure(bad, nullptr)), "maxParticles must be between 1 and 65536");
  EXPECT_EQ(e.cfg.MaxParticles, 64);
  EXPECT_TRUE(e.valid);
  // This equals the value accepted first. It must neither restart the effect nor repeat the error
  // of the refused offer in between.
  auto back = e.configure(c, nullptr);
  EXPECT_FALSE(back.restart);
  EXPECT_EQ(errText(back), "");
}

TEST(ParticleEmitter, ResourcesAreCheckedInOrderAndCachedUntilTheGenerationMoves) {
  maskResolver res;
  emitter e;
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Sprite.SetAssetRefID({1, 7});
  EXPECT_EQ(errText(e.configure(c, &res)), "particle sprite is unresolved");
  EXPECT_FALSE(e.valid);
  res.base.Add(7);
  EXPECT_EQ(errText(e.configure(c, &res)), "particle sprite is unresolved");  // answered from the cache
  // The value and the generation are both unchanged, so without this flag the remembered failure
  // would be returned again.
  e.dirty = true;
  EXPECT_EQ(errText(e.configure(c, &res)), "");
  EXPECT_TRUE(e.valid);

  ParticleSystem2D f = c;
  f.Frames.resize(2);
  // The second frame gets no asset, and one unresolved frame is enough to refuse the flipbook.
  f.Frames[0].SetAssetRefID({1, 7});
  EXPECT_EQ(errText(e.configure(f, &res)), "particle flipbook contains an unresolved frame");
  res.base.gen++;
  f.Frames[1].SetAssetRefID({1, 7});
  EXPECT_EQ(errText(e.configure(f, &res)), "");

  ParticleSystem2D lit = c;
  lit.Material.SetAssetRefID({3, 1});
  res.base.materials[{3, 1}] = render::testing::FakeMaterial(render::shader::FeatureLighting);
  EXPECT_EQ(errText(e.configure(lit, &res)), "particle material must resolve to an unlit sprite-domain shader");
  res.base.materials[{3, 1}] = render::testing::FakeMaterial(0);
  // The component itself is unchanged, so the new material is noticed only because the generation
  // moved.
  res.base.gen++;
  EXPECT_EQ(errText(e.configure(lit, &res)), "");
}

TEST(ParticleEmitter, SpriteMasksNeedAPreparedTableAtTheRoundedUpThreshold) {
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Shape = Shape::SpriteMask;
  c.Mask.SetAssetRefID({1, 9});
  // A sprite mask cannot do without a resolver, while the default shape passes with none.
  EXPECT_EQ(CheckResources(c, nullptr).error().Text(), "particle sprite mask or its prepared alpha table is missing");
  ParticleSystem2D point = DefaultParticleSystem2D();
  EXPECT_TRUE(CheckResources(point, nullptr));

  maskResolver res;
  // The resolver can serve masks now, but has no points under this id yet.
  EXPECT_FALSE(CheckResources(c, &res));
  res.masks[{1, 9}] = std::make_shared<const std::vector<Vec2>>(std::vector<Vec2>{{0.25f, -0.25f}});
  EXPECT_TRUE(CheckResources(c, &res));
  EXPECT_EQ(res.threshold, 128);
  // 0.5 scales to 127.5 and goes up to 128, while 1.5 is first clamped to 1 and gives 255.
  for (auto [t, want] : std::vector<std::pair<float, int>>{{0, 0}, {1, 255}, {1.5f, 255}, {0.5f, 128}}) {
    EXPECT_EQ(thresholdByte(t), want) << t;
  }
  // Births come from the mask, moved by the offset.
  emitter e;
  ASSERT_TRUE(e.configure(c, &res).restart);
  e.start(1, false, false, kCfgIdentity);
  e.pool.Burst(e.cfg, 3, kCfgIdentity);
  ASSERT_EQ(e.pool.Particles().size(), 3u);
  // The mask holds a single point, so whichever one the pool picks, the birth has x = 0.25.
  EXPECT_FLOAT_EQ(e.pool.Particles()[0].Position.X, 0.25f);
}

TEST(ParticleEmitter, StartPlaysAndPrewarmsOnlyWhenAsked) {
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Prewarm = 1;
  emitter e;
  ASSERT_TRUE(e.configure(c, nullptr).restart);
  e.start(4, false, false, kCfgIdentity);
  EXPECT_TRUE(e.pool.Particles().empty());
  EXPECT_FALSE(e.pool.Emitting());
  e.start(4, false, true, kCfgIdentity);
  EXPECT_TRUE(e.pool.Emitting());
  EXPECT_FALSE(e.pool.Particles().empty());  // a second of prewarm
  // Playing while emitting changes nothing; a stopped pool with live particles plays
  // again without prewarm.
  const size_t n = e.pool.Particles().size();
  e.play(kCfgIdentity);
  EXPECT_EQ(e.pool.Particles().size(), n);
  e.pool.Stop(false);
  e.play(kCfgIdentity);
  EXPECT_EQ(e.pool.Particles().size(), n);
  // Hidden under reduced motion: nothing stays.
  c.ReducedMotion = ReducedMotionMode::Hide;
  // The reduced motion mode is not among the reasons to restart, so it is taken live. It shows its
  // effect in the start below, which passes reduced as true and leaves the pool empty even though
  // it asks to play.
  ASSERT_FALSE(e.configure(c, nullptr).restart);
  e.start(4, true, true, kCfgIdentity);
  EXPECT_TRUE(e.pool.Particles().empty());
}

TEST(ParticleOrder, AgeDrawsTheOldestFirstAndDistanceFollowsEachCamera) {
  emitter e;
  ParticleSystem2D c = DefaultParticleSystem2D();
  // Without speed the particles stay where they were born along the edge from -10 to 10, which
  // gives them different distances to the two cameras.
  c.Speed = {0, 0};
  c.Shape = Shape::Edge;
  c.EdgeA = {-10, 0};
  c.EdgeB = {10, 0};
  ASSERT_TRUE(e.configure(c, nullptr).restart);
  e.start(2, false, false, kCfgIdentity);
  e.pool.Burst(e.cfg, 6, kCfgIdentity);
  // Ages the first six by 0.05 s before the next six are born, so the two groups differ in age.
  e.pool.Step(e.cfg, 0.05, kCfgIdentity);
  e.pool.Burst(e.cfg, 6, kCfgIdentity);
  render::view::View left{}, right{};
  left.Camera.Position = {-100, 0};
  right.Camera.Position = {100, 0};
  e.sortFor(left, kCfgIdentity);
  ASSERT_EQ(e.order.size(), 12u);
  // Age: the six older particles first (ascending ids among equal ages), the newest last.
  for (size_t i = 1; i < e.order.size(); ++i) EXPECT_LT(compareParticles(e.order[i - 1], e.order[i]), 0);
  EXPECT_EQ(e.order.front().id, 0u);
  EXPECT_EQ(e.order.back().id, 11u);

  // Written straight into cfg without configure, since sortFor takes the mode from there.
  e.cfg.SortMode = SortMode::Distance;
  auto xs = [&](const render::view::View& v) {
    e.sortFor(v, kCfgIdentity);
    std::vector<float> out;
    // An order entry carries an index into the pool, not a position, so the position is looked up
    // there.
    for (const sortParticle& s : e.order) out.push_back(e.pool.Particles()[size_t(s.index)].Position.X);
    return out;
  };
  const auto fromLeft = xs(left), fromRight = xs(right);
  EXPECT_GT(fromLeft.front(), fromLeft.back());    // the farthest, on the right, first
  EXPECT_LT(fromRight.front(), fromRight.back());  // and the other way round
  // NaN keys sort after every number; equal keys by id.
  EXPECT_EQ(compareParticles({0, NAN, 1}, {1, 5, 2}), 1);
  EXPECT_EQ(compareParticles({0, NAN, 1}, {1, NAN, 2}), -1);
  // The index differs while key and id match, and the result is 0, so the index plays no part in
  // the comparison.
  EXPECT_EQ(compareParticles({0, 2, 9}, {1, 2, 9}), 0);
}

TEST(ParticlePreview, ConfigureChoosesSeedsAndRestartsOnlyWhenNeeded) {
  Preview p(nullptr);
  ParticleSystem2D c = DefaultParticleSystem2D();
  ASSERT_TRUE(p.Configure(0, c));
  EXPECT_EQ(p.Seed(), 1u);
  // A third of a second of steps, enough for the default effect to have particles that a needless
  // restart would wipe out.
  for (int i = 0; i < 20; ++i) p.Step(1.0 / 60, kCfgIdentity);
  const int64_t n = p.Count();
  ASSERT_GT(n, 0);
  // A seed of 0 with an unchanged value keeps the particles, and so does the color change below.
  ASSERT_TRUE(p.Configure(0, c));
  EXPECT_EQ(p.Count(), n);
  c.Color = {1, 0, 0, 1};
  ASSERT_TRUE(p.Configure(0, c));
  EXPECT_EQ(p.Count(), n);
  ASSERT_TRUE(p.Configure(42, c));
  // Going from 42 to 43 changes nothing but the seed, and that alone empties the preview while it
  // goes on playing.
  ASSERT_TRUE(p.Configure(43, c));
  EXPECT_EQ(p.Count(), 0);
  EXPECT_TRUE(p.Playing());
  ParticleSystem2D bad = c;
  bad.MaxParticles = 0;
  EXPECT_FALSE(p.Configure(0, bad));
  // A refused value leaves the seed as it was.
  EXPECT_EQ(p.Seed(), 43u);
  // Zero, negative and NaN steps must add no particles, even though the preview is playing.
  for (double dt : {0.0, -1.0, double(NAN)}) p.Step(dt, kCfgIdentity);
  EXPECT_EQ(p.Count(), 0);
  p.Burst(0);
  p.Burst(-2);
  EXPECT_EQ(p.Count(), 0);
  p.SetReduced(true);
  // Reduced motion does not thin out an explicit burst here: three are asked for and three appear.
  p.Burst(3);
  EXPECT_EQ(p.Count(), 3);
  p.Close();
  EXPECT_EQ(p.Count(), 0);
  EXPECT_FALSE(p.Playing());
  EXPECT_FALSE(p.Bounds(kCfgIdentity).Any);
  // Closing is final; a valid component is refused afterwards with an error.
  EXPECT_EQ(p.Configure(0, c).error().Text(), "particle preview is closed");
}

TEST(ParticlePreview, BoundsHoldEveryDrawnQuad) {
  Preview p(nullptr);
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.PlayOnStart = false;
  // Equal values leave no spread in size, and a quad of size 2 centred on the origin reaches 1 to
  // each side, hence -1 and 1 below.
  c.Size = {2, 2};
  c.Speed = {0, 0};
  c.SizeOverLife = core::curve::Constant(1);
  ASSERT_TRUE(p.Configure(7, c));
  EXPECT_FALSE(p.Bounds(kCfgIdentity).Any);
  p.Burst(1);
  Bounds b = p.Bounds(kCfgIdentity);
  EXPECT_TRUE(b.Any);
  EXPECT_FLOAT_EQ(b.MinX, -1);
  EXPECT_FLOAT_EQ(b.MaxY, 1);
  // An eighth of a turn puts the corners of the quad on the axes. Their distance from the centre
  // is the square root of 1 + 1, about 1.4142, so the bounds must follow the rotated corners and
  // not the unrotated size.
  c.Rotation = {0.78539819f, 0.78539819f};
  ASSERT_TRUE(p.Configure(8, c));
  p.Burst(1);
  b = p.Bounds(kCfgIdentity);
  EXPECT_NEAR(b.MaxX, 1.4142f, 1e-4);
  EXPECT_NEAR(b.MinY, -1.4142f, 1e-4);
}

}  // namespace
}  // namespace vorn::modules::particles
