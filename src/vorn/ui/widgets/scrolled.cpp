// The scrolled column: the rest of the innermost clip below the layout cursor scrolls by
// the wheel while the pointer is over it, with a thin bar at its right edge once its
// content (measured in the previous frame) is taller than the view.
#include <algorithm>

#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

ScrollRegion BeginScrolled(Context& c, ID bar, Scrolled& s) {
  ScrollRegion r;
  auto [clip, clipped] = c.ClipRect();
  if (!clipped) return r;
  core::Cursor& cur = c.Cursor();
  r.c = &c;
  r.s = &s;
  r.bar = bar;
  r.x = cur.X;
  r.w = cur.W;
  r.top = cur.Y;
  r.view = std::max(0.0f, clip.Y + clip.H - cur.Y);
  c.PushClip({cur.X, cur.Y, cur.W, r.view});
  if (c.Hit({cur.X, cur.Y, cur.W, r.view})) s.Offset -= c.ScrollY(3 * c.Theme.RowHeight);
  s.Offset = std::clamp(s.Offset, 0.0f, std::max(0.0f, s.Content - r.view));
  cur.Y -= s.Offset;
  if (s.Content > r.view) {
    cur.W -= 8;
    r.narrowed = true;
  }
  return r;
}

void ScrollRegion::End() {
  if (c == nullptr) return;
  core::Cursor& cur = c->Cursor();
  s->Content = cur.Y + s->Offset - top;
  if (narrowed) cur.W += 8;
  ScrollBar(*c, bar, s->Offset, s->Bar, {x + w - 6, top, 6, view}, s->Content, view);
  c->PopClip();
  c = nullptr;
}

}  // namespace vorn::ui::widgets
