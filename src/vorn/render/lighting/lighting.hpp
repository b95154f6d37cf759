// The 2D lighting of one view as plain records (lights, shadow occluders with their
// contour points, the environment), their validation with coded texts, the choice of the
// few lights that reach one receiver, the cache key of a light's shadow mask and the
// shadow mask geometry, built on the CPU as triangles in the light's own square.
//
// Nothing here touches the GPU, keeps state between calls or locks anything; Select and
// ShadowKey allocate nothing, BuildShadow appends into a list the caller reuses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::lighting {

using core::mathx::AABB2;
using core::mathx::Color;
using core::mathx::Vec2;

// Stored by the lighting components as "point", "spot", "directional", "sprite".
enum Type : uint8_t { TypePoint = 0, TypeSpot = 1, TypeDirectional = 2, TypeSprite = 3 };
// "none", "clockwise", "counterClockwise": which occluder edges cast shadows.
enum CullMode : uint8_t { CullNone = 0, CullClockwise = 1, CullCounterClockwise = 2 };
// "auto" (HDR when the device can), "ldr" (RGBA8), "hdr" (RGBA16F).
enum ColorMode : uint8_t { ColorAuto = 0, ColorLDR = 1, ColorHDR = 2 };
// "lighting", "normals", "shadows".
enum DebugMode : uint8_t { DebugLighting = 0, DebugNormals = 1, DebugShadows = 2 };

struct Light {
  core::ids::NodeID ID{};  // keys cached shadow masks
  lighting::Type Type = TypePoint;
  Vec2 Position{};
  Vec2 Direction{};  // spot and directional azimuth (the light's local +X)
  core::mathx::Color Color{};  // linear
  float Intensity = 0;
  float Range = 0;  // half the side of the light's square
  float Height = 0;
  float InnerAngle = 0;  // full cone angles of a spot, radians
  float OuterAngle = 0;
  float Falloff = 0;
  float Elevation = 0;  // directional, radians in (0, pi/2]
  texture::Region Cookie;  // a sprite light's mask
  uint64_t Layers = 0;
  uint64_t ShadowCasterMask = 0;
  bool Shadows = false;
  float ShadowSoftness = 0;
  int32_t Priority = 0;

  // LGT001 / LGT002 texts, or absent.
  core::errs::Error Validate() const;
};

struct Occluder {
  AABB2 Bounds{};  // all zero: computed from the points
  core::ids::NodeID ID{};
  uint32_t Part = 0;
  uint64_t GeometryRevision = 0;
  uint64_t TransformRevision = 0;
  int64_t First = 0;  // the contour is Count points of Input.Points from First
  int64_t Count = 0;
  bool Closed = false;
  CullMode Cull = CullNone;
  uint64_t Layers = 0;
};

struct Environment {
  Color Ambient{1, 1, 1, 1};
  float AmbientIntensity = 1;
  lighting::ColorMode ColorMode = ColorAuto;
  float Exposure = 1;
  int64_t ShadowResolution = 256;
  int64_t MaxShadowedLights = 8;

  // LGT003 texts, or absent.
  core::errs::Error Validate() const;
  friend bool operator==(const Environment&, const Environment&) = default;
};

// The lighting of one view; the lists are reused from frame to frame.
struct Input {
  DebugMode Debug = DebugLighting;
  bool OutputLit = false;  // route the view through the lit output even without lit draws
  std::vector<Light> Lights;
  std::vector<Occluder> Occluders;
  std::vector<Vec2> Points;
  lighting::Environment Environment;
  bool HasEnvironment = false;
  bool Disabled = false;

  // Empties the lists (keeping their storage) and restores the defaults.
  void Reset();
};

inline constexpr int kMaxSetLights = 8;

// The lights of one receiver: positions in Input.Lights.
struct Set {
  std::array<int, kMaxSetLights> Indices{};
  int Count = 0;
  friend bool operator==(const Set&, const Set&) = default;
};

// The light reaches a receiver of these layers and bounds (cones and cookies aside).
bool Affects(const Light& l, uint64_t receiverLayers, const AABB2& receiver);

struct Selection {
  lighting::Set Set;
  int Dropped = 0;  // affecting lights that did not fit
};
// The best eight affecting lights, best first.
Selection Select(const std::vector<Light>& lights, uint64_t receiverLayers, const AABB2& receiver);

// What Affects reads of each light, side by side, so that a view selecting lights for
// thousands of receivers rejects the distant ones without branching. Built once per view
// from the lights it is then used with; Prepare reuses its storage.
struct Candidates {
  std::vector<float> X, Y;
  std::vector<float> RangeSq;
  std::vector<uint8_t> Directional;  // 1: reaches every receiver of its layers
  std::vector<uint64_t> Layers;      // 0 for lights without intensity
  void Prepare(const std::vector<Light>& lights);
  size_t Size() const { return count_; }  // the lights prepared (the lists are padded)

 private:
  size_t count_ = 0;
};
// The same selection as above, over lights prepared into c (c.Size() == lights.size()).
Selection Select(const std::vector<Light>& lights, const Candidates& c, uint64_t receiverLayers,
                 const AABB2& receiver);

// Whether a cached shadow mask drawn under this key may be reused.
uint64_t ShadowKey(const Light* l, const Input* in, int64_t resolution, uint64_t generation);

inline constexpr size_t kMaxShadowVertices = 262144;

// The shadow mask of a local light as triangles (three vertices each) in mask space: the
// light's square maps to [0, 1]², covered area is shadow. out is emptied first and reused;
// on an error it is left empty.
core::errs::Error BuildShadow(const Light* l, const Input* in, std::vector<Vec2>& out);

}  // namespace vorn::render::lighting
