// Coloured line segments for one view in three lists (world, overlay, screen), uploaded
// into one vertex buffer for the renderer's debug pass. The storage is made once with room
// for the vertex limit, so appending never reallocates; lines past the limit are dropped
// two vertices at a time and counted.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/gpu/device.hpp"

namespace vorn::render::debug {

using core::mathx::Color;
using core::mathx::Vec2;
using core::mathx::Vec3;

// Any other value counts as world.
enum Space : uint8_t { SpaceWorld = 0, SpaceScreen = 1, SpaceOverlay = 2 };

// 16 bytes in the vertex buffer: x, y, z floats then R, G, B, A bytes (premultiplied).
struct Vertex {
  Vec3 Pos;
  uint32_t Color;
};
static_assert(sizeof(Vertex) == 16);

struct Range {
  int64_t First = 0;
  int64_t Count = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Counts {
  int64_t World, Overlay, Screen;
};

struct Ranges {
  Range World, Overlay, Screen;
};

// The layout of both debug pipelines: slot 0, stride 16, positions and normalised colours.
gpu::VertexLayout Layout();

// The two vectors perpendicular to a normal (zero for a zero normal).
struct BasisVectors {
  Vec3 U, V;
};
BasisVectors Basis(Vec3 normal);

class Draw {
 public:
  static core::errs::Result<Draw> New(gpu::Device& dev, int64_t maxVertices);
  Draw() = default;

  void Reset();
  void Space(debug::Space s) { space_ = s; }
  gpu::Buffer Buffer() const { return vb_; }
  uint32_t Dropped() const { return dropped_; }
  debug::Counts Counts() const { return {int64_t(world_.size()), int64_t(overlay_.size()), int64_t(screen_.size())}; }
  // The lines of one space so far, two vertices each.
  const std::vector<Vertex>& Vertices(debug::Space s) const {
    return s == SpaceScreen ? screen_ : s == SpaceOverlay ? overlay_ : world_;
  }
  // Writes the non-empty lists into the buffer: world first, then overlay, then screen.
  Ranges Upload();
  void Close();

  void Line(Vec2 a, Vec2 b, Color c) { push(a, b, c); }
  void Rect(core::mathx::Rect r, Color c);
  void AABB(const core::mathx::AABB2& b, Color c);
  void RectRot(Vec2 centre, Vec2 size, float angle, Color c);
  void Circle(Vec2 centre, float radius, int segments, Color c);
  void Cross(Vec2 centre, float size, Color c);
  void Arrow(Vec2 from, Vec2 to, Color c);
  void Line3(Vec3 a, Vec3 b, Color c) { push3(a, b, c); }
  void AABB3(const core::mathx::AABB3& b, Color c);
  void Grid3(Vec3 centre, float step, int half, Color c);
  void Axes3(const core::mathx::Mat4& m, float length);
  void Circle3(Vec3 centre, Vec3 normal, float radius, int segments, Color c);
  void Frustum(const core::mathx::Mat4& m, Color c);

 private:
  void push3(Vec3 a, Vec3 b, Color c);
  void push(Vec2 a, Vec2 b, Color c) { push3({a.X, a.Y, 0}, {b.X, b.Y, 0}, c); }
  void box(const Vec3 (&corners)[8], Color c);
  Range upload(const std::vector<Vertex>& list, int64_t first);

  gpu::Device* dev_ = nullptr;
  gpu::Buffer vb_{};
  int64_t max_ = 2;
  std::vector<Vertex> world_;
  std::vector<Vertex> overlay_;
  std::vector<Vertex> screen_;
  debug::Space space_ = SpaceWorld;
  uint32_t dropped_ = 0;
};

}  // namespace vorn::render::debug
