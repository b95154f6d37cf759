// What the bridge's visual tools see through: the optional operations of the editor's
// thumbnail source (the preview service offers them all; any other source may offer them by
// implementing contentThumbs), and the image helpers of asset views and contact sheets.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/app/agent/command.hpp"

namespace vorn::editor::core::services {
class ThumbSource;
}

namespace vorn::app::edit::agentbridge {

namespace img = vorn::format::image;

// The largest PNG a visual tool answers, and the largest crop side and whole-image side.
inline constexpr size_t kToolImageBytes = 5242880;
inline constexpr int kToolImageSide = 1024;
// A contact sheet's cell and the preview fitted into it.
inline constexpr int kSheetCell = 96, kSheetFit = 92, kSheetCells = 12;

class contentThumbs {
 public:
  virtual ~contentThumbs() = default;
  struct picture {
    img::Image Image;
    std::string Key;  // the preview's cache key
  };
  // The asset's preview; the error "thumbnail is being prepared" while it is being made.
  virtual core::errs::Result<picture> Content(core::ids::AssetID id) = 0;
  // The source files the source knows; none when it does not offer them.
  virtual std::optional<std::vector<asset::pipeline::AssetInfo>> SourceFiles() { return std::nullopt; }
  // The frames of an animation or sheet; none when it does not offer them.
  virtual std::optional<core::errs::Result<std::vector<core::ids::AssetID>>> FrameIDs(core::ids::AssetID) {
    return std::nullopt;
  }
};

// The thumbnail source's content operations, when it offers them (the preview service
// through an adapter the returned pointer keeps alive); null otherwise.
std::shared_ptr<contentThumbs> contentOf(const std::shared_ptr<editor::core::services::ThumbSource>& thumbs);

// One asset's pixels as a visual tool reads them.
struct assetImage {
  core::ids::AssetID ID;
  img::Image Image;
  std::string Key;   // the preview's cache key; empty for source and imported views
  std::string Role;  // the representation's role; empty for previews
};

// The crop of the "rect" argument (null: the whole image) within the bounds.
core::errs::Result<img::Rect> imageArea(const agent::Json* rect, img::Rect bounds);
// The source rectangle scaled by nearest sampling to w by h straight 8-bit RGBA pixels.
img::Image scaleImg(const img::Image& src, img::Rect r, int w, int h);
// The MIME type and PNG bytes of the image.
core::errs::Result<std::pair<std::string, std::string>> encodePNG(const img::Image& im);
// Whether p is a slash-separated relative path without empty, "." or ".." elements.
bool slashRelative(std::string_view p);
// Bytes as lowercase hexadecimal digits.
std::string hexDigits(std::span<const uint8_t> bytes);
// Draws n in the 3 by 5 digit font with its first glyph at (x + 2, y + 2).
void cellLabel(img::Image& sheet, int x, int y, int64_t n);

}  // namespace vorn::app::edit::agentbridge
