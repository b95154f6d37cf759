// Indexed triangle meshes in memory and the mesh artifact format ("VNMS", version 1) that
// the asset pipeline writes for imported meshes, plus the primitive mesh generators.
//
// Artifact layout, little-endian, no padding, checksum or trailer:
//   0 "VNMS" | 4 version (1) | 8 vertex count V | 12 index count I | 16 bounds min xyz |
//   28 bounds max xyz | 40 V vertices of 36 bytes | 40+36V I indices of 4 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"

namespace vorn::render::mesh {

// One vertex, the same 36 bytes in memory, in artifacts and in vertex buffers.
struct Vertex {
  core::mathx::Vec3 Pos;
  core::mathx::Vec3 Normal;
  core::mathx::Vec2 UV;
  uint32_t Color;  // R in the low byte, then G, B, A
  friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 36);

inline constexpr uint32_t kWhite = 0xffffffffu;

struct Data {
  std::vector<Vertex> Vertices;
  std::vector<uint32_t> Indices;  // three per triangle
  core::mathx::AABB3 Bounds{};

  // Bounds from the vertex positions; all zeros without vertices.
  void ComputeBounds();
  // "gpu.resource" errors for empty geometry, a partial triangle or an index out of range.
  core::errs::Status Validate() const;
};

inline constexpr uint32_t ArtifactVersion = 1;
inline constexpr size_t ArtifactHead = 40;

// The artifact bytes; Bounds are written as stored, nothing is validated.
std::vector<uint8_t> Encode(const Data& d);
// A mesh from artifact bytes, or an "asset.bad_artifact" error. Counts are checked
// against the length before anything is allocated.
core::errs::Result<Data> Decode(std::span<const uint8_t> bytes);

// Primitive meshes: white vertices, counter-clockwise triangles seen from outside.
Data Cube(float size);
Data Plane(int subdivisions, float width, float depth);
Data Sphere(int rings, int segments, float radius);
Data Cylinder(int segments, float radius, float height);

}  // namespace vorn::render::mesh
