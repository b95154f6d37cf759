// The Assets panel's file changes over the selection and the folders: delete (the
// documents that still refer to the assets named first), folder deletion, duplicates,
// reimports, and copy, cut and paste through the system clipboard (files, or an image
// pasted as a new PNG). Owns what was cut, so that pasting it moves it once. Main thread
// only.
//
// edit.cpp implements it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Edits {
 public:
  // The panel whose services, listing and selection the changes use.
  explicit Edits(Parts& p) : p_(p) {}

  // Asks first; the answer deletes.
  void DeleteSelected();
  void DeleteNow(const std::vector<AssetID>& ids);
  void DeleteDir(std::string_view dir);
  errs::Status Duplicate();
  errs::Status Reimport();
  errs::Status Copy();
  errs::Status Cut();
  errs::Status Paste(std::string_view dir);

 private:
  void askUsed(const std::vector<AssetID>& ids, const std::vector<std::string>& paths, AssetID first);
  errs::Status pasteCut(std::string_view dir);
  std::pair<AssetID, errs::Error> copyInto(AssetID id, std::string_view dir);
  errs::Status pasteFiles(const std::vector<std::string>& paths, std::string_view dir);
  void openPasted(std::string_view dir, const std::vector<AssetID>& ids);

  Parts& p_;
  struct {
    std::vector<AssetID> list;
    std::vector<std::string> paths;
  } cut_;
};

}  // namespace vorn::editor::panels::assets
