// The 2D render module's editor part: the image viewer of texture assets, the material and
// shader editors, the 2D lighting editor and the post-processing stack inspector, with the
// sprite renderer's bounds, the 2D camera frames and the texture drop. The editor reaches
// it only through Hook, which the extension registry runs as the part of the module
// "render2d"; everything it registers is recorded under that owner. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::modules::render2d {
struct SpriteRenderer;
}

namespace vorn::modules::render2d::editor {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;

// The editor hook of the module: the post-processing, material, lighting and image parts
// in this order (the image part ends with the pixel-art part), then the sprite
// renderer's inspector and bounds, the camera frames overlay and the texture drop. The
// first registration that fails ends it with its error.
std::shared_ptr<const engine::module::EditorHook> Hook();
// The hook's body over a registry.
errs::Status RunHook(vorn::editor::ext::Registry& r);

// The project's pixels per unit for editor purposes: the "render2d" section's when it is
// positive, else 64 (also without an editor or a section).
float ProjectPPU(const vorn::editor::ext::Registry& r);
// A sprite's rectangle in its node's space: its size, or at a size of exactly (0, 0) the
// texture's untrimmed source size (its size when not trimmed) in pixels through the
// resolver, placed by the origin; false when that size cannot be found.
std::pair<vorn::core::mathx::Rect, bool> Rect(SpriteRenderer& s, asset::Resolver* res);
// The bounds order of a sprite: by layer, then by order, over the whole 32-bit ranges of
// both; layers from -32768 up always give a positive key.
int64_t SpriteOrderKey(int32_t layer, int32_t order);
// The bounds function registered for "engine.SpriteRenderer".
std::pair<vorn::editor::core::shape::Shape, bool> SpriteShape(scene::Scene& s, const asset::Resolver* res,
                                                               scene::NodeHandle n);
// What the texture drop does to the node made for it: a sprite of the texture sized in
// world units by the texture's pixels and the pixels per unit.
void dropTexture(scene::Scene& s, scene::NodeHandle n, AssetID texture, float ppu);
// The camera frames overlay: every 2D camera's view outlined with a cross at its centre.
void cameraFrames(const vorn::editor::core::shape::OverlayCtx& c);

}  // namespace vorn::modules::render2d::editor
