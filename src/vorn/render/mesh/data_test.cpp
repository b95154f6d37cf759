/*
 * Tests mesh bounds, validation, the artifact format and the primitive generators. Small hand-made
 * meshes pin exact messages, fields and bytes, and one valid artifact is damaged in a single place
 * per case to reach each refusal in Decode. A fuzz loop then checks that whatever Decode accepts
 * also validates. The primitives are checked for counts, extents and winding, with Validate as the
 * common test of their indices.
 */
#include "vorn/render/mesh/data.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "vorn/core/strs/mutate_test.hpp"

namespace vorn::render::mesh {
namespace {

namespace errs = core::errs;
using core::mathx::Vec3;

Data triangle() {
  Data d;
  // Four different colour bytes would expose a swapped byte order, which white cannot.
  d.Vertices = {Vertex{{0, 0, 0}, {0, 0, 1}, {0, 0}, kWhite}, Vertex{{1, 0, 0}, {0, 0, 1}, {1, 0}, 0x11223344},
                Vertex{{0, 2, -1}, {0, 0, 1}, {0, 1}, kWhite}};
  d.Indices = {0, 1, 2};
  d.ComputeBounds();
  return d;
}

// Flattens an error's fields to "key=value " pairs, each with a trailing space, which the expected
// strings must include. The error must be a Coded one, as the cast result is dereferenced
// directly.
std::string fieldsOf(const errs::Error& e) {
  std::string out;
  for (const auto& f : e.As<errs::Coded>()->Fields) {
    out += f.Key + "=";
    f.Val.AppendPlain(out);
    out += " ";
  }
  return out;
}

TEST(MeshData, BoundsAndValidation) {
  Data d;
  d.ComputeBounds();
  EXPECT_EQ(d.Bounds.Min, (Vec3{0, 0, 0}));
  // With one vertex both corners equal its position, which shows that the origin is not mixed in.
  d.Vertices = {Vertex{{1, 2, 3}, {}, {}, kWhite}};
  d.ComputeBounds();
  EXPECT_EQ(d.Bounds.Min, (Vec3{1, 2, 3}));
  EXPECT_EQ(d.Bounds.Max, (Vec3{1, 2, 3}));

  struct Case {
    std::vector<uint32_t> indices;
    int vertices;
    std::string msg;
    std::string fields;
  };
  const Case cases[] = {
      {{}, 3, "mesh has no geometry", ""},
      {{0, 1, 2}, 0, "mesh has no geometry", ""},
      {{0, 1, 2, 0}, 3, "mesh index count is not a multiple of three", "indices=4 "},
      {{0, 1, 3}, 3, "mesh index out of range", "at=2 index=3 vertices=3 "},
  };
  for (const auto& c : cases) {
    Data m;
    // Only the number of vertices matters to Validate, so they stay default.
    m.Vertices.resize(size_t(c.vertices));
    m.Indices = c.indices;
    auto s = m.Validate();
    ASSERT_FALSE(s.has_value()) << c.msg;
    EXPECT_EQ(s.error().Code(), "gpu.resource");
    EXPECT_EQ(s.error().Msg(), c.msg);
    EXPECT_EQ(fieldsOf(s.error()), c.fields);
  }
  EXPECT_TRUE(triangle().Validate().has_value());
}

TEST(MeshArtifact, RoundTripKeepsBitsAndStoredBounds) {
  Data d = triangle();
  d.Bounds = {{-9, -9, -9}, {9, 9, 9}};  // stored as given, even when it does not fit
  auto bytes = Encode(d);
  EXPECT_EQ(bytes.size(), 40u + 36 * 3 + 4 * 3);
  // The length is given explicitly because the header contains zero bytes: magic, version 1, three
  // vertices, three indices.
  EXPECT_EQ(std::memcmp(bytes.data(), "VNMS\x01\0\0\0\x03\0\0\0\x03\0\0\0", 16), 0);
  auto back = Decode(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Vertices, d.Vertices);
  EXPECT_EQ(back->Indices, d.Indices);
  EXPECT_EQ(back->Bounds, d.Bounds);
}

TEST(MeshArtifact, RefusesMalformedBytes) {
  const auto good = Encode(triangle());
  // Edits a fresh copy each time, so a case carries one defect only.
  auto with = [&](auto edit) {
    auto b = good;
    edit(b);
    return b;
  };
  // Writes in host byte order, which matches the artifact on a little-endian machine.
  auto setU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string msg;
    std::string fields;
  };
  // The intact artifact has 160 bytes. One extra byte is also reported as truncated, because the
  // length must match exactly. The bad index sits at offset 156, the last index, where the length
  // still fits and only the final validation notices it.
  const Case cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 39), "not a mesh artifact", ""},
      {"magic", with([](auto& b) { b[0] = 'X'; }), "not a mesh artifact", ""},
      {"version", with([&](auto& b) { setU32(b, 4, 2); }), "unsupported mesh artifact version", "version=2 "},
      {"extra byte", with([](auto& b) { b.push_back(0); }), "mesh artifact is truncated",
       "vertices=3 indices=3 bytes=161 "},
      {"huge counts", with([&](auto& b) { setU32(b, 8, 0xffffffffu); }), "mesh artifact is truncated",
       "vertices=4294967295 indices=3 bytes=160 "},
      {"bad index", with([&](auto& b) { setU32(b, 40 + 36 * 3 + 8, 7); }), "mesh artifact is invalid", ""},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Code(), "asset.bad_artifact") << c.name;
    EXPECT_EQ(r.error().Msg(), c.msg) << c.name;
    EXPECT_EQ(fieldsOf(r.error()), c.fields) << c.name;
  }
  // An empty artifact passes the length check and fails validation, keeping the cause.
  std::vector<uint8_t> empty(40, 0);
  // Five bytes set the magic and the low byte of the version. Both counts stay zero, so the
  // expected length is exactly the 40-byte header.
  std::memcpy(empty.data(), "VNMS\x01", 5);
  auto r = Decode(empty);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Msg(), "mesh artifact is invalid");
  EXPECT_EQ(r.error().Unwrap().Msg(), "mesh has no geometry");
}

// Mutated artifacts either decode to a mesh that validates or fail with the artifact
// code; they never read outside the bytes (the sanitizer build checks that).
TEST(MeshArtifact, FuzzedBytes) {
  const auto seed = Encode(Cube(1));
  const std::string base(seed.begin(), seed.end());
  // The fixed seed starts each run from the same generator state.
  core::strs::testing::Rng rng{0x9E3779B97F4A7C15ull};
  // The explicit length of 11 keeps the zero byte and what follows it, where a plain literal would
  // end after the magic.
  const std::string interesting = std::string("VNMS\x00\x01\x02\x03\xff\x7f\x80", 11);
  for (int i = 0; i < 3000; ++i) {
    std::string m = core::strs::testing::Mutate(base, rng, interesting);
    // Every seventh input also gets a random length, to exercise short headers and cut-off data.
    if (i % 7 == 0) m.resize(rng.below(m.size() + 1));
    auto r = Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
    if (r) {
      EXPECT_TRUE(r->Validate().has_value());
      // An accepted input must be fully accounted for by its counts, with no bytes left over.
      EXPECT_EQ(m.size(), 40 + 36 * r->Vertices.size() + 4 * r->Indices.size());
    } else {
      EXPECT_EQ(r.error().Code(), "asset.bad_artifact");
    }
  }
}

TEST(MeshPrimitives, CountsAndBounds) {
  struct Case {
    const char* name;
    Data d;
    size_t vertices;
    size_t indices;
  };
  // Expected counts follow from the clamped arguments. Plane(0) becomes one cell with 4 vertices;
  // Sphere(1, 1) becomes 2 rings and 3 segments, so 3 × 4 = 12 vertices and 2 × 3 × 6 = 36
  // indices. A 24-segment cylinder has 4 × 24 + 6 = 102 vertices and 12 × 24 = 288 indices.
  const Case cases[] = {
      {"cube", Cube(2), 24, 36},
      {"plane 0", Plane(0, 4, 2), 4, 6},
      {"plane 10", Plane(10, 10, 10), 121, 600},
      {"sphere clamped", Sphere(1, 1, 1), 12, 36},
      {"sphere", Sphere(16, 24, 0.5f), 17 * 25, 16 * 24 * 6},
      {"cylinder 3", Cylinder(3, 1, 2), 18, 36},
      {"cylinder 24", Cylinder(24, 0.5f, 1), 102, 288},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.Vertices.size(), c.vertices) << c.name;
    EXPECT_EQ(c.d.Indices.size(), c.indices) << c.name;
    EXPECT_TRUE(c.d.Validate().has_value()) << c.name;
    for (const auto& v : c.d.Vertices) EXPECT_EQ(v.Color, kWhite) << c.name;
  }
  const Data cube = Cube(2);
  EXPECT_EQ(cube.Bounds.Min, (Vec3{-1, -1, -1}));
  EXPECT_EQ(cube.Bounds.Max, (Vec3{1, 1, 1}));
  EXPECT_EQ(cube.Vertices[0].Pos, (Vec3{1, -1, 1}));
  EXPECT_EQ(cube.Vertices[0].UV, (core::mathx::Vec2{0, 1}));

  // Three segments put the rim at 0, 120 and 240 degrees, so the bounds fit that triangle and not
  // the full circle: X runs from -0.5 to 1. Only the corner at angle 0 is free of rounding and
  // compared exactly.
  const Data cyl = Cylinder(3, 1, 2);
  EXPECT_NEAR(cyl.Bounds.Min.X, -0.5f, 1e-6f);
  EXPECT_NEAR(cyl.Bounds.Min.Z, -0.8660254f, 1e-6f);
  EXPECT_EQ(cyl.Bounds.Max.X, 1.0f);
  EXPECT_NEAR(cyl.Bounds.Max.Z, 0.8660254f, 1e-6f);
  EXPECT_EQ(cyl.Bounds.Min.Y, -1.0f);
}

// Triangles wind counter-clockwise seen from outside: their normal points away from the
// centre (for the plane: up).
TEST(MeshPrimitives, WindingFacesOutward) {
  for (const Data& d : {Cube(1), Sphere(8, 12, 1), Cylinder(12, 1, 2), Plane(3, 2, 2)}) {
    for (size_t t = 0; t < d.Indices.size(); t += 3) {
      const Vec3 a = d.Vertices[d.Indices[t]].Pos;
      const Vec3 b = d.Vertices[d.Indices[t + 1]].Pos;
      const Vec3 c = d.Vertices[d.Indices[t + 2]].Pos;
      // The cross product of two edges points to the side from which the corners run
      // counter-clockwise.
      const Vec3 n = b.Sub(a).Cross(c.Sub(a));
      if (n.LenSq() < 1e-12f) continue;  // the sphere's pole triangles are degenerate
      const Vec3 mid = a.Add(b).Add(c).Scale(1.0f / 3);
      // Two corner normals summed give the outward direction. Should they cancel out, the
      // triangle's centroid, taken from the origin, stands in. Only the sign of the dot product
      // matters, so neither vector is normalised.
      const Vec3 out = d.Vertices[d.Indices[t]].Normal.Add(d.Vertices[d.Indices[t + 1]].Normal);
      EXPECT_GT(n.Dot(out.LenSq() > 0 ? out : mid), 0) << "triangle " << t / 3;
    }
  }
}

}  // namespace
}  // namespace vorn::render::mesh
