/*
 * Checks the checksum, listing and unpacking of ZIP archives against zlib's crc32, a stored
 * archive laid out byte by byte here, and archives made by zip::Writer. An entry from zip::List
 * goes to Read or Unpack together with its archive's bytes, since the entry describes the data
 * without holding it. Broken inputs come largely from altering one part of a readable archive or
 * entry, so a failure can be tied to that part.
 */
#include "vorn/core/zip/zip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zip = vorn::core::zip;
namespace errs = vorn::core::errs;

namespace {

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The folded checksum is zlib's, at every length and alignment, and continues across pieces.
TEST(Zip, EntryChecksumsAreZlibs) {
  std::vector<uint8_t> buf(5000);
  uint32_t seed = 1;
  // The multiplication wraps modulo 2^32, which is defined for uint32_t, and bits 16 to 23 of the
  // state become the byte, so the buffer is the same in each run.
  for (uint8_t& b : buf) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t off : {0, 1, 7}) {
    // Length 0 covers the empty span; the furthest part ends at 7 + 299 = 306, well inside the
    // 5000 bytes.
    for (size_t n = 0; n < 300; ++n) {
      const auto part = std::span(buf).subspan(off, n);
      ASSERT_EQ(zip::CRC32(part), uint32_t(crc32(0, part.data(), uInt(part.size())))) << off << " " << n;
    }
    const auto big = std::span(buf).subspan(off, 4096 + 13);
    EXPECT_EQ(zip::CRC32(big), uint32_t(crc32(0, big.data(), uInt(big.size()))));
    // The checksum of the first 100 bytes starts the checksum of the remaining 4009, and the
    // result must equal one pass over all 4109.
    EXPECT_EQ(zip::CRC32(big.subspan(100), zip::CRC32(big.first(100))), zip::CRC32(big));
  }
}

// An entry of a stored (method 0) archive: what other tools write for small files.
std::vector<uint8_t> storedArchive(std::string_view name, std::string_view data, uint32_t crc, uint16_t flags = 0) {
  std::vector<uint8_t> a;
  // Numbers are written low byte first: p16(0x4b50) appends 50 and then 4b, and p32 writes its low
  // half before its high half.
  auto p16 = [&](uint32_t v) {
    a.push_back(uint8_t(v));
    a.push_back(uint8_t(v >> 8));
  };
  auto p32 = [&](uint32_t v) {
    p16(v & 0xffff);
    p16(v >> 16);
  };
  // The fields before the name take 30 bytes. Both sizes are data.size(), because stored data is
  // not compressed.
  p32(0x04034b50), p16(10), p16(flags), p16(0), p32(0), p32(crc), p32(uint32_t(data.size())), p32(uint32_t(data.size()));
  p16(uint32_t(name.size())), p16(0);
  a.insert(a.end(), name.begin(), name.end());
  a.insert(a.end(), data.begin(), data.end());
  // The end record needs this offset and the directory's size, so both are taken from the
  // archive's length as it grows. The entry's own header offset is 0, as its local header opens
  // the archive.
  const uint32_t cd = uint32_t(a.size());
  p32(0x02014b50), p16(10), p16(10), p16(flags), p16(0), p32(0), p32(crc), p32(uint32_t(data.size()));
  p32(uint32_t(data.size())), p16(uint32_t(name.size())), p16(0), p16(0), p16(0), p16(0), p32(0), p32(0);
  a.insert(a.end(), name.begin(), name.end());
  const uint32_t cdSize = uint32_t(a.size()) - cd;
  // With an empty comment this record is exactly 22 bytes, the length that the case without an end
  // record cuts off.
  p32(0x06054b50), p16(0), p16(0), p16(1), p16(1), p32(cdSize), p32(cd), p16(0);
  return a;
}

TEST(Zip, WrittenEntriesReadBackWholeAndInPieces) {
  zip::Writer w;
  std::string big(300000, 'x');
  // Each seventh byte becomes a letter (index 0 gives a, 7 gives h, 14 gives o), so misplaced
  // pieces would show in the comparison.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  ASSERT_TRUE(w.Add("a/big.txt", bytesOf(big)));
  ASSERT_TRUE(w.Add("empty", {}));
  const auto archive = w.Finish();
  auto list = zip::List(archive);
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Name, "a/big.txt");
  EXPECT_EQ((*list)[0].Size, big.size());
  EXPECT_TRUE(zip::PlainFile((*list)[0]));

  auto whole = zip::Read(archive, (*list)[0], big.size());
  ASSERT_TRUE(whole) << whole.error().Text();
  EXPECT_EQ(std::string(whole->begin(), whole->end()), big);
  // A limit of 0 is enough for an entry of no bytes.
  EXPECT_TRUE(zip::Read(archive, (*list)[1], 0)->empty());

  // Pieces add up to the entry; a limit below its size gives exactly one byte more.
  std::string pieces;
  int calls = 0;
  auto n = zip::Unpack(archive, (*list)[0], big.size(), [&](std::span<const uint8_t> b) -> errs::Status {
    pieces.append(b.begin(), b.end());
    ++calls;
    return {};
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, big.size());
  EXPECT_EQ(pieces, big);
  EXPECT_GT(calls, 1);
  auto capped = zip::Read(archive, (*list)[0], 1000);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 1001u);

  // The sink's error stops the unpacking.
  auto stopped = zip::Unpack(archive, (*list)[0], big.size(),
                             [](std::span<const uint8_t>) -> errs::Status { return std::unexpected(errs::Plain("stop")); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "stop");
}

TEST(Zip, BrokenArchivesAndEntries) {
  const std::string data = "stored bytes";
  const uint32_t crc = zip::CRC32(bytesOf(data));
  auto good = storedArchive("s.txt", data, crc);
  auto list = zip::List(good);
  ASSERT_TRUE(list);
  auto read = zip::Read(good, (*list)[0], 100);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(std::string(read->begin(), read->end()), data);

  struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    const char* err;
  };
  zip::Writer w;
  ASSERT_TRUE(w.Add("f", bytesOf(std::string(5000, 'q'))));
  auto deflated = w.Finish();
  auto cut = deflated;  // the deflate stream cut short: its central directory still points at it
  const auto entries = zip::List(deflated);
  ASSERT_TRUE(entries);
  const Case cases[] = {
      {"wrong checksum", storedArchive("s.txt", data, crc ^ 1), "zip: checksum error"},
      {"no end record", std::vector<uint8_t>(good.begin(), good.end() - 22), "zip: not a valid zip file"},
      {"too short", std::vector<uint8_t>(10, 0), "zip: not a valid zip file"},
      {"encrypted", storedArchive("s.txt", data, crc, 1), "zip: encrypted entries are not supported"},
  };
  for (const auto& c : cases) {
    auto l = zip::List(c.archive);
    // A broken archive may be refused while listing or only while reading; the expected text is
    // the same check in both places.
    if (!l) {
      EXPECT_EQ(l.error().Text(), c.err) << c.name;
      continue;
    }
    // The limit of 100 is above the 12 bytes of data, so the limit plays no part in the failure.
    auto r = zip::Read(c.archive, (*l)[0], 100);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.err) << c.name;
  }
  // An encrypted entry is no plain file either, and unpacks to nothing.
  const auto locked = storedArchive("s.txt", data, crc, 1);
  auto lockedList = zip::List(locked);
  ASSERT_TRUE(lockedList);
  EXPECT_FALSE(zip::PlainFile((*lockedList)[0]));
  EXPECT_FALSE(zip::Unpack(locked, (*lockedList)[0], 100, [](std::span<const uint8_t>) -> errs::Status {
    ADD_FAILURE() << "encrypted bytes given as the entry";
    return {};
  }));
  // Deflated data that stops early or is garbage.
  zip::Entry e = (*entries)[0];
  // The data starts after the 30 header bytes and the one-byte name. Its first two bytes stay, so
  // decoding begins normally and then meets the 0xff bytes.
  for (size_t i = 30 + 1 + 2; i < 30 + 1 + e.CompressedSize; ++i) cut[i] = 0xff;
  EXPECT_FALSE(zip::Read(cut, e, 10000));
  zip::Entry shorter = e;
  // Only the entry is changed here: the archive is whole, but the reader is told that the
  // compressed data ends after two bytes.
  shorter.CompressedSize = 2;
  EXPECT_FALSE(zip::Read(deflated, shorter, 10000));
}

}  // namespace
