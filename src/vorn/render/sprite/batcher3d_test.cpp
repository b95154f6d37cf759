#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::sprite {
namespace {

Draw3D quad(uint32_t tex, Vec3 at) {
  Draw3D d;
  d.Region = texture::Whole(gpu::Texture{tex, 1}, 32, 16);
  d.World = core::mathx::Mat4Identity();
  d.World.M[12] = at.X;
  d.World.M[13] = at.Y;
  d.World.M[14] = at.Z;
  return d;
}

TEST(Sprite3D, InstanceGeometry) {
  Draw3D d = quad(1, {0, 0, 0});
  d.Size = {2, 2};
  d.Origin = {0.5f, 0.5f};
  const Instance3D i = d.Instance();
  EXPECT_EQ(i.Pos, (Vec3{-1, 1, 0}));
  EXPECT_EQ(i.Right, (Vec3{2, 0, 0}));
  EXPECT_EQ(i.Down, (Vec3{0, -2, 0}));
  EXPECT_EQ(i.Center(), (Vec3{0, 0, 0}));
  EXPECT_EQ(i.Bounds().Min, (Vec3{-1, -1, 0}));
  Draw3D n = quad(1, {0, 0, 0});  // natural size, whatever the pixels per unit
  EXPECT_EQ(n.Instance().Right, (Vec3{32, 0, 0}));
  EXPECT_EQ(n.Instance().Down, (Vec3{0, -16, 0}));
}

TEST(Sprite3D, SortsBackToFrontWithinLayers) {
  testing::FakeDevice dev;
  auto b = std::move(*Batcher3D::New(dev, 8));
  const Vec3 cam{0, 0, 10};
  struct In {
    int16_t layer;
    float z;
  };
  const In in[] = {{0, 5}, {0, -5}, {-1, 9}, {0, -5}, {1, -50}};
  for (const auto& x : in) {
    Draw3D d = quad(1, {0, 0, x.z});
    d.Layer = x.layer;
    b->Push(d.Instance(), d, {}, cam);
  }
  b->Sort();
  std::vector<float> zs;
  for (const auto& i : b->Instances()) zs.push_back(i.Pos.Z);
  EXPECT_EQ(zs, (std::vector<float>{9, -5, -5, 5, -50}));
  // Layers do not split batches by themselves.
  EXPECT_EQ(b->Build().size(), 1u);
  EXPECT_EQ(b->Upload(), 5 * 56);
}

// The lists follow what is pushed, not the capacity, and keep their room: a large batcher
// drawing a few quads takes little memory (its lists at the capacity: some 40 MB), and a
// frame like an earlier one allocates nothing. The device keeps no buffer copy.
TEST(Sprite3D, ListsGrowWithThePushesAndStayWarm) {
  gpu::null::Device null;
  const uint64_t before = core::stats::HeapAllocBytes();
  auto made = Batcher3D::New(null, 1 << 18);
  ASSERT_TRUE(made.has_value());
  auto& b = *made;
  auto frame = [&] {
    b->Reset();
    for (int i = 0; i < 200; ++i) {
      Draw3D d = quad(1 + uint32_t(i % 3), {0, 0, float(-i)});
      ASSERT_TRUE(b->Push(d.Instance(), d, {}, {}));
    }
    b->Sort();
    b->Build();
  };
  frame();
  EXPECT_LT(core::stats::HeapAllocBytes() - before, uint64_t(1) << 20);
  const uint64_t warm = core::stats::HeapAllocObjects();
  frame();
  EXPECT_EQ(core::stats::HeapAllocObjects(), warm);
  EXPECT_EQ(b->Instances().size(), 200u);
  EXPECT_EQ(b->Instances().front().Pos.Z, -199.0f);  // farthest first
}

TEST(Sprite3D, CapacityAndEmpty) {
  testing::FakeDevice dev;
  auto b = std::move(*Batcher3D::New(dev, 0));
  EXPECT_EQ(dev.buffers.at(b->Buffer().Index).Label, "sprite3d.instances");
  b->Sort();
  EXPECT_TRUE(b->Build().empty());
  EXPECT_EQ(b->Upload(), 0);
  Draw3D d = quad(1, {});
  EXPECT_TRUE(b->Push(d.Instance(), d, {}, {}));
  EXPECT_FALSE(b->Push(d.Instance(), d, {}, {}));
  EXPECT_EQ(b->Dropped(), 1u);
  b->Reset();
  b->Push(d.Instance(), d, gpu::Sampler{5, 1}, {});
  b->Sort();
  ASSERT_EQ(b->Build().size(), 1u);
  EXPECT_EQ(b->Build()[0].Sampler, (gpu::Sampler{5, 1}));
  EXPECT_TRUE(gpu::ValidateVertexLayout(Layout3D(), {}).has_value());
}

}  // namespace
}  // namespace vorn::render::sprite
