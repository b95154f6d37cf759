#include "vorn/core/rewind/rewind.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vorn/core/strs/strs.hpp"

// Aliased: `rewind` is also the C stdio function.
namespace vrewind = vorn::core::rewind;
namespace strs = vorn::core::strs;

namespace {

// SHA-256 of raw bytes, computed without the Hasher.
vrewind::Digest sha256(const std::vector<uint8_t>& b) {
  vrewind::Digest d{};
  unsigned n = 0;
  EVP_Digest(b.data(), b.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

std::string hex(const vrewind::Digest& d) { return strs::HexEncode(d.data(), d.size()); }

// The hex string is the SHA-256 of no input. Calling Sum twice must agree: the first call flushes
// the staged bytes, so the second has nothing left to add.
TEST(Hasher, EmptyDigestAndRepeatedSum) {
  vrewind::Hasher h;
  EXPECT_EQ(hex(h.Sum()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(h.Sum(), h.Sum());
  h.U64(1);
  const auto one = h.Sum();
  EXPECT_EQ(h.Sum(), one);
  // Sum does not reset: later writes continue the same stream.
  h.U64(2);
  vrewind::Hasher both;
  both.U64(1);
  both.U64(2);
  EXPECT_EQ(h.Sum(), both.Sum());
  h.Reset();
  EXPECT_EQ(hex(h.Sum()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Each case writes one value into a new Hasher. Narrow types still fill a whole word: F32 1 has
// the bits 0x3F800000, so its bytes are 0, 0, 0x80, 0x3F and then four zeros.
TEST(Hasher, EncodingOfEachWrite) {
  struct Case {
    const char* name;
    void (*write)(vrewind::Hasher&);
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"U64 7", [](vrewind::Hasher& h) { h.U64(7); }, {7, 0, 0, 0, 0, 0, 0, 0}},
      {"U32 7", [](vrewind::Hasher& h) { h.U32(7); }, {7, 0, 0, 0, 0, 0, 0, 0}},
      {"U64 order", [](vrewind::Hasher& h) { h.U64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"I64 -2", [](vrewind::Hasher& h) { h.I64(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Int -1", [](vrewind::Hasher& h) { h.Int(-1); }, std::vector<uint8_t>(8, 0xFF)},
      {"Bool true", [](vrewind::Hasher& h) { h.Bool(true); }, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"Bool false", [](vrewind::Hasher& h) { h.Bool(false); }, std::vector<uint8_t>(8, 0)},
      {"F32 -0", [](vrewind::Hasher& h) { h.F32(-0.0f); }, {0, 0, 0, 0x80, 0, 0, 0, 0}},
      {"F32 1", [](vrewind::Hasher& h) { h.F32(1.0f); }, {0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
      {"F64 -0", [](vrewind::Hasher& h) { h.F64(-0.0); }, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"String abc", [](vrewind::Hasher& h) { h.String("abc"); }, {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}},
      {"String empty", [](vrewind::Hasher& h) { h.String(""); }, std::vector<uint8_t>(8, 0)},
      {"Bytes", [](vrewind::Hasher& h) { const uint8_t b[] = {9, 0}; h.Bytes(b); }, {2, 0, 0, 0, 0, 0, 0, 0, 9, 0}},
  };
  for (const auto& c : cases) {
    vrewind::Hasher h;
    c.write(h);
    EXPECT_EQ(hex(h.Sum()), hex(sha256(c.bytes))) << c.name;
  }
}

// Round r writes 7r words and a string of 3r² bytes. From round 14 the string has at least 588
// bytes, more than the 512-byte staging block holds, so it has to go to the digest directly,
// behind whatever was staged.
TEST(Hasher, LongMixedStreamsMatchThePlainDigest) {
  // Words, short and long strings in a stream much longer than any internal staging, with
  // Sum calls in between: the digest is that of the bytes written, in order.
  vrewind::Hasher h;
  std::vector<uint8_t> want;
  // Lays the word out by shifts, lowest byte first, so the expected bytes do not depend on the
  // machine's byte order.
  auto word = [&](uint64_t v) {
    for (int i = 0; i < 8; i++) want.push_back(uint8_t(v >> (8 * i)));
  };
  for (int round = 0; round < 40; round++) {
    for (int i = 0; i < round * 7; i++) {
      // The product wraps modulo 2^64, which gives words whose high bytes are filled too.
      h.U64(uint64_t(i) * 0x9E3779B97F4A7C15ull);
      word(uint64_t(i) * 0x9E3779B97F4A7C15ull);
    }
    const std::string s(size_t(round * round * 3), char('a' + round % 26));
    h.String(s);
    word(s.size());
    want.insert(want.end(), s.begin(), s.end());
    // Sum flushes a partly filled block here, so later rounds start from different staging
    // positions.
    if (round % 5 == 0) {
      EXPECT_EQ(hex(h.Sum()), hex(sha256(want))) << "round " << round;
    }
  }
  EXPECT_EQ(hex(h.Sum()), hex(sha256(want)));
  h.Reset();
  // An empty list still writes its length word, hence eight zero bytes.
  h.Bytes({});
  EXPECT_EQ(hex(h.Sum()), hex(sha256(std::vector<uint8_t>(8, 0))));
}

TEST(Hasher, FloatsGoByBitPattern) {
  auto sum = [](auto write) {
    vrewind::Hasher h;
    write(h);
    return h.Sum();
  };
  EXPECT_NE(sum([](auto& h) { h.F32(0.0f); }), sum([](auto& h) { h.F32(-0.0f); }));
  EXPECT_NE(sum([](auto& h) { h.F64(0.0); }), sum([](auto& h) { h.F64(-0.0); }));
  // Two NaNs that differ only in their payload; a hash of the value rather than the bits could
  // merge them.
  const double nan1 = std::bit_cast<double>(0x7FF8000000000001ull);
  const double nan2 = std::bit_cast<double>(0x7FF8000000000002ull);
  EXPECT_NE(sum([&](auto& h) { h.F64(nan1); }), sum([&](auto& h) { h.F64(nan2); }));
  EXPECT_EQ(sum([&](auto& h) { h.F64(nan1); }), sum([&](auto& h) { h.U64(0x7FF8000000000001ull); }));
}

// At the move, the 8-byte length and the 3 bytes of "tag" are still staged and not in the digest.
// The result matches only if the move carries the staging block along with the digest state.
TEST(Hasher, MovedHasherKeepsItsStream) {
  vrewind::Hasher a;
  a.String("tag");
  vrewind::Hasher b = std::move(a);
  b.U64(5);
  vrewind::Hasher want;
  want.String("tag");
  want.U64(5);
  EXPECT_EQ(b.Sum(), want.Sum());
}

struct IntKey : vrewind::Key {
  int64_t Size() const override { return 8; }
  int v = 0;
};
struct Counter : vrewind::Keyframer {
  int v = 0;
  std::shared_ptr<vrewind::Key> Capture(std::shared_ptr<vrewind::Key> prev) override {
    // The cast gives null both for a null prev and for a key of another type, and either case
    // leads to a new key.
    auto k = std::dynamic_pointer_cast<IntKey>(prev);
    if (!k) k = std::make_shared<IntKey>();
    k->v = v;
    return k;
  }
  void Hash(vrewind::Hasher& h) override { h.Int(v); }
  // The cast is unchecked, so the key must be an IntKey.
  void Restore(const vrewind::Key& key) override { v = static_cast<const IntKey&>(key).v; }
};
struct Service : vrewind::Provider {
  vrewind::Keyframer* kf = nullptr;
  vrewind::Keyframer* Keyframer() override { return kf; }
};
// Polymorphic but neither a Keyframer nor a Provider, so Of tries both dynamic casts and falls
// through to nullptr. For an int, the casts are not even compiled.
struct Plain {
  virtual ~Plain() = default;
};

TEST(Keyframes, OfFindsKeyframersAndProviders) {
  Counter c;
  Service withKf;
  withKf.kf = &c;
  Service without;
  Plain plain;
  int notPolymorphic = 0;

  EXPECT_EQ(vrewind::Of(&c), &c);
  EXPECT_EQ(vrewind::Of(&withKf), &c);
  EXPECT_EQ(vrewind::Of(&without), nullptr);
  EXPECT_EQ(vrewind::Of(&plain), nullptr);
  EXPECT_EQ(vrewind::Of(&notPolymorphic), nullptr);
  EXPECT_EQ(vrewind::Of(static_cast<Counter*>(nullptr)), nullptr);
  // Through a base pointer Of has to go by the object's dynamic type.
  vrewind::Provider* asBase = &withKf;
  EXPECT_EQ(vrewind::Of(asBase), &c);

  // Capture reuses a key of its own.
  c.v = 3;
  auto k = c.Capture(nullptr);
  c.v = 9;
  // k is overwritten in place: it held 3 and now holds 9, which is what Restore puts back.
  auto k2 = c.Capture(k);
  EXPECT_EQ(k2, k);
  c.Restore(*k2);
  EXPECT_EQ(c.v, 9);
}

}  // namespace
