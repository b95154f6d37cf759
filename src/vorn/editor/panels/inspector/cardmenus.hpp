// The inspector's menus: the background menu (paste one or all components), a component
// card's menu (reset, remove, copy and paste the component, presets, the prefab items,
// copy back from Play) and a field row's menu (go to declaration and usages of a script
// field, copy, paste and reset the value, paste an image into a texture field, the
// prefab items); copying and pasting values, field defaults, and the hover commands over
// the field or card under the mouse. Owns the field the field menu is open on and the
// menus' popup ids of this frame. Drawn by its Panel, on the editor's main thread.
//
// menus.cpp implements all of it.
#pragma once

#include <string_view>

#include "vorn/editor/panels/inspector/context.hpp"

namespace vorn::editor::panels::inspector {

class CardMenus {
 public:
  // The panel whose inspected nodes, services and edit steps the menus use.
  explicit CardMenus(Panel& host) : p_(host) {}

  // The popup ids of this frame, under the panel's id scope.
  void Begin(UIID bg, UIID field) {
    bgID_ = bg;
    fieldID_ = field;
  }
  // The background menu (opened by a right click on the content no card or row took) and
  // the field menu, when open.
  void Draw(SceneDocument* sd, Rect content);
  void ComponentMenu(SceneDocument* sd, const schema::TypeDescriptor& type);
  // The Save as Preset and Apply Preset items of a component.
  void PresetItems(SceneDocument* sd, const schema::TypeDescriptor& type);
  // Opens the declaration of a script member, or says it is not available yet.
  void GotoScript(std::string_view qualified, std::string_view member);
  // The field's default: its schema default, else the registry's for the type.
  schema::Value DefaultValue(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const;

  // The field the field menu is open on (set by the row that opened it) and its popup id.
  fieldRef& Field() { return field_; }
  UIID FieldMenuID() const { return fieldID_; }

  errs::Status CopyHovered();
  errs::Status WatchHovered();
  errs::Status PasteHovered();

 private:
  struct found {
    const schema::TypeDescriptor* type = nullptr;
    const schema::FieldDescriptor* field = nullptr;
    bool ok = false;
  };
  found lookup(SceneDocument* sd, TypeID type, FieldID field) const;
  void fieldMenu(SceneDocument* sd);
  void copyValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field);
  void pasteValue(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field);

  Panel& p_;
  fieldRef field_;
  UIID bgID_ = 0, fieldID_ = 0;
};

}  // namespace vorn::editor::panels::inspector
