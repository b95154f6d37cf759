/*
 * Checks the page layer on streams built in memory, without any Vorbis data. oggPage makes a page
 * with a valid or deliberately broken checksum, file wraps the bytes as a source, and the tests
 * read them back through oggReader. They cover the CRC, joining a packet over pages, the length
 * scan and the error texts.
 */
#include "vorn/audio/codec/vorbis/internal/oggvorbis/oggvorbis.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "vorn/audio/codec/codec.hpp"

namespace vorn::audio::codec::vorbis::internal::oggvorbis {
namespace {

// One Ogg page around the given lacing values and body.
std::vector<uint8_t> oggPage(uint8_t flags, int64_t granule, const std::vector<uint8_t>& lacing,
                             const std::vector<uint8_t>& body, bool breakCrc = false) {
  // Follows the layout readHeader parses: the granule at byte 6, the checksum at 22, the segment
  // count at 26.
  std::vector<uint8_t> p = {'O', 'g', 'g', 'S', 0, flags};
  for (int i = 0; i < 8; ++i) p.push_back(uint8_t(uint64_t(granule) >> (8 * i)));
  for (int i = 0; i < 12; ++i) p.push_back(0);  // serial, sequence, checksum
  p.push_back(uint8_t(lacing.size()));
  p.insert(p.end(), lacing.begin(), lacing.end());
  p.insert(p.end(), body.begin(), body.end());
  // Summed while the checksum bytes are still zero, as the reader does. Flipping one bit is enough
  // to make the page fail.
  uint32_t crc = Crc(0, p) ^ (breakCrc ? 1u : 0u);
  std::memcpy(&p[22], &crc, 4);
  return p;
}

std::shared_ptr<vfs::File> file(std::vector<uint8_t> b) { return std::make_shared<codec::BytesFile>(std::move(b)); }

TEST(Ogg, CrcOfKnownInput) {
  // the CRC of "OggS" with this polynomial, MSB first, no inversions
  const uint8_t s[] = {'O', 'g', 'g', 'S'};
  EXPECT_EQ(Crc(0, s), 0x5fb0a94fu);
}

TEST(Ogg, PacketSpanningThreePagesIsOnePacket) {
  std::vector<uint8_t> big(600);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  std::vector<uint8_t> stream;
  auto add = [&](std::vector<uint8_t> p) { stream.insert(stream.end(), p.begin(), p.end()); };
  add(oggPage(0, -1, {255}, std::vector<uint8_t>(big.begin(), big.begin() + 255)));
  add(oggPage(1, -1, {255}, std::vector<uint8_t>(big.begin() + 255, big.begin() + 510)));
  std::vector<uint8_t> tail(big.begin() + 510, big.end());
  tail.push_back(42);
  // The lacing 90, 1 ends the 600-byte packet (255 + 255 + 90) and adds a one-byte packet, so
  // lastPacket must stay false until the second one is out.
  add(oggPage(1 | 4, 1000, {90, 1}, tail));
  oggReader r(file(stream));
  auto p1 = r.NextPacket();
  ASSERT_TRUE(p1.has_value()) << p1.error().Text();
  EXPECT_EQ(std::vector<uint8_t>(p1->begin(), p1->end()), big);
  EXPECT_FALSE(r.lastPacket());
  auto p2 = r.NextPacket();
  ASSERT_TRUE(p2.has_value());
  EXPECT_EQ(p2->size(), 1u);
  EXPECT_TRUE(r.lastPacket());
  auto p3 = r.NextPacket();
  EXPECT_TRUE(vfs::Is(p3.error(), vfs::EndOfData()));
}

TEST(Ogg, ChecksumsAndTheLengthScan) {
  std::vector<uint8_t> stream;
  auto add = [&](std::vector<uint8_t> p) { stream.insert(stream.end(), p.begin(), p.end()); };
  add(oggPage(0, 0, {3}, {1, 2, 3}));
  add(oggPage(0, 4096, {2}, {4, 5}, /*breakCrc=*/true));
  add(oggPage(0, 8192, {1}, {6}));  // no last-page bit anywhere
  // the length scan passes over the broken page and reads the last granule
  oggReader r(file(stream));
  // LastPosition reads headers only, so the bad checksum goes unnoticed here; NextPacket below
  // loads the body and reports it.
  auto len = r.LastPosition();
  ASSERT_TRUE(len.has_value());
  EXPECT_EQ(*len, 8192);
  ASSERT_TRUE(r.seekStart().has_value());
  EXPECT_TRUE(r.NextPacket().has_value());
  EXPECT_EQ(r.NextPacket().error().Text(), "ogg: wrong checksum");

  struct Case {
    std::vector<uint8_t> data;
    const char* msg;
  };
  auto badVersion = oggPage(0, 0, {1}, {1});
  badVersion[4] = 1;
  // Two body bytes are missing, so the end falls inside a page and must not look like a normal
  // finish.
  auto cut = oggPage(0, 0, {4}, {1, 2, 3, 4});
  cut.resize(cut.size() - 2);
  for (const Case& c : {Case{{'O', 'g', 'g', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                              "ogg: missing capture pattern"},
                        Case{badVersion, "ogg: unsupported version"}, Case{cut, "unexpected EOF"}}) {
    oggReader rr(file(c.data));
    EXPECT_EQ(rr.NextPacket().error().Text(), c.msg);
  }
}

}  // namespace
}  // namespace vorn::audio::codec::vorbis::internal::oggvorbis
