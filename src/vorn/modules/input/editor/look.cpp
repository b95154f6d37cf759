// The look of the input page: keycaps, chips, badges and cards.
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::input::editor {

// Without a font the width is 0, so chips and badges shrink to their padding alone.
float textWidth(UICtx& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }

bool keycap(UICtx& c, uint64_t id, std::string_view text, bool on, float x, float y, float w, float h) {
  const bool clicked = c.Clicked(id, {x, y, w, h});
  const auto& t = c.Theme;
  const auto face = on ? t.Accent : c.Hot() == id ? t.WidgetHot : t.Widget;
  // The darker face, at 60% of the colour, fills the full height and the real face covers all but
  // the lowest 2 units, which leaves the key's lip. The text box is moved up by 1 to centre the
  // text on that shorter face.
  c.RoundRect({x, y, w, h}, t.Radius.Button, {face.R * 0.6f, face.G * 0.6f, face.B * 0.6f, 1});
  c.RoundRect({x, y, w, h - 2}, t.Radius.Button, face);
  c.TextIn(text, ui::core::AlignCenter, {x, y - 1, w, h}, on ? t.Background : t.Text);
  return clicked;
}

bool chip(UICtx& c, uint64_t id, std::string_view text, bool on, float x, float y, float w, float h) {
  const bool clicked = c.Clicked(id, {x, y, w, h});
  const auto& t = c.Theme;
  // The on state wins over hovering, so a chip that is on doesn't change its fill under the
  // pointer.
  const auto fill = on ? t.SelectionDim : c.Hot() == id ? t.WidgetHot : t.Widget;
  c.RoundRect({x, y, w, h}, h / 2, fill);
  // The dot ends at x + 12 and the text starts at x + 18 whether or not the dot is drawn, so a
  // label doesn't shift when its chip is toggled.
  if (on) c.RoundRect({x + 6, y + h / 2 - 3, 6, 6}, 3, t.Accent);
  c.Text(text, x + 18, y + (h - c.LineHeight()) / 2, on ? t.Text : t.TextDim);
  return clicked;
}

bool chips(UICtx& c, uint64_t id, std::span<const std::string> labels, const std::function<bool(size_t)>& isOn,
           const std::function<void(size_t)>& toggle, std::span<const float> widths) {
  auto row = c.Cursor().Next(c.Cursor().RowH);
  const float x0 = row.X;
  float x = x0;
  bool any = false;
  for (size_t i = 0; i < labels.size(); ++i) {
    // The 28 is the 18 units chip() leaves before the text plus 10 after it; change the two
    // together.
    const float w = (i < widths.size() ? widths[i] : textWidth(c, labels[i])) + 28;
    // Wraps a chip that would cross the row's right edge. In a row of 200, widths 90, 90 and 60
    // start at 0, 94 and 188; the third would end at 248, so it opens a new row. The x != x0 test
    // keeps a chip wider than the row from leaving an empty row before it.
    if (x + w > x0 + row.W && x != x0) {
      row = c.Cursor().Next(c.Cursor().RowH);
      x = x0;
    }
    const uint32_t n = uint32_t(i);
    // The id comes from the position, not the label, so repeated labels still get separate ids.
    const uint64_t cid = ui::core::HashBytes(id, std::string_view(reinterpret_cast<const char*>(&n), 4));
    if (chip(c, cid, labels[i], isOn(i), x, row.Y + 1, w, row.H - 2)) {
      // Runs while labels is still being walked, so the callback must not change the storage
      // behind that span.
      toggle(i);
      any = true;
    }
    x += w + 4;
  }
  return any;
}

float badge(UICtx& c, std::string_view text, float x, float y, float h) {
  const float tw = textWidth(c, text);
  c.RoundRect({x, y + 3, tw + 12, h - 6}, (h - 6) / 2, c.Theme.Badge);
  c.TextIn(text, ui::core::AlignCenter, {x, y + 3, tw + 12, h - 6}, c.Theme.TextDim);
  // The drawn width goes back to the caller, which uses it to place whatever follows the badge.
  return tw + 12;
}

std::string deviceOf(const Binding& b) {
  // Only the first part decides, and every device that is neither keyboard nor mouse counts as a
  // gamepad.
  switch (b.Parts[0].Device) {
    case DeviceKey: return i18n::Tr("i18n.input.keyboard", "Keyboard");
    case DeviceMouseButton:
    case DeviceMouseAxis: return i18n::Tr("i18n.input.mouse", "Mouse");
    default: return i18n::Tr("i18n.input.gamepad", "Gamepad");
  }
}

card beginCard(UICtx& c) {
  // The box is reserved before the content so that it lies beneath it; its height is known only in
  // endCard, which needs the index and the unpadded top kept here.
  card k{c.List().ReserveBox(), c.Cursor().Y};
  auto& cur = c.Cursor();
  cur.X += 8;
  cur.W -= 16;
  cur.Y += 6;
  return k;
}

// Undoes the inset of beginCard exactly, so the two must be paired and their numbers kept in step.
// A card begun at Y 100 puts its content at 106; if that ends at 206, the box runs from 100 to
// 208.
void endCard(UICtx& c, card k) {
  auto& cur = c.Cursor();
  cur.X -= 8;
  cur.W += 16;
  cur.Y += 2;
  c.List().PatchBox(k.box, {cur.X, k.top, cur.W, cur.Y - k.top}, c.Theme.Radius.Card, c.Theme.CardBg, c.Theme.Border);
  cur.Y += c.Theme.Spacing + 4;
}

}  // namespace vorn::modules::input::editor
