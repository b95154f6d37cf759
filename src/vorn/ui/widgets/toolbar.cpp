// Free icon buttons, toolbar rows and status dots.
#include <algorithm>
#include <cmath>

#include "vorn/render/text/text.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

bool IconButton(Context& c, ID id, std::string_view icon, std::string_view tooltip, Rect r) {
  const bool clicked = c.Clicked(id, r);
  const bool lit = c.Hot() == id || c.Active() == id;
  if (lit) c.List().RoundRect(r, c.Theme.Radius.Button, c.Theme.ButtonHover, draw::CornersAll);
  IconIn(c, icon, r, lit ? c.Theme.Text : c.Theme.TextDim);
  Tooltip(c, id, tooltip);
  return clicked;
}

// The returned bar keeps a pointer to the context, which must outlive it. Buttons are laid out
// from NextX, 6 units in from the left edge.
Toolbar BeginToolbar(Context& c, float x, float y, float w, float h) {
  c.Rect({x, y, w, h}, c.Theme.BarBg);
  c.Rect({x, y + h - 1, w, 1}, c.Theme.BarBorder);
  return Toolbar{&c, {x, y, w, h}, x + 6, {}, {}};
}

// Takes a square from the bar's height and advances NextX, so call order is the order from left to
// right: a bar 30 high gives a 24 unit button and a step of 26.
bool Toolbar::TintButton(ID id, std::string_view icon, std::string_view tooltip, bool active, bool enabled,
                         Color tint) {
  Context& c = *UI;
  const float s = Bar.H - 6;
  const Rect r{NextX, Bar.Y + 3, s, s};
  NextX += s + 2;
  bool clicked = false;
  // A disabled button still asks for the pointer but skips Clicked, so it never reports a click.
  if (enabled)
    clicked = c.Clicked(id, r);
  else
    c.MouseOver(id, r);
  // The member Tint colours the active background and the parameter tint the icon; a Tint with
  // zero alpha falls back to the theme.
  if (active)
    c.List().RoundRect(r, c.Theme.Radius.Button, Tint.A > 0 ? Tint : c.Theme.ButtonActive, draw::CornersAll);
  else if (enabled && (c.Hot() == id || c.Active() == id))
    c.List().RoundRect(r, c.Theme.Radius.Button, c.Theme.ButtonHover, draw::CornersAll);
  // The icon is at most 16 units, centred, and truncated to whole units.
  const float g = std::min(s - 4, 16.0f);
  IconAt(c, icon, {std::trunc(r.X + (s - g) / 2), std::trunc(r.Y + (s - g) / 2), g, g},
         enabled ? tint : c.Theme.TextDisabled);
  Tooltip(c, id, tooltip);
  return clicked;
}

std::pair<bool, Rect> Toolbar::TextButton(ID id, std::string_view label, std::string_view tooltip) {
  Context& c = *UI;
  // Without a font the label counts as zero wide, leaving a button of just the 14 units of
  // padding.
  const float lw = c.Font() != nullptr ? c.Font()->Measure(label).X : 0;
  const Rect r{NextX, Bar.Y + 3, lw + 14, Bar.H - 6};
  NextX += r.W + 2;
  const bool clicked = c.Clicked(id, r);
  if (c.Hot() == id || c.Active() == id)
    c.List().RoundRect(r, c.Theme.Radius.Button, c.Theme.ButtonHover, draw::CornersAll);
  c.TextIn(label, core::AlignCenter, r, TextColor.A > 0 ? TextColor : c.Theme.TextDim);
  Tooltip(c, id, tooltip);
  return {clicked, r};
}

// Uses 9 units of the bar: 4 before the line, 1 for it and 4 after.
void Toolbar::Separator() {
  UI->Rect({NextX + 4, Bar.Y + 6, 1, Bar.H - 12}, UI->Theme.BarBorder);
  NextX += 9;
}

bool StatusDot(Context& c, ID id, DotState s, std::string_view label, Rect r) {
  const bool clicked = c.Clicked(id, r);
  if (c.Hot() == id) c.Rect(r, c.Theme.ButtonHover);
  // Stays for DotNone and for a value outside the enum.
  Color dot = c.Theme.TextDisabled;
  if (s == DotBusy) dot = c.Theme.Warn;
  if (s == DotOK) dot = c.Theme.Ok;
  if (s == DotFailed) dot = c.Theme.Error;
  c.Rect({r.X + 6, r.Y + (r.H - 8) / 2, 8, 8}, dot);
  c.List().Text(label, r.X + 20, r.Y + (r.H - c.LineHeight()) / 2, c.Theme.TextDim);
  return clicked;
}

}  // namespace vorn::ui::widgets
