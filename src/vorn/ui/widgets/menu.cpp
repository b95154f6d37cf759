// The in-window menu bar, menu entries and sub-menus, drawn in the context's popups.
#include <algorithm>

#include "vorn/render/text/text.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace {
float menuWidth(Context& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }
// ID of a prefix and a text without building the joined text.
ID menuID(Context& c, std::string_view prefix, std::string_view text) {
  // The prefix keeps kinds apart: a menu and an entry with the same text get different IDs.
  return core::HashBytes(c.ID(prefix), text);
}
}  // namespace

MenuBar BeginMenuBar(Context& c, float x, float y, float w, float h) {
  c.Rect({x, y, w, h}, c.Theme.BarBg);
  c.Rect({x, y + h - 1, w, 1}, c.Theme.BarBorder);
  // The bar keeps a pointer to the context, so it must not outlive it. NextX starts 4 in from the
  // left and is moved on by each title.
  return MenuBar{&c, {x, y, w, h}, x + 4};
}

// Places one title, handles opening and switching, and returns the result of BeginPopup, which
// tells the caller whether to fill the menu.
bool MenuBar::MenuEnabled(std::string_view title, bool enabled, float popupWidth) {
  Context& c = *UI;
  const ID id = menuID(c, "menu/", title);
  const float tw = 2 * c.Theme.Padding + menuWidth(c, title) + 4;
  const Rect r{NextX, Bar.Y, tw, Bar.H};
  // Moved on before the early return, so a disabled title still holds its place.
  NextX += tw;
  if (!enabled) {
    // A menu disabled while it is open must be closed here, since this path does not reach
    // BeginPopup.
    if (c.PopupOpen(id)) c.ClosePopup(id);
    c.TextIn(title, core::AlignCenter, r, c.Theme.TextDisabled);
    return false;
  }
  // Read before the popups are closed; otherwise a press on an open title would close it and open
  // it again at once.
  const bool wasOpen = c.PopupOpen(id);
  if (c.Pressed(id, r)) {
    c.CloseAllPopups();
    if (!wasOpen) c.OpenPopup(id, {r.X, Bar.Y + Bar.H});
  } else if (!c.PopupOpen(id) && c.AnyPopup() && c.Hovered(id)) {
    // Once some popup is open, moving onto another title switches to that menu without a press.
    c.CloseAllPopups();
    c.OpenPopup(id, {r.X, Bar.Y + Bar.H});
  }
  if (c.PopupOpen(id) || c.Hovered(id))
    c.List().RoundRect({r.X, Bar.Y + 3, tw, Bar.H - 6}, c.Theme.Radius.Menu, c.Theme.ButtonHover, draw::CornersAll);
  c.TextIn(title, core::AlignCenter, r, c.Theme.Text);
  return c.BeginPopup(id, popupWidth);
}

// Opens on hover, without a click, and returns what BeginPopup says about the child popup.
bool SubMenuIcon(Context& c, std::string_view label, std::string_view icon, float popupWidth) {
  const ID id = menuID(c, "sub/", label);
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  // Asks for the label, 26 for the icon column, a row's height for the arrow and 8 spare: a label
  // of 60 in rows of 22 needs 116.
  c.FitPopup(menuWidth(c, label) + 26 + k.RowH + 8);
  const bool hovered = c.MouseOver(id, r);
  if (hovered && !c.PopupOpen(id)) {
    // Closes a sibling's sub-menu first, so two are not open side by side at this level.
    c.CloseChildren();
    c.OpenPopup(id, {r.X + r.W + c.Theme.Padding, r.Y - c.Theme.Padding});
  }
  // Stays lit while the child is open, even with the pointer inside that child, to show where it
  // belongs.
  if (hovered || c.PopupOpen(id)) c.List().RoundRect(r, c.Theme.Radius.Menu, c.Theme.Selection, draw::CornersAll);
  if (HasIcon(c, icon)) IconAt(c, icon, {r.X + 4, r.Y + (k.RowH - 16) / 2, 16, 16}, c.Theme.TextDim);
  c.List().Text(label, r.X + 26, r.Y + (r.H - c.LineHeight()) / 2, c.Theme.Text);
  Chevron(c, false, {r.X + r.W - k.RowH, r.Y, k.RowH, k.RowH}, c.Theme.TextDim);
  return c.BeginPopup(id, popupWidth);
}

// Ends the popup begun at the end of SubMenuIcon.
void EndSubMenu(Context& c) { c.EndPopup(); }

bool Entry(Context& c, std::string_view label, std::string_view shortcut, std::string_view icon,
           std::string_view tooltip, bool enabled, bool checked, bool keepOpen) {
  const ID id = menuID(c, "item/", label);
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  // The text starts at 26 whether or not there is an icon, so labels line up. A label of 60 with a
  // shortcut of 40 asks for 60 + 34 + 40 + 24 = 158.
  float need = menuWidth(c, label) + 26 + 8;
  if (!shortcut.empty()) need += menuWidth(c, shortcut) + 24;
  c.FitPopup(need);
  bool clicked = false;
  if (enabled) {
    clicked = c.Clicked(id, r);
    if (c.Hot() == id) {
      // Moving onto a plain entry closes a sub-menu opened from a neighbour.
      c.CloseChildren();
      c.List().RoundRect(r, c.Theme.Radius.Menu, c.Theme.Selection, draw::CornersAll);
    }
  } else {
    // Called for its effect on hover, not its result, so that a disabled entry can still be
    // tracked for its tooltip.
    c.MouseOver(id, r);
  }
  const Color text = enabled ? c.Theme.Text : c.Theme.TextDisabled;
  const Color ic = enabled ? c.Theme.TextDim : c.Theme.TextDisabled;
  const Rect slot{r.X + 4, r.Y + (k.RowH - 16) / 2, 16, 16};
  // The check mark and the icon share one slot, and the mark wins.
  if (checked)
    CheckMark(c, slot, c.Theme.Accent);
  else if (HasIcon(c, icon))
    IconAt(c, icon, slot, ic);
  c.List().Text(label, r.X + 26, r.Y + (r.H - c.LineHeight()) / 2, text);
  if (!shortcut.empty()) c.TextIn(shortcut, core::AlignRight, r, c.Theme.TextDim);
  TooltipAfter(c, id, tooltip, 0.6);
  // Closes the whole chain of menus, not just this one; keepOpen lets the user change several
  // entries in a row.
  if (clicked && !keepOpen) c.CloseAllPopups();
  return clicked;
}

}  // namespace vorn::ui::widgets
