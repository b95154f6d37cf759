// The Animator's graph canvas: grid, Entry and Any State nodes, state boxes, transitions as
// curved arrows with their condition chips, the live state; selection, moves, new
// transitions dragged from a state's dot, panning, zooming and the graph menu.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "vorn/editor/panels/animator/animator.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animator {

namespace widgets = vorn::ui::widgets;
using vorn::core::mathx::Color;

namespace {

// Draws the graph each frame and turns mouse and key input into graph edits. Nodes are numbered: a
// state by its index, Entry as -1, Any State as -2. canvas() runs a frame in a fixed order:
// drawEdges() fills edges_ with screen-space curves, and edgeLabels() and hit() then read them.
// area_, cam_ and zoom_ define the view, which box() applies to each node for drawing and hit
// tests alike. Drags live in drag_ and touch the graph only on release, when the result of the
// edit goes to notify().
constexpr float kStateW = 150, kStateH = 40, kPillW = 96, kPillH = 28;

Vec2 canvasCentre(Rect r) { return {r.X + r.W / 2, r.Y + r.H / 2}; }
float canvasLen(Vec2 v) { return std::sqrt(v.X * v.X + v.Y * v.Y); }

// Where the ray from the box's centre toward p leaves the box.
Vec2 canvasRim(Rect r, Vec2 p) {
  // Scales the ray until it meets the nearer pair of sides. For a 150 by 40 box and a p 300 to the
  // right of its centre, sx is 75 / 300 = 0.25 and sy is infinite, so the result lies 75 to the
  // right, on the edge. A p inside the box gives a scale above 1 and is pushed outward. A p at the
  // centre has no direction and returns the centre.
  const Vec2 c = canvasCentre(r);
  const Vec2 d{p.X - c.X, p.Y - c.Y};
  if (d.X == 0 && d.Y == 0) return c;
  const float inf = std::numeric_limits<float>::infinity();
  const float sx = d.X != 0 ? std::abs(r.W / 2 / d.X) : inf;
  const float sy = d.Y != 0 ? std::abs(r.H / 2 / d.Y) : inf;
  const float s = std::min(sx, sy);
  return {c.X + d.X * s, c.Y + d.Y * s};
}

// Quadratic curve: p0 at t = 0, p2 at t = 1, and p1 only pulls. At t = 0.5 the weights are 0.25,
// 0.5 and 0.25, so the curve reaches half of the way to p1.
Vec2 canvasBezier(Vec2 p0, Vec2 p1, Vec2 p2, float t) {
  const float u = 1 - t;
  return {u * u * p0.X + 2 * u * t * p1.X + t * t * p2.X, u * u * p0.Y + 2 * u * t * p1.Y + t * t * p2.Y};
}

float canvasSegDist(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab{b.X - a.X, b.Y - a.Y};
  const float l2 = ab.X * ab.X + ab.Y * ab.Y;
  // Projects p onto the line as a fraction of ab. The clamp keeps the nearest point on the
  // segment, and a segment of zero length falls back to the distance to a.
  float t = l2 > 0 ? ((p.X - a.X) * ab.X + (p.Y - a.Y) * ab.Y) / l2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return canvasLen({p.X - (a.X + ab.X * t), p.Y - (a.Y + ab.Y * t)});
}

// Left and top edges count as inside, right and bottom do not, so a point on a shared edge belongs
// to one box.
bool canvasIn(Rect r, Vec2 p) { return p.X >= r.X && p.X < r.X + r.W && p.Y >= r.Y && p.Y < r.Y + r.H; }

// Strict comparisons, so rectangles that merely touch do not overlap.
bool canvasOverlap(Rect a, Rect b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

// The tip sits at q and points away from p. The two strokes run 10 pixels back and 5 to each side,
// whatever the zoom. Points less than a pixel apart give no usable direction, and dividing by
// their distance could blow up, so nothing is drawn.
void canvasHead(ui::core::Context& c, Vec2 p, Vec2 q, Color col) {
  const Vec2 d{q.X - p.X, q.Y - p.Y};
  const float l = canvasLen(d);
  if (l < 1) return;
  const Vec2 u{d.X / l, d.Y / l}, v{-u.Y, u.X};
  c.Line(q.X, q.Y, q.X - 10 * u.X + 5 * v.X, q.Y - 10 * u.Y + 5 * v.Y, 2, col);
  c.Line(q.X, q.Y, q.X - 10 * u.X - 5 * v.X, q.Y - 10 * u.Y - 5 * v.Y, 2, col);
}

Color canvasMix(Color a, Color b, float t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

}  // namespace

// Entry and Any State exist as soon as a graph is loaded. Other negative ids, such as the -3 that
// hit() gives for a transition, have to be turned down by isState().
bool Panel::nodeExists(int64_t node) const { return g_ && (node == -1 || node == -2 || isState(node)); }

// Gives the node's rectangle on screen. The caller must know that the graph is loaded and the node
// exists, since the state index is not checked here.
Rect Panel::box(int64_t node) const {
  float px = 0, py = 0, w = kStateW, h = kStateH;
  if (node == -1) {
    px = g_->EntryPos[0];
    py = g_->EntryPos[1];
    w = kPillW;
    h = kPillH;
  } else if (node == -2) {
    px = g_->AnyPos[0];
    py = g_->AnyPos[1];
    w = kPillW;
    h = kPillH;
  } else {
    px = g_->States[size_t(node)].Pos[0];
    py = g_->States[size_t(node)].Pos[1];
  }
  // Graph units to pixels: with area_.X at 200, the camera at 50 and zoom 2, a node at 100 lands
  // at 200 + 50 * 2 = 300.
  Rect r{area_.X + (px - cam_.X) * zoom_, area_.Y + (py - cam_.Y) * zoom_, w * zoom_, h * zoom_};
  // Previews a move. The offset is in pixels, so it is added after the zoom, and the arrows follow
  // because they are built from this box too.
  if (drag_.kind == dragMove && drag_.node == node) {
    r.X += drag_.off.X;
    r.Y += drag_.off.Y;
  }
  return r;
}

std::pair<Rect, bool> Panel::NodeRect(int64_t node) const {
  if (!nodeExists(node)) return {Rect{}, false};
  return {box(node), true};
}

// Uses the curve from the last drawEdges(). The point is at 0.3 rather than halfway, where
// edgeLabels() puts the chip. An edge whose ends coincide is a placeholder without a curve and
// reports false.
std::pair<Vec2, bool> Panel::EdgePoint(int64_t i) const {
  if (i < 0 || size_t(i) >= edges_.size()) return {Vec2{}, false};
  const edge& e = edges_[size_t(i)];
  if (e.a.X == e.b.X && e.a.Y == e.b.Y) return {Vec2{}, false};
  return {canvasBezier(e.a, e.c, e.b, 0.3f), true};
}

// menuID_ is set by the first right click, so until then there is no popup to ask about.
bool Panel::MenuOpen() const { return ui_ != nullptr && menuID_ != 0 && ui_->PopupOpen(menuID_); }

// Bounds cover both pills and the states, measured from stored positions in graph units.
void Panel::fit() {
  float x0 = std::min(g_->EntryPos[0], g_->AnyPos[0]), y0 = std::min(g_->EntryPos[1], g_->AnyPos[1]);
  float x1 = std::max(g_->EntryPos[0], g_->AnyPos[0]) + kPillW, y1 = std::max(g_->EntryPos[1], g_->AnyPos[1]) + kPillH;
  for (const auto& s : g_->States) {
    x0 = std::min(x0, s.Pos[0]);
    y0 = std::min(y0, s.Pos[1]);
    x1 = std::max(x1, s.Pos[0] + kStateW);
    y1 = std::max(y1, s.Pos[1] + kStateH);
  }
  const float bw = x1 - x0, bh = y1 - y0;
  // Leaves 30 pixels free on each side, within the zoom limits. Bounds of 300 by 200 in a 660 by
  // 460 area would fit at 2, which is cut to 1.2. The view is then 550 units wide, and the camera
  // starts (550 - 300) / 2 = 125 units left of the bounds to centre them.
  zoom_ = std::clamp(std::min((area_.W - 60) / std::max(bw, 1.0f), (area_.H - 60) / std::max(bh, 1.0f)), 0.5f, 1.2f);
  cam_ = {x0 - (area_.W / zoom_ - bw) / 2, y0 - (area_.H / zoom_ - bh) / 2};
}

void Panel::grid(ui::core::Context& c) {
  const float sp = 40 * zoom_;
  // Lines closer than 12 pixels would merge into a grey haze.
  if (sp < 12) return;
  auto col = c.Theme.Border;
  col.A *= 0.35f;
  // The remainder keeps the lines fixed to the graph while panning: at zoom 1 with the camera at
  // 50, fmod(-50, 40) is -10, so lines fall at -10, 30, 70. The first can start outside the area,
  // which relies on the clip pushed by canvas().
  for (float x = area_.X + std::fmod(-cam_.X * zoom_, sp); x < area_.X + area_.W; x += sp)
    c.Rect({x, area_.Y, 1, area_.H}, col);
  for (float y = area_.Y + std::fmod(-cam_.Y * zoom_, sp); y < area_.Y + area_.H; y += sp)
    c.Rect({area_.X, y, area_.W, 1}, col);
}

// Rebuilds edges_ with one entry per transition, in the same order, so an index into edges_ is
// also a transition index.
void Panel::drawEdges(ui::core::Context& c, int64_t live) {
  (void)live;
  const auto& th = c.Theme;
  edges_.clear();
  const anim::Graph& g = *g_;
  // The Entry arrow comes from g.Entry rather than from a transition, so it gets no slot in edges_
  // and can be neither picked nor labelled.
  if (isState(g.Entry)) {
    const Rect e = box(-1), s = box(g.Entry);
    const Vec2 a = canvasRim(e, canvasCentre(s)), b = canvasRim(s, canvasCentre(e));
    c.Line(a.X, a.Y, b.X, b.Y, 2, th.StateEntry);
    canvasHead(c, a, b, th.StateEntry);
  }
  for (size_t i = 0; i < g.Transitions.size(); ++i) {
    const auto& t = g.Transitions[i];
    // A transition needs a state as its target and a state or -1 (any) as its source. One that
    // fails still gets an empty edge, because skipping it would shift the indices of those after
    // it.
    if (!isState(t.To) || !(t.From < 0 || isState(t.From)) || t.From < -1) {
      edges_.push_back({});
      continue;
    }
    const bool any = t.From < 0;
    // Bend in pixels, non-zero only when another transition runs the opposite way between the same
    // two states. Without it the two arrows would lie on top of each other.
    float m = 0;
    if (!any)
      for (size_t j = 0; j < g.Transitions.size(); ++j)
        if (j != i && g.Transitions[j].From == t.To && g.Transitions[j].To == t.From) m = 34 * zoom_;
    const Rect sb = box(any ? -2 : t.From), tb = box(t.To);
    const Vec2 cs = canvasCentre(sb), ct = canvasCentre(tb);
    const Vec2 d{ct.X - cs.X, ct.Y - cs.Y};
    const float l = canvasLen(d);
    // Perpendicular to the direction of travel, so it flips for the reverse transition: a
    // rightward arrow gets (0, -1) and bows up, the leftward one gets (0, 1) and bows down.
    // Coincident centres give a zero vector instead of a division by zero.
    const Vec2 n = l > 0 ? Vec2{d.Y / l, -d.X / l} : Vec2{0, 0};
    // The rim points aim at a shifted midpoint, so a pair of opposite arrows also leaves and
    // enters the boxes at separate places.
    const Vec2 aim{(cs.X + ct.X) / 2 + n.X * m, (cs.Y + ct.Y) / 2 + n.Y * m};
    const Vec2 a = canvasRim(sb, aim), b = canvasRim(tb, aim);
    // With no bend the control point is the middle of the chord and the curve is a straight line.
    // With a bend of 34 it moves 47.6 pixels aside, and the curve itself bulges half of that,
    // 23.8.
    const Vec2 cp{(a.X + b.X) / 2 + n.X * 1.4f * m, (a.Y + b.Y) / 2 + n.Y * 1.4f * m};
    Color col = any ? th.StateAny : th.TextDim;
    if (sel_.kind == selTransition && sel_.index == int64_t(i)) col = th.Accent;
    Vec2 prev = a;
    for (int k = 1; k <= 12; ++k) {
      const Vec2 p = canvasBezier(a, cp, b, float(k) / 12);
      c.Line(prev.X, prev.Y, p.X, p.Y, 2, col);
      prev = p;
    }
    // Taking the direction from the curve's last tenth turns the head with the bend.
    canvasHead(c, canvasBezier(a, cp, b, 0.9f), b, col);
    edges_.push_back({conds_[i], a, cp, b});
  }
}

void Panel::edgeLabels(ui::core::Context& c) {
  if (zoom_ < 0.6f) return;
  const auto& th = c.Theme;
  // The node boxes are listed as taken first, so that chips do not cover nodes.
  chips_.clear();
  for (size_t i = 0; i < g_->States.size(); ++i) chips_.push_back(box(int64_t(i)));
  chips_.push_back(box(-1));
  chips_.push_back(box(-2));
  std::vector<size_t> order;
  // The index is checked because the selection may point past the transitions that now exist.
  const bool selected = sel_.kind == selTransition && sel_.index >= 0 && size_t(sel_.index) < edges_.size();
  // The selected transition goes first and skips the overlap test below, so its chip is shown even
  // over a node, and the others give way to it. Among the rest, the earlier transition wins the
  // space.
  if (selected) order.push_back(size_t(sel_.index));
  for (size_t i = 0; i < edges_.size(); ++i)
    if (!selected || i != size_t(sel_.index)) order.push_back(i);
  for (size_t i : order) {
    const edge& e = edges_[i];
    if (e.label.empty() || (e.a.X == e.b.X && e.a.Y == e.b.Y)) continue;
    const bool mine = selected && i == size_t(sel_.index);
    const Vec2 sz = c.TextSize(e.label);
    const Vec2 p = canvasBezier(e.a, e.c, e.b, 0.5f);
    const Rect chip{p.X - sz.X / 2 - 4, p.Y - sz.Y / 2 - 1, sz.X + 8, sz.Y + 2};
    if (!mine && std::any_of(chips_.begin(), chips_.end(), [&](const Rect& o) { return canvasOverlap(chip, o); }))
      continue;
    chips_.push_back(chip);
    c.Box(chip, 3, th.Background, th.Border);
    c.Text(e.label, chip.X + 4, chip.Y + 1, mine ? th.Text : th.TextDim);
  }
}

void Panel::canvas(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  area_ = r;
  // Zero is the request to frame the graph, made by Frame All. It must be met before anything is
  // drawn or hit, since other code divides by zoom_, and after area_ is set, since fit() measures
  // it.
  if (zoom_ == 0) fit();
  c.Rect(r, th.Background);
  c.PushClip(r);
  grid(c);
  int64_t live = -1;
  float progress = 0;
  if (d_.Live)
    if (Live* lv = d_.Live()) {
      // The running state is known by name, so it is matched to an index here. If nothing runs or
      // no name matches, live stays -1 and no box is highlighted.
      auto [name, p, running] = lv->State(node_);
      if (running)
        for (size_t i = 0; i < g_->States.size(); ++i)
          if (g_->States[i].Name == name) {
            live = int64_t(i);
            progress = p;
            break;
          }
    }
  // Arrows are drawn before the boxes, so a box covers any arrow passing behind it.
  drawEdges(c, live);
  if (drag_.kind == dragLink && nodeExists(drag_.node)) {
    const Vec2 from = canvasCentre(box(drag_.node));
    c.Line(from.X, from.Y, c.Mouse().X, c.Mouse().Y, 2, th.Accent);
  }
  auto pill = [&](int64_t node, const std::string& text, Color col, bool selected) {
    const Rect b = box(node);
    c.Box(b, b.H / 2, canvasMix(col, th.Background, 0.65f), selected ? th.Accent : col);
    c.TextIn(text, ui::core::AlignCenter, b, th.Text);
  };
  pill(-1, i18n::Tr("editor.animator.entry", "Entry"), th.StateEntry, sel_.kind == selEntry);
  pill(-2, i18n::Tr("editor.animator.any_state", "Any State"), th.StateAny, sel_.kind == selAny);
  for (size_t i = 0; i < g_->States.size(); ++i) {
    const Rect b = box(int64_t(i));
    Color border = th.Border;
    if (g_->Entry == int32_t(i)) border = th.StateEntry;
    // Tested last so that the selection colour wins over the entry colour.
    if (sel_.kind == selState && sel_.index == int64_t(i)) border = th.Accent;
    const bool isLive = live == int64_t(i);
    c.Box(b, 6, isLive ? th.Selection : th.CardBg, border);
    if (isLive) {
      c.List().RectOutline({b.X - 2, b.Y - 2, b.W + 4, b.H + 4}, th.Accent, 2);
      // A progress ring of 24 strokes, starting at the top and running clockwise. A stroke is
      // bright once progress reaches its end: at 0.5 strokes 1 to 12 are bright and 13 to 24
      // dimmed.
      const float cx = b.X + 12 * zoom_, cy = b.Y + b.H / 2, rr = 6 * zoom_;
      auto pt = [&](int k) {
        const double a = 2 * std::numbers::pi * k / 24;
        return Vec2{cx + rr * float(std::sin(a)), cy - rr * float(std::cos(a))};
      };
      for (int k = 1; k <= 24; ++k) {
        auto col = th.Accent;
        if (progress < float(k) / 24) col.A *= 0.3f;
        const Vec2 p0 = pt(k - 1), p1 = pt(k);
        c.Line(p0.X, p0.Y, p1.X, p1.Y, 2, col);
      }
    }
    c.PushClip(b);
    c.TextIn(g_->States[i].Name, ui::core::AlignCenter, b, th.Text);
    c.PopClip();
    // The dot straddles the right edge of the box and never shrinks below 6 pixels. hit() repeats
    // this size and position, so change both together or the dot will not react where it is drawn.
    const float s = std::max(8 * zoom_, 6.0f);
    c.RoundRect({b.X + b.W - s / 2, b.Y + b.H / 2 - s / 2, s, s}, s / 2, th.TextDim);
  }
  edgeLabels(c);
  c.PopClip();
  // Comes after the drawing, so hit() tests the edges_ of this frame. menus() follows so that it
  // sees a popup opened by this frame's right click.
  input(c);
  menus(c);
}

Panel::hitResult Panel::hit(Vec2 p) const {
  const float s = std::max(8 * zoom_, 6.0f);
  // Runs backwards because later states are drawn on top. States are tested before the pills, and
  // arrows come last since they lie beneath both.
  for (int64_t i = int64_t(g_->States.size()) - 1; i >= 0; --i) {
    const Rect b = box(i);
    // The dot goes before its box: its left half lies inside the box and would otherwise start a
    // move instead of a link.
    if (canvasIn({b.X + b.W - s / 2, b.Y + b.H / 2 - s / 2, s, s}, p)) return {{selState, i}, i, true};
    if (canvasIn(b, p)) return {{selState, i}, i, false};
  }
  if (canvasIn(box(-1), p)) return {{selEntry, 0}, -1, false};
  // Any State has no drawn dot, so its last 12 pixels act as one. Entry reports no dot at all, so
  // no transition can be dragged from it.
  if (const Rect a = box(-2); canvasIn(a, p)) return {{selAny, 0}, -2, p.X > a.X + a.W - 12};
  for (size_t i = 0; i < edges_.size(); ++i) {
    const edge& e = edges_[i];
    if (e.a.X == e.b.X && e.a.Y == e.b.Y) continue;
    Vec2 prev = e.a;
    // Eight straight pieces stand in for the curve. The reach of 5 is in screen pixels, so thin
    // arrows stay as easy to pick when zoomed out.
    for (int k = 1; k <= 8; ++k) {
      const Vec2 q = canvasBezier(e.a, e.c, e.b, float(k) / 8);
      if (canvasSegDist(p, prev, q) < 5) return {{selTransition, int64_t(i)}, -3, false};
      prev = q;
    }
  }
  return {};
}

void Panel::input(ui::core::Context& c) {
  const Vec2 m = c.Mouse();
  const uint64_t id = c.ID("canvas");
  const bool over = canvasIn(area_, m) && !c.MouseInOverlay();
  if (over) {
    const auto* in = c.Input();
    float o = 0;
    if (in != nullptr) {
      // The precise part of the wheel is taken out of the total and put back at a quarter
      // strength: a plain notch gives 1, while a precise movement of 2 gives 0.5.
      o = (in->Wheel().Y - in->WheelPrecise().Y) + 0.25f * in->WheelPrecise().Y;
      if (in->WheelFlipped()) o = -o;
    }
    if (o != 0) {
      const float z = std::clamp(zoom_ * std::pow(1.15f, o), 0.3f, 2.5f);
      // Keeps the graph point under the mouse in place. With the mouse 300 pixels in, going from
      // zoom 1 to 1.5 moves the camera by 300 - 200 = 100. Both lines need the old zoom_, so it is
      // replaced after them.
      cam_.X += (m.X - area_.X) / zoom_ - (m.X - area_.X) / z;
      cam_.Y += (m.Y - area_.Y) / zoom_ - (m.Y - area_.Y) / z;
      zoom_ = z;
    }
    if (c.MousePressed(2) && drag_.kind == dragNone) {
      drag_ = {dragPan, 0, m, {}, false};
      c.CaptureMouse(id);
    }
  }
  if (drag_.kind == dragNone && c.Pressed(id, area_)) {
    const hitResult h = hit(m);
    sel_ = h.sel;
    // A dot starts a link, a node's body a move, and empty canvas a pan. A transition is only
    // selected, with no drag.
    if (h.node > -3 && h.dot)
      drag_ = {dragLink, h.node, m, {}, false};
    else if (h.node > -3)
      drag_ = {dragMove, h.node, m, {}, false};
    else if (h.sel.kind == selNone)
      drag_ = {dragPan, 0, m, {}, false};
    if (drag_.kind != dragNone) c.CaptureMouse(id);
  }
  if (c.RightClicked(id, area_)) {
    const hitResult h = hit(m);
    sel_ = h.sel;
    // The menu keeps its own target, separate from the selection, and the place of the click,
    // where Add State will put the new state.
    menu_ = h.sel;
    menuAt_ = m;
    menuID_ = c.ID("graphmenu");
    c.CloseAllPopups();
    c.OpenPopup(menuID_, m);
  }
  dragging(c);
  // Requires that no widget holds the focus, so a key meant for a text field does not delete part
  // of the graph.
  if (c.Focus() == 0 && f_ != nullptr && f_->Focused && c.KeyPressed(76)) {
    if (sel_.kind == selState)
      notify(RemoveState(sel_.index));
    else if (sel_.kind == selTransition) {
      // The index is copied and the selection cleared first, because after the removal the same
      // index would name the next transition.
      const int64_t i = sel_.index;
      sel_ = {};
      notify(RemoveTransition(i));
    }
  }
}

void Panel::dragging(ui::core::Context& c) {
  if (drag_.kind == dragNone) return;
  const Vec2 m = c.Mouse();
  // A pan can be started with the left or the middle button and lasts while either is down. The
  // other drags follow the left button alone.
  const bool held = c.MouseDown(0) || (drag_.kind == dragPan && c.MouseDown(2));
  if (held) {
    const Vec2 off{m.X - drag_.start.X, m.Y - drag_.start.Y};
    // Once past 3 pixels the drag counts as moved, even if the mouse comes back. A shorter wobble
    // is treated as a click and moves nothing.
    if (canvasLen(off) > 3) drag_.moved = true;
    if (drag_.kind == dragMove) drag_.off = off;
    if (drag_.kind == dragPan) {
      const Vec2 dm = c.MouseDelta();
      // Pans by each frame's delta, while a move keeps the total offset from its start. Dividing
      // by the zoom keeps the graph under the mouse.
      cam_.X -= dm.X / zoom_;
      cam_.Y -= dm.Y / zoom_;
    }
    return;
  }
  // The drag is cleared before acting on it, so that box() stops adding the preview offset once
  // the edit changes the stored position.
  const dragState done = drag_;
  drag_ = {};
  c.ReleaseMouse();
  if (!nodeExists(done.node) && done.kind != dragPan) return;
  if (done.kind == dragMove && done.moved) {
    float px = 0, py = 0;
    if (done.node == -1) {
      px = g_->EntryPos[0];
      py = g_->EntryPos[1];
    } else if (done.node == -2) {
      px = g_->AnyPos[0];
      py = g_->AnyPos[1];
    } else {
      px = g_->States[size_t(done.node)].Pos[0];
      py = g_->States[size_t(done.node)].Pos[1];
    }
    // Pixels back to graph units: a drag of 60 pixels at zoom 2 moves the node by 30.
    notify(MoveState(done.node, px + done.off.X / zoom_, py + done.off.Y / zoom_));
  } else if (done.kind == dragLink) {
    const hitResult h = hit(m);
    // Only a drop on a state makes a transition. The source needs translating, as transitions
    // store Any State as -1 while the canvas calls it -2 and uses -1 for Entry.
    if (h.sel.kind == selState) notify(AddTransition(done.node == -2 ? -1 : done.node, h.node));
  }
}

void Panel::menus(ui::core::Context& c) {
  // Leaves before any entry is drawn when the popup is closed, so EndPopup() is reached only after
  // a successful BeginPopup().
  if (menuID_ == 0 || !c.BeginPopup(menuID_, 220)) return;
  const std::string del = i18n::Tr("editor.animator.del", "Del");
  if (menu_.kind == selState) {
    const int64_t a = menu_.index;
    // The graph may change while the menu is open, so the stored index is checked again and the
    // entries turn inactive if it no longer fits.
    const bool known = isState(a);
    if (widgets::Entry(c, i18n::Tr("editor.animator.set_as_entry", "Set as Entry"), "", "", "",
                       known && g_->Entry != int32_t(a), false, false))
      notify(SetEntry(a));
    if (widgets::Entry(c, i18n::Tr("editor.animator.delete_state", "Delete State"), del, "", "", known, false, false))
      notify(RemoveState(a));
  } else if (menu_.kind == selTransition) {
    const int64_t a = menu_.index;
    const int64_t n = int64_t(g_->Transitions.size());
    if (widgets::Entry(c, i18n::Tr("editor.animator.move_up", "Move Up"), "", "ui.move_up", "", a > 0 && a < n, false,
                       false))
      notify(MoveTransition(a, -1));
    if (widgets::Entry(c, i18n::Tr("editor.animator.move_down", "Move Down"), "", "ui.move_down", "", a + 1 < n, false,
                       false))
      notify(MoveTransition(a, 1));
    if (widgets::Entry(c, i18n::Tr("editor.animator.delete_transition", "Delete Transition"), del, "", "", a < n, false,
                       false))
      notify(RemoveTransition(a));
  } else {
    if (widgets::Entry(c, i18n::Tr("editor.animator.add_state", "Add State"), "", "ui.plus", "", true, false, false))
      notify(AddState((menuAt_.X - area_.X) / zoom_ + cam_.X, (menuAt_.Y - area_.Y) / zoom_ + cam_.Y));
    if (widgets::Entry(c, i18n::Tr("editor.animator.auto_layout", "Auto Layout"), "", "anim.graph", "", true, false,
                       false))
      notify(AutoLayout());
    // Only sets the request; the next canvas() call does the framing before anything divides by
    // zoom_.
    if (widgets::Entry(c, i18n::Tr("editor.animator.frame_all", "Frame All"), "", "", "", true, false, false)) zoom_ = 0;
  }
  c.EndPopup();
}

}  // namespace vorn::editor::panels::animator
