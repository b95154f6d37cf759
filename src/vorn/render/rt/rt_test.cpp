/*
 * Runs pools against a fake device whose texture table and call log show what a pool created, kept
 * or destroyed. Targets are acquired and released in a chosen order, because reuse and trimming
 * both depend on the order of the free list.
 */
#include "vorn/render/rt/rt.hpp"

#include <gtest/gtest.h>

#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::rt {
namespace {

TEST(RenderTargets, BucketsReuseAndTrim) {
  testing::FakeDevice dev;
  Pool pool(dev, gpu::FormatRGBA8, "fx");
  auto a = pool.Acquire(100, 30, false);
  ASSERT_TRUE(a.has_value());
  Target* t = *a;
  EXPECT_EQ(t->BucketW, 128);
  EXPECT_EQ(t->BucketH, 64);
  EXPECT_EQ(dev.textures.at(t->Texture.Index).Width, 128);
  // The corner is measured against the bucket: 100 / 128 = 0.78125 and 30 / 64 = 0.46875.
  EXPECT_EQ(t->Region().UVMax, (core::mathx::Vec2{0.78125f, 0.46875f}));
  EXPECT_EQ(t->Region().W, 100);
  pool.Release(t);
  pool.Release(t);  // twice: once in the free list
  EXPECT_EQ(pool.Free(), 1);
  EXPECT_EQ(*pool.Acquire(120, 50, false), t);  // same buckets
  EXPECT_EQ(t->W, 120);
  auto wide = pool.Acquire(130, 50, false);
  EXPECT_NE(*wide, t);
  // (130 + 63) / 64 is 3 in whole numbers, and 3 × 64 = 192.
  EXPECT_EQ((*wide)->BucketW, 192);
  // Depth presence must match.
  pool.Release(t);
  // t is free again with the right buckets, so depth alone rules it out.
  auto deep = pool.Acquire(120, 50, true);
  EXPECT_NE(*deep, t);
  EXPECT_TRUE((*deep)->HasDepth());
  EXPECT_EQ(dev.textures.at((*deep)->Depth.Index).Label, "fx.depth");
  EXPECT_EQ(dev.textures.at((*deep)->Depth.Index).Format, gpu::FormatDepth);
  EXPECT_EQ(pool.Acquire(0, 5, false).error().Text(), "render.target: render target size must be positive w=0 h=5");

  // Trim keeps the newest releases; Close leaves targets in use.
  Pool p2(dev, gpu::FormatRGBA8, "t");
  Target* A = *p2.Acquire(10, 10, false);
  Target* B = *p2.Acquire(100, 10, false);
  Target* C = *p2.Acquire(200, 10, false);
  Target* D = *p2.Acquire(300, 10, false);
  p2.Release(A);
  p2.Release(B);
  p2.Release(C);
  const gpu::Texture keep = C->Texture;
  // The free list is A, B, C, so A and B go and C stays.
  p2.Trim(1);
  EXPECT_EQ(p2.Free(), 1);
  EXPECT_TRUE(dev.Alive(keep));
  p2.Close();
  EXPECT_EQ(p2.Live(), 1);
  EXPECT_TRUE(dev.Alive(D->Texture));
  // Resize within the buckets touches nothing.
  const size_t logged = dev.log.size();
  // Widths 300 and 290 both round to 320, and heights 10 and 20 to 64.
  EXPECT_EQ(*p2.Resize(D, 290, 20, false), D);
  EXPECT_EQ(dev.log.size(), logged);
  // A failed depth texture leaves nothing behind.
  Pool p3(dev, gpu::FormatRGBA8, "x");
  dev.failTexture = true;
  EXPECT_FALSE(p3.Acquire(8, 8, false).has_value());
  EXPECT_EQ(p3.Live(), 0);
}

}  // namespace
}  // namespace vorn::render::rt
