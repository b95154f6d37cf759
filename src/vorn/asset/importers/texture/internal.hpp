// Helpers shared by the texture importer's files.
#pragma once

#include <optional>
#include <string>

#include "vorn/asset/importers/texture/texture.hpp"

namespace vorn::asset::importers::texture::surface_detail {

struct companion {
  std::string path;
  std::optional<SourceMeta> meta;
};

// The companion's source path and .meta; nothing when the id is unknown.
core::errs::Result<companion> readSurfaceMeta(const pipeline::ImportContext& ctx, const core::ids::AssetID& id);

}  // namespace vorn::asset::importers::texture::surface_detail
