// The Assets panel's drops on a folder (a tree row, a folder tile, the grid for the folder
// shown): which payload a folder takes, moving assets and folders into it as one undo
// group (the folder shown follows a moved folder), importing outside files, and making
// prefabs of dropped scene nodes. Keeps nothing between calls. Main thread only.
//
// drop.cpp implements it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::ui::dnd {
struct Payload;
}

namespace vorn::editor::panels::assets {

struct Parts;

class Drops {
 public:
  // The panel whose services, frame, listing and selection the drops use.
  explicit Drops(Parts& p) : p_(p) {}

  // Whether the folder takes the payload: no sheet cell, no folder into itself, its
  // subtree or the folder that holds it, nodes only with a prefab service.
  bool Accepts(const ui::dnd::Payload& p, std::string_view target) const;
  // The drop target over the folder's rectangle, this frame.
  void OnDir(const std::string& dir, Rect r);
  void MoveInto(const std::vector<core::context::AssetPayload>& items, const std::vector<std::string>& dirs,
                std::string_view target);
  void Import(const std::vector<std::string>& paths, std::string_view dir);

 private:
  void nodes(const core::context::NodesPayload& n, std::string_view dir);

  Parts& p_;
};

}  // namespace vorn::editor::panels::assets
