// The built-in effect drawings and the generator that made them.
#include <gtest/gtest.h>

#include "tools/arteffects/draw.hpp"
#include "vorn/art/effects.hpp"
#include "vorn/art/testing_test.hpp"
#include "vorn/core/zip/zip.hpp"

namespace vorn::art {

namespace zip = vorn::core::zip;
namespace {

// Opens each template twice: a and b must agree with the template but not share an identity.
TEST(ArtEffects, EveryTemplateKeepsTheStructure) {
  const auto list = EffectTemplates();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[3].ID, "explosion");
  EXPECT_EQ(list[5].ParticlePreset, "HitFlash");
  EXPECT_EQ(EffectTemplateOf("fire")->NameRU, "Огонь");
  for (const EffectTemplate& t : list) {
    SCOPED_TRACE(t.ID);
    auto a = NewEffectDocument(t.ID, {});
    auto b = NewEffectDocument(t.ID, {});
    // When a succeeded the failure lies in b, so the message picks the error of the one that
    // failed.
    ASSERT_TRUE(a && b) << (a ? b.error().Text() : a.error().Text());
    EXPECT_NE((*a)->Id(), (*b)->Id()) << "each drawing gets an identity of its own";
    const Info info = (*a)->GetInfo();
    const bool glow = t.ID != "dust" && t.ID != "smoke";
    EXPECT_EQ(info.Revision, 2u);
    EXPECT_EQ(info.Canvas, (Canvas{32, 32, "rgba", "srgb"}));
    ASSERT_EQ(info.Palette.size(), 11u);
    EXPECT_EQ(info.Palette[4], (Swatch{{247, 93, 54, 255}, "Flame"}));
    ASSERT_EQ(info.Layers.size(), 2u);
    EXPECT_EQ(info.Layers[0].Name, "Silhouette");
    EXPECT_EQ(info.Layers[1].Name, "Highlights");
    EXPECT_EQ(info.Frames.size(), 8u);
    // Over 8 frames this works out at three cels a frame for the glowing effects and two for dust
    // and smoke.
    EXPECT_EQ(info.Cels.size(), glow ? 24u : 16u);
    ASSERT_EQ(info.Tags.size(), 1u);
    EXPECT_EQ(info.Tags[0].Name, t.ID);
    ASSERT_EQ(info.Slices.size(), 1u);
    EXPECT_EQ(info.Slices[0].Name, "pivot");
    EXPECT_EQ(info.Slices[0].Rect, (Rect{{0, 0}, {32, 32}}));
    EXPECT_EQ(info.Properties, (std::map<std::string, std::string>{{"vorn.effectTemplate", t.ID}}));
    // With glow, 2 layers, 8 frames, 24 cels, 24 images, a tag and a slice make 60 identifiers, so
    // the next is 61; with 16 cels and 16 images the sum is 44. The call uses up an identifier of
    // a, while the round trip below encodes b.
    EXPECT_EQ((*a)->newID(), formatID(glow ? 61 : 45)) << "the counter continues the template's numbering";
    auto back = Decode(*(*b)->Encode(), {});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->Id(), (*b)->Id());
    EXPECT_EQ((*back)->Revision(), 2u);
    // The silhouette of every frame holds pixels.
    for (const Frame& f : info.Frames) EXPECT_NE(testing::Mask(*(*a)->Render(f.Id, {})).find('#'), std::string::npos);
  }
  // Only the case differs from the ID "fire", which is enough to be refused.
  EXPECT_EQ(NewEffectDocument("Fire", {}).error().Text(), "art: unknown effect template \"Fire\"");
  EXPECT_EQ(EffectTemplateBytes("").error().Text(), "art: unknown effect template \"\"");
  Limits small{};
  // One less than the 32-pixel side of the canvas, so decoding must refuse the template and its
  // error must arrive unchanged.
  small.MaxDimension = 31;
  EXPECT_EQ(NewEffectDocument("dust", small).error(), ErrLimit());
}

// The committed archives are what the generator draws: the same entries in the same
// order with the same uncompressed bytes (the deflate streams may differ between zlib
// versions).
TEST(ArtEffects, TheGeneratorReproducesTheEmbeddedArchives) {
  for (const EffectTemplate& t : EffectTemplates()) {
    SCOPED_TRACE(t.ID);
    auto made = tools::arteffects::Build(t);
    ASSERT_TRUE(made) << made.error().Text();
    auto kept = EffectTemplateBytes(t.ID);
    ASSERT_TRUE(kept);
    auto a = zip::List(*made), b = zip::List(*kept);
    ASSERT_TRUE(a && b);
    // Equal counts have to be settled first, because the loop indexes both lists with the same i.
    ASSERT_EQ(a->size(), b->size());
    for (size_t i = 0; i < a->size(); ++i) {
      EXPECT_EQ((*a)[i].Name, (*b)[i].Name);
      EXPECT_EQ(*zip::Read(*made, (*a)[i], 1 << 22), *zip::Read(*kept, (*b)[i], 1 << 22)) << (*a)[i].Name;
    }
  }
}

}  // namespace
}  // namespace vorn::art
