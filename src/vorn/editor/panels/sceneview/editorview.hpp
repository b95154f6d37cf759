// The scene view as the editor shell makes it: a Viewport over the editor hub, the
// engine and the renderer, and the panel built on it.
#pragma once

#include <memory>

#include "vorn/editor/panels/sceneview/sceneview.hpp"

namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::panels::sceneview {

// A Viewport over the editor hub: its UI, render hooks and overlay switches, the engine's
// GPU device and render phases, and a bounds registry (made when none is given).
std::unique_ptr<Viewport> NewEditorViewport(core::context::Editor& ed, render::Renderer* r,
                                            std::shared_ptr<core::shape::Registry> shapes = nullptr);

// The panel over the hub with its own viewport; v3 may be null (2D only). Without a gizmo
// registry one is made holding the field gizmos of the hub's types.
std::shared_ptr<Panel> NewForEditor(core::context::Editor& ed, render::Renderer* r,
                                    std::shared_ptr<gizmo::Registry> gizmos, std::unique_ptr<View3D> v3 = nullptr);

}  // namespace vorn::editor::panels::sceneview
