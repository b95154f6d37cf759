// The pixel-art panel's tools: the fourteen tools with their keys, the tool palette, the
// size and colour fields, the brush built from the view's settings, the one-shot
// eyedropper, deselect and the single-key shortcuts; the colour byte conversions and
// the recent colours.
#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/art/session.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace mathx = vorn::core::mathx;

namespace {

// Rounds half away from zero into a byte; the value is already within 0..255.
uint8_t artRoundByte(float v) { return uint8_t(std::lround(double(v))); }

// NaN is handled first because std::clamp would pass it through, and the byte conversion needs a
// real number in range.
float artClamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Options for a whole-number field bounded on both sides, shared by the size, eraser strength and
// dither fields.
wd::NumberOpts artWholeNumbers(double speed, double min, double max) {
  wd::NumberOpts o;
  o.Speed = speed;
  o.Min = min;
  o.Max = max;
  o.HasMin = o.HasMax = true;
  o.Integer = true;
  return o;
}

// Key scancodes indexed by tool, in the same order as the rows of artToolOptions; 0 leaves a tool
// without a shortcut. For example 5 is B for the pencil and 8 is E for the eraser.
const uint16_t kArtToolKeys[ToolCount] = {5, 8, 10, 15, 21, 18, 7, 16, 26, 12, 0, 20, 6, 19};

// The position in the returned list is the tool number: the palette stores it in the view's tool
// and uses it to look up the shortcut.
std::vector<wd::IconOption> artToolOptions() {
  struct row {
    std::string_view icon, key, en;
  };
  // A new tool needs its row and its key at the same position in both tables. Too few rows would
  // still compile and leave empty entries at the end.
  static constexpr row rows[ToolCount] = {
      {"tool.pencil", "editor.art.pencil", "Pencil"},
      {"tool.eraser", "editor.art.eraser", "Eraser"},
      {"tool.fill", "editor.art.fill", "Fill"},
      {"tool.line", "editor.art.line", "Line"},
      {"tool.rectangle", "editor.art.rectangle", "Rectangle"},
      {"tool.ellipse", "editor.art.ellipse", "Ellipse"},
      {"tool.gradient", "editor.art.gradient", "Gradient"},
      {"tool.selection", "editor.art.selection", "Selection"},
      {"tool.wand", "editor.art.wand", "Magic wand"},
      {"tool.eyedropper", "editor.art.eyedropper", "Eyedropper (active layer)"},
      {"tool.select_ellipse", "editor.art.ellipse_selection", "Ellipse selection"},
      {"tool.lasso", "editor.art.lasso", "Lasso selection"},
      {"ui.curve", "editor.art.curve", "Curve"},
      {"comp.polygon", "editor.art.polygon", "Polygon"},
  };
  std::vector<wd::IconOption> out;
  out.reserve(ToolCount);
  for (const row& r : rows) out.push_back({r.icon, text::Tr(r.key, r.en)});
  return out;
}

// Converts a linear colour to sRGB bytes; alpha skips the curve and is just scaled, so 0.5 becomes
// 127.5 and rounds to 128.
art::Color artColorBytes(mathx::Color c) {
  // The inner clamp keeps the curve's input valid, and the outer one keeps its result inside the
  // byte range that artRoundByte expects.
  auto channel = [](float v) { return artRoundByte(artClamp01(mathx::LinearToSRGB(artClamp01(v))) * 255.0f); };
  return {channel(c.R), channel(c.G), channel(c.B), artRoundByte(artClamp01(c.A) * 255.0f)};
}

// The opposite direction of artColorBytes: bytes to linear colour, with alpha divided by 255 and
// not sent through the table.
mathx::Color artColorOf(art::Color c) {
  // ColorRGBA8 of each byte, computed once: the picker and the swatch grids convert
  // hundreds of colours a frame.
  static const std::array<float, 256> linear = [] {
    std::array<float, 256> t{};
    // Each byte is converted in the red channel alone, and the one resulting table serves red,
    // green and blue.
    for (int i = 0; i < 256; ++i) t[size_t(i)] = mathx::ColorRGBA8(uint8_t(i), 0, 0, 0).R;
    return t;
  }();
  return {linear[c.R], linear[c.G], linear[c.B], float(c.A) / 255.0f};
}

// Keeps the recent colours newest first, without duplicates and at most 12 long.
void rememberColor(artView& v, art::Color c) {
  auto& r = v.recentColors;
  // Removing the old entry first means that picking a colour already in a full list only reorders
  // it, and no other colour drops off the end.
  r.erase(std::remove(r.begin(), r.end(), c), r.end());
  r.insert(r.begin(), c);
  if (r.size() > 12) r.resize(12);
}

uint8_t artEraseStrength(double percent) {
  if (percent == 0 || std::isnan(percent)) percent = 100;  // 0 and NaN read as full strength
  // Anything under 1 percent, negative values included, is raised to 1, so the eraser has some
  // effect.
  const float p = float(std::clamp(percent, 1.0, 100.0));
  // Maps 1 to 100 percent onto a byte: 1 gives 3, 50 gives 128 and 100 gives 255.
  return artRoundByte(p * 255.0f / 100.0f);
}

// ---- the brush --------------------------------------------------------------------------------

art::Brush artPanel::currentBrush() {
  // Besides building the brush this corrects the view: palette indices are clamped and a zero
  // eraser strength is replaced, so the panel shows the values in use.
  artView& v = *view;
  art::Brush b;
  b.Paint.Color = artColorBytes(v.color);
  b.Background.Color = artColorBytes(v.background);
  if (model && !model->Closed()) {
    const art::Info& info = docInfo();
    // Palette indices apply to the albedo channel of an indexed drawing that has a palette. In
    // other cases the brush paints with the colour bytes set above.
    if (info.Canvas.Mode == "indexed" && model->Session->Channel == "albedo" && !info.Palette.empty()) {
      // The cap keeps the size within int before 1 is subtracted; a palette of 16 gives a last
      // index of 15.
      const int last = int(std::min<size_t>(info.Palette.size(), 1u << 30) - 1);
      v.palette = std::clamp(v.palette, 0, last);
      v.backgroundPalette = std::clamp(v.backgroundPalette, 0, last);
      b.Paint.Index = v.palette;
      b.Background.Index = v.backgroundPalette;
      b.Paint.UseIndex = b.Background.UseIndex = true;
    }
  }
  // Sizes come from a whole-number field clamped to 1..64; the conversion saturates all
  // the same, so a view set from elsewhere never turns into undefined behaviour.
  b.Size = std::isfinite(v.size) ? int64_t(std::clamp(v.size, -1e9, 1e9)) : 1;
  static constexpr std::string_view sources[3] = {"solid", "stamp", "pattern"};
  // The order of the names must match the brush source combo; an out-of-range value falls to the
  // nearest end.
  b.Source = std::string(sources[std::clamp(v.brushSource, 0, 2)]);
  // Converted with the same protection as the size, except that a non-finite value becomes 0.
  const int64_t dither = std::isfinite(v.dither) ? int64_t(std::clamp(v.dither, -1e9, 1e9)) : 0;
  b.Round = v.round;
  b.MirrorX = v.mirrorX;
  b.MirrorY = v.mirrorY;
  // Other tools finish here and leave the erase strength at its default.
  if (v.tool != ToolEraser) {
    b.PixelPerfect = v.perfect;
    b.Dither = dither;
    return b;
  }
  if (v.eraserStrength == 0) v.eraserStrength = 100;
  b.EraseStrength = artEraseStrength(v.eraserStrength);
  // Mode 1 is the second entry of the eraser mode combo. Smudging forces the solid source and
  // leaves pixel-perfect and dither unset, whatever the view holds.
  if (v.eraserMode == 1) {
    b.Smudge = true;
    b.Source = "solid";
  } else {
    b.PixelPerfect = v.perfect;
    b.Dither = dither;
  }
  return b;
}

void artPanel::deselect() {
  if (!model || model->Closed()) return;
  report(model->Session->SetSelection("none", {}, 0));
  view->refresh = true;
}

void artPanel::toggleOneShotPicker() {
  artView& v = *view;
  // The second press cancels the pick and restores the tool saved by the first.
  if (v.pickOnce) {
    v.tool = v.pickReturnTool;
    v.pickOnce = false;
    return;
  }
  // Nothing starts if the eyedropper is already the tool, or while a gesture, a selection or a
  // construction is under way, since switching tools would interrupt it.
  if (v.tool == ToolEyedropper || (model && model->Gesture()) || v.selecting || !v.construction.empty()) return;
  // The tool must be saved before it is overwritten below, or there would be nothing to return to.
  v.pickReturnTool = v.tool;
  v.pickOnce = true;
  v.tool = ToolEyedropper;
}

void artPanel::toolKeyboard(ui::core::Context& c, bool canEdit) {
  // With either of these modifier bits held, none of the shortcuts below run.
  if ((c.Mods() & (2 | 4)) != 0) return;
  artView& v = *view;
  for (int i = 0; i < ToolCount; ++i)
    if (kArtToolKeys[i] != 0 && c.KeyPressed(kArtToolKeys[i])) {
      v.tool = i;
      // Choosing a tool ends a one-shot pick, so the saved tool does not replace the new choice
      // later.
      v.pickOnce = false;
    }
  if (c.KeyPressed(kArtKeyX)) {
    // Colours and palette indices are swapped together, so the exchange holds for both plain and
    // indexed drawings.
    std::swap(v.color, v.background);
    std::swap(v.palette, v.backgroundPalette);
    rememberColor(v, artColorBytes(v.color));
  }
  const bool gesture = model && model->Gesture();
  // Return toggles playback when neither a construction nor a gesture is in progress.
  if (c.KeyPressed(kArtKeyReturn) && v.construction.empty() && !gesture) {
    v.playing = !v.playing;
    v.playStart = c.Time;
    v.refresh = true;
  }
  // The keys above work on a read-only drawing too; those below edit it and also wait for a
  // running gesture to end.
  if (!canEdit || gesture) return;
  const bool commands = reg != nullptr && reg->CommandsAvailable();
  // Delete is handled here when the registry offers no commands, while Backspace clears in both
  // cases.
  if (c.KeyPressed(kArtKeyBackspace) || (!commands && c.KeyPressed(kArtKeyDelete))) {
    art::Operation op;
    op.Kind = "clear";
    execute(op);
  }
  if (c.KeyPressed(kArtKeyV)) askTransform(false);
}

// ---- brush settings ---------------------------------------------------------------------

void artPanel::eraserControls(ui::core::Context& c) {
  artView& v = *view;
  // Same replacement as in currentBrush, made before the field is drawn because its range starts
  // at 1.
  if (v.eraserStrength == 0) v.eraserStrength = 100;
  const std::string_view modes[2] = {text::Tr("editor.art.eraser_erase", "Erase"),
                                     text::Tr("editor.art.eraser_smudge", "Smudge")};
  // The combo's index is what currentBrush reads: 0 erases and 1 smudges.
  wd::Combo(c, c.ID("eraser-mode"), &v.eraserMode, modes, false,
            wd::Field(c, text::Tr("editor.art.eraser_mode", "Eraser mode")));
  const ui::core::Rect f = wd::Field(c, text::Tr("editor.art.eraser_strength", "Strength (%)"));
  const wd::NumberOpts o = artWholeNumbers(0.3, 1, 100);
  wd::DragNumber(c, c.ID("eraser-strength"), v.eraserStrength, f.X, f.Y, f.W, f.H, o);
  if (model && !model->Closed() && docInfo().Canvas.Mode == "indexed" && model->Session->Channel == "albedo")
    wd::LabelWrapped(c, text::Tr("editor.art.eraser_indexed",
                                 "In indexed mode, partial results are limited to the existing palette."),
                     false);
}

void artPanel::brushSettings(ui::core::Context& c, float width) {
  artView& v = *view;
  auto& cur = c.Cursor();
  if (v.tool == ToolEraser) eraserControls(c);
  struct toggle {
    std::string_view id, key, en;
    bool* field;
  };
  // Each entry points at the view's own flag, so artToggle writes the setting directly.
  const toggle toggles[6] = {
      {"perfect", "editor.art.pixel_perfect", "Pixel perfect", &v.perfect},
      {"round", "editor.art.round", "Round brush", &v.round},
      {"filled", "editor.art.filled", "Filled shapes", &v.filled},
      {"grid", "editor.art.grid", "Pixel grid", &v.grid},
      {"mirror-x", "editor.art.mirror_x", "Mirror X", &v.mirrorX},
      {"mirror-y", "editor.art.mirror_y", "Mirror Y", &v.mirrorY},
  };
  const bool two = width >= 220;
  ui::core::Rect row{};
  for (int i = 0; i < 6; ++i) {
    const toggle& t = toggles[i];
    // With two columns a new row is taken on even entries, and the odd entry reuses it.
    if (!two || i % 2 == 0) row = cur.Next(cur.RowH);
    const float half = (row.W - 4) / 2;
    // A row of 204 gives two halves of 100, the second at offset 104.
    const ui::core::Rect r = !two ? row : ui::core::Rect{row.X + (i % 2 ? half + 4 : 0), row.Y, half, row.H};
    artToggle(c, t.id, text::Tr(t.key, t.en), t.field, r);
  }
  brushSourceControls(c, two);
}

void artPanel::brushSourceControls(ui::core::Context& c, bool oneRow) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const std::string_view sources[3] = {text::Tr("editor.art.solid_brush", "Solid"),
                                       text::Tr("editor.art.custom_brush", "Custom"),
                                       text::Tr("editor.art.pattern_brush", "Pattern")};
  ui::core::Rect combo, capture, clear;
  // The narrow layout gives the combo a full row and splits the next one between the two buttons.
  if (!oneRow) {
    combo = cur.Next(cur.RowH);
    const ui::core::Rect second = cur.Next(cur.RowH);
    capture = {second.X, second.Y, (second.W - 4) / 2, second.H};
    clear = {second.X + (second.W - 4) / 2 + 4, second.Y, (second.W - 4) / 2, second.H};
  } else {
    const ui::core::Rect r = cur.Next(cur.RowH);
    // Three equal parts with two gaps of 4: a width of 308 gives parts of 100 at offsets 0, 104
    // and 208.
    const float third = (r.W - 8) / 3;
    combo = {r.X, r.Y, third, r.H};
    capture = {r.X + third + 4, r.Y, third, r.H};
    clear = {r.X + 2 * (third + 4), r.Y, third, r.H};
  }
  wd::Combo(c, c.ID("brush-source"), &v.brushSource, sources, false, combo);
  const auto captureID = c.ID("capture-brush"), clearID = c.ID("clear-brush");
  // The button call comes first in the condition, so it is drawn even without an open model.
  if (wd::ButtonRect(c, captureID, text::Tr("editor.art.capture_brush", "Capture"), capture) && model &&
      !model->Closed()) {
    // A failed capture is reported and leaves the selection, the tool and the brush source as they
    // were.
    if (auto st = model->Session->CaptureBrush(); !st) {
      report(st);
    } else {
      // The selection is dropped after the capture, which takes its pixels from it.
      report(model->Session->SetSelection("none", {}, 0));
      v.tool = ToolPencil;
      // Source 1 is the stamp in currentBrush, so the captured brush is used at once.
      v.brushSource = 1;
      v.refresh = true;
    }
  }
  wd::TooltipAfter(c, captureID,
                   text::Tr("editor.art.capture_brush_hint", "Capture a custom brush from the selected pixels"), 0.5);
  if (wd::ButtonRect(c, clearID, text::Tr("editor.art.clear_brush", "Clear"), clear) && model && !model->Closed()) {
    model->Session->ClearBrush();
    // Back to the solid source, since the stamp has just been cleared.
    v.brushSource = 0;
  }
  wd::TooltipAfter(c, clearID,
                   text::Tr("editor.art.clear_brush_hint", "Clear the custom brush and return to a solid brush"), 0.5);
}

void artPanel::brushPresentation(ui::core::Context& c) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const ui::core::Rect row = cur.Next(cur.RowH);
  const float half = (row.W - 4) / 2;
  const auto bgID = c.ID("background-color");
  // Unlike the foreground field, a change here is not added to the recent colours.
  wd::ColorField(c, bgID, {row.X, row.Y, half, row.H}, v.background, false);
  wd::TooltipAfter(c, bgID, text::Tr("editor.art.background_color", "Background color for gradient and dithering"),
                   0.5);
  // The range matches the 17 levels named in the tooltip, from 0 for off to 16.
  const wd::NumberOpts o = artWholeNumbers(0.1, 0, 16);
  const auto ditherID = c.ID("brush-dither");
  wd::DragNumber(c, ditherID, v.dither, row.X + half + 4, row.Y, half, row.H, o);
  wd::TooltipAfter(c, ditherID, text::Tr("editor.art.dither_level", "Dithering: 0 off, 1–16 foreground coverage"), 0.5);
  const std::string_view backdrops[3] = {text::Tr("editor.image.checker", "Checkerboard"),
                                         text::Tr("editor.image.light_background", "Light background"),
                                         text::Tr("editor.image.dark_background", "Dark background")};
  wd::Combo(c, c.ID("canvas-background"), &v.canvasBackground, backdrops, false, cur.Next(cur.RowH));
  artToggle(c, "tiled-preview", text::Tr("editor.art.tiled_preview", "Tiled preview"), &v.tiled,
                   cur.Next(cur.RowH));
}

// ---- fields and the palette ---------------------------------------------------------------------

void artPanel::brushSizeField(ui::core::Context& c, std::string_view id, float x, float y, float w, float h) {
  const wd::NumberOpts o = artWholeNumbers(0.3, 1, 64);
  // The caller supplies the id, so the field can appear in several places while editing the same
  // size.
  wd::DragNumber(c, c.ID(id), view->size, x, y, w, h, o);
}

void artPanel::foregroundColorField(ui::core::Context& c, float x, float y, float w, float h) {
  // The colour is remembered when the field reports a change, not on each draw.
  if (wd::ColorField(c, c.ID("paint-color"), {x, y, w, h}, view->color, false).Changed)
    rememberColor(*view, artColorBytes(view->color));
}

void artPanel::tools(ui::core::Context& c, float x, float y, float w, float h) {
  const auto& th = c.Theme;
  artView& v = *view;
  c.PushClip({x, y, w, h});
  ui::core::RegionScope region(c, {x, y, w, h});
  auto& cur = c.Cursor();
  // The returned start position goes back to artEndScroll at the bottom, so the two calls must
  // stay paired.
  const float startY = artBeginScroll(c, "tools-scroll", v.toolScroll, v.toolContent, {x, y, w, h});
  const float width = cur.W;
  const float minimum = std::max(32.0f, 1.5f * th.RowHeight), maximum = std::max(44.0f, 2 * th.RowHeight);
  // Counts how many buttons of the minimum size fit, with gaps of 4. With a row height of 20 the
  // minimum is 32, so a width of 200 gives 5 columns and buttons of 36.8.
  const int columns = std::clamp(int(std::floor((width + 4) / (minimum + 4))), 1, ToolCount);
  // The size stops at the maximum in a wide panel, and drops below the minimum when even one
  // column does not fit.
  const float size = std::min(maximum, std::max(0.0f, (width - 4 * float(columns - 1)) / float(columns)));
  if (width > 0 && size > 0) {
    const auto options = artToolOptions();
    float rowY = cur.Y;
    for (int i = 0; i < ToolCount; ++i) {
      const int col = i % columns;
      if (col == 0 && i > 0) rowY += size + cur.Space;
      const ui::core::Rect r{cur.X + (size + 4) * float(col), rowY, size, size};
      // The icon name serves as the button's id, so two tools must not share an icon.
      const auto id = c.ID(options[size_t(i)].Icon);
      if (c.Clicked(id, r)) {
        // As with the keyboard, a click sets the tool and cancels a one-shot pick. It is handled
        // before the fill is chosen, so the highlight moves in the same frame.
        view->tool = i;
        view->pickOnce = false;
      }
      const auto fill = view->tool == i ? th.Selection : c.WidgetColor(id);
      c.Box(r, th.Radius.Button, fill, th.Border);
      // The icon keeps a margin of at least 4 on each side and is left out when the button has no
      // room for that.
      if (size >= 8) {
        const float icon = std::min(24.0f, size - 8);
        wd::IconIn(c, options[size_t(i)].Icon, {r.X + (size - icon) / 2, r.Y + (size - icon) / 2, icon, icon}, th.Text);
      }
      if (c.Hovered(id)) {
        // The label, and the tool's key after it (letter keys: scancodes 4 to 29 are A to Z).
        std::string tip(options[size_t(i)].Label);
        if (const uint16_t k = kArtToolKeys[i]; k >= 4 && k <= 29) tip.append(" · ").push_back(char('A' + (k - 4)));
        wd::TooltipAfter(c, id, tip, 0.5);
      }
    }
    // The buttons were placed by hand, so the cursor has to be moved below their last row before
    // the fields ask it for space.
    cur.Y = rowY + size + cur.Space;
    // The brush controls the options and colour docks do not show already.
    const bool optionsDock = reg != nullptr && reg->PanelVisible("art.options");
    const bool colorDock = reg != nullptr && reg->PanelVisible("art.color");
    // Size and colour share one row when neither dock is visible and there is room. Otherwise each
    // field whose dock is hidden takes its own row.
    if (!optionsDock && !colorDock && cur.W >= 220) {
      const ui::core::Rect row = cur.Next(cur.RowH);
      brushSizeField(c, "brush-size", row.X, row.Y, (row.W - 4) / 2, row.H);
      foregroundColorField(c, row.X + (row.W - 4) / 2 + 4, row.Y, (row.W - 4) / 2, row.H);
    } else {
      if (!optionsDock) {
        const ui::core::Rect row = cur.Next(cur.RowH);
        brushSizeField(c, "brush-size", row.X, row.Y, row.W, row.H);
      }
      if (!colorDock) {
        const ui::core::Rect row = cur.Next(cur.RowH);
        foregroundColorField(c, row.X, row.Y, row.W, row.H);
      }
    }
    if (!optionsDock) {
      toolStrokePreview(c);
      brushSettings(c, w);
      brushPresentation(c);
    }
  }
  // Stands outside the size check so that the scroll begun above is ended even when nothing was
  // drawn.
  artEndScroll(c, "tools-scrollbar", v.toolScroll, v.toolContent, v.toolBar, startY, {x, y, w, h});
  c.PopClip();
}

}  // namespace vorn::modules::render2d::editor
