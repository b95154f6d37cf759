// Aseprite files written byte by byte from the published format description, for the
// import tests and the fuzz seeds: a 128-byte header, then frames of typed chunks, all
// integers little-endian, strings as a 16-bit length and UTF-8 bytes. Independent of the
// package's own writer, so the reader is checked against the format, not against itself.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::art::testing {

// Byte builder whose calls chain. Integers go out low byte first and are cut to their width, so
// u16(0x1234) appends 34 12 and higher bits are dropped without complaint.
struct AseBytes {
  std::vector<uint8_t> b;
  AseBytes& u8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  AseBytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  AseBytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  AseBytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // The length is a byte count cut to 16 bits, while the whole string is appended.
  AseBytes& str(const std::string& s) {
    u16(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  AseBytes& raw(const std::vector<uint8_t>& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
};

struct AseChunk {
  uint16_t type = 0;
  std::vector<uint8_t> body;
};

// Setting a count to a wrong value lets a test build a frame whose header disagrees with its
// chunks.
struct AseFrame {
  uint16_t duration = 100;
  std::vector<AseChunk> chunks;
  // Overrides of the frame header's counts (-1: the real count in the new field).
  int64_t oldCount = -1, newCount = -1;
};

struct AseFile {
  uint16_t width = 4, height = 4, depth = 32;
  uint32_t flags = 3;
  uint16_t speed = 100;
  uint8_t transparent = 0;
  uint16_t colors = 0;
  std::vector<AseFrame> frames;
  int64_t sizeDelta = 0;  // added to the header's file size field

  // Builds the frames first, because the header needs their total length. Size fields include
  // their own headers: 6 bytes for a chunk and 16 for a frame, so a file with one empty frame is
  // 128 + 16 = 144 bytes long.
  std::vector<uint8_t> bytes() const {
    AseBytes body;
    for (const AseFrame& f : frames) {
      AseBytes fb;
      for (const AseChunk& c : f.chunks) fb.u32(uint32_t(6 + c.body.size())).u16(c.type).raw(c.body);
      const uint32_t n = uint32_t(f.chunks.size());
      body.u32(uint32_t(16 + fb.b.size())).u16(0xF1FA);
      body.u16(f.oldCount >= 0 ? uint32_t(f.oldCount) : std::min<uint32_t>(n, 0xffff));
      body.u16(f.duration).zeros(2).u32(f.newCount >= 0 ? uint32_t(f.newCount) : n).raw(fb.b);
    }
    AseBytes h;
    // The sum is signed, so a negative delta works: -1 on a 144-byte file claims 143.
    h.u32(uint32_t(int64_t(128 + body.b.size()) + sizeDelta)).u16(0xA5E0).u16(uint32_t(frames.size())).u16(width).u16(height);
    // The zero runs fill the header up to exactly 128 bytes, and the two ones are the pixel aspect
    // ratio.
    h.u16(depth).u32(flags).u16(speed).zeros(8).u8(transparent).zeros(3).u16(colors).u8(1).u8(1).zeros(92);
    h.raw(body.b);
    return h.b;
  }
};

// The two zero fields after level are ones the importer skips.
inline AseChunk AseLayer(uint16_t flags, uint16_t type, uint16_t level, const std::string& name, uint16_t blend = 0,
                         uint8_t opacity = 255) {
  AseBytes b;
  b.u16(flags).u16(type).u16(level).u16(0).u16(0).u16(blend).u8(opacity).zeros(3).str(name);
  return {0x2004, b.b};
}
// Type 0, uncompressed. The pixels are not checked against w and h, so a mismatched size can be
// built on purpose.
inline AseChunk AseRawCel(uint16_t layer, int16_t x, int16_t y, uint16_t w, uint16_t h, const std::vector<uint8_t>& px,
                          uint8_t opacity = 255) {
  AseBytes b;
  b.u16(layer).u16(uint16_t(x)).u16(uint16_t(y)).u8(opacity).u16(0).u16(0).zeros(5).u16(w).u16(h).raw(px);
  return {0x2005, b.b};
}
// compressBound gives the worst-case size; compress2 then sets n to the bytes really used and the
// buffer is cut to that.
inline std::vector<uint8_t> AseDeflate(const std::vector<uint8_t>& px) {
  uLongf n = compressBound(uLong(px.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, px.data(), uLong(px.size()), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}
inline AseChunk AseZipCel(uint16_t layer, int16_t x, int16_t y, uint16_t w, uint16_t h, const std::vector<uint8_t>& px) {
  AseBytes b;
  b.u16(layer).u16(uint16_t(x)).u16(uint16_t(y)).u8(255).u16(2).u16(0).zeros(5).u16(w).u16(h).raw(AseDeflate(px));
  return {0x2005, b.b};
}
// Type 1 has a frame number in place of size and pixels.
inline AseChunk AseLinkedCel(uint16_t layer, uint16_t frame, int16_t x = 0, int16_t y = 0) {
  AseBytes b;
  b.u16(layer).u16(uint16_t(x)).u16(uint16_t(y)).u8(255).u16(1).u16(0).zeros(5).u16(frame);
  return {0x2005, b.b};
}
struct AseEntry {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  std::string name = {};
};
// A non-zero size declares more entries than are listed: two entries with size 4 write the range 0
// to 1 and leave 2 and 3 to the reader.
inline AseChunk AsePalette(const std::vector<AseEntry>& entries, uint32_t size = 0) {
  AseBytes b;
  const uint32_t n = size ? size : uint32_t(entries.size());
  b.u32(n).u32(0).u32(uint32_t(entries.size()) - 1).zeros(8);
  for (const AseEntry& e : entries) {
    b.u16(e.name.empty() ? 0 : 1).u8(e.r).u8(e.g).u8(e.b).u8(e.a);
    if (!e.name.empty()) b.str(e.name);
  }
  return {0x2019, b.b};
}
// Writes a single packet. A full palette of 256 colours is stored as count 0, since the count has
// one byte.
inline AseChunk AseOldPalette(uint16_t type, uint8_t skip, const std::vector<std::array<uint8_t, 3>>& rgb) {
  AseBytes b;
  b.u16(1).u8(skip).u8(uint32_t(rgb.size() & 0xff));
  for (const auto& c : rgb) b.u8(c[0]).u8(c[1]).u8(c[2]);
  return {type, b.b};
}
struct AseTagSpec {
  uint16_t from = 0, to = 0;
  uint8_t dir = 0;
  uint16_t repeat = 0;
  std::string name;
};
inline AseChunk AseTags(const std::vector<AseTagSpec>& tags) {
  AseBytes b;
  b.u16(uint32_t(tags.size())).zeros(8);
  // The ten zero bytes before the name are skipped by the importer.
  for (const AseTagSpec& t : tags) b.u16(t.from).u16(t.to).u8(t.dir).u16(t.repeat).zeros(6).zeros(4).str(t.name);
  return {0x2018, b.b};
}
struct AseKey {
  uint32_t frame = 0;
  int32_t x = 0, y = 0;
  uint32_t w = 1, h = 1;
  int32_t px = 0, py = 0;
};
// Flag 1 adds 16 zero bytes of nine-patch data per key and flag 2 adds the pivot, given relative
// to the key's x and y. Other flag bits are written but add no data, which allows tests of unknown
// flags.
inline AseChunk AseSlice(const std::string& name, uint32_t flags, const std::vector<AseKey>& keys) {
  AseBytes b;
  b.u32(uint32_t(keys.size())).u32(flags).u32(0).str(name);
  for (const AseKey& k : keys) {
    b.u32(k.frame).u32(uint32_t(k.x)).u32(uint32_t(k.y)).u32(k.w).u32(k.h);
    if (flags & 1) b.zeros(16);
    if (flags & 2) b.u32(uint32_t(k.px)).u32(uint32_t(k.py));
  }
  return {0x2022, b.b};
}

}  // namespace vorn::art::testing
