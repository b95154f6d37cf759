// Text drawn as sprites. The debug font (BitmapFont) is a fixed table of 256 byte glyphs;
// a Font is a baked atlas with Unicode glyphs, kerning pairs and a fallback glyph; a
// FontSet holds every baked size and pixel density of one family. Measure is the
// measuring primitive of the whole user interface; Layout appends sprite draws to a list
// the caller owns and reuses.
//
// Coordinates are logical units, y down. A text position is the top-left corner of its
// first line; a glyph quad sits at the pen position plus the glyph's offset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::vfs {
class FS;
}
namespace vorn::render::texture {
class Uploader;
}

namespace vorn::render::text {

using core::mathx::Color;
using core::mathx::Vec2;
using Rune = int32_t;

struct FontGlyph {
  texture::Region Region;  // zero for glyphs that draw nothing (space)
  Vec2 Size{};             // quad size in logical units
  Vec2 Offset{};           // quad top-left relative to the pen on the line top
  float Advance = 0;
};

class BitmapFont;

class Font {
 public:
  Font() = default;

  std::string Name;
  float Size = 0;
  float Scale = 1;  // atlas texels per logical unit
  float LineHeight = 0;
  float Ascent = 0;
  gpu::Texture Texture{};
  texture::Region White;

  void SetGlyph(Rune r, const FontGlyph& g);
  // A value of 0 removes the pair.
  void SetKern(Rune a, Rune b, float v);
  void SetFallback(Rune r) { fallback_ = r; }
  const FontGlyph* Glyph(Rune r) const;
  bool Has(Rune r) const { return Glyph(r) != nullptr; }
  float Advance(Rune r) const;
  float Kern(Rune a, Rune b) const;
  // Width and height of a UTF-8 text at the font's own size.
  Vec2 Measure(std::string_view s) const;
  float WidthRunes(std::span<const Rune> runes) const { return XRunes(runes, int64_t(runes.size())); }
  // The pen position before rune n.
  float XRunes(std::span<const Rune> runes, int64_t n) const;
  // The index of the rune whose left half holds x (the next one for its right half).
  int64_t IndexAtRunes(std::span<const Rune> runes, float x) const;
  std::vector<sprite::Draw>& Layout(std::string_view s, Vec2 pos, float scale, Color color, int16_t layer,
                                    int16_t order, std::vector<sprite::Draw>& out) const;
  // The lowest glyph top and the highest glyph bottom seen.
  std::pair<float, float> GlyphVerticalBounds() const { return {minGlyphY_, maxGlyphY_}; }

 private:
  friend class BitmapFont;
  float spaceWidth() const { return space_ > 0 ? space_ : 0.3f * LineHeight; }

  std::array<FontGlyph, 128> ascii_{};
  std::array<bool, 128> asciiOK_{};
  std::unordered_map<Rune, FontGlyph> glyphs_;
  std::unordered_map<uint64_t, float> kern_;
  float space_ = 0;
  Rune fallback_ = '?';
  float minGlyphY_ = 0;
  float maxGlyphY_ = 0;
};

inline uint64_t kernKey(Rune a, Rune b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

// One debug-font glyph, in texels.
struct Glyph {
  texture::Region Region;
  float Advance = 0;
  float OffX = 0;
  float OffY = 0;
  bool Valid = false;
};

class BitmapFont {
 public:
  std::array<Glyph, 256> Glyphs{};
  float LineHeight = 0;
  float Base = 0;
  float Space = 0;
  gpu::Texture Texture{};
  texture::Region White;

  // The debug font as a Font: the UI font when no baked fonts are present.
  text::Font Font() const;
  // Bytes, not code points; no kerning or fallback.
  Vec2 Measure(std::string_view s) const;
  std::vector<sprite::Draw>& Layout(std::string_view s, Vec2 pos, float scale, Color color, int16_t layer,
                                    int16_t order, std::vector<sprite::Draw>& out) const;
};

// A family's fonts by size and atlas scale. A font added lazily is known by its size and
// scale until it is first picked: only then is its atlas decoded and uploaded, so a family
// costs at start only the sizes and densities a session draws with. A set is used on the
// thread that owns the device (the main thread): a pick may upload.
class FontSet {
 public:
  using Loader = std::function<core::errs::Result<std::unique_ptr<text::Font>>()>;

  void Add(std::shared_ptr<const text::Font> f) {
    if (f) entries_.push_back(entry{f->Size, f->Scale, {}, std::move(f), false});
  }
  // A font read by load on its first pick; a failure is told to OnError once and the font
  // is never picked.
  void AddLazy(float size, float scale, Loader load) {
    entries_.push_back(entry{size, scale, std::move(load), {}, false});
  }
  std::function<void(const core::errs::Error&)> OnError;

  int64_t Len() const { return int64_t(entries_.size()); }
  // Every font that reads, each read now if it was not yet, in the order added (tools and
  // tests; drawing picks with Closest).
  std::vector<std::shared_ptr<const text::Font>> Fonts() const;
  // The font nearest in size, preferring a sharper atlas to a blurrier one; none when
  // the set is empty.
  const text::Font* Closest(float size, float scale) const;

 private:
  struct entry {
    float size = 0, scale = 1;
    Loader load;
    std::shared_ptr<const text::Font> font;
    bool failed = false;
  };
  // The entry's font, read on first use; null when it cannot be read.
  const text::Font* ready(entry& e) const;
  mutable std::vector<entry> entries_;
};

std::unique_ptr<Font> NewFont();

core::errs::Result<BitmapFont> LoadBitmap(vfs::FS& files, texture::Uploader& up, std::string_view pngPath,
                                          std::string_view jsonPath);
core::errs::Result<std::unique_ptr<Font>> LoadFont(vfs::FS& files, texture::Uploader& up, std::string_view pngPath,
                                                   std::string_view jsonPath);
core::errs::Result<FontSet> LoadSet(vfs::FS& files, texture::Uploader& up, std::string_view dir,
                                    std::string_view prefix, std::span<const int> sizes, std::span<const int> scales);

}  // namespace vorn::render::text
