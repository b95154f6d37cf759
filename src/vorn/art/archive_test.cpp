// The ".vnart" archive beyond the basics of art_test.cpp, PNG exchange and sheets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/art/jsonmap.hpp"
#include "vorn/art/testing_test.hpp"
#include "vorn/format/image/png_fixture_test.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::art {

namespace zip = vorn::core::zip;
namespace {

using testing::MustNew;

// Formats the digest separately from the encoder's own helper, so a mistake in that helper would
// show up as a mismatch.
std::string archiveSha(std::span<const uint8_t> b) {
  std::string out;
  for (uint8_t x : core::digest::Of(b)) out += fmt::format("{:02x}", x);
  return out;
}

// The archive with one image entry's bytes replaced (the first image when no identifier
// is named), its manifest record made to agree.
std::vector<uint8_t> withImageBytes(std::span<const uint8_t> archive, const std::vector<uint8_t>& bytes, std::string id = {}) {
  auto entries = zip::List(archive);
  if (id.empty())
    for (const zip::Entry& e : *entries)
      if (e.Name.starts_with("images/")) {
        // Skips the 7 characters of "images/" and takes the 16 digits of the identifier.
        id = e.Name.substr(7, 16);
        break;
      }
  zip::Writer w;
  for (const zip::Entry& e : *entries) {
    auto b = zip::Read(archive, e, 1 << 26);
    if (e.Name == "images/" + id + ".bin") *b = bytes;
    if (e.Name == "manifest.json") {
      std::string m(b->begin(), b->end());
      // The identifier also appears in the cels that use the image; a width following it directly
      // marks the image record.
      const size_t rec = m.find("{\"id\":\"" + id + "\",\"width\"");
      const size_t size = m.find("\"size\":", rec), comma = m.find(',', size);
      m.replace(size, comma - size, "\"size\":" + std::to_string(bytes.size()));
      // Searched only after the size is replaced, because a new size of another length shifts the
      // text behind it. The 10 skips the key, colon and opening quote, leaving the 64 digits.
      const size_t sha = m.find("\"sha256\":\"", rec) + 10;
      m.replace(sha, 64, archiveSha(bytes));
      b->assign(m.begin(), m.end());
    }
    EXPECT_TRUE(w.Add(e.Name, *b));
  }
  return w.Finish();
}

// The count is given apart from the tiles so that a test can state a false one, as with 5 and no
// tiles. Each listed tile is a column and a row followed by 256 copies of the same value.
std::vector<uint8_t> imageEntry(uint32_t count, std::initializer_list<std::pair<uint32_t, uint32_t>> tiles, uint32_t value) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(count);
  for (auto [c, r] : tiles) {
    put(c);
    put(r);
    for (int i = 0; i < 256; ++i) put(value);
  }
  return b;
}

TEST(ArtArchive, LayoutOfANewDocumentAndOfOneTile) {
  auto d = MustNew(32, 32);
  auto a = d->Encode();
  ASSERT_TRUE(a);
  auto entries = zip::List(*a);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].Name, "images/0000000000000003.bin");
  EXPECT_EQ((*entries)[1].Name, "manifest.json");
  auto img = zip::Read(*a, (*entries)[0], 100);
  // An untouched image is just its tile count of 0, four zero bytes.
  EXPECT_EQ(*img, std::vector<uint8_t>(4, 0));
  auto man = zip::Read(*a, (*entries)[1], 1 << 20);
  const std::string m(man->begin(), man->end());
  EXPECT_NE(m.find("\"sha256\":\"" + archiveSha(std::vector<uint8_t>(4, 0)) + "\""), std::string::npos);
  EXPECT_TRUE(m.starts_with("{\"version\":1,\"document\":{\"id\":\"")) << m;
  EXPECT_NE(m.find("\"tags\":[],\"slices\":[],\"properties\":{}},\"next\":4,\"images\":[{"), std::string::npos) << m;

  // One pixel at (17, 3) lands in tile column 17 / 16 = 1, row 0, at position (1, 3) inside the
  // tile.
  testing::Fill(*d, Rect{{17, 3}, {18, 4}}, Color{1, 2, 3, 4});
  auto b = d->Encode();
  auto e2 = zip::List(*b);
  auto px = zip::Read(*b, (*e2)[0], 1 << 20);
  ASSERT_EQ(px->size(), 4u + 1032);
  EXPECT_EQ((*px)[4], 1) << "tile column 1";
  EXPECT_EQ((*px)[8], 0) << "tile row 0";
  // The count and the tile's column and row take 12 bytes; the pixel is number 3 × 16 + 1 = 49 in
  // the tile, so it starts at byte 208. The four bytes lie in the order red, green, blue, alpha.
  const size_t at = 12 + 4 * (3 * 16 + 1);
  EXPECT_EQ(std::vector<uint8_t>(px->begin() + int64_t(at), px->begin() + int64_t(at) + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Every archive the encoder writes is a ZIP file another reader accepts.
TEST(ArtArchive, InfoZipAcceptsWhatEncodeWrites) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP's unzip is not installed";
  auto d = MustNew(40, 24);
  testing::Fill(*d, Rect{{0, 0}, {40, 10}}, testing::kRed);
  // A second frame with a height cel gives the drawn archive more than one image entry.
  testing::Commit(*d, [&](Edit& e) {
    auto f = e.AddFrame(d->GetInfo().Frames[0].Id, 100);
    auto c = e.EnsureCel(d->GetInfo().Layers[0].Id, *f, "height");
    ASSERT_TRUE(e.SetPixel(*c, 5, 5, nullptr, false, Paint{.Color = testing::kWhite}));
  });
  // The process number keeps test runs at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorn-art-zip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"new.vnart", *MustNew(8, 8)->Encode()}, {"drawn.vnart", *d->Encode()}}) {
    const auto path = dir / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before unzip opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The t option tests every entry against its checksum without extracting, and an exit status
    // of 0 means no complaint.
    EXPECT_EQ(std::system(("unzip -tqq " + path.string() + " >/dev/null").c_str()), 0) << name;
  }
  std::filesystem::remove_all(dir);
}

TEST(ArtArchive, ReaderRefusesBadImagesAndCounters) {
  auto d = MustNew(32, 32);
  const std::vector<uint8_t> good = *d->Encode();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string want;
  };
  // A 32 by 32 image has a 2 × 2 grid, so only columns and rows 0 and 1 exist. The repeated tile
  // sits inside that grid, so only the duplicate check can refuse it.
  const std::vector<Case> cases{
      {"tile column 2 of a 32-wide image", withImageBytes(good, imageEntry(1, {{2, 0}}, 0)), "art: tile outside image"},
      {"a column that wraps in 32 bits", withImageBytes(good, imageEntry(1, {{0xffffffffu, 0}}, 0)), "art: tile outside image"},
      {"5 tiles in a 2 × 2 grid", withImageBytes(good, imageEntry(5, {}, 0)), "art: invalid tile length"},
      {"a tile twice", withImageBytes(good, imageEntry(2, {{1, 1}, {1, 1}}, 0)), "art: duplicate tile"},
  };
  for (const Case& c : cases) {
    auto r = Decode(c.bytes, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // An indexed palette of three entries holds indices 0..2 only.
  auto ix = MustNew(16, 16, "indexed");
  testing::Commit(*ix, [](Edit& e) { ASSERT_TRUE(e.ReplacePalette({{{0, 0, 0, 0}, ""}, {{1, 1, 1, 255}, ""}, {{2, 2, 2, 255}, ""}}, false)); });
  // Index 3 is the first value past the end of three entries.
  EXPECT_EQ(Decode(withImageBytes(*ix->Encode(), imageEntry(1, {{0, 0}}, 3)), {}).error().Text(), "art: invalid pixel index");
  // A height cel of an rgba document holds grey values.
  auto h = MustNew(16, 16);
  ID heightImage;
  testing::Commit(*h, [&](Edit& e) {
    auto c = e.EnsureCel(h->GetInfo().Layers[0].Id, h->GetInfo().Frames[0].Id, "height");
    ASSERT_TRUE(c);
    // Cel 1 is the one just added. Its image has to be named, because withImageBytes would
    // otherwise pick the first image in the archive, which belongs to the albedo cel.
    heightImage = e.GetInfo()->Cels[1].Image;
  });
  EXPECT_EQ(Decode(withImageBytes(*h->Encode(), imageEntry(1, {{0, 0}}, 0xff010203u), heightImage), {}).error().Text(),
            "art: invalid grayscale pixel");
  // The same bytes put into the first image are accepted, which shows that the refusal above
  // depends on the channel and not on the values.
  EXPECT_TRUE(Decode(withImageBytes(*h->Encode(), imageEntry(1, {{0, 0}}, 0xff010203u)), {}))
      << "the albedo image of an rgba document may hold any colour";
}

TEST(ArtArchive, ManifestDepthRevisionZeroAndFileLimit) {
  auto d = MustNew(8, 8);
  const std::vector<uint8_t> good = *d->Encode();
  // Applies an edit to the manifest text and packs the archive again; the images pass through
  // unchanged, so their sizes and checksums still agree.
  auto rewrite = [&](const std::function<void(std::string&)>& f) {
    auto entries = zip::List(good);
    zip::Writer w;
    for (const zip::Entry& e : *entries) {
      auto b = zip::Read(good, e, 1 << 20);
      if (e.Name == "manifest.json") {
        std::string t(b->begin(), b->end());
        f(t);
        b->assign(t.begin(), t.end());
      }
      EXPECT_TRUE(w.Add(e.Name, *b));
    }
    return w.Finish();
  };
  auto deep = Decode(rewrite([](std::string& t) {
                       // Inserted just before the closing brace of the manifest, so the text
                       // remains valid JSON and only the 100 nested arrays are at fault.
                       t.insert(t.size() - 1, ",\"requiredExtensions\":" + std::string(100, '[') + std::string(100, ']'));
                     }),
                     {});
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().Text().starts_with("art: invalid manifest: json: exceeded max depth")) << deep.error().Text();
  // The 12 characters replaced are the key, the colon and the digit 1. Decode must accept the zero
  // and raise it to 1.
  auto zero = Decode(rewrite([](std::string& t) { t.replace(t.find("\"revision\":1"), 12, "\"revision\":0"); }), {});
  ASSERT_TRUE(zero) << zero.error().Text();
  EXPECT_EQ((*zero)->Revision(), 1u);
  auto upper = Decode(rewrite([](std::string& t) { t.replace(t.find("\"version\""), 9, "\"VERSION\""); }), {});
  EXPECT_TRUE(upper) << "keys match without regard to case";
  Limits l{};
  // A limit of 100 bytes is too small for any archive here: the document can still be created, but
  // neither written nor read back.
  l.MaxFileBytes = 100;
  auto tiny = MustNew(8, 8, "rgba", l);
  EXPECT_EQ(tiny->Encode().error(), ErrLimit());
  EXPECT_EQ(Decode(good, l).error(), ErrLimit());
}

TEST(ArtPNG, ImportsAndTheirRefusals) {
  auto grey16 = vorn::format::image::testing::RawPNG(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 16, std::vector<uint8_t>(8, 0x80));
  EXPECT_EQ(ImportPNG(grey16, {}).error().Text(), "art: 16-bit PNG channels cannot be preserved in an 8-bit Art Document");
  // Two pixels with indices 0 and 1; the import looks them up in the palette, so the pixel at x =
  // 1 becomes the second entry in an rgba document.
  auto pal = vorn::format::image::testing::RawPNG(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1}, {{10, 20, 30, 255}, {40, 50, 60, 255}});
  auto fromPal = ImportPNG(pal, {});
  ASSERT_TRUE(fromPal) << fromPal.error().Text();
  EXPECT_EQ((*fromPal)->GetInfo().Canvas.Mode, "rgba");
  EXPECT_EQ((*fromPal)->Pixel(testing::FirstCel(**fromPal), 1, 0).value(), (Color{40, 50, 60, 255}));
  std::vector<uint8_t> clear(4 * 4, 0);
  auto blank = ImportPNG(vorn::format::image::testing::RawPNG(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, clear), {});
  ASSERT_TRUE(blank);
  const auto bs = testing::StateOf(**blank);
  EXPECT_TRUE(bs->Images.begin()->second->Tiles.empty()) << "transparent black stores nothing";
  // At four bytes a pixel, byte 4 is the red of the pixel at (1, 0).
  clear[4] = 7;  // red 7 under alpha 0 is kept
  auto kept = ImportPNG(vorn::format::image::testing::RawPNG(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, clear), {});
  EXPECT_EQ((*kept)->Pixel(testing::FirstCel(**kept), 1, 0).value(), (Color{7, 0, 0, 0}));
  Limits small{};
  small.MaxDimension = 1;
  EXPECT_EQ(ImportPNG(pal, small).error(), ErrLimit());

  std::vector<uint8_t> strip(4 * 32 * 16, 255);
  const auto png = vorn::format::image::testing::RawPNG(32, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, strip);
  // The rectangles leave out their maximum edge, so these two cut the 32-wide strip into halves
  // without overlap.
  const Rect two[] = {{{0, 0}, {16, 16}}, {{16, 0}, {32, 16}}};
  auto frames = ImportPNGFrames(png, two, 80, {});
  ASSERT_TRUE(frames) << frames.error().Text();
  const Info fi = (*frames)->GetInfo();
  ASSERT_EQ(fi.Frames.size(), 2u);
  EXPECT_EQ(fi.Frames[1].DurationMS, 80);
  EXPECT_EQ(fi.Canvas.Width, 16);
  // The third rectangle starts at x = 32, where the strip ends. The message counts frames from 1.
  const Rect three[] = {two[0], two[1], {{32, 0}, {48, 16}}};
  EXPECT_EQ(ImportPNGFrames(png, three, 80, {}).error().Text(), "art: frame 3 is outside the PNG or empty");
  const Rect uneven[] = {two[0], {{16, 0}, {32, 8}}};
  EXPECT_EQ(ImportPNGFrames(png, uneven, 80, {}).error().Text(), "art: PNG frames must have the same dimensions");
  // Durations of 0 and 600001 are refused alike, so both ends of the range are covered.
  EXPECT_EQ(ImportPNGFrames(png, two, 0, {}).error().Text(), "art: invalid frame duration");
  EXPECT_EQ(ImportPNGFrames(png, two, 600001, {}).error().Text(), "art: invalid frame duration");
  EXPECT_EQ(ImportPNGFrames(png, {}, 80, {}).error(), ErrLimit());
}

TEST(ArtPNG, DecodeRefusesAStatedSizeBeforeAllocating) {
  // Pictures that are no document (references, generated images, sheets) are held to the
  // codec's size limit before a pixel is allocated.
  const auto hostile = vorn::format::image::testing::TinyPNG(16384, 16384, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16);
  auto d = DecodePNG(hostile);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Text(), "png: image of 16384x16384 pixels exceeds the limit of 67108864 pixels");
  EXPECT_FALSE(ReadPNGHeader(hostile));
  const long grown = vorn::format::image::testing::PeakGrowthKiB([&] { (void)DecodePNG(hostile); });
  // A negative result would satisfy the upper bound as well, so it is ruled out first.
  EXPECT_GE(grown, 0);
  // 32 MiB, a small fraction of what the stated size would take, so staying below it shows that no
  // pixel buffer was set up.
  EXPECT_LT(grown, 32 << 10) << "KiB";
}

TEST(ArtPNG, SheetsAndFrames) {
  auto wide = MustNew(4096, 8);
  testing::Commit(*wide, [&](Edit& e) {
    // With the frame the document starts with this makes five, so a single row is 5 × 4096 = 20480
    // pixels wide.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(e.AddFrame("", 100));
  });
  EXPECT_EQ(wide->ExportSheet(0, "").error(), ErrLimit()) << "20480 pixels in one row";
  auto d = MustNew(4, 4);
  testing::Fill(*d, Rect{{0, 0}, {1, 1}}, testing::kRed);
  const ID f = d->GetInfo().Frames[0].Id;
  auto png = d->PNG(f, "");
  ASSERT_TRUE(png);
  EXPECT_EQ(testing::At(*DecodePNG(*png), 0, 0), testing::kRed);
  EXPECT_EQ(d->PNG(f, "specular").error().Text(), "art: invalid channel");
  auto sheet = d->ExportSheet(1, "albedo");
  ASSERT_TRUE(sheet);
  // The whole text is compared, so the order of keys, the capitals in the rectangle and null for
  // absent tags and slices are all fixed here.
  EXPECT_EQ(SheetJSON(*sheet),
            "{\"width\":4,\"height\":4,\"frames\":[{\"id\":\"" + f +
                "\",\"rect\":{\"Min\":{\"X\":0,\"Y\":0},\"Max\":{\"X\":4,\"Y\":4}},\"durationMS\":100}],"
                "\"tags\":null,\"slices\":null}");
}

}  // namespace
}  // namespace vorn::art
