#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "vorn/scene/flatmap.hpp"

namespace {

namespace scene = vorn::scene;

// Records whose keys hash to a handful of values, so probe runs are long and wrap past the
// end of a table whose length is not a power of two.
struct fewHomes {
  using Key = uint32_t;
  const std::vector<uint32_t>* keys;
  uint32_t of(uint32_t slot) const { return (*keys)[slot]; }
  static size_t hash(uint32_t k) { return k % 5; }
};

// Entries go in and out in a random order; after each step every entry is found from its
// own key, an absent key is not, and the count holds, also when a removal shifts entries
// back across the table's end.
TEST(SlotIndex, FindsEveryEntryThroughCollidingRunsAndRemovals) {
  std::vector<uint32_t> keys(60);
  for (uint32_t i = 0; i < keys.size(); i++) keys[i] = i * 7 + 3;
  const fewHomes k{&keys};
  for (size_t room : {size_t(0), size_t(11), size_t(30), size_t(45)}) {
    scene::slotIndex<fewHomes> idx;
    idx.reserve(room, k);
    std::set<uint32_t> in;
    std::mt19937 rng(uint32_t(room) + 1);
    for (int step = 0; step < 600; step++) {
      const uint32_t slot = rng() % uint32_t(keys.size());
      if (in.count(slot) && rng() % 2) {
        ASSERT_TRUE(idx.erase(keys[slot], k));
        in.erase(slot);
      } else {
        idx.set(slot, k);
        in.insert(slot);
      }
      ASSERT_EQ(idx.check(k, uint32_t(keys.size())), "") << room << " step " << step;
      ASSERT_EQ(idx.size(), in.size());
      for (uint32_t s = 0; s < keys.size(); s++)
        ASSERT_EQ(idx.find(keys[s], k), in.count(s) ? s : scene::slotIndex<fewHomes>::kNone) << s;
    }
    EXPECT_FALSE(idx.erase(1000001, k));
  }
}

// Entries keep bits of their key's hash above the slot, so slots past 2^16 widen every
// entry: entries made before and after, found, moved by removals and taken into a saved
// image, stay found from their keys, in runs of keys whose hashes collide.
TEST(SlotIndex, EntriesStayFoundAsHighSlotsWidenThem) {
  struct sameHash {
    using Key = uint32_t;
    const std::vector<uint32_t>* keys;
    uint32_t of(uint32_t slot) const { return (*keys)[slot]; }
    static size_t hash(uint32_t k) { return k % 3; }  // long runs of equal hashes
  };
  constexpr uint32_t kSlots = 300000;
  std::vector<uint32_t> keys(kSlots);
  for (uint32_t i = 0; i < kSlots; i++) keys[i] = i * 2 + 1;
  const sameHash k{&keys};
  const std::vector<uint32_t> order = {5, 70, 65534, 65535, 65536, 9, 131071, 131072, 299999, 200000, 3};
  scene::slotIndex<sameHash> idx;
  scene::slotIndex<sameHash>::image before;
  for (size_t n = 0; n < order.size(); n++) {
    idx.set(order[n], k);
    if (n == 4) idx.saveTo(before);  // taken before the widest slot came in
    ASSERT_EQ(idx.check(k, kSlots), "") << order[n];
    for (size_t m = 0; m <= n; m++) ASSERT_EQ(idx.find(keys[order[m]], k), order[m]) << order[n];
    EXPECT_EQ(idx.find(keys[order[n]] + 1, k), scene::slotIndex<sameHash>::kNone);
  }
  ASSERT_TRUE(idx.erase(keys[65535], k));
  ASSERT_TRUE(idx.erase(keys[5], k));
  EXPECT_EQ(idx.check(k, kSlots), "");
  EXPECT_EQ(idx.find(keys[299999], k), 299999u);
  EXPECT_EQ(idx.find(keys[65535], k), scene::slotIndex<sameHash>::kNone);
  idx.restoreFrom(before);
  EXPECT_EQ(idx.check(k, kSlots), "");
  EXPECT_EQ(idx.size(), 5u);
  EXPECT_EQ(idx.find(keys[65535], k), 65535u);
  EXPECT_EQ(idx.find(keys[299999], k), scene::slotIndex<sameHash>::kNone);
}

// An index reserved for a big scene is sized to its entries at three quarters full, not
// rounded up to a power of two (which held up to twice that, most of the table's memory).
TEST(SlotIndex, ReservedRoomFollowsTheEntries) {
  std::vector<uint32_t> keys;
  const fewHomes k{&keys};
  for (size_t n : {size_t(1000), size_t(200001), size_t(262145)}) {
    scene::slotIndex<fewHomes> idx;
    idx.reserve(n, k);
    EXPECT_GE(idx.bytes(), n * 4 * 4 / 3) << n;
    EXPECT_LE(idx.bytes(), n * 4 * 4 / 3 + 64) << n;
  }
}

}  // namespace
