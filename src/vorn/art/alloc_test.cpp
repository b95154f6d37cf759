// The hot paths allocate nothing once warm: pixel writes after a tile's first copy, each
// point of a stroke, and compositing per pixel.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace vorn::art {
namespace {

// The tests subtract two readings, so what was allocated before the first one does not matter.
uint64_t allocs() { return core::stats::HeapAllocObjects(); }

TEST(ArtAllocations, PixelWritesAfterTheFirstCopyOfATile) {
  auto d = testing::MustNew(256, 256);
  testing::Fill(*d, Rect{{0, 0}, {64, 64}}, testing::kBlue);
  const ID cel = testing::FirstCel(*d);
  auto e = *d->Begin(d->Revision(), "paint");
  const Paint red{.Color = testing::kRed}, green{.Color = testing::kGreen};
  // One write in each 16 by 16 square of the filled area, 16 in all, causes the first copies
  // before counting starts.
  for (int64_t y = 0; y < 64; y += 16)
    for (int64_t x = 0; x < 64; x += 16) ASSERT_TRUE(e->SetPixel(cel, x, y, nullptr, false, red));
  const uint64_t before = allocs();
  // Four rounds of 4096 writes. The colours alternate, green first, so each write really changes
  // its pixel.
  for (int round = 0; round < 4; ++round)
    for (int64_t y = 0; y < 64; ++y)
      for (int64_t x = 0; x < 64; ++x) ASSERT_TRUE(e->SetPixel(cel, x, y, nullptr, false, round % 2 ? red : green));
  EXPECT_EQ(allocs() - before, 0u);
  // Without this, a counter that stands still would let the test pass.
  auto probe = std::make_unique<int>(1);
  EXPECT_GT(allocs(), before) << "the counter sees allocations";
}

TEST(ArtAllocations, EachStrokePoint) {
  auto d = testing::MustNew(512, 256);
  const ID cel = testing::FirstCel(*d);
  auto e = *d->Begin(1, "stroke");
  Brush b = testing::Pencil(testing::kRed, 64);
  b.Round = true;
  b.MirrorX = true;
  auto g = e->Stroke(cel, nullptr, b);
  ASSERT_TRUE(g);
  // Across and back once: every canvas block and tile the later points touch exists.
  for (int64_t x = 60; x <= 200; x += 4) ASSERT_TRUE((*g)->Point({x, 128}));
  for (int64_t x = 200; x >= 60; x -= 4) ASSERT_TRUE((*g)->Point({x, 130}));
  const uint64_t before = allocs();
  // The 141 counted points stay inside the warmed area: x runs over the same range, and x % 3
  // keeps y between 128 and 130, the two rows drawn before.
  for (int64_t x = 60; x <= 200; ++x) ASSERT_TRUE((*g)->Point({x, 128 + (x % 3)}));
  EXPECT_EQ(allocs() - before, 0u);
}

TEST(ArtAllocations, CompositingDoesNotAllocatePerPixel) {
  auto d = testing::MustNew(256, 256);
  testing::Fill(*d, Rect{{0, 0}, {256, 256}}, testing::kBlue);
  // A half-transparent layer inside a group, above the opaque blue, makes the render blend and not
  // merely copy.
  testing::Commit(*d, [&](Edit& e) {
    auto g = e.AddLayer("G", "group", "");
    auto l = e.AddLayer("L", "raster", *g);
    auto c = e.EnsureCel(*l, d->GetInfo().Frames[0].Id, "albedo");
    ASSERT_TRUE(e.Fill(Background(), *c, 0, 0, 0, nullptr, Paint{.Color = {255, 0, 0, 128}}, true));
  });
  const ID f = d->GetInfo().Frames[0].Id;
  // Made once outside the counted calls, so the target's own memory is not measured.
  Image dst = Image::Make(256, 256);
  auto count = [&](Rect r) {
    const uint64_t before = allocs();
    EXPECT_TRUE(d->RenderRegion(f, dst, r, {}));
    return allocs() - before;
  };
  count(Rect{{0, 0}, {256, 256}});  // warm
  const uint64_t small = count(Rect{{0, 0}, {16, 16}});
  // This region has 65536 pixels against 256 in the small one, so even one allocation per row
  // would make the counts differ.
  const uint64_t whole = count(Rect{{0, 0}, {256, 256}});
  EXPECT_EQ(whole, small) << "the allocations of a render do not grow with its pixels";
  // Equal counts could both be large; this also bounds the fixed cost of a render.
  EXPECT_LT(whole, 40u);
}

}  // namespace
}  // namespace vorn::art
