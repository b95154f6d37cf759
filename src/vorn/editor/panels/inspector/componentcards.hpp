// The inspector's component cards: which component types of the inspected nodes get a
// card (those all of them have, hidden and script types left out), their category groups
// in module order, one card per type with its custom inspector (a faulting one is
// disabled and reported) or its schema fields, the agent's presence on it, the card
// actions Remove and Reset, and the Add Component button. Owns the translated category
// titles, the component to scroll to and the query the add palette opens with. Drawn by
// its Panel, on the editor's main thread.
//
// sections.cpp implements all of it, with the grouping of context.hpp's groupComponents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/schema/fwd.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::inspector {

class Panel;

class ComponentCards {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  // The panel whose inspected nodes, registry, card frame and field rows the cards use.
  explicit ComponentCards(Panel& host) : p_(host) {}

  // The cards, each category's under its title; fills the panel's inspected types.
  void Draw(SceneDocument* sd);
  // The Add Component button, which also opens the palette asked for by OpenAdd.
  void AddButton(SceneDocument* sd);
  // Removes or resets the type on every inspected node, through the panel's confirmation.
  void Remove(SceneDocument* sd, const schema::TypeDescriptor& type);
  void Reset(SceneDocument* sd, const schema::TypeDescriptor& type);

  // The card of the type with this full name scrolls into view when next drawn.
  void ScrollTo(std::string_view fullName) { scrollTo_.assign(fullName); }
  // The add palette opens with the query at the next frame.
  void OpenAdd(std::string_view query) { openAdd_ = std::string(query); }

 private:
  void component(SceneDocument* sd, schema::TypeID type);
  bool agentEditing(SceneDocument* sd, const schema::TypeDescriptor& type);
  void crashed(const schema::TypeDescriptor& t, std::string msg);
  std::string categoryTitle(std::string_view category);

  Panel& p_;
  std::string catLang_;
  std::unordered_map<std::string, std::string> catNames_;
  std::string scrollTo_;
  std::optional<std::string> openAdd_;
};

}  // namespace vorn::editor::panels::inspector
