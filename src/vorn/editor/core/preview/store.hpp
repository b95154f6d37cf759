// The thumbnail store and the pixel work of image previews. A preview is kept as one PNG per
// cache key under the project's asset cache ("thumbs"), so thumbnails survive restarts; the
// store lives in the project, which copied and downloaded projects carry, so what it reads
// is outside input: a file larger than any producer writes is refused before it is decoded,
// and a cache folder reached through a symbolic link is refused outright, so nothing is read,
// written or removed outside the project. Job-pool safe: a Store is a plain value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::preview {

namespace errs = vorn::core::errs;

// Straight-alpha RGBA rows: W pixels of 4 bytes a row, rows back to back.
struct Pixels {
  std::vector<uint8_t> Buf{};
  int64_t W = 0, H = 0;
};

// The longest side of an image thumbnail.
inline constexpr int64_t kThumbSide = 128;

// A box-filtered copy of at most maxSide pixels on its longer side (a copy when it fits).
Pixels Downscale(std::span<const uint8_t> buf, int64_t w, int64_t h, int64_t maxSide);
// Premultiplied to straight alpha, sRGB-encoded, in place; srgb tells how the values are stored.
void Straight(std::span<uint8_t> buf, bool srgb);
// Each colour channel encoded from linear to sRGB in place; alpha kept.
void EncodeRGB(std::span<uint8_t> buf);

class Store {
 public:
  // cacheRoot is the project's ".vorn/cache"; the project folder is its grandparent.
  explicit Store(std::string cacheRoot);

  // The thumbnail of a key; an error when it is absent, unreadable, not a PNG, or larger
  // than maxW by maxH (checked from the header, before decoding).
  errs::Result<Pixels> Load(std::string_view key, int64_t maxW = kThumbSide, int64_t maxH = kThumbSide) const;
  // Writes the thumbnail of a key whole (a temporary file renamed over it); leaves no file on error.
  errs::Status Save(std::string_view key, const Pixels& px) const;
  // Writes the project preview, "preview.png" in the cache folder, whole (a temporary
  // renamed over it); the cache folder must exist already.
  errs::Status SaveCover(const Pixels& px) const;

  const std::string& Dir() const { return dir_; }
  // An error when ".vorn", "cache" or "thumbs" is a symbolic link or not a folder.
  errs::Status Confined() const;

 private:
  std::string root_, dir_;
};

}  // namespace vorn::editor::core::preview
