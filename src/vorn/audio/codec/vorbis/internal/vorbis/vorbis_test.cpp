/*
 * Exercises the Vorbis packet decoder on headers built by hand, so no encoded file is needed. The
 * helpers write bits into bytes and put the seven-byte packet prefix in front; the tests feed
 * those packets to a Decoder in stream order, identification before setup. Header tests compare
 * exact error texts, codebook tests read chosen bits back as entry numbers, and the transform is
 * compared with a direct cosine sum.
 */
#include "vorn/audio/codec/vorbis/internal/vorbis/vorbis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace vorn::audio::codec::vorbis::internal::vorbis {
namespace {

// Packs bits least significant first, as Vorbis does.
struct bitWriter {
  // The last byte is the one being filled; bits not yet written in it stay zero.
  std::vector<uint8_t> bytes;
  // Next free bit in the last byte; 0 means that the next bit starts a new byte.
  int bit = 0;
  // Writes the low n bits of v. From an empty writer, put(5, 3) gives 0x05, and a following put(1,
  // 1) sets bit 3 and makes it 0x0D.
  void put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (bit == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(1 << bit);
      bit = (bit + 1) & 7;
    }
  }
};

// Makes a 30-byte identification packet with the version and bitrate fields zero, so that a case
// varies only what it passes in.
std::vector<uint8_t> identification(int ch, uint32_t rate, int bs0, int bs1, uint8_t framing = 1) {
  std::vector<uint8_t> p = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, uint8_t(ch)};
  for (int i = 0; i < 4; ++i) p.push_back(uint8_t(rate >> (8 * i)));
  p.resize(p.size() + 12, 0);
  // Both block sizes are stored as powers of two, the short one in the low four bits: 8 and 11
  // give 0xB8, for blocks of 256 and 2048.
  p.push_back(uint8_t(bs0 | (bs1 << 4)));
  p.push_back(framing);
  return p;
}

std::vector<uint8_t> headerOf(uint8_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> p = {type, 'v', 'o', 'r', 'b', 'i', 's'};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

TEST(VorbisHeaders, PacketChecks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    const char* msg;
  };
  const char* bad = "vorbis: decoding error";
  const Case cases[] = {
      {"short", {1, 'v', 'o'}, "vorbis: invalid header"},
      {"even type", {2, 'v', 'o', 'r', 'b', 'i', 's'}, "vorbis: invalid header"},
      {"no magic", {1, 'x', 'o', 'r', 'b', 'i', 's', 0}, "vorbis: invalid header"},
      {"type 7", {7, 'v', 'o', 'r', 'b', 'i', 's'}, "vorbis: unknown header type"},
      {"framing 0", identification(2, 44100, 8, 11, 0), bad},
      {"no channels", identification(0, 44100, 8, 11), bad},
      {"rate 0", identification(1, 0, 8, 11), bad},
      {"short block 32", identification(1, 44100, 5, 11), bad},
      {"long block 16384", identification(1, 44100, 8, 14), bad},
      {"short above long", identification(1, 44100, 11, 8), bad},
      {"comment count too large", headerOf(3, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}), bad},
      {"setup before identification", headerOf(5, {0}), bad},
  };
  // A fresh decoder for each case keeps one packet from preparing the state for the next; the
  // setup case depends on no identification having been read.
  for (const auto& c : cases) {
    Decoder d;
    auto st = d.ReadHeader(c.packet);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().Text(), c.msg) << c.name;
  }
  Decoder d;
  ASSERT_TRUE(d.ReadHeader(identification(2, 44100, 8, 11)).has_value());
  EXPECT_EQ(d.BufferSize(), 2048);
  // Only the identification header has been read, so audio is refused before its content matters.
  EXPECT_EQ(d.Decode(std::vector<uint8_t>{0}).error().Text(), "vorbis: missing headers");
}

// A setup header with one codebook given by its lengths, then minimal other sections.
std::vector<uint8_t> setupWith(const std::vector<int>& lengths, uint32_t floorType = 1) {
  bitWriter w;
  w.put(0, 8);  // one codebook
  // The sync pattern that opens a codebook, followed by its dimension count and its entry count.
  w.put(0x564342, 24);
  w.put(1, 16);
  w.put(lengths.size(), 24);
  w.put(0, 1);  // not ordered
  w.put(1, 1);  // sparse
  // The sparse form has a used flag before each entry, then the length minus one in five bits:
  // length 3 is written as 1 and then 2.
  for (int l : lengths) {
    w.put(l > 0, 1);
    if (l > 0) w.put(uint64_t(l - 1), 5);
  }
  w.put(0, 4);   // lookup type 0
  w.put(0, 6);   // one time value
  w.put(0, 16);
  w.put(0, 6);   // one floor
  w.put(floorType, 16);
  // floor 1: no partitions, multiplier 1, range bits 4
  w.put(0, 5);
  w.put(0, 2);
  w.put(4, 4);
  w.put(0, 6);   // one residue
  w.put(0, 16);
  // The residue begins and ends at 0, so it covers no coefficients.
  w.put(0, 24);
  w.put(0, 24);
  w.put(0, 24);
  w.put(0, 6);
  w.put(0, 8);
  w.put(0, 3);
  w.put(0, 1);
  w.put(0, 6);   // one mapping
  w.put(0, 16);
  w.put(0, 1);
  w.put(0, 1);
  w.put(0, 2);
  w.put(0, 8);
  w.put(0, 8);
  w.put(0, 8);
  w.put(0, 6);   // one mode
  w.put(0, 1);
  w.put(0, 16);
  w.put(0, 16);
  w.put(0, 8);
  // The closing bit must be set for the header to be valid.
  w.put(1, 1);   // framing
  return headerOf(5, w.bytes);
}

// Codewords go to the entries in order, each taking the lowest free place of its length. Lengths
// 1, 2, 3, 3 thus get 0, 10, 110 and 111, which is how the first row's bits split.
TEST(VorbisSetup, CodebookTreesAndCodewords) {
  struct Case {
    const char* name;
    std::vector<int> lengths;
    std::vector<uint32_t> bits;  // bits to read, first bit first
    std::vector<int32_t> entries;
  };
  const Case cases[] = {
      {"1 2 3 3", {1, 2, 3, 3}, {0, 1, 0, 1, 1, 0, 1, 1, 1}, {0, 1, 2, 3}},
      {"sparse", {2, 0, 2, 0, 1}, {0, 0, 0, 1, 1}, {0, 2, 4}},
      {"over-full keeps two", {1, 1, 1}, {0, 1}, {0, 1}},
      // a tree with a free place: the walk comes back to the root and ends with the bits
      {"free place", {2, 2, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 1}, {1, -1}},
  };
  for (const auto& c : cases) {
    Decoder d;
    ASSERT_TRUE(d.ReadHeader(identification(1, 44100, 8, 11)).has_value());
    // The whole header must be accepted first; the same book is then read alone, because the test
    // needs a codebook object to decode with.
    ASSERT_TRUE(d.ReadHeader(setupWith(c.lengths)).has_value()) << c.name;
    auto setup = setupWith(c.lengths);
    bitReader r;
    // The count takes exactly one byte, so the reader starts byte-aligned on the sync pattern.
    r.reset(std::span<const uint8_t>(setup).subspan(7 + 1));  // past the prefix and the book count
    codebook cb;
    ASSERT_TRUE(d.readCodebook(r, cb).has_value()) << c.name;
    // Unused bits of the last byte are zeros. The free-place row has exactly eight bits, so no
    // padding can be decoded as an entry.
    bitWriter w;
    for (uint32_t b : c.bits) w.put(b, 1);
    bitReader br;
    br.reset(w.bytes);
    for (int32_t want : c.entries) EXPECT_EQ(cb.DecodeScalar(br), want) << c.name;
  }
  Decoder d;
  ASSERT_TRUE(d.ReadHeader(identification(1, 44100, 8, 11)).has_value());
  // These lengths passed above, so the error comes from floor type 2.
  EXPECT_EQ(d.ReadHeader(setupWith({1, 2, 3, 3}, 2)).error().Text(), "vorbis: decoding error");
}

TEST(VorbisPacket, InverseMDCTMatchesItsDefinition) {
  for (int n : {16, 64, 256}) {
    // The tables depend on the block size and are built anew for each n. A block of n takes n / 2
    // coefficients and gives n samples.
    imdctLookup t;
    Decoder::initIMDCT(t, n);
    std::vector<float> x(static_cast<size_t>(n / 2)), out(static_cast<size_t>(n));
    for (int k = 0; k < n / 2; ++k) x[size_t(k)] = float(std::sin(0.37 * k + 1.0));
    // The transform gets a writable pointer to x, so the expected sums use a copy taken
    // beforehand.
    std::vector<float> in = x;
    Decoder::imdct(t, x.data(), out.data());
    double worst = 0;
    // The reference sum has no scale factor, so the fast transform must not apply one either.
    for (int i = 0; i < n; ++i) {
      double want = 0;
      for (int k = 0; k < n / 2; ++k)
        want += in[size_t(k)] * std::cos(2 * std::numbers::pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
      worst = std::max(worst, std::fabs(want - out[size_t(i)]));
    }
    EXPECT_LT(worst, 1e-4) << n;
  }
}

}  // namespace
}  // namespace vorn::audio::codec::vorbis::internal::vorbis
