// Colour swatches, the hex text form of colours and the colour field with its popup.
#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace mathx = vorn::core::mathx;

namespace {
// A channel as a byte; NaN reads as 0 (the comparisons below are false for NaN).
uint8_t colByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}
uint8_t colSRGB(float v) {
  if (!(v > 0)) return 0;
  return colByte(std::clamp(mathx::LinearToSRGB(std::min(v, 1.0f)), 0.0f, 1.0f));
}
}  // namespace

std::array<uint8_t, 4> colorBytes(Color c) { return {colSRGB(c.R), colSRGB(c.G), colSRGB(c.B), colByte(c.A)}; }

std::string HexColor(Color c) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s = "#";
  for (uint8_t b : colorBytes(c)) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::pair<Color, bool> ParseHexColor(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  char buf[8];
  if (s.size() == 6) {
    std::copy(s.begin(), s.end(), buf);
    buf[6] = buf[7] = 'f';
  } else if (s.size() == 8) {
    std::copy(s.begin(), s.end(), buf);
  } else {
    return {{}, false};
  }
  uint32_t v = 0;
  for (char ch : buf) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (d < 0) return {{}, false};
    v = v << 4 | uint32_t(d);
  }
  return {mathx::ColorRGBA8(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)), true};
}

void Swatch(Context& c, Rect r, Color col, bool mixed) {
  draw::List& l = c.List();
  if (mixed) {
    l.Rect(r, c.Theme.Widget);
    c.TextIn(c.Theme.Mixed, core::AlignCenter, r, c.Theme.Text);
    l.RectOutline(r, c.Theme.Border, 1);
    return;
  }
  l.Rect({r.X, r.Y, r.W / 2, r.H}, {col.R, col.G, col.B, 1});
  const float hx = r.X + r.W / 2, hw = r.W / 2, cell = r.H / 2;
  // A swatch with no height has no checker cells: nothing bounds the columns, so none are
  // drawn (the loop below would never end).
  if (cell > 0 && std::isfinite(cell))
    for (int row = 0; row < 2; ++row)
      for (int k = 0; float(k) * cell < hw; ++k) {
        const float g = (row + k) % 2 == 0 ? 0.8f : 0.45f;
        l.Rect({hx + float(k) * cell, r.Y + float(row) * cell, std::min(cell, hw - float(k) * cell), cell}, {g, g, g, 1});
      }
  l.Rect({hx, r.Y, hw, r.H}, col);
  l.RectOutline(r, c.Theme.Border, 1);
}

void SwatchHex(Context& c, Rect r, Color col, bool mixed) {
  c.Box(r, c.Theme.Radius.Field, c.Theme.Widget, c.Theme.Border);
  const float s = std::min(r.H - 6, 16.0f);
  const Rect sq{r.X + 4, r.Y + (r.H - s) / 2, s, s};
  char hex[10];
  std::string_view text = c.Theme.Mixed;
  if (!mixed) {
    Swatch(c, sq, col, false);
    const std::string h = HexColor(col);
    std::copy(h.begin(), h.end(), hex);
    text = std::string_view(hex, h.size());
  } else {
    c.List().Rect(sq, c.Theme.Badge);
  }
  c.PushClip(r);
  c.List().Text(text, r.X + 4 + s + 6, r.Y + (r.H - c.LineHeight()) / 2, c.Theme.Text);
  c.PopClip();
}

Edit ColorField(Context& c, ID id, Rect r, Color& col, bool mixed) {
  togglePopup(c, id, r);
  SwatchHex(c, r, col, mixed);
  if (!c.BeginPopup(id, 260)) return {};
  c.PushRawID(id);
  const auto bytes = colorBytes(col);
  double v[4] = {double(bytes[0]), double(bytes[1]), double(bytes[2]), double(bytes[3])};
  static constexpr std::string_view labels[4] = {"R", "G", "B", "A"};
  NumberOpts o;
  o.Integer = o.HasMin = o.HasMax = true;
  o.Speed = 1;
  o.Max = 255;
  Edit e;
  for (int i = 0; i < 4; ++i) {
    const Rect vr = FieldRects(c, labels[i]).second;
    e = e.Or(DragNumber(c, c.IDInt(i), v[i], vr.X, vr.Y, vr.W, vr.H, o));
  }
  if (e.Changed)
    col = mathx::ColorRGBA8(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]));
  const Rect hr = FieldRects(c, c.Tr("editor.widgets.hex", "Hex")).second;
  std::string hex = HexColor(col);
  if (TextFieldRect(c, c.ID("hex"), hex, false, hr.X, hr.Y, hr.W, hr.H).Committed) {
    auto [nc, ok] = ParseHexColor(hex);
    if (ok) {
      col = nc;
      e = {true, true, true};
    }
  }
  core::Cursor& k = c.Cursor();
  Swatch(c, {k.X, k.Y, k.W, k.RowH}, col, false);
  k.Y += k.RowH + k.Space;
  c.PopID();
  c.EndPopup();
  return e;
}

}  // namespace vorn::ui::widgets
