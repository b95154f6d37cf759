/*
 * Tests the atlas importer by passing in-memory members to Finalize and decoding the page and
 * region artifacts that come back, so the encoding is exercised along with the packing. Small
 * helpers build members with recognisable pixels and fetch results by asset ID. The cases cover
 * placement and extrusion, the refusal messages, trimming, page backgrounds and colour conversion,
 * and a large mixed group compared with a reference image. The last case starts from PNG files and
 * runs the whole import pipeline.
 */
#include "vorn/asset/importers/atlas/atlas.hpp"

#include <gtest/gtest.h>

#include <random>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset::importers::atlas {
namespace {

namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;
using core::ids::AssetID;

AssetID idOf(uint64_t n) { return AssetID{0, n}; }

// A member of w × h pixels whose colour encodes its number; alpha 255 unless given.
pl::GroupMember member(uint64_t n, int64_t w, int64_t h, std::vector<std::pair<std::string, vt::Value>> settings = {},
                       uint8_t semantic = SemanticColor, gpu::TextureFormat format = gpu::FormatSRGBA8) {
  auto d = std::make_shared<render::texture::Data>(render::texture::New(w, h, format));
  for (int64_t i = 0; i < w * h; ++i) {
    d->Pixels[size_t(i * 4)] = uint8_t(n * 37);
    // Green also steps with the pixel index, so a shifted row or column shows up in a comparison.
    // It wraps at 256; for member 1, pixel 3 has green 14.
    d->Pixels[size_t(i * 4 + 1)] = uint8_t(n * 11 + i);
    d->Pixels[size_t(i * 4 + 2)] = uint8_t(n);
    d->Pixels[size_t(i * 4 + 3)] = 255;
  }
  // Follows the semantic as Finalize demands, so a refusal for inconsistent pixels comes from the
  // format a test passes in.
  d->NonColor = semantic != SemanticColor;
  auto res = std::make_shared<pl::Result>();
  res->Kind = "spriteregion";
  res->Group = "color/ui";
  // The result shares d, which was created non-const. That is what lets tests cast the const away
  // from Raw and edit the pixels of a finished member.
  res->Raw = d;
  res->RawSemantic = semantic;
  pl::GroupMember m{.ID = idOf(n), .Name = "m" + std::to_string(n), .Path = "m.png", .Settings = {}, .Result = res};
  for (auto& [k, v] : settings) m.Settings.Set(k, std::move(v));
  return m;
}

// With a null Log, Finalize skips its debug line.
pl::GroupContext groupCtx() { return pl::GroupContext{.Group = "color/ui", .PageID = idOf(999), .Log = nullptr, .Previous = {}}; }

struct page {
  TextureArtifact tex;
  std::vector<uint8_t> bytes;
  const uint8_t* at(int64_t x, int64_t y) const { return &tex.Pixels[size_t((y * tex.Width + x) * 4)]; }
};

// Decodes the page's own copy of the bytes, so it does not depend on out, which a test may
// reassign.
page pageOf(const pl::GroupOutput& out) {
  page p;
  p.bytes = out.Page.at(0).Data;
  p.tex = *DecodeTexture(p.bytes);
  return p;
}

// Uses at(), so a missing member or artifact throws and fails the test instead of reading out of
// bounds.
RegionArtifact regionOf(const pl::GroupOutput& out, uint64_t n) {
  return *DecodeRegion(out.Results.at(idOf(n))->Artifacts.at(0).Data);
}

TEST(AtlasPacker, OneMemberWithExtrudedPadding) {
  auto m = member(1, 10, 10);
  m.Result->Raw = nullptr;
  auto d = render::texture::New(10, 10, gpu::FormatSRGBA8);
  for (int64_t y = 0; y < 10; ++y)
    for (int64_t x = 0; x < 10; ++x) {
      uint8_t* px = &d.Pixels[size_t((y * 10 + x) * 4)];
      // Red tells the column and green the row, in steps of 20, so a page pixel can be traced back
      // to its source: (9, 9) holds 180 in both.
      px[0] = uint8_t(x * 20), px[1] = uint8_t(y * 20), px[2] = 7, px[3] = 255;
    }
  m.Result->Raw = std::make_shared<render::texture::Data>(std::move(d));
  // Finalize does not call the inner importer, so the texture importer is here just to satisfy the
  // constructor.
  auto out = New(texture::New())->Finalize(groupCtx(), {m});
  ASSERT_TRUE(out) << out.error().Text();
  const page p = pageOf(*out);
  // The padded slot is 14 by 14, well below the smallest page, so the page stays at 64 by 64.
  EXPECT_EQ(p.tex.Width, 64);
  EXPECT_EQ(p.tex.Height, 64);
  EXPECT_EQ(p.tex.Format, gpu::FormatSRGBA8);
  EXPECT_FALSE(p.tex.Mips);
  const auto r = regionOf(*out, 1);
  // The member sets no padding, so the default of 2 gives the position, and the size leaves
  // padding out.
  EXPECT_EQ(std::tuple(r.X, r.Y, r.W, r.H, r.PageW, r.PageH), std::tuple(2, 2, 10, 10, 64, 64));
  EXPECT_EQ(r.Page, idOf(999));
  // The ring repeats the edge: (0, 0) holds the region's corner, (0, 5) its left column.
  EXPECT_EQ(p.at(0, 0)[0], 0);
  EXPECT_EQ(p.at(0, 0)[1], 0);
  // Page row 7 is source row 5 once the padding of 2 is taken off, and 5 * 20 is 100.
  EXPECT_EQ(p.at(0, 7)[1], 100);
  // (13, 13) is the outermost ring pixel; it is clamped to (11, 11) on the page, which is source
  // pixel (9, 9).
  EXPECT_EQ(p.at(13, 13)[0], 180);
  EXPECT_EQ(p.at(13, 13)[1], 180);
  EXPECT_EQ(p.at(14, 14)[3], 0);  // beyond the ring: transparent
}

TEST(AtlasPacker, GroupRefusals) {
  struct refusal {
    std::string name;
    std::vector<pl::GroupMember> members;
    std::string err;
  };
  auto trimmedHuge = member(2, 1, 1, {{"trim", vt::Bool(true)}});
  // Only the width is changed, and the buffer still holds a single pixel. The size check therefore
  // has to refuse the member before trimMember scans it.
  std::const_pointer_cast<render::texture::Data>(trimmedHuge.Result->Raw)->Width = 70000;
  // The two size cases fail for different reasons. A width of 2045 plus twice the padding is 2049,
  // one more than the widest page. Two boxes 2000 wide cannot share a shelf, and two shelves of
  // 1104 rows need 2208, more than 2048.
  for (const auto& c : std::vector<refusal>{
           {"semantics", {member(1, 4, 4), member(2, 4, 4, {}, SemanticData, gpu::FormatRGBA8)},
            "asset.import_failed: atlas group mixes incompatible texture semantics"},
           {"padding", {member(1, 4, 4, {{"padding", vt::Int(1)}}), member(2, 4, 4, {{"padding", vt::Int(3)}})},
            "asset.import_failed: atlas group requires matching filter, padding and extrusion settings"},
           {"extrude", {member(1, 4, 4), member(2, 4, 4, {{"extrude", vt::Bool(false)}})},
            "asset.import_failed: atlas group requires matching filter, padding and extrusion settings"},
           {"mips", {member(1, 4, 4, {{"mips", vt::Bool(true)}})},
            "asset.import_failed: atlas mipmaps require per-region mip isolation; use mips=false"},
           {"rotation", {member(1, 4, 4, {{"rotation", vt::Int(2)}})},
            "asset.import_failed: atlas rotation is not supported setting=rotation"},
           {"data marked colour", {member(1, 4, 4, {}, SemanticData, gpu::FormatSRGBA8)},
            "asset.import_failed: atlas requires RGBA8 pixels with consistent color/data semantics"},
           {"too wide", {member(1, 2045, 4)},
            "asset.import_failed: atlas group does not fit into a single page members=1 max=2048"},
           {"too many rows", {member(1, 2000, 1100), member(2, 2000, 1100)},
            "asset.import_failed: atlas group does not fit into a single page members=2 max=2048"},
           {"trim beyond sprite fields", {trimmedHuge}, "asset.import_failed: trim source dimensions exceed sprite ABI"},
       }) {
    SCOPED_TRACE(c.name);
    auto out = New(texture::New())->Finalize(groupCtx(), c.members);
    ASSERT_FALSE(out);
    // Compares the whole text, so the error code and the attached fields are part of what is
    // checked.
    EXPECT_EQ(out.error().Text(), c.err);
  }
}

TEST(AtlasPacker, OrderTrimAndBackgrounds) {
  // Equal sizes go in id order; negative padding counts as 0.
  auto out = New(texture::New())->Finalize(
      groupCtx(), {member(7, 8, 8, {{"padding", vt::Int(-1)}}), member(3, 8, 8, {{"padding", vt::Int(-1)}})});
  ASSERT_TRUE(out) << out.error().Text();
  // Member 7 is passed first, yet 3 is placed first. With no padding the slots touch, so 7 starts
  // at column 8.
  EXPECT_EQ(regionOf(*out, 3).X, 0);
  EXPECT_EQ(regionOf(*out, 7).X, 8);

  // A fully transparent trimmed member packs as one pixel and remembers its size.
  auto clear = member(1, 6, 5, {{"trim", vt::Bool(true)}});
  auto& px = std::const_pointer_cast<render::texture::Data>(clear.Result->Raw)->Pixels;
  std::fill(px.begin(), px.end(), 0);
  // A partly transparent one keeps the box of its visible pixels.
  auto part = member(2, 6, 5, {{"trim", vt::Bool(true)}});
  auto& pp = std::const_pointer_cast<render::texture::Data>(part.Result->Raw)->Pixels;
  // Hides the whole image, after which two pixels are made visible again. They lie diagonally, so
  // the box has to cover both columns and both rows.
  for (size_t i = 3; i < pp.size(); i += 4) pp[i] = 0;
  pp[size_t((2 * 6 + 3) * 4 + 3)] = 255;  // (3, 2)
  pp[size_t((3 * 6 + 4) * 4 + 3)] = 255;  // (4, 3)
  out = New(texture::New())->Finalize(groupCtx(), {clear, part});
  ASSERT_TRUE(out) << out.error().Text();
  auto a = regionOf(*out, 1), b = regionOf(*out, 2);
  // The cut leaves pixel (0, 0), so the region is 1 by 1 with no trim offset, and the source size
  // is still 6 by 5.
  EXPECT_EQ(std::tuple(a.W, a.H, a.SourceW, a.SourceH, a.TrimX, a.TrimY), std::tuple(1, 1, 6, 5, 0, 0));
  // The visible pixels span columns 3 to 4 and rows 2 to 3, which gives a 2 by 2 box with its
  // corner at (3, 2).
  EXPECT_EQ(std::tuple(b.W, b.H, b.SourceW, b.SourceH, b.TrimX, b.TrimY), std::tuple(2, 2, 6, 5, 3, 2));

  // A normal group's free area is the flat normal with alpha 0.
  out = New(texture::New())->Finalize(groupCtx(), {member(1, 4, 4, {}, SemanticNormal, gpu::FormatRGBA8)});
  ASSERT_TRUE(out) << out.error().Text();
  const page p = pageOf(*out);
  EXPECT_EQ(p.tex.Semantic, SemanticNormal);
  EXPECT_EQ(p.tex.Format, gpu::FormatRGBA8);
  // The one member's slot is 8 by 8, so (40, 40) is untouched by drawing and extrusion.
  EXPECT_EQ(std::vector<uint8_t>(p.at(40, 40), p.at(40, 40) + 4), (std::vector<uint8_t>{128, 128, 255, 0}));

  // A linear member of a colour group is converted to sRGB; its alpha is not.
  auto lin = member(5, 2, 2, {}, SemanticColor, gpu::FormatRGBA8);
  auto& lp = std::const_pointer_cast<render::texture::Data>(lin.Result->Raw)->Pixels;
  // Changes the first pixel alone, which is the one read back at the region's corner.
  lp[0] = 128, lp[3] = 77;
  out = New(texture::New())->Finalize(groupCtx(), {lin, member(6, 2, 2)});
  ASSERT_TRUE(out) << out.error().Text();
  const page q = pageOf(*out);
  const auto r = regionOf(*out, 5);
  // Repeats the rounding done in blit, so the bytes can be compared exactly.
  EXPECT_EQ(q.at(r.X, r.Y)[0], uint8_t(core::mathx::LinearToSRGB(128.0f / 255.0f) * 255.0f + 0.5f));
  EXPECT_EQ(q.at(r.X, r.Y)[3], 77);

  // Members without pixels are passed over; none at all makes no page.
  auto bare = member(8, 4, 4);
  bare.Result->Raw = nullptr;
  out = New(texture::New())->Finalize(groupCtx(), {bare});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Page.empty());
  EXPECT_TRUE(out->Results.empty());
}

// Two hundred sprites of mixed sizes: one page, no two slots (padding included) overlap,
// every region holds its sprite's pixels, and the page matches its reference image.
TEST(AtlasPacker, TwoHundredSpritesImage) {
  // A fixed seed gives the same number sequence on each run, which the comparison with a stored
  // image relies on. Sides range from 4 to 32.
  std::mt19937 rng(44);
  std::vector<pl::GroupMember> members;
  for (uint64_t n = 1; n <= 200; ++n)
    members.push_back(member(n, int64_t(4 + rng() % 29), int64_t(4 + rng() % 29)));
  auto out = New(texture::New())->Finalize(groupCtx(), members);
  ASSERT_TRUE(out) << out.error().Text();
  ASSERT_EQ(out->Page.size(), 1u);
  ASSERT_EQ(out->Results.size(), 200u);
  const page p = pageOf(*out);
  std::vector<RegionArtifact> regs;
  // Entry i belongs to sprite i + 1, the same offset as in members, so the two can be indexed
  // together below.
  for (uint64_t n = 1; n <= 200; ++n) regs.push_back(regionOf(*out, n));
  for (size_t i = 0; i < regs.size(); ++i) {
    const auto& a = regs[i];
    ASSERT_GE(a.X, 2);
    ASSERT_GE(a.Y, 2);
    ASSERT_LE(a.X + a.W + 2, p.tex.Width);
    ASSERT_LE(a.Y + a.H + 2, p.tex.Height);
    for (size_t j = i + 1; j < regs.size(); ++j) {
      const auto& b = regs[j];
      // Both slots reach 2 pixels past their regions, so neighbours need a gap of at least 4: a
      // region ending at column 12 and one starting at 16 just pass, as 14 <= 14.
      const bool apart = a.X + a.W + 2 <= b.X - 2 || b.X + b.W + 2 <= a.X - 2 || a.Y + a.H + 2 <= b.Y - 2 ||
                         b.Y + b.H + 2 <= a.Y - 2;
      ASSERT_TRUE(apart) << "sprites " << i + 1 << " and " << j + 1 << " overlap";
    }
    // Nothing is trimmed here, so the region's width is also the source's row length.
    const auto& src = *members[i].Result->Raw;
    for (int64_t y = 0; y < a.H; ++y)
      ASSERT_EQ(0, std::memcmp(p.at(a.X, a.Y + y), &src.Pixels[size_t(y * a.W * 4)], size_t(a.W * 4)));
  }
  const std::vector<uint8_t> px(p.tex.Pixels.begin(), p.tex.Pixels.end());
  render::testing::CompareWithReference("src/vorn/asset/importers/atlas/testdata/atlas-200.png", uint32_t(p.tex.Width),
                                        uint32_t(p.tex.Height), px, 0);
}

// Through the pipeline: PNG sources with an atlas setting share one page asset.
TEST(AtlasPacker, PipelineImportsMembersIntoAPage) {
  pl::pipetest::Project proj;
  proj.reg = pl::NewImporterRegistry();
  ASSERT_TRUE(proj.reg->Register(New(texture::New())));
  // The 24 bytes are 3 by 2 pixels of four channels, each set to 200.
  auto png = render::testing::EncodePNG(3, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, std::vector<uint8_t>(24, 200));
  for (const std::string name : {"a", "b"}) {
    proj.dir.put("assets/" + name + ".png", std::string(png.begin(), png.end()));
    SourceMeta m = NewSourceMeta("texture", 6, TextureDefaults());
    m.ID = idOf(name == "a" ? 0xa : 0xb);
    m.Settings.Set("atlas", vt::String("ui"));
    proj.dir.put("assets/" + name + ".png.meta", MarshalSourceMeta(m));
  }
  auto pipe = proj.Open();
  ASSERT_TRUE(pipe->Scan());
  auto batch = pipe->ImportAll();
  ASSERT_TRUE(batch) << batch.error().Text();
  // The message is evaluated only when the check fails, so an empty map is not dereferenced.
  EXPECT_TRUE(batch->Failed.empty()) << batch->Failed.begin()->second.Text();
  // The sources name the atlas ui, while the group they end up in is color/ui, and the page's ID
  // is derived from that full name.
  const auto page = pipe->Index()->Lookup(pl::GroupID("color/ui"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Kind, "atlaspage");
  for (uint64_t n : {0xa, 0xb}) {
    auto e = pipe->Index()->Lookup(idOf(n));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Kind, "spriteregion");
    // Reads the region back from the artifact cache on disk, so the stored file is checked and not
    // just the index entry.
    std::string reg = proj.Read(".vorn/cache/artifacts/" + idOf(n).String() + ".vnreg");
    auto region = DecodeRegion(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(reg.data()), reg.size()));
    ASSERT_TRUE(region) << reg.size();
    EXPECT_EQ(region->Page, pl::GroupID("color/ui"));
  }
  pipe->Close();
}

}  // namespace
}  // namespace vorn::asset::importers::atlas
