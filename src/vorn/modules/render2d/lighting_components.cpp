/*
 * Declares the schema fields and defaults of the three lighting components, turns them into the
 * renderer's records and checks them. The record functions are the bridge: a check first builds
 * the record and lets its Validate judge the numbers, then looks at what needs a scene or a
 * resolver, such as cookies, cameras and overlaps. A check returns either an empty list or a
 * single diagnostic, so the first problem found hides later ones. The frame code in the lighting
 * state uses the same records.
 */
#include "vorn/modules/render2d/lighting_components.hpp"

#include <numbers>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::render2d {

namespace problems = vorn::engine::problems;
namespace lighting = vorn::render::lighting;

// The bounds here look at one field at a time. Rules that tie fields together, such as the order
// of the two Spot angles, are left to the record's Validate, which validateLight2D calls.
void Light2D::vorn_fields(schema::FieldList<Light2D>& f) {
  VORN_FIELD(Type, "type");
  VORN_FIELD(Color, "color");
  VORN_FIELD(Intensity, "intensity,min=0");
  VORN_FIELD(Range, "range,min=0.001");
  VORN_FIELD(Height, "height,min=0");
  VORN_FIELD(InnerAngle, "innerAngle,min=0,max=3.1415927");
  VORN_FIELD(OuterAngle, "outerAngle,min=0,max=3.1415927");
  VORN_FIELD(Elevation, "elevation,min=0.001,max=1.5707964");
  VORN_FIELD(Falloff, "falloff,min=0");
  VORN_FIELD(Cookie, "cookie,asset=texture,omitempty");
  VORN_FIELD(Layers, "layers");
  VORN_FIELD(ShadowCasterMask, "shadowCasterMask");
  VORN_FIELD(Shadows, "shadows");
  VORN_FIELD(ShadowSoftness, "shadowSoftness,min=0");
  VORN_FIELD(Priority, "priority");
}

// Source and CullMode carry no bounds here, so validateLightOccluder2D and the frame's collection
// both test their range before using them.
void LightOccluder2D::vorn_fields(schema::FieldList<LightOccluder2D>& f) {
  VORN_FIELD(Source, "source");
  VORN_FIELD(Polygon, "polygon");
  VORN_FIELD(Closed, "closed");
  VORN_FIELD(CullMode, "cullMode");
  VORN_FIELD(Layers, "layers");
  VORN_FIELD(ShapeNode, "shapeNode,omitempty");
  VORN_FIELD(Shape, "shape,omitempty");
}

void LightingEnvironment2D::vorn_fields(schema::FieldList<LightingEnvironment2D>& f) {
  VORN_FIELD(Camera, "camera,omitempty");
  VORN_FIELD(AmbientColor, "ambientColor");
  VORN_FIELD(AmbientIntensity, "ambientIntensity,min=0");
  VORN_FIELD(ColorMode, "colorMode");
  VORN_FIELD(Exposure, "exposure,min=0.001");
  VORN_FIELD(ShadowResolution, "shadowResolution,min=64,max=2048");
  VORN_FIELD(MaxShadowedLights, "maxShadowedLights,min=0,max=16");
}

// Fields not set below stay zero from the value initialisation: no cookie, shadows off, softness 0
// and priority 0.
Light2D DefaultLight2D() {
  Light2D l{};
  l.Type = lighting::TypePoint;
  l.Color = {1, 1, 1, 1};
  l.Intensity = 1;
  l.Range = 5;
  l.Height = 1;
  // The angles are full cone widths, so pi / 8 is a 22.5 degree inner cone inside a 45 degree
  // outer one.
  l.InnerAngle = float(std::numbers::pi / 8);
  l.OuterAngle = float(std::numbers::pi / 4);
  l.Elevation = float(std::numbers::pi / 4);
  l.Falloff = 2;
  // All 64 bits set once lightRecord converts it to unsigned, so the light reaches receivers on
  // every layer.
  l.Layers = -1;
  l.ShadowCasterMask = -1;
  return l;
}

LightOccluder2D DefaultLightOccluder2D() {
  LightOccluder2D o{};
  o.Source = SourcePolygon;
  // A unit square centred on the node's origin, its corners in one continuous turn so that the
  // closed outline does not cross itself.
  o.Polygon = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  o.Closed = true;
  o.CullMode = lighting::CullNone;
  o.Layers = -1;
  return o;
}

LightingEnvironment2D DefaultLightingEnvironment2D() {
  // The values are read from a default renderer record, not written out again, so a new component
  // behaves like a view that has no environment.
  const lighting::Environment d{};
  LightingEnvironment2D e{};
  e.AmbientColor = d.Ambient;
  e.AmbientIntensity = d.AmbientIntensity;
  e.ColorMode = d.ColorMode;
  e.Exposure = d.Exposure;
  e.ShadowResolution = int32_t(d.ShadowResolution);
  e.MaxShadowedLights = int32_t(d.MaxShadowedLights);
  return e;
}

void cloneLightOccluder(LightOccluder2D& dst, const LightOccluder2D& src) {
  dst = src;  // the vector copy gives the destination its own points
}

// Copies only what the component itself knows. ID, Position and Cookie stay empty, and
// collectLights fills them from the node and the resolver.
lighting::Light lightRecord(const Light2D& l) {
  lighting::Light r{};
  r.Type = l.Type;
  // Local +X, which stays in force when the node's transform is too degenerate to give a
  // direction.
  r.Direction = {1, 0};
  r.Color = l.Color;
  r.Intensity = l.Intensity;
  r.Range = l.Range;
  r.Height = l.Height;
  r.InnerAngle = l.InnerAngle;
  r.OuterAngle = l.OuterAngle;
  r.Falloff = l.Falloff;
  r.Elevation = l.Elevation;
  // The conversion keeps the bit pattern: -1 becomes a mask with all 64 bits set, and 0 stays a
  // mask that matches nothing.
  r.Layers = uint64_t(l.Layers);
  r.ShadowCasterMask = uint64_t(l.ShadowCasterMask);
  r.Shadows = l.Shadows;
  r.ShadowSoftness = l.ShadowSoftness;
  r.Priority = l.Priority;
  return r;
}

// Camera is left out, because it decides which views the environment applies to and is handled by
// the code that chooses among environments.
lighting::Environment environmentRecord(const LightingEnvironment2D& e) {
  return lighting::Environment{.Ambient = e.AmbientColor,
                               .AmbientIntensity = e.AmbientIntensity,
                               .ColorMode = e.ColorMode,
                               .Exposure = e.Exposure,
                               .ShadowResolution = e.ShadowResolution,
                               .MaxShadowedLights = e.MaxShadowedLights};
}

// Shared by validateLight2D and the frame's collection, so the same fault carries the same code in
// both places.
std::string_view lightDiagnosticCode(const core::errs::Error& err) {
  if (err && err.Text().starts_with("LGT002:")) return "LGT002";
  return "LGT001";
}

namespace {

std::vector<problems::Diagnostic> lgtOne(std::string_view code, problems::Severity sev, std::string msg,
                                         std::string help) {
  problems::Diagnostic d;
  d.Code = std::string(code);
  d.Severity = sev;
  d.Message = std::move(msg);
  d.Help = std::move(help);
  // Only errors block play; a warning such as an unresolved cookie leaves the scene playable.
  d.BlocksPlay = sev == problems::Error;
  return {std::move(d)};
}

bool cookieSemantic(uint8_t s) {
  return s == asset::SemanticData || s == asset::SemanticMask || s == asset::SemanticHeight ||
         s == asset::SemanticCookieMask;
}

}  // namespace

std::vector<problems::Diagnostic> validateLight2D(const engine::module::ValidateContext& ctx, Light2D& l) {
  if (core::errs::Error err = lightRecord(l).Validate())
    return lgtOne(lightDiagnosticCode(err), problems::Error, err.Text(),
                  "Use finite nonnegative dimensions and energy, ordered Spot angles and a positive Directional "
                  "elevation. Only local lights cast shadows.");
  // A cookie is optional for the light types, so an empty reference ends the check.
  if (l.Cookie.Empty()) return {};
  asset::Resolver* res = ctx.Scene ? ctx.Scene->Resolver() : nullptr;
  // A resolver that knows texture metadata can judge the cookie's role. When it has no entry for
  // this texture, the region test below is not tried and the unresolved warning follows.
  if (auto* meta = dynamic_cast<asset::TextureMetadataSource*>(res)) {
    if (auto m = meta->TextureMetadata(l.Cookie.ID)) {
      if (cookieSemantic(m->Semantic)) return {};
      return lgtOne("LGT006", problems::Error, "Light cookie must be a linear cookie-mask, mask, data or height texture.",
                    "Set the texture role to cookie-mask and choose its source channel. Color, normal and emission "
                    "roles have different sampling contracts.");
    }
  } else if (res) {
    // Without metadata the role cannot be checked, so a texture that resolves to a region is
    // enough.
    render::texture::Region r;
    if (l.Cookie.Region(res, r)) return {};
  }
  return lgtOne("LGT006", problems::Warning, "Light cookie texture is unresolved; its AssetID is preserved.",
                "Restore or replace the cookie texture.");
}

std::vector<problems::Diagnostic> validateLightOccluder2D(const engine::module::ValidateContext& ctx,
                                                          const LightOccluder2D& o) {
  // The enums are stored as bytes and may hold a number with no name, such as 3. Rejecting those
  // first leaves the switch with only the three known sources.
  if (o.Source > SourceSpriteAlpha || o.CullMode > lighting::CullCounterClockwise)
    return lgtOne("LGT004", problems::Error, "Unknown occluder source or culling mode.",
                  "Choose a registered occluder source and winding policy.");
  switch (o.Source) {
    case SourcePolygon:
      if (auto ok = contracts::shapes2d::ValidateContour(o.Polygon, o.Closed); !ok)
        return lgtOne("LGT004", problems::Error, ok.error().Text(),
                      "Use a simple finite polygon without holes, or an open chain with distinct nonintersecting "
                      "edges.");
      return {};
    case SourceShapeProvider: {
      // An empty ShapeNode means the occluder's own node, so there is nothing to resolve.
      if (o.ShapeNode.IsZero() || !ctx.Scene) return {};
      // Resolving a copy leaves the const component untouched.
      scene::NodeRef ref = o.ShapeNode;
      if (ref.Resolve(ctx.Scene).Ok) return {};
      return lgtOne("LGT005", problems::Warning, "Occluder shape-source node is unresolved; its NodeID is preserved.",
                    "Restore the node or choose an existing shape owner.");
    }
    case SourceSpriteAlpha:
      if (ctx.Scene && scene::Has<SpriteRenderer>(*ctx.Scene, ctx.Node)) return {};
      return lgtOne("LGT004", problems::Error, "Sprite alpha shadows require a sprite on this node.",
                    "Add SpriteRenderer or select a polygon.");
  }
  return {};
}

std::vector<problems::Diagnostic> validateLightingEnvironment2D(const engine::module::ValidateContext& ctx,
                                                                LightingEnvironment2D& e) {
  if (core::errs::Error err = environmentRecord(e).Validate())
    return lgtOne("LGT003", problems::Error, err.Text(),
                  "Use nonnegative ambient, positive exposure and a supported shadow resolution/budget.");
  if (!ctx.Scene) return {};
  scene::Scene& s = *ctx.Scene;
  if (!e.Camera.IsZero()) {
    auto r = e.Camera.Resolve(&s);
    if (!r.Ok || !scene::Has<Camera2D>(s, r.Handle))
      return lgtOne("LGT003", problems::Error, "Lighting environment refers to a missing Camera2D; the NodeID is preserved.",
                    "Assign an existing Camera2D or clear the reference to apply to the output.");
  }
  // A dead or disabled environment cannot conflict with another one, so the overlap search is
  // skipped.
  if (!s.IsAlive(ctx.Node) || !s.EffectiveEnabled(ctx.Node)) return {};
  bool overlap = false;
  if (auto* store = scene::storeOf<LightingEnvironment2D>(s))
    store->Each([&](scene::NodeHandle n, LightingEnvironment2D* other) {
      // The walk cannot be stopped from inside, so after the first hit the remaining visits return
      // at once.
      if (overlap || n == ctx.Node || !s.IsAlive(n)) return;
      // An empty camera covers each camera and therefore overlaps with whatever else is there. Two
      // set cameras overlap only when equal: 7 and 7 conflict, 7 and 8 do not.
      overlap = e.Camera.IsZero() || other->Camera.IsZero() || e.Camera.ID == other->Camera.ID;
    });
  if (overlap)
    return lgtOne("LGT003", problems::Error, "Several LightingEnvironment2D components apply to the same camera output.",
                  "Keep one environment per camera output; a global environment also applies to every camera.");
  return {};
}

}  // namespace vorn::modules::render2d
