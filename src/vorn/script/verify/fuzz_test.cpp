// Mutated sample modules through the decoder and the verifier: any module that decodes
// and verifies must keep every promise the machine relies on (fuzz_test.hpp).
#include "vorn/script/verify/fuzz_test.hpp"

#include "vorn/script/bytecode/sample_test.hpp"

namespace vorn::script::verify {
namespace {

TEST(VerifyFuzz, StructuralEditsThatVerifyKeepThePromises) {
  const int iters = 20000;
  const int passed = testing::FuzzEdits({bytecode::testing::Sample()}, 0x9E3779B97F4A7C15ull, iters);
  // The edits must also produce modules that pass, or the test proves nothing.
  EXPECT_GT(passed, iters / 50) << passed << " of " << iters;
}

TEST(VerifyFuzz, ByteEditsThatDecodeAndVerifyKeepThePromises) {
  const auto [decoded, passed] = testing::FuzzBytes({bytecode::testing::Sample()}, 0xD1B54A32D192ED03ull, 20000);
  EXPECT_GT(decoded, 0);
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace vorn::script::verify
