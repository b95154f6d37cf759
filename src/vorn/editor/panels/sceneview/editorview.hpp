// The scene view as the editor shell makes it: a Viewport over the editor hub, the
// engine and the renderer, and the panel built on it.
#pragma once

#include <memory>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::scene {
class Types;
}

namespace vorn::editor::panels::sceneview {

// A Viewport over the editor hub: its UI, render hooks and overlay switches, the engine's
// GPU device and render phases, and a bounds registry (made when none is given).
std::unique_ptr<Viewport> NewEditorViewport(core::context::Editor& ed, render::Renderer* r,
                                            std::shared_ptr<core::shape::Registry> shapes = nullptr);

// The owner under which the built-in 2D drawables' bounds are registered.
inline constexpr std::string_view kDrawablesOwner = "render2d";
// Registers the bounds of the 2D render module's drawables that the type table holds: a
// sprite is the rectangle of its size around its origin, so picking, box selection and
// the selection outline follow the drawn image rather than the node position. Types the
// table lacks are skipped.
vorn::core::errs::Status RegisterDrawableBounds(core::shape::Registry& shapes, const scene::Types& types);

// What the shell hands the scene view besides the hub; every part may be absent.
struct EditorParts {
  render::Renderer* Renderer = nullptr;
  // The runtime asset loader the game reads its assets through; the view worlds render
  // the documents' sprites and meshes with it.
  asset::Resolver* Assets = nullptr;
  // Without one a registry is made holding the field gizmos of the hub's types.
  std::shared_ptr<gizmo::Registry> Gizmos{};
  std::unique_ptr<View3D> V3{};  // null: 2D only
  core::templates::Registry* Templates = nullptr;
  services::SceneOps* Scenes = nullptr;
  core::assetfiles::Files* Files = nullptr;
  // Receives the render target of a requested capture (the panel's Capture dependency).
  std::function<void(uint64_t texture, int64_t w, int64_t h, std::string_view name)> Capture{};
  // Told when a transform drag of the view's gizmo starts (true) and ends (false).
  std::function<void(bool)> Dragging{};
  // Where the coding agent works and what it selected; each may be absent.
  sceneview::Presence* Presence = nullptr;
  sceneview::AgentSelection* AgentSel = nullptr;
};

// The panel over the hub with its own viewport. The built-in 2D drawables' bounds join
// the hub's bounds registry. A refused registration of the view's vector commands or
// field gizmos is returned: the editor does not start with a half-made scene view.
vorn::core::errs::Result<std::shared_ptr<Panel>> NewForEditor(core::context::Editor& ed, EditorParts parts);

}  // namespace vorn::editor::panels::sceneview
