// The Agent panel's pictures: stored images (tool results, card previews, sent
// screenshots) drawn through a small texture cache, and the full-window viewer any picture
// opens. Owns the cache and the viewer. Used by its Panel, on the editor's main thread.
//
// attach.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;

class PictureView {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose GPU, project folder and spots the pictures use.
  explicit PictureView(Panel& host) : p_(host) {}

  // Draws a stored image fitted into the box; a click opens it in the viewer.
  void Draw(ui::core::Context& c, std::string_view key, Rect r);
  // Opens the viewer over PNG bytes (not over a modal, nor without a GPU).
  void Open(ui::core::Context& c, std::string_view png);
  // Closes the viewer and frees its texture; with the context, its modal closes too.
  void Close(ui::core::Context* c);
  // Draws the image viewer when one is open; the shell calls it once a frame after its
  // dialogs.
  void DrawViewer(ui::core::Context& c);
  bool ViewerOpen() const { return !viewer_.Data.empty(); }
  // Releases every cached image texture.
  void Drop();

 private:
  vorn::core::errs::Result<render::texture::Region> read(std::string_view key);

  Panel& p_;
  struct displayImage {
    std::string Key;
    render::texture::Region Region;
  };
  struct imageViewer {
    std::string Data, Err;
    render::texture::Region Region;
    uint64_t Opened = 0;
  };
  std::vector<displayImage> imageCache_;  // oldest first
  imageViewer viewer_;
};

}  // namespace vorn::editor::panels::agent
