/*
 * Checks signing against a published vector, then signs with a fresh key and shows that changing
 * the key, the message, the signature or a length makes Verify refuse.
 */
#include "vorn/core/ed25519/ed25519.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::core::ed25519 {
namespace {

// Reads two digits a byte, so "4ccd" gives 0x4c, 0xcd. An odd last digit is dropped, and std::stoi
// throws if a pair does not start with a hex digit.
std::vector<uint8_t> Hex(std::string_view h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// RFC 8032, section 7.1, test 2: a one-byte message.
TEST(Ed25519, MatchesTheRFCVector) {
  const auto seed = Hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  const auto pub = Hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const auto want = Hex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d"
      "291612bb0c00");
  // Builds the 64-byte layout Sign takes: seed first, public key from byte 32.
  PrivateKey priv{};
  std::copy(seed.begin(), seed.end(), priv.begin());
  std::copy(pub.begin(), pub.end(), priv.begin() + 32);
  const uint8_t msg[] = {0x72};
  auto sig = Sign(priv, msg);
  ASSERT_TRUE(sig);
  // Ed25519 signatures are deterministic, so the bytes can be compared exactly.
  EXPECT_EQ(std::vector<uint8_t>(sig->begin(), sig->end()), want);
  EXPECT_TRUE(Verify(pub, msg, *sig));
}

TEST(Ed25519, GeneratedPairsSignAndOnlyTheExactMessageVerifies) {
  auto kp = GenerateKey();
  ASSERT_TRUE(kp);
  auto other = GenerateKey();
  ASSERT_TRUE(other);
  EXPECT_NE(kp->Public, other->Public);
  const std::string text = "{\"version\": \"1.2.3\"}\n";
  const std::span<const uint8_t> msg(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto sig = Sign(kp->Private, msg);
  ASSERT_TRUE(sig);
  EXPECT_TRUE(Verify(kp->Public, msg, *sig));
  EXPECT_FALSE(Verify(other->Public, msg, *sig));
  EXPECT_FALSE(Verify(kp->Public, msg.first(msg.size() - 1), *sig));
  Signature bent = *sig;
  // Flips a single bit, keeping the size right so that the refusal comes from the signature check
  // and not the length test.
  bent[10] ^= 1;
  EXPECT_FALSE(Verify(kp->Public, msg, bent));
  // One byte short in the key, then in the signature: both stop at Verify's size test, before
  // OpenSSL is called.
  EXPECT_FALSE(Verify(std::span(kp->Public).first(31), msg, *sig));
  EXPECT_FALSE(Verify(kp->Public, msg, std::span(*sig).first(63)));
}

}  // namespace
}  // namespace vorn::core::ed25519
