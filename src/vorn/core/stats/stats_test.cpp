/*
 * Checks the allocation metrics against known requests, then the Counter built on them:
 * differences between samples, unknown names and the frame rate window. The counts cover the whole
 * process, so the tests compare readings taken before and after a step, not absolute values.
 */
#include "vorn/core/stats/stats.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace stats = vorn::core::stats;

namespace {

TEST(Metrics, CountAllocationsThroughOperatorNew) {
  stats::Metric objects(stats::kHeapAllocsObjects), bytes(stats::kHeapAllocsBytes);
  const uint64_t o0 = *objects.Read(), b0 = *bytes.Read();
  // Direct calls: a new-expression whose result is unused may be elided by the compiler.
  void* p = ::operator new[](1000);
  void* q = ::operator new(64, std::align_val_t(64));
  void* r = ::operator new(sizeof(int), std::nothrow);
  // Read before the deletes, so that o2 can show that freeing changes nothing.
  const uint64_t o1 = *objects.Read(), b1 = *bytes.Read();
  ::operator delete[](p);
  ::operator delete(q, std::align_val_t(64));
  ::operator delete(r);
  const uint64_t o2 = *objects.Read();
  EXPECT_EQ(o1 - o0, 3u);
  EXPECT_EQ(b1 - b0, 1000u + 64u + sizeof(int));
  EXPECT_EQ(o2, o1);  // frees are not allocations

  EXPECT_EQ(stats::Metric(stats::kGCCycles).Read(), std::optional<uint64_t>(0));
  EXPECT_EQ(stats::Metric("/sched/goroutines:goroutines").Read(), std::nullopt);
}

TEST(Counter, AllocationDifferencesFromTheSecondSample) {
  stats::Counter c(0.5);
  stats::Frame f{};
  f.Allocs = 123;
  f.AllocBytes = 456;
  f.GCPauses = 7;
  // The first sample has no earlier reading to subtract, so it only stores one; the preset values
  // show that the fields are not written.
  c.Sample(f);
  EXPECT_EQ(f.Allocs, 123u);  // the first sample leaves them
  EXPECT_EQ(f.AllocBytes, 456u);
  EXPECT_EQ(f.GCPauses, 7u);

  std::vector<std::unique_ptr<int>> made;
  for (int i = 0; i < 10; i++) made.push_back(std::make_unique<int>(i));
  stats::Frame g{};
  c.Sample(g);
  // Ten ints and the vector's growth steps, nothing else on this thread.
  EXPECT_GE(g.Allocs, 10u);
  // If the vector doubles its capacity, ten elements take five blocks (1, 2, 4, 8, 16), which
  // makes 15 allocations with the ints.
  EXPECT_LE(g.Allocs, 16u);
  EXPECT_GE(g.AllocBytes, 10 * sizeof(int));
  EXPECT_EQ(g.GCPauses, 0u);

  stats::Frame h{};
  // Nothing is allocated between the samples, and zero also shows that Sample itself does not
  // allocate.
  c.Sample(h);
  EXPECT_EQ(h.Allocs, 0u);
  EXPECT_EQ(h.AllocBytes, 0u);
}

// An unknown metric reads as 0 on both samples, so its difference is 0, and the valid one between
// them still counts.
TEST(Counter, UnknownMetricsReadAsZero) {
  stats::Counter c(0.5, {"/no/such:metric", stats::kHeapAllocsBytes, "/other:thing"});
  stats::Frame f{};
  c.Sample(f);
  auto keep = std::make_unique<int>(1);
  c.Sample(f);
  EXPECT_EQ(f.Allocs, 0u);
  EXPECT_GE(f.AllocBytes, sizeof(int));
  EXPECT_EQ(f.GCPauses, 0u);
}

TEST(Counter, FramesPerSecondOverTheWindow) {
  auto c = stats::NewCounter(0.5);
  for (int i = 1; i <= 12; i++) {
    stats::Frame f{};
    f.FrameTime = 0.1;
    c.Sample(f);
    // Samples 1 to 4 stay below 0.5 s. The fifth closes the window, 6 to 9 repeat its rate, and
    // the tenth closes the next one.
    EXPECT_EQ(f.FPS, i < 5 ? 0 : 10) << "sample " << i;
  }
  // A window of 0 never completes: the rate stays 0 without a positive time.
  stats::Counter zero(0);
  stats::Frame f{};
  zero.Sample(f);
  EXPECT_EQ(f.FPS, 0);
}

TEST(Frame, ResetGPU) {
  stats::Frame f{};
  f.DrawCalls = 1;
  f.Vertices = 2;
  f.Triangles = 3;
  f.TexSwitches = 4;
  f.FrameTime = 0.5;
  f.ResetGPU();
  EXPECT_EQ(f.DrawCalls + f.Vertices + f.Triangles + f.TexSwitches, 0u);
  EXPECT_EQ(f.FrameTime, 0.5);
}

}  // namespace
