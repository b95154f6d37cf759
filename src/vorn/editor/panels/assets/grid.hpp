// The Assets panel's tile grid: the folder shown as a virtual list of folder tiles and
// asset tiles (a thumbnail, or its card while none is ready, a sprite sheet's arrow, the
// startup mark, the role and problem marks, the label fitted to the tile), pressing,
// double-clicking, right-clicking, dragging and dropping on them, the thumbnails of the
// rows just outside asked for ahead, the tile size buttons and the scroll to an asset
// that should be seen. Owns the tiles' records kept from frame to frame, the rectangles
// drawn this frame, the tile size and the scroll. Main thread only.
//
// grid.cpp implements it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Grid {
 public:
  // The panel whose frame, services and parts the grid uses.
  explicit Grid(Parts& p) : p_(p) {}

  void Draw(Rect r);
  void SizeButtons(Rect r);
  float TileSize() const { return tile_ > 0 ? tile_ : 64; }
  // Another tile size; the active asset is brought back into view.
  void SetTileSize(float px);
  // Back to the top (another folder is shown).
  void Home() { scroll_ = 0; }
  // Where an asset's tile was drawn this frame.
  std::pair<Panel::Drawn, bool> TileRect(AssetID id) const;
  // Opens the asset's document, the asset alone selected.
  void Open(const AssetInfo& e);

 private:
  // What a shown asset tile needs that stays from frame to frame, one a view entry, kept
  // in step with the view: filled in when its row is first drawn after the view changed
  // (a new list, folder, search or open sheet all make a new view); the label fitted again
  // only for another font or width.
  struct tileRec {
    bool filled = false;
    bool cell = false, arrow = false, checkered = false, art = false;
    bool selected = false;
    uint64_t selAt = 0;  // the selection's epoch the flag was looked up at
    uint64_t uid = 0;    // the tile's identifier
    const void* font = nullptr;
    float fontSize = 0, width = -1;
    std::string shown;  // the label as fitted to the width
    float shownW = 0;
  };

  void assetTile(const AssetInfo& e, tileRec& t, Rect r, bool under);
  void dirTile(const std::string& p, Rect r);
  void fillTile(const AssetInfo& e, tileRec& t) const;
  void fitTileLabel(const AssetInfo& e, tileRec& t, float width);
  void scrollToTile(int64_t cols, float rowH, float viewH);

  Parts& p_;
  std::vector<tileRec> tiles_;
  uint64_t tilesOf_ = std::numeric_limits<uint64_t>::max();  // the view epoch of tiles_
  std::vector<Panel::Drawn> drawn_;
  float tile_ = 0;
  float scroll_ = 0;
  bool overDir_ = false;  // a drag hovers a folder tile this frame
  std::string tipScratch_;
};

}  // namespace vorn::editor::panels::assets
