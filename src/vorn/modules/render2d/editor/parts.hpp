// The feature registrations the editor hook chains, and the pixel-art panel's entry points
// the image viewer and the sprite inspector call. Main thread only.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::ext::inspect {
class Custom;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class AssetDocument;
}

namespace vorn::modules::render2d::editor {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using EditorCtx = vorn::editor::core::context::Editor;
using AssetDocument = vorn::editor::core::document::AssetDocument;

errs::Status postHooks(vorn::editor::ext::Registry& r);
errs::Status materialHooks(vorn::editor::ext::Registry& r);
errs::Status lightingHooks(vorn::editor::ext::Registry& r);
errs::Status imageHooks(vorn::editor::ext::Registry& r);

// ---- the pixel-art panel's entry points ----------------------------------------------
//
// The pixel-art editor registers here once it is built; until then these register
// nothing, edit nothing and say so.
errs::Status artHooks(vorn::editor::ext::Registry& r);
// The sprite renderer's custom inspector: the generic fields.
std::shared_ptr<const vorn::editor::ext::inspect::Custom> spriteInspector();
bool canEditSourceArt(EditorCtx& ed, AssetID id);
errs::Status editSourceArt(EditorCtx& ed, AssetID id);
// Queues "Duplicate for This Object" for the node whose sprite shows the asset; an error
// when the action cannot start.
errs::Status askDuplicateSpriteSource(EditorCtx* ed, vorn::core::ids::NodeID node, AssetID sprite);
bool canCopyPNGToArt(EditorCtx& ed, const AssetDocument& d);
errs::Status askPNGArtCopy(EditorCtx& ed, AssetDocument& d);
errs::Status askPNGFramesArtCopy(EditorCtx& ed, AssetDocument& d);

}  // namespace vorn::modules::render2d::editor
