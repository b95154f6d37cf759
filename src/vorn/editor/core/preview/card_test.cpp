/*
 * Checks cards and thumbnails by reading single pixels of the finished pictures, mostly on both
 * sides of an edge so that an offset of one pixel shows. The label font comes from the engine's
 * embedded resources. For the image tests a small rig holds artifacts and entries in maps and
 * hands them out through Reads, and the artifacts are made with the asset encoders, so BuildImage
 * and Waveform run their real decoding.
 */
#include "vorn/editor/core/preview/card.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/render/res/res.hpp"

namespace vorn::editor::core::preview {
namespace {

// Reads the four bytes at 4 * (y * W + x); x and y must lie inside the picture, as nothing here
// checks them.
img::RGBA cardAt(const Pixels& p, int x, int y) {
  const uint8_t* b = &p.Buf[size_t(4 * (y * p.W + x))];
  return img::RGBA{b[0], b[1], b[2], b[3]};
}

// The engine's built-in label font, read as the engine's file system would.
Font::Reader cardFontReader() {
  return [](std::string_view path) -> errs::Result<Bytes> {
    std::string_view rel = path.substr(std::string_view("engine://").size());
    auto b = render::res::Find(rel);
    if (!b) return std::unexpected(errs::Plain("no such file"));
    return Bytes(b->begin(), b->end());
  };
}

TEST(PreviewCards, CodeCardBarsFollowTheCode) {
  std::vector<std::string> lines = {"fn run() {", "  go()"};
  // Forty lines in all, far more than the 13 rows a card has room for.
  for (int i = 0; i < 38; ++i) lines.push_back("x = 1");
  Pixels p = CodeCard(lines);
  ASSERT_EQ(p.W, 128);
  // The title bar covers rows 0 to 4, so row 5 is the first one with background again.
  EXPECT_EQ(cardAt(p, 100, 4), kCardTitle);
  EXPECT_EQ(cardAt(p, 100, 5), kCardBackground);
  EXPECT_EQ(cardAt(p, 6, 13), kCardBackground);
  EXPECT_NE(cardAt(p, 7, 13), kCardBackground);  // unindented code starts at x = 7
  EXPECT_EQ(cardAt(p, 12, 22), kCardBackground);
  EXPECT_NE(cardAt(p, 13, 22), kCardBackground);  // two spaces in: x = 13
  // 13 rows at most: the last from y = 121 to 124, nothing below.
  EXPECT_NE(cardAt(p, 7, 121), kCardBackground);
  EXPECT_NE(cardAt(p, 7, 123), kCardBackground);
  EXPECT_EQ(cardAt(p, 7, 124), kCardBackground);
  EXPECT_EQ(cardAt(p, 7, 126), kCardBackground);
}

TEST(PreviewCards, StandardCardsDrawTheirTextInTheLabelFont) {
  Font font(cardFontReader());
  ASSERT_TRUE(font.Loaded());
  // A label stops at the last glyph that fits: 17 characters from x = 4.
  img::Image im = Canvas();
  font.Label(im, 4, 21, std::string(40, 'M'), kCardLine);
  int right = 0;
  // Finds the rightmost column with ink in the 13 rows of the label.
  for (int x = 0; x < 128; ++x)
    for (int y = 21; y < 34; ++y)
      if (im.At(x, y) != kCardBackground) right = std::max(right, x);
  // With an advance of 7 the 17th glyph starts at 4 + 16 * 7 = 116 and must leave ink there or
  // further right; an 18th would start at 123 and must be missing.
  EXPECT_LT(right, 4 + 17 * 7);
  EXPECT_GE(right, 4 + 16 * 7);
  // Ten lines: the title and seven lines; nothing below y = 118.
  std::vector<std::string> ten(10, "line");
  Pixels p = StandardCard(&font, "script", ten);
  bool inkTitle = false, inkBelow = false;
  for (int x = 0; x < 128; ++x) {
    for (int y = 4; y < 17; ++y) inkTitle |= cardAt(p, x, y) != kCardBackground;
    // An eighth line would start at 21 + 7 * 14 = 119, so ink from this row on would mean that one
    // line too many was drawn.
    for (int y = 119; y < 128; ++y) inkBelow |= cardAt(p, x, y) != kCardBackground;
  }
  EXPECT_TRUE(inkTitle);
  EXPECT_FALSE(inkBelow);
  // A missing font draws nothing and breaks nothing.
  Font none([](std::string_view) -> errs::Result<Bytes> { return std::unexpected(errs::Plain("gone")); });
  // A card without a usable font must equal the bare canvas byte for byte.
  const img::Image blank = Canvas();
  EXPECT_EQ(StandardCard(&none, "script", ten).Buf, Bytes(blank.Pix().begin(), blank.Pix().end()));
}

TEST(PreviewCards, CardLinesAndTextKinds) {
  asset::Entry e;
  e.ID = {0x1234567890abcdefull, 1};
  e.Source = "data/table.vntable";
  e.Artifacts.push_back(asset::Artifact{.Kind = "table", .Size = 42});
  // Only the number of dependencies reaches the card, so the identifiers can be arbitrary.
  e.Deps = {{1, 1}, {2, 2}};
  EXPECT_TRUE(TextKind(e));
  EXPECT_EQ(CardLines("name,hp\nslime,3\n", e), (std::vector<std::string>{"name,hp", "slime,3"}));
  // A zero byte: the name card instead of the text.
  const std::vector<std::string> name = {"table.vntable", "table 42 B", "2 dependencies", e.ID.Short()};
  // The length is given explicitly because a view made from the literal alone would end at the
  // zero byte.
  EXPECT_EQ(CardLines(std::string_view("a\0b", 3), e), name);
  struct Kind {
    std::string source;
    bool text;
  };
  // Covers an upper-case extension, a dot that belongs to the folder, a picture, and a plain text
  // kind.
  for (const Kind& k : std::vector<Kind>{{"a/B.GLSL", true}, {"a.b/readme", false}, {"x.png", false}, {"m.vnmat", true}}) {
    e.Source = k.source;
    EXPECT_EQ(TextKind(e), k.text) << k.source;
  }
}

TEST(PreviewCards, FitPixelsKeepsTheAspectAndCentres) {
  img::Image im(128, 128);
  // Opaque red, 256 by 128 with four bytes a pixel; the target image starts out transparent, so an
  // alpha of 0 marks untouched pixels.
  Bytes red(4 * 256 * 128, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  FitPixels(im, img::Rect{0, 0, 64, 64}, red, 256, 128);
  // The scale is 0.25, so the block is 64 by 32 and sits in rows 16 to 47 of the square.
  EXPECT_EQ(im.At(0, 15).A, 0);
  EXPECT_EQ(im.At(0, 16), (img::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(im.At(63, 47), (img::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(im.At(63, 48).A, 0);
  EXPECT_EQ(im.At(64, 30).A, 0);
  // A rectangle reaching outside the image writes nothing outside it (and does not crash).
  FitPixels(im, img::Rect{100, 100, 300, 300}, red, 256, 128);
  EXPECT_EQ(im.At(127, 127).A, 0);  // its block starts at row 150
}

// Artifacts by store path, and entries by id, as the pipeline would hand them out.
struct ImageRig {
  // Keyed by the store path that the entry's artifact carries; a path not in the map comes back as
  // an error, as from a store without the file.
  std::map<std::string, Bytes> files;
  std::map<AssetID, asset::Entry> entries;
  Reads reads() {
    Reads r;
    // Both functions capture the rig itself, so the Reads must not outlive it, but files and
    // entries added later are still found.
    r.Artifact = [this](std::string_view p) -> errs::Result<Bytes> {
      auto f = files.find(std::string(p));
      if (f == files.end()) return std::unexpected(errs::Plain("no artifact " + std::string(p)));
      return f->second;
    };
    r.Entry = [this](const AssetID& id) -> std::optional<asset::Entry> {
      auto f = entries.find(id);
      return f == entries.end() ? std::nullopt : std::optional(f->second);
    };
    return r;
  }
  asset::Entry texture(AssetID id, int64_t w, int64_t h, asset::TextureSemantic sem, uint8_t alpha, std::string kind = "texture") {
    Bytes px(size_t(4 * w * h));
    for (size_t i = 0; i < px.size(); i += 4) {
      // The colour is capped at the alpha, as premultiplied pixels require: alpha 255 gives 100,
      // alpha 40 gives 40 and alpha 0 gives 0.
      px[i] = px[i + 1] = px[i + 2] = std::min<uint8_t>(alpha, 100);
      px[i + 3] = alpha;
    }
    const auto format = sem == asset::SemanticColor ? gpu::FormatSRGBA8 : gpu::FormatRGBA8;
    asset::TextureArtifact t{.Width = w, .Height = h, .Format = format, .Semantic = sem, .Pixels = px};
    const std::string path = "cache://artifacts/" + id.String();
    files[path] = asset::EncodeTexture(t);
    asset::Entry e;
    e.ID = id;
    e.Kind = kind;
    e.Artifacts.push_back(asset::Artifact{.Kind = kind, .Path = path});
    // Entries are kept by identifier so that a sprite region can find its page through Reads.
    entries[id] = e;
    return e;
  }
};

TEST(PreviewImages, TexturesAreReducedAndAdjustedBySemantic) {
  ImageRig rig;
  struct Case {
    std::string name;
    int64_t w, h;
    asset::TextureSemantic sem;
    uint8_t alpha;
    int64_t ow, oh;
    img::RGBA first;
  };
  // The longer side is brought down to 128 and the other follows, so 4096 by 1024 becomes 128 by
  // 32, while 1 by 4000 keeps a width of 1. Smaller pictures are not enlarged. The normal map's
  // alpha of 40 comes out as 255, its colour unchanged.
  const std::vector<Case> cases = {
      {"wide", 4096, 1024, asset::SemanticColor, 255, 128, 32, {100, 100, 100, 255}},
      {"tall", 1, 4000, asset::SemanticColor, 255, 1, 128, {100, 100, 100, 255}},
      {"small", 100, 50, asset::SemanticColor, 255, 100, 50, {100, 100, 100, 255}},
      {"transparent", 8, 8, asset::SemanticColor, 0, 8, 8, {0, 0, 0, 0}},
      {"normal map", 8, 8, asset::SemanticNormal, 40, 8, 8, {40, 40, 40, 255}},
  };
  uint64_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case takes a new identifier, so its files and entries do not replace those of an
    // earlier case.
    auto e = rig.texture({9, n++}, c.w, c.h, c.sem, c.alpha);
    auto px = BuildImage(e, rig.reads());
    ASSERT_TRUE(px) << px.error().Text();
    EXPECT_EQ(px->W, c.ow);
    EXPECT_EQ(px->H, c.oh);
    EXPECT_EQ(cardAt(*px, 0, 0), c.first);
  }
  asset::Entry mat;
  mat.Kind = "material";
  mat.Artifacts.push_back(asset::Artifact{.Kind = "material", .Path = "x"});
  // The file exists, so the refusal below comes from the kind and not from a failed read.
  rig.files["x"] = Bytes{1, 2, 3};
  EXPECT_EQ(BuildImage(mat, rig.reads()).error().Text(), "asset.bad_artifact: asset has no image");
}

TEST(PreviewImages, SpriteRegionsAreCutFromTheirPage) {
  ImageRig rig;
  rig.texture({5, 1}, 64, 32, asset::SemanticColor, 255, "atlaspage");
  // The last sizes, pw and ph, are what the region claims about its page; they need not match the
  // page that is stored.
  auto region = [&](AssetID id, int64_t x, int64_t y, int64_t w, int64_t h, int64_t pw, int64_t ph, AssetID page) {
    asset::RegionArtifact ra{.Page = page, .X = x, .Y = y, .W = w, .H = h, .PageW = pw, .PageH = ph};
    const std::string path = "cache://artifacts/r" + id.String();
    rig.files[path] = asset::EncodeRegion(ra);
    asset::Entry e;
    e.ID = id;
    e.Kind = "spriteregion";
    e.Artifacts.push_back(asset::Artifact{.Kind = "spriteregion", .Path = path});
    return e;
  };
  // The region ends at 24 and 12, inside the 64 by 32 page, and is small enough to keep its size.
  auto ok = BuildImage(region({6, 1}, 8, 4, 16, 8, 64, 32, {5, 1}), rig.reads());
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->W, 16);
  EXPECT_EQ(ok->H, 8);
  struct Bad {
    std::string name;
    asset::Entry e;
    std::string err;
  };
  const std::vector<Bad> bad = {
      {"page reimported at another size", region({6, 2}, 0, 0, 8, 8, 128, 32, {5, 1}), "atlas region no longer matches its page"},
      {"outside its page", region({6, 3}, 60, 0, 8, 8, 64, 32, {5, 1}), "invalid bounds"},
      {"no page", region({6, 4}, 0, 0, 8, 8, 64, 32, {7, 7}), "atlas page artifact is missing"},
  };
  for (const Bad& b : bad) {
    auto r = BuildImage(b.e, rig.reads());
    ASSERT_FALSE(r) << b.name;
    // Looks for a part of the text, because an error with a code puts the code in front of its
    // message.
    EXPECT_NE(r.error().Text().find(b.err), std::string::npos) << b.name << ": " << r.error().Text();
  }
}

TEST(PreviewImages, WaveformsShowPeaksAndDuration) {
  Font font(cardFontReader());
  auto artifact = [](float level, int64_t rate) {
    // 4410 samples at 44100 a second make 0.1 seconds, drawn as "0.10 s".
    std::vector<float> samples(4410, level);
    asset::AudioArtifact a{.Format = asset::AudioWAV, .Rate = rate, .Channels = 1, .Frames = 4410};
    Bytes wav = asset::pcm16WAV(samples, 44100);
    a.Data = wav;
    return asset::EncodeAudio(a);
  };
  const img::RGBA bg{29, 32, 38, 255}, wave{110, 155, 245, 255};
  auto silent = Waveform(artifact(0, 44100), &font);
  ASSERT_TRUE(silent) << silent.error().Text();
  EXPECT_EQ(silent->W, 128);
  EXPECT_EQ(silent->H, 64);
  // Silence has a peak of 0, so its bar is the single row 32 and the rows on either side stay
  // background.
  EXPECT_EQ(cardAt(*silent, 10, 32), wave);
  EXPECT_EQ(cardAt(*silent, 10, 31), bg);
  EXPECT_EQ(cardAt(*silent, 10, 33), bg);
  bool text = false;
  for (int x = 0; x < 128; ++x)
    for (int y = 50; y < 63; ++y) text |= cardAt(*silent, x, y) != bg && cardAt(*silent, x, y) != wave;
  EXPECT_TRUE(text) << "the duration is drawn";
  auto loud = Waveform(artifact(1, 44100), &font);
  ASSERT_TRUE(loud);
  // Even a peak of 1.0 gives a half height of 31 and a top row of 1, so row 0 stays background.
  EXPECT_EQ(cardAt(*loud, 64, 0), bg);
  // Full scale in 16 bits is just below 1: rows 2 to 62 of every column.
  EXPECT_EQ(cardAt(*loud, 64, 2), wave);
  EXPECT_EQ(cardAt(*loud, 120, 62), wave);
  // Bytes that are no audio artifact come back as an error instead of a picture.
  EXPECT_FALSE(Waveform(Bytes{1, 2, 3}, &font));
}

}  // namespace
}  // namespace vorn::editor::core::preview
