/*
 * Checks measuring, kerning, layout, the choice of a font by size and scale, and the loading of
 * fonts from PNG and JSON. The measuring and layout tests use a small font built in memory with
 * round numbers, so the expected values can be worked out by hand. The font set tests use bare
 * fonts that carry just a size and a scale, some behind loaders that record their calls. The
 * loading tests share a fixture with a fake device and read either the embedded fonts or an
 * in-memory file system holding an invented description.
 */
#include "vorn/render/text/text.hpp"

#include <gtest/gtest.h>

#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::text {
namespace {

// A font whose glyphs all advance by 10, with 'A'/'V' kerned by -2 and '?' present.
std::unique_ptr<Font> testFont(bool withQuestion = true) {
  // No space glyph is set, so the space width falls back to 0.3 × 20 = 6. That equals the advance
  // of '?', which is why an unknown rune measures 6 with or without the fallback glyph.
  auto f = NewFont();
  f->LineHeight = 20;
  const texture::Region r = texture::Whole(gpu::Texture{1, 1}, 8, 8);
  for (Rune c : {'A', 'V', 'b', 'x'}) f->SetGlyph(c, FontGlyph{r, {8, 10}, {1, 2}, 10});
  if (withQuestion) f->SetGlyph('?', FontGlyph{r, {8, 10}, {0, 0}, 6});
  // The offset of -3 puts this glyph above the line top, which gives the vertical bounds test a
  // negative minimum.
  f->SetGlyph(0x416, FontGlyph{r, {8, 12}, {0, -3}, 12});  // Ж
  f->SetKern('A', 'V', -2);
  return f;
}

std::vector<Rune> runes(std::u32string_view s) { return {s.begin(), s.end()}; }

TEST(TextFont, MeasureAndAdvances) {
  auto f = testFont();
  // Even an empty text is one line high, and a trailing newline opens another line, hence 40 in
  // the next check.
  EXPECT_EQ(f->Measure(""), (Vec2{0, 20}));
  EXPECT_EQ(f->Measure("ab\n").Y, 40.0f);
  // 10 for A, -2 for the pair and 10 for V.
  EXPECT_EQ(f->Measure("AV").X, 18.0f);
  EXPECT_EQ(f->Measure("A\nV").X, 10.0f);  // no kerning across lines
  EXPECT_EQ(f->Measure("x\xd0\x96").X, 22.0f);  // Ж from UTF-8
  EXPECT_EQ(f->Advance('\t'), 24.0f);  // no space glyph: 4 × 0.3 × LineHeight
  EXPECT_EQ(f->Advance('z'), 6.0f);   // the fallback glyph's advance
  EXPECT_EQ(testFont(false)->Advance('z'), 6.0f);  // the space width
  EXPECT_EQ(f->Measure("\xff").X, 6.0f);  // an invalid byte is one fallback code point
  // The minimum is the top of the Cyrillic glyph at -3; the maximum is the bottom of the 'A' quad,
  // 2 + 10 = 12.
  EXPECT_EQ(f->GlyphVerticalBounds(), (std::pair<float, float>{-3, 12}));
}

TEST(TextFont, KerningPairs) {
  auto f = testFont();
  EXPECT_EQ(f->Kern('A', 'V'), -2.0f);
  // A pair is ordered: kerning A before V says nothing about V before A.
  EXPECT_EQ(f->Kern('V', 'A'), 0.0f);
  f->SetKern('A', 'V', 0);
  EXPECT_EQ(f->Kern('A', 'V'), 0.0f);
  // kernKey casts both runes through uint32_t, so -5 fills just its own half of the 64-bit key.
  f->SetKern(-5, 0x10FFFF, 1.5f);  // negative code points are allowed
  EXPECT_EQ(f->Kern(-5, 0x10FFFF), 1.5f);
}

TEST(TextFont, RunePositions) {
  auto f = testFont();
  const auto r = runes(U"AVb");
  EXPECT_EQ(f->XRunes(r, 0), 0.0f);
  // The pen before 'b' has passed A, the kerning and V: 10 - 2 + 10.
  EXPECT_EQ(f->XRunes(r, 2), 18.0f);
  // A count past the end is cut to the length of the text.
  EXPECT_EQ(f->XRunes(r, 99), f->WidthRunes(r));
  EXPECT_EQ(f->IndexAtRunes(r, -1), 0);
  // A advances by 10, so 4 lies in its left half and gives index 0, while 6 lies in its right half
  // and gives the next index. Positions before the text give 0 and positions far beyond it give
  // the length.
  EXPECT_EQ(f->IndexAtRunes(r, 4), 0);
  EXPECT_EQ(f->IndexAtRunes(r, 6), 1);
  EXPECT_EQ(f->IndexAtRunes(r, 1000), 3);
}

TEST(TextFont, LayoutDrawsGlyphsAndFallbacks) {
  auto f = testFont();
  std::vector<sprite::Draw> out;
  f->Layout("Az\r\nb", {100, 50}, 2, {1, 0, 0, 1}, 3, 4, out);
  ASSERT_EQ(out.size(), 4u);  // A, the fallback for z and for the carriage return, b
  // The offset is scaled along with the glyph: 100 + 1 × 2 and 50 + 2 × 2.
  EXPECT_EQ(out[0].Position, (Vec2{102, 54}));
  EXPECT_EQ(out[0].Size, (Vec2{16, 20}));
  EXPECT_EQ(out[0].Layer, 3);
  EXPECT_EQ(out[0].Order, 4);
  // The fallback has no offset, so it sits at the pen itself, 100 + 10 × 2.
  EXPECT_EQ(out[1].Position.X, 120.0f);
  // The pen returns to x 100 and moves down by 20 × 2; the glyph offset then adds 2 and 4.
  EXPECT_EQ(out[3].Position, (Vec2{102, 94}));  // next line

  auto plain = testFont(false);
  // Layout appends to the list, so the draws of the first font must go before counting again.
  out.clear();
  plain->Layout("zb", {0, 0}, 1, {1, 1, 1, 1}, 0, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Position.X, 6.0f + 1);  // the unknown rune only advanced (space width 6)
}

TEST(TextFontSet, Closest) {
  FontSet set;
  for (auto [size, scale] : {std::pair{12, 1}, {12, 2}, {14, 1}, {14, 2}}) {
    auto f = NewFont();
    f->Size = float(size);
    f->Scale = float(scale);
    set.Add(std::move(f));
  }
  // 13 is equally far from 12 and 14; the smaller one, added first, is expected, with the atlas of
  // the requested scale.
  const Font* c = set.Closest(13, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Size, 12);
  EXPECT_EQ(c->Scale, 2);
  EXPECT_EQ(FontSet().Closest(12, 1), nullptr);
}

// Lazy fonts are read on their first pick only; one that cannot be read is told once and
// the next nearest is picked instead.
TEST(TextFontSet, LazyFontsAreReadWhenFirstPicked) {
  FontSet set;
  std::vector<std::string> loads, errors;
  auto loader = [&](float size, float scale, bool ok) {
    // size, scale and ok are copied because the loader runs after the outer lambda has returned;
    // loads is shared by reference to record the order of reads.
    return [&loads, size, scale, ok]() -> core::errs::Result<std::unique_ptr<Font>> {
      loads.push_back(std::to_string(int(size)) + "@" + std::to_string(int(scale)));
      if (!ok) return std::unexpected(core::errs::New("vfs.io", "broken"));
      auto f = NewFont();
      f->Size = size;
      f->Scale = scale;
      return f;
    };
  };
  set.OnError = [&](const core::errs::Error& e) { errors.push_back(e.Text()); };
  set.AddLazy(12, 1, loader(12, 1, true));
  set.AddLazy(12, 2, loader(12, 2, true));
  set.AddLazy(14, 1, loader(14, 1, false));
  set.AddLazy(16, 1, loader(16, 1, true));
  EXPECT_EQ(set.Len(), 4);
  // Adding a lazy font must not run its loader.
  EXPECT_TRUE(loads.empty());
  const Font* f = set.Closest(12, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Size, 12);
  // A slightly different size picks the same font, and the list of loads below shows that it was
  // not read again.
  EXPECT_EQ(set.Closest(12.2f, 1), f);
  EXPECT_EQ(loads, std::vector<std::string>{"12@1"});
  // 14 cannot be read: 12 and 16 are as near, and the first of them wins.
  const Font* g = set.Closest(14, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Size, 12);
  EXPECT_EQ(errors, std::vector<std::string>{"vfs.io: broken"});
  // Asking for 14 again must neither retry the broken loader nor report it a second time.
  set.Closest(14, 1);
  EXPECT_EQ(loads, (std::vector<std::string>{"12@1", "14@1"}));
  // Fonts() reads 12@2 and 16@1, which were still waiting, and leaves out the broken 14@1 without
  // a new error.
  EXPECT_EQ(set.Fonts().size(), 3u);  // every font that reads
  EXPECT_EQ(errors.size(), 1u);
}

class TextLoad : public ::testing::Test {
 protected:
  TextLoad() : up(dev) {
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = res::NewSource()}});
    fs = std::move(*v);
  }
  // A file system with one atlas (the debug PNG) under two invented descriptions.
  std::unique_ptr<vfs::VFS> with(const std::string& json) {
    auto files = std::make_shared<vfs::memfs::Files>();
    auto png = res::Find("fonts/debug.png");
    (*files)["a.png"] = vfs::Bytes(png->begin(), png->end());
    (*files)["a.json"] = vfs::Bytes(json.begin(), json.end());
    auto v = vfs::New({vfs::Mount{.Scheme = "t", .Root = "t", .ReadOnly = true,
                                  .Source = std::make_shared<vfs::memfs::Source>(files)}});
    return std::move(*v);
  }
  // The device is declared before the uploader because members are built in this order and the
  // uploader takes the device.
  testing::FakeDevice dev;
  texture::Uploader up;
  std::unique_ptr<vfs::VFS> fs;
};

TEST_F(TextLoad, EmbeddedDebugFont) {
  auto f = LoadBitmap(*fs, up, "engine://fonts/debug.png", "engine://fonts/debug.json");
  ASSERT_TRUE(f.has_value()) << f.error().Text();
  EXPECT_EQ(f->LineHeight, 13);
  EXPECT_EQ(f->Base, 11);
  EXPECT_EQ(f->Space, 7);
  int valid = 0;
  for (const auto& g : f->Glyphs) valid += g.Valid;
  EXPECT_EQ(valid, 95);
  EXPECT_EQ(f->Glyphs['A'].Region.W, 6);
  EXPECT_EQ(f->Glyphs['A'].Region.H, 13);
  EXPECT_EQ(f->Glyphs['A'].Advance, 7);
  EXPECT_EQ(f->White.W, 2);
  // The white rectangle starts at texel 124 of an atlas 128 texels wide.
  EXPECT_FLOAT_EQ(f->White.UVMin.X, 124.0f / 128);
  EXPECT_EQ(dev.textures.at(f->Texture.Index).Label, "font.debug");
  // The longer line has three bytes of advance 7, and there are two lines of height 13.
  EXPECT_EQ(f->Measure("ab\ncde"), (Vec2{21, 26}));
  std::vector<sprite::Draw> out;
  f->Layout("a b", {0, 0}, 1, {1, 1, 1, 1}, 0, 0, out);
  EXPECT_EQ(out.size(), 2u);  // the space advances without a quad
  // The conversion carries Space over as the advance of ' ' and Base as Ascent.
  const Font asFont = f->Font();
  EXPECT_EQ(asFont.Name, "debug");
  EXPECT_EQ(asFont.Advance(' '), 7.0f);
  EXPECT_EQ(asFont.Ascent, 11.0f);
}

TEST_F(TextLoad, EmbeddedFontSets) {
  const int sizes[] = {12, 14, 16, 20};
  const int scales[] = {1, 2};
  for (const char* prefix : {"ui", "ui-mono"}) {
    auto set = LoadSet(*fs, up, "engine://fonts", prefix, sizes, scales);
    ASSERT_TRUE(set.has_value()) << set.error().Text();
    // Four sizes times two scales. Len counts the entries without reading them, while Fonts()
    // below decodes and uploads them all.
    ASSERT_EQ(set->Len(), 8);
    const Font& f = *set->Fonts()[3];  // size 14, scale 2: size-major order
    EXPECT_EQ(f.Size, 14);
    EXPECT_EQ(f.Scale, 2);
    EXPECT_EQ(f.Name, std::string(prefix) + "-14");
    for (Rune r : {0x20, 0x7E, 0xA0, 0xFF, 0x401, 0x490, 0x2026, 0x20BD, 0x2713}) EXPECT_TRUE(f.Has(r)) << r;
    EXPECT_EQ(f.Has(0x400), std::string(prefix) == "ui");
    EXPECT_TRUE(f.Glyph(' ')->Region.IsZero());
    EXPECT_FALSE(f.White.IsZero());
    if (std::string(prefix) == "ui") {
      EXPECT_LT(f.Kern('A', 'V'), 0.0f);
      EXPECT_GT(f.Measure("AV").X, 0.0f);
    } else {
      EXPECT_EQ(f.Kern('A', 'V'), 0.0f);
      EXPECT_EQ(f.Advance('i'), f.Advance('W'));  // monospaced
    }
  }
  auto none = LoadSet(*fs, up, "engine://fonts", "nope", sizes, scales);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "vfs.not_found: no baked ui fonts found, run make genfont dir=engine://fonts prefix=nope");
}

TEST_F(TextLoad, DescriptionsAreCheckedAgainstTheAtlas) {
  struct Case {
    std::string json;
    std::string want;  // empty: loads
  };
  // The first case loads through the defaults: scale 0 becomes 1, line height 0 becomes 1.25 × 16
  // = 20, and null kerning is an empty list. The rectangles further down leave the 128-texel
  // atlas, for example 120 + 10 = 130 and 127 + 2 = 129.
  const Case cases[] = {
      {R"({"name":"t","size":16,"scale":0,"lineHeight":0,"glyphs":[{"c":65,"x":0,"y":0,"w":6,"h":13,"advance":7}],"kerning":null})",
       ""},
      {"{not json", "vfs.io: font metadata is not valid json path=t://a.json"},
      {R"({"glyphs":{"c":1}})", "vfs.io: font metadata is not valid json path=t://a.json"},
      {R"({"size":"big"})", "vfs.io: font metadata is not valid json path=t://a.json"},
      {R"({"glyphs":[{"c":65,"x":120,"y":0,"w":10,"h":13}]})", "vfs.io: font glyph lies outside its atlas path=t://a.json c=65"},
      {R"({"glyphs":[{"c":66,"x":-1,"y":0,"w":2,"h":2}]})", "vfs.io: font glyph lies outside its atlas path=t://a.json c=66"},
      {R"({"white":{"x":127,"y":127,"w":2,"h":2}})", "vfs.io: font glyph lies outside its atlas path=t://a.json c=-1"},
  };
  for (const auto& c : cases) {
    auto v = with(c.json);
    // The count is taken before loading so that a refused description can be shown to upload
    // nothing.
    const size_t textures = dev.textures.size();
    auto f = LoadFont(*v, up, "t://a.png", "t://a.json");
    if (c.want.empty()) {
      ASSERT_TRUE(f.has_value()) << f.error().Text();
      EXPECT_EQ((*f)->Scale, 1);
      EXPECT_EQ((*f)->LineHeight, 20);
      EXPECT_EQ((*f)->Glyph('A')->Size, (Vec2{6, 13}));
      continue;
    }
    ASSERT_FALSE(f.has_value()) << c.json;
    // Just the start is compared, because the parser's own complaint may follow.
    EXPECT_TRUE(f.error().Text().starts_with(c.want)) << f.error().Text();
    EXPECT_EQ(dev.textures.size(), textures);  // nothing left on the device
  }
  // Code 300 does not fit the 256-entry table and is skipped without failing the load; the missing
  // line height becomes 13.
  auto debug = LoadBitmap(*with(R"({"lineHeight":0,"glyphs":[{"c":300,"x":0,"y":0,"w":6,"h":13}]})"), up, "t://a.png",
                          "t://a.json");
  ASSERT_TRUE(debug.has_value());
  EXPECT_EQ(debug->LineHeight, 13);
  // LoadBitmap opens the PNG first and passes that error on unchanged, so the code is still the
  // file system's.
  auto missing = LoadBitmap(*fs, up, "engine://fonts/none.png", "engine://fonts/debug.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
}

}  // namespace
}  // namespace vorn::render::text
