// The Assets panel's folder tree: the listing's rows as a virtual list beside the grid,
// opened and closed in place, a press showing the folder in the grid, a right click its
// menu, a drag carrying it, a drop into it, a folder being renamed drawn as its field.
// Owns its scroll and its share of the panel's width. Main thread only.
//
// tree.cpp implements it.
#pragma once

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Tree {
 public:
  // The panel whose frame and parts the tree uses.
  explicit Tree(Parts& p) : p_(p) {}

  void Draw(Rect r);
  // The tree's share of the width, for the splitter.
  float* Split() { return &split_; }

 private:
  Parts& p_;
  float split_ = 0.28f;
  float scroll_ = 0;
};

}  // namespace vorn::editor::panels::assets
