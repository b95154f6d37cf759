// The component and field menus, copying, pasting and resetting field values, presets,
// and the hover commands (copy, paste, watch) over whatever is under the mouse.
#include <algorithm>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/services/presets.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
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
std::string ownerName(const schema::TypeDescriptor& t) {
  return t.Kind == schema::TypeKind::Script ? "script/" + t.FullName : t.FullName;
}
std::string shortcutOf(const Deps& d, std::string_view cmd) {
  return d.Commands == nullptr ? std::string() : d.Commands->Shortcut(cmd);
}
}  // namespace

Panel::found Panel::lookup(SceneDocument* sd, TypeID type, FieldID field) const {
  if (sd == nullptr || sd->Scene() == nullptr || sd->Scene()->Types() == nullptr) return {};
  const schema::Registry* sch = sd->Scene()->Types()->Schema();
  const schema::TypeDescriptor* t = sch != nullptr ? sch->ByID(type) : nullptr;
  const schema::FieldDescriptor* fd = t != nullptr ? t->FieldByID(field) : nullptr;
  if (fd == nullptr) return {};
  return {t, fd, true};
}

schema::Value Panel::defaultValue(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const {
  if (field.HasDefault) return field.Default;
  if (reg != nullptr)
    for (auto& fv : reg->Defaults(type.ID))
      if (fv.Field == field.ID) return fv.Value;
  return schema::Value{.Kind = field.Kind};
}

void Panel::copyValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) {
  if (d.Clip == nullptr || nodes.empty()) return;
  auto common = sd->Props->Common(nodes, type.ID, field.ID);
  if (!common) {
    report(common.error());
    return;
  }
  std::string text = common->second ? ui().Theme.Mixed : summary(sd, field, common->first);
  report(d.Clip->CopyValue(*sd->Scene(), nodes[0], type.ID, field.ID, text));
}

void Panel::pasteValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) {
  schema::Value v;
  std::string name = labelOf(&type, field);
  if (d.Clip == nullptr || !d.Clip->ReadValue(field, v)) {
    d.Notices->Notify(LevelInfo, noteOf("editor.inspector.clipboard_does_not_fit",
                                            "The clipboard does not fit {field}", {i18n::Str("field", name)}));
    return;
  }
  TypeID t = type.ID;
  FieldID fid = field.ID;
  confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", name)}),
          [this, sd, t, fid, v] { return sd->Props->Set(nullptr, nodes, t, fid, v); });
}

void Panel::componentMenu(SceneDocument* sd, const schema::TypeDescriptor& type) {
  auto& c = ui();
  const schema::TypeDescriptor* t = &type;
  std::string name = reg->Meta(type).DisplayName;
  if (wd::Entry(c, i18n::Tr("editor.inspector.reset", "Reset"), "", "ui.reset", "", true, false, false)) reset(sd, type);
  if (wd::Entry(c, i18n::Tr("editor.inspector.remove", "Remove"), "", "edit.delete", "", true, false, false))
    remove(sd, type);
  wd::Separator(c);
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_component", "Copy Component"), shortcutOf(d, "inspector.copy"),
                "edit.copy", "", d.Clip != nullptr, false, false)) {
    if (auto st = d.Clip->CopyComponent(*sd->Scene(), nodes[0], type.ID); !st)
      report(st.error());
    else
      d.Notices->Notify(LevelInfo, noteOf("editor.inspector.copied_name", "Copied {name}", {i18n::Str("name", name)}));
  }
  bool sameType = false;
  if (d.Clip != nullptr && d.Clip->Peek() == clip::KindComponent)
    if (auto cd = d.Clip->ReadComponent(); cd) sameType = cd->Type != nullptr && cd->Type->ID == type.ID;
  if (wd::Entry(c, i18n::Tr("editor.inspector.paste_component_values", "Paste Component Values"),
                shortcutOf(d, "inspector.paste"), "edit.paste", "", sameType, false, false))
    confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", name)}),
            [this, sd] { return d.Clip->PasteComponent(*sd, nodes); });
  presetItems(sd, type);
  if (const auto* info = prefab_->Of()) {
    project::refactor::PrefabChange ch;
    ch.Node = nodes[0];
    ch.Level = scene::prefab::Level::Component;
    ch.Prop = {ownerName(type), ""};
    prefab_->Items(sd, info->ComponentTouched(nodes[0], ch.Prop.Owner), ch);
  }
  auto* m = d.Docs != nullptr ? d.Docs->Documents() : nullptr;
  if (m != nullptr && m->InPlay() && d.Play != nullptr) {
    wd::Separator(c);
    if (wd::Entry(c, i18n::Tr("editor.inspector.copy_values_to_edit_scene", "Copy values to edit scene"), "",
                  "play.copy_back", "", d.Play->CanCopyToEdit(nodes, t->ID), false, false))
      report(d.Play->CopyToEdit(nodes, t->ID));
  }
}

void Panel::fieldMenu(SceneDocument* sd) {
  auto& c = ui();
  auto fnd = lookup(sd, menuField.t, menuField.f);
  if (!menuField.ok || !fnd.ok) return;
  const auto& type = *fnd.type;
  const auto& field = *fnd.field;
  const bool script = type.Kind == schema::TypeKind::Script;
  const bool readOnly = field.Flags.Has(schema::FlagReadOnly);
  services::ScriptNav* nav = d.Code ? d.Code() : nullptr;
  if (script && nav != nullptr) {
    if (wd::Entry(c, i18n::Tr("editor.inspector.go_to_declaration", "Go to Declaration"), "Ctrl+Click",
                  "code.implementation", "", true, false, false))
      gotoScript(type.FullName, field.Name);
    if (wd::Entry(c, i18n::Tr("editor.inspector.find_usages", "Find Usages"), "", "ui.search", "", true, false, false))
      nav->FindUsages(type.FullName, field.Name);
    wd::Separator(c);
  }
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_value", "Copy Value"), shortcutOf(d, "inspector.copy"), "edit.copy",
                "", true, false, false))
    copyValue(sd, type, field);
  schema::Value probe;
  bool fits = d.Clip != nullptr && d.Clip->ReadValue(field, probe);
  if (wd::Entry(c, i18n::Tr("editor.inspector.paste_value", "Paste Value"), shortcutOf(d, "inspector.paste"),
                "edit.paste", "", fits && !readOnly, false, false))
    pasteValue(sd, type, field);
  if (field.Kind == schema::Kind::AssetRef && (field.AssetKind.empty() || field.AssetKind == "texture")) {
    bool image = false;
    if (!readOnly && d.Clip != nullptr && d.Clip->Clip != nullptr)
      for (std::string_view mime : {"image/png", "image/bmp", "image/x-bmp"})
        if (d.Clip->Clip->Data(mime).second) {
          image = true;
          break;
        }
    if (wd::Entry(c, i18n::Tr("editor.inspector.paste_image", "Paste Image"), "", "file.texture", "", image, false,
                  false))
      report(pasteImage(sd, type, field));
  }
  std::string name = labelOf(&type, field);
  if (wd::Entry(c, i18n::Tr("editor.inspector.reset_to_default", "Reset to Default"), "", "ui.reset", "", !readOnly,
                false, false)) {
    schema::Value v = defaultValue(type, field);
    TypeID tid = type.ID;
    FieldID fid = field.ID;
    confirm(sd, i18n::Tr("editor.inspector.reset_name", "Reset {name}", {i18n::Str("name", name)}),
            [this, sd, tid, fid, v] { return sd->Props->Set(nullptr, nodes, tid, fid, v); });
  }
  if (prefab_->Overridden(type, field)) {
    project::refactor::PrefabChange ch;
    ch.Node = nodes[0];
    ch.Level = scene::prefab::Level::Property;
    ch.Prop = {ownerName(type), field.Name};
    prefab_->Items(sd, true, ch);
  }
  if (!script) {
    wd::Separator(c);
    if (wd::Entry(c, i18n::Tr("editor.inspector.copy_component", "Copy Component"), "", "edit.copy", "",
                  d.Clip != nullptr, false, false))
      report(d.Clip->CopyComponent(*sd->Scene(), nodes[0], type.ID));
    bool one = d.Clip != nullptr && d.Clip->Peek() == clip::KindComponent;
    if (wd::Entry(c, i18n::Tr("editor.inspector.paste_component_values", "Paste Component Values"), "", "edit.paste",
                  "", one, false, false))
      confirm(sd,
              i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", reg->Meta(type).DisplayName)}),
              [this, sd] { return d.Clip->PasteComponent(*sd, nodes); });
  }
}

void Panel::presetItems(SceneDocument* sd, const schema::TypeDescriptor& type) {
  if (d.Presets == nullptr || sd == nullptr || sd->IsPlay()) return;
  auto& c = ui();
  wd::Separator(c);
  std::string name = reg->Meta(type).DisplayName;
  if (wd::Entry(c, i18n::Tr("editor.inspector.save_as_preset", "Save as Preset\u2026"), "", "file.preset", "",
                nodes.size() == 1, false, false)) {
    editor::core::context::Question q;
    q.Title = i18n::Tr("editor.inspector.save_preset", "Save preset");
    q.Message = i18n::Tr("editor.inspector.saved_to", "Saved to {dir}", {i18n::Str("dir", "assets/presets")});
    q.Fields = {i18n::Tr("editor.inspector.name", "Name")};
    q.Values = {name};
    q.Buttons = {i18n::Tr("editor.common.save", "Save"), i18n::Tr("editor.common.cancel", "Cancel")};
    NodeID node = nodes[0];
    std::string full = type.FullName;
    q.Submit = [this, sd, node, full](const std::vector<std::string>& values) {
      auto path = d.Presets->Save(sd, node, full, values.empty() ? std::string() : values[0]);
      if (!path)
        report(path.error());
      else
        d.Notices->Notify(LevelInfo, noteOf("editor.inspector.saved", "Saved {path}", {i18n::Str("path", *path)}));
    };
    d.Notices->Ask(std::move(q));
  }
  auto presets = d.Presets->For(type.FullName);
  std::string apply = i18n::Tr("editor.inspector.apply_preset", "Apply Preset");
  if (presets.empty()) {
    wd::Entry(c, apply, "", "file.preset", "", false, false, false);
    return;
  }
  if (wd::SubMenuIcon(c, apply, "file.preset", 220)) {
    for (size_t i = 0; i < presets.size(); ++i) {
      c.PushIDInt(int64_t(i));
      if (wd::Entry(c, presets[i].Name, "", "file.preset", "", true, false, false)) {
        ids::AssetID id = presets[i].ID;
        confirm(sd, i18n::Tr("editor.inspector.apply_preset_name", "Apply Preset {name}", {i18n::Str("name", presets[i].Name)}),
                [this, sd, id] { return d.Presets->Apply(sd, nodes, id); });
      }
      c.PopID();
    }
    wd::EndSubMenu(c);
  }
}

void Panel::gotoScript(std::string_view qualified, std::string_view member) {
  services::ScriptNav* nav = d.Code ? d.Code() : nullptr;
  if (nav == nullptr) return;
  auto [loc, ok] = nav->Declaration(qualified, member);
  if (ok) {
    if (d.Nav != nullptr) d.Nav->Open(loc);
    return;
  }
  auto dot = qualified.rfind('.');
  std::string_view name = dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
  d.Notices->Notify(LevelInfo, noteOf("editor.inspector.declaration_unavailable",
                                          "The declaration of {name} is not available until the scripts compile",
                                          {i18n::Str("name", name)}));
}

// ---- hover commands ----

errs::Status Panel::CopyHovered() {
  SceneDocument* sd = editDoc();
  if (sd == nullptr || nodes.empty()) return {};
  if (hoverField.ok) {
    auto fnd = lookup(sd, hoverField.t, hoverField.f);
    if (fnd.ok) {
      if (!copyTexture(sd, *fnd.type, *fnd.field)) copyValue(sd, *fnd.type, *fnd.field);
      return {};
    }
  }
  if (hoverType != 0 && d.Clip != nullptr) return d.Clip->CopyComponent(*sd->Scene(), nodes[0], hoverType);
  return {};
}

errs::Status Panel::WatchHovered() {
  SceneDocument* sd = editDoc();
  if (sd == nullptr || nodes.empty() || !hoverField.ok || !d.Watch) return {};
  auto fnd = lookup(sd, hoverField.t, hoverField.f);
  if (!fnd.ok) return {};
  scene::Scene* s = sd->Scene();
  std::string_view full = fnd.type->FullName;
  auto dot = full.rfind('.');
  std::string_view shortName = dot == std::string_view::npos ? full : full.substr(dot + 1);
  std::string expr = s->Path(s->Handle(nodes[0]));
  expr += ".";
  expr += shortName;
  expr += ".";
  expr += fnd.field->Name;
  d.Watch(expr);
  return {};
}

errs::Status Panel::PasteHovered() {
  SceneDocument* sd = editDoc();
  if (sd == nullptr || nodes.empty()) return {};
  if (hoverField.ok) {
    auto fnd = lookup(sd, hoverField.t, hoverField.f);
    if (fnd.ok) {
      schema::Value v;
      if (d.Clip != nullptr && d.Clip->ReadValue(*fnd.field, v)) {
        TypeID t = fnd.type->ID;
        FieldID fid = fnd.field->ID;
        confirm(sd, i18n::Tr("editor.inspector.paste_name", "Paste {name}", {i18n::Str("name", labelOf(fnd.type, *fnd.field))}),
                [this, sd, t, fid, v] { return sd->Props->Set(nullptr, nodes, t, fid, v); });
        return {};
      }
      auto [handled, st] = pasteAsset(sd, *fnd.type, *fnd.field);
      if (handled) return st;
    }
  }
  auto kind = d.Clip != nullptr ? d.Clip->Peek() : clip::KindNone;
  if (kind == clip::KindComponent) {
    confirm(sd, i18n::Tr("editor.inspector.paste_component", "Paste Component"),
            [this, sd] { return d.Clip->PasteComponent(*sd, nodes); });
  } else if (kind == clip::KindComponents) {
    confirm(sd, i18n::Tr("editor.inspector.paste_components", "Paste Components"),
            [this, sd] { return d.Clip->PasteComponents(*sd, nodes); });
  } else {
    d.Notices->Notify(LevelInfo, noteOf("editor.inspector.the_clipboard_does_not_fit",
                                            "The clipboard does not fit this field"));
  }
  return {};
}

}  // namespace vorn::editor::panels::inspector
