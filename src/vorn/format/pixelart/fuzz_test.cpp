// Random and mutated palettes, sheets and drawing batches: every input gives either a
// well-formed result or an error, and nothing reads or writes outside its buffers (the
// sanitizer build checks the latter).
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/pixelart/pixelart.hpp"

namespace pixelart = vorn::format::pixelart;
namespace image = vorn::format::image;
namespace strs = vorn::core::strs;

namespace {

// Mixes the separators (comma, semicolon, blank), both = and : after a key, and a two-byte key. It
// has to parse as it stands, since both tests that use it assert that before their loops.
constexpr const char* kPalette = "a=#ff0000, b:blue;c=transparent .=#0f0 é=#010203";
constexpr const char* kJSONPalette = R"x({"a": "rgba(1, 2, 3, 0.5)", "b": "#abcd", " ": "none"})x";
// Uses the keys c and é, which kPalette has and kJSONPalette lacks, along with leading blanks, a
// tab and one CRLF line ending.
constexpr const char* kSheet = "idle:\n ab.\n\tba.\nc a\nrun:\nbbb\r\n...\naéa\n";

// Structural fragments for both text forms, plus a byte that never occurs in UTF-8 and two
// characters, U+2028 and U+00A0, that act as a line break or a blank only for Unicode-aware code.
constexpr const char* kPieces[] = {"a", "b", "é", ".", " ", "\t", "\n", "\r\n", ":", "=",
                                   ",", ";", "{", "}", "\"", "idle:", "x-1:", "#", "#fff",
                                   "rgb(", ")", "none", "\xff", "\xe2\x80\xa8", "\xc2\xa0"};

// Applies one to three random edits to its own copy of the text. All randomness comes from rng,
// which each test seeds with a constant, so a failing input comes back on the next run. The result
// may be empty or invalid UTF-8.
std::string mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  const int edits = 1 + int(rng() % 3);
  for (int e = 0; e < edits; ++e) {
    // The added one lets an edit land just past the last byte; insert, erase and substr all accept
    // a position equal to the size.
    const size_t at = pick(s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = char(rng());
        break;
      case 1:
        s.erase(at, pick(10));
        break;
      case 2:
        s.insert(at, kPieces[pick(std::size(kPieces))]);
        break;
      case 3: {
        const size_t from = pick(s.size() + 1);
        // substr makes a separate string first, so inserting a piece of s into s does not read
        // from a buffer that is being moved.
        s.insert(at, s.substr(from, pick(40)));
        break;
      }
      default:
        // Cuts the tail off. The position is at most the size, so this never grows the string.
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(Fuzz, MutatedPalettesAndSheets) {
  std::mt19937_64 rng(424242);
  const auto base = pixelart::ParsePalette(kPalette);
  ASSERT_TRUE(base.has_value()) << base.error().Text();
  for (int i = 0; i < 3000; ++i) {
    const std::string palText = mutate(i % 2 ? kPalette : kJSONPalette, rng);
    SCOPED_TRACE(testing::Message() << "palette " << testing::PrintToString(palText));
    auto pal = pixelart::ParsePalette(palText);
    if (pal) {
      // Keys must give one code point per palette entry, hence a count of runes and not of bytes:
      // é is two bytes but one key.
      const std::string keys = pixelart::Keys(*pal);
      EXPECT_EQ(strs::RuneCount(keys), pal->size());
    } else {
      EXPECT_TRUE(strs::HasPrefix(pal.error().Text(), "palette: ")) << pal.error().Text();
    }

    const std::string sheet = mutate(kSheet, rng);
    // Gives 0 to 17, so a scale of zero is tried as well.
    const int64_t scale = int64_t(rng() % 18);
    SCOPED_TRACE(testing::Message() << "sheet " << testing::PrintToString(sheet) << " scale " << scale);
    // A palette that failed to parse is replaced by the unmutated one, so the sheet parser still
    // gets work in that round.
    auto s = pixelart::Parse(sheet, pal ? *pal : *base, scale);
    if (s) {
      ASSERT_EQ(s->Names.size(), s->Cells.size());
      ASSERT_FALSE(s->Cells.empty());
      const image::Rect bounds = s->Image.Bounds();
      // Cells must be non-empty, lie within the image and share the size of the first one.
      for (const image::Rect& c : s->Cells) {
        EXPECT_FALSE(c.Empty());
        EXPECT_TRUE(c.MinX >= 0 && c.MinY >= 0 && c.MaxX <= bounds.MaxX && c.MaxY <= bounds.MaxY);
        EXPECT_EQ(c.Dx(), s->Cells[0].Dx());
        EXPECT_EQ(c.Dy(), s->Cells[0].Dy());
      }
    } else {
      EXPECT_FALSE(s.error().Text().empty());
    }
    // EXPECT failures do not end the test, so this stops at the first bad input instead of
    // repeating the report for later rounds.
    if (HasFailure()) return;
  }
}

TEST(Fuzz, RandomDrawingBatches) {
  std::mt19937_64 rng(777);
  const auto parsed = pixelart::ParsePalette(kPalette);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  const pixelart::Palette& pal = *parsed;
  // Mostly operations that can succeed, so that batches get deep; now and then a wrong
  // kind, colour or an extreme coordinate.
  constexpr const char* kKinds[] = {"pixel", "line", "rect", "fill", "copy"};
  constexpr const char* kColors[] = {"a", "b", ".", "é", "#123", "red", "rgba(1,2,3,0.5)"};
  constexpr const char* kBadKinds[] = {"spray", "", "Pixel"};
  // Not each of these is refused: c is a key of kPalette and transparent is accepted by name,
  // while z is a missing key and the empty text is an error. A copy ignores its colour altogether.
  constexpr const char* kBadColors[] = {"z", "", "transparent", "none", "ab", "c"};
  // A coordinate in 0..limit-1, or now and then one off the canvas or at the ends of the
  // integer range.
  auto coord = [&](int64_t limit) -> int64_t {
    // Four draws in 160 leave the normal range, one in 40. The default case takes a remainder by
    // limit, so limit must be at least 1.
    switch (rng() % 160) {
      case 0:
        return INT64_MIN;
      case 1:
        return INT64_MAX;
      case 2:
        return -1 - int64_t(rng() % 3);
      case 3:
        return limit + int64_t(rng() % 3);
      default:
        return int64_t(rng() % uint64_t(limit));
    }
  };
  // A block size in 1..limit, or now and then one too small or too large.
  auto size = [&](int64_t limit) -> int64_t {
    switch (rng() % 160) {
      case 0:
        return INT64_MAX;
      case 1:
        return -int64_t(rng() % 3);
      case 2:
        return limit + 1;
      default:
        return 1 + int64_t(rng() % uint64_t(limit));
    }
  };
  // What is left of a side after an origin, for origins that lie on it.
  auto room = [](int64_t side, int64_t at) { return at >= 0 && at < side ? side - at : side; };
  // The unequal sides, 12 by 9, would expose a mix-up of width and height.
  image::Image source(12, 9);
  source.Set(3, 3, image::RGBA{9, 9, 9, 9});
  for (int i = 0; i < 3000; ++i) {
    const bool withSource = rng() % 3 == 0;
    // With a source, the width is left at 0 for Paint to fill in, while the height is stated and
    // has to match, so both ways of giving a size are run.
    const int64_t w = withSource ? 0 : 1 + int64_t(rng() % 12);
    const int64_t h = withSource ? 9 : 1 + int64_t(rng() % 12);
    const int64_t cw = withSource ? 12 : w, ch = h;
    std::vector<pixelart::Op> ops(rng() % 24);
    for (auto& op : ops) {
      op.Op = rng() % 40 ? kKinds[rng() % std::size(kKinds)] : kBadKinds[rng() % std::size(kBadKinds)];
      op.X = coord(cw);
      op.Y = coord(ch);
      op.X2 = coord(cw);
      op.Y2 = coord(ch);
      // With cw 12 and X 5 the room is 7, so W is usually 1 to 7. An origin off the canvas gives
      // the whole side, which keeps the limit positive.
      op.W = size(room(cw, op.X));
      op.H = size(room(ch, op.Y));
      // With cw 12 and W 4 the limit is 9, so ToX is usually 0 to 8 and the block ends at 12 at
      // the latest. A W outside 1..cw falls back to cw, because the formula could then give a
      // limit of zero or less.
      op.ToX = coord(op.W >= 1 && op.W <= cw ? cw - op.W + 1 : cw);
      op.ToY = coord(op.H >= 1 && op.H <= ch ? ch - op.H + 1 : ch);
      op.FlipX = rng() % 2;
      op.FlipY = rng() % 2;
      op.Color = rng() % 40 ? kColors[rng() % std::size(kColors)] : kBadColors[rng() % std::size(kBadColors)];
    }
    // The JSON form carries the same batch.
    auto decoded = pixelart::DecodeOps(pixelart::EncodeOps(ops));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
    ASSERT_EQ(*decoded, ops);
    auto r = pixelart::Paint(withSource ? &source : nullptr, w, h, pal, ops);
    if (r) {
      EXPECT_EQ(r->Width(), withSource ? 12 : w);
      EXPECT_EQ(r->Height(), h);
    } else {
      // The canvas sizes used here are valid, so a failure is expected to come from an operation
      // and to name its position.
      EXPECT_TRUE(strs::HasPrefix(r.error().Text(), "operation ")) << r.error().Text();
    }
    if (HasFailure()) return;
  }
}

TEST(Fuzz, MutatedOpsJSON) {
  std::mt19937_64 rng(31);
  // The null colour is deliberate input: it decodes like a missing one.
  const std::string seed =
      R"x([{"op":"line","x":1,"y":2,"x2":3,"y2":4,"color":"a"},{"op":"copy","w":2,"h":1,"toX":1,"flipX":true},{"op":"fill","color":null}])x";
  for (int i = 0; i < 3000; ++i) {
    const std::string text = mutate(seed, rng);
    SCOPED_TRACE(testing::PrintToString(text));
    auto ops = pixelart::DecodeOps(text);
    if (!ops) {
      EXPECT_FALSE(ops.error().Text().empty());
      continue;
    }
    // Whatever was accepted must survive another round trip, even if its text differed: an
    // explicit zero is dropped on writing and read back as the default.
    auto again = pixelart::DecodeOps(pixelart::EncodeOps(*ops));
    ASSERT_TRUE(again.has_value()) << again.error().Text();
    EXPECT_EQ(*again, *ops);
    if (HasFailure()) return;
  }
}

}  // namespace
