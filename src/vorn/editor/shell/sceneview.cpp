// The scene view as the shell makes it: the panel over the hub with the runtime loader,
// the authoring services and the 3D side, lent to the hub as its lighting view, and the
// command that pastes a copied image into the scene. Its captures are captures.cpp's.
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/fieldgizmo/fieldgizmo.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/editor/shell/captures.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {

errs::Status App::makeSceneView() {
  namespace sv = panels::sceneview;
  sv::EditorParts parts;
  parts.Renderer = opt_.Renderer;
  parts.Assets = opt_.Assets;
  parts.V3 = sv::NewView3D();
  parts.Templates = templates_.get();
  parts.Scenes = sceneOps_.get();
  parts.Files = files_.get();
  parts.Capture = [this](uint64_t tex, int64_t w, int64_t h, std::string_view name) { captures_->Queue(tex, w, h, name); };
  // The view's gizmos: the hinted fields' first, then what the modules' editor parts add.
  sceneGizmos_ = std::make_shared<core::gizmo::Registry>();
  if (auto st = core::fieldgizmo::Register(*ctx_, *sceneGizmos_); !st) return st;
  if (auto st = registerPathGizmo(); !st) return st;
  parts.Gizmos = sceneGizmos_;
  // While recording, a transform drag shows the authored pose until it ends.
  parts.Dragging = [this](bool on) { animDragging(on); };
  if (follow_) {
    parts.Presence = follow_->ForSceneView();
    parts.AgentSel = follow_->ForSceneSelection();
  }
  auto view = sv::NewForEditor(*ctx_, std::move(parts));
  if (!view) return std::unexpected(view.error());
  sceneView_ = std::move(*view);
  ctx_->SceneLighting = sceneView_;
  return {};
}

errs::Status App::registerSceneViewCommands() {
  panels::sceneview::Panel* view = sceneView_.get();
  if (view == nullptr) return {};
  // Over the scene view Ctrl+V pastes a copied image while there is one; otherwise the
  // key falls through to "edit.paste".
  constexpr uint16_t kV = 25;  // scancode
  return cmds_->Register({.ID = "scene.paste_image",
                          .Name = "Paste Image as Sprite",
                          .Category = "Scene",
                          .Scope = "scene",
                          .Shortcut = {kV, core::command::ModPrimary},
                          .Order = 410,
                          .Enabled = [view] { return view->CanPasteImage(); },
                          .Run = [view] { return view->PasteImage(); }});
}

void App::FrameFinished() {
  if (captures_) captures_->Flush();
}

}  // namespace vorn::editor::shell
