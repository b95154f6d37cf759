// The artwork of the built-in effect drawings, drawn through the art model's own tools so
// the committed archives can be made again (vorn_arteffects) and checked (the art tests).
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/art/effects.hpp"

namespace vorn::tools::arteffects {

// The template's archive: 32 × 32 "rgba", eight frames of 100 ms, the named palette, the
// "Silhouette" and "Highlights" layers, the tag, the "pivot" slice and the property.
core::errs::Result<std::vector<uint8_t>> Build(const art::EffectTemplate& t);

}  // namespace vorn::tools::arteffects
