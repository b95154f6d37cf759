#include "vorn/render/culling/culling.hpp"

#include <gtest/gtest.h>

namespace vorn::render::culling {
namespace {

TEST(SpriteBounds, UnrotatedRotatedAndFlipped) {
  sprite::Draw d;
  d.Region = texture::Whole(gpu::Texture{1, 1}, 10, 20);
  d.Position = {100, 50};
  d.Origin = {0.5f, 0.5f};
  Box b = Bounds(d, 1);
  EXPECT_EQ(b.MinX, 95.0f);
  EXPECT_EQ(b.MaxY, 60.0f);
  d.Size = {-10, 20};  // negative width still has min below max
  b = Bounds(d, 1);
  EXPECT_LT(b.MinX, b.MaxX);
  EXPECT_EQ(b.MaxX - b.MinX, 10.0f);
  d.Size = {};
  d.Rotation = 1.5707964f;  // a quarter turn swaps the extents
  b = Bounds(d, 1);
  EXPECT_NEAR(b.MaxX - b.MinX, 20, 1e-4f);
  EXPECT_NEAR(b.MaxY - b.MinY, 10, 1e-4f);
  // Touching the box edge is not overlapping.
  d.Rotation = 0;
  EXPECT_FALSE(Visible(d, {{105, 0}, {200, 200}}, 1));
  EXPECT_TRUE(Visible(d, {{104.9f, 0}, {200, 200}}, 1));
  // Pixels per unit scale the natural size.
  EXPECT_EQ(Bounds(d, 10).MaxX - Bounds(d, 10).MinX, 1.0f);
}

}  // namespace
}  // namespace vorn::render::culling
