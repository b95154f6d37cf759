// The editor part's own contributions: the sprite bounds with their draw-order key, the
// texture drop sized by pixels per unit, and the 2D camera frames.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include <cmath>
#include <limits>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/editor/editor.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace shape = vorn::editor::core::shape;

// Checks SpriteOrderKey, Rect, SpriteShape, dropTexture and cameraFrames through tables of cases,
// without running the hook or needing a GL context. The fixture registers textures in a test
// resolver and gives that resolver to the scene, so a drop finds its texture through the scene
// while Rect and SpriteShape are handed the resolver directly. Its node helper makes a fresh 2D
// node under the scene's root for each call.
class Render2DEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    sc = scene::New(types, &res);
    res.textures[tex] = render::texture::Whole(gpu::Texture{3, 1}, 128, 64);
    // The packed size (30 by 20) and the source size (40 by 32) differ on purpose: Rect must
    // answer with the source size and dropTexture with the packed one, so mixing them up fails a
    // case.
    render::texture::Region trimmed = render::texture::Whole(gpu::Texture{4, 1}, 30, 20);
    trimmed.SourceW = 40;
    trimmed.SourceH = 32;
    res.textures[trimmedTex] = trimmed;
    res.textures[emptyTex] = render::texture::Whole(gpu::Texture{5, 1}, 0, 16);
  }

  scene::NodeHandle node() { return sc->Create2D(sc->Root(), "n"); }

  std::shared_ptr<scene::Types> types;
  // Declared before the scene, which is given its address, so that it is destroyed after the
  // scene.
  r2dtest::Resolver res;
  std::shared_ptr<scene::Scene> sc;
  // unknownTex is never put into the resolver, which makes its lookup fail.
  const AssetID tex{1, 1}, trimmedTex{1, 2}, emptyTex{1, 3}, unknownTex{1, 4};
};

// Layer first, then order, over the whole 32-bit ranges: an order outside ±32768 neither
// spills into the next layer nor loses to every other sprite.
TEST(Render2DOrderKey, LayerThenOrderWithoutSpilling) {
  constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  struct orderCase {
    int32_t la, oa, lb, ob;  // a sorts below b
  };
  // The tightest row is order hi on layer 0 against order lo on layer 1: the low halves are 2^32-1
  // and 0, so the keys differ by exactly 1.
  const orderCase cases[] = {
      {0, 32767, 1, 5},   {1, 5, 1, 6},       {0, 40000, 1, -40000}, {0, -40000, 0, 0},
      {0, hi, 1, lo},     {-1, hi, 0, lo},    {-32768, lo, -32768, lo + 1},
      {5, 100000, 5, 100001},
  };
  for (const auto& k : cases)
    EXPECT_LT(SpriteOrderKey(k.la, k.oa), SpriteOrderKey(k.lb, k.ob))
        << k.la << "/" << k.oa << " vs " << k.lb << "/" << k.ob;
  // Both halves are 0 here, so the key is exactly 0, the lowest one that is not negative.
  EXPECT_GE(SpriteOrderKey(-32768, lo), 0);
  // Layer hi plus 32768 passes 2^31, so the product would exceed 63 bits; the key stops at the
  // largest value instead of wrapping to a negative one.
  EXPECT_EQ(SpriteOrderKey(hi, hi), std::numeric_limits<int64_t>::max());
}

TEST_F(Render2DEntry, SpriteRectanglesAndBounds) {
  struct rectCase {
    const char* name;
    core::mathx::Vec2 size, origin;
    AssetID texture;
    bool resolver, found;
    core::mathx::Rect want;
  };
  // The texture is looked up only when both sizes are 0, so {0, 5} stays as it is. An origin of
  // 0.5 on 128 by 64 puts the corner at (-64, -32).
  const rectCase cases[] = {
      {"centred", {2, 1}, {0.5f, 0.5f}, {}, true, true, {-1, -0.5f, 2, 1}},
      {"corner origin", {2, 1}, {0, 0}, {}, true, true, {0, 0, 2, 1}},
      {"only one zero keeps its size", {0, 5}, {0, 0}, tex, true, true, {0, 0, 0, 5}},
      {"texture size", {0, 0}, {0.5f, 0.5f}, tex, true, true, {-64, -32, 128, 64}},
      {"untrimmed source size", {0, 0}, {0, 0}, trimmedTex, true, true, {0, 0, 40, 32}},
      {"unknown texture", {0, 0}, {0, 0}, unknownTex, true, false, {}},
      {"no resolver", {0, 0}, {0, 0}, tex, false, false, {}},
  };
  for (const auto& k : cases) {
    SpriteRenderer s = DefaultSpriteRenderer();
    s.Size = k.size;
    s.Origin = k.origin;
    s.Sprite.SetAssetRefID(k.texture);
    auto [r, ok] = Rect(s, k.resolver ? &res : nullptr);
    EXPECT_EQ(ok, k.found) << k.name;
    // Rows that find no size leave want empty, so it is compared only on success.
    if (ok) EXPECT_EQ(r, k.want) << k.name;
  }
  const scene::NodeHandle n = node();
  EXPECT_FALSE(SpriteShape(*sc, &res, n).second);  // no sprite
  auto* s = scene::Add<SpriteRenderer>(*sc, n);
  *s = DefaultSpriteRenderer();
  s->Size = {2, 1};
  s->Layer = 1;
  s->Order = 5;
  auto [sh, ok] = SpriteShape(*sc, &res, n);
  ASSERT_TRUE(ok);
  EXPECT_EQ(sh.Kind, shape::KindRect);
  EXPECT_EQ(sh.Order, SpriteOrderKey(1, 5));
}

TEST_F(Render2DEntry, ADroppedTextureBecomesASpriteSizedByPixelsPerUnit) {
  struct dropCase {
    const char* name;
    AssetID texture;
    float ppu;
    core::mathx::Vec2 size;
  };
  // Pixels divided by ppu: 128 by 64 at 32 gives 4 by 2. The last three rows keep the 1 by 1 size
  // set before the lookup; emptyTex does so because one zero side is enough to reject the region.
  const dropCase cases[] = {
      {"64 per unit", tex, 64, {2, 1}},
      {"32 per unit", tex, 32, {4, 2}},
      {"trimmed size, not the source's", trimmedTex, 10, {3, 2}},
      {"unknown texture", unknownTex, 64, {1, 1}},
      {"zero width", emptyTex, 64, {1, 1}},
      {"no texture", {}, 64, {1, 1}},
  };
  for (const auto& k : cases) {
    const scene::NodeHandle n = node();
    dropTexture(*sc, n, k.texture, k.ppu);
    auto* s = scene::Get<SpriteRenderer>(*sc, n);
    ASSERT_NE(s, nullptr) << k.name;
    EXPECT_EQ(s->Size, k.size) << k.name;
    // Holds for the unknown texture too: a failed lookup affects only the size, not the reference.
    EXPECT_EQ(s->Sprite.AssetRefID(), k.texture) << k.name;
    EXPECT_EQ(s->Tint, (core::mathx::Color{1, 1, 1, 1})) << k.name;
    EXPECT_EQ(s->Origin, (core::mathx::Vec2{0.5f, 0.5f})) << k.name;
    EXPECT_EQ(s->Layer, 0) << k.name;
  }
}

// A working 2D camera draws its frame and centre cross; a zero or NaN zoom and a 3D view
// draw nothing.
TEST_F(Render2DEntry, CameraFramesOnlyForWorkingCamerasIn2D) {
  struct frameCase {
    float zoom;
    bool mode3D;
    bool draws;
  };
  // NaN fails every comparison, so the overlay's !(Zoom > 0) rejects it along with 0 and -1, where
  // a test for Zoom <= 0 would let it through.
  const frameCase cases[] = {{2, false, true}, {0, false, false}, {-1, false, false}, {NAN, false, false}, {2, true, false}};
  for (const auto& k : cases) {
    // A new scene for each row keeps cameras of earlier rows out of the count.
    auto s = scene::New(types, &res);
    const scene::NodeHandle n = s->Create2D(s->Root(), "cam");
    auto* cam = scene::Add<Camera2D>(*s, n);
    cam->Zoom = k.zoom;
    s->Flush();
    s->UpdateTransforms();  // the store walks active nodes
    render::debug::Draw d;
    shape::OverlayCtx c;
    c.Scene = s.get();
    c.Debug = &d;
    c.Mode3D = k.mode3D;
    c.Window = {640, 360};
    c.Px = 0.5f;
    cameraFrames(c);
    // Dropped shapes are added in, so the check is whether anything was submitted, not its size or
    // place.
    EXPECT_EQ(d.Counts().World + int64_t(d.Dropped()) > 0, k.draws) << k.zoom << " " << k.mode3D;
  }
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
