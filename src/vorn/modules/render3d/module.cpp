/*
 * Describes the 3D camera and mesh renderer to the engine: their fields, default values,
 * documentation, node templates and the two systems that feed them to rendering. Module::Register
 * ties it together. It adds the docs and, in builds with dev hooks, the obj importer, then the two
 * components, then a template for each built-in shape, and last the systems. An error in either
 * component ends registration there, so the templates and systems after it are not added. The
 * default functions serve both registration and code that fills in a component itself, such as
 * ShapeSetup.
 */
#include <cctype>
#include <memory>
#include <string>

#include "vorn/asset/builtin.hpp"
#if !defined(VORN_NO_DEV_HOOKS)
#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/importers/obj/obj.hpp"
#endif
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::render3d {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace module = vorn::engine::module;

// The first word of each string is the field's schema name. The FieldDoc entries in Register use
// the same words, so a rename has to be made in both places.
void Camera3D::vorn_fields(schema::FieldList<Camera3D>& f) {
  VORN_FIELD(FOV, "fov,min=1,max=179,unit=deg");
  VORN_FIELD(Near, "near,min=0.001");
  VORN_FIELD(Far, "far,min=0.01");
  VORN_FIELD(Viewport, "viewport");
  VORN_FIELD(Mask, "mask");
  VORN_FIELD(Order, "order");
  VORN_FIELD(Clear, "clear");
  VORN_FIELD(ClearColor, "clearColor");
  VORN_FIELD(Active, "active");
  VORN_FIELD(Orthographic, "orthographic");
  // Takes the place of fov when orthographic is on.
  VORN_FIELD(OrthoSize, "orthoSize,min=0.01");
}

void MeshRenderer::vorn_fields(schema::FieldList<MeshRenderer>& f) {
  // The asset key names the kind of asset the reference may hold.
  VORN_FIELD(Mesh, "mesh,asset=mesh");
  VORN_FIELD(Texture, "texture,asset=texture");
  VORN_FIELD(Color, "color");
  VORN_FIELD(Blend, "blend");
  VORN_FIELD(DoubleSided, "doubleSided");
  VORN_FIELD(Layer, "layer");
  VORN_FIELD(Filter, "filter");
}

// Mask -1 has every bit set and so renders all layers, and the viewport covers the whole screen.
// OrthoSize is half a height: switching to orthographic shows 10 world units from top to bottom.
Camera3D DefaultCamera3D() {
  return Camera3D{.FOV = 60,
                  .Near = 0.1f,
                  .Far = 1000,
                  .Viewport = {0, 0, 1, 1},
                  .Mask = -1,
                  .Order = 0,
                  .Clear = true,
                  .ClearColor = {0.04f, 0.05f, 0.07f, 1},
                  .Active = true,
                  .Orthographic = false,
                  .OrthoSize = 5};
}

MeshRenderer DefaultMeshRenderer() {
  MeshRenderer m{};
  // The colour multiplies the texture, so white leaves it unchanged, while a zero colour would
  // turn the mesh black.
  m.Color = {1, 1, 1, 1};
  m.Blend = render::sprite::BlendOpaque;
  m.Filter = gpu::FilterLinear;
  return m;
}

// Built once, on the first call, so the returned reference stays valid for later callers. Register
// makes one node template from each entry.
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"Cube", asset::BuiltinID(1), "shape.cube"},
      {"Plane", asset::BuiltinID(2), "shape.plane"},
      {"Sphere", asset::BuiltinID(3), "shape.sphere"},
      {"Cylinder", asset::BuiltinID(4), "shape.cylinder"},
  };
  return shapes;
}

void lookAtOrigin(scene::Scene& s, scene::NodeHandle n) {
  // The direction is the origin minus the position: (0, 2, 6) plus (0, -2, -6) is zero. Change one
  // and the other must follow, or the camera no longer faces the origin.
  s.SetLocal3D(n, scene::Transform3D{.Position = {0, 2, 6}, .Rotation = mathx::QuatLookDir({0, -2, -6}), .Scale = {1, 1, 1}});
}

module::TemplateSetup ShapeSetup(core::ids::AssetID mesh) {
  // The id is captured by value because the setup runs later, when a node is made from the
  // template.
  return [mesh](scene::Scene& s, scene::NodeHandle n) {
    MeshRenderer* m = scene::Add<MeshRenderer>(s, n);
    if (!m) return;
    *m = DefaultMeshRenderer();
    m->Mesh.SetAssetRefID(mesh);
  };
}

void registerDocs(module::Registry& r) {
  // Without the embedded folder the module still registers, just with no docs.
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
}

module::Info Module::Info() const {
  // The same word starts the ids of this module's templates and systems below.
  return module::Info{.ID = "render3d",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Rendering 3D",
                      .DocsOrder = 50,
                      .DocsIcon = "cat.3d",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  registerDocs(r);
#if !defined(VORN_NO_DEV_HOOKS)
  // The importer's headers are included under the same condition at the top, so the two guards
  // must change together.
  r.Dev(asset::importers::Dev([](asset::importers::ImporterRegistry& reg, const asset::importers::DevEnv&) -> errs::Status {
    return reg.Register(asset::importers::obj::New());
  }));
#endif
  auto camera = module::Component<Camera3D>(
      r, schema::Name("engine.Camera3D"), schema::Space(schema::SpaceKind::ThreeD),
      schema::Doc("Renders a perspective view looking down the node -Z axis."),
      schema::FieldDoc("fov", "Vertical field of view in degrees."),
      schema::FieldDoc("near", "Distance to the near clipping plane."),
      schema::FieldDoc("far", "Distance to the far clipping plane."),
      schema::FieldDoc("viewport", "Part of the screen the camera draws into, in normalized coordinates."),
      schema::FieldDoc("mask", "Visibility layers this camera renders. -1 renders every layer."),
      schema::FieldDoc("order", "Cameras with a lower order render first."),
      schema::FieldDoc("clear", "Clears the viewport before drawing."),
      schema::FieldDoc("clearColor", "Background color used when clear is on."),
      schema::FieldDoc("active", "Only active cameras render."),
      schema::FieldDoc("orthographic", "Projects without perspective; sprites and meshes keep their size at any depth."),
      schema::FieldDoc("orthoSize", "Half of the vertical extent in world units when orthographic is on."));
  // A node made from the Camera template gets lookAtOrigin as its setup, which places it at (0, 2,
  // 6) facing the origin. The component's own defaults come from DefaultCamera3D.
  camera.Category("Camera")
      .Display("Camera 3D")
      .Icon("comp.camera3d")
      .NodeIcon(100)
      .Default(DefaultCamera3D)
      .Template("Camera", lookAtOrigin);
  // The chained calls report no status of their own, so the builder's error is checked once, after
  // the last of them.
  if (camera.Err()) return std::unexpected(camera.Err());

  auto mesh = module::Component<MeshRenderer>(
      r, schema::Name("engine.MeshRenderer"), schema::Space(schema::SpaceKind::ThreeD),
      schema::Doc("Draws an unlit mesh at the node transform."),
      schema::FieldDoc("mesh", "Mesh to draw: an imported .obj or a builtin Cube, Plane, Sphere or Cylinder."),
      schema::FieldDoc("texture", "Texture mapped onto the mesh. Empty uses white."),
      schema::FieldDoc("color", "Color multiplied with the texture."),
      schema::FieldDoc("blend", "Opaque writes depth. Premultiplied and additive are drawn after opaque meshes."),
      schema::FieldDoc("doubleSided", "Draws the back faces too."),
      schema::FieldDoc("layer", "Sorting layer for transparent meshes."),
      schema::FieldDoc("filter", "Texture sampling: nearest or linear."));
  mesh.Category("Rendering").Display("Mesh Renderer").Icon("comp.mesh").NodeIcon(60).Default(DefaultMeshRenderer);
  if (mesh.Err()) return std::unexpected(mesh.Err());

  for (const Shape& sh : Shapes()) {
    // "Cube" gives the template id "render3d.cube" and the icon "shape.cube", the same text as the
    // icon in the shape's own entry.
    const std::string lower = vorn::core::strs::LowerASCII(sh.Name);
    module::TemplateDesc t;
    t.ID = "render3d." + lower;
    t.Name = std::string(sh.Name);
    t.Icon = "shape." + lower;
    t.Space = schema::SpaceKind::ThreeD;
    t.Setup = ShapeSetup(sh.Mesh);
    r.Template(std::move(t));
  }

  // Runs after engine.transform in the prepare phase, so the cameras are set up before the meshes
  // are extracted in the render phase.
  r.System(engine::SystemDesc{.ID = "render3d.cameras",
                              .Phase = engine::Phase::RenderPrepare,
                              .Scope = engine::ScopeGameAndEditor,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {"engine.transform"},
                              .System = std::make_shared<cameras>()});
  // Has to come before engine.views_submit: meshes extracted after the views are submitted would
  // miss the frame.
  r.System(engine::SystemDesc{.ID = "render3d.extract",
                              .Phase = engine::Phase::Render,
                              .Scope = engine::ScopeGameAndEditor,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.views_submit"},
                              .After = {},
                              .System = std::make_shared<extract>()});
  return {};
}

}  // namespace vorn::modules::render3d
