// Text selection in the Agent panel's transcript: a plain-text view of each user and agent
// message (the agent's rebuilt from its laid-out markdown, so what is copied is what is
// seen), with a geometry of rows and glyph spans that maps the pointer to byte offsets and
// offsets back to x for the highlight. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vorn/core/mathx/mathx.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::render::text {
class Font;
}

namespace vorn::editor::panels::agent {

struct glyphSpan {
  float X = 0;
  int64_t At = 0;  // the byte offset of the span's first byte in the plain text
  std::string Text;
  const render::text::Font* Font = nullptr;
  bool Code = false;  // a code line: a tab is four spaces wide

  float Advance(char32_t prev, char32_t ch) const;
  int64_t Hit(float x) const;
  float Edge(int64_t offset) const;
};

struct selectionRow {
  float Y = 0, H = 0;
  std::vector<glyphSpan> Spans;
};

struct textGeometry {
  std::string Plain;
  std::vector<selectionRow> Rows;

  // The byte offset under a point relative to the text origin.
  int64_t Offset(float x, float y) const;
  // Fills the selection's background over [from, to) with the text at origin.
  void Highlight(ui::core::Context& c, int64_t from, int64_t to, vorn::core::mathx::Vec2 origin) const;
};

struct textPosition {
  int64_t Block = 0, Offset = 0;
};
inline bool Before(textPosition a, textPosition b) { return a.Block < b.Block || (a.Block == b.Block && a.Offset < b.Offset); }

struct transcriptPick {
  struct cached {
    std::string Text;
    float Width = 0;
    const render::text::Font* Font = nullptr;
    textGeometry Geometry;
  };
  int64_t CodeBlock = 0;
  textPosition A{}, B{};
  bool Set = false, Dragging = false, Moved = false;
  vorn::core::mathx::Vec2 Origin{};
  vorn::core::mathx::Rect Body{};
  ui::core::ID Focus = 0, Popup = 0;
  int64_t Menu = 0;
  std::string View, Session;
  std::map<int64_t, cached> Cache;

  std::pair<textPosition, textPosition> Ordered() const { return Before(B, A) ? std::pair{B, A} : std::pair{A, B}; }
  bool Empty() const { return !Set || (A.Block == B.Block && A.Offset == B.Offset); }
};

}  // namespace vorn::editor::panels::agent
