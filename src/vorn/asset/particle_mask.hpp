// Emission points of a mask sprite for the 2D particles, read from the sprite's region
// and its page's pixels without the GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::asset {

// Reads an asset's artifact of a kind: the bytes, or null when there is none.
using ArtifactReader = std::function<Blob(const core::ids::AssetID& id, std::string_view kind)>;

// One point per frame pixel whose alpha is non-zero and at least the threshold, row by
// row from the top, in canvas units relative to the pivot (Y grows downwards). Nothing
// when the sprite cannot be read, its page is not a mask-like texture, or the frame is
// empty or above 2048 × 2048 pixels; an empty list is a success.
std::optional<std::vector<core::mathx::Vec2>> PrepareParticleMask(const core::ids::AssetID& id, uint8_t threshold,
                                                                  const ArtifactReader& read);

}  // namespace vorn::asset
