#include "vorn/render/mesh/mesh.hpp"

#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::mesh {
namespace {

using core::mathx::Vec3;

TEST(MeshUpload, BuffersAndFailures) {
  testing::FakeDevice dev;
  const Data cube = Cube(1);
  auto m = Upload(dev, cube, "engine/meshes/cube");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Count, 36);
  EXPECT_EQ(m->Vertices, 24);
  EXPECT_EQ(dev.buffers.at(m->VB.Index).Label, "engine/meshes/cube.vb");
  EXPECT_EQ(dev.buffers.at(m->IB.Index).Usage, gpu::BufferIndex);
  EXPECT_EQ(dev.buffers.at(m->IB.Index).IndexFormat, gpu::IndexUint32);
  EXPECT_EQ(dev.bufferData.at(m->VB.Index).size(), 24u * 36);
  m->Destroy(dev);
  m->Destroy(dev);  // each buffer once
  EXPECT_EQ(std::count_if(dev.log.begin(), dev.log.end(), [](auto& l) { return l.starts_with("destroy"); }), 2);
  EXPECT_TRUE(dev.buffers.empty());

  Data bad;
  auto r = Upload(dev, bad, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Msg(), "mesh has no geometry");
  dev.failBuffer = true;
  r = Upload(dev, cube, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(dev.buffers.empty());
}

TEST(MeshLayouts, Lanes) {
  EXPECT_EQ(LaneLayout(0).Attrs.size(), 4u);
  const auto l = LaneLayout(3);
  EXPECT_EQ(l.Attrs.size(), 7u);
  EXPECT_EQ(l.Attrs[6].Offset, 32);
  EXPECT_EQ(l.Strides[0], 36);
  EXPECT_TRUE(l.PerInstance[1]);
  EXPECT_TRUE(gpu::ValidateVertexLayout(l, {}).has_value());
}

class MeshBatcher : public ::testing::Test {
 protected:
  MeshBatcher() { mesh.Bounds = {{-1, -1, -1}, {1, 1, 1}}; }
  Draw at(float z, sprite::BlendMode b = sprite::BlendOpaque) {
    Draw d;
    d.Mesh = &mesh;
    d.Blend = b;
    d.World.M[14] = z;
    return d;
  }
  Mesh mesh;
  const texture::Region white = texture::Whole(gpu::Texture{9, 1}, 2, 2);
};

TEST_F(MeshBatcher, QueuesAndCapacity) {
  Batcher b(2);
  Draw none;
  EXPECT_FALSE(b.Push(none, {}, white, {}));
  EXPECT_EQ(b.Dropped(), 0u);
  EXPECT_TRUE(b.Push(at(0), {}, white, {}));
  EXPECT_TRUE(b.Push(at(0, sprite::BlendAdditive), {}, white, {}));
  Draw flat = at(0);
  flat.Is2D = true;
  EXPECT_FALSE(b.Push(flat, {}, white, {}));
  EXPECT_EQ(b.Dropped(), 1u);
  EXPECT_EQ(b.Opaque().size(), 1u);
  EXPECT_EQ(b.Opaque()[0].Draw.Texture, white);  // the default region fills in
  EXPECT_EQ(b.Transparent().size(), 1u);
}

// The queues follow what is pushed, not the capacity, and keep their room: a large batcher
// drawing a few meshes takes little memory, and a frame like an earlier one allocates nothing.
TEST_F(MeshBatcher, QueuesGrowWithThePushesAndStayWarm) {
  auto frame = [&](Batcher& b) {
    b.Reset();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(b.Push(at(float(-i), i % 2 ? sprite::BlendAdditive : sprite::BlendOpaque), {}, white, {}));
  };
  const uint64_t before = core::stats::HeapAllocBytes();
  Batcher b(1 << 20);
  frame(b);
  EXPECT_LT(core::stats::HeapAllocBytes() - before, uint64_t(1) << 20);  // at the capacity: over 100 MB
  const uint64_t warm = core::stats::HeapAllocObjects();
  frame(b);
  EXPECT_EQ(core::stats::HeapAllocObjects(), warm);
  EXPECT_EQ(b.Len(), 100);
}

TEST_F(MeshBatcher, MaterialBlendDecidesTheQueue) {
  auto p = shaderx::Parse("#pragma vorn abi 1\n#pragma domain mesh2d\n#pragma blend additive\n"
                          "void fragment() { vorn_out = vec4(1.0); }\n",
                          "m.vnshader");
  auto m = material::Material::New("m", material::FromSource(p.unit, {}, "m"), 0, shader::Blend::Additive);
  Batcher b(4);
  Draw d = at(0, sprite::BlendOpaque);
  d.Material = m.get();
  b.Push(d, {}, white, {});
  EXPECT_TRUE(b.Opaque().empty());
  ASSERT_EQ(b.Transparent().size(), 1u);
  EXPECT_EQ(b.Transparent()[0].Draw.Blend, sprite::BlendAdditive);
}

TEST_F(MeshBatcher, SortOrders) {
  Batcher b(16);
  const Vec3 cam{0, 0, 0};
  Draw twoSided = at(-1);
  twoSided.DoubleSided = true;
  b.Push(twoSided, cam, white, {});
  b.Push(at(-9), cam, white, {});
  b.Push(at(-3), cam, white, {});
  b.Push(at(-3), cam, white, {});
  Draw farLayer0 = at(-50, sprite::BlendPremultiplied);
  Draw nearLayer1 = at(-2, sprite::BlendPremultiplied);
  nearLayer1.Layer = 1;
  Draw nearLayer0 = at(-4, sprite::BlendPremultiplied);
  b.Push(nearLayer1, cam, white, {});
  b.Push(farLayer0, cam, white, {});
  b.Push(nearLayer0, cam, white, {});
  b.Sort();
  std::vector<float> opaque, blend;
  for (const auto& i : b.Opaque()) opaque.push_back(i.Draw.World.M[14]);
  for (const auto& i : b.Transparent()) blend.push_back(i.Draw.World.M[14]);
  EXPECT_EQ(opaque, (std::vector<float>{-3, -3, -9, -1}));
  EXPECT_EQ(blend, (std::vector<float>{-50, -4, -2}));
}

TEST_F(MeshBatcher, TwoDKeysCarryTheOrderArgument) {
  Batcher b(4);
  Draw d = at(0);
  d.Is2D = true;
  b.PushOrdered(d, {}, white, {}, 7, 0, 1);
  ASSERT_EQ(b.TwoD().size(), 1u);
  const uint64_t k = b.TwoD()[0].Key;
  EXPECT_EQ(k & 0xffffff, 7u);
  EXPECT_GT(k, sprite::MakeKey(0, 0, 6, 0, 0, 1));
  EXPECT_LT(k, sprite::MakeKey(0, 0, 8, 0, 0, 1));
}

}  // namespace
}  // namespace vorn::render::mesh
