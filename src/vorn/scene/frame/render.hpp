// What the frame runner needs of the renderer: views and their frames, draw records,
// post-processing plans, lighting inputs and the render-target pool. The renderer's own
// packages are not built yet; these are the narrow records and interfaces the runner is
// built against, with exactly the fields it touches (plus what the extractors fill),
// to be replaced by the renderer's types when they exist.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/gpu/gpu.hpp"

namespace vorn::gpu {
class Device;
}  // namespace vorn::gpu

namespace vorn::scene::frame {

// ---- draws --------------------------------------------------------------------------------

enum class BlendMode : uint8_t {
  Premultiplied = 0,
  Opaque = 1,
  Additive = 2,
};

inline constexpr uint32_t FeatureLitForward2D = 1;  // a shader lit by forward 2D lighting

struct Shader {
  uint32_t Features;
};

struct Material {
  BlendMode Blend;
  const frame::Shader* Shader;  // may be absent
};

// A rectangle of a texture.
struct Region {
  gpu::Texture Texture;
  core::mathx::Rect UV;             // normalised
  core::mathx::Vec2 SourceSize;     // pixels of the whole source
};

struct SpriteDraw {
  frame::Region Region;
  core::mathx::Vec2 Position;
  core::mathx::Vec2 Size;
  core::mathx::Vec2 Scale;  // zero draws at unit scale
  float Rotation;
  core::mathx::Vec2 Origin;
  core::mathx::Color Tint;
  BlendMode Blend;
  const frame::Material* Material;  // may be absent
};

struct MeshDraw {
  BlendMode Blend;
  const frame::Material* Material;
  const void* Mesh;  // the renderer's mesh record
  core::mathx::Mat4 World;
};

struct Draw3D {
  const void* Mesh;  // the renderer's mesh record
  const frame::Material* Material;
  core::mathx::Mat4 World;
};

// ---- views --------------------------------------------------------------------------------

struct ViewID {
  uint64_t Scope;
  core::ids::NodeID Node;
  bool IsZero() const { return Scope == 0 && Node.IsZero(); }
  friend bool operator==(const ViewID&, const ViewID&) = default;
};

struct Camera {
  core::mathx::Vec2 Position;
  float Rotation;
  float Zoom;
};

// How a 2D view with a virtual size fits its viewport.
enum class ScaleMode : uint8_t {
  None = 0,
  Fit = 1,  // the virtual size scaled to fit, centred (letterboxed)
};

struct View {
  ViewID ID;
  ViewID OutputID;  // views of one output are resolved together
  bool DeferResolve;
  uint8_t Projection;  // 0 2D, 1 and 2 3D
  frame::Camera Camera;
  core::mathx::Rect Viewport;  // pixels
  gpu::Texture Target;         // zero: the window
  gpu::Texture DepthTarget;
  gpu::TextureSubresource TargetSubresource;
  int64_t TargetW, TargetH;
  float PixelScale;
  float PixelsPerUnit;
  float ZMin, ZMax;
  core::mathx::Color Clear;
  bool DoClear;
  bool ClearWholeTarget;
  uint64_t Layers;
  frame::ScaleMode ScaleMode;
  core::mathx::Vec2 VirtualSize;
  std::string_view Label;  // a static text

  bool Is3D() const { return Projection == 1 || Projection == 2; }
  // The drawn rectangle: for a 2D view with a scale mode and a positive virtual size, the
  // virtual size times the zoom, centred in the viewport; otherwise the viewport.
  core::mathx::Rect LetterboxViewport() const;
  // A pixel point to a 2D world point through the camera: the letterboxed viewport's
  // centre shows the camera position, one world unit spans Zoom × PixelsPerUnit pixels.
  core::mathx::Vec2 ScreenToWorld(core::mathx::Vec2 p) const;
};

// ---- post-processing and lighting ---------------------------------------------------------

struct Pass {
  std::string InstanceID;
  const void* Effect;  // the renderer's effect record
};

struct Plan {
  std::vector<Pass> Passes;
  std::vector<const void*> States;
};

enum class ColorMode : uint8_t {
  Auto = 0,
  LDR = 1,
  HDR = 2,
};

struct Environment {
  core::mathx::Color Ambient;
  float AmbientIntensity;
  frame::ColorMode ColorMode;
  float Exposure;
  int32_t ShadowResolution;
  int32_t MaxShadowedLights;
};

// The default environment a reused bucket starts from.
inline constexpr Environment DefaultEnvironment{{1, 1, 1, 1}, 1, ColorMode::Auto, 1, 256, 8};

struct Light {
  core::ids::NodeID Node;
  const void* Desc;  // the renderer's light record
};
struct Occluder {
  core::ids::NodeID Node;
  const void* Desc;
};

struct LightingInput {
  uint8_t Debug;
  bool OutputLit;
  std::vector<Light> Lights;
  std::vector<Occluder> Occluders;
  std::vector<core::mathx::Vec2> Points;
  frame::Environment Environment;
  bool HasEnvironment;
  bool Disabled;
};

// ---- the renderer -------------------------------------------------------------------------

// The renderer's single view frame: a caller ends one view before it begins the next.
class ViewFrame {
 public:
  virtual ~ViewFrame() = default;
  // No plan, or a plan without passes, leaves the view without post-processing.
  virtual void PostProcess(const Plan* p) = 0;
  // Kept by reference until the view ends.
  virtual void Lighting(const LightingInput& in) = 0;
  virtual void Submit(const SpriteDraw& d) = 0;
  virtual void SubmitMesh(const MeshDraw& d) = 0;
  virtual void Submit3D(const Draw3D& d) = 0;
  virtual void End() = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Resets the renderer's view frame for the view and gives it.
  virtual ViewFrame& View(const frame::View& v) = 0;
  // Reports "multiple PostProcess owners on output %v".
  virtual void PostProcessOwnerConflict(ViewID output) = 0;
  virtual void SetClock(uint64_t frame, float time, float delta, float unscaled) = 0;
};

// ---- render targets -----------------------------------------------------------------------

class Pool;

// A pooled colour texture (with an optional depth texture) of a bucket size, of which
// W by H pixels are used.
struct Target {
  gpu::Texture Texture;
  gpu::Texture Depth;
  int64_t W, H;
  int64_t BucketW, BucketH;
  frame::Pool* Pool;
  bool InUse;

  // The used W by H of the colour texture, with the bucket size as the source size.
  frame::Region Region() const;
};

// Render targets sized in buckets of 64 pixels, reused while the bucket size and the
// presence of a depth texture match.
class Pool {
 public:
  Pool(gpu::Device* d, gpu::TextureFormat format, std::string label);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Keeps cur (updating W and H) when it is this pool's, in use, with the same depth
  // presence and bucket size; otherwise returns it and acquires a free target of the
  // size, else makes one. "render.target" for a non-positive size.
  core::errs::Result<Target*> Resize(Target* cur, int64_t w, int64_t h, bool depth);
  // Marks an in-use target of this pool free; anything else is ignored.
  void Return(Target* t);
  // Destroys free targets from the front of the free list until at most n remain.
  void Trim(int64_t n);
  int64_t Live() const { return live_; }

 private:
  gpu::Device* dev_;
  gpu::TextureFormat format_;
  std::string label_;
  std::vector<std::unique_ptr<Target>> all_;
  std::vector<Target*> free_;
  int64_t live_ = 0;
};

}  // namespace vorn::scene::frame
