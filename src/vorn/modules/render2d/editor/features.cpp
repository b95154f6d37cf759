// The feature registration of the editor part that is not built yet: the
// post-processing stack inspector registers nothing, so the hook goes on to the material
// tools, the lighting editor, the image viewer and the sprite and camera contributions.
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor {

errs::Status postHooks(vorn::editor::ext::Registry&) { return {}; }

}  // namespace vorn::modules::render2d::editor
