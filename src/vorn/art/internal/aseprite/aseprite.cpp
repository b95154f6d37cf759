/*
 * Reads and writes Aseprite's little-endian byte layout in memory. Going in, ReadHeader takes the
 * fixed fields, then ReadFrames proves the bounds of a frame and of a chunk before the payload
 * reaches the callback, which can pick it apart with Reader and hand compressed pixels to
 * InflateExact. Going out, Output collects bytes under a limit, Chunk fills in a size once its
 * body is written, and DeflateRows compresses straight into the same Output.
 */
#include "vorn/art/internal/aseprite/aseprite.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::art::internal::aseprite {

namespace errs = vorn::core::errs;

const Error& ErrUnexpectedEOF() {
  static const Error e = errs::Plain("unexpected EOF");
  return e;
}
const Error& ErrShortBuffer() {
  static const Error e = errs::Plain("short buffer");
  return e;
}

namespace {
// Assembled byte by byte, so the result depends neither on the host's byte order nor on p's
// alignment: E0 A5 reads as 0xA5E0. Callers check the length first.
uint16_t aseGet16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t aseGet32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void asePut16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void asePut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
}  // namespace

Result<Header> ReadHeader(std::span<const uint8_t> f) {
  if (f.size() < 128) return std::unexpected(ErrUnexpectedEOF());
  const uint8_t* p = f.data();
  Header h;
  h.FileSize = aseGet32(p);
  h.Magic = aseGet16(p + 4);
  h.Frames = aseGet16(p + 6);
  h.Width = aseGet16(p + 8);
  h.Height = aseGet16(p + 10);
  h.Depth = aseGet16(p + 12);
  h.Flags = aseGet32(p + 14);
  h.Speed = aseGet16(p + 18);
  h.Transparent = p[28];
  h.Colors = aseGet16(p + 32);
  h.PixelWidth = p[34];
  h.PixelHeight = p[35];
  return h;
}

// The offsets must stay the same as in ReadHeader. A caller who wants zeros in the gaps, such as
// 20 to 27, has to clear buf beforehand.
Status WriteHeader(std::span<uint8_t> buf, const Header& h) {
  if (buf.size() < 128) return std::unexpected(ErrShortBuffer());
  uint8_t* p = buf.data();
  asePut32(p, h.FileSize);
  asePut16(p + 4, h.Magic);
  asePut16(p + 6, h.Frames);
  asePut16(p + 8, h.Width);
  asePut16(p + 10, h.Height);
  asePut16(p + 12, h.Depth);
  asePut32(p + 14, h.Flags);
  asePut16(p + 18, h.Speed);
  p[28] = h.Transparent;
  asePut16(p + 32, h.Colors);
  p[34] = h.PixelWidth;
  p[35] = h.PixelHeight;
  return {};
}

Status ReadFrames(std::span<const uint8_t> f, int64_t frames, uint16_t defaultDuration,
                  const std::function<void(int64_t)>& onFrame,
                  const std::function<Status(int64_t, uint16_t, std::span<const uint8_t>)>& onChunk) {
  size_t off = 128;
  // Counted over the whole file, not per frame, so the cap below holds however many frames share
  // the chunks.
  uint64_t total = 0;
  for (int64_t i = 0; i < frames; ++i) {
    if (f.size() < off || f.size() - off < 16) return std::unexpected(ErrUnexpectedEOF());
    const uint8_t* h = f.data() + off;
    const uint32_t size = aseGet32(h);
    const uint16_t magic = aseGet16(h + 4), old = aseGet16(h + 6), duration = aseGet16(h + 8);
    const uint32_t fresh = aseGet32(h + 12);
    // size includes the frame's own 16-byte header and must fit in what remains of the file.
    if (size < 16 || size > f.size() - off || magic != kFrameMagic)
      return std::unexpected(errs::Plain(fmt::format("invalid frame {}", i)));
    const uint64_t count = fresh != 0 ? fresh : old;
    total += count;
    // A chunk takes at least 6 bytes, so a 40-byte frame can hold at most (40 - 16) / 6 = 4. The
    // test comes before onFrame, so a frame that fails it is never announced.
    if (total > 65536 || count > (size - 16) / 6) return std::unexpected(errs::Plain("invalid chunk count"));
    onFrame(duration != 0 ? duration : defaultDuration != 0 ? defaultDuration : 100);
    const size_t end = off + size;
    size_t p = off + 16;
    for (uint64_t c = 0; c < count; ++c) {
      if (end - p < 6) return std::unexpected(ErrUnexpectedEOF());
      const uint32_t csize = aseGet32(f.data() + p);
      const uint16_t type = aseGet16(f.data() + p + 4);
      // csize includes the 6-byte chunk header. This test keeps p from passing end, so the
      // unsigned end - p can't wrap.
      if (csize < 6 || csize > end - p) return std::unexpected(errs::Plain(fmt::format("invalid chunk size at frame {}", i)));
      if (auto ok = onChunk(i, type, f.subspan(p + 6, csize - 6)); !ok)
        return std::unexpected(
            errs::Plain(fmt::format("frame {} chunk {:#x}: {}", i, type, ok.error().Text()), ok.error()));
      p += csize;
    }
    if (p != end) return std::unexpected(errs::Plain("trailing frame bytes"));
    off = end;
  }
  if (off != f.size()) return std::unexpected(errs::Plain("trailing file bytes"));
  return {};
}

Result<std::vector<uint8_t>> InflateExact(std::span<const uint8_t> data, size_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(errs::Plain("zlib: cannot start inflating"));
  // The spare byte tells an overlong stream from an exact one. With expected 4, a 4-byte stream
  // reaches Z_STREAM_END with one byte of room left, while a longer one fills all 5 and is refused
  // below. The room also lets inflate go on to the stream's checksum.
  std::vector<uint8_t> out(expected + 1);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = Z_OK;
  while (r == Z_OK && z.avail_out > 0) r = inflate(&z, Z_NO_FLUSH);
  const size_t got = z.total_out;
  const size_t left = z.avail_in;
  std::string msg = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (r == Z_DATA_ERROR || r == Z_STREAM_ERROR || r == Z_MEM_ERROR || r == Z_NEED_DICT)
    return std::unexpected(errs::Plain("zlib: " + (msg.empty() ? std::string(zError(r)) : msg)));
  // Input that runs out early makes inflate return Z_BUF_ERROR, which ends the loop and lands
  // here.
  if (r != Z_STREAM_END && got <= expected) return std::unexpected(ErrUnexpectedEOF());
  if (got != expected || left != 0 || r != Z_STREAM_END)
    return std::unexpected(errs::Plain("compressed cel size mismatch or trailing data"));
  out.resize(expected);
  return out;
}

bool Reader::need(size_t n) {
  if (err_) return false;
  // Comparing n with what is left, instead of adding it to off_, means a huge n can't overflow.
  if (b_.size() - off_ < n) {
    err_ = ErrUnexpectedEOF();
    return false;
  }
  return true;
}
uint8_t Reader::U8() {
  if (!need(1)) return 0;
  return b_[off_++];
}
uint16_t Reader::U16() {
  if (!need(2)) return 0;
  const uint16_t v = aseGet16(b_.data() + off_);
  off_ += 2;
  return v;
}
uint32_t Reader::U32() {
  if (!need(4)) return 0;
  const uint32_t v = aseGet32(b_.data() + off_);
  off_ += 4;
  return v;
}
std::span<const uint8_t> Reader::Take(size_t n) {
  if (!need(n)) return {};
  auto s = b_.subspan(off_, n);
  off_ += n;
  return s;
}
std::string Reader::Text() {
  if (err_) return {};
  const size_t start = off_;
  const uint16_t n = U16();
  // If the text is cut short, off_ goes back to the length prefix: 03 00 61 62 promises 3 bytes
  // but has 2. Invalid UTF-8 differs: the bytes are consumed and returned, with the error set.
  if (!need(n)) {
    off_ = start;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(b_.data() + off_), n);
  off_ += n;
  if (!core::strs::ValidUTF8(s)) err_ = errs::Plain("invalid UTF-8");
  return s;
}

Status Output::Write(std::span<const uint8_t> b) {
  if (err_) return std::unexpected(err_);
  // All or nothing: a write that would pass the limit adds no bytes, and its error then blocks
  // smaller ones that would fit.
  if (buf_.size() + b.size() > limit_) {
    err_ = limitErr_;
    return std::unexpected(err_);
  }
  buf_.insert(buf_.end(), b.begin(), b.end());
  return {};
}
Status Output::U16(uint16_t v) {
  uint8_t b[2];
  asePut16(b, v);
  return Write(b);
}
Status Output::U32(uint32_t v) {
  uint8_t b[4];
  asePut32(b, v);
  return Write(b);
}
Status Output::Zeros(size_t n) {
  static const uint8_t kZeros[64] = {};
  for (; n > 0;) {
    // 100 zeros go out as 64 and then 36.
    const size_t k = std::min<size_t>(n, sizeof kZeros);
    if (auto ok = Write(std::span(kZeros, k)); !ok) return ok;
    n -= k;
  }
  return {};
}
Status Output::Text(std::string_view s) {
  if (auto ok = U16(uint16_t(s.size())); !ok) return ok;
  return Write(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
void Output::PatchSize(size_t offset) {
  if (err_) return;
  // The distance runs from offset to the end of the buffer and includes the 4-byte size field,
  // which must already be written.
  const uint64_t d = buf_.size() - offset;
  if (d >= (uint64_t(1) << 32)) {
    err_ = limitErr_;
    return;
  }
  asePut32(buf_.data() + offset, uint32_t(d));
}
void Output::Chunk(uint16_t type, const std::function<void()>& body) {
  // An offset, not a pointer, since body may make the buffer grow and move. A 10-byte body gives
  // the size 16: 4 for the size, 2 for the type and 10 for the body.
  const size_t start = buf_.size();
  U32(0);
  U16(type);
  body();
  if (!err_) PatchSize(start);
}

Status DeflateRows(Output& dst, int64_t rows, const std::function<Result<std::span<const uint8_t>>(int64_t)>& row) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return std::unexpected(errs::Plain("zlib: cannot start deflating"));
  uint8_t out[16384];
  // Runs deflate until it leaves room in out, which means the current row is used up, so the next
  // row may reuse its memory. With Z_FINISH it goes on to Z_STREAM_END.
  auto pump = [&](int flush) -> Status {
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      const int r = deflate(&z, flush);
      if (r == Z_STREAM_ERROR) return std::unexpected(errs::Plain("zlib: deflate failed"));
      if (auto ok = dst.Write(std::span(out, sizeof out - z.avail_out)); !ok) return ok;
      if (flush == Z_FINISH && r == Z_STREAM_END) return {};
    } while (z.avail_out == 0 || (flush == Z_FINISH));
    return {};
  };
  for (int64_t i = 0; i < rows; ++i) {
    auto b = row(i);
    if (!b) {
      // Once deflateInit has succeeded, each way out must release the stream. Compressed bytes
      // already in dst stay there.
      deflateEnd(&z);
      return std::unexpected(b.error());
    }
    z.next_in = const_cast<Bytef*>(b->data());
    z.avail_in = uInt(b->size());
    if (auto ok = pump(Z_NO_FLUSH); !ok) {
      deflateEnd(&z);
      return ok;
    }
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  auto ok = pump(Z_FINISH);
  deflateEnd(&z);
  return ok;
}

}  // namespace vorn::art::internal::aseprite
