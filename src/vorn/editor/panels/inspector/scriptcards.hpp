// The inspector's script cards: one per script type attached to every inspected node,
// with its enabled box, its package's compile errors, its fields and the stored
// properties the script no longer declares, its menu (edit, find usages, reset, presets,
// remove, reorder, show the files); the Add Script button with its searchable list, and
// script assets dropped on the panel. Owns the names of the scripts the cards show and
// the Add Script list's search. Drawn by its Panel, on the editor's main thread.
//
// cards_scripts.cpp implements all of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::inspector {

class Panel;

class ScriptCards {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  // The panel whose inspected nodes, services, card frame and field rows the cards use.
  explicit ScriptCards(Panel& host) : p_(host) {}

  // The "Scripts" heading and a card per script common to the inspected nodes.
  void Draw(SceneDocument* sd);
  void AddButton(SceneDocument* sd);
  // Takes a script asset dropped on the panel's content (the active document only).
  void Drop(SceneDocument* sd, vorn::core::mathx::Rect r);
  // Attaches a script type to every inspected node that lacks it, as one undo step.
  void Attach(SceneDocument* sd, std::string_view type);
  // A card's rows: the enabled box (over many nodes through the panel's confirm) and the
  // first compile error of the script's package.
  void Enabled(SceneDocument* sd, const std::string& name);
  void Problems(const std::string& name);
  // The scripts the last Draw found on every inspected node, in the first node's order.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string>& common(SceneDocument* sd);
  void drawCard(SceneDocument* sd, int index, int count, const std::string& name);
  void unknownProps(SceneDocument* sd, const std::string& name, const schema::TypeDescriptor* t, bool compiled);
  void menu(SceneDocument* sd, const std::string& name, const schema::TypeDescriptor* t, bool compiled, int index,
            int count);

  Panel& p_;
  std::vector<std::string> names_;
  std::string search_;
  bool focus_ = false;  // the list just opened: its search field takes the focus
};

}  // namespace vorn::editor::panels::inspector
