/*
 * Exercises the slot arena through a small record: generations, reuse order, clearing, walking,
 * growth notices, whole copies and the hash of the bookkeeping. Many expectations are exact slot
 * and generation numbers, so a change in the order in which Alloc picks slots fails here even when
 * handles still work. One test drives a long pseudo-random run of changes and asks Validate after
 * every step.
 */
#include "vorn/core/handle/handle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace handle = vorn::core::handle;
// Aliased: `rewind` is also the C stdio function.
namespace vrewind = vorn::core::rewind;

namespace {

struct Rec {
  int v;
  std::string name;
};
using Arena = handle::Arena<Rec>;
using H = Arena::Handle;

std::vector<uint32_t> slotsOf(const std::vector<H>& hs) {
  std::vector<uint32_t> out;
  for (auto h : hs) out.push_back(h.Index);
  return out;
}

TEST(Arena, GenerationsMakeStaleHandlesInvalid) {
  Arena a;
  auto [h1, r1] = a.Alloc();
  EXPECT_EQ(h1, (H{0, 1}));
  r1->v = 7;
  r1->name = "x";
  EXPECT_TRUE(a.Free(h1));
  EXPECT_FALSE(a.Free(h1));  // twice: refused, count stays right
  EXPECT_EQ(a.Len(), 0);

  // Takes slot 0 back from the free list and moves its generation from 1 to 2, which is what makes
  // h1 stale although the index is the same.
  auto [h2, r2] = a.Alloc();
  EXPECT_EQ(h2, (H{0, 2}));
  EXPECT_EQ(r2->v, 0);  // reused slots come back zeroed
  EXPECT_EQ(r2->name, "");
  EXPECT_FALSE(a.Valid(h1));
  EXPECT_EQ(a.Get(h1), nullptr);
  EXPECT_EQ(a.Get(h2), r2);

  // Gen 0 and out-of-range indexes never name a record.
  EXPECT_TRUE((H{0, 0}).IsZero());
  EXPECT_EQ(a.Get(H{0, 0}), nullptr);
  EXPECT_FALSE(a.Valid(H{5, 1}));
  EXPECT_FALSE(a.Free(H{5, 1}));
  EXPECT_EQ(a.Len(), 1);
  EXPECT_EQ(a.Slots(), 1);
}

TEST(Arena, FreedSlotsAreReusedLastFirst) {
  Arena a;
  std::vector<H> hs;
  for (int i = 0; i < 6; i++) hs.push_back(a.Alloc().first);
  a.Free(hs[3]);
  a.Free(hs[5]);
  // The free list holds 3, 5 and is popped from the back, giving 5 and then 3; once it is empty
  // the list grows to slot 6. Six records less two freed plus three new leaves 7.
  EXPECT_EQ(a.Alloc().first.Index, 5u);
  EXPECT_EQ(a.Alloc().first.Index, 3u);
  EXPECT_EQ(a.Alloc().first.Index, 6u);
  EXPECT_EQ(a.Len(), 7);
}

TEST(Arena, ClearReusesSlotsFromZeroWithNewGenerations) {
  Arena a;
  std::vector<H> before;
  for (int i = 0; i < 4; i++) before.push_back(a.Alloc().first);
  a.Free(before[1]);
  before[1] = a.Alloc().first;  // slot 1 now at generation 2
  a.Clear();
  EXPECT_EQ(a.Len(), 0);
  for (auto h : before) EXPECT_FALSE(a.Valid(h));
  std::vector<H> after;
  for (int i = 0; i < 4; i++) after.push_back(a.Alloc().first);
  EXPECT_EQ(slotsOf(after), (std::vector<uint32_t>{0, 1, 2, 3}));
  // Clear keeps the generations and the next Alloc advances them: slot 1 goes from 2 to 3, the
  // others from 1 to 2.
  for (int i = 0; i < 4; i++) EXPECT_EQ(after[i].Gen, before[i].Gen + 1);
  EXPECT_EQ(a.Slots(), 4);
}

TEST(Arena, GenerationWrapsToOne) {
  static_assert(handle::detail::NextGen(0) == 1);
  static_assert(handle::detail::NextGen(41) == 42);
  static_assert(handle::detail::NextGen(4294967295u) == 1);
}

TEST(Arena, EachVisitsLiveSlotsInOrder) {
  Arena a;
  auto h0 = a.Alloc().first;
  auto h1 = a.Alloc().first;
  auto h2 = a.Alloc().first;
  a.Free(h1);
  std::vector<H> seen;
  a.Each([&](H h, Rec*) { seen.push_back(h); });
  EXPECT_EQ(seen, (std::vector<H>{h0, h2}));

  // The slot count is read once: a slot reused during the walk is visited when the walk
  // reaches it, a slot appended during the walk is not.
  seen.clear();
  H reused{}, appended{};
  // The first callback takes slot 1 from the free list, still ahead of the walk, and then appends
  // slot 3, which lies beyond the count of 3 read at the start.
  a.Each([&](H h, Rec*) {
    if (seen.empty()) {
      reused = a.Alloc().first;
      appended = a.Alloc().first;
    }
    seen.push_back(h);
  });
  EXPECT_EQ(reused.Index, 1u);
  EXPECT_EQ(appended.Index, 3u);
  EXPECT_EQ(seen, (std::vector<H>{h0, reused, h2}));
}

TEST(Arena, OnGrowIsToldOncePerDoubling) {
  Arena a(2);
  std::vector<std::pair<int64_t, int64_t>> calls;
  // GrowHook holds a plain function pointer, so the lambda captures nothing and gets the vector
  // through its context.
  a.OnGrow = {[](void* c, int64_t from, int64_t to) {
                static_cast<std::vector<std::pair<int64_t, int64_t>>*>(c)->emplace_back(from, to);
              },
              &calls};
  EXPECT_EQ(a.Cap(), 2);
  a.Alloc();
  a.Alloc();
  EXPECT_TRUE(calls.empty());
  a.Alloc();
  a.Alloc();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<int64_t, int64_t>{2, 4}));
  EXPECT_EQ(a.Cap(), 4);
  a.Alloc();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::pair<int64_t, int64_t>{4, 8}));
}

TEST(Arena, RestoreBringsBackHandlesAndFreeOrder) {
  Arena a(4);
  std::vector<H> hs;
  for (int i = 0; i < 5; i++) {
    auto [h, r] = a.Alloc();
    r->v = i;
    hs.push_back(h);
  }
  // The free list now ends in 1, 3. The restore must bring back that order and also drop the slot
  // 5 appended after the copy, which is why slot 5 later comes back with generation 1.
  a.Free(hs[1]);
  a.Free(hs[3]);
  Arena snap;
  a.CopyTo(snap);

  // Change a lot after the copy.
  for (int i = 0; i < 3; i++) a.Alloc();
  a.Free(hs[0]);
  a.Get(hs[2])->v = 99;

  a.RestoreFrom(snap);
  EXPECT_EQ(a.Len(), 3);
  EXPECT_EQ(a.Slots(), 5);
  EXPECT_TRUE(a.Valid(hs[0]));
  EXPECT_FALSE(a.Valid(hs[1]));
  EXPECT_EQ(a.Get(hs[2])->v, 2);
  EXPECT_EQ(a.Alloc().first, (H{3, 2}));  // last freed first, as at the copy
  EXPECT_EQ(a.Alloc().first, (H{1, 2}));
  EXPECT_EQ(a.Alloc().first, (H{5, 1}));

  // The copy's hash equals the original's at copy time.
  Arena again;
  snap.CopyTo(again);
  vrewind::Hasher h1, h2;
  snap.HashTo(h1);
  again.HashTo(h2);
  EXPECT_EQ(h1.Sum(), h2.Sum());
}

// The bookkeeping stays whole through every kind of change, stale frees included.
TEST(Arena, BookkeepingStaysValidThroughChanges) {
  Arena a, snap;
  std::vector<H> live;
  uint32_t seed = 7;
  // A fixed seed and wrapping unsigned arithmetic repeat the same steps on each run, so a failing
  // step number can be reproduced.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 2000; step++) {
    const uint32_t r = next() % 100;
    if (r < 55 || live.empty()) {
      live.push_back(a.Alloc().first);
    } else if (r < 90) {
      // The low bits of this kind of generator repeat after short periods, so they are shifted out
      // before the index is taken.
      const size_t i = (next() >> 8) % live.size();
      EXPECT_TRUE(a.Free(live[i]));
      EXPECT_FALSE(a.Free(live[i]));  // stale: refused, nothing changes
      live.erase(live.begin() + std::ptrdiff_t(i));
    } else if (r < 95) {
      // The restore undoes the extra Alloc, so live needs no change.
      a.CopyTo(snap);
      a.Alloc();
      a.RestoreFrom(snap);
    } else if (r < 97) {
      a.Clear();
      live.clear();
    }
    ASSERT_EQ(a.Validate(), "") << "step " << step;
    ASSERT_EQ(a.Len(), int64_t(live.size()));
  }
  for (H h : live) EXPECT_TRUE(a.Valid(h));
}

TEST(Arena, RestoreReusesStorageOfLargerTarget) {
  Arena big(64), small;
  for (int i = 0; i < 50; i++) big.Alloc();
  small.Alloc();
  Arena target;
  big.CopyTo(target);
  // An unchanged address of slot 0 shows that neither restore reallocated: the first copy gave
  // target the capacity of big, and the 50 records fit in it again.
  const Rec* storage = target.Get(H{0, 1});
  target.RestoreFrom(small);
  EXPECT_EQ(target.Slots(), 1);
  EXPECT_EQ(target.Get(H{0, 1}), storage);
  target.RestoreFrom(big);
  EXPECT_EQ(target.Get(H{0, 1}), storage);
  EXPECT_EQ(target.Len(), 50);
}

TEST(Arena, HashWritesSlotBookkeeping) {
  Arena a;
  auto h0 = a.Alloc().first;
  auto h1 = a.Alloc().first;
  a.Free(h0);
  a.Get(h1)->v = 5;  // records are not hashed

  // The expected stream by hand: two slots, slot 0 at generation 1 and dead, slot 1 at generation
  // 1 and live, one free slot, its number 0, one live record.
  vrewind::Hasher want;
  want.Int(2);
  want.U32(1);
  want.Bool(false);
  want.U32(1);
  want.Bool(true);
  want.Int(1);
  want.U32(0);
  want.Int(1);
  vrewind::Hasher got;
  a.HashTo(got);
  EXPECT_EQ(got.Sum(), want.Sum());

  a.Get(h1)->v = 6;
  vrewind::Hasher again;
  a.HashTo(again);
  EXPECT_EQ(again.Sum(), want.Sum());
}

}  // namespace
