// The 2D lighting components: lights, shadow occluders and the lighting environment of a
// camera output, with their defaults and checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/asset/ref.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/render/lighting/lighting.hpp"
#include "vorn/scene/noderef.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::engine::problems {
struct Diagnostic;
}
namespace vorn::engine::module {
struct ValidateContext;
class Registry;
}  // namespace vorn::engine::module

namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::render2d {

// One 2D light ("engine.Light2D").
struct Light2D {
  render::lighting::Type Type;
  core::mathx::Color Color;
  float Intensity;
  float Range;
  float Height;
  float InnerAngle;
  float OuterAngle;
  float Elevation;
  float Falloff;
  asset::TextureRef Cookie;
  int64_t Layers;
  int64_t ShadowCasterMask;
  bool Shadows;
  float ShadowSoftness;
  int32_t Priority;
  static void vorn_fields(schema::FieldList<Light2D>& f);
};

// Where an occluder's outline comes from ("engine.LightOccluderSource").
enum OccluderSource : uint8_t { SourcePolygon = 0, SourceShapeProvider = 1, SourceSpriteAlpha = 2 };

// Makes a node cast 2D shadows ("engine.LightOccluder2D").
struct LightOccluder2D {
  OccluderSource Source;
  std::vector<core::mathx::Vec2> Polygon;  // local space
  bool Closed;
  render::lighting::CullMode CullMode;
  int64_t Layers;
  scene::NodeRef ShapeNode;
  std::string Shape;
  static void vorn_fields(schema::FieldList<LightOccluder2D>& f);
};

// The lighting and output policy of a camera output ("engine.LightingEnvironment2D").
struct LightingEnvironment2D {
  scene::NodeRef Camera;
  core::mathx::Color AmbientColor;
  float AmbientIntensity;
  render::lighting::ColorMode ColorMode;
  float Exposure;
  int32_t ShadowResolution;
  int32_t MaxShadowedLights;
  static void vorn_fields(schema::FieldList<LightingEnvironment2D>& f);
};

Light2D DefaultLight2D();
LightOccluder2D DefaultLightOccluder2D();
LightingEnvironment2D DefaultLightingEnvironment2D();
void cloneLightOccluder(LightOccluder2D& dst, const LightOccluder2D& src);

// The renderer's records of the components; positions and identities are the caller's.
render::lighting::Light lightRecord(const Light2D& l);
render::lighting::Environment environmentRecord(const LightingEnvironment2D& e);

// "LGT002" for a light check error that begins "LGT002:", else "LGT001".
std::string_view lightDiagnosticCode(const core::errs::Error& err);

std::vector<engine::problems::Diagnostic> validateLight2D(const engine::module::ValidateContext& ctx, Light2D& l);
std::vector<engine::problems::Diagnostic> validateLightOccluder2D(const engine::module::ValidateContext& ctx,
                                                                  const LightOccluder2D& o);
std::vector<engine::problems::Diagnostic> validateLightingEnvironment2D(const engine::module::ValidateContext& ctx,
                                                                        LightingEnvironment2D& e);

// The "vorn/lighting" functions: lighting on or off and the debug display of the
// world's view.
void installLightingScript(script::bind::Module& b);
// The lighting share of the module's registration.
core::errs::Status registerLighting(engine::module::Registry& r);

}  // namespace vorn::modules::render2d
