/*
 * Exercises the art source importer, the clip writer and the texture link functions entirely in
 * memory. Documents are painted through ArtBuilder, encoded and wrapped in an import context by
 * Source; the artifacts that come back are decoded again, so the checks are made on what a reader
 * of the artifacts gets. The link tests need no document: they put values into the settings of
 * texture metadata and read them back as a link. Refusals are compared by their message text, so
 * rewording an error means changing the expected text here too.
 */
#include "vorn/asset/importers/artsource/artsource.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vorn/anim/clip.hpp"
#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::asset::importers::artsource {
namespace {

namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;

// Builds art documents through the model's own edits.
struct ArtBuilder {
  std::shared_ptr<art::Document> doc;
  // Open from construction on; the edits of a test gather here and reach the document when done()
  // applies them. A test therefore takes its document or bytes last, and once per builder.
  std::unique_ptr<art::Edit> edit;

  ArtBuilder(int64_t w, int64_t h) {
    doc = *art::New(w, h, "rgba", {});
    edit = std::move(*doc->Begin(doc->Revision(), "build"));
  }
  art::ID layer() const { return doc->GetInfo().Layers[0].Id; }
  art::ID firstFrame() const { return doc->GetInfo().Frames[0].Id; }
  art::ID addFrame(const art::ID& after, int64_t ms) { return *edit->AddFrame(after, ms); }
  // Pastes a w by h block of one colour at (x, y) into the first layer. A failed ASSERT leaves
  // this helper but not the calling test, and it needs a function that returns void.
  void fill(const art::ID& frame, std::string_view channel, int64_t x, int64_t y, int64_t w, int64_t h, art::Color c) {
    auto cel = edit->EnsureCel(layer(), frame, channel);
    ASSERT_TRUE(cel) << cel.error().Text();
    art::Clipboard clip{.Width = w, .Height = h, .Origin = {}, .Pixels = std::vector<art::Color>(size_t(w * h), c), .Mask = {}};
    ASSERT_TRUE(edit->Paste(*cel, clip, {x, y}));
  }
  // An empty frame id makes the pivot apply to the whole document; a frame id makes it that
  // frame's own. Coordinates are pixels.
  void pivot(const art::ID& frame, int64_t x, int64_t y) {
    ASSERT_TRUE(edit->SetSlice(art::Slice{.Id = {}, .Name = "pivot", .Frame = frame, .Rect = {}, .Pivot = {x, y}}));
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Prepare can
  // succeed with a null change, and then there is nothing to apply.
  std::shared_ptr<art::Document> done() {
    auto ch = edit->Prepare();
    EXPECT_TRUE(ch) << ch.error().Text();
    if (ch && *ch) {
      EXPECT_TRUE((*ch)->Apply());
    }
    return doc;
  }
  std::vector<uint8_t> bytes() { return *done()->Encode(); }
};

struct Source {
  SourceMeta meta = NewSourceMeta("artsource", 1, TextureDefaults());
  // The context points at this object's meta, so the Source must outlive it. Changes a test makes
  // to meta, before or between calls, are seen by the next import.
  pl::ImportContext ctx(std::vector<uint8_t> bytes, std::string path = "art/hero.vnart") {
    pl::ImportContext c;
    c.ID = meta.ID;
    c.Path = std::move(path);
    c.Source = std::move(bytes);
    c.Meta = &meta;
    return c;
  }
};

// The pointer goes into r and is valid only as long as the result lives; null when no sub-asset
// has the name.
const pl::SubResult* subNamed(const pl::Result& r, std::string_view name) {
  for (const pl::SubResult& s : r.Subs)
    if (s.Name == name) return &s;
  return nullptr;
}

anim::Clip clipOf(const pl::SubResult& s) {
  auto c = anim::Unmarshal(s.Artifacts.at(0).Data);
  EXPECT_TRUE(c) << c.error().Text();
  return *c;
}

// The smallest sheet: the main result carries the page and its own region, and the sub-assets are
// one albedo region and the clip. Without a normal channel the region's Normal stays zero. The
// clip's single key names the region, not the page, and its length of 0.1 s is the duration of the
// first frame, which the test leaves at its default.
TEST(ArtSourceImporter, OneFrameDocumentBecomesPageRegionAndClip) {
  ArtBuilder b(8, 8);
  const art::ID f = b.firstFrame();
  b.fill(f, "albedo", 0, 0, 8, 8, {200, 10, 10, 255});
  Source src;
  auto res = Importer().Import(src.ctx(b.bytes()));
  ASSERT_TRUE(res) << res.error().Text();
  const pl::Result& r = **res;
  EXPECT_EQ(r.Kind, "texture");
  ASSERT_EQ(r.Artifacts.size(), 2u);
  EXPECT_EQ(r.Artifacts[0].Kind, "texture");
  EXPECT_EQ(r.Artifacts[1].Name, src.meta.ID.String() + ".vnreg");
  ASSERT_EQ(r.Subs.size(), 2u);
  const pl::SubResult* region = subNamed(r, "frame_" + f + "_albedo");
  ASSERT_TRUE(region);
  EXPECT_EQ(region->ID, StableID(src.meta.ID, region->Name));
  EXPECT_EQ(region->Deps, std::vector<AssetID>{src.meta.ID});
  auto reg = DecodeRegion(region->Artifacts[0].Data);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->Page, src.meta.ID);
  EXPECT_EQ(reg->W, 8);
  EXPECT_TRUE(reg->Normal.IsZero());
  const pl::SubResult* clip = subNamed(r, "animation");
  ASSERT_TRUE(clip);
  const anim::Clip c = clipOf(*clip);
  EXPECT_FLOAT_EQ(c.Length, 0.1f);
  ASSERT_EQ(c.Tracks.size(), 1u);
  ASSERT_EQ(c.Tracks[0].Keys.size(), 1u);
  EXPECT_EQ(c.Tracks[0].Keys[0].V.A, region->ID);
  auto tex = DecodeTexture(r.Artifacts[0].Data);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->Width, 8);
}

// Three 4x4 frames are laid out in 2 columns and 2 rows, hence 8x8 pages, and the second frame
// starts at x = 4. Only that frame has normals painted, so its albedo region is the one checked
// for a link to a normal region.
TEST(ArtSourceImporter, PaintedNormalChannelGetsItsPageAndBindsAlbedoRegions) {
  ArtBuilder b(4, 4);
  const art::ID f1 = b.firstFrame();
  const art::ID f2 = b.addFrame(f1, 100);
  const art::ID f3 = b.addFrame(f2, 200);
  for (const art::ID& f : {f1, f2, f3}) b.fill(f, "albedo", 0, 0, 4, 4, {1, 2, 3, 255});
  b.fill(f2, "normal", 0, 0, 4, 4, {128, 128, 255, 255});
  // Pixels become fractions of the frame size: (1, 3) in a 4x4 frame is 0.25, 0.75, and the
  // document-wide (2, 2) is 0.5, 0.5.
  b.pivot(f2, 1, 3);
  b.pivot("", 2, 2);
  Source src;
  auto res = Importer().Import(src.ctx(b.bytes()));
  ASSERT_TRUE(res) << res.error().Text();
  const pl::Result& r = **res;
  const pl::SubResult* page = subNamed(r, "surface_normal");
  ASSERT_TRUE(page);
  auto tex = DecodeTexture(page->Artifacts.at(0).Data);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->Semantic, SemanticNormal);
  EXPECT_EQ(tex->Format, gpu::FormatRGBA8) << "normal pages are linear";
  EXPECT_EQ(tex->Width, 8) << "3 frames: 2 columns";
  EXPECT_EQ(tex->Height, 8);
  const pl::SubResult* a2 = subNamed(r, "frame_" + f2 + "_albedo");
  const pl::SubResult* n2 = subNamed(r, "frame_" + f2 + "_normal");
  ASSERT_TRUE(a2 && n2);
  auto reg = DecodeRegion(a2->Artifacts[0].Data);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->Normal, n2->ID);
  // The comparison depends on order: the page comes first, then the bound normal region.
  EXPECT_EQ(a2->Deps, (std::vector<AssetID>{src.meta.ID, n2->ID}));
  EXPECT_EQ(reg->X, 4);
  EXPECT_FLOAT_EQ(reg->Pivot[0], 0.25f) << "the frame's own pivot slice wins";
  EXPECT_FLOAT_EQ(reg->Pivot[1], 0.75f);
  auto nreg = DecodeRegion(n2->Artifacts[0].Data);
  EXPECT_EQ(nreg->Page, page->ID);
  EXPECT_FLOAT_EQ(nreg->Pivot[0], 0.25f);
  auto first = DecodeRegion(subNamed(r, "frame_" + f1 + "_albedo")->Artifacts[0].Data);
  EXPECT_FLOAT_EQ(first->Pivot[0], 0.5f) << "other frames take the document-wide pivot";
  const anim::Clip c = clipOf(*subNamed(r, "animation"));
  // The frames last 100, 100 and 200 ms. Each key sits at the sum of the durations before it, so
  // the third is at 0.2 s, and the length of 0.4 s includes the last frame's own duration.
  ASSERT_EQ(c.Tracks[0].Keys.size(), 3u);
  EXPECT_FLOAT_EQ(c.Tracks[0].Keys[2].T, 0.2f);
  EXPECT_FLOAT_EQ(c.Length, 0.4f);
}

TEST(ArtSourceImporter, PinnedSubAssetIdentityAndCollisions) {
  ArtBuilder b(2, 2);
  const auto bytes = b.bytes();
  Source src;
  const AssetID pinned = core::ids::NewAssetID();
  // The entry has the same name as the sub-asset the importer produces, which is what lets its id
  // replace the derived one.
  src.meta.Subs.push_back(SourceFrame{.Name = "animation", .ID = pinned, .Rect = {}, .Pivot = {}, .HasPivot = false});
  auto res = Importer().Import(src.ctx(bytes));
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(subNamed(**res, "animation")->ID, pinned);
  // A zero id under a known name makes the import fail; the importer does not fall back to the
  // derived id here.
  src.meta.Subs[0].ID = {};
  EXPECT_EQ(Importer().Import(src.ctx(bytes)).error().Text(), "artsource: invalid or duplicate source subasset identity");
}

TEST(ArtSourceImporter, RefusesWhatAFrameSheetCannotBe) {
  ArtBuilder b(2, 2);
  const auto good = b.bytes();
  std::vector<uint8_t> aseprite(5000, 0);
  // These two bytes at offsets 4 and 5 are enough to get the Aseprite message; the rest of the
  // buffer is zero.
  aseprite[4] = 0xE0;
  aseprite[5] = 0xA5;
  struct Case {
    std::string name;
    std::function<void(SourceMeta&)> edit;
    std::vector<uint8_t> bytes;
    std::string want;  // exact, or a prefix ending in "*"
  };
  // The settings cases use a valid document, so the setting alone causes the refusal; the byte
  // cases leave the settings alone. Blank input is told apart by size: three bytes of white space
  // count as an empty file, while 5000 spaces are reported as an invalid document.
  const std::vector<Case> cases{
      {"atlas", [](SourceMeta& m) { m.Settings.Set("atlas", vt::String("ui")); }, good,
       "artsource: frame sheets cannot use atlas packing, trim, rotation or sheet-wide mipmaps"},
      {"mips", [](SourceMeta& m) { m.Settings.Set("mips", vt::Bool(true)); }, good,
       "artsource: frame sheets cannot use atlas packing, trim, rotation or sheet-wide mipmaps"},
      {"surface binding",
       [](SourceMeta& m) {
         // Both bindings are set, height first, yet the message names normal: the order in which
         // the importer looks decides, not the order of the settings.
         m.Settings.Set("height", vt::String("x"));
         m.Settings.Set("normal", vt::String("x"));
       },
       good, "artsource: normal is an external surface binding; use embedded channels in this source"},
      {"frame binding", [](SourceMeta& m) { m.Settings.Set("normal_frames", vt::List({})); }, good,
       "artsource: normal_frames is an external surface binding; use embedded channels in this source"},
      {"generated normals", [](SourceMeta& m) { m.Settings.Set("generate_normal", vt::Bool(true)); }, good,
       "artsource: generated normals are not supported for embedded frame sheets; paint a normal channel"},
      {"blank file", {}, std::vector<uint8_t>{' ', '\n', ' '}, "artsource: empty .vnart file*"},
      {"empty file", {}, std::vector<uint8_t>{}, "artsource: empty .vnart file*"},
      {"long blank file", {}, std::vector<uint8_t>(5000, ' '), "artsource: invalid .vnart document; *"},
      {"aseprite", {}, aseprite, "artsource: this is an Aseprite file, not a .vnart document*"},
      {"broken archive", {}, std::vector<uint8_t>(good.begin(), good.begin() + int64_t(good.size()) / 2),
       "artsource: invalid .vnart document; use Create → New Pixel Art or import an Aseprite file instead of renaming "
       "it: art: invalid source: *"},
  };
  for (const Case& c : cases) {
    // A fresh Source for each case keeps one case's settings out of the next.
    Source src;
    // The byte cases have no edit, and calling an empty std::function would throw.
    if (c.edit) c.edit(src.meta);
    auto r = Importer().Import(src.ctx(c.bytes));
    ASSERT_FALSE(r) << c.name;
    const std::string got = r.error().Text();
    if (c.want.ends_with('*'))
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 1))) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
  // A default context has neither an id nor metadata, and is refused before its empty source is
  // looked at.
  pl::ImportContext none;
  EXPECT_EQ(Importer().Import(none).error().Text(), "artsource: source identity and metadata are required");
}

TEST(ArtSourceClipText, TagDirectionsAndUnresolvedFrames) {
  ArtBuilder b(2, 2);
  const art::ID f1 = b.firstFrame();
  const art::ID f2 = b.addFrame(f1, 100);
  const art::ID f3 = b.addFrame(f2, 200);
  auto doc = b.done();
  auto snap = doc->TakeSnapshot();
  ASSERT_TRUE(snap);
  // The ids are made up: ClipText takes the sprites from this map, so nothing has to be imported
  // first.
  std::map<art::ID, AssetID> frames{{f1, AssetID{0, 1}}, {f2, AssetID{0, 2}}, {f3, AssetID{0, 3}}};
  auto text = ClipText(*snap, "", frames);
  ASSERT_TRUE(text) << text.error().Text();
  // Parsing and decoding the text again checks the clip's meaning and leaves its formatting free
  // to change.
  auto parsed = vt::Parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), "clip");
  ASSERT_TRUE(parsed);
  auto clip = anim::Decode(&*parsed);
  ASSERT_TRUE(clip) << clip.error().Text();
  EXPECT_EQ(clip->Loop, anim::LoopLoop);
  ASSERT_EQ(clip->Tracks[0].Keys.size(), 3u);
  EXPECT_FLOAT_EQ(clip->Tracks[0].Keys[1].T, 0.1f);
  // Step keys hold each sprite until the next key, with no blending between them.
  EXPECT_EQ(clip->Tracks[0].Keys[2].Interp, core::curve::Interp::Step);
  // A frame without a sprite fails the whole clip instead of being left out of it. The map still
  // lacks f2 in the next two calls, so their messages also show that a missing tag or snapshot is
  // reported ahead of an unresolved frame.
  frames.erase(f2);
  EXPECT_EQ(ClipText(*snap, "", frames).error().Text(), "artsource: unresolved frame " + f2);
  EXPECT_EQ(ClipText(*snap, "0000000000000fff", frames).error().Text(), "art: missing animation tag");
  EXPECT_EQ(ClipText(art::Snapshot(), "", frames).error().Text(), "artsource: snapshot required");
}

// ---- links ----

SourceMeta textureMeta() { return NewSourceMeta("texture", 6, TextureDefaults()); }

// A list of pairs keeps the given order and allows a name twice, which the case with two asset
// fields relies on.
vt::Value linkEntry(std::initializer_list<std::pair<std::string, vt::Value>> fields) {
  vt::FieldList fl;
  for (const auto& [n, v] : fields) fl.push_back(vt::Field{.Name = n, .Value = v, .Pos = {}});
  return vt::Struct(std::move(fl));
}

TEST(TextureLink, ReadingValidatesEverySetting) {
  const AssetID art = core::ids::NewAssetID(), frameAsset = core::ids::NewAssetID();
  // Upper case on purpose: reading must accept it and return the hash in lower case, whereas the
  // mixed-case frame id below must come back unchanged.
  const std::string sha(64, 'A');
  // Builds a new valid link on each call, so a case can spoil one setting without touching the
  // others.
  auto base = [&] {
    SourceMeta m = textureMeta();
    m.Settings.Set("art_source", vt::AssetRef(art));
    m.Settings.Set("art_source_sha256", vt::String(sha));
    vt::ValueList l;
    l.push_back(linkEntry({{"frame", vt::String("00000000000000aB")}, {"asset", vt::AssetRef(frameAsset)}}));
    m.Settings.Set("art_frames", vt::List(std::move(l)));
    return m;
  };
  {
    SourceMeta m = base();
    auto link = TextureLinkOf(&m);
    ASSERT_TRUE(link && *link) << (link ? "" : link.error().Text());
    EXPECT_EQ((*link)->SHA256, std::string(64, 'a'));
    EXPECT_EQ((*link)->Frames[0].Frame, "00000000000000aB");
  }
  {
    // Compare the first case below: art_frames without art_source is an error, while a lone hash
    // reads successfully as an empty optional.
    SourceMeta m = textureMeta();
    m.Settings.Set("art_source_sha256", vt::String(sha));
    auto link = TextureLinkOf(&m);
    ASSERT_TRUE(link);
    EXPECT_FALSE(*link) << "a hash alone is no link";
  }
  // Counting from 1 gives every entry its own asset and a frame id that is not zero, so only the
  // number of entries can be at fault. Entry 1024 gets the frame 0000000000000400.
  auto many = [&](size_t n) {
    vt::ValueList l;
    for (size_t i = 0; i < n; ++i)
      l.push_back(linkEntry({{"asset", vt::AssetRef(AssetID{1, i + 1})}, {"frame", vt::String(fmt::format("{:016x}", i + 1))}}));
    return vt::List(std::move(l));
  };
  struct Case {
    std::string name;
    std::function<void(SourceMeta&)> edit;
    std::string want;  // empty: accepted
  };
  // Each case changes one setting of the valid link. The counts 1024 and 1025 lie on either side
  // of the limit. The hash that is accepted for art_source_sha256 is refused for the layout hash,
  // which must already be in lower case.
  const std::vector<Case> cases{
      {"frames without source", [](SourceMeta& m) { m.Settings.Delete("art_source"); },
       "artsource: art_frames has no art_source"},
      {"source is a string", [](SourceMeta& m) { m.Settings.Set("art_source", vt::String("x")); },
       "artsource: art_source must be an AssetRef"},
      {"source is itself", [](SourceMeta& m) { m.Settings.Set("art_source", vt::AssetRef(m.ID)); },
       "artsource: invalid art_source identity"},
      {"short hash", [](SourceMeta& m) { m.Settings.Set("art_source_sha256", vt::String("abcd")); },
       "artsource: invalid original PNG hash"},
      {"empty mapping", [](SourceMeta& m) { m.Settings.Set("art_frames", vt::List({})); },
       "artsource: a bounded art_frames mapping is required"},
      {"1025 entries", [&](SourceMeta& m) { m.Settings.Set("art_frames", many(1025)); },
       "artsource: a bounded art_frames mapping is required"},
      {"1024 entries", [&](SourceMeta& m) { m.Settings.Set("art_frames", many(1024)); }, ""},
      {"upper-case layout hash", [&](SourceMeta& m) { m.Settings.Set("art_source_layout_sha256", vt::String(sha)); },
       "artsource: invalid original PNG slicing hash"},
      {"third field",
       [&](SourceMeta& m) {
         vt::ValueList l;
         // Both required fields are present and valid, so the extra one alone causes the refusal.
         l.push_back(linkEntry({{"asset", vt::AssetRef(frameAsset)}, {"frame", vt::String("0000000000000001")},
                                {"x", vt::Int(1)}}));
         m.Settings.Set("art_frames", vt::List(std::move(l)));
       },
       "artsource: invalid art_frames entry"},
      {"two assets",
       [&](SourceMeta& m) {
         vt::ValueList l;
         // Two fields are the right number, so the entry gets as far as its fields, where the
         // repeated asset is refused.
         l.push_back(linkEntry({{"asset", vt::AssetRef(frameAsset)}, {"asset", vt::AssetRef(frameAsset)}}));
         m.Settings.Set("art_frames", vt::List(std::move(l)));
       },
       "artsource: invalid art_frames AssetRef"},
      {"unknown field",
       [&](SourceMeta& m) {
         vt::ValueList l;
         l.push_back(linkEntry({{"asset", vt::AssetRef(frameAsset)}, {"cel", vt::String("0000000000000001")}}));
         m.Settings.Set("art_frames", vt::List(std::move(l)));
       },
       "artsource: unknown art_frames field \"cel\""},
      {"zero frame",
       [&](SourceMeta& m) {
         vt::ValueList l;
         l.push_back(linkEntry({{"asset", vt::AssetRef(frameAsset)}, {"frame", vt::String("0000000000000000")}}));
         m.Settings.Set("art_frames", vt::List(std::move(l)));
       },
       "artsource: invalid art frame identity"},
      {"one frame twice",
       [&](SourceMeta& m) {
         // The assets differ, so it is the repeated frame that is refused.
         vt::ValueList l;
         l.push_back(linkEntry({{"asset", vt::AssetRef(AssetID{0, 1})}, {"frame", vt::String("0000000000000001")}}));
         l.push_back(linkEntry({{"asset", vt::AssetRef(AssetID{0, 2})}, {"frame", vt::String("0000000000000001")}}));
         m.Settings.Set("art_frames", vt::List(std::move(l)));
       },
       "artsource: incomplete or duplicate art_frames mapping"},
  };
  for (const Case& c : cases) {
    SourceMeta m = base();
    c.edit(m);
    auto link = TextureLinkOf(&m);
    // The streamed text is evaluated only when the check fails, so error() is not read from a good
    // result. EXPECT_EQ evaluates its arguments either way, hence the conditional in the other
    // branch.
    if (c.want.empty())
      EXPECT_TRUE(link) << c.name << ": " << link.error().Text();
    else
      EXPECT_EQ(link ? std::string("accepted") : link.error().Text(), c.want) << c.name;
  }
}

// Follows a link from refused writes through a good one to a later change of the slicing. The
// texture has two 8x8 frames side by side, at x = 0 and x = 8.
TEST(TextureLink, WrittenLinkFollowsTheLayout) {
  SourceMeta m = textureMeta();
  m.Subs.push_back(SourceFrame{.Name = "a", .ID = AssetID{0, 7}, .Rect = {0, 0, 8, 8}, .Pivot = {}, .HasPivot = false});
  m.Subs.push_back(SourceFrame{.Name = "b", .ID = AssetID{0, 3}, .Rect = {8, 0, 8, 8}, .Pivot = {}, .HasPivot = false});
  const std::vector<TextureLinkFrame> frames{{AssetID{0, 7}, "0000000000000002"}, {AssetID{0, 3}, "0000000000000005"}};
  // Not a real PNG: the bytes are accepted as they are, so writing a link does not depend on
  // decoding the image.
  const std::vector<uint8_t> png{1, 2, 3};
  const AssetID art = core::ids::NewAssetID();
  // A copy, so that the length can be compared after the two refused calls.
  const ImportSettings before = m.Settings;
  EXPECT_EQ(SetTextureLink(&m, art, png, {}).error().Text(), "artsource: a bounded art_frames mapping is required");
  EXPECT_EQ(SetTextureLink(&m, m.ID, png, frames).error().Text(), "artsource: invalid art_source identity");
  EXPECT_EQ(m.Settings.Len(), before.Len()) << "a refused link leaves the settings alone";
  ASSERT_TRUE(SetTextureLink(&m, art, png, frames));
  auto link = TextureLinkOf(&m);
  ASSERT_TRUE(link && *link);
  EXPECT_EQ((*link)->Source, art);
  EXPECT_EQ((*link)->Frames, frames);
  // The same pairs in reverse order give the stored hash, although the link itself returns its
  // frames in the order they were written.
  EXPECT_EQ(textureLayoutSHA256(m, {frames[1], frames[0]}), (*link)->LayoutSHA256) << "mapping order is not hashed";
  // Moving frame b from x = 8 to x = 9 changes the layout, so it no longer matches the hash stored
  // with the link, and reading now fails where it succeeded before.
  m.Subs[1].Rect[0] = 9;
  EXPECT_EQ(TextureLinkOf(&m).error().Text(),
            "artsource: PNG slicing changed or frame mapping changed after linking; resolve the mapping before "
            "importing");
}

TEST(TextureLink, StableIdentitiesAndPivots) {
  // The derived id is repeatable and depends on both the parent and the exact name; a change in
  // the case of one letter gives another id.
  const AssetID p{0x0123456789abcdef, 0x1122334455667788};
  EXPECT_EQ(StableID(p, "animation"), StableID(p, "animation"));
  EXPECT_NE(StableID(p, "animation"), StableID(p, "animatioN"));
  EXPECT_NE(StableID(p, "animation"), StableID(AssetID{0, 1}, "animation"));
  SourceMeta m = textureMeta();
  // The first entry named x has a zero id and is passed over in favour of the second. The name y
  // has no entry, so its id is derived.
  m.Subs.push_back(SourceFrame{.Name = "x", .ID = {}, .Rect = {}, .Pivot = {}, .HasPivot = false});
  m.Subs.push_back(SourceFrame{.Name = "x", .ID = AssetID{0, 9}, .Rect = {}, .Pivot = {}, .HasPivot = false});
  EXPECT_EQ(sourceID(m, p, "x"), (AssetID{0, 9}));
  EXPECT_EQ(sourceID(m, p, "y"), StableID(p, "y"));
  // Pivots round to the nearest pixel: 15 * 0.5 = 7.5 gives 8, and 3 * 0.25 = 0.75 gives 1, where
  // truncation would give 7 and 0.
  EXPECT_EQ(normalizedPivotToPixels(16, 15, 0.5f, 0.5f), (std::pair<int64_t, int64_t>(8, 8)));
  EXPECT_EQ(normalizedPivotToPixels(3, 3, 0.25f, 0.f), (std::pair<int64_t, int64_t>(1, 0)));
}

}  // namespace
}  // namespace vorn::asset::importers::artsource
