// The background, component and field menus, copying, pasting and resetting field
// values, presets, and the hover commands (copy, paste, watch) over whatever is under the
// mouse.
#include <algorithm>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/services/presets.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/cardmenus.hpp"
#include "vorn/editor/panels/inspector/componentcards.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/prefabcard.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
namespace clip = editor::core::clipboard;
using editor::core::context::LevelInfo;

namespace {
// A notice text that the notice log keeps in English too.
std::string noteOf(std::string_view key, std::string_view en, std::initializer_list<i18n::Arg> args = {}) {
  return i18n::Note(key, en, std::span<const i18n::Arg>(args.begin(), args.size()));
}
// Script types get a prefix, so a script Game.Door becomes "script/Game.Door"; the prefab changes
// below use this as the property's owner.
std::string ownerName(const schema::TypeDescriptor& t) {
  return t.Kind == schema::TypeKind::Script ? "script/" + t.FullName : t.FullName;
}
std::string shortcutOf(const Deps& d, std::string_view cmd) {
  return d.Commands == nullptr ? std::string() : d.Commands->Shortcut(cmd);
}
}  // namespace

// Resolves the ids afresh through scene, types and schema, any of which may be missing. Callers
// must test ok before using the pointers, which are null when the lookup fails.
CardMenus::found CardMenus::lookup(SceneDocument* sd, TypeID type, FieldID field) const {
  if (sd == nullptr || sd->Scene() == nullptr || sd->Scene()->Types() == nullptr) return {};
  const schema::Registry* sch = sd->Scene()->Types()->Schema();
  const schema::TypeDescriptor* t = sch != nullptr ? sch->ByID(type) : nullptr;
  const schema::FieldDescriptor* fd = t != nullptr ? t->FieldByID(field) : nullptr;
  if (fd == nullptr) return {};
  return {t, fd, true};
}

// The field's own default comes first, then the registry's defaults for the type, and last a value
// with nothing but the kind set. That last one differs from zeroValue, which gives white for a
// color, for instance.
schema::Value CardMenus::DefaultValue(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const {
  if (field.HasDefault) return field.Default;
  if (p_.reg != nullptr)
    for (auto& fv : p_.reg->Defaults(type.ID))
      if (fv.Field == field.ID) return fv.Value;
  return schema::Value{.Kind = field.Kind};
}

// Copies from the first inspected node, even when the nodes differ; the summary text passed along
// then shows the mixed marker instead of a value.
void CardMenus::copyValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) {
  if (p_.d.Clip == nullptr || p_.nodes.empty()) return;
  // Yields the shared value together with a flag for differing nodes. An error is reported and
  // leaves the clipboard untouched.
  auto common = sd->Props->Common(p_.nodes, type.ID, field.ID);
  if (!common) {
    p_.report(common.error());
    return;
  }
  std::string text = common->second ? p_.f.UI->Theme.Mixed : p_.summary(sd, field, common->first);
  p_.report(p_.d.Clip->CopyValue(*sd->Scene(), p_.nodes[0], type.ID, field.ID, text));
}

void CardMenus::pasteValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) {
  schema::Value v;
  std::string name = p_.labelOf(&type, field);
  // ReadValue both tests whether the clipboard fits this field and fills v, so a misfit ends here
  // with a notice and before any confirmation.
  if (p_.d.Clip == nullptr || !p_.d.Clip->ReadValue(field, v)) {
    p_.d.Notices->Notify(LevelInfo, noteOf("editor.inspector.clipboard_does_not_fit",
                                            "The clipboard does not fit {field}", {i18n::Str("field", name)}));
    return;
  }
  TypeID t = type.ID;
  FieldID fid = field.ID;
  // The action captures ids and a copy of the value, not the type and field references, so it does
  // not depend on those outliving this call. The nodes are read from the panel when the action
  // runs.
  p_.confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", name)}),
          [this, sd, t, fid, v] { return sd->Props->Set(nullptr, p_.nodes, t, fid, v); });
}

// Draws the entries of an open component menu and carries out the one chosen in this frame.
// Entries that cannot apply are mostly shown disabled, so the menu keeps its layout.
void CardMenus::ComponentMenu(SceneDocument* sd, const schema::TypeDescriptor& type) {
  auto& c = *p_.f.UI;
  const schema::TypeDescriptor* t = &type;
  std::string name = p_.reg->Meta(type).DisplayName;
  if (wd::Entry(c, i18n::Tr("editor.inspector.reset", "Reset"), "", "ui.reset", "", true, false, false)) p_.Cards().Reset(sd, type);
  if (wd::Entry(c, i18n::Tr("editor.inspector.remove", "Remove"), "", "edit.delete", "", true, false, false))
    p_.Cards().Remove(sd, type);
  wd::Separator(c);
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_component", "Copy Component"), shortcutOf(p_.d, "inspector.copy"),
                "edit.copy", "", p_.d.Clip != nullptr, false, false)) {
    if (auto st = p_.d.Clip->CopyComponent(*sd->Scene(), p_.nodes[0], type.ID); !st)
      p_.report(st.error());
    else
      p_.d.Notices->Notify(LevelInfo, noteOf("editor.inspector.copied_name", "Copied {name}", {i18n::Str("name", name)}));
  }
  // Pasting values needs a copied component of this very type. Peek is asked first, so the
  // component is read only when the clipboard says it holds one.
  bool sameType = false;
  if (p_.d.Clip != nullptr && p_.d.Clip->Peek() == clip::KindComponent)
    if (auto cd = p_.d.Clip->ReadComponent(); cd) sameType = cd->Type != nullptr && cd->Type->ID == type.ID;
  if (wd::Entry(c, i18n::Tr("editor.inspector.paste_component_values", "Paste Component Values"),
                shortcutOf(p_.d, "inspector.paste"), "edit.paste", "", sameType, false, false))
    p_.confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", name)}),
            [this, sd] { return p_.d.Clip->PasteComponent(*sd, p_.nodes); });
  PresetItems(sd, type);
  // Without prefab information there are no prefab entries.
  if (const auto* info = p_.Prefab().Of()) {
    project::refactor::PrefabChange ch;
    ch.Node = p_.nodes[0];
    ch.Level = scene::prefab::Level::Component;
    // An empty property name together with the Component level addresses the component as a whole;
    // the field menu fills in the name and uses the Property level.
    ch.Prop = {ownerName(type), ""};
    p_.Prefab().Items(sd, info->ComponentTouched(p_.nodes[0], ch.Prop.Owner), ch);
  }
  auto* m = p_.d.Docs != nullptr ? p_.d.Docs->Documents() : nullptr;
  // Copying back makes sense only while playing. The entry then appears, but is enabled only if
  // the play service accepts these nodes and this type.
  if (m != nullptr && m->InPlay() && p_.d.Play != nullptr) {
    wd::Separator(c);
    if (wd::Entry(c, i18n::Tr("editor.inspector.copy_values_to_edit_scene", "Copy values to edit scene"), "",
                  "play.copy_back", "", p_.d.Play->CanCopyToEdit(p_.nodes, t->ID), false, false))
      p_.report(p_.d.Play->CopyToEdit(p_.nodes, t->ID));
  }
}

void CardMenus::fieldMenu(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  // The field is remembered as ids and looked up on each draw, so a type or field that has gone
  // from the schema leaves the menu empty instead of using a stale pointer.
  auto fnd = lookup(sd, field_.t, field_.f);
  if (!field_.ok || !fnd.ok) return;
  const auto& type = *fnd.type;
  const auto& field = *fnd.field;
  const bool script = type.Kind == schema::TypeKind::Script;
  const bool readOnly = field.Flags.Has(schema::FlagReadOnly);
  services::ScriptNav* nav = p_.d.Code ? p_.d.Code() : nullptr;
  // Both entries need the script navigation service, so they are left out for built-in types and
  // when no service is available.
  if (script && nav != nullptr) {
    if (wd::Entry(c, i18n::Tr("editor.inspector.go_to_declaration", "Go to Declaration"), "Ctrl+Click",
                  "code.implementation", "", true, false, false))
      GotoScript(type.FullName, field.Name);
    if (wd::Entry(c, i18n::Tr("editor.inspector.find_usages", "Find Usages"), "", "ui.search", "", true, false, false))
      nav->FindUsages(type.FullName, field.Name);
    wd::Separator(c);
  }
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_value", "Copy Value"), shortcutOf(p_.d, "inspector.copy"), "edit.copy",
                "", true, false, false))
    copyValue(sd, type, field);
  // The probe is thrown away; it serves only to learn whether the clipboard fits, which enables
  // Paste Value. pasteValue reads the clipboard again itself.
  schema::Value probe;
  bool fits = p_.d.Clip != nullptr && p_.d.Clip->ReadValue(field, probe);
  if (wd::Entry(c, i18n::Tr("editor.inspector.paste_value", "Paste Value"), shortcutOf(p_.d, "inspector.paste"),
                "edit.paste", "", fits && !readOnly, false, false))
    pasteValue(sd, type, field);
  // An empty AssetKind sets no restriction, so such a field takes a texture as well.
  if (field.Kind == schema::Kind::AssetRef && (field.AssetKind.empty() || field.AssetKind == "texture")) {
    bool image = false;
    // Looks for the first image format with data and stops there. For a read-only field the
    // clipboard is not asked at all and the entry stays disabled.
    if (!readOnly && p_.d.Clip != nullptr && p_.d.Clip->Clip != nullptr)
      for (std::string_view mime : {"image/png", "image/bmp", "image/x-bmp"})
        if (p_.d.Clip->Clip->Data(mime).second) {
          image = true;
          break;
        }
    if (wd::Entry(c, i18n::Tr("editor.inspector.paste_image", "Paste Image"), "", "file.texture", "", image, false,
                  false))
      p_.report(p_.pasteImage(sd, type, field));
  }
  std::string name = p_.labelOf(&type, field);
  if (wd::Entry(c, i18n::Tr("editor.inspector.reset_to_default", "Reset to Default"), "", "ui.reset", "", !readOnly,
                false, false)) {
    // The default is worked out at the click and captured by value, so the confirmed action sets
    // exactly this value on the nodes.
    schema::Value v = DefaultValue(type, field);
    TypeID tid = type.ID;
    FieldID fid = field.ID;
    p_.confirm(sd, i18n::Tr("editor.inspector.reset_name", "Reset {name}", {i18n::Str("name", name)}),
            [this, sd, tid, fid, v] { return sd->Props->Set(nullptr, p_.nodes, tid, fid, v); });
  }
  // Prefab entries appear only for a field that is overridden, since otherwise there is no change
  // to act on. The change is described for the first node.
  if (p_.Prefab().Overridden(type, field)) {
    project::refactor::PrefabChange ch;
    ch.Node = p_.nodes[0];
    ch.Level = scene::prefab::Level::Property;
    ch.Prop = {ownerName(type), field.Name};
    p_.Prefab().Items(sd, true, ch);
  }
  // For types other than scripts the field menu also offers the whole component, so it can be
  // copied without opening the component's own menu.
  if (!script) {
    wd::Separator(c);
    if (wd::Entry(c, i18n::Tr("editor.inspector.copy_component", "Copy Component"), "", "edit.copy", "",
                  p_.d.Clip != nullptr, false, false))
      p_.report(p_.d.Clip->CopyComponent(*sd->Scene(), p_.nodes[0], type.ID));
    bool one = p_.d.Clip != nullptr && p_.d.Clip->Peek() == clip::KindComponent;
    if (wd::Entry(c, i18n::Tr("editor.inspector.paste_component_values", "Paste Component Values"), "", "edit.paste",
                  "", one, false, false))
      p_.confirm(sd,
              i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", p_.reg->Meta(type).DisplayName)}),
              [this, sd] { return p_.d.Clip->PasteComponent(*sd, p_.nodes); });
  }
}

// Adds nothing, not even the separator, without a preset service or in a play document.
void CardMenus::PresetItems(SceneDocument* sd, const schema::TypeDescriptor& type) {
  if (p_.d.Presets == nullptr || sd == nullptr || sd->IsPlay()) return;
  auto& c = *p_.f.UI;
  wd::Separator(c);
  std::string name = p_.reg->Meta(type).DisplayName;
  // A preset is taken from a single node, so the entry is disabled unless exactly one is
  // inspected.
  if (wd::Entry(c, i18n::Tr("editor.inspector.save_as_preset", "Save as Preset\u2026"), "", "file.preset", "",
                p_.nodes.size() == 1, false, false)) {
    editor::core::context::Question q;
    q.Title = i18n::Tr("editor.inspector.save_preset", "Save preset");
    q.Message = i18n::Tr("editor.inspector.saved_to", "Saved to {dir}", {i18n::Str("dir", "assets/presets")});
    q.Fields = {i18n::Tr("editor.inspector.name", "Name")};
    q.Values = {name};
    q.Buttons = {i18n::Tr("editor.common.save", "Save"), i18n::Tr("editor.common.cancel", "Cancel")};
    // Node and type name are copied because Submit runs once the question is answered, after this
    // call has returned and possibly after the selection has changed.
    NodeID node = p_.nodes[0];
    std::string full = type.FullName;
    q.Submit = [this, sd, node, full](const std::vector<std::string>& values) {
      // An answer without values is passed on as an empty name. A failure is reported; success
      // shows the path that Save returned.
      auto path = p_.d.Presets->Save(sd, node, full, values.empty() ? std::string() : values[0]);
      if (!path)
        p_.report(path.error());
      else
        p_.d.Notices->Notify(LevelInfo, noteOf("editor.inspector.saved", "Saved {path}", {i18n::Str("path", *path)}));
    };
    p_.d.Notices->Ask(std::move(q));
  }
  auto presets = p_.d.Presets->For(type.FullName);
  std::string apply = i18n::Tr("editor.inspector.apply_preset", "Apply Preset");
  if (presets.empty()) {
    // With no presets for this type, a disabled entry stands in for the submenu, so there is never
    // an empty submenu to open.
    wd::Entry(c, apply, "", "file.preset", "", false, false, false);
    return;
  }
  if (wd::SubMenuIcon(c, apply, "file.preset", 220)) {
    for (size_t i = 0; i < presets.size(); ++i) {
      // The index keeps entries apart when two presets have the same name; it must be popped again
      // on each pass.
      c.PushIDInt(int64_t(i));
      if (wd::Entry(c, presets[i].Name, "", "file.preset", "", true, false, false)) {
        // The asset id is copied out because presets is a local list that is gone by the time a
        // delayed action could run.
        ids::AssetID id = presets[i].ID;
        p_.confirm(sd, i18n::Tr("editor.inspector.apply_preset_name", "Apply Preset {name}", {i18n::Str("name", presets[i].Name)}),
                [this, sd, id] { return p_.d.Presets->Apply(sd, p_.nodes, id); });
      }
      c.PopID();
    }
    wd::EndSubMenu(c);
  }
}

void CardMenus::GotoScript(std::string_view qualified, std::string_view member) {
  services::ScriptNav* nav = p_.d.Code ? p_.d.Code() : nullptr;
  if (nav == nullptr) return;
  // A found declaration ends the call even when there is no navigator to open it. Otherwise a
  // notice tells the user why nothing opened.
  auto [loc, ok] = nav->Declaration(qualified, member);
  if (ok) {
    if (p_.d.Nav != nullptr) p_.d.Nav->Open(loc);
    return;
  }
  // Keeps what follows the last dot for the notice: Game.Door gives Door, and a name without a dot
  // is used whole.
  auto dot = qualified.rfind('.');
  std::string_view name = dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
  p_.d.Notices->Notify(LevelInfo, noteOf("editor.inspector.declaration_unavailable",
                                          "The declaration of {name} is not available until the scripts compile",
                                          {i18n::Str("name", name)}));
}

// Has to run after the rows of the frame, because rightUsed tells whether one of them already took
// the right click; only an unclaimed click inside the area opens the background menu.
void CardMenus::Draw(SceneDocument* sd, Rect area) {
  auto& c = *p_.f.UI;
  if (!p_.rightUsed && c.MousePressed(1) && area.Contains(c.Mouse()) && c.Hit(area) && !c.MouseInOverlay())
    c.OpenPopup(bgID_, c.Mouse());
  if (c.BeginPopup(bgID_, 220)) {
    // Peek tells one copied component from several, so at most one of the two paste entries is
    // enabled. Without a clipboard both are disabled.
    auto kind = p_.d.Clip ? p_.d.Clip->Peek() : editor::core::clipboard::KindNone;
    std::string one = i18n::Tr("editor.inspector.paste_component", "Paste Component");
    if (wd::Entry(c, one, shortcutOf(p_.d, "inspector.paste"), "edit.paste", "", kind == editor::core::clipboard::KindComponent,
                  false, false))
      p_.confirm(sd, one, [this, sd] { return p_.d.Clip->PasteComponent(*sd, p_.nodes); });
    std::string many = i18n::Tr("editor.inspector.paste_components", "Paste Components");
    if (wd::Entry(c, many, "", "edit.paste", "", kind == editor::core::clipboard::KindComponents, false, false))
      p_.confirm(sd, many, [this, sd] { return p_.d.Clip->PasteComponents(*sd, p_.nodes); });
    c.EndPopup();
  }
  // Draws nothing until something opens the popup under this id; which field it is about comes
  // from field_.
  if (c.BeginPopup(fieldID_, 220)) {
    fieldMenu(sd);
    c.EndPopup();
  }
}

// ---- hover commands ----

errs::Status CardMenus::CopyHovered() {
  // A field under the mouse goes before the component around it. If the field's ids no longer
  // resolve, the component is copied instead.
  SceneDocument* sd = p_.editDoc();
  if (sd == nullptr || p_.nodes.empty()) return {};
  if (p_.hoverField.ok) {
    auto fnd = lookup(sd, p_.hoverField.t, p_.hoverField.f);
    if (fnd.ok) {
      // copyTexture gets the first try and the plain value is copied only if it declines. Errors
      // in copyValue go to the panel's report, so the status returned here is an empty one.
      if (!p_.copyTexture(sd, *fnd.type, *fnd.field)) copyValue(sd, *fnd.type, *fnd.field);
      return {};
    }
  }
  if (p_.hoverType != 0 && p_.d.Clip != nullptr) return p_.d.Clip->CopyComponent(*sd->Scene(), p_.nodes[0], p_.hoverType);
  return {};
}

// Does nothing unless a field is under the mouse and a watch callback is set; a component alone is
// not enough.
errs::Status CardMenus::WatchHovered() {
  SceneDocument* sd = p_.editDoc();
  if (sd == nullptr || p_.nodes.empty() || !p_.hoverField.ok || !p_.d.Watch) return {};
  auto fnd = lookup(sd, p_.hoverField.t, p_.hoverField.f);
  if (!fnd.ok) return {};
  scene::Scene* s = sd->Scene();
  std::string_view full = fnd.type->FullName;
  auto dot = full.rfind('.');
  std::string_view shortName = dot == std::string_view::npos ? full : full.substr(dot + 1);
  // Builds path, short type name and field name joined by dots. For a node path P, type Game.Door
  // and field Angle the expression is P.Door.Angle. Only the first inspected node is watched.
  std::string expr = s->Path(s->Handle(p_.nodes[0]));
  expr += ".";
  expr += shortName;
  expr += ".";
  expr += fnd.field->Name;
  p_.d.Watch(expr);
  return {};
}

// Tries the narrowest target first: the value into the hovered field, then an asset into that
// field, then one or several components onto the nodes, and last a notice that nothing fits.
errs::Status CardMenus::PasteHovered() {
  SceneDocument* sd = p_.editDoc();
  if (sd == nullptr || p_.nodes.empty()) return {};
  if (p_.hoverField.ok) {
    auto fnd = lookup(sd, p_.hoverField.t, p_.hoverField.f);
    if (fnd.ok) {
      schema::Value v;
      // The value is read before the confirmation and captured, so a later change of the clipboard
      // does not alter what is pasted.
      if (p_.d.Clip != nullptr && p_.d.Clip->ReadValue(*fnd.field, v)) {
        TypeID t = fnd.type->ID;
        FieldID fid = fnd.field->ID;
        p_.confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", p_.labelOf(fnd.type, *fnd.field))}),
                [this, sd, t, fid, v] { return sd->Props->Set(nullptr, p_.nodes, t, fid, v); });
        return {};
      }
      // handled separates "not an asset for this field" from a paste that was tried and failed:
      // the first goes on to the component check, the second returns its own status.
      auto [handled, st] = p_.pasteAsset(sd, *fnd.type, *fnd.field);
      if (handled) return st;
    }
  }
  // Also reached when a field is hovered but took neither value nor asset, so a copied component
  // can be pasted while the mouse is over a field.
  auto kind = p_.d.Clip != nullptr ? p_.d.Clip->Peek() : clip::KindNone;
  if (kind == clip::KindComponent) {
    p_.confirm(sd, i18n::Tr("editor.inspector.paste_component", "Paste Component"),
            [this, sd] { return p_.d.Clip->PasteComponent(*sd, p_.nodes); });
  } else if (kind == clip::KindComponents) {
    p_.confirm(sd, i18n::Tr("editor.inspector.paste_components", "Paste Components"),
            [this, sd] { return p_.d.Clip->PasteComponents(*sd, p_.nodes); });
  } else {
    // An empty or missing clipboard ends here as well, so the command gives some answer instead of
    // silently doing nothing.
    p_.d.Notices->Notify(LevelInfo, noteOf("editor.inspector.the_clipboard_does_not_fit",
                                            "The clipboard does not fit this field"));
  }
  return {};
}

}  // namespace vorn::editor::panels::inspector
