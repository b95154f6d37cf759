// The editor's icon set: small white icons baked into texture atlases at two pixel
// densities and two logical sizes (16 and 24), looked up by a stable identifier such as
// "ui.search". The UI tints them with the current interface colour.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::vfs {
class FS;
}
namespace vorn::render::texture {
class Uploader;
}

namespace vorn::render::icons {

class Set;
core::errs::Result<std::unique_ptr<Set>> Load(vfs::FS& files, texture::Uploader& up, std::string_view dir);

// One atlas: its texels per logical unit and the regions by identifier and size. An atlas
// is decoded and uploaded when an icon is first drawn from it: until then its regions
// hold their place in the atlas but no texture.
struct Atlas {
  float Scale = 1;
  std::unordered_map<std::string, texture::Region, core::strs::StringHash, std::equal_to<>> regions16;
  std::unordered_map<std::string, texture::Region, core::strs::StringHash, std::equal_to<>> regions24;

  const texture::Region* find(std::string_view id, int size) const;

 private:
  friend class Set;
  friend core::errs::Result<std::unique_ptr<Set>> Load(vfs::FS&, texture::Uploader&, std::string_view);
  std::vector<uint8_t> png_;  // until uploaded
  std::string file_;
  bool ready_ = false, failed_ = false;
};

// A set is used on the thread that owns the device (the main thread): drawing from an
// atlas for the first time uploads it.
class Set {
 public:
  // Told once per identifier that was asked for and not found.
  std::function<void(std::string_view id)> OnMissing;
  // Told when an atlas cannot be decoded or uploaded once it is needed; its icons are
  // then drawn from another atlas, or reported missing.
  std::function<void(const core::errs::Error&)> OnError;

  // The icon for drawing at a logical size and a display density: the size-24 icon above
  // 20 units, else the size-16 one, falling back to the other size; the zero region and
  // false (reported once) when the identifier is not in the set.
  std::pair<texture::Region, bool> Region(std::string_view id, int size, float scale);
  // Whether the smallest-scale atlas has the identifier at size 16.
  bool Has(std::string_view id) const;
  // Every atlas, each uploaded now if it was not yet (tools and tests).
  const std::vector<std::unique_ptr<Atlas>>& Atlases();

 private:
  friend core::errs::Result<std::unique_ptr<Set>> Load(vfs::FS&, texture::Uploader&, std::string_view);
  Atlas* pick(float scale);
  // Uploads the atlas on first use; false when it cannot be.
  bool ready(Atlas& a);
  void miss(std::string_view id);

  texture::Uploader* up_ = nullptr;
  std::vector<std::unique_ptr<Atlas>> atlases_;  // by Scale, smallest first
  std::unique_ptr<core::strs::StringSet> missing_;
};

// Loads dir/icons.json and its atlases, uploading each atlas.
core::errs::Result<std::unique_ptr<Set>> Load(vfs::FS& files, texture::Uploader& up, std::string_view dir);

}  // namespace vorn::render::icons
