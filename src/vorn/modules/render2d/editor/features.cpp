// The feature registrations of the editor part that are not built yet: the
// post-processing stack inspector and the 2D lighting editor register nothing, so the
// hook goes on to the material tools, the image viewer and the sprite and camera
// contributions.
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor {

errs::Status postHooks(vorn::editor::ext::Registry&) { return {}; }
errs::Status lightingHooks(vorn::editor::ext::Registry&) { return {}; }

}  // namespace vorn::modules::render2d::editor
