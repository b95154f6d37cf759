// The inspector's prefab card, for one inspected prefab instance: its prefab's name with
// Open, Apply All and Revert All, the components the instance removed, and the overrides
// that no longer match the prefab; and the Apply to / Revert items the component and field
// menus add for an instance. Owns what the prefab service said of the instance this frame.
// Drawn by its Panel, on the editor's main thread.
//
// prefabcard.cpp implements all of it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "vorn/schema/fwd.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::services {
struct PrefabInfo;
}
namespace vorn::project::refactor {
struct PrefabChange;
}

namespace vorn::editor::panels::inspector {

class Panel;

class PrefabCard {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  using Info = editor::core::services::PrefabInfo;
  // The panel whose inspected nodes, services and card frame the card uses.
  explicit PrefabCard(Panel& host) : p_(host) {}

  // What the prefab service says of the one inspected node; null when it is no instance
  // (or more than one node is inspected). Set by the panel each frame.
  const Info* Of() const { return info_.get(); }
  void Set(std::shared_ptr<const Info> info) { info_ = std::move(info); }

  void Draw(SceneDocument* sd);
  // The Apply to (each target) and Revert items of a menu for a change of the instance.
  void Items(SceneDocument* sd, bool enabled, const project::refactor::PrefabChange& change);
  // Whether the one inspected instance overrides the field of the type.
  bool Overridden(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const;

 private:
  void entryRow(std::string_view label, std::string_view button, const std::function<void()>& action);

  Panel& p_;
  std::shared_ptr<const Info> info_;
};

}  // namespace vorn::editor::panels::inspector
