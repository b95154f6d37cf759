/*
 * Hashes known messages in one call and again in two writes, and compares the hex text of each
 * digest with the published answer.
 */
#include "vorn/core/digest/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::digest {
namespace {

std::string hexOfSum(const Sum256& s) { return strs::HexEncode(s.data(), s.size()); }

// Known answers (FIPS 180-2), and the incremental form split at every byte agrees with
// the one-shot form.
TEST(Sha256, KnownAnswersAndSplitWrites) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOfSum(Of(c.in)), c.hex) << c.in;
    // Both ends are included, so one of the writes is empty at cut 0 and at the full length. The
    // 56-byte message gives 57 splits, the empty one a single split.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      Sha256 h;
      h.Write(std::string_view(c.in).substr(0, cut));
      h.Write(std::string_view(c.in).substr(cut));
      EXPECT_EQ(hexOfSum(h.Sum()), c.hex) << c.in << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace vorn::core::digest
