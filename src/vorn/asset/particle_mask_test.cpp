/*
 * Checks the mask points on small pages built in memory, with no files or GPU. A store maps an id
 * and a kind to encoded bytes and hands out a reader over them, so a test changes what the loader
 * sees by putting another artifact under the same key. One test covers thresholds, page semantics
 * and missing assets, the other a trimmed sprite on an atlas page, region failures and a built-in
 * page.
 */
#include "vorn/asset/particle_mask.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;

namespace asset_particle_mask_test {

using Bytes = std::vector<uint8_t>;

struct Store {
  std::map<std::pair<ids::AssetID, std::string>, asset::Blob> files;
  void put(const ids::AssetID& id, std::string kind, Bytes b) {
    files[{id, std::move(kind)}] = std::make_shared<const Bytes>(std::move(b));
  }
  // The reader holds a pointer to this store, so the store must outlive it; a temporary store
  // lasts to the end of the full expression, which is enough for a call made within it.
  asset::ArtifactReader reader() {
    return [this](const ids::AssetID& id, std::string_view kind) -> asset::Blob {
      auto it = files.find({id, std::string(kind)});
      return it == files.end() ? nullptr : it->second;
    };
  }
};

// A w × h page whose alpha is given per pixel (row by row).
Bytes page(int64_t w, int64_t h, const std::vector<uint8_t>& alpha, asset::TextureSemantic sem = asset::SemanticColor) {
  Bytes px;
  // The colour bytes are non-zero everywhere, so a loader that looked at the wrong channel would
  // find points in fully transparent pixels.
  for (uint8_t a : alpha) px.insert(px.end(), {1, 2, 3, a});
  return asset::EncodeTexture({.Width = w, .Height = h, .Semantic = sem, .Pixels = px});
}

const ids::AssetID kPage{0, 1}, kSprite{0, 2};

TEST(ParticleMask, Points) {
  Store s;
  s.put(kPage, "texture", page(1, 1, {255}));
  auto one = asset::PrepareParticleMask(kPage, 0, s.reader());
  ASSERT_TRUE(one);
  // The single pixel's centre lies on the default pivot: (0 + 0.5) / 1 - 0.5 = 0 on both axes.
  EXPECT_EQ(*one, (std::vector<mathx::Vec2>{{0, 0}}));

  s.put(kPage, "texture", page(2, 2, {0, 0, 0, 0}));
  auto empty = asset::PrepareParticleMask(kPage, 0, s.reader());
  // Success with no points differs from failure, so the optional is checked before the list.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  s.put(kPage, "texture", page(2, 2, {255, 254, 0, 1}));
  // At threshold 255 the pixel of 254 falls out; at threshold 0 the alpha 1 counts, but the alpha
  // 0 still does not.
  EXPECT_EQ(asset::PrepareParticleMask(kPage, 255, s.reader())->size(), 1u);
  EXPECT_EQ(asset::PrepareParticleMask(kPage, 0, s.reader())->size(), 3u);

  s.put(kPage, "texture", page(1, 1, {255}, asset::SemanticNormal));
  EXPECT_FALSE(asset::PrepareParticleMask(kPage, 0, s.reader()));
  s.put(kPage, "texture", page(1, 1, {255}, asset::SemanticMask));
  EXPECT_TRUE(asset::PrepareParticleMask(kPage, 0, s.reader()));
  EXPECT_FALSE(asset::PrepareParticleMask(ids::AssetID{0, 9}, 0, s.reader()));
}

TEST(ParticleMask, TrimmedRegionAndPageChecks) {
  Store s;
  std::vector<uint8_t> alpha(32 * 32, 0);
  // Row 4, column 4 of a page 32 wide is index 132, matching the region's X and Y of 4 below.
  alpha[4 * 32 + 4] = 200;  // the frame's top-left pixel
  s.put(kPage, "atlaspage", page(32, 32, alpha));
  asset::RegionArtifact r{.SourceW = 64, .SourceH = 64, .TrimX = 8, .TrimY = 8, .Page = kPage,
                          .X = 4, .Y = 4, .W = 16, .H = 16, .PageW = 32, .PageH = 32};
  s.put(kSprite, "spriteregion", asset::EncodeRegion(r));
  auto pts = asset::PrepareParticleMask(kSprite, 0, s.reader());
  ASSERT_TRUE(pts);
  ASSERT_EQ(pts->size(), 1u);
  // The trim of 8 moves the frame's first pixel to 8.5 on the 64 wide canvas; the page position of
  // 4 must not show in the result.
  EXPECT_EQ((*pts)[0].X, 8.5f / 64 - 0.5f);
  EXPECT_EQ((*pts)[0].Y, 8.5f / 64 - 0.5f);

  r.PageW = 64;  // the page was re-imported at another size
  s.put(kSprite, "spriteregion", asset::EncodeRegion(r));
  EXPECT_FALSE(asset::PrepareParticleMask(kSprite, 0, s.reader()));
  // The region artifact exists, but its bytes give no usable region, so the call fails.
  s.put(kSprite, "spriteregion", Bytes(10, 0));
  EXPECT_FALSE(asset::PrepareParticleMask(kSprite, 0, s.reader()));

  // A built-in page counts as colour.
  auto puff = asset::PrepareParticleMask(asset::BuiltinID(0xd00), 128, Store().reader());
  ASSERT_TRUE(puff);
  EXPECT_FALSE(puff->empty());
}

}  // namespace asset_particle_mask_test
