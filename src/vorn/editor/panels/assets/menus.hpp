// The Assets panel's context menus: the asset menu over the selection and the folder menu
// with its New submenu, each entry handing its work to the part that owns it. Owns the
// menus' popup identifiers and the folder the folder menu was opened on. Main thread only.
//
// menus.cpp implements it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Menus {
 public:
  // The panel whose services and parts the entries use.
  explicit Menus(Parts& p) : p_(p) {}

  // At the start of each frame, in the panel's region: the popups' identifiers.
  void Begin();
  // Opens the asset menu (over the selection) or the folder menu at the pointer.
  void OpenAsset();
  void OpenDir(std::string_view dir);
  // Draws whichever menu is open.
  void Draw();

 private:
  void assetItems();
  void dirItems(const std::string& dir);
  void dataItems(const std::string& dir);
  // "Show on scene object" of a material: the first open document that uses it at a node
  // selects that node; else the References panel lists its uses.
  void showOnObject(AssetID id);
  void copyText(const std::string& text);
  errs::Status reveal(const std::string& abs, bool isDir);
  std::string shortcut(std::string_view command) const;

  Parts& p_;
  std::string dir_;
  uint64_t assetID_ = 0, dirID_ = 0;
};

}  // namespace vorn::editor::panels::assets
