// The Assets panel's painters: the checkerboard behind transparent previews, a texture
// region, the card of an asset without a ready preview (kind strip, icon, record type,
// extension badge, or a script's first lines as bars of their highlight colours), and the
// folder tile's picture with up to three of its assets peeking out. Owns the caches they
// keep between frames (the checker's blocks, the code card's spans, each folder's picks);
// draws nothing of its own accord. Main thread only.
//
// paint.cpp implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/code/highlight/highlight.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::panels::assets {

namespace code = vorn::editor::core::code;

struct Parts;

class Painter {
 public:
  using Color = vorn::core::mathx::Color;
  // The panel whose frame, listing and preview service the painters use.
  explicit Painter(Parts& p) : p_(p) {}

  Color KindColor(std::string_view kind) const;
  void Region(const services::TextureRegion& t, Rect r);
  void Checker(Rect r);
  void Card(const AssetInfo& e, Rect r);
  void FolderStack(const std::string& dir, Rect r);

 private:
  void badge(const AssetInfo& e, Rect r, Color col);
  void codeBars(std::span<const std::string> lines, Rect r);

  Parts& p_;
  std::vector<code::highlight::Span> spans_;  // the code card's scratch, kept for its storage
  // The checker's atlas blocks, cut for one size: where each lies in the square.
  struct checkerBlock {
    render::texture::Region region;
    Rect at;
  };
  struct {
    const void* shapes = nullptr;
    float w = -1, h = -1;
  } checkerOf_;
  std::vector<checkerBlock> checkerBlocks_;
  // Each folder's first three assets for its tile, as of the listing's epoch.
  std::map<std::string, std::vector<int64_t>, std::less<>> stacks_;
  uint64_t stacksOf_ = 0;
};

}  // namespace vorn::editor::panels::assets
