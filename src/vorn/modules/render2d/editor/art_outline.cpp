// The selection outline: the exact border of the selected pixels as maximal axis-aligned
// runs (at most 8192, else the bounding rectangle), cached per selection value, and the
// rubber band of a selection drag.
#include <cmath>
#include <numbers>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {

// Returns the border edges and whether they were simplified to the bounding rectangle. A null or
// empty selection gives no edges and false. One pass collects horizontal sides and a second the
// vertical ones, both in pixel-corner coordinates.
std::pair<std::vector<artSelectionEdge>, bool> artSelectionOutline(const art::Selection* s) {
  std::vector<artSelectionEdge> out;
  if (s == nullptr || s->Bounds().Empty()) return {out, false};
  const art::Rect b = s->Bounds();
  bool over = false;
  auto emit = [&](art::Point a, art::Point e) {
    // The limit is tested before storing, so a border of exactly kOutlineEdgeLimit edges is still
    // returned exactly.
    if (out.size() >= kOutlineEdgeLimit) {
      over = true;
      return false;
    }
    out.push_back({a, e});
    return true;
  };
  // Rows, top sides before bottom sides.
  for (int64_t y = b.Min.Y; y < b.Max.Y && !over; ++y)
    for (int64_t d : {-1, 1}) {
      for (int64_t x = b.Min.X; x < b.Max.X && !over;) {
        // A pixel has a side here only if it is selected and its neighbour across that side is
        // not. The neighbour can lie one pixel outside the bounds, so Contains must answer there
        // too.
        if (!s->Contains(x, y) || s->Contains(x, y + d)) {
          ++x;
          continue;
        }
        // Extends the run while the same side stays exposed. With only pixels 3 and 4 of row 5
        // selected, the top side becomes one edge from (3,5) to (5,5).
        int64_t e = x + 1;
        while (e < b.Max.X && s->Contains(e, y) && !s->Contains(e, y + d)) ++e;
        // Pixel y covers y to y + 1, so its bottom side lies at y + 1.
        const int64_t Y = d < 0 ? y : y + 1;
        if (!emit({x, Y}, {e, Y})) break;
        x = e;
      }
      if (over) break;
    }
  // Columns, left sides before right sides.
  for (int64_t x = b.Min.X; x < b.Max.X && !over; ++x)
    for (int64_t d : {-1, 1}) {
      // The same scan with the axes swapped; the two pixels above give a left edge (3,5)-(3,6) and
      // a right edge (5,5)-(5,6).
      for (int64_t y = b.Min.Y; y < b.Max.Y && !over;) {
        if (!s->Contains(x, y) || s->Contains(x + d, y)) {
          ++y;
          continue;
        }
        int64_t e = y + 1;
        while (e < b.Max.Y && s->Contains(x, e) && !s->Contains(x + d, e)) ++e;
        const int64_t X = d < 0 ? x : x + 1;
        if (!emit({X, y}, {X, e})) break;
        y = e;
      }
      if (over) break;
    }
  if (!over) return {out, false};
  // Replaces the partial list, since a border cut off at the limit would show gaps.
  out = {{{b.Min.X, b.Min.Y}, {b.Max.X, b.Min.Y}},
         {{b.Max.X, b.Min.Y}, {b.Max.X, b.Max.Y}},
         {{b.Max.X, b.Max.Y}, {b.Min.X, b.Max.Y}},
         {{b.Min.X, b.Max.Y}, {b.Min.X, b.Min.Y}}};
  return {out, true};
}

void artPanel::drawSelection(ui::core::Context& c, art::Point p, float x, float y, float w, float h) {
  artView& v = *view;
  const art::SelectionRef& sel = model->Session->Selection;
  // The cache holds the selection value itself, so a new value made at a freed address
  // still counts as new.
  if (sel != v.outlineSelection) {
    auto [edges, simplified] = artSelectionOutline(sel.get());
    v.outline = std::move(edges);
    v.outlineSimplified = simplified;
    v.outlineSelection = sel;
  }
  c.PushClip({x, y, w, h});
  const float zoom = v.viewport.Zoom;
  const float cx = x + w / 2, cy = y + h / 2;
  auto screen = [&](double px, double py) {
    // Subtracts the centre in double before narrowing to float. At zoom 8 with centre X 16, X 20
    // lands 32 units right of the middle.
    return Vec2{float((px - double(v.viewport.Center.X)) * double(zoom)) + cx,
                float((py - double(v.viewport.Center.Y)) * double(zoom)) + cy};
  };
  // Divides by the UI scale, giving 0.5 units at scale 2; a scale of zero or less counts as 1.
  const float thick = 1.0f / (c.Scale() > 0 ? c.Scale() : 1);
  const auto col = c.Theme.Accent;
  auto line = [&](Vec2 a, Vec2 b) { c.List().Line(a.X, a.Y, b.X, b.Y, thick, col); };
  for (const artSelectionEdge& e : v.outline)
    line(screen(double(e.a.X), double(e.a.Y)), screen(double(e.b.X), double(e.b.Y)));
  if (v.selecting) {
    if (v.selectionTool == ToolLasso) {
      const auto& pts = v.selectionPoints;
      for (size_t i = 1; i < pts.size(); ++i)
        line(screen(double(pts[i - 1].X), double(pts[i - 1].Y)), screen(double(pts[i].X), double(pts[i].Y)));
      // Closes the lasso back to its first point.
      if (pts.size() >= 2)
        line(screen(double(pts.back().X), double(pts.back().Y)), screen(double(pts[0].X), double(pts[0].Y)));
    } else {
      const double minX = double(std::min(v.selectionStart.X, p.X)), maxX = double(std::max(v.selectionStart.X, p.X));
      const double minY = double(std::min(v.selectionStart.Y, p.Y)), maxY = double(std::max(v.selectionStart.Y, p.Y));
      if (v.selectionTool == ToolEllipseSelection) {
        // Drag points name whole pixels, hence the + 1: from 2 to 5 the centre is 4 and the radius
        // 2, covering 2 to 6.
        const double ox = (minX + maxX + 1) / 2, oy = (minY + maxY + 1) / 2;
        const double rx = (maxX - minX + 1) / 2, ry = (maxY - minY + 1) / 2;
        Vec2 prev = screen(ox + rx, oy);
        // Starts at angle 0 and draws 48 chords, the last ending back at the start.
        for (int i = 1; i <= 48; ++i) {
          const double t = double(i) * 2 * std::numbers::pi / 48;
          const Vec2 next = screen(ox + std::cos(t) * rx, oy + std::sin(t) * ry);
          line(prev, next);
          prev = next;
        }
      } else {
        const Vec2 a = screen(minX, minY), b = screen(maxX + 1, maxY + 1);
        c.List().RectOutline({a.X, a.Y, b.X - a.X, b.Y - a.Y}, col, thick);
      }
    }
  }
  c.PopClip();
}

}  // namespace vorn::modules::render2d::editor
