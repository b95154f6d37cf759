/*
 * Writes zip archives in memory and reads them back. The writer appends each entry as header,
 * deflated data and descriptor while remembering its checksum, sizes and offset, from which Finish
 * builds the directory at the end. Reading goes the other way: List finds the directory from the
 * archive's tail, and each entry it returns leads Unpack to the local header and data. Unpack
 * streams pieces to a sink under a size limit, and Read collects them into one vector. Both
 * directions share the checksum routine, which uses carry-less multiplication where the processor
 * has it and zlib otherwise.
 */
#include "vorn/core/zip/zip.hpp"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace vorn::core::zip {


namespace {

// Little-endian, and bits above the low 16 are dropped: 0x1234 is written as 34 12.
void zipPut16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void zipPut32(std::vector<uint8_t>& b, uint32_t v) {
  zipPut16(b, v & 0xffff);
  zipPut16(b, v >> 16);
}
// No bounds check here: callers must have made sure that the bytes read lie inside the span.
uint32_t zipGet16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t zipGet32(std::span<const uint8_t> b, size_t at) { return zipGet16(b, at) | zipGet16(b, at + 2) << 16; }

errs::Error zipFormat() { return errs::Plain("zip: not a valid zip file"); }

constexpr uint32_t kZipLocal = 0x04034b50, kZipCentral = 0x02014b50, kZipEnd = 0x06054b50, kZipDesc = 0x08074b50;
constexpr uint16_t kZipFlagDescriptor = 0x0008;
constexpr uint16_t kZipFlagEncrypted = 0x0001;

#if defined(__x86_64__)
// CRC-32 of whole 16-byte blocks (at least 64 bytes) by carry-less multiplication: four
// 128-bit lanes folded 64 bytes at a time, then into one lane, then reduced to 32 bits
// (Barrett), with the reflected constants of the ZIP polynomial. It is the checksum
// zlib computes, four to five times faster on the entries of an archive.
#define VORN_ZIP_TARGET __attribute__((target("pclmul,sse4.1")))
VORN_ZIP_TARGET inline __m128i zipLoad(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// One 128-bit lane folded over the next block by the constants in k.
VORN_ZIP_TARGET inline __m128i zipFold(__m128i acc, __m128i next, __m128i k) {
  // The low half is multiplied by the low constant and the high half by the high one; both
  // products are then xored into the next block.
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), next), lo);
}
// len must be a multiple of 16 and at least 64. crc is the raw register, without the inversions
// zlib applies before and after, so the caller has to do them.
VORN_ZIP_TARGET uint32_t zipFoldCRC(const uint8_t* buf, size_t len, uint32_t crc) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = zipLoad(buf), x2 = zipLoad(buf + 16), x3 = zipLoad(buf + 32), x4 = zipLoad(buf + 48);
  // The running checksum enters by being xored into the first four bytes.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64, len -= 64;
  // With len 160, the first 64 bytes are loaded above, this loop folds 64 more, and the last 32 go
  // through two single folds below.
  for (; len >= 64; buf += 64, len -= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00), x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00), x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), x5), zipLoad(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, x0, 0x11), x6), zipLoad(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, x0, 0x11), x7), zipLoad(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, x0, 0x11), x8), zipLoad(buf + 48));
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // The lanes are merged in buffer order, since each fold carries the sum 16 bytes ahead to where
  // the next lane begins.
  x1 = zipFold(zipFold(zipFold(x1, x2, x0), x3, x0), x4, x0);
  for (; len >= 16; buf += 16, len -= 16) x1 = zipFold(x1, zipLoad(buf), x0);
  // Byte shifts of the whole register are written as 64-bit lane shifts by a register
  // count: the immediate forms do not survive the checked builds' instrumentation.
  const __m128i zero = _mm_setzero_si128(), by32 = _mm_cvtsi32_si128(32);
  // Shifts the register right by four bytes: 32-bit lanes a b c d become b c d 0. The unpack
  // brings c over to the low half, which a shift within 64-bit lanes would lose.
  auto right4 = [](__m128i v, __m128i z, __m128i n) {
    return _mm_or_si128(_mm_srl_epi64(v, n), _mm_sll_epi64(_mm_unpackhi_epi64(v, z), n));
  };
  // The low half is multiplied and xored onto the high half, then the lowest 32 bits likewise onto
  // the rest, before the Barrett step.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_unpackhi_epi64(x1, zero), x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = right4(x1, zero, by32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x10), x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(x1, x2));
  // The remainder is left in the second 32-bit lane.
  return lanes[1];
}
#undef VORN_ZIP_TARGET
#endif

}  // namespace

uint32_t CRC32(std::span<const uint8_t> data, uint32_t crc) {
  const uint8_t* p = data.data();
  size_t n = data.size();
#if defined(__x86_64__)
  // The processor is asked once; later calls reuse the answer.
  static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folding && n >= 64) {
    // Only whole blocks are folded: of 100 bytes, 96 go to the fold and the last 4 to zlib, which
    // continues from the folded checksum.
    const size_t blocks = n & ~size_t(15);
    crc = ~zipFoldCRC(p, blocks, ~crc);
    p += blocks, n -= blocks;
  }
#endif
  return uint32_t(crc32(crc, p, uInt(n)));
}

errs::Status Writer::Add(std::string_view name, std::span<const uint8_t> data) {
  // Sizes and offsets go into 32-bit fields and the name length into a 16-bit one, so larger
  // values are refused before a byte is written.
  if (data.size() > 0xffffffffu || out_.size() > 0xffffffffu || name.size() > 0xffff)
    return std::unexpected(errs::Plain("zip: entry too large"));
  entry e{.name = std::string(name), .crc = 0, .csize = 0, .usize = uint32_t(data.size()), .offset = uint32_t(out_.size())};
  zipPut32(out_, kZipLocal);
  zipPut16(out_, 20);
  // This flag tells readers that the checksum and sizes follow the data, as they aren't known yet.
  zipPut16(out_, kZipFlagDescriptor);
  zipPut16(out_, Z_DEFLATED);
  zipPut32(out_, 0);  // time and date
  zipPut32(out_, 0);  // crc, sizes: in the descriptor
  zipPut32(out_, 0);
  zipPut32(out_, 0);
  zipPut16(out_, uint32_t(name.size()));
  zipPut16(out_, 0);
  out_.insert(out_.end(), name.begin(), name.end());
  z_stream z{};
  // Negative window bits make zlib write a raw deflate stream without its own header and trailer,
  // as zip requires. Unpack passes the same value.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(errs::Plain("zip: deflate failed"));
  const size_t start = out_.size();
  // deflateBound gives the worst case, so a single Z_FINISH call can complete the stream; the
  // excess is cut off afterwards. The output pointer is taken after the resize, which may move the
  // buffer.
  out_.resize(start + deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out_.data() + start;
  z.avail_out = uInt(out_.size() - start);
  const int r = deflate(&z, Z_FINISH);
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return std::unexpected(errs::Plain("zip: deflate failed"));
  out_.resize(start + written);
  e.csize = uint32_t(written);
  e.crc = CRC32(data);
  zipPut32(out_, kZipDesc);
  zipPut32(out_, e.crc);
  zipPut32(out_, e.csize);
  zipPut32(out_, e.usize);
  // Recorded only once the data is complete, so Finish never lists an entry whose compression
  // failed.
  entries_.push_back(std::move(e));
  return {};
}

// Moves the buffer out, so call it once, after the last Add.
std::vector<uint8_t> Writer::Finish() {
  const uint32_t cdStart = uint32_t(out_.size());
  for (const entry& e : entries_) {
    zipPut32(out_, kZipCentral);
    zipPut16(out_, 3u << 8 | 20);  // made on Unix, so the external attributes carry a mode
    zipPut16(out_, 20);
    zipPut16(out_, kZipFlagDescriptor);
    zipPut16(out_, Z_DEFLATED);
    zipPut32(out_, 0);
    zipPut32(out_, e.crc);
    zipPut32(out_, e.csize);
    zipPut32(out_, e.usize);
    zipPut16(out_, uint32_t(e.name.size()));
    zipPut16(out_, 0);
    zipPut16(out_, 0);
    zipPut16(out_, 0);
    zipPut16(out_, 0);
    // A regular file with mode 0644, in the upper 16 bits where PlainFile looks for it.
    zipPut32(out_, 0100644u << 16);
    zipPut32(out_, e.offset);
    out_.insert(out_.end(), e.name.begin(), e.name.end());
  }
  const uint32_t cdSize = uint32_t(out_.size()) - cdStart;
  zipPut32(out_, kZipEnd);
  zipPut16(out_, 0);
  zipPut16(out_, 0);
  zipPut16(out_, uint32_t(entries_.size()));
  zipPut16(out_, uint32_t(entries_.size()));
  zipPut32(out_, cdSize);
  zipPut32(out_, cdStart);
  zipPut16(out_, 0);
  return std::move(out_);
}

errs::Result<std::vector<Entry>> List(std::span<const uint8_t> a) {
  if (a.size() < 22) return std::unexpected(zipFormat());
  size_t end = a.size() - 22;
  // The end record is 22 bytes plus a comment of at most 65535, which bounds the backward search.
  // An archive of 100000 bytes is searched from offset 99978 down to 34443.
  const size_t lowest = a.size() > 22 + 65535 ? a.size() - 22 - 65535 : 0;
  while (zipGet32(a, end) != kZipEnd) {
    if (end == lowest) return std::unexpected(zipFormat());
    --end;
  }
  const uint32_t count = zipGet16(a, end + 10), cdSize = zipGet32(a, end + 12), cdOff = zipGet32(a, end + 16);
  // Added in 64 bits, because two 32-bit values could wrap and pass the check.
  if (uint64_t(cdOff) + cdSize > end) return std::unexpected(zipFormat());
  std::vector<Entry> out;
  size_t at = cdOff;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > uint64_t(cdOff) + cdSize || zipGet32(a, at) != kZipCentral) return std::unexpected(zipFormat());
    const uint32_t nameLen = zipGet16(a, at + 28), extraLen = zipGet16(a, at + 30), commentLen = zipGet16(a, at + 32);
    // The fixed 46 bytes were checked above; the variable parts must fit in the directory too
    // before the name is read.
    if (at + 46 + nameLen + extraLen + commentLen > uint64_t(cdOff) + cdSize) return std::unexpected(zipFormat());
    Entry e;
    e.MadeBy = uint16_t(zipGet16(a, at + 4));
    e.Flags = uint16_t(zipGet16(a, at + 8));
    e.Method = uint16_t(zipGet16(a, at + 10));
    e.CRC = zipGet32(a, at + 16);
    e.CompressedSize = zipGet32(a, at + 20);
    e.Size = zipGet32(a, at + 24);
    e.External = zipGet32(a, at + 38);
    e.HeaderOffset = zipGet32(a, at + 42);
    e.Name.assign(reinterpret_cast<const char*>(a.data() + at + 46), nameLen);
    out.push_back(std::move(e));
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

bool PlainFile(const Entry& e) {
  if (!e.Name.empty() && e.Name.back() == '/') return false;
  if (e.Flags & kZipFlagEncrypted) return false;
  // A high byte of 3 means the entry was made on Unix. Mode 0100644 passes, a symbolic link
  // (0120777) fails on its type, and 0104755 fails on its setuid bit. A type of 0 is accepted as
  // no type given.
  if ((e.MadeBy >> 8) == 3) {
    const uint32_t mode = e.External >> 16;
    const uint32_t type = mode & 0170000;
    return (type == 0 || type == 0100000) && (mode & 07000) == 0;
  }
  return (e.External & 0x10) == 0;  // the DOS directory attribute
}

// Delivers at most limit + 1 bytes, so a total above limit tells the caller that the entry is too
// large. A total that differs from the stated size is not an error here; the caller has to
// compare.
errs::Result<uint64_t> Unpack(std::span<const uint8_t> a, const Entry& e, uint64_t limit, const Sink& sink) {
  // Encrypted data read as plain would be garbage passed off as the entry.
  if (e.Flags & kZipFlagEncrypted) return std::unexpected(errs::Plain("zip: encrypted entries are not supported"));
  const uint64_t at = e.HeaderOffset;
  if (at + 30 > a.size() || zipGet32(a, at) != kZipLocal) return std::unexpected(zipFormat());
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the directory's.
  const uint64_t data = at + 30 + zipGet16(a, at + 26) + zipGet16(a, at + 28);
  if (data + e.CompressedSize > a.size()) return std::unexpected(zipFormat());
  const std::span<const uint8_t> in = a.subspan(size_t(data), size_t(e.CompressedSize));
  uint64_t total = 0;
  uint32_t crc = 0;
  bool ended = false;
  const auto emit = [&](std::span<const uint8_t> b) -> errs::Status {
    crc = CRC32(b, crc);
    total += b.size();
    return sink(b);
  };
  if (e.Method == 0) {
    constexpr size_t piece = 64 << 10;
    // With limit 10 and a stored entry of 50 bytes, 11 are delivered, ended stays false and the
    // checksum isn't compared.
    const uint64_t n = std::min<uint64_t>(in.size(), limit + 1);
    for (uint64_t off = 0; off < n;) {
      const size_t k = size_t(std::min<uint64_t>(n - off, piece));
      if (auto ok = emit(in.subspan(size_t(off), k)); !ok) return std::unexpected(ok.error());
      off += k;
    }
    ended = total == in.size();
  } else if (e.Method == Z_DEFLATED) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::unexpected(errs::Plain("zip: inflate failed"));
    // Frees the inflate state on each way out, including an error from the sink.
    struct ender {
      z_stream* z;
      ~ender() { inflateEnd(z); }
    } guard{&z};
    // One byte more than the stated size, up to 64 KiB: an entry of 100 bytes gets a buffer of
    // 101.
    std::vector<uint8_t> out(size_t(std::min<uint64_t>(64 << 10, std::max<uint64_t>(e.Size, 1) + 1)));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    while (total <= limit) {
      // The loop condition keeps total at or below limit, so there is room for at least one byte.
      const size_t room = size_t(std::min<uint64_t>(out.size(), limit + 1 - total));
      z.next_out = out.data();
      z.avail_out = uInt(room);
      const int r = inflate(&z, Z_NO_FLUSH);
      const size_t got = room - z.avail_out;
      if (got > 0)
        if (auto ok = emit(std::span<const uint8_t>(out).first(got)); !ok) return std::unexpected(ok.error());
      if (r == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Z_BUF_ERROR means zlib could make no progress; with no output either, the input ended
      // before the stream did.
      if (r != Z_OK && !(r == Z_BUF_ERROR && got > 0)) {
        if (r == Z_BUF_ERROR) return std::unexpected(errs::Plain("unexpected EOF"));
        return std::unexpected(errs::Plain("flate: corrupt input"));
      }
    }
  } else {
    return std::unexpected(errs::Plain("zip: unsupported compression algorithm"));
  }
  if (ended && total == e.Size && crc != e.CRC) return std::unexpected(errs::Plain("zip: checksum error"));
  return total;
}

errs::Result<std::vector<uint8_t>> Read(std::span<const uint8_t> a, const Entry& e, uint64_t limit) {
  std::vector<uint8_t> out;
  // The stated size is only a hint for the reservation, capped by the limit.
  out.reserve(size_t(std::min<uint64_t>(limit + 1, e.Size)));
  auto n = Unpack(a, e, limit, [&](std::span<const uint8_t> b) -> errs::Status {
    out.insert(out.end(), b.begin(), b.end());
    return {};
  });
  if (!n) return std::unexpected(n.error());
  // Returned uncut and without an error: the caller recognises an oversized entry by a result
  // longer than limit.
  if (out.size() > limit) return out;
  // Unpack compared the checksum of a whole entry of the stated size; one of another size
  // (a stream that ended early or late, a stored entry cut short) is as broken as a wrong
  // checksum.
  if (out.size() != e.Size) return std::unexpected(errs::Plain("zip: checksum error"));
  return out;
}

}  // namespace vorn::core::zip
