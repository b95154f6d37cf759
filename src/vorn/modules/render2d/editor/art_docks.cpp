// The art docks: the twelve dock panels of the pixel-art editor, each drawing one part of
// whichever drawing the docks follow, and the tick that releases the previews' GPU
// objects once their panel leaves the layout or their drawing closes.
#include <algorithm>
#include <array>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace wsns = vorn::editor::core::workspace;

namespace {

// One row per dock. The id ties the row to its panel and to the branch taken in `Draw`, `key` and
// `en` go to the translation lookup for the title, and `slot` is the default place.
struct artDockRow {
  std::string_view id;
  wsns::Slot slot;
  std::string_view key, en, icon;
};

// The panels in registration order with their default places.
constexpr std::array<artDockRow, 12> kArtDockRows = {{
    {"art.tools", wsns::SlotLeftTop, "editor.art.tools", "Art Tools", "panel.art_tools"},
    {"art.options", wsns::SlotLeftTop, "editor.art.panel_tool_options", "Tool Options", "panel.settings"},
    {"art.properties", wsns::SlotRight, "editor.art.palette_layers", "Palette / Layers", "panel.art_tools"},
    {"art.palette", wsns::SlotRight, "editor.art.panel_palette", "Palette", "panel.art_tools"},
    {"art.color", wsns::SlotRight, "editor.art.panel_color", "Color Picker", "tool.eyedropper"},
    {"art.layers", wsns::SlotRight, "editor.art.panel_layers", "Layers", "panel.art_tools"},
    {"art.channels", wsns::SlotRight, "editor.art.panel_channels", "Surface Channels", "panel.art_tools"},
    {"art.selection", wsns::SlotRight, "editor.art.panel_selection", "Selection & Transform", "tool.selection"},
    {"art.info", wsns::SlotRight, "editor.art.panel_info", "Art Properties", "panel.settings"},
    {"art.timeline", wsns::SlotBottom, "editor.art.panel_animation_timeline", "Animation Timeline",
     "panel.art_timeline"},
    {"art.preview", wsns::SlotCenter, "editor.art.animation_preview", "Animation Preview", "anim.preview"},
    {"art.asset_preview", wsns::SlotRight, "editor.art.panel_asset_preview", "Asset Preview in Vorn",
     "anim.preview"},
}};

// Linear search by id. The fallback is positional, so a row inserted before "art.properties"
// changes what unknown ids resolve to.
const artDockRow& artDockRowOf(std::string_view id) {
  for (const artDockRow& r : kArtDockRows)
    if (r.id == id) return r;
  return kArtDockRows[2];  // "Palette / Layers" names any other id
}

// The single parts of the property bar that docks show, by dock id.
struct artPartDock {
  std::string_view id;
  // Bit set of the bar's parts, handed to `propertyParts`: 1, 2, 4 and 8 each select a single
  // part, and 63 (1+2+4+8+16+32) sets all six low bits for the whole bar.
  int mask;
  std::string_view key;
};
constexpr std::array<artPartDock, 5> kArtPartDocks = {{{"art.properties", 63, ""},
                                                       {"art.palette", 2, "art.palette"},
                                                       {"art.layers", 4, "art.layers"},
                                                       {"art.channels", 1, "art.channels"},
                                                       {"art.selection", 8, "art.selection"}}};

// One class serves all twelve docks, told apart by `id_`. They share a single `artDocks`, so
// changing its `active` redirects every dock at once, and the panels' shared pointers keep it
// alive after registration.
class artDockPanel final : public wsns::Panel {
 public:
  artDockPanel(std::shared_ptr<artDocks> d, std::string_view id) : d_(std::move(d)), id_(id) {}

  std::string ID() const override { return id_; }
  std::string Scope() const override { return id_; }
  std::string Title() const override {
    const artDockRow& r = artDockRowOf(id_);
    return i18n::Tr(r.key, r.en);
  }
  std::string Icon() const override { return std::string(artDockRowOf(id_).icon); }
  // Reads `active` at each call, so the answer follows the docks' drawing; null while there is no
  // drawing or it has no model.
  AssetDocument* EditedDocument() override {
    const auto& p = d_->active;
    return p && p->model ? p->doc : nullptr;
  }
  void Draw(vorn::editor::core::services::Frame& f, wsns::Rect r) override;

 private:
  std::shared_ptr<artDocks> d_;
  std::string id_;
};

// Chooses the body by `id_`: named branches first, then the property-bar parts, and finally the
// animation preview for whatever is left.
void artDockPanel::Draw(vorn::editor::core::services::Frame& f, wsns::Rect r) {
  if (f.UI == nullptr) return;
  ui::core::Context& c = *f.UI;
  c.PushID(id_);
  // Pops the id on every way out, including the early returns below, so the context's id stack
  // stays balanced.
  struct popID {
    ui::core::Context& c;
    ~popID() { c.PopID(); }
  } pop{c};
  const std::shared_ptr<artPanel> p = d_->active;  // kept alive for the whole draw
  // `tick` clears `active` only when it next runs, so a drawing that has closed in the meantime is
  // caught here and gets the hint.
  if (!p || !p->model || p->model->Closed() || p->doc == nullptr) {
    ui::core::RegionScope region(c, r);
    wd::LabelWrapped(
        c, text::Tr("editor.art.open_hint", "Double-click a PNG or .vnart file in Assets to start drawing."), false);
    return;
  }
  const bool editable = p->editable();
  if (id_ == "art.info") {
    p->partRegion(c, id_, [&] { p->infoPanel(c, editable); }, r.X, r.Y, r.W, r.H);
  } else if (id_ == "art.options") {
    p->partRegion(c, id_, [&] { p->optionsPanel(c, editable); }, r.X, r.Y, r.W, r.H);
  } else if (id_ == "art.color") {
    artView& v = *p->view;
    // Escape ends a one-shot colour pick and restores the earlier tool, but only if this dock has
    // the focus and no modal, popup or keyboard-taking widget could want the key. It is handled
    // before `colorPanel` so that the body draws with the restored tool.
    if (f.Focused && !c.ModalActive() && !c.AnyPopup() && !c.WantsKeyboard() && c.KeyPressed(kArtKeyEscape) &&
        v.pickOnce) {
      v.tool = v.pickReturnTool;
      v.pickOnce = false;
    }
    p->partRegion(c, id_, [&] { p->colorPanel(c, editable); }, r.X, r.Y, r.W, r.H);
  } else if (id_ == "art.tools") {
    p->tools(c, r.X, r.Y, r.W, r.H);
  } else if (id_ == "art.timeline") {
    p->timeline(c, editable, r.X, r.Y, r.W, r.H);
  } else if (id_ == "art.asset_preview") {
    if (!d_->assetPreview) {
      d_->assetPreview = std::make_unique<artDocks>();
      d_->assetPreview->reg = d_->reg;
      d_->assetPreview->mode = 1;
    }
    // Set again at each draw because `tick` clears it through `closePreview` while the panel is
    // out of the layout.
    d_->assetPreview->active = p;
    d_->assetPreview->drawPreview(f, r.X, r.Y, r.W, r.H);
  } else {
    // "art.preview" is deliberately absent from the table: an id that matches no part falls
    // through to `drawPreview` below.
    for (const artPartDock& part : kArtPartDocks)
      if (part.id == id_) {
        p->propertyParts(c, editable, part.key, part.mask, r.X, r.Y, r.W, r.H);
        return;
      }
    d_->drawPreview(f, r.X, r.Y, r.W, r.H);
  }
}

}  // namespace

// Builds the shared state, with a nested `artDocks` that gives the asset preview its own mode,
// image and GPU objects, then registers the panels. The first refused registration returns its
// error before the tick is added.
errs::Result<std::shared_ptr<artDocks>> newArtDocks(vorn::editor::ext::Registry& r) {
  auto d = std::make_shared<artDocks>();
  d->reg = &r;
  d->assetPreview = std::make_unique<artDocks>();
  d->assetPreview->reg = &r;
  d->assetPreview->mode = 1;
  for (const artDockRow& row : kArtDockRows) {
    wsns::Desc desc;
    desc.Panel = std::make_shared<artDockPanel>(d, row.id);
    desc.Slot = row.slot;
    if (auto st = r.Panel(std::move(desc)); !st) return std::unexpected(st.error());
  }
  // The tick holds the docks weakly: the panels registered above keep them alive.
  std::weak_ptr<artDocks> weak = d;
  r.Tick([weak] {
    if (auto docks = weak.lock()) docks->tick();
  });
  return d;
}

EditorCtx* artDocks::editor() const { return reg != nullptr ? reg->Editor() : nullptr; }

// Frees GPU objects only. `pixels`, `owner` and `active` stay, so a preview that returns to the
// layout can upload the same image again. Without an editor nothing is released.
void artDocks::releasePreview() {
  EditorCtx* ed = editor();
  if (ed == nullptr) return;
  preview.close(*ed);
  // Any one of the three is enough, so a surface that was only partly set up is closed too.
  if (surface.mat || surface.out.Get() != nullptr || surface.texture.Gen != 0) surface.close(*ed);
}

// Releases the GPU objects and also forgets the drawing and its image. `mode` is left alone, so
// the asset preview is still on the lit surface when it comes back.
void artDocks::closePreview() {
  releasePreview();
  pixels = nullptr;
  active = nullptr;
  owner = 0;
  viewport.Ready = false;
}

// While a panel stays hidden its release runs again on each tick, so `releasePreview` and
// `closePreview` must tolerate having nothing left to free.
void artDocks::tick() {
  EditorCtx* ed = editor();
  if (ed == nullptr || ed->Docs == nullptr || !active) return;
  // The open document of the drawing's asset, compared by its serial: a document opened
  // again for the same asset is another document.
  const AssetDocument* open = active->doc != nullptr ? ed->Docs->AssetDoc(active->asset) : nullptr;
  // For example, if the drawing was opened as document 7 and its asset is now open as document 9,
  // the lookup succeeds but the serials differ, and the docks let go of the old drawing.
  if (open != nullptr && open->ID == active->docID) {
    if (!reg->PanelVisible("art.preview")) releasePreview();
  } else {
    active = nullptr;
    releasePreview();
    pixels = nullptr;
    owner = 0;
    if (assetPreview) assetPreview->closePreview();
  }
  // Checked whether or not the drawing is still open. Unlike the animation preview above, which
  // keeps its image while hidden, the asset preview drops its reference to the drawing as well.
  if (assetPreview && !reg->PanelVisible("art.asset_preview")) assetPreview->closePreview();
}

}  // namespace vorn::modules::render2d::editor
