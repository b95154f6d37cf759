// The lighting share of the module's registration: the "vorn/lighting" library, the four
// lighting enumerations, the three lighting components and the light templates.
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;
namespace lighting = vorn::render::lighting;

namespace lightmod_detail {

// On a null result the script call has already been marked as failed, so callers test the pointer
// only to avoid using it and add no message of their own.
scene::frame::Runner* runnerOf(bind::Ctx& c) {
  scene::frame::Runner* r = engine::base::RunnerOf(c.World);
  if (!r) c.Fail("lighting view is unavailable in this world");
  return r;
}

// Keeps the modes 0 to 2 that SetDebug can choose and turns a higher number into 0: 2 stays 2,
// while 5 becomes 0. SetEnabled therefore does not write an unnamed mode back.
uint8_t keptDebug(const scene::frame::Runner& r) {
  const uint8_t d = r.LightingView().Debug;
  return d >= 3 ? 0 : d;
}

// Registers one template that creates a 2D node with a light of the given type. The key yields
// both names: "point-light" gives the ID "render2d.point-light", and the part before the dash
// gives the icon "render2d.point_light".
void lightTemplate(module::Registry& r, std::string_view key, std::string name, lighting::Type type) {
  module::TemplateDesc t;
  t.ID = "render2d." + std::string(key);
  t.Name = std::move(name);
  t.Menu = "Lighting";
  t.Icon = "render2d." + std::string(key.substr(0, key.find('-'))) + "_light";
  t.Space = schema::SpaceKind::TwoD;
  // The type is captured by value because the setup function can run after this call has returned.
  t.Setup = [type](scene::Scene& s, scene::NodeHandle n) {
    Light2D* l = scene::Add<Light2D>(s, n);
    // When the component cannot be added, the node is left as it is, without a light.
    if (!l) return;
    *l = DefaultLight2D();
    // Must follow the assignment of the defaults, which overwrites the whole component and would
    // reset the type to point.
    l->Type = type;
  };
  r.Template(std::move(t));
}

}  // namespace lightmod_detail

// The four functions read and write the runner's LightingView, not the scene's components.
// SetLightingView takes the enabled flag and the debug mode together, so each setter has to read
// the other half back and pass it on unchanged.
void installLightingScript(bind::Module& b) {
  namespace lmd = lightmod_detail;
  bind::Proc1<bool>(
      b, "SetEnabled",
      [](bind::Ctx& c, bool on) {
        if (auto* r = lmd::runnerOf(c)) r->SetLightingView(on, lmd::keptDebug(*r));
      },
      bind::Doc("Enables or bypasses lighting in this world's current view without changing scene materials or "
                "simulation."),
      bind::Params("enabled"));
  bind::Func0<bool>(
      b, "Enabled",
      [](bind::Ctx& c) {
        auto* r = lmd::runnerOf(c);
        // Without a runner the result is false, next to the failure that runnerOf has recorded.
        return r && r->LightingView().Enabled;
      },
      bind::Doc("Returns whether this world's current view applies lighting."));
  bind::Proc1<std::string>(
      b, "SetDebug",
      [](bind::Ctx& c, std::string mode) {
        // The name is decoded before the runner is looked up, so an unknown mode fails and leaves
        // the view unchanged. 0 stands for "lighting".
        uint8_t d = 0;
        if (mode == "normals") d = 1;
        else if (mode == "shadows") d = 2;
        else if (mode != "lighting") return c.Fail("unknown lighting debug mode; use lighting, normals or shadows");
        if (auto* r = lmd::runnerOf(c)) r->SetLightingView(r->LightingView().Enabled, d);
      },
      bind::Doc("Selects the view debug display: lighting, normals or shadows. This does not mutate the scene."),
      bind::Params("mode"));
  bind::Func0<std::string>(
      b, "Debug",
      [](bind::Ctx& c) -> std::string {
        auto* r = lmd::runnerOf(c);
        const uint8_t d = r ? r->LightingView().Debug : 0;
        // The inverse of SetDebug's mapping. A number other than 1 or 2 reads as "lighting", which
        // agrees with keptDebug.
        return d == 1 ? "normals" : d == 2 ? "shadows" : "lighting";
      },
      bind::Doc("Returns this world's view debug display: lighting, normals or shadows."));
}

// Registers in a fixed order: script library, enumerations, the components whose fields use them,
// then the templates that add Light2D. The first failure is returned at once, and nothing here
// undoes the registrations made before it.
errs::Status registerLighting(module::Registry& r) {
  // A registry without script bindings skips only the library; enumerations, components and
  // templates are still registered.
  if (r.Bindings()) installLightingScript(r.ScriptModule("vorn/lighting"));
  if (auto ok = module::Enum<lighting::Type>(r, "engine.Light2DType",
                                             {{"point", 0}, {"spot", 1}, {"directional", 2}, {"sprite", 3}});
      !ok)
    return ok;
  // The numbers must match OccluderSource. A source added after spriteAlpha needs an entry here,
  // and also new upper limits in validateLightOccluder2D and collectOccluders, which reject values
  // above SourceSpriteAlpha.
  if (auto ok = module::Enum<OccluderSource>(r, "engine.LightOccluderSource",
                                             {{"polygon", 0}, {"shapeProvider", 1}, {"spriteAlpha", 2}});
      !ok)
    return ok;
  // The same holds for culling modes: both range checks treat counterClockwise as the highest
  // valid value.
  if (auto ok = module::Enum<lighting::CullMode>(r, "engine.ShadowCullMode",
                                                 {{"none", 0}, {"clockwise", 1}, {"counterClockwise", 2}});
      !ok)
    return ok;
  if (auto ok = module::Enum<lighting::ColorMode>(r, "engine.LightingColorMode", {{"auto", 0}, {"ldr", 1}, {"hdr", 2}});
      !ok)
    return ok;

  // The names passed to FieldDoc repeat those declared in Light2D::vorn_fields, so a renamed field
  // has to be changed in both places.
  auto light = module::Component<Light2D>(
      r, schema::Name("engine.Light2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Forward 2D diffuse light. Local +X defines Spot and Directional azimuth; presentation transforms "
                  "also drive shadows."),
      schema::FieldDoc("type", "Point, Spot, Directional or Sprite/cookie. Directional shadows are not supported."),
      schema::FieldDoc("color", "Linear light color; the color picker handles display conversion."),
      schema::FieldDoc("intensity", "Nonnegative energy multiplier; zero disables this light's contribution."),
      schema::FieldDoc("range", "Local light radius in world units, independent of node scale."),
      schema::FieldDoc("height",
                       "Virtual distance above the sprite surface for diffuse normal mapping; shadows remain planar."),
      schema::FieldDoc("innerAngle", "Full Spot inner cone angle in radians, centered on local +X."),
      schema::FieldDoc("outerAngle", "Full Spot outer cone angle in radians, no smaller than innerAngle."),
      schema::FieldDoc("elevation", "Directional elevation above the surface in radians, greater than zero."),
      schema::FieldDoc("falloff", "Nonnegative falloff exponent over normalized local-light distance."),
      schema::FieldDoc("cookie", "Sprite light mask texture. Its own region and trim map to the light square."),
      schema::FieldDoc("layers", "64-bit receiver visibility mask. -1 means all bits; zero receives no objects."),
      schema::FieldDoc("shadowCasterMask",
                       "64-bit shadow-occluder mask, independent of visibility and collision masks."),
      schema::FieldDoc("shadows", "Enable cached local-light shadow masks for Point, Spot and Sprite lights."),
      schema::FieldDoc("shadowSoftness", "Bounded mask filtering radius; this is not a physical area-light penumbra."),
      schema::FieldDoc("priority", "Higher priority is selected first when the per-draw light budget is exceeded."));
  // No template is set in this chain, unlike the two components below, because Light2D gets one
  // template for each light type at the end.
  light.Category("Lighting")
      .Display("Light 2D")
      .Icon("render2d.point_light")
      .NodeIcon(55)
      .Default(DefaultLight2D)
      .Validate([](const module::ValidateContext& ctx, Light2D* l) { return validateLight2D(ctx, *l); });
  // The calls in the chain return the builder and not a status, so its error is read here, before
  // the next component is started.
  if (light.Err()) return std::unexpected(light.Err());

  // An occluder owns a point vector and a string, so it is given a clone function that copies
  // them; two occluders then never share points, and editing one outline leaves the other alone.
  auto occ = module::Component<LightOccluder2D>(
      r, schema::Name("engine.LightOccluder2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::FullClone<LightOccluder2D>(cloneLightOccluder),
      schema::Doc("A planar shadow contour. Manual polygons require no Physics module; ShapeProvider reads local "
                  "geometry through the shapes2d contract."),
      schema::FieldDoc("source", "Use a manual polygon/chain or a registered local-shape provider."),
      schema::FieldDoc("polygon", "Simple local-space contour without holes; points follow the owner's presentation "
                                  "transform once."),
      schema::FieldDoc("closed", "Close the manual polygon. A ShapeProvider supplies each contour's closed state."),
      schema::FieldDoc("cullMode", "Shadow edge winding policy; independent of any physics one-sided setting."),
      schema::FieldDoc("layers", "64-bit shadow participation mask. -1 is all bits; zero casts no shadows."),
      schema::FieldDoc("shapeNode", "Source node for ShapeProvider. Empty uses this node; unresolved IDs are preserved."),
      schema::FieldDoc("shape", "Stable provider shape key, such as physics.BoxCollider2D. Empty selects all of the "
                                "source node's shapes."));
  // New occluders start as the closed unit square of DefaultLightOccluder2D, so one is visible to
  // lights before its polygon is edited.
  occ.Category("Lighting")
      .Display("Light Occluder 2D")
      .Icon("comp.mesh")
      .Default(DefaultLightOccluder2D)
      .Validate([](const module::ValidateContext& ctx, LightOccluder2D* o) { return validateLightOccluder2D(ctx, *o); })
      .Template("Light Occluder");
  if (occ.Err()) return std::unexpected(occ.Err());

  auto env = module::Component<LightingEnvironment2D>(
      r, schema::Name("engine.LightingEnvironment2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Lighting and output policy for a camera. An empty camera applies to the current output; "
                  "overlapping environments are an error."),
      schema::FieldDoc("camera", "Optional Camera2D node. Empty applies to all 2D views of this world."),
      schema::FieldDoc("ambientColor", "Linear ambient surface illumination. Default white preserves unlit-looking Lit "
                                       "scenes with no lights."),
      schema::FieldDoc("ambientIntensity", "Nonnegative ambient energy multiplier."),
      schema::FieldDoc("colorMode",
                       "Auto chooses supported HDR for Lit output; LDR uses RGBA8 and HDR requests RGBA16F."),
      schema::FieldDoc("exposure", "Positive display-resolve exposure, without changing UI or simulation."),
      schema::FieldDoc("shadowResolution",
                       "Power-of-two mask dimension between 64 and 2048. Initial profile uses 256."),
      schema::FieldDoc("maxShadowedLights",
                       "Per-camera local-shadow budget from 0 through 16; actual performance depends on the GPU."));
  // The check sees the whole scene through the context, since an environment can be valid alone
  // and still clash with another one.
  env.Category("Lighting")
      .Display("Lighting Environment 2D")
      .Icon("comp.camera2d")
      .Default(DefaultLightingEnvironment2D)
      .Validate([](const module::ValidateContext& ctx, LightingEnvironment2D* e) {
        return validateLightingEnvironment2D(ctx, *e);
      })
      .Template("Lighting Environment");
  if (env.Err()) return std::unexpected(env.Err());

  // The four templates share the Light2D component and its defaults and differ only in the type,
  // name and key.
  lightmod_detail::lightTemplate(r, "point-light", "Point Light", lighting::TypePoint);
  lightmod_detail::lightTemplate(r, "spot-light", "Spot Light", lighting::TypeSpot);
  lightmod_detail::lightTemplate(r, "directional-light", "Directional Light", lighting::TypeDirectional);
  lightmod_detail::lightTemplate(r, "sprite-light", "Sprite Light", lighting::TypeSprite);
  return {};
}

}  // namespace vorn::modules::render2d
