/*
 * Moves a drag through three flags: Source arms pending_ on a press and later turns it into
 * active_, Target tests an active drag against a rectangle and hands the payload out, and Frame
 * ends a drag that is still active once the button is up. Because Frame cancels in the very frame
 * of the release, Target calls have to come before it. reset is the common way back to idle.
 */
#include "vorn/ui/dnd/dnd.hpp"

#include "vorn/render/text/text.hpp"

namespace vorn::ui::dnd {

namespace {
// Half-open, so a point on the border shared by two adjoining rectangles hits just one of them.
bool dndInside(const core::mathx::Rect& r, core::Vec2 p) {
  return r.X <= p.X && p.X < r.X + r.W && r.Y <= p.Y && p.Y < r.Y + r.H;
}
}  // namespace

void State::reset() {
  payload_ = {};
  source_ = 0;
  start_ = pos_ = {};
  pending_ = active_ = external_ = false;
}

void State::Source(core::Context& c, core::ID id, std::string_view kind, std::string_view label, Value data) {
  // The payload is captured once, at the press; later calls with the same id only measure how far
  // the pointer went.
  if (!active_ && id == c.Active() && c.MousePressed(0)) {
    payload_ = {std::string(kind), std::string(label), std::move(data)};
    source_ = id;
    start_ = c.Mouse();
    pending_ = true;
  }
  if (!pending_ || id != source_) return;
  if (c.Input() == nullptr || !c.MouseDown(0)) {
    pending_ = false;
    return;
  }
  if (c.Mouse().Sub(start_).Len() > 6) {
    pending_ = false;
    active_ = true;
    c.CaptureMouse(id);
    trace("drag started", payload_);
  }
}

void State::External(std::string_view kind, std::string_view label, Value data, float x, float y) {
  reset();
  payload_ = {std::string(kind), std::string(label), std::move(data)};
  pos_ = {x, y};
  active_ = external_ = true;
}

bool State::Hovering(const core::Context& c, core::mathx::Rect r) const {
  if (!active_) return false;
  const core::Vec2 p = Pos(c);
  if (!dndInside(r, p)) return false;
  // Without a clip ok is false and r alone decides; otherwise the part of a target outside the
  // clip cannot be hit.
  const auto [clip, ok] = c.ClipRect();
  return !ok || dndInside(clip, p);
}

std::pair<Payload, bool> State::Target(core::Context& c, std::span<const std::string_view> kinds, core::mathx::Rect r) {
  if (!Hovering(c, r)) return {{}, false};
  bool accepted = kinds.empty();
  for (std::string_view k : kinds) accepted = accepted || k == payload_.Kind;
  if (!accepted) {
    c.List().RectOutline(r, c.Theme.Error, 2);
    c.SetCursorShape(core::CursorNotAllowed);
    return {{}, false};
  }
  c.List().Rect(r, c.Theme.DropTarget);
  c.List().RectOutline(r, c.Theme.Accent, 1);
  // An external drag has no button to wait for, so the first accepting target under it takes it at
  // once.
  if (!external_ && (c.Input() == nullptr || !c.MouseReleased(0))) return {{}, false};
  // Copied before reset clears payload_; with active_ then false, a second target in this frame
  // gets nothing.
  dnd::Payload p = payload_;
  if (!external_) c.ReleaseMouse();
  trace("dropped", p);
  reset();
  return {std::move(p), true};
}

void State::Frame(core::Context& c) {
  if (!active_) return;
  if (!external_ && c.Input() != nullptr && c.MouseDown(0)) {
    // An empty label only suppresses the hint; the drag goes on.
    if (payload_.Label.empty()) return;
    draw::List& l = c.List();
    l.PushLayer(3);
    const float lw = c.Font() != nullptr ? c.Font()->Measure(payload_.Label).X : 0;
    const core::mathx::Rect box{c.Mouse().X + 14, c.Mouse().Y + 10, lw + 2 * c.Theme.Padding, c.Theme.RowHeight};
    l.Rect(box, c.Theme.PanelAlt);
    l.RectOutline(box, c.Theme.Accent, 1);
    l.Text(payload_.Label, box.X + c.Theme.Padding, box.Y + (c.Theme.RowHeight - c.LineHeight()) * 0.5f,
           c.Theme.Text);
    l.PopLayer();
    return;
  }
  if (!external_) c.ReleaseMouse();
  const dnd::Payload p = payload_;
  trace("drag cancelled, no target accepted it", p);
  reset();
}

}  // namespace vorn::ui::dnd
