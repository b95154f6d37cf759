// The contract of the presets store: component and script presets kept as files under
// "assets/presets", listed per type, saved from a node and applied to nodes as one
// undoable step. The store itself belongs to a later editor part; until it exists the
// editor runs with NullPresets, which lists nothing and refuses to save or apply.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::core::services {

// One preset file of a type.
struct PresetEntry {
  vorn::core::ids::AssetID ID;
  std::string Name;
  std::string Path;
};

class Presets {
 public:
  virtual ~Presets() = default;
  // Applies the preset's data to the nodes as one step "Apply Preset {name}".
  virtual vorn::core::errs::Status Apply(document::SceneDocument* doc, std::span<const vorn::core::ids::NodeID> nodes,
                                         vorn::core::ids::AssetID preset) = 0;
  // The presets of the type (its full name), sorted by name.
  virtual std::vector<PresetEntry> For(std::string_view type) = 0;
  // Saves the node's component (or script) of the type as a new preset; its path.
  virtual vorn::core::errs::Result<std::string> Save(document::SceneDocument* doc, vorn::core::ids::NodeID node,
                                                     std::string_view type, std::string_view name) = 0;
};

class NullPresets final : public Presets {
 public:
  vorn::core::errs::Status Apply(document::SceneDocument*, std::span<const vorn::core::ids::NodeID>,
                                 vorn::core::ids::AssetID) override {
    return std::unexpected(unavailable());
  }
  std::vector<PresetEntry> For(std::string_view) override { return {}; }
  vorn::core::errs::Result<std::string> Save(document::SceneDocument*, vorn::core::ids::NodeID, std::string_view,
                                             std::string_view) override {
    return std::unexpected(unavailable());
  }

 private:
  static vorn::core::errs::Error unavailable() {
    return vorn::core::errs::New("editor.command", "presets are not available in this editor");
  }
};

}  // namespace vorn::editor::core::services
