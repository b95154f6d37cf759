/*
 * Checks what an emitter appends to the views' buckets, and what it counts, without a scene or a
 * service. The fixture binds a frame runner to a test renderer and a fake resolver; a test adds
 * views, fills the emitter with a burst, calls extract directly and reads the buckets and
 * counters. Buckets and counters build up over the calls within a test, so later expectations
 * include earlier results. The material test needs no particles and calls drawMaterial alone.
 */
#include <gtest/gtest.h>

#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::modules::particles {
namespace {

constexpr Mat3 kExtractIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// One emitter drawn by the runner of a renderer on the recording device: views are added
// by hand, each 100 × 100 pixels at zoom 1 around its camera.
class ParticleExtract : public render::testing::RendererFixture<> {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    runner->Bind(nullptr, r.get(), &res);
    runner->Prepare(100, 100, 1);
  }
  void addView(Vec2 at, uint64_t layers) {
    render::view::View v = window();
    v.Camera.Position = at;
    v.Layers = layers;
    v.PixelsPerUnit = 1;
    runner->AddView(0, v);
  }
  // Zero speed keeps the particles where they were born, so which view sees them does not depend
  // on time. The emitter must be configured and started before the burst, and the views can be
  // added before or after.
  void fill(ParticleSystem2D c, int n) {
    c.Speed = {0, 0};
    c.Size = {2, 2};
    ASSERT_TRUE(e.configure(c, &res).restart);
    e.start(1, false, false, kExtractIdentity);
    e.pool.Burst(e.cfg, n, kExtractIdentity);
  }

  render2d::r2dtest::Resolver res;
  std::unique_ptr<scene::frame::Runner> runner = scene::frame::NewRunner();
  emitter e;
  Stats st{};
};

TEST_F(ParticleExtract, EachViewThatSharesALayerGetsOneDrawPerVisibleParticle) {
  // The first view spans -50 to 50 on both axes and the second 950 to 1050, so the five particles
  // fall inside one and outside the other.
  fill(DefaultParticleSystem2D(), 5);
  addView({0, 0}, 1);         // sees the particles at the origin
  addView({1000, 1000}, 1);   // sees none
  addView({0, 0}, 2);         // another layer: no draws, no counts
  e.extract(*runner, &res, 1, nullptr, st, kExtractIdentity);
  EXPECT_EQ(runner->Bucket(0).Sprites.size(), 5u);
  EXPECT_TRUE(runner->Bucket(1).Sprites.empty());
  EXPECT_TRUE(runner->Bucket(2).Sprites.empty());
  EXPECT_EQ(st.VisibleEmitters, 1);
  EXPECT_EQ(st.CulledEmitters, 1);
  EXPECT_EQ(st.Submitted, 5);
  const render::sprite::Draw& d = runner->Bucket(0).Sprites[0];
  EXPECT_TRUE(d.PixelCoverage);
  EXPECT_EQ(d.VisibilityLayers, 1u);
  EXPECT_EQ(d.Material, nullptr);
}

TEST_F(ParticleExtract, UnresolvedSpritesHideTheEmitterAndMissingFramesOnlyTheirParticles) {
  addView({0, 0}, 1);
  ParticleSystem2D c = DefaultParticleSystem2D();
  fill(c, 3);
  // Set on the emitter's own configuration after it was started, so the emitter stays valid with
  // its particles alive and only extraction meets the failure.
  e.cfg.Sprite.SetAssetRefID({1, 50});  // a sprite that stopped resolving
  e.extract(*runner, &res, 1, nullptr, st, kExtractIdentity);
  EXPECT_TRUE(runner->Bucket(0).Sprites.empty());
  EXPECT_EQ(runner->Counters().MissingAssets, 1);

  e.cfg.Sprite = {};
  e.cfg.Frames.resize(2);
  e.cfg.Frames[0].SetAssetRefID(res.Add(4));
  e.cfg.Frames[1].SetAssetRefID({1, 51});
  e.cfg.FrameFPS = 10;
  // At 10 frames a second an age of 0.05 s gives 0.5, frame 0; the later step to 0.15 s gives 1.5,
  // frame 1.
  e.pool.Step(e.cfg, 0.05, kExtractIdentity);  // the first frame for these three
  e.extract(*runner, &res, 1, nullptr, st, kExtractIdentity);
  EXPECT_EQ(runner->Bucket(0).Sprites.size(), 3u);
  e.pool.Step(e.cfg, 0.1, kExtractIdentity);  // now at the missing second frame
  // Extraction only appends, so the three draws from before have to go first.
  runner->Bucket(0).Sprites.clear();
  e.extract(*runner, &res, 1, nullptr, st, kExtractIdentity);
  EXPECT_TRUE(runner->Bucket(0).Sprites.empty());
  // The sprite counted once for the whole emitter, the missing frame once for each of the three
  // particles.
  EXPECT_EQ(runner->Counters().MissingAssets, 1 + 3);
}

TEST_F(ParticleExtract, MaterialsAreChosenOrTheEmitterIsHidden) {
  addView({0, 0}, 1);
  res.materials[{3, 1}] = render::testing::FakeMaterial(render::shader::FeatureLighting);
  res.materials[{3, 2}] = render::testing::FakeMaterial(0, render::shader::Domain::Mesh2D);
  res.materials[{3, 3}] = render::testing::FakeMaterial(0);
  ParticleSystem2D c = DefaultParticleSystem2D();
  // The first material is lit and the second belongs to the mesh domain; either reason is enough
  // to refuse it.
  for (uint64_t lo : {1, 2}) {
    c.Material.SetAssetRefID({3, lo});
    EXPECT_FALSE(drawMaterial(c, &res).usable) << lo;
  }
  c.Material.SetAssetRefID({3, 3});
  const core::ids::AssetID unlit{3, 3};
  EXPECT_EQ(drawMaterial(c, &res).material, res.materials[unlit].get());
  // Without a material: the built-in unlit one only when it has pixel coverage.
  c.Material = {};
  EXPECT_EQ(drawMaterial(c, &res).material, nullptr);
  EXPECT_TRUE(drawMaterial(c, &res).usable);
  res.materials[asset::BuiltinID(0xc00)] = render::testing::FakeMaterial(render::shader::FeaturePixelCoverage);
  EXPECT_EQ(drawMaterial(c, &res).material, res.materials[asset::BuiltinID(0xc00)].get());
}

}  // namespace
}  // namespace vorn::modules::particles
