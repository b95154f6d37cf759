// What the remote-example tests share: a published example (files, its ZIP archive and
// its manifest) and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "vorn/core/zip/zip.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample::testing {

namespace fs = std::filesystem;

// Manifest puts this digest text beside each file and the archive, and digestOK later reads it, so
// it has to come out as 64 lower-case hex digits for an unchanged manifest to validate.
inline std::string Sha(std::string_view s) {
  const auto d = core::digest::Of(s);
  return core::strs::HexEncode(d.data(), d.size());
}

// The span points into the caller's text and owns nothing, so that text has to outlive every use
// of the span.
inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One published example: its files, the archive made of them, the manifest naming both.
struct Published {
  // URL, ArchiveURL and the manifest's origin are built from this field at the time of the call,
  // so changing it moves all three together and the same-origin rules still hold.
  std::string Origin = "https://examples.test";
  std::string Path = "/platformer/manifest.json";
  std::string ID = "platformer", Version = "1.2.0";
  // The map sorts by byte value, so Zip and Manifest both walk LICENSE, audio/jump.mp3,
  // project.vorn, scenes/main.vnscene. The four sizes add up to 455 bytes, which matters to tests
  // that work close to a size limit.
  std::map<std::string, std::string> Files = {
      {"project.vorn", "project \"Platformer\" {\n}\n"},
      {"scenes/main.vnscene", "scene \"main\" {\n}\n"},
      {"audio/jump.mp3", std::string(400, '\x11')},
      {"LICENSE", "Free to use.\n"},
  };

  std::string URL() const { return Origin + Path; }
  std::string ArchiveURL() const { return Origin + "/platformer/example.zip"; }

  std::string Zip() const {
    vorn::core::zip::Writer w;
    for (const auto& [p, data] : Files) EXPECT_TRUE(w.Add(p, Bytes(data)));
    const auto z = w.Finish();
    return std::string(z.begin(), z.end());
  }

  // The archive bytes come from the caller, so the size and digest written here describe exactly
  // what the test holds. Change Files before calling Zip and Manifest, or the two will disagree.
  internal::json Manifest(const std::string& zip) const {
    internal::json files = internal::json::array();
    for (const auto& [p, data] : Files) files.push_back({{"path", p}, {"size", data.size()}, {"sha256", Sha(data)}});
    return {{"format", 1},
            {"exampleID", ID},
            {"version", Version},
            {"engine", {{"min", "1.0.0"}, {"maxExclusive", "2.0.0"}}},
            {"entryScene", "scenes/main.vnscene"},
            {"requiredModules", {"render2d"}},
            {"files", files},
            {"archive", {{"url", ArchiveURL()}, {"size", zip.size()}, {"sha256", Sha(zip)}}},
            {"license", "MIT"},
            {"origin", Origin}};
  }
};

// A ZIP archive written field by field, so a test can make every lie an archive can tell.
struct ZipEntry {
  std::string Name{}, Data{};
  bool Deflate = true;
  uint16_t MadeBy = 3 << 8 | 20;
  // The upper 16 bits carry the Unix mode; 0100644 is a regular file, and another type here turns
  // the entry into, say, a symbolic link.
  uint32_t External = 0100644u << 16;
  uint16_t Flags = 0;
  std::optional<uint32_t> Size{}, CompressedSize{};  // what the central directory claims
};

struct ZipLayout {
  std::string Prefix{};        // bytes in front of the first local header
  // With a 10-byte Prefix the first entry's offset is written as 10 when this is set and as 0 when
  // it is not.
  bool AdjustOffsets = false;  // offsets counted from the start of the file (self-extracting)
  std::string Comment{}, Trailer{};  // the end record's comment; bytes after it
  std::optional<uint16_t> Total{}, OnDisk{}, Disk{};
  std::optional<uint32_t> DirSize{}, DirOffset{};
  std::string BeforeEnd{};     // bytes between the central directory and the end record
};

// ZIP numbers are little-endian, so the low byte goes first: 0x1234 becomes 34 12.
inline void put16(std::string& o, uint32_t v) {
  o += char(v & 0xff);
  o += char(v >> 8 & 0xff);
}
inline void put32(std::string& o, uint32_t v) {
  put16(o, v & 0xffff);
  put16(o, v >> 16);
}

// Local headers with their data collect in body and directory records in dir, so each record can
// note its header's offset while body grows. The overrides touch the directory and the end record;
// local headers keep the real sizes.
inline std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipLayout& l = {}) {
  std::string body, dir;
  const uint32_t base = l.AdjustOffsets ? uint32_t(l.Prefix.size()) : 0;
  for (const ZipEntry& e : entries) {
    std::string stored = e.Data;
    if (e.Deflate) {
      z_stream z{};
      // Negative window bits give raw deflate data without the zlib header and checksum, which is
      // the form ZIP method 8 stores.
      deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // deflateBound is the worst case for this input, so a single deflate call with Z_FINISH has
      // room to complete; total_out then trims the buffer.
      std::string out(deflateBound(&z, uLong(e.Data.size())), '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.Data.data()));
      z.avail_in = uInt(e.Data.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      stored = out;
    }
    // The checksum covers the uncompressed data, whichever method stores it.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), uInt(e.Data.size())));
    const uint32_t offset = base + uint32_t(body.size());
    const uint16_t method = e.Deflate ? 8 : 0;
    body += "PK\x03\x04";
    put16(body, 20);
    put16(body, e.Flags);
    put16(body, method);
    put32(body, 0);
    put32(body, crc);
    put32(body, uint32_t(stored.size()));
    put32(body, uint32_t(e.Data.size()));
    put16(body, uint32_t(e.Name.size()));
    put16(body, 0);
    body += e.Name + stored;
    dir += "PK\x01\x02";
    put16(dir, e.MadeBy);
    put16(dir, 20);
    put16(dir, e.Flags);
    put16(dir, method);
    put32(dir, 0);
    put32(dir, crc);
    put32(dir, e.CompressedSize.value_or(uint32_t(stored.size())));
    put32(dir, e.Size.value_or(uint32_t(e.Data.size())));
    put16(dir, uint32_t(e.Name.size()));
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, e.External);
    put32(dir, offset);
    dir += e.Name;
  }
  std::string out = l.Prefix + body + dir + l.BeforeEnd;
  out += "PK\x05\x06";
  put16(out, l.Disk.value_or(0));
  put16(out, 0);
  // A lone Total override changes both counts so they still agree; setting OnDisk as well makes
  // them differ.
  put16(out, l.OnDisk.value_or(l.Total.value_or(uint16_t(entries.size()))));
  put16(out, l.Total.value_or(uint16_t(entries.size())));
  // BeforeEnd is left out of the size and offset, so filling it opens a gap between the
  // directory's stated end and the end record.
  put32(out, l.DirSize.value_or(uint32_t(dir.size())));
  put32(out, l.DirOffset.value_or(base + uint32_t(body.size())));
  put16(out, uint32_t(l.Comment.size()));
  return out + l.Comment + l.Trailer;
}

struct ScratchDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array, not
    // a pointer to a literal.
    char tmpl[] = "/tmp/vorn-remoteexample-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    // The error code overload keeps a failed cleanup from throwing; the error is dropped.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void Write(const fs::path& p, std::string_view data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  // A file that cannot be opened reads as an empty string, so a test that cares about existence
  // has to check that separately.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace vorn::project::remoteexample::testing
