// The property bar and the dock bodies of the pixel-art panel: the scrolled column of the
// parts a mask asks for (brush, surface channel, palette row or grid, layer list, action
// menus), the scrolled region a dock body draws in, and the bodies of the colour, tool
// options and drawing properties docks.
#include <algorithm>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

namespace {

// The scroll state of a docked part, made the first time its key is drawn.
artPartScroll& artPartScrollOf(artView& v, std::string_view key) {
  // The map holds each state through a unique_ptr, so a reference returned here stays valid when
  // later keys are added. The key is copied into a std::string only on the first miss.
  auto it = v.partScroll.find(key);
  if (it == v.partScroll.end()) it = v.partScroll.emplace(std::string(key), std::make_unique<artPartScroll>()).first;
  return *it->second;
}

// Both conditions must hold: an indexed canvas whose session is on another channel counts as not
// indexed, and colorPanel then skips its palette matching.
bool artIndexedAlbedo(const art::Info& info, const art::Session& s) {
  return info.Canvas.Mode == "indexed" && s.Channel == "albedo";
}

}  // namespace

// Must be paired with artEndScroll, which needs the returned start, the same rectangle and the
// same offset and content. The content height used here is the one measured on the previous pass,
// so a part drawn for the first time starts from whatever its state holds.
float artBeginScroll(ui::core::Context& c, std::string_view key, float& offset, float content, ui::core::Rect r) {
  auto& cur = c.Cursor();
  const auto& th = c.Theme;
  if (c.MouseOver(c.ID(key), r)) {
    const auto sc = c.Scroll();
    // A wheel line moves three rows while pixel deltas apply one to one. Positive Y lowers the
    // offset, which moves the view towards the top.
    offset -= 3 * th.RowHeight * sc.Lines.Y + sc.Pixels.Y;
  }
  // The negated test also turns a NaN offset into 0. With content 500 in a height of 200, an
  // offset of 350 becomes 300; with content 120 the inner max gives 0, so a part that fits can't
  // scroll.
  offset = !(offset > 0) ? 0.0f : std::min(offset, std::max(content - r.H, 0.0f));
  // Room for the bar is taken from the column only when the last measured content overflows, so
  // widgets don't run under it.
  if (content > r.H) cur.W = std::max(0.0f, cur.W - th.ScrollbarW);
  cur.Y -= offset;
  return cur.Y;
}

// Call after the last widget, since the height comes from how far the cursor has moved. The start
// already includes the scroll shift, so the offset cancels out: start 60, cursor 460 and padding 8
// give 416 at every scroll position.
void artEndScroll(ui::core::Context& c, std::string_view key, float& offset, float& content, wd::ScrollState& bar,
                  float start, ui::core::Rect r) {
  auto& cur = c.Cursor();
  const float B = c.Theme.ScrollbarW;
  content = cur.Y - start + 2 * cur.Pad;
  wd::ScrollBar(c, c.ID(key), offset, bar, {r.X + r.W - B, r.Y, B, r.H}, content, r.H);
}

// Keeps 8 units of the width free for the button's edges, so a width of 100 leaves 92 for text. A
// longer label is elided and the full text moves to a tooltip on the same key. Without a font
// nothing can be measured, so the label is passed on whole.
bool artToggle(ui::core::Context& c, std::string_view id, std::string_view label, bool* value, ui::core::Rect r) {
  const auto key = c.ID(id);
  const float room = std::max(r.W - 8, 0.0f);
  if (c.Font() == nullptr || c.Font()->Measure(label).X <= room) return wd::ToggleButton(c, key, label, value, r);
  const bool toggled = wd::ToggleButton(c, key, wd::Elide(c, label, room), value, r);
  wd::TooltipAfter(c, key, label, 0.5);
  return toggled;
}

// An unknown mode comes back unchanged as a view of the caller's own text, so that text must
// outlive the result.
std::string_view artModeLabel(std::string_view mode) {
  if (mode == "rgba") return "RGBA";
  if (mode == "indexed") return text::Tr("editor.art.color_mode_indexed", "Indexed");
  if (mode == "grayscale") return text::Tr("editor.art.color_mode_gray", "Grayscale");
  return mode;
}

// ---- the property bar ---------------------------------------------------------------------------

void artPanel::propertyParts(ui::core::Context& c, bool writable, std::string_view key, int parts, float x, float y,
                             float w, float h) {
  artView& v = *view;
  const ui::core::Rect r{x, y, w, h};
  c.PushClip(r);
  ui::core::RegionScope region(c, r);
  // An empty key uses the property bar's own scroll fields; any other key gets its own state, so
  // docked parts scroll independently.
  float* offset = &v.propertyScroll;
  float* content = &v.propertyContent;
  wd::ScrollState* bar = &v.propertyBar;
  if (!key.empty()) {
    artPartScroll& s = artPartScrollOf(v, key);
    offset = &s.offset;
    content = &s.content;
    bar = &s.bar;
  }
  const float start = artBeginScroll(c, "property-scroll", *offset, *content, r);
  // While the art.tools panel is visible the brush bit is ignored. Without a registry the panel
  // counts as hidden and the brush parts are drawn.
  const bool toolsDock = reg != nullptr && reg->PanelVisible("art.tools");
  const bool brush = (parts & 32) != 0 && !toolsDock;
  if (brush) brushSettings(c, w);
  if ((parts & 1) != 0) surfacePart(c);
  if ((parts & 2) != 0) {
    if (key == "art.palette") paletteGrid(c, docInfo().Palette);
    else paletteRow(c, docInfo().Palette, w);
  }
  if ((parts & 4) != 0) layerList(c, writable);
  // Translates part bits into the differently numbered menu bits: 4 becomes 1, 8 becomes 2, 2
  // becomes 4 and 16 becomes 8. Parts 22 (16, 4 and 2) therefore give menus 13. The surface and
  // brush bits add no menu.
  const int menus = ((parts & 4) != 0 ? 1 : 0) | ((parts & 8) != 0 ? 2 : 0) | ((parts & 2) != 0 ? 4 : 0) |
                    ((parts & 16) != 0 ? 8 : 0);
  authoringMenus(c, writable, menus);
  if (brush) brushPresentation(c);
  artEndScroll(c, "property-scrollbar", *offset, *content, *bar, start, r);
  c.PopClip();
}

// The row is taken from the cursor before the empty check, so an empty palette still occupies its
// height.
void artPanel::paletteRow(ui::core::Context& c, const std::vector<art::Swatch>& palette, float barWidth) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const ui::core::Rect row = cur.Next(cur.RowH);
  if (palette.empty()) return;
  const int n = barWidth < 200 ? 4 : 8;
  // The cap keeps the conversion to int, and the page arithmetic after it, in range.
  const int swatches = int(std::min<size_t>(palette.size(), 1u << 20));
  // Rounds up, so 18 swatches at 8 per page make 3 pages. The stored page is clamped on every pass
  // because the palette or the bar width may have changed since.
  const int pages = (swatches + n - 1) / n;
  v.palettePage = std::clamp(v.palettePage, 0, std::max(pages - 1, 0));
  // The row holds n swatches and two arrows, with n + 1 gaps of 4 between them. For n = 8 and a
  // width of 316 each cell is 28 wide, and the last one starts at 288 and ends exactly at 316.
  const float cw = (row.W - 4 * float(n + 1)) / float(n + 2);
  auto cell = [&](int i) { return ui::core::Rect{row.X + float(i) * (cw + 4), row.Y, cw, row.H}; };
  if (artButton(c, "palette-prev", "\u2039", cell(0))) v.palettePage = std::max(v.palettePage - 1, 0);
  char key[32];
  for (int i = 0; i < n; ++i) {
    const int index = i + n * v.palettePage;
    if (index >= swatches) break;
    const art::Color col = palette[size_t(index)].Color;
    const ui::core::Rect r = cell(i + 1);
    wd::Swatch(c, r, artColorOf(col), false);
    // The id follows the palette index rather than the position in the row, so turning the page
    // doesn't hand one swatch's widget state to another.
    std::snprintf(key, sizeof key, "swatch-%d", index);
    const auto id = c.ID(key);
    if (c.Clicked(id, r)) {
      // The index and the colour are set together, because indexed painting goes by the swatch and
      // not by the colour alone.
      v.palette = index;
      v.color = artColorOf(col);
      rememberColor(v, col);
    }
    if (c.RightClicked(id, r)) {
      v.backgroundPalette = index;
      v.background = artColorOf(col);
    }
    wd::TooltipAfter(c, id,
                     text::Tr("editor.art.palette_pointer_hint",
                              "Left click: foreground. Right click: background. X swaps them."),
                     0.5);
    if (index == v.palette) c.List().RectOutline(r, c.Theme.Accent, 1);
  }
  // Handled after the swatches, so the new page shows on the next pass, whereas the previous arrow
  // takes effect at once.
  if (artButton(c, "palette-next", "\u203a", cell(n + 1)))
    v.palettePage = std::min(v.palettePage + 1, std::max(pages - 1, 0));
}

// ---- dock bodies --------------------------------------------------------------------------------

void artPanel::partRegion(ui::core::Context& c, std::string_view key, wd::FnRef<void()> body, float x, float y,
                          float w, float h) {
  // The body runs before this returns and must lay out through the context's cursor, since that
  // movement is what gives the content height. The inner block ends the region scope before the
  // clip is popped.
  const ui::core::Rect r{x, y, w, h};
  artPartScroll& s = artPartScrollOf(*view, key);
  c.PushClip(r);
  {
    ui::core::RegionScope region(c, r);
    const float start = artBeginScroll(c, "scroll", s.offset, s.content, r);
    body();
    artEndScroll(c, "scrollbar", s.offset, s.content, s.bar, start, r);
  }
  c.PopClip();
}

void artPanel::colorPanel(ui::core::Context& c, bool editable) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const art::Info& info = docInfo();
  const bool indexed = artIndexedAlbedo(info, *model->Session);
  {
    // The field edits a copy, so changes reach the panel through setForegroundColor, whose first
    // argument tells a finished edit from one still under way.
    vorn::core::mathx::Color edited = v.color;
    const wd::Edit e = wd::ColorField(c, c.ID("foreground"), wd::Field(c, text::Tr("editor.art.foreground_color", "Foreground")),
                                      edited, false);
    if (e.Changed || e.Ended) setForegroundColor(e.Ended, edited);
  }
  if (wd::ColorField(c, c.ID("background"),
                     wd::Field(c, text::Tr("editor.art.background_color_short", "Background")), v.background, false)
          .Changed &&
      indexed) {
    // A negative result means no palette entry was found, and the previous background index is
    // kept.
    const int j = artPaletteColorIndex(info.Palette, artColorBytes(v.background), v.backgroundPalette);
    if (j >= 0) v.backgroundPalette = j;
  }
  {
    if (artButton(c, "swap-colors", text::Tr("editor.art.swap_colors", "Swap foreground / background"),
                  cur.Next(cur.RowH))) {
      // Colours and palette indices are swapped as pairs; swapping only one would leave the
      // selected swatch out of step with the colour shown.
      std::swap(v.color, v.background);
      std::swap(v.palette, v.backgroundPalette);
      rememberColor(v, artColorBytes(v.color));
    }
  }
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    const float q = std::min(row.W, row.H);
    const ui::core::Rect square{row.X, row.Y, q, q};
    const auto id = c.ID("picker-eyedropper");
    // The click is handled before the box is drawn, so a change to v.pickOnce already shows in the
    // fill below.
    if (c.Clicked(id, square)) toggleOneShotPicker();
    const auto& th = c.Theme;
    c.Box(square, th.Radius.Button, v.pickOnce ? th.Selection : c.WidgetColor(id), th.Border);
    wd::IconIn(c, "tool.eyedropper", square, th.Text);
    const float tw = std::max(row.W - q - 4, 0.0f);
    c.TextIn(wd::Elide(c, text::Tr("editor.art.pick_canvas_color", "Pick color from canvas"), tw),
             ui::core::AlignLeft, {row.X + q + 4, row.Y, tw, row.H}, th.TextDim);
    wd::TooltipAfter(c, id,
                     text::Tr("editor.art.pick_canvas_hint",
                              "Pick a pixel from the active layer, then return to the previous tool. Click again or "
                              "press Escape to cancel."),
                     0.5);
  }
  colorPicker(c);
  // The button is left out entirely when the document is not editable or the palette already holds
  // 256 colours.
  if (editable && docInfo().Palette.size() < 256 &&
      artButton(c, "add-foreground",
                     text::Tr("editor.art.palette_add_foreground", "Add foreground to palette"), cur.Next(cur.RowH)))
    addForegroundSwatch();
  // The document info is fetched again after the add button, so the hint is decided on the current
  // palette.
  if (const art::Info& now = docInfo(); artIndexedAlbedo(now, *model->Session) &&
                                        artPaletteColorIndex(now.Palette, artColorBytes(v.color), v.palette) < 0)
    wd::LabelWrapped(c,
                     text::Tr("editor.art.indexed_add_to_paint",
                              "Indexed painting still uses the selected swatch. Add this color to the palette to "
                              "paint with it."),
                     false);
  recentColorGrid(c);
}

void artPanel::optionsPanel(ui::core::Context& c, bool editable) {
  artView& v = *view;
  auto& cur = c.Cursor();
  const int t = v.tool;
  // The range check guards the table lookup; a tool outside it gets no label and falls to the
  // default case.
  if (t >= 0 && t < ToolCount) wd::LabelWrapped(c, artToolOptions()[size_t(t)].Label, false);
  toolStrokePreview(c);
  auto toggle = [&](std::string_view id, std::string_view key, std::string_view en, bool* field) {
    artToggle(c, id, text::Tr(key, en), field, cur.Next(cur.RowH));
  };
  switch (t) {
    case ToolPencil:
    case ToolEraser:
    case ToolLine:
    case ToolRectangle:
    case ToolEllipse:
    case ToolCurve:
    case ToolPolygon: {
      const ui::core::Rect f = wd::Field(c, text::Tr("editor.art.brush_size", "Brush size"));
      brushSizeField(c, "size", f.X, f.Y, f.W, f.H);
      if (t == ToolEraser) eraserControls(c);
      if (t == ToolPencil) toggle("perfect", "editor.art.pixel_perfect", "Pixel perfect", &v.perfect);
      toggle("round", "editor.art.round", "Round brush", &v.round);
      if (t == ToolRectangle || t == ToolEllipse || t == ToolPolygon)
        toggle("filled", "editor.art.filled", "Filled shapes", &v.filled);
      toggle("mirror-x", "editor.art.mirror_x", "Mirror X", &v.mirrorX);
      toggle("mirror-y", "editor.art.mirror_y", "Mirror Y", &v.mirrorY);
      // Only the eraser in mode 1 goes without the brush source controls; the other tools in this
      // group ignore eraserMode.
      if (t != ToolEraser || v.eraserMode != 1) brushSourceControls(c, false);
      break;
    }
    case ToolFill:
      wd::LabelWrapped(
          c, text::Tr("editor.art.fill_current_mode", "Contiguous fill on the active layer, with zero tolerance."),
          false);
      break;
    case ToolGradient: {
      wd::ColorField(c, c.ID("background-color"),
                     wd::Field(c, text::Tr("editor.art.background_color_short", "Background")), v.background, false);
      const ui::core::Rect f = wd::Field(c, text::Tr("editor.art.dither", "Dither"));
      const wd::NumberOpts o = artWholeNumbers(0.1, 0, 16);
      wd::DragNumber(c, c.ID("dither"), v.dither, f.X, f.Y, f.W, f.H, o);
      break;
    }
    case ToolSelection:
    case ToolWand:
    case ToolEllipseSelection:
    case ToolLasso:
      // Menu bit 2 is the same group that propertyParts requests for part bit 8.
      authoringMenus(c, editable, 2);
      break;
    default:
      break;
  }
}

void artPanel::infoPanel(ui::core::Context& c, bool editable) {
  auto& cur = c.Cursor();
  const art::Info& info = docInfo();
  wd::LabelWrapped(c,
                   i18n::Tr("editor.art.canvas_size_info", "Canvas: {width} × {height}",
                            {i18n::Int("width", info.Canvas.Width), i18n::Int("height", info.Canvas.Height)}),
                   false);
  wd::LabelWrapped(c,
                   i18n::Tr("editor.art.color_mode_info", "Color mode: {mode}",
                            {i18n::Str("mode", artModeLabel(info.Canvas.Mode))}),
                   false);
  wd::LabelWrapped(
      c, i18n::Tr("editor.art.frame_count_info", "Frames: {count}", {i18n::Int("count", int64_t(info.Frames.size()))}),
      false);
  // The button is drawn even when the document is not editable, but its click is then ignored.
  if (artButton(c, "pivot", text::Tr("editor.art.edit_pivot", "Frame pivot…"), cur.Next(cur.RowH)) &&
      editable)
    askPivot();
  authoringMenus(c, editable, 8);
}

}  // namespace vorn::modules::render2d::editor
