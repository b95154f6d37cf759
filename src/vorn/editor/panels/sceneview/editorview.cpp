#include "vorn/editor/panels/sceneview/editorview.hpp"

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/fieldgizmo/fieldgizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/vectors/vectors.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// Editor and preview worlds run the systems of scope bit 2.
constexpr engine::SystemScope kEditorScope = engine::ScopeEditor;

class editorViewport final : public Viewport {
 public:
  editorViewport(core::context::Editor& ed, render::Renderer* r, std::shared_ptr<core::shape::Registry> shapes)
      : ed_(ed), r_(r), shapes_(shapes ? std::move(shapes) : core::shape::NewRegistry()) {}

  ui::core::Context* UI() override { return ed_.UI; }
  gpu::Device* Device() override { return ed_.Engine != nullptr ? ed_.Engine->GPU() : nullptr; }
  render::Renderer* Renderer() override { return r_; }
  core::shape::Registry* Shapes() override { return shapes_.get(); }
  core::context::Overlays& Overlay() override { return ed_.Overlay; }
  void OnRender(std::function<void()> fn) override { ed_.OnRender(std::move(fn)); }
  void RenderWorld(engine::World& w) override {
    if (ed_.Engine == nullptr) return;
    ed_.Engine->RunPhase(&w, engine::Phase::RenderPrepare, kEditorScope, 0, 0);
    ed_.Engine->RunPhase(&w, engine::Phase::Render, kEditorScope, 0, 0);
  }
  scene::Scene* CameraPreview() override { return ed_.PostPreviews ? ed_.PostPreviews->CameraPreview() : nullptr; }
  std::pair<vorn::core::ids::NodeID, std::string> EffectPreview() override {
    return ed_.PostPreviews ? ed_.PostPreviews->EffectPreview() : std::pair<vorn::core::ids::NodeID, std::string>{};
  }

 private:
  core::context::Editor& ed_;
  render::Renderer* r_;
  std::shared_ptr<core::shape::Registry> shapes_;
};

// The panel together with the viewport it draws through.
struct ownedPanel {
  std::unique_ptr<Viewport> view;
  std::shared_ptr<Panel> panel;
};

}  // namespace

std::unique_ptr<Viewport> NewEditorViewport(core::context::Editor& ed, render::Renderer* r,
                                            std::shared_ptr<core::shape::Registry> shapes) {
  return std::make_unique<editorViewport>(ed, r, std::move(shapes));
}

vorn::core::errs::Result<std::shared_ptr<Panel>> NewForEditor(core::context::Editor& ed, EditorParts parts) {
  auto own = std::make_shared<ownedPanel>();
  // The views share the hub's bounds registry, so module parts register once for all.
  if (!ed.Shapes) ed.Shapes = core::shape::NewRegistry();
  std::shared_ptr<core::shape::Registry> shapes = ed.Shapes;
  own->view = NewEditorViewport(ed, parts.Renderer, shapes);
  if (ed.Types) {
    shapes->Remove(kDrawablesOwner);
    if (auto st = RegisterDrawableBounds(*shapes, *ed.Types); !st) return std::unexpected(st.error());
  }
  // Debug vectors draw as an overlay of the bounds registry, once however many views.
  shapes->Remove("editor.vectors");
  if (auto st = core::vectors::Register(ed, *shapes); !st) return std::unexpected(st.error());
  Deps d;
  d.View = own->view.get();
  d.Resolver = parts.Assets;
  d.Docs = &ed;
  d.Selection = &ed;
  d.Tools = &ed.Settings;
  d.Commands = ed.Commands;
  d.Notices = &ed;
  d.Scenes = parts.Scenes;
  d.Templates = parts.Templates;
  d.Files = parts.Files;
  d.Pipeline = ed.Sources;
  d.Project = ed.Project;
  d.Capture = std::move(parts.Capture);
  d.Dragging = std::move(parts.Dragging);
  d.Presence = parts.Presence;
  d.AgentSel = parts.AgentSel;
  std::shared_ptr<gizmo::Registry> gizmos = std::move(parts.Gizmos);
  if (!gizmos) {
    // Hinted component and script fields get their handles before any module's gizmos.
    gizmos = std::make_shared<gizmo::Registry>();
    if (auto st = core::fieldgizmo::Register(ed, *gizmos); !st) return std::unexpected(st.error());
  }
  own->panel = std::make_shared<Panel>(std::move(d), std::move(gizmos), std::move(parts.V3));
  // The panel shares the holder's lifetime, so its viewport outlives it.
  return std::shared_ptr<Panel>(own, own->panel.get());
}

}  // namespace vorn::editor::panels::sceneview
