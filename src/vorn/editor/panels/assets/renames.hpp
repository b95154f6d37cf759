// The Assets panel's renames in place: the text field over an asset tile's label or a
// folder's tree row, and the rename it commits (the asset's extension kept, a name that
// would leave its folder refused; a folder renamed carries the folder shown and its open
// state along). Owns what is being renamed and the typed text. Main thread only.
//
// renames.cpp implements it.
#pragma once

#include <string>
#include <string_view>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Renames {
 public:
  // The panel whose files service, listing and selection the renames use.
  explicit Renames(Parts& p) : p_(p) {}

  // Starts renaming the one selected asset, when it is one that can be renamed.
  void Start();
  // Starts renaming a folder in its tree row.
  void StartDir(std::string_view dir);
  AssetID Asset() const { return asset_; }
  const std::string& Dir() const { return dir_; }

  void Commit(AssetID id, std::string_view text);
  void CommitDir(std::string_view dir, std::string_view text);
  // The fields, drawn in place of the tile's label and of the folder's row.
  void DrawAsset(const AssetInfo& e, Rect r);
  void DrawDir(const DirRow& row, Rect r);

 private:
  Parts& p_;
  AssetID asset_{};
  bool assetStart_ = false;
  std::string assetText_;
  std::string dir_;
  bool dirStart_ = false;
  std::string dirText_;
};

}  // namespace vorn::editor::panels::assets
