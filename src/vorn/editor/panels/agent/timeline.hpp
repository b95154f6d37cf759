// The Agent panel's activity strip: one dot for each step, proposal card and question of
// the live session, coloured by outcome; hovering previews it, a click brings it into view,
// a right-click on a card's dot offers "Undo to Here". Also the header's follow button and
// the short label of a place where the agent works, for its tooltip. Owns the dots and the
// count of all of them. Drawn by its Panel, on the editor's main thread.
//
// timeline.cpp implements all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/agent/blocks.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::core::presence {
struct Spot;
}

namespace vorn::editor::panels::agent {

class Panel;

class ActivityStrip {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose transcript, cards, follow service and spots the strip uses.
  explicit ActivityStrip(Panel& host);

  // Counts the live blocks' dots again when the transcript measured them again (or before
  // the first count), so a long session costs no walk over its blocks each frame.
  void Count(const std::vector<Block>& live, bool changed);
  void Draw(ui::core::Context& c, Rect r);
  // The header's follow button left of right (gives the right edge left of it).
  float FollowButton(ui::core::Context& c, float right, float top, float size);

  // A short label of a place where the agent works: "level.vnscene:12", "Console",
  // "main.vnscene › Player › SpriteRenderer".
  std::string SpotLabel(const core::presence::Spot& s) const;
  // The last element of a path: "." for none, "/" for slashes only.
  static std::string DocName(std::string_view path);

 private:
  struct dot {
    int64_t Block = 0, Step = 0, Card = 0;
    vorn::core::mathx::Color Col{};
  };
  // The newest dots that fit (at most fit), oldest first; first is the index of the first
  // among all the session's dots.
  const std::vector<dot>& dots(ui::core::Context& c, size_t fit, size_t& first);
  std::string dotLabel(const dot& d) const;
  std::string preview(const dot& d) const;
  void jump(const dot& d);

  Panel& p_;
  std::vector<dot> timeline_;
  int64_t dotsTotal_ = -1;  // the live blocks' dots as last counted, -1 before
  size_t dotsSize_ = 0;
  int64_t undoTo_ = 0;
  uint64_t undoMenu_ = 0;
};

}  // namespace vorn::editor::panels::agent
