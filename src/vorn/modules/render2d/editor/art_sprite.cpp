// The sprite renderer's inspector: the component's fields, then one row of actions on the
// selected object's sprite: open or edit its source, edit the drawing behind it, and find
// where it is used. Immediate mode: nothing is kept between frames.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace wd = vorn::ui::widgets;
namespace inspect = vorn::editor::ext::inspect;

namespace {

// Builds the action row for one selected object's sprite, working out afresh on each call which
// buttons apply. The open button is present whenever the row is; source editing, duplication and
// the use search each join only if their service and the document allow it. Any missing service,
// scene, component or source path ends the call with nothing drawn, so a selection of several
// objects gets no row.
void spriteInspectorRow(EditorCtx& ed, inspect::Nodes nodes) {
  if (ed.Docs == nullptr || ed.Pipeline == nullptr || ed.UI == nullptr || nodes.size() != 1) return;
  auto* doc = ed.Docs->Active();
  if (doc == nullptr || doc->Scene() == nullptr) return;
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle n = sc.Handle(nodes[0]);
  const SpriteRenderer* sp = scene::Get<SpriteRenderer>(sc, n);
  if (sp == nullptr) return;
  const AssetID sprite = sp->Sprite.AssetRefID();
  // A zero ID means no sprite is assigned, so there is nothing to open.
  if (sprite.IsZero()) return;
  auto [path, known] = ed.SourcePathForAsset(sprite);
  if (!known || path.empty()) return;
  const std::string ext = vorn::core::strs::LowerASCII(artPathExtension(path));
  const bool drawing = ext == ".vnart";
  const std::string label = drawing ? i18n::Tr("editor.art.edit_sprite", "Edit Sprite")
                                    : i18n::Tr("editor.art.open_sprite_source", "Open Sprite Source");
  const std::string tip =
      drawing ? i18n::Tr("editor.art.shared_sprite", "This is a shared asset; edits affect every object that uses it.")
              : i18n::Tr("editor.art.prepared_sprite", "Open the image or sprite in the asset viewer.");
  const bool editable = ed.Art != nullptr && ed.Art->CanEditSourceArt(sprite);
  // A drawing is already edited through the first button, so the separate source button is kept
  // for other files. Play mode rules out duplication but not this button.
  const bool editSource = editable && !drawing;
  const bool duplicate = editable && !doc->IsPlay();
  const bool findUses = ed.Links != nullptr && ed.Links->CanFindAssetUses();
  ui::core::Context& c = *ed.UI;
  auto fail = [&](const errs::Status& st) {
    if (!st) ed.Notify(ctxns::LevelError, st.error().Text());
  };
  auto openSprite = [&] {
    auto d = ed.OpenAsset(sprite);
    fail(d ? errs::Status{} : errs::Status(std::unexpected(d.error())));
  };
  // Both layouts hang the tooltip on this ID; it comes from the translated label, so it differs
  // between the two captions.
  const ui::core::ID primary = c.ID(label);
  auto askDuplicate = [&] { fail(askDuplicateSpriteSource(&ed, nodes[0], sprite)); };
  // With no further action, the button takes its place from the normal layout and the manual row
  // below is skipped.
  if (!editSource && !duplicate && !findUses) {
    if (wd::Button(c, label)) openSprite();
    wd::TooltipAfter(c, primary, tip, 0.5);
    return;
  }
  auto& cur = c.Cursor();
  const float sp0 = c.Theme.Spacing;
  const ui::core::Rect row{cur.X, cur.Y, cur.W, cur.RowH};
  // The cursor is a reference, so this moves the caller's layout past the row; the buttons use the
  // rectangle copied before it.
  cur.Y += cur.RowH + cur.Space;
  const float icon = findUses ? std::max(0.0f, std::min(row.H, row.W)) : 0;
  const float text = findUses ? std::max(0.0f, row.W - icon - sp0) : row.W;
  const int count = 1 + (editSource ? 1 : 0) + (duplicate ? 1 : 0);
  // For a row 300 wide and 24 high with spacing 4 and the icon shown, the text area is 300 - 24 -
  // 4 = 272; three buttons are then (272 - 8) / 3 = 88 wide each. The clamp keeps a very narrow
  // row from giving negative widths.
  const float bw = std::max(0.0f, (text - float(count - 1) * sp0) / float(count));
  auto button = [&](int k, ui::core::ID id, std::string_view lab, std::string_view tipText) {
    const ui::core::Rect r{row.X + float(k) * (bw + sp0), row.Y, bw, row.H};
    // The ID is passed separately from the shortened label, so a change of width does not change
    // the button's identity.
    const bool hit = wd::ButtonRect(c, id, wd::Elide(c, lab, std::max(0.0f, bw - 8)), r);
    wd::TooltipAfter(c, id, tipText, 0.5);
    return hit;
  };
  if (button(0, primary, label, tip)) openSprite();
  if (editSource) {
    const std::string edit = i18n::Tr("editor.art.edit_source", "Edit Source Art");
    if (button(1, c.ID("sprite.edit_source_art"), edit, edit)) fail(ed.Art->EditSourceArt(sprite));
  }
  if (duplicate) {
    const std::string dup = i18n::Tr("editor.art.duplicate_for_object", "Duplicate for This Object");
    // Duplicate moves up to slot 1 when the source button is absent, leaving no gap.
    if (button(editSource ? 2 : 1, c.ID("sprite.duplicate_source_art"), dup, dup)) askDuplicate();
  }
  // Below 8 units the icon is dropped, though its width stays taken from the text area.
  if (findUses && icon >= 8) {
    const ui::core::ID id = c.ID("sprite.find_uses");
    if (wd::IconButtonRect(c, id, "panel.references", {row.X + row.W - icon, row.Y, icon, row.H}))
      ed.Links->FindAssetUses(sprite);
    wd::TooltipAfter(c, id, i18n::Tr("editor.assets.find_references", "Find References"), 0.5);
  }
}

}  // namespace

std::shared_ptr<const inspect::Custom> spriteInspector() {
  return std::make_shared<inspect::CustomFunc>([](EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& fields) {
    // The fields are drawn first, whatever the selection, so the early returns of the action row
    // cannot hide them.
    if (fields) fields();
    if (ed != nullptr) spriteInspectorRow(*ed, nodes);
  });
}

}  // namespace vorn::modules::render2d::editor
