/*
 * Checks the texture importer from PNG bytes and settings through to decoded artifacts. Several
 * tests encode a small PNG in memory, adjust its metadata and call Import directly, without the
 * metadata step that fills in companions by file name. The companion test runs a whole pipeline
 * over two files instead, and the fuzz test supplies its own context callbacks so that damaged
 * metadata reaches the same code. Pixels are four bytes each, RGBA, so index 4 in a pixel array is
 * the red byte of the second pixel.
 */
#include "vorn/asset/importers/texture/texture.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset::importers::texture {
namespace {

namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;

// An RGBA PNG from rows of pixels.
std::vector<uint8_t> png(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  return render::testing::EncodePNG(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, px);
}

// Keeps the metadata beside the result, so a test can compare artifacts with the identifier the
// import ran under.
struct imported {
  core::errs::Result<std::shared_ptr<pl::Result>> res;
  SourceMeta meta;
};

// Runs Import alone on one source. The edit callback runs before the context is filled, so a
// changed identifier reaches ctx.ID as well. Lookup, Read and SourcePath stay unset, so these
// imports have no companion to bind.
imported importWith(std::vector<uint8_t> src, const std::function<void(SourceMeta&)>& edit = {},
                    std::string path = "assets/hero.png") {
  imported out{nullptr, NewSourceMeta("texture", 6, TextureDefaults())};
  if (edit) edit(out.meta);
  pl::ImportContext ctx;
  ctx.ID = out.meta.ID;
  ctx.Path = std::move(path);
  ctx.Source = std::move(src);
  ctx.Meta = &out.meta;
  out.res = New()->Import(ctx);
  return out;
}

TEST(TextureImporter, StandaloneColourTexture) {
  // One opaque white pixel and one half-transparent white pixel.
  auto r = importWith(png(2, 1, {255, 255, 255, 255, 255, 255, 255, 128}));
  ASSERT_TRUE(r.res) << r.res.error().Text();
  const pl::Result& res = **r.res;
  EXPECT_EQ(res.Kind, "texture");
  EXPECT_TRUE(res.Subs.empty());
  EXPECT_TRUE(res.Deps.empty());
  ASSERT_EQ(res.Artifacts.size(), 2u);
  auto tex = DecodeTexture(res.Artifacts[0].Data);
  ASSERT_TRUE(tex);
  EXPECT_EQ(res.Artifacts[0].Name, "");
  EXPECT_EQ(tex->Width, 2);
  EXPECT_EQ(tex->Format, gpu::FormatSRGBA8);
  EXPECT_EQ(tex->Filter, gpu::FilterNearest);
  EXPECT_FALSE(tex->Mips);
  EXPECT_EQ(tex->Semantic, SemanticColor);
  // The second pixel has alpha 128 and colour 255, the two arguments here; the first is opaque and
  // would not show whether premultiplying happened.
  EXPECT_EQ(tex->Pixels[4], render::texture::premultipliedSRGB(128, 255));  // premultiplied
  EXPECT_EQ(res.Artifacts[1].Kind, "spriteregion");
  // The region's name is built from the asset identifier, while the texture's own artifact name is
  // empty. The pipeline test below finds the region in the cache under this same name.
  EXPECT_EQ(res.Artifacts[1].Name, r.meta.ID.String() + ".vnreg");
  auto region = DecodeRegion(res.Artifacts[1].Data);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->Page, r.meta.ID);
  EXPECT_EQ(region->W, 2);
  EXPECT_EQ(region->PageH, 1);
}

TEST(TextureImporter, SettingsThatRefuseOrRedirect) {
  const auto good = png(1, 1, {1, 2, 3, 255});
  // Three bytes are shorter than the eight-byte PNG signature, so no decoder can accept them.
  const std::vector<uint8_t> corrupt = {1, 2, 3};
  struct settingCase {
    std::string name;
    std::vector<std::pair<std::string, vt::Value>> settings;
    bool corruptPNG;
    std::string err;    // error text prefix; empty: success
    std::string group;  // the atlas group joined
  };
  // Rotation is refused for its value, not for being present: false and 0 pass. "trim first" pairs
  // the trim setting with the corrupt PNG and still expects the trim message, which fixes the
  // order: settings are checked before the image is decoded.
  for (const auto& c : std::vector<settingCase>{
           {"rotate false", {{"rotate", vt::Bool(false)}, {"rotation", vt::Int(0)}}, false, "", ""},
           {"rotate true", {{"rotate", vt::Bool(true)}, {"allow_rotation", vt::String("x")}}, false,
            "asset.import_failed: atlas rotation is not supported path=assets/hero.png setting=rotate", ""},
           {"rotation 1", {{"rotation", vt::Int(1)}}, false,
            "asset.import_failed: atlas rotation is not supported path=assets/hero.png setting=rotation", ""},
           {"trim first", {{"trim", vt::Bool(true)}}, true,
            "asset.import_failed: sprite trim requires an atlas group", ""},
           {"corrupt", {}, true, "asset.import_failed: cannot decode the png", ""},
           {"atlas", {{"atlas", vt::String("ui")}}, false, "", "color/ui"},
           {"atlas mips", {{"atlas", vt::String("ui")}, {"mips", vt::Bool(true)}}, false,
            "TEX001: mips: atlas mipmaps require per-region mip isolation", ""},
           {"bad normal_y", {{"normal_y", vt::Ident("sideways")}}, false,
            "normal_y must be up or down, got \"sideways\"", ""},
       }) {
    auto r = importWith(c.corruptPNG ? corrupt : good, [&](SourceMeta& m) {
      for (const auto& [k, v] : c.settings) m.Settings.Set(k, v);
    });
    if (!c.err.empty()) {
      ASSERT_FALSE(r.res) << c.name;
      // Compared as a prefix, since a message may go on with details such as the decoder's own
      // text.
      EXPECT_TRUE(r.res.error().Text().starts_with(c.err)) << c.name << ": " << r.res.error().Text();
      continue;
    }
    ASSERT_TRUE(r.res) << c.name << ": " << r.res.error().Text();
    EXPECT_EQ((*r.res)->Group, c.group) << c.name;
    // A texture that joins a group leaves its artifacts to that group, so exactly one of the two
    // is empty: "color/ui" comes with no artifacts, an empty group with some.
    EXPECT_EQ((*r.res)->Artifacts.empty(), !c.group.empty()) << c.name;
  }
}

TEST(TextureImporter, FramesBecomeRegionSubAssets) {
  std::vector<uint8_t> px(4 * 4 * 4, 255);
  auto r = importWith(png(4, 4, px), [](SourceMeta& m) {
    // The rectangle is x, y, width, height: columns 2 to 3 and rows 2 to 3, the lower right
    // quarter of the 4 x 4 image.
    m.Subs.push_back(SourceFrame{.Name = "in", .ID = {0, 0x11}, .Rect = {2, 2, 2, 2}});
  });
  ASSERT_TRUE(r.res) << r.res.error().Text();
  ASSERT_EQ((*r.res)->Subs.size(), 1u);
  const auto& sub = (*r.res)->Subs[0];
  EXPECT_EQ(sub.Name, "in");
  EXPECT_TRUE(sub.Deps.empty());
  auto region = DecodeRegion(sub.Artifacts[0].Data);
  ASSERT_TRUE(region);
  EXPECT_EQ(std::make_tuple(region->X, region->Y, region->W, region->H), std::make_tuple(2, 2, 2, 2));
  EXPECT_TRUE(region->Normal.IsZero());
}

TEST(TextureSurface, MasksAndGeneratedNormals) {
  // A luminance mask of pure green.
  auto mask = importWith(png(1, 1, {0, 255, 0, 255}), [](SourceMeta& m) {
    m.Settings.Set("semantic", vt::Ident("emission-mask"));
    m.Settings.Set("mask_channel", vt::Ident("luminance"));
  });
  ASSERT_TRUE(mask.res) << mask.res.error().Text();
  auto mt = DecodeTexture((*mask.res)->Artifacts[0].Data);
  // The luminance goes into all three colour channels and alpha becomes 255. The value agrees with
  // the Rec. 709 weight of green: 0.7152 * 255 is about 182.4.
  EXPECT_EQ(std::vector<uint8_t>(mt->Pixels.begin(), mt->Pixels.begin() + 4), (std::vector<uint8_t>{182, 182, 182, 255}));

  // Builds a height map one row high, one grey pixel per height. The empty frame list makes the
  // whole image one area.
  auto normals = [](std::vector<uint8_t> heights, double strength, bool down) {
    render::texture::Data d;
    d.Width = int64_t(heights.size());
    d.Height = 1;
    for (uint8_t h : heights) d.Pixels.insert(d.Pixels.end(), {h, h, h, 255});
    EXPECT_TRUE(GenerateNormals(d, "r", down, {}, strength));
    return d.Pixels;
  };
  auto flat = normals({90, 90, 90}, 1, false);
  // Packs the three channels into one number to compare them at once: 128, 128, 255 gives 128000 +
  // 1280 + 255 = 129535.
  for (size_t i = 0; i < flat.size(); i += 4) EXPECT_EQ(flat[i] * 1000 + flat[i + 1] * 10 + flat[i + 2], 128 * 1000 + 1280 + 255);
  // The middle pixel lies between heights 0 and 255, so its slope is steep enough to show in the
  // red byte.
  auto ramp = normals({0, 128, 255}, 4, false);
  EXPECT_LE(ramp[4], 127);  // rising to the right tilts the normal left
  EXPECT_EQ(normals({0, 255, 0}, 0, false)[4], 128);

  // Overlapping frames cannot generate normals.
  render::texture::Data d = render::texture::New(4, 4, gpu::FormatRGBA8);
  // Frame a covers 0 to 2 on both axes and b covers 2 to 3, so they share pixel (2, 2), which
  // would need a normal from each frame.
  auto over = GenerateNormals(d, "r", false,
                              {SourceFrame{.Name = "a", .ID = {0, 1}, .Rect = {0, 0, 3, 3}},
                               SourceFrame{.Name = "b", .ID = {0, 2}, .Rect = {2, 2, 2, 2}}},
                              1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "height frames must not overlap when generating normals");
}

// A dome height map imported with generated normals, through the whole importer, against
// its reference image; the normals must also lean away from the dome's top.
TEST(TextureSurface, GeneratedNormalMapImage) {
  const int n = 48;
  std::vector<uint8_t> px;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // 23.5 is the midpoint of 0 to 47, so the dome is symmetric about the image centre.
      const double dx = x - 23.5, dy = y - 23.5;
      // Clamped at 0 because pixels further than 20 from the centre would go negative and the
      // square root below would give NaN. At (10, 24) the squared distance is 182.5, so h is
      // 0.54375 and the grey value 188.
      const double h = std::max(0.0, 1.0 - (dx * dx + dy * dy) / (20.0 * 20.0));
      const uint8_t v = uint8_t(std::lround(std::sqrt(h) * 255));
      px.insert(px.end(), {v, v, v, 255});
    }
  auto r = importWith(png(n, n, px), [](SourceMeta& m) {
    m.Settings.Set("semantic", vt::Ident("height"));
    m.Settings.Set("generate_normal", vt::Bool(true));
    m.Settings.Set("height_strength", vt::Float64(4.0));
  });
  ASSERT_TRUE(r.res) << r.res.error().Text();
  auto tex = DecodeTexture((*r.res)->Artifacts[0].Data);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->Semantic, SemanticNormal);
  // Normals are vectors, not colours, so the format must be the linear one; sRGB decoding would
  // bend them.
  EXPECT_EQ(tex->Format, gpu::FormatRGBA8);
  // Rows are stored one after another: (10, 24) is pixel 24 * 48 + 10 = 1162, at byte 4648. The
  // pointer is into tex and lives no longer than it.
  auto at = [&](int x, int y) { return &tex->Pixels[size_t((y * n + x) * 4)]; };
  EXPECT_LT(at(10, 24)[0], 128);  // the left slope faces left (-x): R below 128
  // Column 37 mirrors column 10 about 23.5, so the tilt must have the opposite sign.
  EXPECT_GT(at(37, 24)[0], 128);
  EXPECT_GT(at(24, 10)[1], 128);  // the upper slope (rising downwards) has G above 128 with normal_y up
  EXPECT_LT(at(24, 37)[1], 128);
  EXPECT_EQ(std::vector<uint8_t>(at(0, 0), at(0, 0) + 3), (std::vector<uint8_t>{128, 128, 255}));  // flat corner
  const std::vector<uint8_t> out(tex->Pixels.begin(), tex->Pixels.end());
  render::testing::CompareWithReference("src/vorn/asset/importers/texture/testdata/dome-normals.png", n, n, out, 0);
}

TEST(TextureImporter, RefusesOversizedImagesBeforeDecoding) {
  // A header that claims 20000 x 1 pixels, with nothing behind it.
  auto head = png(1, 1, {0, 0, 0, 255});
  // A PNG keeps its width big-endian in bytes 16 to 19, after the signature, chunk length and
  // chunk type; 0x4e20 is 20000. The chunk's checksum is now stale, so getting the size error
  // shows that the limit is tested before decoding.
  head[16] = 0, head[17] = 0, head[18] = 0x4e, head[19] = 0x20;
  auto r = importWith(head);
  ASSERT_FALSE(r.res);
  EXPECT_EQ(r.res.error().Text(), "asset.import_failed: texture is larger than 16384 pixels a side path=assets/hero.png w=20000 h=1");
}

TEST(TextureImporter, CompanionsThroughThePipeline) {
  pl::pipetest::Project p;
  p.reg = pl::NewImporterRegistry();
  ASSERT_TRUE(p.reg->Register(New()));
  // Both files get the same bytes, so only the "_n" in the name can tell the normal map from the
  // albedo.
  auto bytes = png(1, 1, {10, 20, 30, 255});
  std::string s(bytes.begin(), bytes.end());
  p.dir.put("assets/hero.png", s);
  p.dir.put("assets/hero_n.png", s);
  auto pipe = p.Open();
  ASSERT_TRUE(pipe->Scan());
  auto b = pipe->ImportAll();
  ASSERT_TRUE(b);
  // The message is evaluated only when the expectation fails, so begin() is not dereferenced on an
  // empty map.
  EXPECT_TRUE(b->Failed.empty()) << b->Failed.begin()->second.Text();
  auto hero = p.Meta("assets/hero.png"), normal = p.Meta("assets/hero_n.png");
  // The companion's .meta records its role, the albedo's its normal map.
  EXPECT_EQ(normal.Settings.String("semantic", ""), "normal");
  const vt::Value* ref = hero.Settings.Get("normal");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Str(), normal.ID.String());
  auto e = pipe->Index()->Lookup(hero.ID);
  ASSERT_TRUE(e);
  // The companion must be a recorded dependency as well as a setting.
  EXPECT_EQ(e->Deps, std::vector<core::ids::AssetID>{normal.ID});
  std::string reg = p.Read(".vorn/cache/artifacts/" + hero.ID.String() + ".vnreg");
  auto region = DecodeRegion(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(reg.data()), reg.size()));
  ASSERT_TRUE(region);
  EXPECT_EQ(region->Normal, normal.ID);

  // Nothing changed: the next run imports nothing; a changed companion reimports the albedo.
  EXPECT_TRUE(pipe->ImportAll()->Empty());
  auto px2 = png(1, 1, {128, 128, 255, 255});
  p.dir.put("assets/hero_n.png", std::string(px2.begin(), px2.end()));
  auto again = pipe->ImportAll();
  ASSERT_TRUE(again);
  // The companion counts once for its new bytes, and the albedo once although its own file did not
  // change.
  EXPECT_EQ(again->Imported.size(), 2u);
  pipe->Close();
}

}  // namespace
}  // namespace vorn::asset::importers::texture

namespace vorn::asset::importers::texture {
namespace {

// Mutated .meta files of a texture and of its companion, and mutated PNG bytes, through
// every reader of texture metadata (the .meta parser, role and colour-space reading,
// frame channel lists, companion resolution, the salt) and the importer itself: never a
// crash or an out-of-bounds read (run under the sanitizer preset too).
TEST(TextureFuzz, MutatedMetasAndPNGs) {
  SourceMeta hero = NewSourceMeta("texture", 6, TextureDefaults());
  hero.ID = core::ids::AssetID{0, 1};
  SourceMeta normal = NewSourceMeta("texture", 6, TextureDefaults());
  normal.ID = core::ids::AssetID{0, 2};
  // Refers to the identifier that the callbacks below resolve, so an unmutated reference leads to
  // the companion.
  hero.Settings.Set("normal", vt::AssetRef(normal.ID));
  hero.Settings.Set("mask_channel", vt::Ident("luminance"));
  hero.Subs.push_back(SourceFrame{.Name = "a", .ID = {0, 3}, .Rect = {0, 0, 2, 2}});
  // Both frames are named "a", which gives frame companions a pair to match by name.
  normal.Subs.push_back(SourceFrame{.Name = "a", .ID = {0, 4}, .Rect = {0, 0, 2, 2}});
  const std::string heroText = MarshalSourceMeta(hero), normalText = MarshalSourceMeta(normal);
  const auto pngBytes = png(2, 2, std::vector<uint8_t>(16, 200));
  // A fixed seed, so that a failing iteration can be repeated.
  core::strs::testing::Rng r{0x7e57};
  const std::string_view interesting = "{}[]()=,\"#\\ \n\t-.0123456789abcdef_rgbnormalheightsemanticframesasset";
  for (int i = 0; i < 1500; ++i) {
    const std::string heroM = core::strs::testing::Mutate(heroText, r, interesting);
    // The companion is mutated in every third round and the PNG in every fourth; both happen
    // together when i is a multiple of 12, in 125 of the 1500 rounds.
    const std::string normalM = i % 3 == 0 ? core::strs::testing::Mutate(normalText, r, interesting) : normalText;
    std::string pngM(pngBytes.begin(), pngBytes.end());
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    if (i % 4 == 0) pngM = core::strs::testing::Mutate(pngM, r, std::string_view("\x00\xff\x7f\x80IHDRIDAT", 12));
    auto meta = ParseSourceMeta(heroM, "assets/hero.png.meta");
    // Metadata that no longer parses ends the round here; the importer sees just what the parser
    // accepts.
    if (!meta) continue;
    (void)TextureRoleOf("assets/hero.png", meta->Settings);
    (void)TextureFrameChannels(meta->Settings, "normal");
    pl::ImportContext ctx;
    ctx.ID = meta->ID;
    ctx.Path = "assets/hero.png";
    ctx.Source.assign(pngM.begin(), pngM.end());
    ctx.Meta = &*meta;
    // Maps identifiers back to paths, with a frame written as the file's path, "#" and the frame
    // name. It captures locals by reference, which is fine as ctx dies within the same round.
    ctx.SourcePath = [&](const core::ids::AssetID& id) -> std::pair<std::string, bool> {
      if (id == normal.ID) return {"assets/hero_n.png", true};
      if (id == core::ids::AssetID{0, 4}) return {"assets/hero_n.png#a", true};
      return {"", false};
    };
    ctx.Lookup = [&](std::string_view p) -> std::pair<core::ids::AssetID, bool> {
      if (p == "assets/hero_n.png") return {normal.ID, true};
      return {{}, false};
    };
    ctx.Read = [&](std::string_view p) -> core::errs::Result<pl::Bytes> {
      if (p == "assets/hero_n.png.meta") return pl::Bytes(normalM.begin(), normalM.end());
      if (p == "assets/hero_n.png") return pl::Bytes(pngM.begin(), pngM.end());
      return std::unexpected(core::errs::Plain("no such file"));
    };
    auto imp = New();
    (void)imp->ResolveMetadata(ctx);
    (void)imp->CacheSalt(ctx);
    (void)PNGSize(ctx.Source);
    auto res = imp->Import(ctx);
    // Failing is allowed, and a mutated atlas setting may leave no artifacts; but a texture that
    // was produced must decode.
    if (res && !(*res)->Artifacts.empty()) {
      EXPECT_TRUE(DecodeTexture((*res)->Artifacts[0].Data));
    }
  }
}

}  // namespace
}  // namespace vorn::asset::importers::texture
