// The shown size, semantic and region flag of a texture from its artifacts' headers,
// without creating any GPU object. Each caller supplies its own entry lookup and
// artifact reader.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "vorn/asset/index.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset {

using EntryLookup = std::function<std::shared_ptr<const Entry>(const core::ids::AssetID&)>;
using ArtifactRead = std::function<core::errs::Result<Blob>(const Artifact&)>;

std::optional<TextureMetadata> ReadTextureMetadata(const core::ids::AssetID& id, const EntryLookup& lookup,
                                                   const ArtifactRead& read);

}  // namespace vorn::asset
