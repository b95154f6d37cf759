/*
 * Drives the debug line recorder against a fake device and checks what it queued or uploaded.
 * Shapes go through Draw, which counts vertices per space; Upload then writes one buffer laid out
 * as world, overlay and screen ranges, and the tests read its raw bytes back. Reset starts a fresh
 * batch between the cases that share one Draw.
 */
#include "vorn/render/debug/debug.hpp"

#include <gtest/gtest.h>

#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::debug {
namespace {

struct DebugLines : ::testing::Test {
  testing::FakeDevice dev;
  Draw make(int64_t max) {
    auto d = Draw::New(dev, max);
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
  }
};

TEST_F(DebugLines, LimitAndDrops) {
  Draw d = make(4);
  // A line costs two vertices, so a limit of 4 takes two lines and the third adds 2 to Dropped,
  // which counts vertices, not lines.
  d.Line({0, 0}, {1, 1}, {1, 1, 1, 1});
  d.Line({0, 0}, {1, 1}, {1, 1, 1, 1});
  d.Line({0, 0}, {1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(d.Counts().World, 4);
  EXPECT_EQ(d.Dropped(), 2u);
  d.Reset();
  EXPECT_EQ(d.Dropped(), 0u);
  Draw tiny = make(0);
  // A limit of 0 is raised to the two vertices of one line, at 16 bytes each.
  EXPECT_EQ(dev.buffers.at(tiny.Buffer().Index).Size, 32);  // two vertices
  EXPECT_EQ(dev.buffers.at(tiny.Buffer().Index).Label, "render.debug_lines");
}

TEST_F(DebugLines, SpacesAndUpload) {
  Draw d = make(64);
  d.Cross({0, 0}, 2, {1, 0, 0, 0.5f});  // 4 world vertices
  d.Line({0, 0}, {1, 0}, {1, 1, 1, 1});  // 6
  d.Space(SpaceScreen);
  d.Rect({0, 0, 1, 1}, {1, 1, 1, 1});  // 8 screen vertices
  // A space value outside the known ones falls back to world, so world ends at 4 + 2 + 2 = 8
  // vertices although this line was queued after the screen rectangle.
  d.Space(Space(7));
  d.Line({0, 0}, {0, 1}, {1, 1, 1, 1});  // world
  const Ranges r = d.Upload();
  EXPECT_EQ(r.World, (Range{0, 8}));
  EXPECT_EQ(r.Overlay, (Range{8, 0}));
  EXPECT_EQ(r.Screen, (Range{8, 8}));
  const auto& bytes = dev.bufferData.at(d.Buffer().Index);
  // Colour follows the 12 position bytes; 1 * 0.5 * 255 = 127.5 rounds to 128, and alpha gives the
  // same.
  EXPECT_EQ(bytes[12], 128);  // red premultiplied by 0.5
  EXPECT_EQ(bytes[15], 128);
  EXPECT_EQ(bytes[13], 0);
}

TEST_F(DebugLines, Shapes) {
  Draw d = make(1024);
  d.Circle({10, 0}, 5, 2, {1, 1, 1, 1});  // at least 3 segments
  EXPECT_EQ(d.Counts().World, 6);
  d.Reset();
  d.Circle({10, 0}, 5, 8, {1, 1, 1, 1});
  d.Upload();
  Vertex first;
  std::memcpy(&first, dev.bufferData.at(d.Buffer().Index).data(), sizeof first);
  // The first point lies at angle zero: 10 + 5 = 15.
  EXPECT_EQ(first.Pos, (Vec3{15, 0, 0}));
  d.Reset();
  d.Grid3({0, 0, 0}, 1, 2, {1, 1, 1, 1});
  EXPECT_EQ(d.Counts().World, 20);
  d.Reset();
  // Arrow heads: a quarter of the length, at most 16.
  for (float len : {100.0f, 20.0f}) {
    d.Reset();
    d.Arrow({0, 0}, {len, 0}, {1, 1, 1, 1});
    d.Upload();
    Vertex head[6];
    std::memcpy(head, dev.bufferData.at(d.Buffer().Index).data(), sizeof head);
    // Length 100 gives 25, capped to 16; length 20 gives 5. The cosine of 2.6 is negative, so the
    // head's end lies behind the tip.
    const float want = std::min(0.25f * len, 16.0f);
    EXPECT_NEAR(head[3].Pos.X - len, want * std::cos(2.6f), 1e-4f) << len;
  }
  d.Reset();
  d.Frustum(core::mathx::Mat4{}, {1, 1, 1, 1});  // singular: nothing
  EXPECT_EQ(d.Counts().World, 0);
  d.Frustum(core::mathx::Mat4Identity(), {1, 1, 1, 1});
  // Twelve box edges of two vertices each.
  EXPECT_EQ(d.Counts().World, 24);
  const BasisVectors b = Basis({0, 0, 2});
  EXPECT_EQ(b.U.Dot({0, 0, 1}), 0.0f);
  EXPECT_EQ(Basis({0, 0, 0}).U, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace vorn::render::debug
