// The 3D render module: perspective and orthographic cameras and unlit mesh renderers on
// 3D nodes, node templates for a camera and four built-in shapes, and the two systems
// that turn cameras into 3D views ("render3d.cameras") and mesh renderers into mesh
// draws ("render3d.extract") of the world's frame runner. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/ref.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::render::sprite {
enum BlendMode : uint8_t;
}
namespace vorn::render::view {
struct View;
}
namespace vorn::gpu {
enum FilterMode : uint8_t;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::frame {
class Runner;
struct Bucket;
}  // namespace vorn::scene::frame

namespace vorn::modules::render3d {

namespace mathx = vorn::core::mathx;

// Renders a perspective view looking down the node's -Z axis ("engine.Camera3D").
struct Camera3D {
  float FOV;  // vertical, degrees
  float Near;
  float Far;
  mathx::Rect Viewport;  // fractions of the runner's viewport; an empty one means all of it
  int64_t Mask;          // visibility layers; -1 is every layer
  int32_t Order;
  bool Clear;
  mathx::Color ClearColor;
  bool Active;
  bool Orthographic;
  float OrthoSize;  // half the vertical extent in world units
  static void vorn_fields(schema::FieldList<Camera3D>& f);
};

// Draws an unlit mesh at the node transform ("engine.MeshRenderer").
struct MeshRenderer {
  asset::MeshRef Mesh;
  asset::TextureRef Texture;
  mathx::Color Color;
  render::sprite::BlendMode Blend;
  bool DoubleSided;
  int32_t Layer;  // orders blended meshes only
  gpu::FilterMode Filter;
  static void vorn_fields(schema::FieldList<MeshRenderer>& f);
};

Camera3D DefaultCamera3D();
MeshRenderer DefaultMeshRenderer();

// One built-in shape offered as a node template "render3d.<lower-cased name>".
struct Shape {
  std::string_view Name;
  core::ids::AssetID Mesh;
  std::string_view Icon;
};
// Cube, Plane, Sphere and Cylinder, in this order.
const std::vector<Shape>& Shapes();

// The camera template's setup: the node stands at (0, 2, 6) looking at the origin.
void lookAtOrigin(scene::Scene& s, scene::NodeHandle n);
// A shape template's setup: a default mesh renderer drawing the mesh.
engine::module::TemplateSetup ShapeSetup(core::ids::AssetID mesh);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  std::string PackagePath() const override { return "vorn/modules/render3d"; }
};

// The module's files built in (its res/docs tree among them), as (path, bytes).
std::span<const std::pair<std::string_view, std::string_view>> embedded();
// Registers the module's try scenes (res/docs); nothing when the tree has no such folder.
void registerDocs(engine::module::Registry& r);

// The projection part of a camera's view for a pixel viewport and the node's world matrix.
render::view::View cameraView(const Camera3D& c, float x, float y, float w, float h, const mathx::Mat4& world);

// Appends the mesh draws of the runner's scene for one view.
void collect(scene::frame::Runner& r, scene::frame::Bucket& b, uint64_t mask);

// "render3d.cameras": one 3D view per active camera.
class cameras final : public engine::System {
 public:
  void Run(engine::Context& ctx) override;
};

// "render3d.extract": every visible mesh renderer into each 3D view's bucket.
class extract final : public engine::System {
 public:
  void Run(engine::Context& ctx) override;
};

}  // namespace vorn::modules::render3d
