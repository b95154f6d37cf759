// The property bar's surface channel choice and layer list: the current channel, the
// paged layer rows with selection, visibility and lock, and adding a layer.
#include <algorithm>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

void artPanel::surfacePart(ui::core::Context& c) {
  artView& v = *view;
  art::Session& s = *model->Session;
  static constexpr std::string_view channels[4] = {"albedo", "normal", "height", "emission"};
  // The choice is taken from the session on each call, so a channel changed elsewhere shows up
  // here. An unknown channel leaves the previous choice standing.
  for (int i = 0; i < 4; ++i)
    if (s.Channel == channels[i]) v.surface = i;
  // The labels have to keep the order of channels, since the combo's index is used for both.
  const std::string_view labels[4] = {text::Tr("editor.art.albedo", "Albedo"), text::Tr("editor.art.normal", "Normals"),
                                      text::Tr("editor.art.height", "Height"),
                                      text::Tr("editor.art.emission", "Emission")};
  const ui::core::Rect row = c.Cursor().Next(c.Cursor().RowH);
  if (wd::Combo(c, c.ID("surface"), &v.surface, labels, false, row)) {
    // The clamp keeps the index inside the four channels whatever the combo leaves in v.surface.
    report(s.Select("", "", channels[std::clamp(v.surface, 0, 3)]));
    v.refresh = true;
  }
}

void artPanel::layerList(ui::core::Context& c, bool writable) {
  artView& v = *view;
  art::Session& s = *model->Session;
  auto& cur = c.Cursor();
  const float W = cur.W;
  // Below a width of 200 the paging buttons and each layer's icons move to a second row of their
  // own.
  const bool narrow = W < 200;
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    ui::core::Rect add = row, prev, next;
    if (narrow) {
      const ui::core::Rect second = cur.Next(cur.RowH);
      prev = {second.X, second.Y, (second.W - 4) / 2, second.H};
      next = {second.X + (second.W - 4) / 2 + 4, second.Y, (second.W - 4) / 2, second.H};
    } else {
      // Three buttons with two gaps of 4: a row 308 wide gives 100 each, starting at 0, 104 and
      // 208.
      const float third = (row.W - 8) / 3;
      add = {row.X, row.Y, third, row.H};
      prev = {row.X + third + 4, row.Y, third, row.H};
      next = {row.X + 2 * (third + 4), row.Y, third, row.H};
    }
    // The button is drawn in a read-only document too, but a click then does nothing.
    if (artButton(c, "add-layer", text::Tr("editor.art.add_layer", "+ Layer"), add) && writable) {
      art::Operation op;
      op.Kind = "add-layer";
      op.Name = i18n::Tr("editor.art.layer", "Layer");
      op.LayerKind = "raster";
      execute(op);
    }
    if (artButton(c, "layer-prev", "\u2039", prev)) v.layerPage = std::max(v.layerPage - 1, 0);
    // The page may run past the end here; it is brought back below, once the number of layers is
    // known.
    if (artButton(c, "layer-next", "\u203a", next)) ++v.layerPage;
  }
  const art::Info& info = docInfo();
  const int layers = int(std::min<size_t>(info.Layers.size(), 1u << 20));
  // Rounds up to pages of eight: 17 layers give 3 pages. No layers give 0 pages, and the inner max
  // then keeps the page at 0.
  const int pages = (layers + 7) / 8;
  v.layerPage = std::min(v.layerPage, std::max(pages - 1, 0));
  for (int i = 8 * v.layerPage; i < std::min(8 * (v.layerPage + 1), layers); ++i) {
    // A copy, because flip changes a field in place and sends the whole layer as the new value.
    art::Layer layer = info.Layers[size_t(i)];
    // The widgets in each row share the names "select", "visible" and "locked"; the layer's id
    // keeps them apart.
    c.PushID(layer.Id);
    const ui::core::Rect row = cur.Next(cur.RowH);
    // The wide form leaves room for the icons: with a row 260 wide and 24 high the name starts at
    // 27, is 173 wide and ends at 200, 4 before the first icon at 204.
    const float nameW = std::max(narrow ? row.W - row.H - 3 : row.W - row.H - 63, 0.0f);
    thumbnail(c, layer.Id, s.Frame, row.X, row.Y, row.H, row.H);
    const auto sel = c.ID("select");
    const std::string shown = wd::Elide(c, layer.Name, std::max(nameW - 8, 0.0f));
    if (wd::ButtonRect(c, sel, shown, {row.X + row.H + 3, row.Y, nameW, row.H})) {
      report(s.Select(layer.Id, "", ""));
      v.refresh = true;
    }
    wd::TooltipAfter(c, sel, layer.Name, 0.5);
    if (layer.Id == s.Layer) c.List().RectOutline(row, c.Theme.Accent, 1);
    const ui::core::Rect icons = narrow ? cur.Next(cur.RowH) : row;
    const float right = icons.X + icons.W;
    // field has to be a member of the copy above, as the operation sends that copy and not the
    // field alone.
    auto flip = [&](bool& field) {
      field = !field;
      art::Operation op;
      op.Kind = "set-layer";
      op.LayerValue = layer;
      execute(op);
    };
    if (iconAction(c, "visible", layer.Visible ? "anim.preview" : "ui.hidden",
                   layer.Visible ? text::Tr("editor.art.hide_layer", "Hide layer")
                                 : text::Tr("editor.art.show_layer", "Show layer"),
                   writable, {right - 56, icons.Y, 26, icons.H}))
      flip(layer.Visible);
    if (iconAction(c, "locked", layer.Locked ? "ui.lock" : "ui.unlock",
                   layer.Locked ? text::Tr("editor.art.unlock_layer", "Unlock layer")
                                : text::Tr("editor.art.lock_layer", "Lock layer"),
                   writable, {right - 26, icons.Y, 26, icons.H}))
      flip(layer.Locked);
    c.PopID();
  }
}

}  // namespace vorn::modules::render2d::editor
