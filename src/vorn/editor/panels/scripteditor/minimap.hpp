// A code panel's minimap: the strip at the text's right edge with two rows of pixels a
// line in the code's colours, the problem bands and ticks, the caret line and the part of
// the text in view; a press or a drag on it scrolls the text. Owns the painted strips and
// the picture (a texture through the host's uploader, else rectangles). Owned by its
// panel, on the main thread.
//
// minimap.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/core/code/minimap/minimap.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

// The minimap: two rows of pixels a line, painted lazily into one strip a line and shown
// as one texture of the lines in view (or, without an uploader, as rectangles of runs of
// equal colour); the picture scrolls along with the text when it is taller than the strip.
struct mapView {
  bool ready = false;
  uint64_t rev = UINT64_MAX;
  int64_t first = -1, shown = -1;  // the lines last brought up to date
  std::vector<uint32_t> lineHash;  // per line: the bytes hashed with the start state
  std::vector<uint8_t> px;         // kStripBytes per line
  std::vector<code::highlight::Span> scratch;
  // The paint colours and the theme's dark flag they were made for.
  code::minimap::Palette pal{};
  bool palOK = false, dark = false;
  // The rectangles of the strip's runs of equal colour, relative to the shown lines' top
  // left, and what they were made for.
  std::vector<std::pair<Rect, vorn::core::mathx::Color>> runs;
  mark runKey;
  // With an uploader: the shown lines as one texture, and its size.
  gpu::Texture tex{};
  int64_t texW = 0, texH = 0;
  std::vector<uint8_t> texPx;  // the upload's pixels, kept for the next one
  int64_t texStart = -1, texShown = -1;  // the lines texPx holds
  mark texKey;
  std::vector<int64_t> painted;  // lines painted since texPx was brought up to date
};

// The minimap's paint colours: the code palette in sRGB, a tenth darker, alpha 230.
code::minimap::Palette mapPalette(const ui::theme::Theme& th);

class Minimap {
 public:
  explicit Minimap(Panel::impl& panel) : p_(panel) {}
  // Destroys the texture through the host's Deps.Destroy.
  ~Minimap();
  Minimap(const Minimap&) = delete;
  Minimap& operator=(const Minimap&) = delete;

  // The strip in r, the text's first visible line at firstVisible.
  void Draw(ui::core::Context& c, Rect r, int64_t firstVisible);
  // Forgets the painted strips and what the picture was made for: the next draw paints
  // the shown lines again.
  void Reset();
  // Hands the texture over and forgets it (the next draw uploads a new one, or draws
  // rectangles without an uploader).
  gpu::Texture ReleaseTexture();
  const mapView& State() const { return mini_; }

 private:
  // Brings the strips of lines [from, from + n) up to date; true when any was repainted.
  bool paint(const ui::theme::Theme& th, int64_t from, int64_t n);

  Panel::impl& p_;
  mapView mini_;
  std::string line_;  // a line's bytes, reused line after line
};

}  // namespace vorn::editor::panels::scripteditor
