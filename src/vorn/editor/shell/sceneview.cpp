// The scene view as the shell makes it: the panel over the hub with the runtime loader,
// the authoring services and the 3D side, lent to the hub as its lighting view, and the
// command that pastes a copied image into the scene; its captures, saved into the project
// once the frame that drew them has finished.
#include <ctime>
#include <vector>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/capture/capture.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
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
  parts.Capture = [this](uint64_t tex, int64_t w, int64_t h, std::string_view name) { captureTexture(tex, w, h, name); };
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

errs::Status App::registerCapture() {
  constexpr uint16_t kF12 = 69;  // scancode
  return cmds_->Register({.ID = "scene.capture",
                          .Name = "Capture Scene View",
                          .Category = "Scene",
                          .Shortcut = {kF12, core::command::ModPrimary | core::command::ModShift},
                          .Order = 340,
                          .Enabled = [this] { return ctx_->Doc() != nullptr; },
                          .Run = [this]() -> errs::Status {
                            if (sceneView_ == nullptr) return {};
                            return sceneView_->RequestCapture();
                          }});
}

void App::captureTexture(uint64_t texture, int64_t w, int64_t h, std::string_view name) {
  captures_.push_back({.tex = {uint32_t(texture & 0xffffffffu), uint32_t(texture >> 32)}, .w = w, .h = h, .name = std::string(name)});
}

void App::FrameFinished() {
  // Swapped out first so the queue is empty whatever a save does.
  std::vector<sceneCapture> queued;
  queued.swap(captures_);
  for (const sceneCapture& c : queued) saveCapture(c.tex, c.w, c.h, c.name);
}

void App::saveCapture(gpu::Texture texture, int64_t w, int64_t h, std::string_view name) {
  gpu::Device* dev = eng_ != nullptr ? eng_->GPU() : nullptr;
  if (dev == nullptr || w <= 0 || h <= 0) return;
  std::vector<uint8_t> pix(size_t(w) * size_t(h) * 4);
  if (auto st = dev->ReadPixels(texture, 0, 0, w, h, pix); !st) {
    ctx_->Notify(ctxns::LevelError, i18n::Tr("editor.shell.cannot_read_the_scene_view", "cannot read the Scene View: {error}",
                                             {i18n::Str("error", st.error().Text())}));
    return;
  }
  const std::string root = opt_.Project != nullptr ? opt_.Project->Root : std::string();
  auto rel = core::capture::Save(root, name, w, h, pix, false, std::time(nullptr));
  if (!rel) {
    ctx_->Notify(ctxns::LevelError, rel.error().Text());
    return;
  }
  ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_rel", "Saved {rel}", {i18n::Str("rel", *rel)}));
}

}  // namespace vorn::editor::shell
