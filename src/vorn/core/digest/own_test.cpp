#include "vorn/core/digest/own.hpp"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::digest {
namespace {

std::string ownHex(const std::array<uint8_t, 32>& s) { return strs::HexEncode(s.data(), s.size()); }

std::string ownOf(std::string_view in) {
  OwnSha256 h;
  h.Write(in.data(), in.size());
  return ownHex(h.Sum());
}

std::string opensslOf(std::string_view in) {
  std::array<uint8_t, 32> out{};
  SHA256_CTX c;
  SHA256_Init(&c);
  SHA256_Update(&c, in.data(), in.size());
  SHA256_Final(out.data(), &c);
  return ownHex(out);
}

// The standard vectors (FIPS 180-2: the known answers of sha256_test.cpp, the two-block
// message, and a million "a" across many writes).
TEST(OwnSha256, StandardVectors) {
  for (const std::string in : {"", "abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                               "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"})
    EXPECT_EQ(ownOf(in), opensslOf(in)) << in;
  EXPECT_EQ(ownOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  OwnSha256 million;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.Write(chunk.data(), chunk.size());
  EXPECT_EQ(ownHex(million.Sum()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Random inputs of every length from 0 to 300 bytes (all the block and padding
// boundaries) give OpenSSL's digest, written whole or split in two at every byte, and a
// sum taken midway leaves the stream going on.
TEST(OwnSha256, AgreesWithOpenSSLAtEveryLengthAndSplit) {
  std::mt19937 rng(88);
  for (size_t n = 0; n <= 300; ++n) {
    std::string in(n, '\0');
    for (auto& c : in) c = char(rng());
    const std::string want = opensslOf(in);
    ASSERT_EQ(ownOf(in), want) << "length " << n;
    for (size_t cut = 0; cut <= n; ++cut) {
      OwnSha256 h;
      h.Write(in.data(), cut);
      if (cut == n / 2) {
        EXPECT_EQ(ownHex(h.Sum()), opensslOf(std::string_view(in).substr(0, cut)));
      }
      h.Write(in.data() + cut, n - cut);
      ASSERT_EQ(ownHex(h.Sum()), want) << "length " << n << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace vorn::core::digest
