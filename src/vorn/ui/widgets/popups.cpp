// Drop-down choices, bit-mask fields, delayed tooltips and the confirmation dialog.
#include <algorithm>
#include <bit>
#include <cmath>

#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/widget_state.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace {
// Without a font every text measures 0, so layouts built on this shrink to their fixed padding.
float popWidth(Context& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }
// Shifting a 64-bit value by 64 is undefined, hence the separate case for n of 64 and up. For n =
// 3 the result is 7.
uint64_t allBits(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }
}  // namespace

// Combo, IconCombo and MaskField call this before BeginPopup with the same id, so the field and
// its list share one identity. The list opens at the field's lower left corner.
void togglePopup(Context& c, ID id, Rect r) {
  if (!c.Pressed(id, r)) return;
  if (c.PopupOpen(id))
    c.ClosePopup(id);
  else
    c.OpenPopup(id, {r.X, r.Y + r.H});
}

void dropdownBox(Context& c, ID id, std::string_view text, Rect r) {
  c.Box(r, c.Theme.Radius.Field, c.WidgetColor(id), c.Theme.Border);
  // The clip leaves out a square of side r.H on the right, so a long text can't run under the
  // chevron.
  c.PushClip({r.X, r.Y, r.W - r.H, r.H});
  c.TextIn(text, core::AlignLeft, r, c.Theme.Text);
  c.PopClip();
  Chevron(c, true, {r.X + r.W - r.H, r.Y, r.H, r.H}, c.Theme.TextDim);
}

// Returns true in the frame an option is clicked, even the current one. With a null index the
// field shows the Mixed text and a click is still reported, but the choice is stored nowhere. When
// mixed is set, no option is marked, whatever *index holds.
bool Combo(Context& c, ID id, int* index, std::span<const std::string_view> options, bool mixed, Rect r) {
  togglePopup(c, id, r);
  const int i = index != nullptr ? *index : -1;
  const bool valid = !mixed && i >= 0 && size_t(i) < options.size();
  dropdownBox(c, id, valid ? options[size_t(i)] : std::string_view(c.Theme.Mixed), r);
  if (!c.BeginPopup(id, std::max(r.W, 140.0f))) return false;
  bool chosen = false;
  // The option ids are plain indices, so they are scoped under this field's id to keep two open
  // lists from sharing them.
  c.PushRawID(id);
  for (size_t j = 0; j < options.size(); ++j) {
    if (Selectable(c, c.IDInt(int64_t(j)), options[j], !mixed && int(j) == i)) {
      if (index != nullptr) *index = int(j);
      // The loop goes on after the choice, so the remaining rows are still laid out and PopID and
      // EndPopup still run.
      c.ClosePopup(id);
      chosen = true;
    }
  }
  c.PopID();
  c.EndPopup();
  return chosen;
}

bool IconCombo(Context& c, ID id, int* index, std::span<const IconOption> options, Rect r) {
  togglePopup(c, id, r);
  c.Box(r, c.Theme.Radius.Field, c.WidgetColor(id), c.Theme.Border);
  const int i = index != nullptr ? *index : -1;
  if (i >= 0 && size_t(i) < options.size()) {
    const float m = std::max(r.W - r.H, 0.0f);
    c.PushClip({r.X, r.Y, m, r.H});
    // The icon takes a square but never more than the space left of the chevron: a 30 by 20 field
    // has m = 10, so the icon gets 10 and the label 0.
    const float s = std::min(r.H, m);
    IconIn(c, options[size_t(i)].Icon, {r.X, r.Y, s, r.H}, c.Theme.TextDim);
    c.TextIn(options[size_t(i)].Label, core::AlignLeft, {r.X + s, r.Y, m - s, r.H}, c.Theme.Text);
    c.PopClip();
    Tooltip(c, id, options[size_t(i)].Label);
  }
  Chevron(c, true, {r.X + r.W - r.H, r.Y, r.H, r.H}, c.Theme.TextDim);
  if (!c.BeginPopup(id, std::max(r.W, 140.0f))) return false;
  bool chosen = false;
  c.PushRawID(id);
  for (size_t j = 0; j < options.size(); ++j) {
    if (SelectableIcon(c, c.IDInt(int64_t(j)), options[j].Icon, options[j].Label, int(j) == i)) {
      if (index != nullptr) *index = int(j);
      c.ClosePopup(id);
      chosen = true;
    }
  }
  c.PopID();
  c.EndPopup();
  return chosen;
}

// The order of the checks matters: with rows = 1, mask 1 reads "Everything" and not the single
// name. With rows = 3, mask 7 is "Everything" and mask 5 is "2 selected", or "2 layers" when there
// are no names.
std::string maskSummary(uint64_t mask, std::span<const std::string_view> names, int rows, bool mixed,
                        const theme::Theme& t, core::TranslateFn tr) {
  auto say = [tr](std::string_view key, std::string_view def) { return std::string(tr ? tr(key, def) : def); };
  if (mixed) return t.Mixed;
  if (mask == 0) return say("editor.widgets.nothing", "Nothing");
  if (mask == ~uint64_t(0) || mask == allBits(rows)) return say("editor.widgets.everything", "Everything");
  const int n = std::popcount(mask);
  if (n == 1) {
    // Exactly one bit is set here, so the count of trailing zeros is its index: mask 8 gives 3.
    const int i = std::countr_zero(mask);
    if (size_t(i) < names.size()) return std::string(names[size_t(i)]);
    return say("editor.widgets.layer", "Layer") + " " + std::to_string(i);
  }
  return std::to_string(n) + (names.empty() ? " layers" : " selected");
}

// Takes the next row from the layout cursor and only reports the click; the caller flips the
// state, so the new check mark appears on the next draw.
bool CheckRow(Context& c, ID id, std::string_view label, bool checked) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  const bool clicked = c.Clicked(id, r);
  if (c.Hot() == id) c.List().RoundRect(r, c.Theme.Radius.Menu, c.Theme.WidgetHot, draw::CornersAll);
  const float s = r.H - 8;
  const Rect box{r.X + 2, r.Y + 4, s, s};
  if (checked) {
    c.List().RoundRect(box, c.Theme.Radius.Field - 1, c.Theme.Accent, draw::CornersAll);
    CheckMark(c, box, c.Theme.Background);
  } else {
    c.Box(box, c.Theme.Radius.Field - 1, c.Theme.Widget, c.Theme.Border);
  }
  c.List().Text(label, r.X + 2 + s + 6, r.Y + (r.H - c.LineHeight()) / 2, c.Theme.Text);
  return clicked;
}

// The list stays open after a click so that several bits can be changed in one go. Edits collect
// in v and go back to *mask at the end, while the field's summary was already drawn from the old
// value. Without names, 32 numbered rows are offered.
bool MaskField(Context& c, ID id, uint64_t* mask, std::span<const std::string_view> names, bool mixed, Rect r) {
  togglePopup(c, id, r);
  const int n = names.empty() ? 32 : int(names.size());
  const uint64_t m = mask != nullptr ? *mask : 0;
  dropdownBox(c, id, maskSummary(m, names, n, mixed, c.Theme, c.Translate), r);
  if (!c.BeginPopup(id, std::max(r.W, 180.0f))) return false;
  bool clicked = false;
  uint64_t v = m;
  c.PushRawID(id);
  if (Selectable(c, c.ID("everything"), c.Tr("editor.widgets.everything", "Everything"), !mixed && v == allBits(n))) {
    // This replaces the whole mask, so bits at n and above are cleared too.
    v = allBits(n);
    clicked = true;
  }
  if (Selectable(c, c.ID("nothing"), c.Tr("editor.widgets.nothing", "Nothing"), !mixed && v == 0)) {
    v = 0;
    clicked = true;
  }
  Separator(c);
  char buf[64];
  for (int i = 0; i < n; ++i) {
    std::string_view label;
    if (size_t(i) < names.size() && !names[size_t(i)].empty()) {
      label = names[size_t(i)];
    } else {
      const std::string_view layer = c.Tr("editor.widgets.layer", "Layer");
      const int len = std::snprintf(buf, sizeof buf, "%.*s %d", int(layer.size()), layer.data(), i);
      // snprintf returns the length the full text would have had, or a negative value on error;
      // the clamp keeps the view inside buf.
      label = std::string_view(buf, size_t(std::clamp(len, 0, int(sizeof buf) - 1)));
    }
    // Rows from 64 on have no bit in the mask; a zero bit avoids the undefined shift and leaves
    // them unchecked.
    const uint64_t bit = i < 64 ? uint64_t(1) << i : 0;
    if (CheckRow(c, c.IDInt(i), label, (v & bit) != 0)) {
      v ^= bit;
      clicked = true;
    }
  }
  c.PopID();
  c.EndPopup();
  if (mask != nullptr) *mask = v;
  return clicked;
}

void Tooltip(Context& c, ID id, std::string_view text) { TooltipAfter(c, id, text, 0.5); }

// Draws nothing until the hover time of id reaches delay, so callers run it every frame.
void TooltipAfter(Context& c, ID id, std::string_view text, double delay) {
  if (text.empty()) return;
  if (delay > c.HoverDuration(id)) return;
  const theme::Theme& t = c.Theme;
  const float g = std::min(c.Size().X - 2 * t.Padding - 8, 360.0f);
  float cw = popWidth(c, text), ch = c.LineHeight();
  bool wrapped = false;
  core::WidgetState::Tip& tc = c.Widgets().Tooltip;
  if (cw > g) {
    // The context keeps one wrapped text, redone only when the text or the width limit changes,
    // not on each frame of hovering.
    if (tc.Width != g || tc.Text != text) {
      tc.Text.assign(text);
      tc.Width = g;
      tc.Lines.clear();
      walkWrapped(c, text, g, [&](std::string_view line) { tc.Lines.emplace_back(line); });
    }
    wrapped = true;
    // The box shrinks from the limit to the widest wrapped line.
    cw = 0;
    for (const auto& l : tc.Lines) cw = std::max(cw, popWidth(c, l));
    ch = c.LineHeight() * float(tc.Lines.size());
  }
  const float W = cw + 2 * t.Padding, H = ch + t.Padding;
  const auto m = c.Mouse();
  float x = m.X + 14, y = m.Y + 18;
  // Past the right edge the box slides left; past the bottom it flips above the pointer, so it
  // doesn't cover what is pointed at. Neither goes below 0.
  if (x + W > c.Size().X) x = std::max(c.Size().X - W, 0.0f);
  if (y + H > c.Size().Y) y = std::max(m.Y - H - 4, 0.0f);
  c.List().PushLayer(3);
  const Rect box{x, y, W, H};
  c.Shadow(box, t.Radius.Popup);
  c.Box(box, t.Radius.Popup, t.PanelAlt, t.Border);
  if (!wrapped) {
    c.List().Text(text, x + t.Padding, y + t.Padding / 2, t.Text);
  } else {
    for (size_t i = 0; i < tc.Lines.size(); ++i)
      c.List().Text(tc.Lines[i], x + t.Padding, y + t.Padding / 2 + float(i) * c.LineHeight(), t.Text);
  }
  c.List().PopLayer();
}

// Sizes the dialog without drawing it. Buttons are placed from last to first, right to left, and
// row 0 is the bottom one, so the last button sits in the lower right corner.
ConfirmLayout layoutConfirm(Context& c, std::string_view message, std::span<const std::string_view> buttons) {
  ConfirmLayout L;
  const theme::Theme& t = c.Theme;
  const float SW = c.Size().X, SH = c.Size().Y;
  const float cw = std::max(1.0f, std::min(SW - 40, 480.0f));
  const float d = std::max(1.0f, cw - 2 * t.Padding);
  int lines = 0;
  walkWrapped(c, message, d, [&](std::string_view) { ++lines; });
  const float full = (t.Spacing + t.RowHeight) * float(lines);
  const size_t nb = buttons.size();
  std::vector<float> widths(nb);
  std::vector<int> rowOf(nb);
  float room = d;
  int row = 0;
  for (size_t k = nb; k-- > 0;) {
    const float bw = std::min(d, popWidth(c, buttons[k]) + 28);
    // With d = 300 and three buttons of 120, room falls to 174, then 48, so the first button moves
    // to a second row above.
    if (bw > room && room < d) {
      ++row;
      room = d;
    }
    widths[k] = bw;
    rowOf[k] = row;
    room -= bw + 6;
  }
  const int R = nb == 0 ? 0 : row + 1;
  const float base = 2 * t.Padding + (t.RowHeight + t.Spacing) + float(R) * t.RowHeight +
                     float(std::max(R - 1, 0)) * t.Spacing;
  // The message gets its full height if the window allows, otherwise what remains after a margin
  // of 40 and the fixed parts; Confirm scrolls the rest.
  const float l = std::min(full, std::max(SH - 40 - base, 0.0f));
  L.Box = {(SW - cw) / 2, std::max((SH - (base + l)) / 3, 0.0f), cw, base + l};
  L.Message = {L.Box.X + t.Padding, L.Box.Y + t.Padding + t.RowHeight + t.Spacing, d, l};
  L.Buttons.resize(nb);
  int cur = -1;
  float right = 0;
  const float bottom = L.Box.Y + L.Box.H;
  for (size_t k = nb; k-- > 0;) {
    if (rowOf[k] != cur) {
      cur = rowOf[k];
      right = L.Box.X + t.Padding + d;
    }
    const float by = bottom - t.Padding - t.RowHeight - float(cur) * (t.Spacing + t.RowHeight);
    L.Buttons[k] = {right - widths[k], by, widths[k], t.RowHeight};
    right -= widths[k] + 6;
  }
  return L;
}

// Returns the index of the chosen button, or -1 while there is no answer or the modal isn't open.
int Confirm(Context& c, ID modal, std::string_view title, std::string_view message,
            std::span<const std::string_view> buttons) {
  if (modal == 0 || !c.ModalOpen(modal)) return -1;
  const ConfirmLayout L = layoutConfirm(c, message, buttons);
  if (!c.BeginModal(modal, L.Box)) return -1;
  c.PushRawID(modal);
  Label(c, title);
  const theme::Theme& t = c.Theme;
  int lines = 0;
  walkWrapped(c, message, L.Message.W, [&](std::string_view) { ++lines; });
  // Must use the same line height and wrap width as layoutConfirm, or the scroll range won't fit
  // the message area.
  const float full = (t.Spacing + t.RowHeight) * float(lines);
  float& scroll = c.ModalScroll();
  const float maxScroll = std::max(full - L.Message.H, 0.0f);
  // The kept offset can lie past the end once the window grows or the message gets shorter.
  scroll = std::clamp(scroll, 0.0f, maxScroll);
  c.PushClip(L.Message);
  core::Cursor& k = c.Cursor();
  const float y0 = k.Y;
  // Moving the cursor up by the offset scrolls the label under the clip; restoring it afterwards
  // keeps the offset out of later layout.
  k.Y = y0 - scroll;
  LabelWrapped(c, message, true);
  k.Y = y0;
  c.PopClip();
  if (c.MouseOver(c.ID("message-scroll"), L.Message))
    scroll = std::clamp(scroll - c.ScrollY(3 * t.RowHeight), 0.0f, maxScroll);
  int chosen = -1;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const Rect& br = L.Buttons[i];
    if (ButtonRect(c, c.IDInt(int64_t(i)), fitLabel(c, buttons[i], std::max(br.W - 12, 0.0f)), br)) chosen = int(i);
  }
  // Enter and Escape are ignored in the frame the dialog opened: a key that opened it
  // must not also answer it unseen.
  if (chosen < 0 && !buttons.empty() && c.Focus() == 0 && c.ModalOpenedFrame() != c.Frame()) {
    // Enter takes the first button and Escape the last, so callers must order them that way.
    // Escape wins if both are pressed, and neither counts while a widget has the focus.
    if (c.KeyPressed(40) || c.KeyPressed(88)) chosen = 0;
    if (c.KeyPressed(41)) chosen = int(buttons.size()) - 1;
  }
  c.PopID();
  c.EndModal();
  return chosen;
}

}  // namespace vorn::ui::widgets
