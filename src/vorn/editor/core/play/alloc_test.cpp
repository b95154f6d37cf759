#include <gtest/gtest.h>

#include "vorn/core/check/check.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/play/fixture_test.hpp"

namespace vorn::editor::core::play {
namespace {

using play_fixture::PlayTest;

// A warm recorded frame: the frame appended, the input compared and, every ten ticks, a
// keyframe taken into the snapshot the limit released, its keys reused.
TEST_F(PlayTest, AWarmRecordedFrameAllocatesNothing) {
  pc_->SetKeyEvery(10);
  start();
  const play::Timeline first = pc_->Timeline();
  pc_->Stop();
  // Room for the frames and about two and a half keyframes: every capture releases one.
  pc_->SetHistoryLimit(first.Bytes + 880 + 40 * 2000 + first.LastKey * 5 / 2);
  start();
  auto frame = [&](int i) {
    feed(i / 50);  // the input changes now and then
    pc_->Tick(1.0 / 60);
  };
  for (int i = 0; i < 300; ++i) frame(i);
  const int64_t reusedBefore = mover()->reused, capturesBefore = mover()->captures;
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 300; i < 600; ++i) frame(i);
  const uint64_t allocs = vorn::core::stats::HeapAllocObjects() - before;
  if (vorn::core::check::kEnabled)
    // A checked build validates the scene's node arena as a keyframe copies it, with
    // scratch of the validator's own: at most one allocation a keyframe.
    EXPECT_LE(allocs, uint64_t(mover()->captures - capturesBefore));
  else
    EXPECT_EQ(allocs, 0u);
  const play::Timeline t = pc_->Timeline();
  EXPECT_EQ(t.Frames, 600);
  // Keyframes were taken all along, most of them released to the limit, their keys reused.
  EXPECT_GT(mover()->captures, t.Keys + 20);
  EXPECT_GT(mover()->reused, reusedBefore);
}

}  // namespace
}  // namespace vorn::editor::core::play
