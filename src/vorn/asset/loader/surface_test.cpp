/*
 * Checks three parts of the loader against a mounted index: finding the normal and emission
 * textures that an albedo texture's region names, refusing a swap that would break such a pair,
 * and deriving shadows and particle masks from sprite pixels. Each test puts its entries into the
 * fixture, mounts them and then works on the loader `l`. The swap refusals depend on state left by
 * earlier calls: a pair is checked only once NormalFor has resolved it. Exact error texts and log
 * lines are compared, so a change of wording in the loader has to be repeated here.
 */
#include <gtest/gtest.h>

#include "vorn/asset/loader/fixture_test.hpp"

namespace asset = vorn::asset;
namespace tex = vorn::render::texture;
namespace vfs = vorn::vfs;
using namespace vorn::asset::loader::testing;

namespace asset_loader_surface_test {

using Surfaces = LoaderTest;

// An albedo texture whose own region names its channels.
asset::RegionArtifact albedoRegion(uint64_t self, int64_t size, ids::AssetID normal, ids::AssetID emission = {}) {
  // The region names the texture itself as its page and covers all of it. Because Page equals the
  // entry's own id, the loader also compares PageW and PageH with the decoded picture, so `size`
  // must match the texture it is put with.
  return asset::RegionArtifact{.Page = id(self), .Normal = normal, .Emission = emission, .W = size, .H = size,
                               .PageW = size, .PageH = size};
}

// Ids 1 to 3 cover no region, a region naming itself and a complete surface; id 6 names two
// unsuitable partners, a colour texture as normal map and an emission texture of 32 × 32 against
// its own 16 × 16.
TEST_F(Surfaces, Lookups) {
  put(texture(1, 16, 16));                                                  // no region
  put(texture(2, 16, 16, asset::SemanticColor, albedoRegion(2, 16, id(2))));  // names itself
  put(texture(3, 16, 16, asset::SemanticColor, albedoRegion(3, 16, id(4), id(5))));
  put(texture(4, 16, 16, asset::SemanticNormal));
  put(texture(5, 16, 16, asset::SemanticEmissionMask));
  put(texture(6, 16, 16, asset::SemanticColor, albedoRegion(6, 16, id(7), id(8))));
  put(texture(7, 16, 16, asset::SemanticColor));           // a colour texture as normal map
  put(texture(8, 32, 32, asset::SemanticEmissionRGB));     // another canvas
  mount();
  ids::AssetID assoc;
  tex::Region r;
  tex::Emission em;
  // Both misses return false but differ in `assoc`: zero when there is no region, the texture's
  // own id when the region names itself. Neither is an error, so nothing is logged.
  EXPECT_FALSE(l->NormalFor(id(1), assoc, r));
  EXPECT_TRUE(assoc.IsZero());
  EXPECT_FALSE(l->NormalFor(id(2), assoc, r));
  EXPECT_EQ(assoc, id(2));
  EXPECT_TRUE(take().empty());

  ASSERT_TRUE(l->NormalFor(id(3), assoc, r));
  EXPECT_EQ(assoc, id(4));
  EXPECT_EQ(r.W, 16);
  ASSERT_TRUE(l->EmissionFor(id(3), assoc, em));
  EXPECT_EQ(assoc, id(5));
  EXPECT_EQ(em.Mode, tex::EmissionMask);

  // The lookup is repeated to show that the failure is reported once: the log expected below holds
  // one line for the normal map 7 and one for the emission texture 8, although three calls failed.
  EXPECT_FALSE(l->NormalFor(id(6), assoc, r));
  EXPECT_FALSE(l->NormalFor(id(6), assoc, r));
  EXPECT_FALSE(l->EmissionFor(id(6), assoc, em));
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "ERROR normal association must resolve to an imported linear normal texture "
                        "asset=00000000000012340000000000000007",
                        "ERROR emission source canvas does not match the albedo source canvas "
                        "asset=00000000000012340000000000000008"}));
}

// Two independent surfaces are used, 1 with 2 and 4 with 5, so that the refused swap of the first
// cannot influence the second. The last swap also shows that a rejected normal map is accepted
// again when the batch itself brings a new one.
TEST_F(Surfaces, SwapChecks) {
  put(texture(1, 16, 16, asset::SemanticColor, albedoRegion(1, 16, id(2))));
  put(texture(2, 16, 16, asset::SemanticNormal));
  put(texture(3, 32, 32, asset::SemanticNormal));
  put(texture(4, 16, 16, asset::SemanticColor, albedoRegion(4, 16, id(5))));
  put(texture(5, 16, 16, asset::SemanticNormal));
  mount();
  ids::AssetID assoc;
  tex::Region r;
  // This lookup is a precondition of the refusal below: it resolves the association between 1 and
  // 2 that the swap is then checked against.
  ASSERT_TRUE(l->NormalFor(id(1), assoc, r));
  const uint32_t gen = l->Generation();

  // The albedo comes back with a normal map of another canvas: nothing changes.
  auto st = l->Swap(std::vector<asset::Entry>{texture(1, 16, 16, asset::SemanticColor, albedoRegion(1, 16, id(3)))}, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "normal " + id(3).String() + " is incompatible with albedo " + id(1).String() +
                                   "; publish matching role and logical canvases together");
  // The refused swap must leave both the generation and the resolved association alone; the next
  // lookup therefore still answers 2 and not 3.
  EXPECT_EQ(l->Generation(), gen);
  ASSERT_TRUE(l->NormalFor(id(1), assoc, r));
  EXPECT_EQ(assoc, id(2));

  // A normal channel whose newest import failed keeps the whole surface as it was.
  ASSERT_TRUE(l->NormalFor(id(4), assoc, r));
  // The batch below names the same normal map at the same 16 × 16 size, so this rejection is the
  // one thing that can make it fail.
  l->RejectSource(id(5));
  st = l->Swap(std::vector<asset::Entry>{texture(4, 16, 16, asset::SemanticColor, albedoRegion(4, 16, id(5)))}, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "surface " + id(4).String() +
                                   " has a failed current channel generation; retain the entire last-good surface until "
                                   "its sources are repaired");
  // Both parts of a matching pair together are fine.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{texture(4, 32, 32, asset::SemanticColor, albedoRegion(4, 32, id(5))),
                                                 texture(5, 32, 32, asset::SemanticNormal)},
                      nullptr));
}

// The normal map here belongs to a sprite on an atlas page, not to the page itself. Sprite 2 says
// its page is 64 × 64; swapping in a page of 128 × 64 without a new region would leave that
// mapping describing a page that no longer exists.
TEST_F(Surfaces, ResizedPageWithoutNewRegion) {
  put(texture(1, 64, 64, asset::SemanticColor, std::nullopt, "atlaspage"));
  put(region(2, {.Page = id(1), .Normal = id(3), .W = 16, .H = 16, .PageW = 64, .PageH = 64}));
  put(texture(3, 16, 16, asset::SemanticNormal));
  mount();
  ids::AssetID assoc;
  tex::Region r;
  ASSERT_TRUE(l->NormalFor(id(2), assoc, r));
  auto st = l->Swap(std::vector<asset::Entry>{texture(1, 128, 64, asset::SemanticColor, std::nullopt, "atlaspage")}, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "normal-related atlas page " + id(1).String() + " resized without a new region mapping for " +
                                   id(2).String());
}

// NormalFor is not called between mount and Swap, and that alone decides the outcome. A test that
// expects a refusal has to resolve the pair first.
TEST_F(Surfaces, NoAssociationMeansNoCheck) {
  put(texture(1, 16, 16, asset::SemanticColor, albedoRegion(1, 16, id(2))));
  put(texture(2, 16, 16, asset::SemanticNormal));
  mount();
  // The same faulty pair as above swaps in when no association was ever resolved.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{texture(2, 32, 32, asset::SemanticNormal)}, nullptr));
}

using Shadows = LoaderTest;

TEST_F(Shadows, SilhouettesAndMasks) {
  vfs::Bytes px;
  // Columns 0 to 3 get alpha 255 and columns 4 to 7 alpha 0 in all eight rows, so 4 × 8 = 32 of
  // the 64 pixels are opaque.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px.insert(px.end(), {1, 1, 1, uint8_t(x < 4 ? 255 : 0)});
  put(entryOf(1, "atlaspage", {file("atlaspage", "page", asset::EncodeTexture({.Width = 8, .Height = 8, .Pixels = px}))}));
  // The sprite was trimmed from a 10 × 10 source, with 1 column cut on the left and 2 rows on top.
  // Shadows are expressed in source coordinates, so these offsets must reappear in the silhouette.
  put(region(2, {.SourceW = 10, .SourceH = 10, .TrimX = 1, .TrimY = 2, .Page = id(1), .W = 8, .H = 8, .PageW = 8,
                 .PageH = 8}));
  put(region(3, {.Page = id(1), .W = 8, .H = 8, .PageW = 16, .PageH = 8}));  // the page was re-imported
  put(texture(4, 600, 20));
  put(texture(5, 4, 4, asset::SemanticNormal));
  mount();
  auto shape = l->SpriteShadow(id(2));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->W, 10);
  ASSERT_EQ(shape->Parts.size(), 1u);
  // The opaque block starts at (0, 0) on the page and is 4 wide and 8 high; adding the trim of (1,
  // 2) gives {1, 2, 4, 8}.
  EXPECT_EQ(shape->Parts[0], (asset::silhouette::Rect{1, 2, 4, 8}));
  // Pointer equality shows that the second request returns the stored shape instead of building a
  // new one.
  EXPECT_EQ(l->SpriteShadow(id(2)), shape);
  EXPECT_EQ(l->SpriteShadow(id(3)), nullptr);
  EXPECT_EQ(l->SpriteShadow(id(4)), nullptr);  // above 512 × 512
  EXPECT_EQ(l->ParticleMask(id(3), 0), nullptr);
  EXPECT_EQ(l->ParticleMask(id(5), 0), nullptr);  // a normal map is no mask
  auto points = l->ParticleMask(id(2), 128);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->size(), 32u);
  EXPECT_TRUE(take().empty());  // shadows and masks log nothing

  // Four slots: the fifth mask takes the first one's slot.
  const auto& path = idx.Lookup(id(2))->Artifacts[0].Path;
  const int reads = fs->readsOf(path);
  // The mask for 128 is stored already, so thresholds 1 to 4 are four misses with one read of the
  // region artifact each. Asking for 4 again is a hit, while 128 has lost its slot and costs a
  // fifth read.
  for (uint8_t t : {1, 2, 3, 4}) l->ParticleMask(id(2), t);
  EXPECT_EQ(fs->readsOf(path), reads + 4);
  l->ParticleMask(id(2), 4);
  EXPECT_EQ(fs->readsOf(path), reads + 4);
  l->ParticleMask(id(2), 128);
  EXPECT_EQ(fs->readsOf(path), reads + 5);
}

}  // namespace asset_loader_surface_test
