/*
 * Measures strings and lays them out as sprite quads, for two kinds of font. Font works on decoded
 * code points with kerning and a fallback glyph, while BitmapFont works on single bytes and can be
 * converted to a Font. In both, a pen moves along the line by each advance and returns to the
 * start at a newline; Measure and Layout must move it alike, or boxes and drawn text drift apart.
 * FontSet loads its fonts on first use and picks the closest one for a size and scale.
 */
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"

namespace vorn::render::text {

namespace strs = core::strs;

std::unique_ptr<Font> NewFont() { return std::make_unique<Font>(); }

// Code points 0 to 127 live in flat arrays and the rest in a map. The vertical extents only ever
// grow, so replacing a glyph with a smaller one does not shrink them.
void Font::SetGlyph(Rune r, const FontGlyph& g) {
  minGlyphY_ = std::min(minGlyphY_, g.Offset.Y);
  maxGlyphY_ = std::max(maxGlyphY_, g.Offset.Y + g.Size.Y);
  if (r >= 0 && r <= 127) {
    ascii_[size_t(r)] = g;
    asciiOK_[size_t(r)] = true;
  } else {
    glyphs_[r] = g;
  }
  if (r == 32) space_ = g.Advance;
}

void Font::SetKern(Rune a, Rune b, float v) {
  // A zero removes the pair, which keeps the table empty for fonts without kerning and lets Kern
  // return early.
  if (v != 0)
    kern_[kernKey(a, b)] = v;
  else
    kern_.erase(kernKey(a, b));
}

// Returns null for a missing glyph; applying the fallback is left to the callers.
const FontGlyph* Font::Glyph(Rune r) const {
  if (r >= 0 && r <= 127) return asciiOK_[size_t(r)] ? &ascii_[size_t(r)] : nullptr;
  auto it = glyphs_.find(r);
  return it == glyphs_.end() ? nullptr : &it->second;
}

float Font::Kern(Rune a, Rune b) const {
  if (kern_.empty()) return 0;
  auto it = kern_.find(kernKey(a, b));
  return it == kern_.end() ? 0 : it->second;
}

// Must give the width Layout uses. A tab without its own glyph is four spaces wide: a space of 3
// makes it 12.
float Font::Advance(Rune r) const {
  if (const FontGlyph* g = Glyph(r)) return g->Advance;
  if (r == 9) return 4 * spaceWidth();
  if (r == 32) return spaceWidth();
  if (const FontGlyph* f = Glyph(fallback_)) return f->Advance;
  return spaceWidth();
}

namespace {

// Decodes the next code point; an invalid byte is U+FFFD and counts as one.
inline Rune textNext(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return Rune(c);
  }
  const strs::Rune r = strs::DecodeRune(s.substr(i));
  // Moves on by at least one byte, or the callers' loops would never end.
  i += size_t(r.size > 0 ? r.size : 1);
  return Rune(r.r);
}

}  // namespace

// Returns the widest line and the line count times LineHeight, unscaled. An empty string is one
// line high, and a trailing newline adds a line.
Vec2 Font::Measure(std::string_view s) const {
  float x = 0, width = 0;
  int lines = 1;
  bool hasPrev = false;
  Rune prev = 0;
  for (size_t i = 0; i < s.size();) {
    const Rune r = textNext(s, i);
    if (r == 10) {
      width = std::max(width, x);
      x = 0;
      // Kerning must not reach across a line break.
      hasPrev = false;
      ++lines;
      continue;
    }
    if (hasPrev) x += Kern(prev, r);
    x += Advance(r);
    prev = r;
    hasPrev = true;
  }
  width = std::max(width, x);
  return {width, LineHeight * float(lines)};
}

// Gives the pen position after the first n runes, without the kerning towards the next one. The
// check for n <= 0 comes first because a negative n would turn into a huge size_t.
float Font::XRunes(std::span<const Rune> runes, int64_t n) const {
  if (n <= 0) return 0;
  const size_t m = std::min(size_t(n), runes.size());
  float x = 0;
  for (size_t i = 0; i < m; ++i) {
    if (i > 0) x += Kern(runes[i - 1], runes[i]);
    x += Advance(runes[i]);
  }
  return x;
}

// Finds the caret index nearest to x by splitting each rune at half its advance. With two runes of
// advance 10 and no kerning, 4 gives 0, 5 gives 1 and 15 gives 2.
int64_t Font::IndexAtRunes(std::span<const Rune> runes, float x) const {
  float pen = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    if (i > 0) pen += Kern(runes[i - 1], runes[i]);
    const float a = Advance(runes[i]);
    if (x < pen + a / 2) return int64_t(i);
    pen += a;
  }
  return int64_t(runes.size());
}

namespace {
// Each glyph's record is copied from this one: a copy compiles to a few vector moves,
// where value-initialising the ~200-byte record in place clears it with a string
// instruction whose start-up costs more than the rest of laying the glyph out.
const sprite::Draw fontBlankDraw{};
}  // namespace

// Appends to out without clearing it, so several texts can share one list. A scale of zero or less
// counts as 1.
std::vector<sprite::Draw>& Font::Layout(std::string_view s, Vec2 pos, float scale, Color color, int16_t layer,
                                        int16_t order, std::vector<sprite::Draw>& out) const {
  if (scale <= 0) scale = 1;
  float x = pos.X, y = pos.Y;
  bool hasPrev = false;
  Rune prev = 0;
  for (size_t i = 0; i < s.size();) {
    const Rune r = textNext(s, i);
    if (r == 10) {
      x = pos.X;
      y += LineHeight * scale;
      hasPrev = false;
      continue;
    }
    if (hasPrev) x += Kern(prev, r) * scale;
    const FontGlyph* g = Glyph(r);
    // Spaces and tabs skip the fallback, which would otherwise draw a visible glyph in the gap.
    if (g == nullptr && r != 32 && r != 9) g = Glyph(fallback_);
    if (g == nullptr) {
      x += Advance(r) * scale;
      prev = r;
      hasPrev = true;
      continue;
    }
    if (!g->Region.IsZero() && g->Size.X > 0 && g->Size.Y > 0) {
      sprite::Draw& d = out.emplace_back(fontBlankDraw);
      d.Region = g->Region;
      d.Position = {x + g->Offset.X * scale, y + g->Offset.Y * scale};
      d.Size = g->Size.Scale(scale);
      d.Tint = color;
      d.Layer = layer;
      d.Order = order;
    }
    x += g->Advance * scale;
    prev = r;
    hasPrev = true;
  }
  return out;
}

// ---- the debug font ---------------------------------------------------------------------

text::Font BitmapFont::Font() const {
  text::Font f;
  f.Name = "debug";
  f.Size = LineHeight;
  f.Scale = 1;
  f.LineHeight = LineHeight;
  f.Ascent = Base;
  f.Texture = Texture;
  f.White = White;
  // The byte value becomes the code point, so the glyph of byte 200 answers for rune 200 in the
  // result.
  for (int b = 0; b < 256; ++b) {
    const Glyph& g = Glyphs[size_t(b)];
    if (g.Valid) f.SetGlyph(b, FontGlyph{g.Region, g.Region.Size(), {g.OffX, g.OffY}, g.Advance});
  }
  if (f.space_ == 0) f.space_ = Space;
  return f;
}

namespace {
float textByteAdvance(const BitmapFont& f, unsigned char b) {
  const Glyph& g = f.Glyphs[b];
  return g.Valid ? g.Advance : f.Space;
}
}  // namespace

// Counts bytes, so a two-byte UTF-8 character takes two advances.
Vec2 BitmapFont::Measure(std::string_view s) const {
  float width = 0, x = 0;
  int lines = 1;
  for (char c : s) {
    if (c == '\n') {
      width = std::max(width, x);
      x = 0;
      ++lines;
      continue;
    }
    x += textByteAdvance(*this, static_cast<unsigned char>(c));
  }
  return {std::max(width, x), LineHeight * float(lines)};
}

std::vector<sprite::Draw>& BitmapFont::Layout(std::string_view s, Vec2 pos, float scale, Color color, int16_t layer,
                                              int16_t order, std::vector<sprite::Draw>& out) const {
  if (scale <= 0) scale = 1;
  float x = pos.X, y = pos.Y;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '\n') {
      x = pos.X;
      y += LineHeight * scale;
      continue;
    }
    const Glyph& g = Glyphs[b];
    // Leaves the same gap as textByteAdvance, so Measure agrees with what is drawn.
    if (!g.Valid) {
      x += Space * scale;
      continue;
    }
    if (b != ' ') {
      sprite::Draw& d = out.emplace_back(fontBlankDraw);
      d.Region = g.Region;
      d.Position = {x + g.OffX * scale, y + g.OffY * scale};
      d.Size = g.Region.Size().Scale(scale);
      d.Tint = color;
      d.Layer = layer;
      d.Order = order;
    }
    x += g.Advance * scale;
  }
  return out;
}

// Loads an entry at most once. Success keeps the font and failure sets failed, so later calls
// return straight away and OnError hears of a load error once.
const text::Font* FontSet::ready(entry& e) const {
  if (e.font || e.failed) return e.font.get();
  if (!e.load) {
    e.failed = true;
    return nullptr;
  }
  auto f = e.load();
  e.load = nullptr;  // the loader's bytes go with it
  if (!f) {
    e.failed = true;
    if (OnError) OnError(f.error());
    return nullptr;
  }
  e.font = std::shared_ptr<const text::Font>(std::move(*f));
  return e.font.get();
}

std::vector<std::shared_ptr<const text::Font>> FontSet::Fonts() const {
  std::vector<std::shared_ptr<const text::Font>> out;
  for (entry& e : entries_)
    if (ready(e) != nullptr) out.push_back(e.font);
  return out;
}

const text::Font* FontSet::Closest(float size, float scale) const {
  // A font that cannot be read drops out and the choice is made again among the rest.
  for (;;) {
    entry* best = nullptr;
    float bestScore = 1e30f;
    for (entry& e : entries_) {
      if (e.failed) continue;
      // The lowest score wins. For size 14 at scale 2, a 12 at scale 2 scores 20 and a 14 at scale
      // 1 scores 100: enlarging costs far more than shrinking. On a tie the earlier entry stays.
      float score = std::fabs(e.size - size) * 10;
      score += scale > e.scale ? (scale - e.scale) * 100 : (e.scale - scale);
      if (score < bestScore) {
        best = &e;
        bestScore = score;
      }
    }
    if (best == nullptr) return nullptr;
    // When ready returns null it has marked the entry failed, so each further round has one
    // candidate fewer and the loop ends.
    if (const text::Font* f = ready(*best)) return f;
  }
}

}  // namespace vorn::render::text
