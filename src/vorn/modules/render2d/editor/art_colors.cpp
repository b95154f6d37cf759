// The pixel-art panel's colours: the foreground colour with the palette entry that
// follows it, the hue, saturation and value picker with its alpha row, the recent
// colours and the palette grid.
#include <algorithm>
#include <cmath>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace mathx = vorn::core::mathx;

// ---- conversions ---------------------------------------------------------------------------

std::array<float, 3> artColorHSV(art::Color c, float fallbackHue, float fallbackSaturation) {
  // Converts bytes to hue, saturation and value, each from 0 to 1. Grey has no hue and black has
  // no saturation either, so the caller's fallbacks are returned there. This lets the picker keep
  // its position while the colour passes through grey or black.
  const float r = float(c.R) / 255, g = float(c.G) / 255, b = float(c.B) / 255;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  const float s = mx > 0 ? delta / mx : fallbackSaturation;
  float h = fallbackHue;
  if (delta > 0) {
    if (mx == r) h = (g - b) / delta;
    else if (mx == g) h = 2 + (b - r) / delta;
    else h = 4 + (r - g) / delta;
    h /= 6;
    // Reds that lean to blue come out negative and wrap round: 255, 0, 128 gives about -0.084,
    // which becomes 0.916.
    if (h < 0) h += 1;
  }
  return {h, s, mx};
}

// The inverse of artColorHSV, with alpha passed through. It accepts any floats: a hue that is not
// finite becomes 0, other hues wrap so that -0.25 means 0.75, and saturation and value are
// clamped, with NaN read as 0.
art::Color artHSVColor(uint8_t alpha, float h, float s, float v) {
  if (!std::isfinite(h)) h = 0;
  h = h - std::floor(h);
  s = std::isnan(s) ? 0 : std::clamp(s, 0.0f, 1.0f);
  v = std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f);
  const float x = 6 * h;
  // The hue circle has six sectors; i picks one and f is the position inside it. Hue 0.5 gives
  // sector 3 with f at 0, so at full saturation and value red is 0 while green and blue are 1:
  // cyan.
  const int i = int(x);
  const float f = x - float(i);
  const float p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - s * (1 - f)) * v;
  float r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  auto byte = [](float ch) { return uint8_t(std::clamp(ch, 0.0f, 1.0f) * 255 + 0.5f); };
  return {byte(r), byte(g), byte(b), alpha};
}

// Maps the pointer to an alpha. The 2 taken off at each end is half the width of the marker
// alphaPicker draws, so pointing at the marker's middle gives back its value. On a bar 204 wide,
// an offset of 102 gives 0.5 and rounds to 128; positions beyond the ends give 0 or 255.
uint8_t artAlphaAt(float x, float w, float mouseX) {
  float t = (mouseX - x - 2) / std::max(w - 4, 1.0f);
  t = std::isnan(t) ? 0 : std::clamp(t, 0.0f, 1.0f);
  return uint8_t(std::lround(double(t) * 255));
}

// Finds the entry with this colour, or -1. The preferred index wins if it matches, so with equal
// colours at 2 and 5 a selection at 5 does not jump to 2. An index out of range just leads to the
// search.
int artPaletteColorIndex(const std::vector<art::Swatch>& palette, art::Color c, int preferred) {
  if (preferred >= 0 && size_t(preferred) < palette.size() && palette[size_t(preferred)].Color == c) return preferred;
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i].Color == c) return int(i);
  return -1;
}

// ---- the foreground colour -----------------------------------------------------------------

void artPanel::setForegroundColor(bool remember, mathx::Color c) {
  artView& v = *view;
  v.color = c;
  const art::Color bytes = artColorBytes(c);
  // Only in indexed mode on the albedo channel does the selected palette entry follow the colour.
  // A colour the palette lacks leaves the selected entry as it was.
  if (model && !model->Closed() && model->Session->Channel == "albedo") {
    const art::Info& info = docInfo();
    if (info.Canvas.Mode == "indexed") {
      const int i = artPaletteColorIndex(info.Palette, bytes, v.palette);
      if (i >= 0) {
        v.palette = i;
        v.palettePage = i / 8;
      }
    }
  }
  if (remember) rememberColor(v, bytes);
}

// ---- the picker ---------------------------------------------------------------------------------

void artPanel::colorPicker(ui::core::Context& c) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const float W = cur.W;
  if (W < 32) return;
  // Sets the saturation used when the first colour is black, which has none of its own.
  if (!v.pickerReady) v.pickerSaturation = 1;
  const art::Color bytes = artColorBytes(v.color);
  // Hue and saturation are read afresh only when the colour was changed from elsewhere. The
  // picker's own changes also update pickerLast, so a hue chosen while the colour is grey is not
  // lost.
  if (!v.pickerReady || bytes != v.pickerLast) {
    const auto hsv = artColorHSV(bytes, v.pickerHue, v.pickerSaturation);
    v.pickerHue = hsv[0];
    v.pickerSaturation = hsv[1];
    v.pickerLast = bytes;
    v.pickerReady = true;
  }
  auto [hue, s, val] = artColorHSV(bytes, v.pickerHue, v.pickerSaturation);
  // The 24 taken from the width are the hue strip's 20 and the gap of 4.
  const float X = cur.X, Y = cur.Y, a = std::min(W - 24, 240.0f);
  cur.Y += a + cur.Space;
  const ui::core::Rect square{X, Y, a, a}, strip{X + a + 4, Y, 20, a};
  const auto svID = c.ID("color-sv"), hueID = c.ID("color-hue");
  const bool released = c.MouseReleased(0);
  // Keeps the current alpha. The colour is remembered only in the draw where the button is
  // released, so a whole drag does not fill the recent colours.
  auto apply = [&](float h2, float s2, float v2) {
    const art::Color next = artHSVColor(bytes.A, h2, s2, v2);
    setForegroundColor(released, artColorOf(next));
    v.pickerLast = artColorBytes(v.color);
  };
  if (auto [dragged, _] = c.Drag(svID, square); dragged) {
    const Vec2 m = c.Mouse();
    // Saturation grows to the right and value grows upwards. In a square of 200, a pointer 50
    // right and 50 down gives 0.25 and 0.75.
    s = std::clamp((m.X - X) / a, 0.0f, 1.0f);
    val = 1 - std::clamp((m.Y - Y) / a, 0.0f, 1.0f);
    v.pickerHue = hue;
    v.pickerSaturation = s;
    apply(hue, s, val);
  }
  if (auto [dragged, _] = c.Drag(hueID, strip); dragged) {
    hue = std::clamp((c.Mouse().Y - Y) / a, 0.0f, 1.0f);
    v.pickerHue = hue;
    v.pickerSaturation = s;
    apply(hue, s, val);
  }
  // The 400 cells of the square depend on the hue alone and the 20 of the strip on
  // nothing: they are worked out again only when the hue changes.
  if (!v.pickerCellsReady || v.pickerCellsHue != hue) {
    // Dividing by 19 makes the first and last cells reach 0 and 1 exactly. The square fills cells
    // 0 to 399 row by row, and the strip uses the 20 after them.
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j)
        v.pickerCells[size_t(20 * i + j)] = artColorOf(artHSVColor(255, hue, float(j) / 19, 1 - float(i) / 19));
      v.pickerCells[size_t(400 + i)] = artColorOf(artHSVColor(255, float(i) / 19, 1, 1));
    }
    v.pickerCellsHue = hue;
    v.pickerCellsReady = true;
  }
  auto& list = c.List();
  for (int i = 0; i < 20; ++i) {
    const float y0 = Y + float(i) * a / 20, y1 = Y + float(i + 1) * a / 20;
    for (int j = 0; j < 20; ++j) {
      const float x0 = X + float(j) * a / 20, x1 = X + float(j + 1) * a / 20;
      list.Rect({x0, y0, x1 - x0, y1 - y0}, v.pickerCells[size_t(20 * i + j)]);
    }
    list.Rect({X + a + 4, y0, 20, y1 - y0}, v.pickerCells[size_t(400 + i)]);
  }
  list.RectOutline(square, c.Theme.Border, 1);
  list.RectOutline(strip, c.Theme.Border, 1);
  const float m = std::min(8.0f, a);
  // Centres the 8-wide marker on the chosen point but keeps it inside the square: full saturation
  // at a side of 200 gives 192 rather than 196.
  const float lx = std::clamp(s * a - 4, 0.0f, std::max(a - 8, 0.0f));
  const float ly = std::clamp((1 - val) * a - 4, 0.0f, std::max(a - 8, 0.0f));
  // A black outline with a white one inside it stays visible on light and dark cells alike.
  list.RectOutline({X + lx, Y + ly, m, m}, {0, 0, 0, 1}, 1);
  list.RectOutline({X + lx + 1, Y + ly + 1, std::max(m - 2, 0.0f), std::max(m - 2, 0.0f)}, {1, 1, 1, 1}, 1);
  list.RectOutline({X + a + 4, Y + std::clamp(hue * a - 2, 0.0f, std::max(a - 4, 0.0f)), 20, std::min(4.0f, a)},
                   {1, 1, 1, 1}, 1);
  wd::TooltipAfter(c, svID, text::Tr("editor.art.color_sv_hint", "Drag to choose saturation and brightness"), 0.5);
  wd::TooltipAfter(c, hueID, text::Tr("editor.art.color_hue_hint", "Drag to choose hue"), 0.5);
  alphaPicker(c);
}

void artPanel::alphaPicker(ui::core::Context& c) {
  artView& v = *view;
  const auto& th = c.Theme;
  auto& cur = c.Cursor();
  const std::string& label = text::Tr("editor.art.color_alpha", "Alpha");
  const auto [labelRect, field] = wd::FieldRects(c, cur.W < 230 ? wd::Elide(c, label, cur.W) : label);
  // The 60 set aside are a gap of 6 and the number field's 54. A field 300 wide gets a bar of 240,
  // with the number from 246 to 300.
  ui::core::Rect bar = field, number{field.X + std::min(field.W - 60, 240.0f) + 6, field.Y, 54, field.H};
  // Too narrow for both: the bar keeps the full field and the number takes a row of its own at the
  // cursor.
  if (field.W < 120) {
    number = {cur.X, cur.Y, std::min(cur.W, 54.0f), cur.RowH};
    cur.Y += cur.RowH + cur.Space;
  } else {
    bar.W = std::min(field.W - 60, 240.0f);
  }
  const auto barID = c.ID("color-alpha-bar"), numID = c.ID("color-alpha");
  if (c.MouseOver(barID, bar)) c.SetCursorShape(ui::core::CursorShape(4));
  double alpha = std::round(double(artColorBytes(v.color).A));
  const wd::NumberOpts o = artWholeNumbers(1, 0, 255);
  const auto edit = wd::DragNumber(c, numID, alpha, number.X, number.Y, number.W, number.H, o);
  // Typing or dragging the number applies at once, but the colour is remembered only when the edit
  // ends.
  if (edit.Changed || edit.Ended) {
    mathx::Color col = v.color;
    col.A = float(alpha / 255);
    setForegroundColor(edit.Ended, col);
    v.pickerLast = artColorBytes(v.color);
  }
  if (auto [dragged, _] = c.Drag(barID, bar); dragged) {
    // Pressing the bar while the number is being edited drops that edit first, so the two do not
    // compete for the same alpha.
    if (c.MousePressed(0) && c.Focus() == numID) {
      c.CancelFocus();
      c.EndEdit();
    }
    mathx::Color col = v.color;
    col.A = float(artAlphaAt(bar.X, bar.W, c.Mouse().X)) / 255;
    setForegroundColor(c.MouseReleased(0), col);
    v.pickerLast = artColorBytes(v.color);
  }
  c.PushClip(bar);
  auto& list = c.List();
  for (float cy = 0; cy < bar.H; cy += 8)
    for (float cx = 0; cx < bar.W; cx += 8) {
      const int k = int(cx / 8), l = int(cy / 8);
      const float g = (k + l) % 2 ? 0.45f : 0.8f;
      list.Rect({bar.X + cx, bar.Y + cy, std::min(8.0f, bar.W - cx), std::min(8.0f, bar.H - cy)}, {g, g, g, 1});
    }
  // One step per unit of width up to 64, and at least 2, because the alpha of each step is divided
  // by n - 1.
  int n = std::min(int(bar.W), 64);
  if (n < 3) n = 2;
  for (int i = 0; i < n; ++i) {
    const float x0 = bar.X + bar.W * float(i) / float(n), x1 = bar.X + bar.W * float(i + 1) / float(n);
    list.Rect({x0, bar.Y, x1 - x0, bar.H}, {v.color.R, v.color.G, v.color.B, float(i) / float(n - 1)});
  }
  list.RectOutline(bar, th.Border, 1);
  // Places the marker's left edge by the inverse of artAlphaAt.
  const float mx = bar.X + (bar.W - 4) * float(artColorBytes(v.color).A) / 255;
  list.Rect({mx, bar.Y + 2, 4, std::max(bar.H - 4, 0.0f)}, {0, 0, 0, 1});
  list.Rect({mx + 1, bar.Y + 3, 2, std::max(bar.H - 6, 0.0f)}, {1, 1, 1, 1});
  c.PopClip();
  wd::TooltipAfter(c, barID, label, 0.5);
}

// ---- swatch grids ---------------------------------------------------------------------------------

namespace {

// The grid of n swatches at the cursor; rect(k) gives each entry's rectangle.
template <class F>
void artSwatchGrid(ui::core::Context& c, size_t n, F&& entry) {
  auto& cur = c.Cursor();
  const float W = cur.W, R = c.Theme.RowHeight;
  if (W <= 0 || n == 0) return;
  const float target = std::max(24.0f, 1.2f * R), largest = std::max(36.0f, 1.8f * R);
  // Fits as many columns as the target size allows, then widens the swatches to fill the row up to
  // the largest size. With a width of 300 and a row height of 24, nine columns of about 29.8 fit;
  // three swatches alone stop at 43.2.
  const size_t columns = std::clamp<size_t>(size_t(std::max(0.0f, (W + 4) / (target + 4))), 1, n);
  const float side = std::min(largest, std::max((W - 4 * float(columns - 1)) / float(columns), 0.0f));
  if (side <= 0) return;
  float rowX = 0, rowY = 0, rowW = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t col = k % columns;
    // Each row notes its origin before the cursor moves past it, so the entries of the row share
    // one position and the cursor ends below the grid.
    if (col == 0) {
      rowX = cur.X, rowY = cur.Y, rowW = cur.W;
      cur.Y += side + cur.Space;
    }
    const float off = (side + 4) * float(col);
    entry(k, ui::core::Rect{rowX + off, rowY, std::min(side, std::max(rowW - off, 0.0f)), side});
  }
}

}  // namespace

void artPanel::recentColorGrid(ui::core::Context& c) {
  artView& v = *view;
  if (v.recentColors.empty()) return;
  wd::LabelDim(c, text::Tr("editor.art.recent_colors", "Recent colors"));
  const art::Info& info = docInfo();
  const bool indexed = info.Canvas.Mode == "indexed" && model->Session->Channel == "albedo";
  // The choice is applied after the grid is done, because setForegroundColor passes the view to
  // rememberColor, and the list must not change while it is being walked.
  int chosen = -1;
  char key[32];
  artSwatchGrid(c, v.recentColors.size(), [&](size_t k, ui::core::Rect r) {
    const art::Color col = v.recentColors[k];
    wd::Swatch(c, r, artColorOf(col), false);
    std::snprintf(key, sizeof key, "recent-color-%zu", k);
    const auto id = c.ID(key);
    // In indexed mode a recent colour can be picked only if the palette holds it; others are
    // dimmed and get a tooltip instead of a click.
    const bool usable = !indexed || artPaletteColorIndex(info.Palette, col, v.palette) >= 0;
    if (!usable) {
      auto bg = c.Theme.Background;
      bg.A = 0.6f;
      c.List().Rect(r, bg);
      c.MouseOver(id, r);
      wd::TooltipAfter(c, id,
                       text::Tr("editor.art.recent_indexed_unavailable",
                                "Add this color to the palette before using it in indexed mode."),
                       0.5);
    } else if (c.Clicked(id, r)) {
      chosen = int(k);
    }
  });
  if (chosen >= 0) setForegroundColor(true, artColorOf(v.recentColors[size_t(chosen)]));
}

void artPanel::paletteGrid(ui::core::Context& c, const std::vector<art::Swatch>& palette) {
  artView& v = *view;
  char key[32];
  artSwatchGrid(c, palette.size(), [&](size_t i, ui::core::Rect r) {
    const art::Color col = palette[i].Color;
    wd::Swatch(c, r, artColorOf(col), false);
    std::snprintf(key, sizeof key, "palette-grid-%zu", i);
    const auto id = c.ID(key);
    // Sets the entry directly instead of through setForegroundColor, whose search could settle on
    // another entry of the same colour. The clicked duplicate is therefore the one selected.
    if (c.Clicked(id, r)) {
      v.palette = int(i);
      v.palettePage = int(i) / 8;
      v.color = artColorOf(col);
      rememberColor(v, col);
    }
    // A right click changes only the background and adds nothing to the recent colours; the
    // outline below follows the foreground entry.
    if (c.RightClicked(id, r)) {
      v.backgroundPalette = int(i);
      v.background = artColorOf(col);
    }
    if (int(i) == v.palette) c.List().RectOutline(r, c.Theme.Accent, 1);
    wd::TooltipAfter(c, id,
                     text::Tr("editor.art.palette_pointer_hint",
                              "Left click: foreground. Right click: background. X swaps them."),
                     0.5);
  });
}

}  // namespace vorn::modules::render2d::editor
