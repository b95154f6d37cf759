// Virtual lists, tree rows and their guides, collapsible headers and scroll bars.
#include <algorithm>
#include <cmath>

#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

// Scrolls just enough to show the row and leaves scroll alone when it is already in view. With
// scroll 0 and a view of 100, a row at 120 of height 20 gives 40. The bottom is tested last, so a
// row taller than the view is aligned to its lower end.
void EnsureVisible(float& scroll, float rowTop, float rowH, float viewH) {
  if (rowTop < scroll) scroll = rowTop;
  if (rowTop + rowH > scroll + viewH) scroll = rowTop + rowH - viewH;
}

// Calls fn just for the rows that meet the view, so the cost follows the view and not n. The wheel
// is applied and scroll clamped before the rows are placed; the thumb comes after them, so a drag
// moves the rows in the next frame.
void VirtualList(Context& c, ID id, Rect r, int64_t n, float rowH, float& scroll, FnRef<void(int64_t, Rect)> fn) {
  const float H = float(std::max<int64_t>(n, 0)) * rowH;
  const float M = std::max(0.0f, H - r.H);
  if (c.MouseOver(id, r)) {
    const float d = c.ScrollY(3 * rowH);
    if (d != 0) scroll -= d;
  }
  // Done on each call, so a list that became shorter cannot stay scrolled past its end.
  scroll = std::clamp(scroll, 0.0f, M);
  const bool bar = H > r.H;
  const float w = bar ? r.W - c.Theme.ScrollbarW : r.W;
  c.PushClip({r.X, r.Y, w, r.H});
  if (rowH > 0 && n > 0) {
    const auto first = int64_t(scroll / rowH);
    // With rows of 20, a view of 100 and scroll 50, rows 2 to 7 are drawn, the first starting 10
    // above the view. The 1 adds the row cut by the lower edge; n bounds the end.
    const int64_t end = std::min<int64_t>(n, int64_t((scroll + r.H) / rowH) + 1);
    for (int64_t i = first; i < end; ++i) fn(i, {r.X, r.Y + float(i) * rowH - scroll, w, rowH});
  }
  c.PopClip();
  if (!bar) return;
  const float sw = c.Theme.ScrollbarW;
  c.Rect({r.X + w, r.Y, sw, r.H}, c.Theme.PanelAlt);
  // The thumb's share of the bar is the view's share of the content, but at least 20 so it can be
  // grabbed. For a view of 100 over 2000 it is 20, not 5, which leaves a travel of 80.
  const float t = std::max(20.0f, r.H * r.H / H);
  const float travel = r.H - t;
  const Rect thumb{r.X + w + 1, r.Y + (M > 0 ? scroll / M : 0) * travel, sw - 2, t};
  // The thumb needs an ID apart from the list's, so its hover and drag are tracked separately.
  const ID tid = core::IDSeq(id, 1);
  const auto [dragging, d] = c.Drag(tid, thumb);
  // One unit of pointer travel scrolls M / travel, here 1900 / 80. The height test keeps travel
  // above zero for the division.
  if (dragging && d.Y != 0 && r.H > t) scroll = std::clamp(scroll + d.Y * M / travel, 0.0f, M);
  const bool lit = c.Hot() == tid || c.Active() == tid;
  c.List().RoundRect(thumb, (sw - 2) / 2, lit ? c.Theme.WidgetHot : c.Theme.Widget, draw::CornersAll);
}

namespace {
void treeGuides(Context& c, Rect r, const TreeRow& row, float lx) {
  const Color g = c.Theme.TreeGuide;
  const float ind = c.Theme.Indent;
  // Bit i of Lines says whether ancestor column i continues through this row. The cap keeps the
  // shift below 64. The row's own column is drawn separately below, which needs Depth of at least
  // 1.
  const int anc = std::min(row.Depth - 1, 64);
  for (int i = 0; i < anc; ++i)
    if ((row.Lines >> i) & 1) c.Rect({std::trunc(r.X + float(i) * ind + ind / 2), r.Y, 1, r.H}, g);
  const float cx = std::trunc(r.X + float(row.Depth - 1) * ind + ind / 2);
  const float my = std::trunc(r.Y + r.H / 2);
  // The last child's line stops at the branch, giving a corner instead of a tee; the 1 covers the
  // branch's own thickness.
  c.Rect({cx, r.Y, 1, row.Last ? my - r.Y + 1 : r.H}, g);
  // A parent's branch ends just inside its arrow's slot; a leaf has no arrow, so the branch runs
  // across the whole slot.
  const float e = row.HasChildren ? lx + 2 : lx + ind;
  c.Rect({cx + 1, my, std::max(0.0f, e - cx - 1), 1}, g);
}
}  // namespace

// Reports what happened and draws the row; it changes neither the open state nor the selection,
// which are left to the caller.
TreeResult TreeRowRect(Context& c, ID id, Rect r, const TreeRow& row) {
  TreeResult res;
  const float ind = c.Theme.Indent;
  const float lx = r.X + float(row.Depth) * ind;
  const ID eid = id ^ 0x5bd1e995ull;
  const Rect er{lx, r.Y, ind + 2, r.H};
  // The arrow is tested first, under its own ID, because its rectangle lies inside the row's: a
  // press on it toggles without also pressing the row.
  if (row.HasChildren && c.Pressed(eid, er)) {
    res.Toggled = true;
  } else if (c.Pressed(id, r)) {
    res.Pressed = true;
    res.DoubleClicked = c.DoubleClicked(id);
  }
  // A click needs the row to be still active and the pointer over it at release, whereas Pressed
  // is reported as soon as the button goes down.
  if (c.Active() == id && c.MouseReleased(0) && c.Hit(r)) res.Clicked = true;
  res.RightClicked = c.RightClicked(id, r);
  if (row.Selected)
    c.Rect(r, row.Focused ? c.Theme.Selection : c.Theme.SelectionDim);
  else if (c.Hot() == id)
    c.Rect(r, c.Theme.WidgetHot);
  if (row.Guides && row.Depth > 0) treeGuides(c, r, row, lx);
  if (row.HasChildren) Chevron(c, row.Open, er, c.Hot() == eid ? c.Theme.Text : c.Theme.TextDim);
  const Color lc = row.Disabled ? c.Theme.TextDisabled : c.Theme.Text;
  const Color ic = row.Disabled ? c.Theme.TextDisabled : c.Theme.TextDim;
  // The arrow's slot is skipped for leaves too, so labels at one depth line up.
  float tx = lx + ind + 4;
  if (!row.Icon.empty() && HasIcon(c, row.Icon)) {
    IconAt(c, row.Icon, {tx, r.Y + r.H / 2 - 8, 16, 16}, ic);
    tx += 20;
  } else if (row.Dot) {
    c.List().RoundRect({tx + 5, r.Y + r.H / 2 - 3, 6, 6}, 3, c.Theme.TextDisabled, draw::CornersAll);
    tx += 20;
  }
  c.List().Text(row.Label, tx, r.Y + (r.H - c.LineHeight()) / 2, lc);
  return res;
}

bool TreeNode(Context& c, ID id, std::string_view label, bool& open, bool selected) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  bool clicked = c.Clicked(id, r);
  // The square at the left end, as wide as the row is high, toggles the node. Such a click is
  // swallowed, so the return value means the label was clicked.
  if (clicked && c.Mouse().X < r.X + r.H) {
    open = !open;
    clicked = false;
  }
  if (selected)
    c.Rect(r, c.Theme.WidgetDown);
  else if (c.Hot() == id)
    c.Rect(r, c.Theme.WidgetHot);
  const float ty = textY(c, r.X, r.Y, r.W, r.H);
  c.List().Text(open ? "-" : "+", r.X + 3, ty, c.Theme.TextDim);
  c.List().Text(label, r.X + r.H, ty, c.Theme.Text);
  return clicked;
}

void ScrollBar(Context& c, ID id, float& scroll, ScrollState& st, Rect r, float content, float view) {
  const float M = std::max(0.0f, content - view);
  // When everything fits there is nothing to draw, and an old offset is reset so the content
  // returns to its start.
  if (M <= 0 || r.H <= 0) {
    scroll = 0;
    return;
  }
  c.List().RoundRect(r, r.W / 2, c.Theme.PanelAlt, draw::CornersAll);
  const bool pressed = c.Pressed(id, r);
  // A view of 200 over 1000 on a track of 200 gives a thumb of 40, a travel of 160 and M of 800.
  const float t = std::min(r.H, std::max(24.0f, view * r.H / content));
  const float travel = r.H - t;
  float ty = r.Y + scroll / M * travel;
  if (pressed) {
    const float my = c.Mouse().Y;
    // Keeps the distance from the thumb's top to the pointer so the thumb does not jump when
    // grabbed. A press elsewhere on the track uses half the thumb, which centres it on the
    // pointer.
    st.grab = my >= ty && my < ty + t ? my - ty : t / 2;
    c.CaptureMouse(id);
  }
  if (c.Active() == id) {
    if (c.Input() == nullptr || !c.MouseDown(0)) {
      c.ReleaseMouse();
    } else if (travel > 0) {
      // Computed from the pointer's position, not summed movements, so going past an end and back
      // loses nothing. With the sizes above, a pointer 100 down the track and a grab of 20 give 80
      // / 160 * 800 = 400.
      scroll = std::clamp((c.Mouse().Y - r.Y - st.grab) / travel * M, 0.0f, M);
      // Recomputed so the thumb is drawn at its new place in this frame.
      ty = r.Y + scroll / M * travel;
    }
  }
  const bool lit = c.Hot() == id || c.Active() == id;
  c.List().RoundRect({r.X + 1, ty, r.W - 2, t}, (r.W - 2) / 2, lit ? c.Theme.WidgetHot : c.Theme.Widget,
                     draw::CornersAll);
}

}  // namespace vorn::ui::widgets
