/*
 * Declares 2D rendering to the engine: component schemas with their defaults, the project settings
 * section, a post-processing toggle, and the systems that prepare cameras and extract what is
 * drawn. New creates the module together with its lighting state, Init hands that state the
 * context's problems and settings, and Register fills the registry step by step, returning at the
 * first error. One post-effect registry is created during registration, passed to the post-process
 * setup and then moved into the extract system, so that system has to be registered after the
 * setup.
 */
#include <memory>
#include <utility>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace settings = vorn::engine::settings;

// The text before the first comma is the field's schema name; what follows are options, such as
// the asset type a reference accepts. The FieldDoc calls in Register name fields by these strings,
// so a rename has to be made in both places.
void SpriteRenderer::vorn_fields(schema::FieldList<SpriteRenderer>& f) {
  VORN_FIELD(Sprite, "sprite,asset=texture");
  VORN_FIELD(Material, "material,asset=material,omitempty");
  VORN_FIELD(Layer, "layer");
  VORN_FIELD(Order, "order");
  VORN_FIELD(Tint, "tint");
  VORN_FIELD(Origin, "origin");
  VORN_FIELD(Size, "size");
  VORN_FIELD(FlipX, "flipX");
  VORN_FIELD(FlipY, "flipY");
  VORN_FIELD(Blend, "blend");
  VORN_FIELD(Filter, "filter");
}

void Camera2D::vorn_fields(schema::FieldList<Camera2D>& f) {
  // The lower bound keeps zoom above zero. Zoom is pixels per world unit, and a sprite of zero
  // size is measured by dividing its texture size by it.
  VORN_FIELD(Zoom, "zoom,min=0.01");
  VORN_FIELD(Viewport, "viewport");
  VORN_FIELD(Mask, "mask");
  VORN_FIELD(Order, "order");
  VORN_FIELD(Clear, "clear");
  VORN_FIELD(ClearColor, "clearColor");
  VORN_FIELD(Scale, "scale");
  VORN_FIELD(Virtual, "virtual");
  VORN_FIELD(Active, "active");
}

// Zero is allowed here because PPU reads it as 64.
void Settings::vorn_fields(schema::FieldList<Settings>& f) { VORN_FIELD(PixelsPerUnit, "pixelsPerUnit,min=0"); }

SpriteRenderer DefaultSpriteRenderer() {
  SpriteRenderer s{};
  // The tint is multiplied with the texture, so opaque white leaves its colors unchanged, while a
  // zero tint would wipe them out.
  s.Tint = {1, 1, 1, 1};
  s.Origin = {0.5f, 0.5f};
  return s;
}

// The zoom equals the default pixels per unit, so at free scale a texture is shown at its own
// size: 128 pixels become 128 / 64 = 2 units, drawn as 2 * 64 = 128 pixels. The viewport covers
// the whole screen, and the mask of -1 has every bit set, which selects every visibility layer.
Camera2D DefaultCamera2D() {
  return Camera2D{.Zoom = 64,
                  .Viewport = {0, 0, 1, 1},
                  .Mask = -1,
                  .Order = 0,
                  .Clear = true,
                  .ClearColor = {0.04f, 0.05f, 0.07f, 1},
                  .Scale = render::view::ScaleFree,
                  .Virtual = {0, 0},
                  .Active = true};
}

Settings DefaultSettings() { return Settings{.PixelsPerUnit = 64}; }

// Gives callers a positive number to divide by: 32 stays 32, while zero or a negative value
// becomes 64.
float Settings::PPU() const { return PixelsPerUnit > 0 ? float(PixelsPerUnit) : 64.0f; }

// Rejects negative values only. Zero passes because it selects the fallback in PPU, and a null
// pointer passes as having nothing to check.
errs::Status validateSettings(const Settings* s) {
  if (s && s->PixelsPerUnit < 0)
    return std::unexpected(errs::New("project.bad_file", "render2d: pixelsPerUnit must not be negative"));
  return {};
}

// Template step for a new sprite node. An explicit size of one world unit replaces the zero size
// that would be taken from a texture. A node without a SpriteRenderer is left as it is.
void unitSprite(scene::Scene& s, scene::NodeHandle n) {
  if (auto* sr = scene::Get<SpriteRenderer>(s, n)) sr->Size = {1, 1};
}

namespace {

// Registers two separate things: the Settings struct with its project section, and a switch for
// camera post-processing. The struct goes first because the section is built on it, and a failure
// there returns before the others are added.
errs::Status render2dRegisterSettings(module::Registry& r) {
  if (auto ok = module::Struct<Settings>(
          r, schema::Name("render2d.Settings"),
          schema::FieldDoc("pixelsPerUnit",
                           "Texture pixels per world unit; a texture dropped into the scene gets size = pixels / "
                           "this value. Zero uses 64."));
      !ok)
    return ok;
  settings::Desc d;
  d.ID = "render2d.postProcessing";
  d.Kind = schema::Kind::Bool;
  // A bool value is carried in the integer slot, so I = 1 means on by default.
  d.Default = schema::Value{.Kind = schema::Kind::Bool, .I = 1};
  d.Title = "Camera Post-processing";
  d.Doc = "Apply the camera's post-processing effects.";
  d.Category = "Accessibility";
  d.Order = 16;
  // The flags combine, marking the setting as a user, a project and an accessibility one at once.
  d.Flags = settings::FlagUser | settings::FlagProject | settings::FlagAccessibility;
  r.Setting(std::move(d));
  // Ties the section to DefaultSettings for its initial values and validateSettings for its check.
  // Former also names the section "render", so that id must not be reused for something else. The
  // hooks given as {} are left unset.
  module::ProjectSection<Settings>(r, module::SectionDesc<Settings>{
                                          .ID = "render2d",
                                          .Former = {"render"},
                                          .Title = "Render",
                                          .Order = 100,
                                          .Version = 1,
                                          .Default = DefaultSettings,
                                          .Decode = {},
                                          .Encode = {},
                                          .Validate = validateSettings,
                                          .Migrate = {},
                                          .Names = {},
                                      });
  return {};
}

}  // namespace

// Documentation is optional: if the embedded folder cannot be opened, the module registers without
// it and no error is raised.
void registerDocs(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
}

// Describes the module to the engine. Requires is empty, so no other module is named as a
// dependency, and Version follows the engine's own. Codes lists the lighting and post-effect
// diagnostic codes declared here.
module::Info Module::Info() const {
  return module::Info{.ID = "render2d",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Rendering 2D",
                      .DocsOrder = 40,
                      .DocsIcon = "cat.rendering",
                      .DocsGroup = "",
                      .Codes = {"LGT001", "LGT002", "LGT003", "LGT004", "LGT005", "LGT006", "LGT007", "LGT008",
                                "PFX001", "PFX002"}};
}

errs::Status Module::Init(module::InitContext& ctx) {
  // The lighting state exists when the module came from New. Without it, Init has nothing to
  // connect and still succeeds.
  if (lighting) {
    lighting->problems = ctx.Problems;
    lighting->settings = ctx.Settings;
  }
  return {};
}

// Fills the registry in dependency order and stops at the first failure. What was registered
// before that point is not undone here, so the caller must treat an error as a failed registration
// and not as an unchanged registry.
errs::Status Module::Register(module::Registry& r) {
  // Registered ahead of Camera2D, whose scale field uses these names. The numbers are the values
  // behind the names, so they have to agree with the ScaleMode enumerators.
  if (auto ok = module::Enum<render::view::ScaleMode>(r, "engine.ScaleMode",
                                                      {{"free", 0}, {"pixelPerfect", 1}, {"fitVirtual", 2}});
      !ok)
    return ok;
  if (auto ok = render2dRegisterSettings(r); !ok) return ok;

  auto sprite = module::Component<SpriteRenderer>(
      r, schema::Name("engine.SpriteRenderer"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Draws a texture region at the node transform."),
      schema::FieldDoc("material", "Shared sprite-domain material. Per-node changes belong to MaterialOverride."),
      schema::FieldDoc("sprite", "Texture or atlas region to draw. Empty draws a solid rectangle in the tint color."),
      schema::FieldDoc("layer", "Sorting layer. Higher layers are drawn on top of lower ones."),
      schema::FieldDoc("order", "Order inside the layer. Higher values are drawn later, on top."),
      schema::FieldDoc("tint", "Color multiplied with the texture. Alpha controls transparency."),
      schema::FieldDoc("origin",
                       "Pivot in normalized sprite space. (0.5, 0.5) is the center, (0, 0) the top-left corner."),
      schema::FieldDoc("size", "Size in world units. Zero uses the texture size divided by the camera zoom."),
      schema::FieldDoc("flipX", "Mirrors the sprite horizontally."),
      schema::FieldDoc("flipY", "Mirrors the sprite vertically."),
      schema::FieldDoc("blend",
                       "How the sprite blends with what is behind it: premultiplied alpha, opaque or additive."),
      schema::FieldDoc("filter", "Texture sampling: nearest keeps pixel art sharp, linear smooths it."));
  // The builder calls return no status; an error is kept in the builder and read once through Err
  // after the chain. The validation lambda turns the pointer it receives into the reference
  // validateSpriteMaterial takes, so it relies on a non-null component.
  sprite.Category("Rendering")
      .Display("Sprite Renderer")
      .Icon("comp.sprite")
      .NodeIcon(60)
      .Default(DefaultSpriteRenderer)
      .Validate([](const module::ValidateContext& ctx, SpriteRenderer* sr) { return validateSpriteMaterial(ctx, *sr); })
      .Template("Sprite", unitSprite);
  if (sprite.Err()) return std::unexpected(sprite.Err());

  // The former name ties engine.Camera to this component, so it should stay in place while data
  // may still use that name.
  auto camera = module::Component<Camera2D>(
      r, schema::Name("engine.Camera2D"), schema::FormerName("engine.Camera"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Renders an orthographic view from the node transform."),
      schema::FieldDoc("zoom", "Pixels per world unit. Larger values show a smaller part of the world."),
      schema::FieldDoc("viewport", "Part of the screen the camera draws into, in normalized coordinates."),
      schema::FieldDoc("mask", "Visibility layers this camera renders. -1 renders every layer."),
      schema::FieldDoc("order", "Cameras with a lower order render first."),
      schema::FieldDoc("clear", "Clears the viewport before drawing."),
      schema::FieldDoc("clearColor", "Background color used when clear is on."),
      schema::FieldDoc("scale", "How the view adapts to the window: free, pixelPerfect or fitVirtual."),
      schema::FieldDoc("virtual", "Virtual resolution used by fitVirtual and pixelPerfect."),
      schema::FieldDoc("active", "Only active cameras render."));
  // The template passes no extra step, unlike the sprite's, so DefaultCamera2D has to give a
  // usable camera by itself.
  camera.Category("Camera")
      .Display("Camera 2D")
      .Icon("comp.camera2d")
      .NodeIcon(100)
      .Default(DefaultCamera2D)
      .Template("Camera");
  if (camera.Err()) return std::unexpected(camera.Err());

  // The post-effect registry the camera outputs' post-processing is planned with.
  std::shared_ptr<render::postfx::Registry> effects = render::postfx::NewRegistry();
  if (auto ok = registerMaterials(r); !ok) return ok;
  // Receives the same effect registry that the extract system gets below, so effects added to it
  // here are the ones used for drawing. It has to run before the pointer is moved away.
  if (auto ok = registerPostProcess(r, effects); !ok) return ok;
  if (auto ok = registerLighting(r); !ok) return ok;

  // Runs after engine.transform because a camera's view comes from its node transform; running
  // earlier could use a stale one. The scope includes the editor, so cameras are prepared there as
  // well as in the game.
  r.System(engine::SystemDesc{.ID = "render2d.cameras",
                              .Phase = engine::Phase::RenderPrepare,
                              .Scope = engine::ScopeGameAndEditor,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {"engine.transform"},
                              .System = std::make_shared<cameras>()});
  // Ordered before engine.views_submit so that the extracted drawing is ready when the views are
  // submitted. Moving effects is its last use in this function; code added below must not read it.
  r.System(engine::SystemDesc{.ID = "render2d.extract",
                              .Phase = engine::Phase::Render,
                              .Scope = engine::ScopeGameAndEditor,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.views_submit"},
                              .After = {},
                              .System = std::make_shared<extract>(std::move(effects))});
  registerDocs(r);
  return {};
}

// Creates the lighting state along with the module, so it already exists when Init or Register is
// called. Building a Module directly skips this step.
std::shared_ptr<Module> New() {
  auto m = std::make_shared<Module>();
  m->lighting = std::make_shared<lightingModule>();
  return m;
}

}  // namespace vorn::modules::render2d
