// The presets service: component and script presets kept as ".vnpreset" files under
// "assets/presets", imported by the pipeline into artifacts of kind "preset". It lists
// the imported presets (rebuilt lazily when the pipeline's revision moves, each reused
// while its artifact hash stays), offers those of a type, saves a node's component or
// script as a new file with a unique name, and applies a preset to nodes as one undoable
// step through the clipboard's appliers. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/presets.hpp"

namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::core::presets {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

// One imported preset.
struct Preset {
  AssetID ID{};
  std::string Path;  // project-relative
  std::string Name;  // the file name without ".vnpreset"
  std::string Type;  // the component type's full name, or the script type's name
  bool Script = false;
  std::string hash;  // of the artifact it was read from
};

class Service final : public services::Presets {
 public:
  explicit Service(context::Editor& ctx) : ctx_(ctx) {}

  std::vector<services::PresetEntry> For(std::string_view type) override;
  errs::Result<std::string> Save(document::SceneDocument* doc, NodeID node, std::string_view type,
                                 std::string_view name) override;
  errs::Status Apply(document::SceneDocument* doc, std::span<const NodeID> nodes, AssetID preset) override;

  // Every imported preset, sorted by name, after a refresh.
  const std::vector<Preset>& List();

 private:
  void refresh();
  // The preset artifact's bytes and hash.
  std::optional<std::pair<std::string, std::string>> data(const AssetID& id) const;

  context::Editor& ctx_;
  std::map<AssetID, Preset> byID_;
  std::vector<Preset> list_;
  uint64_t rev_ = 0;
  bool valid_ = false;
};

// A file's last path element without ".vnpreset" ("." for an empty path).
std::string presetName(std::string_view path);

}  // namespace vorn::editor::core::presets
