// The 3D render module's editor part: mesh bounds for picking and framing, camera
// frustums and orthographic boxes drawn in 3D scene views, and meshes and textures
// dropped into 3D scenes as mesh nodes.
#pragma once

#include <memory>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::render::debug {
class Draw;
}

namespace vorn::modules::render3d::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

// The world box of a node's mesh; false without a resolvable mesh.
std::pair<vorn::editor::core::shape::Shape, bool> MeshShape(scene::Scene& s, const asset::Resolver* res,
                                                            scene::NodeHandle n);
void Frustums(const vorn::editor::core::shape::OverlayCtx& c);
void DrawFrustum(render::debug::Draw& d, float fov, float aspect, float depth, core::mathx::Color c,
                 const core::mathx::Mat4& m);
void DrawOrthoBox(render::debug::Draw& d, float half, float aspect, float nearZ, float depth, core::mathx::Color c,
                  const core::mathx::Mat4& m);
void DropMesh(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id);
void DropTexture(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id);

}  // namespace vorn::modules::render3d::editor
