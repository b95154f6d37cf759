#include "vorn/core/bits/radix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace bits = vorn::core::bits;

namespace {

std::vector<uint64_t> sorted(std::vector<uint64_t> keys, std::vector<uint64_t>& scratch) {
  auto out = bits::RadixSort64(keys, scratch);
  return {out.begin(), out.end()};
}

TEST(RadixSort64, SortsLikeStdSort) {
  std::mt19937_64 gen(5);
  struct Case {
    const char* name;
    std::vector<uint64_t> keys;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one", {42}});
  cases.push_back({"two reversed", {0xFFFFFFFFFFFFFFFFull, 0}});
  std::vector<uint64_t> random(3000), lowByte(300), highByte(300), equal(50, 0x1234), mixed;
  for (auto& k : random) k = gen();
  for (auto& k : lowByte) k = 0xABCDEF0000000000ull | (gen() & 0xFF);
  for (auto& k : highByte) k = (gen() & 0xFF00000000000000ull) | 7;
  for (int i = 0; i < 500; i++) mixed.push_back(gen() % 7 == 0 ? gen() : (gen() & 0xFFFF));
  cases.push_back({"random", random});
  cases.push_back({"low byte only", lowByte});
  cases.push_back({"high byte only", highByte});
  cases.push_back({"all equal", equal});
  cases.push_back({"mixed widths", mixed});

  for (const auto& c : cases) {
    std::vector<uint64_t> want = c.keys;
    std::sort(want.begin(), want.end());
    std::vector<uint64_t> fresh;  // too small: grown
    EXPECT_EQ(sorted(c.keys, fresh), want) << c.name;
    std::vector<uint64_t> roomy(c.keys.size() + 10, 99);  // large enough: reused
    const uint64_t* storage = roomy.data();
    EXPECT_EQ(sorted(c.keys, roomy), want) << c.name;
    EXPECT_EQ(roomy.data(), storage) << c.name;
  }
}

TEST(RadixSort64, PassesAreStable) {
  // Each pass keeps the order of keys that share its byte, so keys with equal high
  // bytes stay in the order the low-byte pass gave them (sort keys that carry payload
  // bits below the sort bits rely on it).
  std::vector<uint64_t> keys = {0x0300, 0x0101, 0x0200, 0x0001, 0x0100};
  std::vector<uint64_t> scratch;
  auto out = bits::RadixSort64(keys, scratch);
  EXPECT_EQ(std::vector<uint64_t>(out.begin(), out.end()),
            (std::vector<uint64_t>{0x0001, 0x0100, 0x0101, 0x0200, 0x0300}));

  // Keys that differ only in their lowest byte take one moving pass.
  std::vector<uint64_t> low = {5, 3, 9, 1};
  out = bits::RadixSort64(low, scratch);
  EXPECT_EQ(out.data(), scratch.data());  // one moving pass: the data is in the scratch
  EXPECT_EQ(std::vector<uint64_t>(out.begin(), out.end()), (std::vector<uint64_t>{1, 3, 5, 9}));
}

}  // namespace
