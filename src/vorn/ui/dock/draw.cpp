// Drawing the dock: tab strips, splitters, panels, floating windows, the maximised view,
// the tab menu and the tab drag with its drop zones.
#include <algorithm>
#include <cmath>

#include "vorn/core/check/check.hpp"

#include "vorn/render/text/text.hpp"
#include "vorn/ui/dock/dock.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::dock {

namespace w = widgets;

namespace {
core::ID dockSplitID(NodeID id) { return core::IDSeq(core::IDOf("dock.split"), int64_t(id)); }
core::ID dockMenuID() {
  static const core::ID id = core::IDOf("dock.menu");
  return id;
}
// Keyed by panel and not by index, so a window keeps its widget ids when raising it reorders
// floats_.
core::ID dockFloatID(std::string_view panel) { return core::HashBytes(core::IDOf("dock.float/"), panel); }
// Without a font text measures 0, and the callers fall back to their fixed paddings.
float dockMeasure(core::Context& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }
bool dockInRect(const Rect& r, Vec2 p) { return r.X <= p.X && p.X < r.X + r.W && r.Y <= p.Y && p.Y < r.Y + r.H; }
}  // namespace

// An unset Title and one that returns an empty string both fall back to the panel id, so a tab is
// not left blank.
std::string Tree::title(std::string_view p) const {
  std::string t = Title ? Title(p) : std::string();
  return t.empty() ? std::string(p) : t;
}
std::string Tree::icon(std::string_view p) const { return Icon ? Icon(p) : std::string(); }
bool Tree::dirty(std::string_view p) const { return Dirty ? Dirty(p) : false; }

// Theme sizes and bounds_ come first because layout and clamping read them. Docked nodes are drawn
// before the floating windows, and updateDrag follows both, so a drop rearranges the tree only
// after the walk over it is over. While a panel is maximised, neither the tree nor the floating
// windows are drawn and no tab drag advances.
void Tree::Draw(core::Context& c, Rect r, const DrawFn& draw) {
  if (c.Theme.TabHeight > 0) tabH_ = c.Theme.TabHeight;
  if (c.Theme.SplitterW > 0) gap_ = c.Theme.SplitterW;
  bounds_ = r;
  checkMax();
  if (!max_.empty()) {
    drawMax(c, draw, r);
  } else {
    layout(root_, r);
    drawNode(c, root_, draw);
    drawFloats(c, draw);
    updateDrag(c);
  }
  drawMenu(c);
  VORN_VALIDATE(Validate());
}

void Tree::drawNode(core::Context& c, NodeID id, const DrawFn& draw) {
  dock::Node* n = node(id);
  if (n == nullptr) return;
  if (n->Kind == KindSplit) {
    const NodeID a = n->First, b = n->Second;
    drawNode(c, a, draw);
    drawNode(c, b, draw);
    // Looked up again, since the draw callback of a panel may have changed the tree and removed
    // this split. The splitter comes after both children because its grab area reaches 2 pixels
    // into each.
    if (dock::Node* s = node(id)) drawSplitter(c, *s);
    return;
  }
  drawTabs(c, *n, draw);
}

void Tree::drawSplitter(core::Context& c, dock::Node& s) {
  const Rect h = handleRect(s);
  const core::ID id = dockSplitID(s.ID);
  const auto [dragging, d] = c.Drag(id, {h.X - 2, h.Y - 2, h.W + 4, h.H + 4});
  if (dragging) {
    const float dm = s.Axis == AxisY ? d.Y : d.X;
    const float avail = (s.Axis == AxisY ? s.Rect.H : s.Rect.W) - gap_;
    if (avail > 0 && dm != 0) {
      // A pending initial size would replace the ratio at a later layout, so the user's drag
      // discards it.
      s.initial.reset();
      // The smallest share of either child. With avail 396 and MinSize 80 it is 0.202, which
      // allows ratios from 0.202 to 0.798; with avail 100 it is capped at 0.45, because 0.8 would
      // put the lower limit of the clamp above the upper.
      const float m = std::min(0.45f, MinSize / avail);
      s.Ratio = std::clamp(s.Ratio + dm / avail, m, 1 - m);
      changed_ = true;
      // Lays out this subtree at once, so that the rest of the frame, such as the drop zones, sees
      // the new rectangles.
      layout(s.ID, s.Rect);
    }
  }
  if (c.Hot() == id || c.Active() == id) {
    c.Rect(h, c.Theme.AccentDim);
    c.SetCursorShape(s.Axis == AxisY ? core::CursorResizeV : core::CursorResizeH);
  } else {
    c.Rect(h, c.Theme.Background);
  }
}

// Has to agree with tabLabel: 22 is a 16 wide icon and its gap, 12 is the room of the dirty dot.
// At this width tabLabel has 4 pixels more than the title needs, so nothing is elided.
float Tree::tabWidth(core::Context& c, std::string_view p) const {
  float wd = dockMeasure(c, title(p)) + 2 * c.Theme.Padding + 8;
  if (!icon(p).empty()) wd += 22;
  if (dirty(p)) wd += 12;
  return wd;
}

// Fills tabW_ with one width per tab, in the order of tabs, and shrinks them in proportion when
// they do not fit in room.
void Tree::fitTabs(core::Context& c, const std::vector<std::string>& tabs, float room) {
  tabW_.clear();
  float sum = 0;
  for (const auto& p : tabs) {
    tabW_.push_back(tabWidth(c, p));
    sum += tabW_.back() + 1;
  }
  if (tabs.empty() || room >= sum) return;
  const float n = float(tabs.size());
  // The 1 pixel gaps do not shrink, so n is taken off both sides. Tabs of 200 and 120 make sum
  // 322; in a room of 242 the factor is 240 / 320 = 0.75, giving 150 and 90. The lower limit keeps
  // tabs clickable, and may push the total past room, where the strip's clip cuts it off.
  for (float& wd : tabW_) wd = std::max(wd * (room - n) / (sum - n), 2 * c.Theme.Padding + 46);
}

void Tree::tabLabel(core::Context& c, std::string_view p, float x, float y, float wd, float h, core::Color col) {
  float cx = x + c.Theme.Padding + 4;
  const std::string ic = icon(p);
  if (!ic.empty()) {
    w::IconAt(c, ic, {cx, y + h / 2 - 8, 16, 16}, col);
    cx += 22;
  }
  const bool d = dirty(p);
  float room = x + wd - cx - c.Theme.Padding;
  if (d) room -= 12;
  const std::string t = title(p);
  const std::string_view label = w::fitLabel(c, t, room);
  c.List().Text(label, cx, y + (h - c.LineHeight()) / 2, col);
  if (d) {
    c.List().RoundRect({cx + dockMeasure(c, label) + 6, y + 2 + (h - 6) / 2, 6, 6}, 3, col, draw::CornersAll);
  }
}

// Remembers the panel in menu_ for drawMenu, which runs at the end of Draw and has no other way to
// know which tab was clicked.
void Tree::openMenu(core::Context& c, std::string_view panel, bool floating) {
  menu_ = {std::string(panel), floating};
  c.CloseAllPopups();
  c.OpenPopup(dockMenuID(), c.Mouse());
}

void Tree::drawTabs(core::Context& c, dock::Node& n, const DrawFn& draw) {
  const Rect r = n.Rect;
  const Rect strip{r.X, r.Y, r.W, tabH_};
  c.Rect(strip, c.Theme.Header);
  c.PushClip(strip);
  fitTabs(c, n.Tabs, r.W);
  float tx = r.X;
  for (size_t i = 0; i < n.Tabs.size(); ++i) {
    const std::string p = n.Tabs[i];
    const float wd = i < tabW_.size() ? tabW_[i] : 0;
    const core::ID id = tabID(p);
    const Rect tr{tx, r.Y, wd, tabH_};
    // A tab is shown on the press, not the release. The same press also arms a drag, which stays
    // pending until updateDrag sees enough movement; a double click toggles the maximised view and
    // arms none.
    if (c.Pressed(id, tr)) {
      if (n.Active != int(i)) {
        n.Active = int(i);
        changed_ = true;
      }
      if (c.DoubleClicked(id))
        ToggleMaximize(p);
      else
        drag_ = {p, n.ID, c.Mouse(), id, true, false};
    }
    if (c.RightClicked(id, tr)) openMenu(c, p, false);
    const bool active = n.Active == int(i);
    const core::Color fill = active ? c.Theme.TabActive : (c.Hot() == id ? c.Theme.TabHot : c.Theme.Tab);
    c.List().RoundRect({tx, r.Y + 3, wd, tabH_ - 3}, c.Theme.Radius.Tab, fill,
                       draw::CornerTopLeft | draw::CornerTopRight);
    core::Color col = c.Theme.TextDim;
    if (active) {
      c.Rect({tx, r.Y + tabH_ - 2, wd, 2}, c.Theme.Accent);
      col = c.Theme.Text;
    }
    tabLabel(c, p, tx, r.Y, wd, tabH_, col);
    tx += wd + 1;
  }
  c.PopClip();
  const Rect body = content(r);
  c.Rect(body, c.Theme.Panel);
  auto [ap, ok] = n.ActivePanel();
  if (ok && body.W > 0 && body.H > 0) {
    // A copy, because the view from ActivePanel points into the node, which the draw callback may
    // change while it runs.
    const std::string p(ap);
    c.PushClip(body);
    // The scope is named after the panel, as in drawFloats and drawMax, so widget ids do not
    // depend on the node that holds it.
    c.PushID(p);
    draw(p, body);
    c.PopID();
    c.PopClip();
  }
}

void Tree::drawMenu(core::Context& c) {
  if (!c.BeginPopup(dockMenuID(), 180)) return;
  // Checked again because the panels drawn since the start of Draw may have changed what is docked
  // or floating.
  checkMax();
  const std::string p = menu_.panel;
  if (max_ == p) {
    if (w::Entry(c, c.Tr("editor.dock.restore_layout", "Restore Layout"), "Shift+Space", "", "", true, false, false)) ToggleMaximize(p);
  } else if (w::Entry(c, c.Tr("editor.dock.maximize", "Maximize"), "Shift+Space", "", "", true, false, false)) {
    ToggleMaximize(p);
  }
  // Offered only for a docked panel in the normal layout; while maximised, the panel has to be
  // restored first.
  if (!menu_.floating && max_.empty() && w::Entry(c, c.Tr("editor.dock.float", "Float"), c.Tr("editor.dock.float_keys", "Shift+drag"), "", "", true, false, false))
    Float(p, c.Mouse());
  if (menu_.floating && w::Entry(c, c.Tr("editor.dock.dock", "Dock"), "", "", "", true, false, false)) dockBack(p);
  if (w::Entry(c, c.Tr("editor.dock.close", "Close"), "", "", "", true, false, false)) close(p);
  c.EndPopup();
}

// Finds the tab node under p and the side a drop there means; false when there is no node with an
// area. The tab strip counts as the centre. Edge zones are a quarter of the body deep, at most 80:
// a node of 400 by 300 with a strip of 24 has side zones of 80 and top and bottom zones of 276 / 4
// = 69.
std::pair<std::pair<NodeID, Side>, bool> Tree::dropTarget(Vec2 p) const {
  const dock::Node* n = Node(leafAt(root_, p));
  if (n == nullptr || !(n->Rect.W > 0) || !(n->Rect.H > 0)) return {{0, SideCenter}, false};
  const Rect r = n->Rect;
  const float top = r.Y + tabH_;
  if (p.Y < top) return {{n->ID, SideCenter}, true};
  const float ex = std::min(r.W / 4, 80.0f);
  const float bodyH = std::max(r.H - tabH_, 0.0f);
  const float ey = std::min(bodyH / 4, 80.0f);
  const float dl = p.X - r.X, dr = r.X + r.W - p.X, dt = p.Y - top, db = top + bodyH - p.Y;
  Side side = SideCenter;
  // In a corner the nearest edge wins: 10 from the left and 5 below the strip gives SideTop. On a
  // tie the side tested first stays.
  float best = 1e9f;
  if (dl < ex) side = SideLeft, best = dl;
  if (dr < ex && dr < best) side = SideRight, best = dr;
  if (dt < ey && dt < best) side = SideTop, best = dt;
  if (db < ey && db < best) side = SideBottom;
  return {{n->ID, side}, true};
}

// The area to highlight for a drop, tab strip included; the split itself is made by DockPanel.
Rect Tree::zoneRect(const dock::Node& n, Side s) const {
  const Rect r = n.Rect;
  switch (s) {
    case SideLeft: return {r.X, r.Y, r.W / 2, r.H};
    case SideRight: return {r.X + r.W / 2, r.Y, r.W / 2, r.H};
    case SideTop: return {r.X, r.Y, r.W, r.H / 2};
    case SideBottom: return {r.X, r.Y + r.H / 2, r.W, r.H / 2};
    default: return r;
  }
}

void Tree::move(std::string_view panel, NodeID from, NodeID to, Side side) {
  if (from == to) {
    if (side == SideCenter) return;
    const dock::Node* n = Node(from);
    // Splitting a node off its own only tab would leave an empty node beside it, so nothing
    // happens.
    if (n == nullptr || n->Tabs.size() <= 1) return;
  }
  DockPanel(panel, to, side);
}

void Tree::updateDrag(core::Context& c) {
  if (!drag_.pending && !drag_.active) return;
  const Vec2 m = c.Mouse();
  // Shift or a pointer outside the dock means floating. It is worked out anew each frame, so the
  // user can change their mind until the release.
  const bool floatIntent = (c.Mods() & 1) != 0 || !dockInRect(bounds_, m);
  if (c.MouseDown(0)) {
    // A press that moves 6 pixels or less stays a click; capture is taken only once it is a real
    // drag.
    if (drag_.pending && m.Sub(drag_.start).Len() > 6) {
      drag_.pending = false;
      drag_.active = true;
      c.CaptureMouse(drag_.id);
    }
    if (drag_.active) {
      c.SetCursorShape(core::CursorMove);
      c.List().PushLayer(3);
      if (floatIntent) {
        // The offset and size that Float uses, so the preview shows where the window will land.
        const Rect f = clampFloat({m.X - 60, m.Y - 12, 560, 380});
        c.List().Rect(f, c.Theme.DropTarget);
        c.List().RectOutline(f, c.Theme.Accent, 1);
      } else if (auto [t, ok] = dropTarget(m); ok) {
        if (const dock::Node* n = Node(t.first)) c.List().Rect(zoneRect(*n, t.second), c.Theme.DropTarget);
      }
      const std::string t = title(drag_.panel);
      const Rect lb{m.X + 12, m.Y + 12, 2 * c.Theme.Padding + dockMeasure(c, t), tabH_};
      c.List().Rect(lb, c.Theme.TabActive);
      c.List().RectOutline(lb, c.Theme.Accent, 1);
      c.List().Text(t, m.X + 12 + c.Theme.Padding, m.Y + 12 + (tabH_ - c.LineHeight()) / 2, c.Theme.Text);
      c.List().PopLayer();
    }
    return;
  }
  if (drag_.active) {
    const auto [t, ok] = dropTarget(m);
    // Without a tab node to drop on, the panel floats at the pointer and is not lost.
    if (floatIntent || !ok)
      Float(drag_.panel, m);
    else
      move(drag_.panel, drag_.from, t.first, t.second);
    c.ReleaseMouse();
  }
  // Also forgets a press that was released before it became a drag.
  drag_ = {};
}

void Tree::drawFloats(core::Context& c, const DrawFn& draw) {
  // Closing, docking back and raising all change floats_, so the loop only notes the requests and
  // they are carried out after it.
  std::string closeReq, dockReq;
  int raiseIdx = -1;
  for (size_t j = 0; j < floats_.size(); ++j) {
    // Repeated each frame, so that windows are brought back when the dock area shrinks.
    floats_[j].Rect = clampFloat(floats_[j].Rect);
    const std::string p = floats_[j].Panel;
    const core::ID wid = dockFloatID(p);
    Rect r = floats_[j].Rect;
    c.BeginOverlay(1, r);
    c.Rect(r, c.Theme.Panel);
    c.Rect({r.X, r.Y, r.W, tabH_}, c.Theme.Header);
    const Rect closeR{r.X + r.W - tabH_, r.Y, tabH_, tabH_};
    const Rect dockR{r.X + r.W - 2 * tabH_, r.Y, tabH_, tabH_};
    if (c.Clicked(core::IDSeq(wid, 1), closeR)) closeReq = p;
    if (c.Clicked(core::IDSeq(wid, 2), dockR)) dockReq = p;
    const Rect titleR{r.X, r.Y, std::max(r.W - 2 * tabH_, 0.0f), tabH_};
    const auto [dragging, d] = c.Drag(wid, titleR);
    if (dragging && (d.X != 0 || d.Y != 0)) {
      floats_[j].Rect.X += d.X;
      floats_[j].Rect.Y += d.Y;
      changed_ = true;
    }
    if (c.DoubleClicked(wid)) dockReq = p;
    if (c.RightClicked(wid, titleR)) openMenu(c, p, true);
    c.List().Text(title(p), r.X + c.Theme.Padding + 4, r.Y + (tabH_ - c.LineHeight()) / 2, c.Theme.Text);
    w::IconAt(c, "view.dock", {dockR.X + 5, dockR.Y + 5, tabH_ - 10, tabH_ - 10}, c.Theme.TextDim);
    w::IconAt(c, "ui.close", {closeR.X + 5, closeR.Y + 5, tabH_ - 10, tabH_ - 10}, c.Theme.TextDim);
    // Read again after the title drag, so the body, the grip and the outline use the moved
    // position.
    r = floats_[j].Rect;
    const Rect body = content(r);
    if (body.W > 0 && body.H > 0) {
      c.PushClip(body);
      c.PushID(p);
      draw(p, body);
      c.PopID();
      c.PopClip();
    }
    const core::ID gid = core::IDSeq(wid, 3);
    const auto [resizing, g] = c.Drag(gid, {r.X + r.W - 12, r.Y + r.H - 12, 12, 12});
    if (resizing && (g.X != 0 || g.Y != 0)) {
      // The lower limits keep room for the title bar with its two buttons and for some content.
      floats_[j].Rect.W = std::max(floats_[j].Rect.W + g.X, 220.0f);
      floats_[j].Rect.H = std::max(floats_[j].Rect.H + g.Y, 140.0f);
      changed_ = true;
    }
    const bool lit = c.Hot() == gid || c.Active() == gid;
    if (lit) c.SetCursorShape(core::CursorResizeNWSE);
    const core::Color gc = lit ? c.Theme.Accent : c.Theme.Border;
    // Three dots up the corner's diagonal, at offsets (-9, -3), (-6, -6) and (-3, -9) from the
    // bottom right.
    for (int k = 0; k < 3; ++k)
      c.Rect({r.X + r.W - 9 + 3 * float(k), r.Y + r.H - 3 - 3 * float(k), 2, 2}, gc);
    c.Outline(r, c.Theme.Border);
    c.EndOverlay();
    // Later windows are drawn over earlier ones, so the last match is the topmost window under the
    // pointer.
    if (c.MousePressed(0) && dockInRect(r, c.Mouse())) raiseIdx = int(j);
  }
  // At most one change per frame, with close first: after a close or dock, raiseIdx might no
  // longer name the same window. Being last in floats_ is what puts a window on top, so a window
  // already there is left alone.
  if (!closeReq.empty()) {
    close(closeReq);
  } else if (!dockReq.empty()) {
    dockBack(dockReq);
  } else if (raiseIdx >= 0 && size_t(raiseIdx) + 1 != floats_.size()) {
    dock::Float f = std::move(floats_[size_t(raiseIdx)]);
    floats_.erase(floats_.begin() + raiseIdx);
    floats_.push_back(std::move(f));
    changed_ = true;
  }
}

void Tree::drawMax(core::Context& c, const DrawFn& draw, Rect r) {
  // A copy, because the double click and the restore button clear max_ while the panel is still to
  // be drawn in this frame.
  const std::string p = max_;
  c.Rect({r.X, r.Y, r.W, tabH_}, c.Theme.Header);
  const core::ID id = tabID(p);
  const float tw = tabWidth(c, p);
  const Rect tr{r.X, r.Y, tw, tabH_};
  if (c.Pressed(id, tr) && c.DoubleClicked(id)) max_.clear();
  // A floating panel can be maximised too, so the menu flag comes from floats_ and not from the
  // view.
  if (c.RightClicked(id, tr)) openMenu(c, p, floatIndex(p) >= 0);
  c.List().RoundRect({r.X, r.Y + 3, tw, tabH_ - 3}, c.Theme.Radius.Tab, c.Theme.TabActive,
                     draw::CornerTopLeft | draw::CornerTopRight);
  c.Rect({r.X, r.Y + tabH_ - 2, tw, 2}, c.Theme.Accent);
  tabLabel(c, p, r.X, r.Y, tw, tabH_, c.Theme.Text);
  const core::ID rid = core::IDSeq(id, 7);
  const Rect rb{r.X + r.W - tabH_, r.Y, tabH_, tabH_};
  if (c.Clicked(rid, rb)) max_.clear();
  w::IconAt(c, "view.dock", {rb.X + 5, rb.Y + 5, tabH_ - 10, tabH_ - 10},
            c.Hot() == rid ? c.Theme.Text : c.Theme.TextDim);
  w::TooltipAfter(c, rid, c.Tr("editor.dock.restore_tip", "Restore the layout (Shift+Space)"), 0.5);
  maxRect_ = {r.X, r.Y + tabH_, r.W, std::max(r.H - tabH_, 0.0f)};
  c.Rect(maxRect_, c.Theme.Panel);
  if (r.W > 0 && maxRect_.H > 0) {
    c.PushClip(maxRect_);
    c.PushID(p);
    draw(p, maxRect_);
    c.PopID();
    c.PopClip();
  }
}

}  // namespace vorn::ui::dock
