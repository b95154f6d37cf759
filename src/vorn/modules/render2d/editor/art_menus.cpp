// The Layer and Pixels menus of the property bar: layer structure edits, isolation, and
// selection, clipboard and transforms of the active cel's pixels.
#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

// Opens a form filled from the layer's present name, opacity, blend and parent group name. The
// form returns text in the same order as the labels, so v[0] to v[3] must keep matching them. The
// callback checks every value first and then sends one set-layer operation, so a rejected value
// leaves the layer unchanged and its error is returned to the form.
void artPanel::askLayerProperties(const art::Layer& layer) {
  const art::Info& info = docInfo();
  std::string parentName;
  for (const art::Layer& l : info.Layers)
    if (l.Id == layer.Parent) parentName = l.Name;
  // The callback holds the model weakly, so an open form does not keep a closed document alive; a
  // failed lock becomes ErrClosed.
  std::weak_ptr<ArtModel> weak = model;
  // The callback owns this copy of the layers, so group names are resolved against the layers as
  // they stood when the form was opened.
  std::vector<art::Layer> layers = info.Layers;
  askArtValues(i18n::Tr("editor.art.layer_settings", "Layer properties…"),
               {i18n::Tr("editor.art.layer_name", "Name"), i18n::Tr("editor.art.opacity", "Opacity (0–255)"),
                i18n::Tr("editor.art.blend_mode", "Blend: normal / multiply / screen / add"),
                i18n::Tr("editor.art.parent_group", "Parent group name (empty = root)")},
               {layer.Name, std::to_string(int(layer.Opacity)), layer.Blend, parentName},
               [weak, layer, layers](const std::vector<std::string>& v) -> errs::Status {
                 auto opacity = artParseInteger(v[1]);
                 if (!opacity) return std::unexpected(opacity.error());
                 // The range must be tested before the cast to uint8_t below, where 256 would wrap
                 // to 0.
                 if (*opacity < 0 || *opacity > 255)
                   return std::unexpected(errs::Plain("value out of range: " + v[1]));
                 // set-layer takes a whole layer record, so the edit starts from the captured
                 // layer; fields the form does not show keep their captured values.
                 art::Layer rec = layer;
                 rec.Name = v[0];
                 rec.Opacity = uint8_t(*opacity);
                 rec.Blend = std::string(core::strs::TrimSpace(v[2]));
                 // An emptied parent is how a layer returns to the root, so it is set again only
                 // when a group name was typed.
                 rec.Parent.clear();
                 const std::string group(core::strs::TrimSpace(v[3]));
                 if (!group.empty()) {
                   // Counts the groups with that name, because names need not be unique. The first
                   // match supplies the parent id and later ones only raise the count: two groups
                   // called FX end with found == 2 and the edit is refused rather than guessed.
                   int found = 0;
                   for (const art::Layer& l : layers)
                     if (l.Kind == "group" && l.Name == group && found++ == 0) rec.Parent = l.Id;
                   if (found > 1)
                     return std::unexpected(errs::Plain("art: more than one group is named " + core::strs::Quote(group)));
                   if (found == 0)
                     return std::unexpected(errs::Plain("art: group " + core::strs::Quote(group) + " does not exist"));
                 }
                 auto m = weak.lock();
                 if (!m) return std::unexpected(art::ErrClosed());
                 art::Operation op;
                 op.Kind = "set-layer";
                 op.LayerValue = rec;
                 auto r = m->Execute(art::Background(), op);
                 if (!r) return std::unexpected(r.error());
                 return {};
               });
}

// Draws the menus chosen by the bits of menus: 1 layer, 2 pixels, 4 palette, 8 save and export; 5
// draws layer and palette. The order on the bar is fixed by the code, since each button takes the
// next cursor slot. The item builders capture locals by reference and must not outlive this call,
// while the item actions hold this and their own copies, so they can run later.
void artPanel::authoringMenus(ui::core::Context& c, bool writable, int menus) {
  art::Session& s = *model->Session;
  const art::Info& info = docInfo();
  // Stays a default-constructed layer when no layer carries the session's layer id.
  art::Layer current;
  for (const art::Layer& l : info.Layers)
    if (l.Id == s.Layer) current = l;
  const bool notGroup = current.Kind != "group";
  // Makes the action of a menu item that needs only an operation kind and an offset. The kind is
  // copied into the returned closure, and the operation is built anew on every click.
  auto op = [this](std::string kind, int64_t offset = 0) {
    return [this, kind = std::move(kind), offset] {
      art::Operation o;
      o.Kind = kind;
      o.Offset = offset;
      execute(o);
    };
  };
  auto& cur = c.Cursor();
  auto layerItems = [&](std::vector<artMenuItem>& out) {
    out = {
      {"properties", i18n::Tr("editor.art.layer_settings", "Layer properties…"), {}, writable, false,
       [this, current] { askLayerProperties(current); }},
      {"group", i18n::Tr("editor.art.new_group", "New group"), {}, writable, false,
       [this] {
         art::Operation o;
         o.Kind = "add-layer";
         o.Name = i18n::Tr("editor.art.group", "Group");
         // Groups and reference layers share the add-layer operation; LayerKind alone tells them
         // apart.
         o.LayerKind = "group";
         execute(o);
       }},
      {"reference", i18n::Tr("editor.art.new_reference", "New reference layer"), {}, writable, false,
       [this] {
         art::Operation o;
         o.Kind = "add-layer";
         o.Name = i18n::Tr("editor.art.reference", "Reference");
         o.LayerKind = "reference";
         execute(o);
       }},
      {"duplicate", i18n::Tr("editor.art.duplicate", "Duplicate"), {}, writable && notGroup, false,
       op("duplicate-layer")},
      {"alpha-lock", i18n::Tr("editor.art.toggle_alpha_lock", "Toggle alpha lock"), {}, writable && notGroup, false,
       [this, current]() mutable {
         // Flips the closure's own copy of the layer, which is why the lambda is mutable. The
         // whole record is sent, so the other fields go out as they were when the item was built.
         current.AlphaLock = !current.AlphaLock;
         art::Operation o;
         o.Kind = "set-layer";
         o.LayerValue = current;
         execute(o);
       }},
      {"up", i18n::Tr("editor.art.layer_up", "Move layer up"), {}, writable, false, op("move-layer", -1)},
      {"down", i18n::Tr("editor.art.layer_down", "Move layer down"), {}, writable, false, op("move-layer", 1)},
      {"delete", i18n::Tr("editor.art.delete_layer", "Delete layer"), {}, writable && info.Layers.size() > 1, false,
       op("delete-layer")},
      {"merge", i18n::Tr("editor.art.merge_down", "Merge down"),
       i18n::Tr("editor.art.merge_hint",
                "Merge adjacent visible, unlocked layers of the same kind using Normal blend. Other combinations are "
                "rejected; pixels are never silently approximated. Cel content outside the canvas is dropped."),
       writable && notGroup, false, op("merge-down")},
      {"isolate", i18n::Tr("editor.art.isolate", "Isolate selected layer / Show all"), {}, true,
       !s.IsolatedLayer.empty(),
       [this] {
         // The session is fetched from the model again at click time instead of capturing the
         // local s, which is a reference into this call.
         art::Session& ss = *model->Session;
         // An empty id shows all layers. Isolation is lifted only if the active layer is the
         // isolated one; with B isolated and A active, the click isolates A instead.
         report(ss.SetIsolation(ss.IsolatedLayer == ss.Layer ? art::ID() : ss.Layer));
         view->refresh = true;
       }},
    };
  };
  if ((menus & 1) != 0)
    actionMenu(c, "layer-actions", text::Tr("editor.art.layer_actions", "Layer…"), cur.Next(cur.RowH), layerItems);

  // Transforms and clearing need an active cel as well as a writable document. Selecting and
  // copying are offered without either, and pasting asks for a writable document and a filled
  // clipboard.
  const bool cel = !s.ActiveCel().empty();
  const bool canCel = writable && cel;
  auto pixelItems = [&](std::vector<artMenuItem>& out) {
    out = {
      {"all", i18n::Tr("editor.art.select_all", "Select all"), {}, true, false,
       [this] {
         report(model->Session->SetSelection("all", {}, 0));
         view->refresh = true;
       }},
      {"none", i18n::Tr("editor.art.deselect", "Deselect"), {}, true, false, [this] { deselect(); }},
      {"copy", i18n::Tr("editor.art.copy", "Copy pixels"), {}, true, false, [this] { report(model->Session->Copy()); }},
      {"paste", i18n::Tr("editor.art.paste", "Paste pixels"), {}, writable && s.Clipboard != nullptr, false,
       [this] {
         art::Session& ss = *model->Session;
         // Pastes at the top left corner of the selection's bounds, or at the default point when
         // nothing is selected.
         report(ss.Paste(ss.Selection ? ss.Selection->Bounds().Min : art::Point{}));
         view->refresh = true;
       }},
      {"flip-x", i18n::Tr("editor.art.flip_x", "Flip horizontally"), {}, canCel, false, op("flip-x")},
      {"flip-y", i18n::Tr("editor.art.flip_y", "Flip vertically"), {}, canCel, false, op("flip-y")},
      {"rotate-cw", i18n::Tr("editor.art.rotate_cw", "Rotate 90° clockwise"), {}, canCel, false, op("rotate-cw")},
      {"rotate-ccw", i18n::Tr("editor.art.rotate_ccw", "Rotate 90° counterclockwise"), {}, canCel, false,
       op("rotate-ccw")},
      {"move", i18n::Tr("editor.art.move_pixels", "Move pixels…"), {}, canCel, false, [this] { askTransform(false); }},
      {"scale", i18n::Tr("editor.art.scale_pixels", "Scale pixels…"), {}, canCel, false,
       [this] { askTransform(true); }},
      {"clear", i18n::Tr("editor.art.clear_pixels", "Clear selected pixels"), {}, canCel, false, op("clear")},
    };
  };
  if ((menus & 2) != 0)
    actionMenu(c, "pixel-actions", text::Tr("editor.art.pixel_actions", "Pixels…"), cur.Next(cur.RowH), pixelItems);
  if ((menus & 4) != 0) paletteMenu(c, writable);
  // The export menu has to stay last, because this return skips everything after it.
  if ((menus & 8) == 0) return;
  // None of these items tests writable, so a document that cannot be edited can still be copied
  // out or exported.
  auto documentItems = [&](std::vector<artMenuItem>& out) {
    out = {
        {"copy", i18n::Tr("editor.art.save_copy", "Save editable copy\u2026"), {}, true, false,
         [this] { askExport("vnart"); }},
        {"aseprite", i18n::Tr("editor.art.export_aseprite", "Export Aseprite interchange copy\u2026"), {}, true, false,
         [this] { askAsepriteExport(); }},
        {"png", i18n::Tr("editor.art.export_png", "Export current frame PNG\u2026"), {}, true, false,
         [this] { askExport("png"); }},
        {"sheet", i18n::Tr("editor.art.export_sheet", "Export sprite sheet and animation\u2026"), {}, true, false,
         [this] { askExport("sheet"); }},
        {"palette", i18n::Tr("editor.art.export_palette", "Export palette\u2026"), {}, true, false,
         [this] { askExport("palette"); }},
    };
  };
  actionMenu(c, "document-actions", text::Tr("editor.art.export_actions", "Save / Export\u2026"), cur.Next(cur.RowH),
             documentItems);
}

}  // namespace vorn::modules::render2d::editor
