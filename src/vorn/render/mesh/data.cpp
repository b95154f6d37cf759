/*
 * Builds, checks and serialises indexed triangle meshes. The generators fill vertices and indices
 * and finish with ComputeBounds, so their bounds match their positions. Encode writes a mesh to a
 * fixed little-endian layout through the small byte helpers, and Decode reverses it, running
 * Validate last so that a decoded mesh has whole triangles and indices in range. Encode and Decode
 * must agree on every offset and on the 36-byte vertex stride.
 */
#include "vorn/render/mesh/data.hpp"

#include <cmath>
#include <cstring>

namespace vorn::render::mesh {

namespace errs = core::errs;
using core::mathx::Vec2;
using core::mathx::Vec3;

void Data::ComputeBounds() {
  if (Vertices.empty()) {
    Bounds = {};
    return;
  }
  // Starting from a real vertex rather than zero keeps the origin out of the bounds of a mesh that
  // lies away from it.
  Vec3 lo = Vertices[0].Pos;
  Vec3 hi = lo;
  for (const auto& v : Vertices) {
    lo = {std::min(lo.X, v.Pos.X), std::min(lo.Y, v.Pos.Y), std::min(lo.Z, v.Pos.Z)};
    hi = {std::max(hi.X, v.Pos.X), std::max(hi.Y, v.Pos.Y), std::max(hi.Z, v.Pos.Z)};
  }
  Bounds = {lo, hi};
}

errs::Status Data::Validate() const {
  if (Vertices.empty() || Indices.empty()) return std::unexpected(errs::New("gpu.resource", "mesh has no geometry"));
  if (Indices.size() % 3 != 0)
    return std::unexpected(errs::New("gpu.resource", "mesh index count is not a multiple of three",
                                     errs::F("indices", uint64_t(Indices.size()))));
  const uint64_t n = Vertices.size();
  for (size_t i = 0; i < Indices.size(); ++i) {
    // Valid indices run from 0 to n - 1, so with three vertices index 3 is refused. The first
    // offender is reported with its position.
    if (Indices[i] >= n)
      return std::unexpected(errs::New("gpu.resource", "mesh index out of range", errs::F("at", uint64_t(i)),
                                       errs::F("index", uint32_t(Indices[i])), errs::F("vertices", uint32_t(n))));
  }
  return {};
}

namespace {

// Stores the low byte first whatever the host's byte order, and needs no alignment: 0x11223344
// becomes 44 33 22 11.
void meshPutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void meshPutF32(uint8_t* p, float f) {
  uint32_t v;
  // Copies the bit pattern without converting the value, so negative zero keeps its sign.
  std::memcpy(&v, &f, 4);
  meshPutU32(p, v);
}
uint32_t meshGetU32(const uint8_t* p) {
  // The casts come before the shifts because a plain byte promotes to signed int, where a top byte
  // of 0x80 or more would not fit after shifting by 24.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float meshGetF32(const uint8_t* p) {
  uint32_t v = meshGetU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void meshPutVec3(uint8_t* p, Vec3 v) {
  meshPutF32(p, v.X);
  meshPutF32(p + 4, v.Y);
  meshPutF32(p + 8, v.Z);
}
Vec3 meshGetVec3(const uint8_t* p) { return {meshGetF32(p), meshGetF32(p + 4), meshGetF32(p + 8)}; }

}  // namespace

std::vector<uint8_t> Encode(const Data& d) {
  // Sized exactly up front, since the writes below advance a raw pointer with no checks. Three
  // vertices and three indices give 40 + 108 + 12 = 160 bytes.
  std::vector<uint8_t> out(ArtifactHead + 36 * d.Vertices.size() + 4 * d.Indices.size());
  uint8_t* p = out.data();
  std::memcpy(p, "VNMS", 4);
  meshPutU32(p + 4, ArtifactVersion);
  meshPutU32(p + 8, uint32_t(d.Vertices.size()));
  meshPutU32(p + 12, uint32_t(d.Indices.size()));
  meshPutVec3(p + 16, d.Bounds.Min);
  meshPutVec3(p + 28, d.Bounds.Max);
  p += ArtifactHead;
  for (const auto& v : d.Vertices) {
    meshPutVec3(p, v.Pos);
    meshPutVec3(p + 12, v.Normal);
    meshPutF32(p + 24, v.UV.X);
    meshPutF32(p + 28, v.UV.Y);
    meshPutU32(p + 32, v.Color);
    p += 36;
  }
  for (uint32_t i : d.Indices) {
    meshPutU32(p, i);
    p += 4;
  }
  return out;
}

errs::Result<Data> Decode(std::span<const uint8_t> bytes) {
  // The length is tested first, so neither the magic comparison nor the header reads below can run
  // past the end.
  if (bytes.size() < ArtifactHead || std::memcmp(bytes.data(), "VNMS", 4) != 0)
    return std::unexpected(errs::New("asset.bad_artifact", "not a mesh artifact"));
  const uint8_t* p = bytes.data();
  const uint32_t version = meshGetU32(p + 4);
  if (version != ArtifactVersion)
    return std::unexpected(
        errs::New("asset.bad_artifact", "unsupported mesh artifact version", errs::F("version", version)));
  const uint32_t nv = meshGetU32(p + 8);
  const uint32_t ni = meshGetU32(p + 12);
  // At most 40 + 36·(2^32-1) + 4·(2^32-1), well inside 64 bits: no overflow.
  const uint64_t want = ArtifactHead + 36 * uint64_t(nv) + 4 * uint64_t(ni);
  // The length must match exactly, so surplus bytes are refused as well as missing ones. This has
  // to precede the resizes and the unchecked reads: a 160-byte input claiming 4294967295 vertices
  // stops here without allocating.
  if (want != bytes.size())
    return std::unexpected(errs::New("asset.bad_artifact", "mesh artifact is truncated", errs::F("vertices", nv),
                                     errs::F("indices", ni), errs::F("bytes", uint64_t(bytes.size()))));
  Data d;
  // Bounds are taken as stored, not recomputed from the vertices.
  d.Bounds = {meshGetVec3(p + 16), meshGetVec3(p + 28)};
  d.Vertices.resize(nv);
  const uint8_t* v = p + ArtifactHead;
  for (auto& vx : d.Vertices) {
    vx.Pos = meshGetVec3(v);
    vx.Normal = meshGetVec3(v + 12);
    vx.UV = {meshGetF32(v + 24), meshGetF32(v + 28)};
    vx.Color = meshGetU32(v + 32);
    v += 36;
  }
  d.Indices.resize(ni);
  for (auto& i : d.Indices) {
    i = meshGetU32(v);
    v += 4;
  }
  // The length test cannot see zero counts, a partial triangle or an index out of range. Wrapping
  // keeps the specific cause beneath the artifact error.
  if (auto ok = d.Validate(); !ok)
    return std::unexpected(errs::Wrap("asset.bad_artifact", "mesh artifact is invalid", ok.error()));
  return d;
}

// ---- primitives ------------------------------------------------------------------

namespace {

constexpr float kMeshPi = 3.14159265358979323846f;
constexpr float kMeshTwoPi = 2 * 3.14159265358979323846f;

// Sine and cosine of a single-precision angle, computed in double and narrowed.
float meshSin(float a) { return float(std::sin(double(a))); }
float meshCos(float a) { return float(std::cos(double(a))); }

}  // namespace

Data Cube(float size) {
  struct face {
    Vec3 n, u, v;
  };
  // Each row holds a face's outward normal and two in-plane axes with u × v = n. That relation
  // makes the corner order below counter-clockwise from outside, so a new or edited row must keep
  // it.
  constexpr face faces[] = {
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  const float h = size / 2;
  Data d;
  // Six faces of four corners: positions are repeated because each face needs its own normal and
  // UVs.
  d.Vertices.reserve(24);
  d.Indices.reserve(36);
  for (const auto& f : faces) {
    const uint32_t b = uint32_t(d.Vertices.size());
    // The corners n ± u ± v lie on a cube reaching from -1 to 1, so scaling by half the size fits
    // it. With size 2, the first corner of the +X face is (1, -1, 1).
    auto add = [&](Vec3 p, Vec2 uv) { d.Vertices.push_back(Vertex{p.Scale(h), f.n, uv, kWhite}); };
    add(f.n.Sub(f.u).Sub(f.v), {0, 1});
    add(f.n.Add(f.u).Sub(f.v), {1, 1});
    add(f.n.Add(f.u).Add(f.v), {1, 0});
    add(f.n.Sub(f.u).Add(f.v), {0, 0});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) d.Indices.push_back(b + i);
  }
  d.ComputeBounds();
  return d;
}

Data Plane(int subdivisions, float width, float depth) {
  const int n = subdivisions < 1 ? 1 : subdivisions;
  Data d;
  // A grid of n cells has n + 1 vertices per side, so 10 subdivisions give 121 vertices and 600
  // indices.
  d.Vertices.reserve(size_t(n + 1) * size_t(n + 1));
  d.Indices.reserve(size_t(n) * size_t(n) * 6);
  const float fn = float(n);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const float fj = float(j) / fn;
      const float fi = float(i) / fn;
      d.Vertices.push_back(Vertex{{fj * width - width / 2, 0, depth / 2 - fi * depth}, {0, 1, 0}, {fj, 1 - fi}, kWhite});
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Here a is the cell's corner in row i and b the one in the next row, toward -Z. With n =
      // 10, i = 1 and j = 2 they are 13 and 24.
      const uint32_t a = uint32_t((n + 1) * i + j);
      const uint32_t b = uint32_t((n + 1) * (i + 1) + j);
      for (uint32_t x : {a, a + 1, b + 1, a, b + 1, b}) d.Indices.push_back(x);
    }
  }
  d.ComputeBounds();
  return d;
}

Data Sphere(int rings, int segments, float radius) {
  const int r = rings < 2 ? 2 : rings;
  const int s = segments < 3 ? 3 : segments;
  Data d;
  // The extra column repeats the first column's positions with U = 1 instead of 0, so the texture
  // does not run backwards across the seam.
  d.Vertices.reserve(size_t(r + 1) * size_t(s + 1));
  for (int i = 0; i <= r; ++i) {
    const float phi = kMeshPi * float(i) / float(r);
    for (int j = 0; j <= s; ++j) {
      const float theta = kMeshTwoPi * float(j) / float(s);
      // A unit vector, used both as the normal and, scaled, as the position. Ring 0 is the +Y
      // pole.
      const Vec3 n{meshCos(theta) * meshSin(phi), meshCos(phi), -meshSin(theta) * meshSin(phi)};
      d.Vertices.push_back(Vertex{n.Scale(radius), n, {float(j) / float(s), float(i) / float(r)}, kWhite});
    }
  }
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < s; ++j) {
      const uint32_t a = uint32_t((s + 1) * i + j);
      const uint32_t b = uint32_t((s + 1) * (i + 1) + j);
      // At the poles a ring shrinks to a point, so one triangle in each cell of the first and last
      // rows has practically no area.
      for (uint32_t x : {a, b, b + 1, a, b + 1, a + 1}) d.Indices.push_back(x);
    }
  }
  d.ComputeBounds();
  return d;
}

Data Cylinder(int segments, float radius, float height) {
  const int n = segments < 3 ? 3 : segments;
  const float half = height / 2;
  Data d;
  // The side takes 2(n + 1) vertices and each cap n + 2, making 4n + 6; three segments give 18.
  d.Vertices.reserve(size_t(4 * n + 6));
  d.Indices.reserve(size_t(12 * n));
  for (int i = 0; i <= n; ++i) {
    const float theta = kMeshTwoPi * float(i) / float(n);
    const float c = meshCos(theta);
    const float s = meshSin(theta);
    const float u = float(i) / float(n);
    d.Vertices.push_back(Vertex{{radius * c, -half, -radius * s}, {c, 0, -s}, {u, 1}, kWhite});
    d.Vertices.push_back(Vertex{{radius * c, half, -radius * s}, {c, 0, -s}, {u, 0}, kWhite});
  }
  for (int i = 0; i < n; ++i) {
    // Vertices were added in bottom and top pairs, so k is the bottom of column i and k + 1 its
    // top.
    const uint32_t k = uint32_t(2 * i);
    for (uint32_t x : {k, k + 2, k + 3, k, k + 3, k + 1}) d.Indices.push_back(x);
  }
  // Caps get their own rim vertices, because their normals point along Y while those of the side
  // are horizontal.
  auto cap = [&](float y, float ny) {
    const uint32_t centre = uint32_t(d.Vertices.size());
    d.Vertices.push_back(Vertex{{0, y, 0}, {0, ny, 0}, {0.5f, 0.5f}, kWhite});
    for (int i = 0; i <= n; ++i) {
      const float theta = kMeshTwoPi * float(i) / float(n);
      const float c = meshCos(theta);
      const float s = meshSin(theta);
      d.Vertices.push_back(Vertex{{radius * c, y, -radius * s}, {0, ny, 0}, {0.5f + 0.5f * c, 0.5f - 0.5f * s}, kWhite});
    }
    for (int i = 0; i < n; ++i) {
      const uint32_t rim = centre + 1 + uint32_t(i);
      // The rim runs counter-clockwise seen from above, so the lower cap swaps two corners to face
      // downward.
      if (ny > 0) {
        for (uint32_t x : {centre, rim, rim + 1}) d.Indices.push_back(x);
      } else {
        for (uint32_t x : {centre, rim + 1, rim}) d.Indices.push_back(x);
      }
    }
  };
  cap(half, 1);
  cap(-half, -1);
  d.ComputeBounds();
  return d;
}

}  // namespace vorn::render::mesh
