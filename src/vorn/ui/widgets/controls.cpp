// Field rows, the search highlight, buttons in rectangles, selectable rows, headers, the
// search field, splitters and switches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/widget_state.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace strs = vorn::core::strs;

namespace {

float ctlWidth(Context& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }

// The elided-label cache is keyed by font, text and width: a change of font or scale must
// not return an elision made for another font.
uint64_t labelHash(const render::text::Font* f, std::string_view s, float w) {
  uint64_t h = core::HashBytes(core::kIDBasis, s);
  uint32_t wb;
  std::memcpy(&wb, &w, 4);
  h = core::IDSeq(h, int64_t(wb));
  const auto p = uint64_t(reinterpret_cast<uintptr_t>(f));
  h = core::IDSeq(h, int64_t(p & 0xffffffff));
  return core::IDSeq(h, int64_t(p >> 32));
}

// Whether one lower-cased text is a prefix of the other.
bool ctlPrefixMatch(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const strs::Rune ra = strs::DecodeRune(a), rb = strs::DecodeRune(b);
    if (strs::ToLower(ra.r) != strs::ToLower(rb.r)) return false;
    a.remove_prefix(size_t(std::max(ra.size, 1)));
    b.remove_prefix(size_t(std::max(rb.size, 1)));
  }
  return true;
}

}  // namespace

size_t labelCacheSize(Context& c) { return c.Widgets().Labels.size(); }

std::string_view fitLabel(Context& c, std::string_view text, float width) {
  if (ctlWidth(c, text) <= width) return text;
  auto& m = c.Widgets().Labels;
  const uint64_t k = labelHash(c.Font(), text, width);
  if (auto it = m.find(k);
      it != m.end() && it->second.Font == c.Font() && it->second.Width == width && it->second.Text == text)
    return it->second.Shown;
  if (m.size() > 1024) m.clear();
  core::WidgetState::Elided& e = m[k];
  e = {c.Font(), width, std::string(text), Elide(c, text, width)};
  return e.Shown;
}

float LabelWidth(float w) { return std::clamp(0.38f * w, 60.0f, 160.0f); }

void flash(Context& c, std::string_view label, Rect r) {
  if (c.Flash.empty() || label.empty()) return;
  if (!ctlPrefixMatch(c.Flash, label)) return;
  const float f = float(1 - 0.5 * (c.Time - c.FlashAt));
  if (f <= 0) return;
  Color a = c.Theme.Accent;
  a.A = 0.28f * f;
  c.List().RoundRect({r.X - 4, r.Y - 1, r.W + 8, r.H + 2}, c.Theme.Radius.Field, a, draw::CornersAll);
  if (!c.FlashSeen) {
    c.FlashY = r.Y;
    c.FlashSeen = true;
  }
}

std::pair<Rect, Rect> FieldRects(Context& c, std::string_view label) {
  core::Cursor& k = c.Cursor();
  const float W = k.W;
  if (W < 230) {
    float lh = (c.Font() != nullptr ? c.Font()->LineHeight : 0) + 2;
    if (!(lh > 0)) lh = k.RowH;
    const Rect lr{k.X, k.Y, W, lh};
    k.Y += lh + k.Space;
    flash(c, label, lr);
    c.PushClip(lr);
    c.List().Text(label, lr.X, lr.Y + 1, c.Theme.TextDim);
    c.PopClip();
    const Rect vr{k.X, k.Y, W, k.RowH};
    k.Y += k.RowH + k.Space;
    return {lr, vr};
  }
  const Rect row{k.X, k.Y, W, k.RowH};
  k.Y += k.RowH + k.Space;
  flash(c, label, row);
  float col = LabelWidth(W);
  // The label, a little air and the 4-pixel gap before the value; measured once, also
  // for whether it must be shortened.
  const float need = ctlWidth(c, label);
  c.LabelNeed = std::max(c.LabelNeed, need + 8);
  if (c.LabelColumn > col) col = std::min(c.LabelColumn, std::max(col, 0.5f * W));
  const Rect lr{row.X, row.Y, col - 4, row.H};
  c.PushClip(lr);
  c.List().Text(need <= col - 4 ? label : fitLabel(c, label, col - 4), row.X, c.TextY(row), c.Theme.TextDim);
  c.PopClip();
  return {lr, {row.X + col, row.Y, W - col, row.H}};
}

Rect Field(Context& c, std::string_view label) { return FieldRects(c, label).second; }

bool ButtonRect(Context& c, ID id, std::string_view label, Rect r) {
  const bool clicked = c.Clicked(id, r);
  c.Box(r, c.Theme.Radius.Button, c.WidgetColor(id), c.Theme.Border);
  c.TextIn(label, core::AlignCenter, r, c.Theme.Text);
  return clicked;
}

bool IconButtonRect(Context& c, ID id, std::string_view icon, Rect r) {
  const bool clicked = c.Clicked(id, r);
  c.Box(r, c.Theme.Radius.Button, c.WidgetColor(id), c.Theme.Border);
  IconIn(c, icon, r, c.Theme.Text);
  return clicked;
}

bool ToggleButton(Context& c, ID id, std::string_view label, bool* v, Rect r) {
  const bool clicked = c.Clicked(id, r);
  if (clicked && v != nullptr) *v = !*v;
  const Color fill = v != nullptr && *v ? c.Theme.Selection : c.WidgetColor(id);
  c.Box(r, c.Theme.Radius.Button, fill, c.Theme.Border);
  c.TextIn(label, core::AlignCenter, r, c.Theme.Text);
  return clicked;
}

namespace {
bool ctlSelectable(Context& c, ID id, std::string_view icon, std::string_view label, bool selected, bool withIcon) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  c.FitPopup(ctlWidth(c, label) + (withIcon ? 34 : 12));
  const bool clicked = c.Clicked(id, r);
  if (selected)
    c.List().RoundRect(r, c.Theme.Radius.Menu, c.Theme.WidgetDown, draw::CornersAll);
  else if (c.Hot() == id)
    c.List().RoundRect(r, c.Theme.Radius.Menu, c.Theme.WidgetHot, draw::CornersAll);
  if (withIcon && HasIcon(c, icon)) IconAt(c, icon, {r.X + 6, r.Y + (k.RowH - 16) / 2, 16, 16}, c.Theme.TextDim);
  c.List().Text(label, r.X + (withIcon ? 28 : 4), textY(c, r.X, r.Y, r.W, r.H), c.Theme.Text);
  return clicked;
}
}  // namespace

bool Selectable(Context& c, ID id, std::string_view label, bool selected) {
  return ctlSelectable(c, id, {}, label, selected, false);
}

bool SelectableIcon(Context& c, ID id, std::string_view icon, std::string_view label, bool selected) {
  return ctlSelectable(c, id, icon, label, selected, true);
}

void HeaderIcon(Context& c, std::string_view icon, std::string_view label, bool disabled) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  const Color col = disabled ? c.Theme.TextDisabled : c.Theme.TextDim;
  float x = r.X + 4;
  if (HasIcon(c, icon)) {
    IconAt(c, icon, {r.X + 4, r.Y + (k.RowH - 16) / 2, 16, 16}, col);
    x = r.X + 26;
  }
  c.List().Text(label, x, textY(c, r.X, r.Y, r.W, r.H), col);
}

bool SearchField(Context& c, ID id, std::string* text, Rect r) {
  if (text == nullptr) return false;
  const bool hadText = !text->empty();
  bool cleared = false;
  Rect field = r;
  const Rect clear{r.X + r.W - r.H, r.Y, r.H, r.H};
  if (hadText) {
    if (c.Clicked(core::IDSeq(id, 7), clear)) {
      text->clear();
      c.CancelFocus();
      cleared = true;
    }
    field.W -= r.H;
  }
  const TextEdit e = TextFieldRect(c, id, *text, true, field.X, field.Y, field.W, field.H);
  if (text->empty() && c.Focus() != id)
    c.List().Text(c.Tr("editor.widgets.search", "Search"), r.X + 6, r.Y + (r.H - c.LineHeight()) / 2,
                  c.Theme.TextDisabled);
  if (hadText) IconIn(c, "ui.close", clear, c.Theme.TextDim);
  return cleared || e.Edited;
}

std::pair<Rect, Rect> Splitter(Context& c, ID id, bool stacked, float* ratio, Rect r) {
  float dummy = 0.5f;
  float& t = ratio != nullptr ? *ratio : dummy;
  t = std::clamp(t, 0.05f, 0.95f);
  const float sw = c.Theme.SplitterW;
  Rect first, bar, second;
  if (!stacked) {
    const float g = (r.W - sw) * t;
    first = {r.X, r.Y, g, r.H};
    bar = {r.X + g, r.Y, sw, r.H};
    second = {r.X + g + sw, r.Y, r.W - g - sw, r.H};
  } else {
    const float l = (r.H - sw) * t;
    first = {r.X, r.Y, r.W, l};
    bar = {r.X, r.Y + l, r.W, sw};
    second = {r.X, r.Y + l + sw, r.W, r.H - l - sw};
  }
  const auto [dragging, d] = c.Drag(id, bar);
  if (dragging) {
    if (!stacked && r.W > sw) t = std::clamp(t + d.X / (r.W - sw), 0.05f, 0.95f);
    if (stacked && r.H > sw) t = std::clamp(t + d.Y / (r.H - sw), 0.05f, 0.95f);
  }
  const bool lit = c.Hot() == id || c.Active() == id;
  c.Rect(bar, lit ? c.Theme.AccentDim : c.Theme.Background);
  if (lit) c.SetCursorShape(stacked ? core::CursorResizeV : core::CursorResizeH);
  return {first, second};
}

bool Switch(Context& c, ID id, bool* v, std::string_view label, Rect r) {
  const bool clicked = c.Clicked(id, r);
  if (clicked && v != nullptr) *v = !*v;
  const bool on = v != nullptr && *v;
  const float m = std::min(r.H - 6, 16.0f);
  const float ty = std::trunc(r.Y + (r.H - m) / 2);
  Color track = c.Hot() == id ? c.Theme.WidgetHot : c.Theme.Widget;
  if (on) track = c.Theme.Accent;
  c.List().RoundRect({r.X, ty, 1.8f * m, m}, m / 2, track, draw::CornersAll);
  const float k = m - 4;
  const float kx = on ? r.X + 1.8f * m - k - 2 : r.X + 2;
  c.List().RoundRect({kx, ty + 2, k, k}, k / 2, c.Theme.Text, draw::CornersAll);
  if (!label.empty())
    c.List().Text(label, r.X + 1.8f * m + 8, r.Y + (r.H - c.LineHeight()) / 2, on ? c.Theme.Text : c.Theme.TextDim);
  return clicked;
}

}  // namespace vorn::ui::widgets
