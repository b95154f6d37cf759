// The built-in effect drawings import as art sources: one frame region each and the
// animation clip of their tag.
#include <gtest/gtest.h>

#include "vorn/art/effects.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/texture/texture.hpp"

namespace vorn::asset::importers::artsource {
namespace {

namespace pl = vorn::asset::pipeline;

// Runs each template through encoding and the importer in memory, with default texture settings;
// the trace names the template that failed.
TEST(ArtSourceEffects, EveryBuiltInDrawingImports) {
  for (const art::EffectTemplate& t : art::EffectTemplates()) {
    SCOPED_TRACE(t.ID);
    auto doc = art::NewEffectDocument(t.ID, {});
    ASSERT_TRUE(doc) << doc.error().Text();
    auto bytes = (*doc)->Encode();
    ASSERT_TRUE(bytes);
    SourceMeta meta = NewSourceMeta("artsource", 1, TextureDefaults());
    pl::ImportContext ctx;
    ctx.ID = meta.ID;
    ctx.Path = "effects/" + t.ID + ".vnart";
    ctx.Source = std::move(*bytes);
    ctx.Meta = &meta;
    auto res = Importer().Import(ctx);
    ASSERT_TRUE(res) << res.error().Text();
    int frames = 0, clips = 0;
    for (const pl::SubResult& s : (*res)->Subs) {
      // The suffix limits the count to color regions, so a drawing that also has a normal channel
      // still counts 8 and not 16.
      frames += s.Name.starts_with("frame_") && s.Name.ends_with("_albedo");
      // Matches the clip built for the empty tag; clips of named tags start with "tag_" and are
      // not counted.
      clips += s.Name.starts_with("animation");
    }
    EXPECT_EQ(frames, 8);
    EXPECT_GE(clips, 1);
  }
}

}  // namespace
}  // namespace vorn::asset::importers::artsource
