/*
 * Runs the module's cameras and extract systems over small hand-built scenes and checks the draw
 * records they leave in the frame runner. A test fills a World with nodes and components, runs a
 * frame, then reads the views, the bucket of each view and the frame's stats. The resolver is
 * declared before the World because the World only borrows it. Buckets follow the order in which
 * the cameras were added, and draws inside a bucket follow the order in which the sprites were
 * added, so the checks address both by index.
 */
#include <gtest/gtest.h>

#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::modules::render2d {
namespace {

using r2dtest::World;

TEST(Render2DExtract, EveryVisibleSpriteYieldsOneDrawPerView) {
  r2dtest::Resolver res;
  World w(&res);
  const core::ids::AssetID tex = res.Add(1);
  scene::NodeHandle main = w.Node2D("main");
  w.AddCamera(main);
  // A sprite reaches a view when its layers and the camera's mask share a bit: 0b11 & 0b10 is
  // non-zero, while "first only" gives 0b01 & 0b10 = 0 and stays out of the minimap.
  w.AddCamera(w.Node2D("minimap"))->Mask = 0b10;
  scene::NodeHandle both = w.Node2D("both");
  w.scene->SetLayers(both, 0b11);
  w.AddSprite(both)->Sprite.ID = tex;
  scene::NodeHandle first = w.Node2D("first only");
  w.scene->SetLayers(first, 0b01);
  w.AddSprite(first)->Sprite.ID = tex;
  scene::NodeHandle missing = w.Node2D("missing");
  w.scene->SetLayers(missing, 0b11);
  // This ID was never added to the resolver, so the sprite passes the layer test in both views but
  // leaves no draw.
  w.AddSprite(missing)->Sprite.ID = {9, 9};
  w.Frame();

  // Must hold before the buckets are indexed, hence the assertion that ends the test.
  ASSERT_EQ(w.runner->Views().size(), 2u);
  EXPECT_EQ(w.runner->Bucket(0).Sprites.size(), 2u);
  EXPECT_EQ(w.runner->Bucket(1).Sprites.size(), 1u);
  // The count is of draws over all views, not of sprite components: 2 in the main view plus 1 in
  // the minimap.
  EXPECT_EQ(w.runner->Stats().Sprites, 3);
  // The missing texture counts once for each view that sees it.
  EXPECT_EQ(w.runner->Stats().MissingAssets, 2);
  // The draw carries the node's full layers, not the part left after masking, which would be 0b10
  // here.
  EXPECT_EQ(w.runner->Bucket(1).Sprites[0].VisibilityLayers, 0b11u);
}

TEST(Render2DExtract, MaskZeroAndHiddenNodesGetNoDraws) {
  r2dtest::Resolver res;
  World w(&res);
  // A zero mask shares a bit with no layer, yet the camera still makes a view; its bucket is just
  // empty.
  w.AddCamera(w.Node2D("blind"))->Mask = 0;
  w.AddCamera(w.Node2D("normal"));
  scene::NodeHandle hidden = w.Node2D("hidden");
  w.AddSprite(hidden);
  w.AddSprite(w.Node2D("shown"));
  // Hiding is asked per node handle and applies on top of the masks, so the normal camera sees
  // only the other sprite.
  w.runner->SetHidden([&](scene::NodeHandle h) { return h == hidden; });
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 2u);
  EXPECT_TRUE(w.runner->Bucket(0).Sprites.empty());
  EXPECT_EQ(w.runner->Bucket(1).Sprites.size(), 1u);
}

TEST(Render2DExtract, DrawCarriesTheComponentFields) {
  r2dtest::Resolver res;
  World w(&res);
  w.AddCamera(w.Node2D("cam"));
  scene::NodeHandle n = w.Node2D("s");
  w.scene->SetPosition(n, {2, 3});
  SpriteRenderer* sr = w.AddSprite(n);
  sr->Sprite.ID = res.Add(4);
  // Wider than the draw's 16-bit lanes on purpose. The values wrap: 40000 - 65536 = -25536 for the
  // layer and 70000 - 65536 = 4464 for the order.
  sr->Layer = 40000;
  sr->Order = 70000;
  sr->Tint = {0.5f, 0.25f, 1, 0.5f};
  sr->Origin = {0, 1};
  sr->FlipX = true;
  sr->Blend = render::sprite::BlendAdditive;
  w.Frame();
  ASSERT_EQ(w.runner->Bucket(0).Sprites.size(), 1u);
  const auto& d = w.runner->Bucket(0).Sprites[0];
  EXPECT_EQ(d.Region.Texture, (gpu::Texture{4, 1}));
  EXPECT_EQ(d.Layer, -25536);
  EXPECT_EQ(d.Order, 4464);
  EXPECT_EQ(d.Tint, sr->Tint);
  EXPECT_EQ(d.Origin, (mathx::Vec2{0, 1}));
  EXPECT_TRUE(d.FlipX);
  EXPECT_FALSE(d.FlipY);
  EXPECT_EQ(d.Blend, render::sprite::BlendAdditive);
  EXPECT_EQ(d.Position, (mathx::Vec2{2, 3}));
  // The size is the {1, 1} that AddSprite sets, not the texture's, because only a zero size falls
  // back to the texture.
  EXPECT_EQ(d.Size, (mathx::Vec2{1, 1}));
  // A node that is merely moved is described by its position alone.
  EXPECT_FALSE(d.HasLinear);
}

TEST(Render2DExtract, TransformKeepsTheLinearPartOnlyWhenNeeded) {
  // Built without a resolver: sprites that name no texture or material of their own still give
  // draws.
  World w;
  w.AddCamera(w.Node2D("cam"));
  scene::NodeHandle plain = w.Node2D("rotated and scaled");
  w.scene->SetRotation(plain, 0.5f);
  w.scene->SetScale(plain, {2, 3});
  w.AddSprite(plain);
  scene::NodeHandle mirrored = w.Node2D("mirrored");
  // A negative scale on one axis flips handedness, which the draw does not express as rotation
  // plus scale, so it keeps the full linear part. The node above, turned by 0.5 and scaled by 2
  // and 3, fits into the separate fields.
  w.scene->SetScale(mirrored, {-1, 1});
  w.AddSprite(mirrored);
  w.Frame();
  const auto& sprites = w.runner->Bucket(0).Sprites;
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_FALSE(sprites[0].HasLinear);
  // Compared with a tolerance because the values have passed through floating-point transforms.
  EXPECT_NEAR(sprites[0].Rotation, 0.5f, 1e-6);
  EXPECT_NEAR(sprites[0].Scale.X, 2, 1e-5);
  EXPECT_NEAR(sprites[0].Scale.Y, 3, 1e-5);
  EXPECT_TRUE(sprites[1].HasLinear);
}

TEST(Render2DExtract, ZeroSizeIsTheTextureSizeOverTheZoom) {
  r2dtest::Resolver res;
  World w(&res);
  w.AddCamera(w.Node2D("cam"))->Zoom = 16;
  SpriteRenderer* sr = w.AddSprite(w.Node2D("s"));
  // Undoes the {1, 1} of AddSprite; zero asks for the size from the texture. At 16 pixels to the
  // unit, 32 × 16 pixels become 2 × 1 units.
  sr->Size = {0, 0};
  sr->Sprite.ID = res.Add(2);  // 32 × 16 pixels
  w.Frame();
  ASSERT_EQ(w.runner->Bucket(0).Sprites.size(), 1u);
  EXPECT_EQ(w.runner->Bucket(0).Sprites[0].Size, (mathx::Vec2{2, 1}));
}

TEST(Render2DExtract, RegionsAreCachedUntilTheResolverGenerationChanges) {
  r2dtest::Resolver res;
  World w(&res);
  w.AddCamera(w.Node2D("a"));
  w.AddCamera(w.Node2D("b"));
  w.AddSprite(w.Node2D("s"))->Sprite.ID = res.Add(3);
  w.Frame();
  w.Frame();
  // Two views over two frames need the region four times, yet the resolver is asked once.
  EXPECT_EQ(res.lookups, 1);
  // The generation moves together with the table, since a cached region is kept for as long as the
  // number stays the same.
  res.gen++;
  res.textures.clear();
  w.Frame();
  // One new lookup serves both views even though it fails: the negative answer is cached too,
  // while each view still counts its own missing sprite.
  EXPECT_EQ(res.lookups, 2);
  EXPECT_EQ(w.runner->Stats().MissingAssets, 2);
}

TEST(Render2DExtract, SpritesReach3DViewsBelow3DNodesOrInPreview) {
  World w;
  scene::NodeHandle n3 = w.scene->Create3D(w.scene->Root(), "stage");
  w.scene->SetPosition3D(n3, {0, 0, -4});
  // The 3D parent is what brings this sprite into a 3D view; it inherits the stage's depth of -4.
  w.AddSprite(w.Node2D("on stage", n3));
  // Hangs directly below the root with no 3D ancestor, so it waits for the preview switch. Layer 3
  // identifies it in the checks.
  w.AddSprite(w.Node2D("flat"))->Layer = 3;
  // Stands in for World::Frame: the cameras system is left out so that the perspective view added
  // by hand is the only one. The lambda returns a copy of the draws, so a result stays valid when
  // the next call prepares the runner again.
  auto frame3D = [&] {
    w.runner->Prepare(640, 480, 1);
    render::view::View v{};
    v.Projection = render::view::ProjectionPerspective;
    // Every layer bit is set, so the mask rejects no node that has a layer.
    v.Layers = ~uint64_t(0);
    w.runner->AddView(0, v);
    extract(nullptr).Run(w.ctx);
    return w.runner->Bucket(0).Sprites3D;
  };
  auto got = frame3D();
  ASSERT_EQ(got.size(), 1u);
  // Element 14 is the z translation of the column-major matrix, taken from the stage node.
  EXPECT_EQ(got[0].World.M[14], -4);
  EXPECT_TRUE(w.runner->Bucket(0).Sprites.empty());

  w.runner->SetPreview2DIn3D(true);
  got = frame3D();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Layer, 3);
  // 2D +Y turns into 3D -Y.
  EXPECT_EQ(got[1].World.M[5], 1);
  EXPECT_EQ(got[1].World.M[0], 1);
}

TEST(Render2DExtract, MaterialsMustBeOfTheSpriteDomain) {
  namespace shader = render::shader;
  r2dtest::Resolver res;
  res.materials[{3, 1}] = render::testing::FakeMaterial(shader::FeatureLighting);
  // Resolvable, but made for meshes: a sprite must refuse it just as it refuses the ID {3, 3},
  // which resolves to nothing.
  res.materials[{3, 2}] = render::testing::FakeMaterial(0, shader::Domain::Mesh2D);
  World w(&res);
  w.AddCamera(w.Node2D("a"));
  w.AddCamera(w.Node2D("b"));
  w.AddSprite(w.Node2D("lit"))->Material.ID = {3, 1};
  w.AddSprite(w.Node2D("wrong domain"))->Material.ID = {3, 2};
  w.AddSprite(w.Node2D("unknown"))->Material.ID = {3, 3};
  w.Frame();
  ASSERT_EQ(w.runner->Bucket(0).Sprites.size(), 1u);
  const auto& d = w.runner->Bucket(0).Sprites[0];
  const core::ids::AssetID lit{3, 1};
  // Compared by address: the draw points at the resolver's material object.
  EXPECT_EQ(d.Material, res.materials[lit].get());
  EXPECT_TRUE(d.Lighting);
  EXPECT_TRUE(d.HasLinear);  // lit draws keep the general linear part
  // Two refused sprites in each of two views.
  EXPECT_EQ(w.runner->Stats().MissingAssets, 4);
}

// Sprites sharing a material follow each other: each still gets its own answer, the
// refused material included.
TEST(Render2DExtract, RunsOfOneMaterialResolveLikeSingleSprites) {
  namespace shader = render::shader;
  r2dtest::Resolver res;
  res.materials[{3, 1}] = render::testing::FakeMaterial(0);
  res.materials[{3, 2}] = render::testing::FakeMaterial(0, shader::Domain::Mesh2D);
  World w(&res);
  w.AddCamera(w.Node2D("cam"));
  // The names only tell the nodes apart; the shared material makes neighbours in the extraction
  // order, which is the case under test.
  for (const char* name : {"a", "b"}) w.AddSprite(w.Node2D(name))->Material.ID = {3, 1};
  for (const char* name : {"c", "d"}) w.AddSprite(w.Node2D(name))->Material.ID = {3, 2};
  w.AddSprite(w.Node2D("plain"));
  w.Frame();
  const auto& sprites = w.runner->Bucket(0).Sprites;
  ASSERT_EQ(sprites.size(), 3u);
  const core::ids::AssetID shared{3, 1};
  EXPECT_EQ(sprites[0].Material, res.materials[shared].get());
  EXPECT_EQ(sprites[1].Material, res.materials[shared].get());
  // "c" and "d" leave no draws, so index 2 is the plain sprite. Its null material shows that
  // nothing carries over from the refused run before it.
  EXPECT_EQ(sprites[2].Material, nullptr);
  // The refusal counts for each sprite of the run, not once for the material.
  EXPECT_EQ(w.runner->Stats().MissingAssets, 2);
}

TEST(Render2DExtract, NoSceneNoWork) {
  World w;
  w.AddCamera(w.Node2D("cam"));
  // The World still owns the scene and its camera; only the runner lets go, and that alone is
  // enough for no view to appear.
  w.runner->SetScene(nullptr);
  w.Frame();
  EXPECT_TRUE(w.runner->Views().empty());
}

}  // namespace
}  // namespace vorn::modules::render2d

namespace vorn::modules::render2d {
namespace {

TEST(Render2DExtract, MeshesDrawWithTheirDomainAndTheNodeLanes) {
  r2dtest::Resolver res;
  res.builtins = true;
  res.materials[{8, 1}] = render::testing::FakeMaterial(0, render::shader::Domain::Mesh2D);
  res.materials[{8, 2}] = render::testing::FakeMaterial(0);  // sprite domain
  World w(&res);
  w.AddCamera(w.Node2D("cam"));
  auto mesh = [&](const char* name, core::ids::AssetID meshID, core::ids::AssetID mat) {
    scene::NodeHandle n = w.Node2D(name);
    Mesh2D* m = scene::Add<Mesh2D>(*w.scene, n);
    *m = DefaultMesh2D();
    // Set after the defaults, which overwrite the whole component.
    m->Mesh.SetAssetRefID(meshID);
    m->Material.ID = mat;
    m->Layer = 2;
    return n;
  };
  const core::ids::AssetID quad = asset::BuiltinID(1);
  scene::NodeHandle ok = mesh("ok", quad, {8, 1});
  // Added without setting any value, and still enough for the draw to get lanes of its own.
  scene::Add<MaterialOverride>(*w.scene, ok);
  // An empty material ID is a valid choice and draws with a null material; only an ID that cannot
  // be used counts as missing.
  mesh("plain", quad, {});
  mesh("no mesh", {9, 9}, {});
  mesh("sprite material", quad, {8, 2});
  w.Frame();
  const auto& draws = w.runner->Bucket(0).Meshes;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].Is2D);
  EXPECT_EQ(draws[0].Layer, 2);
  const core::ids::AssetID meshMat{8, 1};
  EXPECT_EQ(draws[0].Material, res.materials[meshMat].get());
  EXPECT_NE(draws[0].Lanes, nullptr);  // the node's override, packed
  EXPECT_EQ(draws[1].Material, nullptr);
  EXPECT_EQ(draws[1].Lanes, nullptr);
  // One for the unknown mesh and one for the sprite-domain material.
  EXPECT_EQ(w.runner->Stats().MissingAssets, 2);
  EXPECT_EQ(w.runner->Stats().Meshes, 2);
}

// Sprite textures (1, n) whose normal maps are textures 1000 + n and, for odd n, whose
// emission is texture 2000 + n; every fifth texture has neither.
struct surfaceResolver final : asset::Resolver, asset::MaterialSource, asset::NormalSource, asset::EmissionSource {
  // Answers everything except the two map lookups. A World takes only an asset::Resolver pointer,
  // so extraction has to find the normal and emission sources from that same object.
  r2dtest::Resolver base;
  uint32_t Generation() const override { return base.Generation(); }
  bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) override { return base.Mesh(id, out); }
  asset::Blob Prefab(const core::ids::AssetID& id) override { return base.Prefab(id); }
  asset::Blob Scene(const core::ids::AssetID& id) override { return base.Scene(id); }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)> fn) override {
    return base.Subscribe(std::move(fn));
  }
  bool Texture(const core::ids::AssetID& id, render::texture::Region& out) override { return base.Texture(id, out); }
  std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) override {
    return base.Material(id);
  }
  bool NormalFor(const core::ids::AssetID& albedo, core::ids::AssetID& normal, render::texture::Region& out) override {
    // Texture 7 gets normal map 1007 and emission 2007, texture 8 only normal map 1008, and
    // texture 10 neither.
    if (albedo.Lo % 5 == 0) return false;
    normal = {4, albedo.Lo};
    out = render::texture::Whole(gpu::Texture{uint32_t(1000 + albedo.Lo), 1}, 32, 16);
    return true;
  }
  bool EmissionFor(const core::ids::AssetID& albedo, core::ids::AssetID& emission,
                   render::texture::Emission& out) override {
    if (albedo.Lo % 5 == 0 || albedo.Lo % 2 == 0) return false;
    emission = {5, albedo.Lo};
    out.Region = render::texture::Whole(gpu::Texture{uint32_t(2000 + albedo.Lo), 1}, 32, 16);
    out.Mode = render::texture::EmissionRGB;
    return true;
  }
};

// Lit sprites point at their own lighting maps, kept by the bucket at addresses that hold
// while the frame's draws accumulate (more than one block of records); unlit sprites and
// lit ones without maps point at none, and a later frame reuses the records.
TEST(Render2DExtract, LitSpritesPointAtTheirOwnSurfaceMaps) {
  surfaceResolver res;
  res.base.materials[{3, 1}] = render::testing::FakeMaterial(render::shader::FeatureLighting);
  World w(&res);
  w.AddCamera(w.Node2D("cam"));
  constexpr uint64_t kLit = 300;
  for (uint64_t n = 1; n <= kLit; n++) {
    SpriteRenderer* s = w.AddSprite(w.Node2D("lit"));
    s->Sprite.ID = res.base.Add(n);
    s->Material.ID = {3, 1};
  }
  // Texture 7 has both maps, so a null surface here can only come from the missing lit material.
  w.AddSprite(w.Node2D("unlit"))->Sprite.ID = res.base.Add(7);
  // 300 - 60 = 240: every fifth lit sprite has no maps and takes no record.
  const int64_t withMaps = int64_t(kLit - kLit / 5);
  // The second frame must report 240 records again, not 480, which shows that the list restarts
  // with each frame.
  for (int frame = 0; frame < 2; frame++) {
    w.Frame();
    const scene::frame::Bucket& b = w.runner->Bucket(0);
    ASSERT_EQ(b.Sprites.size(), kLit + 1);
    EXPECT_EQ(b.Surfaces.Len(), withMaps) << "frame " << frame;
    int64_t lit = 0;
    for (const auto& d : b.Sprites) {
      // Add(n) hands out a texture whose index is n, so the draw itself tells which maps to
      // expect.
      const uint64_t n = d.Region.Texture.Index;
      if (d.Material == nullptr) {
        EXPECT_EQ(d.Surface, nullptr);
        continue;
      }
      lit++;
      if (n % 5 == 0) {
        EXPECT_EQ(d.Surface, nullptr) << n;
        continue;
      }
      ASSERT_NE(d.Surface, nullptr) << n;
      EXPECT_EQ(d.Surface->Normal.Texture, (gpu::Texture{uint32_t(1000 + n), 1})) << n;
      EXPECT_EQ(d.Surface->Emission.Valid(), n % 2 == 1) << n;
      if (n % 2 == 1) {
        EXPECT_EQ(d.Surface->Emission.Region.Texture, (gpu::Texture{uint32_t(2000 + n), 1})) << n;
      }
    }
    // Makes sure the loop really met all lit sprites and did not pass by skipping them.
    EXPECT_EQ(lit, int64_t(kLit));
  }
}

}  // namespace
}  // namespace vorn::modules::render2d
