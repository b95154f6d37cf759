// Preview cards: the 128 by 128 pictures of assets without a picture of their own (a kind
// title over a few text lines, or a code miniature in coloured bars), the label font every
// preview drawing shares, and the image thumbnails built from imported artifacts (textures,
// atlas pages, sprite regions, waveforms of sounds). Everything here runs on workers: it
// reads only what Reads hands it and the caller's copies.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/preview/store.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::editor::core::preview {

namespace img = vorn::format::image;
using Bytes = std::vector<uint8_t>;
using vorn::core::ids::AssetID;

inline constexpr img::RGBA kCardBackground{34, 38, 46, 255};
inline constexpr img::RGBA kCardTitle{99, 172, 220, 255};
inline constexpr img::RGBA kCardLine{222, 230, 238, 255};
inline constexpr int kCardSide = 128;

// The label font: a glyph sheet whose alpha masks the text colour, loaded once on first use
// from "engine://fonts/debug.json" and "engine://fonts/debug.png". Safe on several workers.
class Font {
 public:
  using Reader = std::function<errs::Result<Bytes>(std::string_view path)>;
  explicit Font(Reader read) : read_(std::move(read)) {}
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Draws text with its top-left corner at (x, y); stops at the first glyph that would pass
  // the right edge; characters the font lacks are drawn as "?". Without a font: nothing.
  void Label(img::Image& im, int x, int y, std::string_view text, img::RGBA c) const;
  bool Loaded() const;

 private:
  struct Glyph {
    int64_t X = 0, Y = 0, W = 0, H = 0, Advance = 0;
  };
  void load() const;

  Reader read_;
  mutable std::once_flag once_;
  mutable img::Image sheet_;
  mutable std::unordered_map<char32_t, Glyph> chars_;
};

// What builders and card handlers read: artifact bytes by their store path, pipeline
// entries, and the label font. Any may be empty.
struct Reads {
  std::function<errs::Result<Bytes>(std::string_view artifactPath)> Artifact{};
  std::function<std::optional<asset::Entry>(const AssetID&)> Entry{};
  const preview::Font* Font = nullptr;
};

// A new card image filled with the card background.
img::Image Canvas();
// A standard card: the kind in upper case as title, then at most 7 trimmed lines.
Pixels StandardCard(const Font* font, std::string_view kind, std::span<const std::string> lines);
// A code card: a title bar and up to 13 lines of highlighted bars, 3 pixels a byte.
Pixels CodeCard(std::span<const std::string> lines);
// Whether the source path's extension (lower-cased) is a text kind cards may read.
bool TextKind(const asset::Entry& e);
// The card's lines: the text's first lines, or the name, artifact sizes, dependency count
// and short identifier.
std::vector<std::string> CardLines(std::string_view source, const asset::Entry& e);
// Copies w by h pixels into the rectangle, scaled nearest-neighbour with the aspect kept and
// centred; writes nothing outside the image.
void FitPixels(img::Image& im, img::Rect r, std::span<const uint8_t> px, int64_t w, int64_t h);

// The thumbnail of a picture or sound: texture and atlas page pixels downscaled and adjusted
// by their semantic, a sprite region cut from its page, a waveform for audio; built-in
// textures and sounds from the built-in table.
errs::Result<Pixels> BuildImage(const asset::Entry& e, const Reads& r);
// The 128 by 64 waveform of an audio artifact with its duration drawn in the font.
errs::Result<Pixels> Waveform(std::span<const uint8_t> artifact, const Font* font);

}  // namespace vorn::editor::core::preview
