/*
 * Runs the importers inside a whole project: scan, import, a joint publish of several sources and
 * a preview, with results read back from the index and the cache. In the first test one texture
 * goes from a plain PNG to following its art document, and each step builds on the one before. The
 * second test imports a document straight from memory and checks that the saved project stays the
 * same. The open document and its file are separate, so an edit counts for the pipeline once its
 * encoded bytes are written or handed over.
 */
#include <gtest/gtest.h>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/atlas/atlas.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::importers::artsource {
namespace {

namespace pl = vorn::asset::pipeline;

std::string artTextOf(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

// The first texture pixel of an indexed asset, read from the cache.
std::array<uint8_t, 4> artFirstPixel(pl::pipetest::Project& p, pl::Pipeline& pipe, const AssetID& id) {
  auto e = pipe.Index()->Lookup(id);
  // EXPECT is used because ASSERT cannot return from a function with a result. On a failure the
  // caller gets zero bytes and the test goes on.
  EXPECT_TRUE(e);
  const Artifact* a = e ? e->Artifact("texture") : nullptr;
  EXPECT_TRUE(a);
  if (!a) return {};
  const std::string bytes = p.Read(".vorn/cache/artifacts/" + a->Path.substr(std::string("cache://artifacts/").size()));
  auto t = DecodeTexture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(t) << t.error().Text();
  return t ? std::array<uint8_t, 4>{t->Pixels[0], t->Pixels[1], t->Pixels[2], t->Pixels[3]} : std::array<uint8_t, 4>{};
}

// Source art made from a texture is published with the texture's link in one source
// transaction; from then on the texture follows its art document.
TEST(ArtSourcePipeline, LinkedSourceArtPublishesTogetherAndTheTextureFollowsTheArt) {
  pl::pipetest::Project p;
  p.reg = pl::NewImporterRegistry();
  // The linked importer sits inside the atlas importer, so the texture is imported through both
  // layers.
  ASSERT_TRUE(p.reg->Register(atlas::New(NewLinked(texture::New()))));
  ASSERT_TRUE(p.reg->Register(std::make_shared<Importer>()));
  art::Image img{.Width = 4, .Height = 4, .Pix = {}};
  for (int i = 0; i < 16; ++i) img.Pix.insert(img.Pix.end(), {200, 0, 0, 255});
  const std::vector<uint8_t> png = *art::EncodePNG(img);
  p.dir.put("assets/hero.png", artTextOf(png));
  auto pipe = p.Open();
  ASSERT_TRUE(pipe->Scan());
  auto first = pipe->ImportAll();
  ASSERT_TRUE(first && first->Failed.empty());
  // The test writes just the PNG; the .meta with the id used from here on is there once the
  // pipeline has run.
  const SourceMeta tex = p.Meta("assets/hero.png");

  pl::ImportContext ctx;
  ctx.ID = tex.ID;
  ctx.Path = "assets/hero.png";
  ctx.Source = png;
  ctx.Meta = &tex;
  auto made = ImportTextureDocument(ctx);
  ASSERT_TRUE(made) << made.error().Text();
  std::shared_ptr<art::Document> doc = made->Document;
  const SourceMeta artMeta = NewSourceMeta("artsource", 1, Importer().Defaults());
  // The link goes on a copy, and publishing is what writes it to the texture's .meta.
  SourceMeta linked = tex;
  ASSERT_TRUE(SetTextureLink(&linked, artMeta.ID, png, made->Frames));
  // Before is what the file must hold at the time of writing, with nullopt for one that must not
  // exist yet. The texture's .meta is the one of the three whose old text varies here.
  auto publish = [&](std::string texBefore) {
    std::vector<pl::SourceEdit> edits{
        {.Path = "assets/hero.vnart", .Before = std::nullopt, .After = artTextOf(*doc->Encode())},
        {.Path = "assets/hero.vnart.meta", .Before = std::nullopt, .After = MarshalSourceMeta(artMeta)},
        {.Path = "assets/hero.png.meta", .Before = std::move(texBefore), .After = MarshalSourceMeta(linked)},
    };
    return pipe->ApplySources(edits, false);
  };

  // A texture .meta that changed since the art was made: nothing is written.
  auto [stale, staleErr] = publish("stale");
  // This attempt must leave no file behind, or the next publish would find the two art files it
  // expects to be absent.
  EXPECT_TRUE(staleErr);
  EXPECT_FALSE(p.Exists("assets/hero.vnart"));
  EXPECT_FALSE(p.Exists("assets/hero.vnart.meta"));

  auto [batch, err] = publish(p.Read("assets/hero.png.meta"));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(p.Exists("assets/hero.vnart"));
  EXPECT_TRUE(p.Meta("assets/hero.png").Settings.Has("art_source"));
  auto texEntry = pipe->Index()->Lookup(tex.ID);
  ASSERT_TRUE(texEntry);
  EXPECT_EQ(texEntry->Error, "");
  // This dependency is what later brings the texture back for import when just the art changes.
  EXPECT_NE(std::find(texEntry->Deps.begin(), texEntry->Deps.end(), artMeta.ID), texEntry->Deps.end());
  auto artEntry = pipe->Index()->Lookup(artMeta.ID);
  ASSERT_TRUE(artEntry);
  EXPECT_EQ(artEntry->Kind, "texture");
  // No ImportAll has run since the publish, so the publish itself must have imported both assets.
  EXPECT_EQ(artFirstPixel(p, *pipe, tex.ID)[0], artFirstPixel(p, *pipe, artMeta.ID)[0]);

  // Painting the art document reimports the texture with the new pixels.
  {
    auto e = doc->Begin(doc->Revision(), "paint");
    ASSERT_TRUE(e);
    const art::Info info = doc->GetInfo();
    auto cel = (*e)->EnsureCel(info.Layers[0].Id, info.Frames[0].Id, "albedo");
    ASSERT_TRUE(cel);
    // One pixel at the origin is enough, as artFirstPixel looks at no other.
    ASSERT_TRUE((*e)->Paste(*cel, art::Clipboard{.Width = 1, .Height = 1, .Origin = {}, .Pixels = {{0, 0, 250, 255}}, .Mask = {}},
                            {0, 0}));
    auto ch = (*e)->Prepare();
    ASSERT_TRUE(ch && *ch);
    ASSERT_TRUE((*ch)->Apply());
  }
  // The PNG and its .meta stay untouched, so a new import of the texture can come just from the
  // art document.
  p.dir.put("assets/hero.vnart", artTextOf(*doc->Encode()));
  auto again = pipe->ImportAll();
  ASSERT_TRUE(again);
  // The message is built just when the check fails, so begin() is not read on an empty map.
  EXPECT_TRUE(again->Failed.empty()) << again->Failed.begin()->second.Text();
  bool texAgain = false;
  for (const Entry& e : again->Imported) texAgain = texAgain || e.ID == tex.ID;
  EXPECT_TRUE(texAgain) << "the linked texture depends on its art document";
  // The pixel was red at 200 before the edit; now red is 0 and blue is high.
  const auto px = artFirstPixel(p, *pipe, tex.ID);
  EXPECT_EQ(px[0], 0);
  EXPECT_GT(px[2], 200);

  // The PNG changed outside the art editor: the import fails and the last one stays.
  p.dir.put("assets/hero.png", artTextOf(png) + "x");
  auto broken = pipe->ImportAll();
  ASSERT_TRUE(broken);
  // The added byte changes the PNG's hash, so the link no longer matches.
  ASSERT_TRUE(broken->Failed.contains(tex.ID));
  EXPECT_TRUE(broken->Failed.at(tex.ID).Text().find("changed outside Pixelry") != std::string::npos);
  // Still the blue from the last good import, read from the cache after the failure.
  EXPECT_GT(artFirstPixel(p, *pipe, tex.ID)[2], 200);
  doc->Close();
  pipe->Close();
}

// While an art document has unsaved edits, a working candidate imports it from the
// editor's copy: a frame added in memory gets its sprite region in the candidate only.
TEST(ArtSourcePipeline, AWorkingCandidateImportsTheUnsavedDocument) {
  pl::pipetest::Project p;
  p.reg = pl::NewImporterRegistry();
  ASSERT_TRUE(p.reg->Register(std::make_shared<Importer>()));
  std::shared_ptr<art::Document> doc = *art::New(4, 4, "rgba", {});
  p.dir.put("assets/hero.vnart", artTextOf(*doc->Encode()));
  auto pipe = p.Open();
  ASSERT_TRUE(pipe->Scan());
  auto first = pipe->ImportAll();
  ASSERT_TRUE(first && first->Failed.empty());
  const AssetID id = pipe->Lookup("assets/hero.vnart").first;
  // Both texts are taken before the edit and compared at the end, to show that the preview wrote
  // to neither file.
  const std::string indexBefore = p.Read(".vorn/cache/index.vntext");
  const std::string saved = p.Read("assets/hero.vnart");

  art::ID added;
  {
    auto e = doc->Begin(doc->Revision(), "add frame");
    ASSERT_TRUE(e);
    auto f = (*e)->AddFrame(doc->GetInfo().Frames[0].Id, 100);
    ASSERT_TRUE(f) << f.error().Text();
    // The region's name and id depend on the new frame's id, so it is kept for the lookup below.
    added = *f;
    auto ch = (*e)->Prepare();
    ASSERT_TRUE(ch && *ch);
    ASSERT_TRUE((*ch)->Apply());
  }
  const std::string unsaved = artTextOf(*doc->Encode());
  // Hands over the unsaved bytes for the document's path and nothing for any other path.
  auto c = pipe->PreviewMetadata(id, p.Read("assets/hero.vnart.meta"), [&](std::string_view path) -> std::optional<std::string> {
    if (path == "assets/hero.vnart") return unsaved;
    return std::nullopt;
  });
  ASSERT_TRUE(c) << c.error().Text();
  const std::string name = "frame_" + added + "_albedo";
  // Derived from the asset's id and the region's name, so it is known without looking at the
  // candidate.
  const AssetID region = StableID(id, name);
  const Entry* found = nullptr;
  for (const Entry& e : c->Batch.Imported)
    if (e.ID == region) found = &e;
  ASSERT_TRUE(found) << "the added frame's region is in the candidate";
  EXPECT_EQ(found->Kind, "spriteregion");
  EXPECT_EQ(found->Name, "assets/hero/" + name);
  ASSERT_FALSE(found->Artifacts.empty());
  // Finding the entry is not enough; its artifact must also be readable through the candidate's
  // own files.
  EXPECT_TRUE(c->Files->ReadFile(found->Artifacts.front().Path));
  // The saved project knows nothing of it.
  EXPECT_FALSE(pipe->Entry(region));
  EXPECT_EQ(p.Read(".vorn/cache/index.vntext"), indexBefore);
  EXPECT_EQ(p.Read("assets/hero.vnart"), saved);
}

}  // namespace
}  // namespace vorn::asset::importers::artsource
