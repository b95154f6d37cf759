/*
 * Tests both directions between a texture and its art document: ImportTextureDocument turns PNG
 * frames into art frames, and the importer from NewLinked draws the art back into the texture. The
 * project lives in memory, with Files answering the context's Read and SourcePath calls and
 * LinkedFixture building a sliced PNG, its document and the link on top. An edit to the open
 * document reaches the importer once save() has put the encoded bytes into Files. Contexts point
 * into the fixture's metadata and file maps, so the fixture must outlive them.
 */
#include <gtest/gtest.h>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::importers::artsource {
namespace {

namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;

// Pixels are stored as R, G, B, A bytes, so a 2 by 1 image has 8 of them.
art::Image solid(int64_t w, int64_t h, art::Color c) {
  art::Image img{.Width = w, .Height = h, .Pix = {}};
  for (int64_t i = 0; i < w * h; ++i) img.Pix.insert(img.Pix.end(), {c.R, c.G, c.B, c.A});
  return img;
}
// The rectangle must lie inside the image; nothing here clips it.
void fillRect(art::Image& img, int64_t x0, int64_t y0, int64_t w, int64_t h, art::Color c) {
  for (int64_t y = y0; y < y0 + h; ++y)
    for (int64_t x = x0; x < x0 + w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
}
std::vector<uint8_t> pngOf(const art::Image& img) { return *art::EncodePNG(img); }

// A small project in memory: files by path, assets by id.
struct Files {
  std::map<std::string, std::vector<uint8_t>> files;
  // Kept apart from files so that a test can break either one: an id without a path fails in
  // SourcePath, a path without a file fails in Read.
  std::map<AssetID, std::string> paths;
  void put(const std::string& path, std::vector<uint8_t> b) { files[path] = std::move(b); }
  void put(const std::string& path, const std::string& s) { files[path] = std::vector<uint8_t>(s.begin(), s.end()); }
  // The callbacks capture this and search the maps when called. The Files object must therefore
  // stay where it is, and changes made after wire() are still seen.
  void wire(pl::ImportContext& ctx) {
    ctx.Read = [this](std::string_view p) -> core::errs::Result<pl::Bytes> {
      auto it = files.find(std::string(p));
      if (it == files.end()) return std::unexpected(core::errs::New("vfs.not_found", "no such file"));
      return it->second;
    };
    ctx.SourcePath = [this](const AssetID& id) -> std::pair<std::string, bool> {
      auto it = paths.find(id);
      return it == paths.end() ? std::pair(std::string(), false) : std::pair(it->second, true);
    };
  }
};

// Leaves Read and SourcePath empty, which is enough for a plain PNG; a linked one also needs
// Files::wire. The context points at m, so m must outlive it.
pl::ImportContext textureCtx(const SourceMeta& m, std::vector<uint8_t> png, std::string path = "art/hero.png") {
  pl::ImportContext c;
  c.ID = m.ID;
  c.Path = std::move(path);
  c.Source = std::move(png);
  c.Meta = &m;
  return c;
}

// Makes one complete edit, from Begin on the current revision to Apply. A failed ASSERT leaves
// just this function, so the calling test records the failure and carries on.
void paint(art::Document& d, const art::ID& frame, std::string_view channel, int64_t x, int64_t y, int64_t w,
           int64_t h, art::Color c) {
  auto e = d.Begin(d.Revision(), "paint");
  ASSERT_TRUE(e);
  auto cel = (*e)->EnsureCel(d.GetInfo().Layers[0].Id, frame, channel);
  ASSERT_TRUE(cel);
  ASSERT_TRUE((*e)->Paste(*cel,
                          art::Clipboard{.Width = w, .Height = h, .Origin = {}, .Pixels = std::vector<art::Color>(size_t(w * h), c), .Mask = {}},
                          {x, y}));
  auto ch = (*e)->Prepare();
  ASSERT_TRUE(ch && *ch);
  ASSERT_TRUE((*ch)->Apply());
}

// Without a link the wrapper must be invisible: same id, same artifact bytes and same dependencies
// as the bare texture importer.
TEST(LinkedTextureImporter, PlainPNGImportsAsTheTextureImporter) {
  art::Image img = solid(6, 4, {10, 20, 30, 255});
  // The half-transparent corner brings alpha into the comparison.
  fillRect(img, 0, 0, 2, 2, {250, 0, 0, 128});
  SourceMeta m = NewSourceMeta("texture", 6, TextureDefaults());
  m.Subs.push_back(SourceFrame{.Name = "a", .ID = core::ids::NewAssetID(), .Rect = {0, 0, 3, 4}, .Pivot = {}, .HasPivot = false});
  auto linked = NewLinked(texture::New());
  EXPECT_EQ(linked->Version(), 7);
  EXPECT_EQ(linked->ID(), "texture");
  auto a = linked->Import(textureCtx(m, pngOf(img)));
  auto b = texture::New()->Import(textureCtx(m, pngOf(img)));
  ASSERT_TRUE(a && b) << (a ? b.error().Text() : a.error().Text());
  ASSERT_EQ((*a)->Artifacts.size(), (*b)->Artifacts.size());
  for (size_t i = 0; i < (*a)->Artifacts.size(); ++i) EXPECT_EQ((*a)->Artifacts[i].Data, (*b)->Artifacts[i].Data);
  ASSERT_EQ((*a)->Subs.size(), 1u);
  EXPECT_EQ((*a)->Subs[0].Artifacts[0].Data, (*b)->Subs[0].Artifacts[0].Data);
  EXPECT_EQ((*a)->Deps, (*b)->Deps);
}

// A two-frame PNG, its art document made from it, and the link between them.
struct LinkedFixture {
  Files files;
  SourceMeta tex = NewSourceMeta("texture", 6, TextureDefaults());
  SourceMeta artMeta = NewSourceMeta("artsource", 1, TextureDefaults());
  std::vector<uint8_t> png;
  std::shared_ptr<art::Document> doc;
  std::vector<TextureLinkFrame> mapping;

  // The order matters. The document is made while tex has no link, because a linked texture is
  // refused, and the link is set once the PNG and the slicing are final, because later changes to
  // either break it.
  LinkedFixture() {
    art::Image img = solid(8, 4, {255, 0, 0, 255});
    // Frame a is the red left half and frame b the green right half, each 4 by 4.
    fillRect(img, 4, 0, 4, 4, {0, 255, 0, 255});
    png = pngOf(img);
    tex.Subs.push_back(SourceFrame{.Name = "a", .ID = core::ids::NewAssetID(), .Rect = {0, 0, 4, 4}, .Pivot = {}, .HasPivot = false});
    tex.Subs.push_back(SourceFrame{.Name = "b", .ID = core::ids::NewAssetID(), .Rect = {4, 0, 4, 4}, .Pivot = {}, .HasPivot = false});
    auto made = ImportTextureDocument(textureCtx(tex, png));
    EXPECT_TRUE(made) << made.error().Text();
    doc = made->Document;
    mapping = made->Frames;
    EXPECT_TRUE(SetTextureLink(&tex, artMeta.ID, png, mapping));
    files.paths[artMeta.ID] = "art/hero.vnart";
    files.put("art/hero.vnart.meta", MarshalSourceMeta(artMeta));
    save();
  }
  ~LinkedFixture() { doc->Close(); }
  void save() { files.put("art/hero.vnart", *doc->Encode()); }
  // The context copies png but points at tex: a change to tex.Subs shows in an existing context,
  // while a change to png needs a new one.
  pl::ImportContext ctx() {
    pl::ImportContext c = textureCtx(tex, png);
    files.wire(c);
    return c;
  }
};

// Unchanged art must first give back the PNG's own pixels; after that, edits to the art must show
// although the PNG is never touched.
TEST(LinkedTextureImporter, SourceArtRoundTripsAndTheArtBecomesTheAuthority) {
  LinkedFixture fx;
  const art::Info info = fx.doc->GetInfo();
  ASSERT_EQ(info.Frames.size(), 2u);
  // The canvas has the size of one frame, not the 8 pixel width of the whole PNG.
  EXPECT_EQ(info.Canvas.Width, 4);
  EXPECT_EQ(fx.mapping[1], (TextureLinkFrame{fx.tex.Subs[1].ID, info.Frames[1].Id}));
  auto linked = NewLinked(texture::New());
  auto plain = texture::New()->Import(textureCtx(fx.tex, fx.png));
  auto first = linked->Import(fx.ctx());
  ASSERT_TRUE(first && plain) << (first ? "" : first.error().Text());
  EXPECT_EQ((*first)->Artifacts[0].Data, (*plain)->Artifacts[0].Data) << "unchanged art renders the same pixels";
  // There is no normal or emission cel yet, so the art document is the sole dependency.
  EXPECT_EQ((*first)->Deps, std::vector<AssetID>{fx.artMeta.ID});

  // Painting the art changes the salt (so the pipeline imports again) and the pixels.
  auto salt1 = linked->CacheSalt(fx.ctx());
  // Frame a gets a new colour and frame b a normal cel, so one import checks both the redrawn
  // pixels and the added reference.
  paint(*fx.doc, info.Frames[0].Id, "albedo", 0, 0, 4, 4, {0, 0, 255, 255});
  paint(*fx.doc, info.Frames[1].Id, "normal", 0, 0, 4, 4, {128, 128, 255, 255});
  fx.save();
  auto salt2 = linked->CacheSalt(fx.ctx());
  ASSERT_TRUE(salt1 && salt2);
  EXPECT_NE(*salt1, *salt2);
  auto second = linked->Import(fx.ctx());
  ASSERT_TRUE(second) << second.error().Text();
  auto t = DecodeTexture((*second)->Artifacts[0].Data);
  ASSERT_TRUE(t);
  // Pixel 0 lies in frame a, so index 2 is its blue byte and index 0 its red one.
  EXPECT_EQ(t->Pixels[2], 255) << "frame a is blue now";
  EXPECT_EQ(t->Pixels[0], 0);
  const pl::SubResult* b = nullptr;
  for (const pl::SubResult& s : (*second)->Subs)
    if (s.ID == fx.tex.Subs[1].ID) b = &s;
  ASSERT_TRUE(b);
  auto reg = DecodeRegion(b->Artifacts[0].Data);
  ASSERT_TRUE(reg);
  // Worked out from the art document's id and the frame's name, the way the importer does it, so a
  // change to that naming fails here.
  const AssetID normal = StableID(fx.artMeta.ID, "frame_" + info.Frames[1].Id + "_normal");
  EXPECT_EQ(reg->Normal, normal);
  EXPECT_NE(std::find(b->Deps.begin(), b->Deps.end(), normal), b->Deps.end());
}

// Each case takes a fresh, working fixture, breaks one thing and compares the error text, which
// shows which of the checks stopped the import.
TEST(LinkedTextureImporter, BrokenLinksAreRefused) {
  struct Case {
    std::string name;
    std::function<void(LinkedFixture&, pl::ImportContext&)> edit;
    std::string want;  // exact, or a prefix ending in "*"
  };
  const std::vector<Case> cases{
      {"png changed", [](LinkedFixture&, pl::ImportContext& c) { c.Source.push_back(0); },
       "artsource: original PNG art/hero.png changed outside Pixelry; resolve the source conflict before importing"},
      {"no resolver", [](LinkedFixture&, pl::ImportContext& c) { c.SourcePath = {}; },
       "artsource: linked source resolver is unavailable"},
      {"art not in the project", [](LinkedFixture& f, pl::ImportContext&) { f.files.paths.clear(); },
       "artsource: linked Art Document is unavailable"},
      {"art is a sub-asset",
       [](LinkedFixture& f, pl::ImportContext&) { f.files.paths[f.artMeta.ID] = "art/hero.vnart#x"; },
       "artsource: linked Art Document is unavailable"},
      {"art is another texture",
       [](LinkedFixture& f, pl::ImportContext&) { f.files.paths[f.artMeta.ID] = "art/other.png"; },
       "artsource: linked Art Document is unavailable"},
      {"art file missing", [](LinkedFixture& f, pl::ImportContext&) { f.files.files.erase("art/hero.vnart"); },
       "vfs.not_found: no such file"},
      {"meta changed importer",
       [](LinkedFixture& f, pl::ImportContext&) {
         // The id stays the same and just the importer differs, since the identity check covers
         // both.
         SourceMeta m = f.artMeta;
         m.Importer = "texture";
         f.files.put("art/hero.vnart.meta", MarshalSourceMeta(m));
       },
       "artsource: linked Art Document metadata changed identity"},
      {"broken art document",
       [](LinkedFixture& f, pl::ImportContext&) { f.files.put("art/hero.vnart", std::string("not an archive")); },
       "artsource: cannot read linked source art/hero.vnart: art: invalid source: *"},
      {"slicing changed",
       [](LinkedFixture& f, pl::ImportContext&) { f.tex.Subs.pop_back(); },
       "artsource: PNG slicing changed or frame mapping changed after linking; resolve the mapping before importing"},
      {"paint outside the frame",
       [](LinkedFixture& f, pl::ImportContext&) {
         // A canvas larger than the first frame, painted beyond that frame's size.
         auto big = art::New(4, 4, "rgba", {});
         ASSERT_TRUE(big);
         // The fixture's destructor closes the document it holds at the end, so the first one has
         // to be closed before it is replaced.
         f.doc->Close();
         f.doc = *big;
         const art::Info bi = f.doc->GetInfo();
         paint(*f.doc, bi.Frames[0].Id, "albedo", 0, 0, 4, 4, {1, 1, 1, 255});
         f.save();
         // The id for frame b is made up. It is never rendered, because the import already stops
         // at frame a.
         f.mapping = {{f.tex.Subs[0].ID, bi.Frames[0].Id}, {f.tex.Subs[1].ID, "00000000000000ff"}};
         // Frame a shrinks to 2 by 2 while the paint covers 4 by 4, so pixel (2, 0) already lies
         // outside. The link is set again afterwards; otherwise the import would stop at the
         // changed slicing.
         f.tex.Subs[0].Rect = {0, 0, 2, 2};
         ASSERT_TRUE(SetTextureLink(&f.tex, f.artMeta.ID, f.png, f.mapping));
       },
       "artsource: frame a has pixels outside its original source bounds"},
  };
  for (const Case& c : cases) {
    LinkedFixture fx;
    pl::ImportContext ctx = fx.ctx();
    c.edit(fx, ctx);
    // Edits to the fixture need a context built after them. The two named cases edit the context
    // itself and would lose their change.
    if (c.name != "no resolver" && c.name != "png changed") ctx = fx.ctx();
    auto linked = NewLinked(texture::New());
    auto r = linked->Import(ctx);
    ASSERT_FALSE(r) << c.name;
    const std::string got = r.error().Text();
    // The asterisk is for errors that end in details from the decoder.
    if (c.want.ends_with('*')) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 1))) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
    // CacheSalt checks the link but renders nothing, so paint outside a frame shows up just in
    // Import.
    if (c.name != "paint outside the frame") {
      EXPECT_FALSE(linked->CacheSalt(ctx)) << c.name << ": a broken link fails at the salt step already";
    }
  }
}

// The pivot moves in the art alone, and the imported region must follow it while tex keeps what it
// had.
TEST(LinkedTextureImporter, ArtPivotWinsOverTheStoredOne) {
  LinkedFixture fx;
  const art::Info info = fx.doc->GetInfo();
  {
    auto e = fx.doc->Begin(fx.doc->Revision(), "pivot");
    ASSERT_TRUE(e);
    // Just the slice of frame a moves, to pixel (1, 3) of 4 by 4, which is (0.25, 0.75). Frame b's
    // slice stays at its stored pivot, and Import treats that as no change.
    for (const art::Slice& s : info.Slices)
      if (s.Frame == info.Frames[0].Id) {
        art::Slice moved = s;
        moved.Pivot = {1, 3};
        ASSERT_TRUE((*e)->SetSlice(moved));
      }
    auto ch = (*e)->Prepare();
    ASSERT_TRUE(ch && *ch);
    ASSERT_TRUE((*ch)->Apply());
  }
  fx.save();
  auto r = NewLinked(texture::New())->Import(fx.ctx());
  ASSERT_TRUE(r) << r.error().Text();
  RegionArtifact a, b;
  for (const pl::SubResult& s : (*r)->Subs) {
    auto reg = DecodeRegion(s.Artifacts[0].Data);
    ASSERT_TRUE(reg);
    if (s.ID == fx.tex.Subs[0].ID) a = *reg;
    if (s.ID == fx.tex.Subs[1].ID) b = *reg;
  }
  EXPECT_TRUE(a.HasPivot);
  EXPECT_FLOAT_EQ(a.Pivot[0], 0.25f);
  EXPECT_FLOAT_EQ(a.Pivot[1], 0.75f);
  EXPECT_FALSE(b.HasPivot) << "a slice at the stored pivot changes nothing";
  EXPECT_FALSE(fx.tex.Subs[0].HasPivot) << "the texture's own metadata keeps its pivot";
}

TEST(ImportTextureDocument, FramesBecomeArtFrames) {
  art::Image img = solid(48, 16, {9, 9, 9, 255});
  const std::vector<uint8_t> png = pngOf(img);
  // Builds a sliced texture from bare rectangles. Ids count from 1, which keeps the first one from
  // being zero.
  auto meta = [](std::vector<std::array<int64_t, 4>> rects) {
    SourceMeta m = NewSourceMeta("texture", 6, TextureDefaults());
    for (size_t i = 0; i < rects.size(); ++i)
      m.Subs.push_back(SourceFrame{.Name = "f" + std::to_string(i), .ID = AssetID{0, i + 1}, .Rect = rects[i], .Pivot = {}, .HasPivot = false});
    return m;
  };
  {
    SourceMeta m = meta({{0, 0, 16, 16}, {16, 0, 32, 8}});
    auto made = ImportTextureDocument(textureCtx(m, png));
    ASSERT_TRUE(made) << made.error().Text();
    const art::Info info = made->Document->GetInfo();
    // The canvas takes the largest width and the largest height over the frames: 16 by 16 and 32
    // by 8 give 32 by 16.
    EXPECT_EQ(info.Canvas.Width, 32);
    EXPECT_EQ(info.Canvas.Height, 16);
    ASSERT_EQ(info.Slices.size(), 2u);
    // The centre of the 32 by 8 frame itself; the centre of the canvas would be (16, 8).
    EXPECT_EQ(info.Slices[1].Pivot, (art::Point{16, 4}));
    auto frame0 = made->Document->Render(info.Frames[0].Id, {});
    EXPECT_EQ(frame0->At(20, 4)[3], 0) << "the right half of the smaller frame stays transparent";
    EXPECT_EQ(frame0->At(15, 15)[3], 255);
    made->Document->Close();
  }
  {
    SourceMeta m = NewSourceMeta("texture", 6, TextureDefaults());
    auto made = ImportTextureDocument(textureCtx(m, pngOf(solid(15, 15, {1, 2, 3, 255}))));
    ASSERT_TRUE(made) << made.error().Text();
    // With no sub-frames, the texture's own id is mapped to the single art frame.
    EXPECT_EQ(made->Frames, (std::vector<TextureLinkFrame>{{m.ID, made->Document->GetInfo().Frames[0].Id}}));
    // Half of 15 is 7.5, which becomes pixel 8.
    EXPECT_EQ(made->Document->GetInfo().Slices[0].Pivot, (art::Point{8, 8}));
    made->Document->Close();
  }
  struct Case {
    std::string name;
    SourceMeta meta;
    std::string want;
  };
  SourceMeta normalRole = NewSourceMeta("texture", 6, TextureDefaults());
  normalRole.Settings.Set("role", vt::String("normal"));
  SourceMeta linked = NewSourceMeta("texture", 6, TextureDefaults());
  ASSERT_TRUE(SetTextureLink(&linked, core::ids::NewAssetID(), png, {{linked.ID, "0000000000000002"}}));
  // The rectangles sit right at the limits. Frames that meet at x = 16 share nothing, {15, 15, 16,
  // 1} shares just pixel (15, 15) with the first frame, and a frame from 40 to 56 leaves the 48
  // pixel image.
  const std::vector<Case> cases{
      {"edge to edge", meta({{0, 0, 16, 16}, {16, 0, 16, 16}}), ""},
      {"one shared pixel", meta({{0, 0, 16, 16}, {15, 15, 16, 1}}),
       "artsource: overlapping source regions need an independent art copy before editing"},
      {"outside the image", meta({{40, 0, 16, 16}}), "artsource: frame f0 has invalid source bounds or identity"},
      {"normal texture", normalRole, "artsource: open the color sprite to edit its linked surface channels"},
      {"already linked", linked, "artsource: texture already has an authoring source"},
  };
  for (const Case& c : cases) {
    auto made = ImportTextureDocument(textureCtx(c.meta, png));
    // An empty want means the texture is accepted, and the document made from it is then closed
    // here.
    if (c.want.empty()) {
      EXPECT_TRUE(made) << c.name;
      if (made) made->Document->Close();
    } else {
      EXPECT_EQ(made ? std::string("accepted") : made.error().Text(), c.want) << c.name;
    }
  }
}

// The colour texture names its normal map by asset id, so ImportTextureDocument has to find and
// read a second texture through the context's callbacks.
TEST(ImportTextureDocument, BoundNormalMapsBecomeNormalCels) {
  SourceMeta colour = NewSourceMeta("texture", 6, TextureDefaults());
  SourceMeta normal = NewSourceMeta("texture", 6, TextureDefaults());
  colour.Settings.Set("normal", vt::AssetRef(normal.ID));
  Files files;
  files.paths[normal.ID] = "art/hero_n.png";
  files.put("art/hero_n.png.meta", MarshalSourceMeta(normal));
  // Rewrites the normal map with nh rows on each call while the colour image stays 4 by 4, so just
  // a height of 4 fits.
  auto make = [&](int64_t nh) {
    files.put("art/hero_n.png", pngOf(solid(4, nh, {128, 128, 255, 255})));
    pl::ImportContext c = textureCtx(colour, pngOf(solid(4, 4, {7, 7, 7, 255})));
    files.wire(c);
    return ImportTextureDocument(c);
  };
  auto made = make(4);
  ASSERT_TRUE(made) << made.error().Text();
  const art::Info info = made->Document->GetInfo();
  auto n = made->Document->Render(info.Frames[0].Id, art::RenderOptions{.Channel = "normal", .References = false, .Isolate = {}});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->At(3, 3)[2], 255) << "the normal map the texture importer prepares";
  EXPECT_EQ(n->At(3, 3)[3], 255);
  made->Document->Close();
  EXPECT_EQ(make(3).error().Text(), "artsource: normal frame size differs from its color sprite");
  // The normal map's file is still there; removing the path for its id is enough. The height is 4
  // again, so size cannot be the cause.
  files.paths.clear();
  EXPECT_EQ(make(4).error().Text(),
            "artsource: normal for frame sprite: surface source " + normal.ID.String() + " is unavailable");
}

}  // namespace
}  // namespace vorn::asset::importers::artsource
