// One camera view to be rendered and all of its camera mathematics: defaults, zoom and
// letterboxing for virtual resolutions, the 2D and 3D view and projection matrices, the
// frustum, conversions between screen pixels and world space, and the per-output record
// that tells whether the cameras of one output clear every pixel opaquely.
//
// Rules:
//  1. Pure data and arithmetic: no GPU calls, no locks, no allocation beyond the coverage
//     list. Every operation reads the view by value.
//  2. Screen coordinates are target pixels, origin top left, y down; the 2D world's y
//     points down too. Clip space is OpenGL's; a device's own conventions (bottom-left
//     targets, zero-to-one depth) enter only through ProjectionMatrix.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/gpu/gpu.hpp"

namespace vorn::render::view {

using core::mathx::AABB2;
using core::mathx::Color;
using core::mathx::Mat3;
using core::mathx::Mat4;
using core::mathx::Rect;
using core::mathx::Vec2;
using core::mathx::Vec3;

enum Projection : uint8_t { Projection2D = 0, ProjectionPerspective = 1, ProjectionOrthographic = 2 };

// Scene files store these as "free", "pixelPerfect" and "fitVirtual".
enum ScaleMode : uint8_t { ScaleFree = 0, ScalePixelPerfect = 1, ScaleFitVirtual = 2 };

enum OutputPolicy : uint8_t {
  OutputDefault = 0,  // shown on a display; lighting and post-processing pick the format
  OutputLinear = 1,   // stays linear in an explicit RGBA16F target
};

using LayerMask = uint64_t;

// The identity of a view's output or camera: the world or owner that issued it, and a node.
struct ID {
  uint64_t Scope = 0;
  core::ids::NodeID Node{};
  bool IsZero() const { return Scope == 0 && Node.IsZero(); }
  friend bool operator==(const ID&, const ID&) = default;
  friend auto operator<=>(const ID&, const ID&) = default;
};

struct Camera2D {
  Vec2 Position{};
  float Rotation = 0;  // the world turns by -Rotation about the camera position
  float Zoom = 0;      // pixels per world unit before virtual scaling; 0 or less: 1
};

struct View {
  view::ID ID{};
  view::ID OutputID{};  // views with equal outputs share lighting and post-process outputs
  view::OutputPolicy OutputPolicy = OutputDefault;
  bool DeferResolve = false;  // another view of the same output resolves it later
  view::Projection Projection = Projection2D;
  Camera2D Camera{};
  Mat4 Eye{};  // world transform of the 3D camera; all zero: identity
  float FOV = 0;
  float OrthoSize = 0;  // half the vertical extent in world units
  float Near = 0;
  float Far = 0;
  Rect Viewport{};         // target pixels
  gpu::Texture Target{};   // zero: the window's backbuffer
  gpu::Texture DepthTarget{};
  gpu::TextureSubresource TargetSubresource{};
  gpu::TextureSubresource DepthSubresource{};
  int64_t TargetW = 0;
  int64_t TargetH = 0;
  float PixelScale = 0;     // device pixels per logical pixel
  float PixelsPerUnit = 0;  // texture pixels per world unit
  float ZMin = 0;
  float ZMax = 0;
  Color Clear{};
  bool DoClear = false;
  bool ClearWholeTarget = false;
  LayerMask Layers = 0;
  ScaleMode Scale = ScaleFree;
  Vec2 Virtual{};  // virtual resolution for pixelPerfect and fitVirtual
  std::string_view Label;  // for diagnostics and GPU timing; the caller keeps the text alive

  // Fills defaults in place from the backbuffer's size and pixel scale.
  void Normalize(int64_t backbufferW, int64_t backbufferH, float backbufferScale);
  bool Is3D() const { return Projection == ProjectionPerspective || Projection == ProjectionOrthographic; }
  // 3D, and drawing to the backbuffer or with a depth target.
  bool UsesDepth() const { return Is3D() && (Target.Gen == 0 || DepthTarget.Gen != 0); }
  // Offscreen on a device whose targets have their origin at the bottom left.
  bool Flipped(const gpu::Capabilities& caps) const { return Target.Gen != 0 && caps.OriginBottomLeft; }
  float EffectiveZoom() const;
  Rect LetterboxViewport() const;
  Vec3 CameraPosition() const;
  // 2D world to pixels relative to the letterbox viewport's centre.
  Mat3 ViewMatrix() const;
  Mat4 ViewMatrix4() const;
  // View to this device's clip space.
  Mat4 ProjectionMatrix(const gpu::Capabilities& caps) const;
  Mat4 ViewProjection(const gpu::Capabilities& caps) const;
  Mat4 ViewProj(const gpu::Capabilities& caps) const { return ViewProjection(caps); }
  // OpenGL projection × ViewMatrix4: the matrix culling and picking use.
  Mat4 ClipFromWorld() const;
  core::mathx::Frustum Frustum() const;
  struct Ray {
    Vec3 Origin;
    Vec3 Dir;
  };
  Ray ScreenToRay(float x, float y) const;
  struct ScreenPoint {
    Vec2 Point;
    bool Visible;
  };
  ScreenPoint WorldToScreen3(Vec3 p) const;
  Vec2 WorldToScreen(Vec2 p) const;
  Vec2 ScreenToWorld(Vec2 s) const;
  AABB2 VisibleBounds() const;
  Rect ClearRegion() const;

 private:
  Vec2 camera2D() const;
  Mat4 glProjection() const;
};

// A 2D view of the whole window in logical units: the camera centred on the area of the
// pixel size divided by density, zoom density, viewport and target of the pixel size and
// pixel scale density (a density of 0 or less counts as 1).
View ScreenView(int64_t pixelW, int64_t pixelH, float density);

// The cameras of one output: whether every pixel any of them draws is cleared opaquely.
class OutputCoverage {
 public:
  struct Camera {
    Rect viewport{};
    Rect clear{};  // zero when the camera does not clear
    int32_t order = 0;
    bool opaque = false;  // clears with alpha at least 1
  };
  // Empties the list, keeping its storage.
  void Reset() { cameras_.clear(); }
  void Add(int32_t order, const View& v);
  bool Opaque() const;
  const std::vector<Camera>& Cameras() const { return cameras_; }

  // A rectangle still to be shown covered by the records before end.
  struct band {
    Rect r;
    size_t end;
  };

 private:
  std::vector<Camera> cameras_;
  mutable std::vector<band> stack_;
};

}  // namespace vorn::render::view
