// A code panel's text area (TextView): the layout of each visible line cached per line
// (keyed by its bytes, start state, semantic tokens, hints and font), and one frame of
// drawing: the gutter with line numbers and problem marks, the current block and line,
// indentation guides (rainbow by depth), the selection, occurrences, parameter-name
// hints, coloured spans, bracket boxes and waves, code lenses, diagnostic waves and
// inline messages, the agent's bars and proposed lines, the minimap and the caret. It
// also places the caret (hit testing, scrolling it into view). Owned by its panel, on
// the main thread; an unchanged frame allocates nothing.
//
// text.cpp implements all of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class TextView {
 public:
  explicit TextView(Panel::impl& panel) : p_(panel) {}

  // One frame of the text area in (x, y, w, h): input first, then the lines.
  void Draw(ui::core::Context& c, float x, float y, float w, float h);
  // The layout of a line in font f, made again only when something it shows changed.
  lineView& View(int64_t line, const render::text::Font* f);
  // The caret's line and its x offset in the line.
  std::pair<int64_t, float> CaretX(const render::text::Font* f);
  // The text offset under the pointer.
  int64_t Hit(ui::core::Context& c, Rect text, const render::text::Font* f);
  // Scrolls line (1-based) to a third from the top at the next frame.
  void FollowLine(int64_t line) { followLine_ = line; }
  // Forgets the cached layouts, hints and structure keys.
  void Reset();
  // Parameter-name hints per line, as placed on the present text.
  const std::map<int64_t, std::vector<inlay>>& Inlays() const { return inlays_; }

 private:
  void revealCaret(const render::text::Font* f, Rect area, Rect text);
  void updateInlays();
  void brackets();
  void updateBlock();
  void buildGuides(int64_t first, int64_t end);
  void collectAgent(double now);
  void drawGuides(ui::core::Context& c, const lineView& v, int64_t line, float x, float y, float space);
  void drawSpans(ui::core::Context& c, lineView& v, int64_t S, float OX, float top, float ty,
                 const std::array<vorn::core::mathx::Color, code::highlight::kKinds>& pal);
  void drawBrackets(ui::core::Context& c, const lineView& v, const render::text::Font* f, int64_t S, int64_t E,
                    float OX, float top);
  void underlines(ui::core::Context& c, const lineView& v, const render::text::Font* f, int64_t S, int64_t E,
                  float OX, float top);
  void drawGhosts(ui::core::Context& c, Rect text, float OX);

  Panel::impl& p_;
  std::map<int64_t, lineView> views_;
  std::string line_;  // a line's bytes, reused line after line
  float pad_ = 0;     // between the gutter and the text
  int64_t followLine_ = 0;
  // The bracket at the caret and its partner (state 1 matched, 2 unmatched).
  mark brKey_;
  int64_t brA_ = 0, brB_ = 0;
  uint8_t brState_ = 0;
  // The block around the caret.
  code::Block block_{};
  bool blockOK_ = false;
  mark blockKey_;
  // The rainbow guides' depth per shown line and level (32 levels a line from guideAt_).
  std::vector<int64_t> guides_;
  int64_t guideAt_ = 0;
  mark guideKey_;
  std::map<int64_t, std::vector<inlay>> inlays_, inlayNext_;
  mark inlayKey_;
  uint64_t inlayVer_ = 0;
  std::vector<PresenceRange> presence_;  // where the agent works in the document, this frame
};

}  // namespace vorn::editor::panels::scripteditor
