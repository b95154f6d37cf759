// The pixel-art editor's entry points as they stand while that editor is not built: no
// registrations, no editable source art, and every request to edit one refused.
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor {

namespace {

errs::Error noSourceArt() {
  return errs::Plain(i18n::Tr("editor.art.no_source_art", "This asset has no editable project image source."));
}

}  // namespace

errs::Status artHooks(vorn::editor::ext::Registry&) { return {}; }

std::shared_ptr<const vorn::editor::ext::inspect::Custom> spriteInspector() {
  return std::make_shared<vorn::editor::ext::inspect::CustomFunc>(
      [](EditorCtx*, vorn::editor::ext::inspect::Nodes, const vorn::editor::ext::inspect::Done& fields) {
        if (fields) fields();
      });
}

bool canEditSourceArt(EditorCtx&, AssetID) { return false; }
errs::Status editSourceArt(EditorCtx&, AssetID) { return std::unexpected(noSourceArt()); }
bool canCopyPNGToArt(EditorCtx&, const AssetDocument&) { return false; }
errs::Status askPNGArtCopy(EditorCtx&, AssetDocument&) { return std::unexpected(noSourceArt()); }
errs::Status askPNGFramesArtCopy(EditorCtx&, AssetDocument&) { return std::unexpected(noSourceArt()); }

}  // namespace vorn::modules::render2d::editor
