/*
 * Turns a byte source into Ogg packets, and those packets into interleaved float samples.
 * oggReader loads one page at a time, checks its CRC and hands out packets, joining pieces that
 * run over several pages. Reader feeds them to the Vorbis decoder and keeps what the caller had no
 * room for. buffer_ holds bytes taken from the source but not yet parsed, so moving the source
 * means clearing it too. SetPosition only notes how many samples to drop; the next Read drops
 * them.
 */
#include "vorn/audio/codec/vorbis/internal/oggvorbis/oggvorbis.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vorn::audio::codec::vorbis::internal::oggvorbis {

namespace errs = vorn::core::errs;

namespace {
// Entry i is what byte i leaves after eight single-bit steps, so Crc can advance a byte at a time.
// Built on the first call, then shared.
const std::array<uint32_t, 256>& oggCrcTable() {
  static const std::array<uint32_t, 256> t = [] {
    std::array<uint32_t, 256> a{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int j = 0; j < 8; ++j) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      a[i] = r;
    }
    return a;
  }();
  return t;
}
// The largest possible page: 27 + 255 + 255 * 255 bytes.
constexpr int64_t kMaxPage = 65307;
}  // namespace

// The register is passed in and returned, so one checksum can run over separate pieces: readHeader
// covers the header and segment table, and readContent goes on with the body.
uint32_t Crc(uint32_t crc, std::span<const uint8_t> data) {
  const auto& t = oggCrcTable();
  for (uint8_t b : data) crc = (crc << 8) ^ t[((crc >> 24) ^ b) & 0xff];
  return crc;
}

// A lacing value below 255 ends a packet, while 255 means more follows: 255, 90, 1 makes two
// packets, of 345 bytes and 1 byte.
size_t page::completeCount() const {
  size_t n = 0;
  for (int i = 0; i < PageSegments; ++i)
    if (lacing[i] < 255) ++n;
  return n;
}

// Seeking by zero moves nothing; it only shows whether the source can seek.
oggReader::oggReader(std::shared_ptr<vfs::File> src) : source_(std::move(src)) {
  seekable_ = source_->Seek(0, vfs::SeekCurrent).has_value();
}

// Never mixes buffer_ and the source in one call, so the result may be shorter than asked;
// readFull loops for that reason.
errs::Result<size_t> oggReader::Read(std::span<uint8_t> buf) {
  if (!buffer_.empty()) {
    size_t n = std::min(buf.size(), buffer_.size());
    std::memcpy(buf.data(), buffer_.data(), n);
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(n));
    return n;
  }
  return source_->Read(buf);
}

// Fills buf or fails. plainEOFAtStart tells an end between pages, a normal finish, from an end
// inside a page.
errs::Status oggReader::readFull(std::span<uint8_t> buf, bool plainEOFAtStart) {
  size_t got = 0;
  while (got < buf.size()) {
    auto r = Read(buf.subspan(got));
    if (!r) {
      if (vfs::Is(r.error(), vfs::EndOfData()))
        return std::unexpected(got == 0 && plainEOFAtStart ? vfs::EndOfData() : vfs::UnexpectedEndOfData());
      return std::unexpected(r.error());
    }
    if (*r == 0) return std::unexpected(got == 0 && plainEOFAtStart ? vfs::EndOfData() : vfs::UnexpectedEndOfData());
    got += *r;
  }
  return {};
}

// Stops at the first body byte, so the scans below can jump over a body without loading it.
errs::Status oggReader::readHeader(page& p) {
  uint8_t h[27];
  if (auto st = readFull(h, true); !st) return st;
  if (std::memcmp(h, "OggS", 4) != 0) return std::unexpected(errs::Plain("ogg: missing capture pattern"));
  if (h[4] != 0) return std::unexpected(errs::Plain("ogg: unsupported version"));
  auto u32 = [&](int o) { return uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 | uint32_t(h[o + 3]) << 24; };
  p.StreamStructureVersion = h[4];
  p.HeaderTypeFlag = h[5];
  p.AbsoluteGranulePosition = int64_t(uint64_t(u32(6)) | uint64_t(u32(10)) << 32);
  p.StreamSerialNumber = u32(14);
  p.PageSequenceNumber = u32(18);
  p.PageChecksum = u32(22);
  p.PageSegments = h[26];
  if (auto st = readFull(std::span<uint8_t>(p.lacing, p.PageSegments), false); !st) return st;
  // The checksum is defined with its own four bytes as zero, so they are blanked before summing.
  std::memset(h + 22, 0, 4);
  p.headerChecksum = Crc(Crc(0, h), std::span<const uint8_t>(p.lacing, p.PageSegments));
  p.totalSize = 0;
  for (int i = 0; i < p.PageSegments; ++i) p.totalSize += p.lacing[i];
  return {};
}

errs::Status oggReader::readContent(page& p) {
  p.body.resize(p.totalSize);
  if (auto st = readFull(p.body, false); !st) return st;
  if (Crc(p.headerChecksum, p.body) != p.PageChecksum) return std::unexpected(errs::Plain("ogg: wrong checksum"));
  p.packets.clear();
  // Lacing 90, 1, 255 gives the packets (0, 90) and (90, 1) and leaves (91, 255) unfinished for
  // the next page.
  uint32_t start = 0, cur = 0;
  for (int i = 0; i < p.PageSegments; ++i) {
    cur += p.lacing[i];
    if (p.lacing[i] < 255) {
      p.packets.emplace_back(start, cur - start);
      start = cur;
    }
  }
  p.unfinished = {start, cur - start};
  return {};
}

errs::Status oggReader::readPage() {
  if (auto st = readHeader(currentPage_); !st) return st;
  return readContent(currentPage_);
}

// Without a loaded page (ready_ false) it starts afresh. The span points into the page body or,
// for a packet pieced together, into joined_; the next call may overwrite either.
errs::Result<std::span<const uint8_t>> oggReader::NextPacket() {
  if (!ready_) {
    if (auto st = readPage(); !st) return std::unexpected(st.error());
    ready_ = true;
    packetIndex_ = 0;
    pending_.clear();
    // the first piece belongs to a packet whose start was not read
    dropFirst_ = currentPage_.continued();
  }
  for (;;) {
    const page& p = currentPage_;
    if (packetIndex_ < p.packets.size()) {
      const bool first = packetIndex_ == 0;
      auto [off, len] = p.packets[packetIndex_++];
      // Set as the packet is handed out, so Reader::read can trim that very packet.
      if (p.last() && packetIndex_ == p.packets.size()) lastPacket_ = true;
      std::span<const uint8_t> pkt(p.body.data() + off, len);
      if (first && dropFirst_) {
        dropFirst_ = false;
        pending_.clear();
        continue;
      }
      if (first && !pending_.empty()) {
        joined_.assign(pending_.begin(), pending_.end());
        joined_.insert(joined_.end(), pkt.begin(), pkt.end());
        pending_.clear();
        return std::span<const uint8_t>(joined_);
      }
      return pkt;
    }
    // readPage overwrites the body, so the open piece is saved first. A 600-byte packet over three
    // pages grows pending_ to 255, then 510 bytes, and the last 90 are joined above. While
    // dropFirst_ holds, the piece belongs to the packet being dropped.
    if (!dropFirst_) {
      auto [off, len] = p.unfinished;
      pending_.insert(pending_.end(), p.body.begin() + off, p.body.begin() + off + len);
    }
    if (auto st = readPage(); !st) return std::unexpected(st.error());
    packetIndex_ = 0;
  }
}

errs::Status oggReader::seekStart() {
  if (auto s = source_->Seek(0, vfs::SeekStart); !s) return std::unexpected(s.error());
  buffer_.clear();
  return {};
}

// Scans forward for the next "OggS" and leaves buffer_ starting there, so the next header read
// begins on it.
errs::Status oggReader::Restore() {
  std::vector<uint8_t> chunk;
  for (;;) {
    size_t keep = buffer_.size();
    chunk.assign(buffer_.begin(), buffer_.end());
    buffer_.clear();
    size_t want = std::max<size_t>(4, 1024 - std::min<size_t>(keep, 1020));
    chunk.resize(keep + want);
    auto r = source_->Read(std::span<uint8_t>(chunk.data() + keep, want));
    if (!r) {
      buffer_.assign(chunk.begin(), chunk.begin() + ptrdiff_t(keep));
      return std::unexpected(r.error());
    }
    if (*r == 0) return std::unexpected(vfs::EndOfData());
    chunk.resize(keep + *r);
    static const uint8_t pat[4] = {'O', 'g', 'g', 'S'};
    auto it = std::search(chunk.begin(), chunk.end(), pat, pat + 4);
    if (it != chunk.end()) {
      buffer_.assign(it, chunk.end());
      ready_ = false;
      return {};
    }
    // The pattern may be split between two reads, so the last three bytes stay for the next
    // search.
    size_t tail = std::min<size_t>(3, chunk.size());
    buffer_.assign(chunk.end() - ptrdiff_t(tail), chunk.end());
  }
}

errs::Result<int64_t> oggReader::LastPosition() {
  auto sz = source_->Seek(0, vfs::SeekEnd);
  // A window of the largest page size reaches back to the start of the final page; shorter sources
  // are scanned from the beginning.
  if (!sz || *sz < kMaxPage || !source_->Seek(-kMaxPage, vfs::SeekEnd)) {
    if (auto s = source_->Seek(0, vfs::SeekStart); !s) return std::unexpected(s.error());
  }
  buffer_.clear();
  if (auto st = Restore(); !st) return std::unexpected(st.error());
  int64_t last = 0;
  page p;
  for (;;) {
    auto st = readHeader(p);
    if (!st) {
      if (vfs::Is(st.error(), vfs::EndOfData())) break;
      return std::unexpected(st.error());
    }
    // A granule position of -1 marks a page on which no packet ends.
    if (p.AbsoluteGranulePosition != -1) last = p.AbsoluteGranulePosition;
    if (p.last()) break;
    // Part of the body may already sit in buffer_: with 900 bytes there, a 4000-byte body needs a
    // seek of 3100, and a 300-byte body is just erased from the front.
    int64_t skip = int64_t(p.totalSize) - int64_t(buffer_.size());
    if (skip >= 0) {
      buffer_.clear();
      if (auto s = source_->Seek(skip, vfs::SeekCurrent); !s) return std::unexpected(s.error());
    } else {
      buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(p.totalSize));
    }
  }
  return last;
}

// Walks the headers from the start and keeps the last suitable page before the first granule above
// t. With pages at 0, 4096 and 8192, t = 5000 returns 4096. The next NextPacket then gives that
// page's last complete packet, whose decoding primes the overlap for frame 4096 onwards.
errs::Result<int64_t> oggReader::SeekPageBefore(int64_t t) {
  if (auto st = seekStart(); !st) return std::unexpected(st.error());
  lastPacket_ = false;
  int64_t offset = 0, g = 0, bestOff = 0;
  page p;
  for (;;) {
    auto st = readHeader(p);
    if (!st) return std::unexpected(st.error());
    const int64_t gp = p.AbsoluteGranulePosition;
    if (t < gp) break;
    if (p.last()) return std::unexpected(vfs::UnexpectedEndOfData());
    // A page qualifies when a packet ends on it and that packet's start lies on it too,
    // so the packet that primes the decoder is whole.
    const size_t count = p.completeCount();
    if (gp >= 0 && (gp == 0 || count >= 2 || (count == 1 && !p.continued()))) {
      g = gp;
      bestOff = offset;
    }
    offset += 27 + p.PageSegments + int64_t(p.totalSize);
    if (auto s = source_->Seek(offset, vfs::SeekStart); !s) return std::unexpected(s.error());
  }
  if (auto s = source_->Seek(bestOff, vfs::SeekStart); !s) return std::unexpected(s.error());
  buffer_.clear();
  if (auto st = readPage(); !st) return std::unexpected(st.error());
  pending_.clear();
  dropFirst_ = false;
  // At granule 0 there is nothing to prime from on this page, so NextPacket moves on to the page
  // after it.
  if (g <= 0 || currentPage_.packets.empty()) {
    ready_ = false;
  } else {
    ready_ = true;
    packetIndex_ = currentPage_.packets.size() - 1;
  }
  return g;
}

// Order matters: the length scan moves the source, so it is rewound before the three header
// packets are read, and the buffer size is known only after them.
errs::Result<std::unique_ptr<Reader>> Reader::NewReader(std::shared_ptr<vfs::File> src) {
  std::unique_ptr<Reader> rd(new Reader(std::move(src)));
  oggReader& r = rd->r_;
  if (r.seekable()) {
    auto len = r.LastPosition();
    rd->length_ = len ? *len : 0;
    if (auto st = r.seekStart(); !st) return std::unexpected(st.error());
  }
  for (int i = 0; i < 3; ++i) {
    auto pkt = r.NextPacket();
    if (!pkt) {
      if (vfs::Is(pkt.error(), vfs::EndOfData())) return std::unexpected(vfs::UnexpectedEndOfData());
      return std::unexpected(pkt.error());
    }
    if (auto st = rd->dec_.ReadHeader(*pkt); !st) return std::unexpected(st.error());
  }
  if (!rd->dec_.HeadersRead()) return std::unexpected(errs::Plain("vorbis: missing headers"));
  rd->originalBuffer_.assign(size_t(rd->dec_.BufferSize()), 0.0f);
  if (auto e = rd->fillBuffer()) {
    if (!vfs::Is(e, vfs::EndOfData())) return std::unexpected(e);
  }
  // Once the page's packets are used up, its granule tells where the decoded audio should end. If
  // 1024 frames were decoded but the granule says 900, the first 124 frames are dropped.
  if (!r.completeLeft()) {
    const int64_t G = r.current().AbsoluteGranulePosition;
    if (G >= 0 && G < rd->position_) {
      int64_t drop = std::min<int64_t>((rd->position_ - G) * rd->Channels(), int64_t(rd->bufLen_));
      rd->bufOff_ += size_t(drop);
      rd->bufLen_ -= size_t(drop);
      rd->position_ = G;
    }
  }
  return rd;
}

// Decodes one packet straight into dst, which must hold the decoder's BufferSize. position_ is the
// frame after the last one decoded.
vfs::Counted Reader::read(std::span<float> dst) {
  auto pkt = r_.NextPacket();
  if (!pkt) return {0, pkt.error()};
  auto n = dec_.DecodeInto(*pkt, dst);
  if (!n) return {0, n.error()};
  int64_t samples = *n;
  const int64_t ch = Channels();
  const int64_t frames = samples / ch;
  const int64_t old = position_;
  position_ += frames;
  // The final granule may cut into the last block: from frame 8000 with 1024 stereo frames and a
  // granule of 8500, the cut is 1048 samples and 1000 remain.
  if (r_.lastPacket()) {
    const int64_t G = r_.current().AbsoluteGranulePosition;
    position_ = G;
    length_ = G;
    // the granule comes from the stream: compute the cut without overflow
    const __int128 cut = (__int128(old) + frames - G) * ch;
    if (cut > 0) samples = cut >= samples ? 0 : samples - int64_t(cut);
  }
  return {samples, {}};
}

// Overwrites the buffer, and goes on past packets that yield nothing, such as the first one after
// a seek.
errs::Error Reader::fillBuffer() {
  for (;;) {
    auto got = read(originalBuffer_);
    if (got.Err) {
      bufOff_ = 0;
      bufLen_ = size_t(got.N);
      return got.Err;
    }
    if (got.N > 0) {
      bufOff_ = 0;
      bufLen_ = size_t(got.N);
      return {};
    }
  }
}

// toSkip_ counts samples, not frames. Skipping 3000 with buffers of 2048 drops one whole and 952
// samples of the next.
errs::Error Reader::skip() {
  if (auto e = fillBuffer()) return e;
  while (toSkip_ >= int64_t(bufLen_)) {
    toSkip_ -= int64_t(bufLen_);
    if (auto e = fillBuffer()) return e;
  }
  bufOff_ += size_t(toSkip_);
  bufLen_ -= size_t(toSkip_);
  toSkip_ = 0;
  return {};
}

// May return samples together with an error, so the count has to be used first.
vfs::Counted Reader::Read(std::span<float> p) {
  if (r_.lastPacket() && bufLen_ == 0) return {0, vfs::EndOfData()};
  if (p.empty()) return {0, {}};
  const size_t ch = size_t(Channels());
  p = p.first(p.size() - p.size() % ch);
  if (toSkip_ > 0) {
    if (auto e = skip()) return {0, e};
  }
  size_t n = std::min(p.size(), bufLen_);
  std::memcpy(p.data(), originalBuffer_.data() + bufOff_, n * sizeof(float));
  bufOff_ += n;
  bufLen_ -= n;
  errs::Error err;
  for (;;) {
    const size_t room = p.size() - n;
    // A packet is decoded directly into p only while a full block fits. Otherwise what is there is
    // returned, and the buffer is refilled only if there is nothing yet.
    if (room < originalBuffer_.size()) {
      if (n > 0) break;
      if (auto e = fillBuffer()) err = e;
      size_t m = std::min(room, bufLen_);
      std::memcpy(p.data() + n, originalBuffer_.data() + bufOff_, m * sizeof(float));
      bufOff_ += m;
      bufLen_ -= m;
      n += m;
      break;
    }
    auto got = read(p.subspan(n));
    n += size_t(got.N);
    if (got.Err) {
      err = got.Err;
      break;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    float v = p[i];
    if (v > 1.0f)
      p[i] = 1.0f;
    else if (v < -1.0f)
      p[i] = -1.0f;
  }
  return {int64_t(n), err};
}

errs::Status Reader::SetPosition(int64_t t) {
  if (!r_.seekable()) return std::unexpected(errs::Plain("oggvorbis: reader is not seekable"));
  bufOff_ = bufLen_ = 0;
  if (t < length_) {
    auto g = r_.SeekPageBefore(t);
    if (!g) return std::unexpected(g.error());
    dec_.Clear();
    // This packet's samples are not used; it only gives the next one something to overlap with.
    if (auto pkt = r_.NextPacket()) {
      if (auto n = dec_.DecodeInto(*pkt, originalBuffer_); !n) return std::unexpected(n.error());
    }
    position_ = *g;
    toSkip_ = (t - *g) * Channels();
  } else {
    // With the buffer empty, this flag makes Read report the end at once.
    r_.setLastPacket(true);
    position_ = length_;
    toSkip_ = 0;
  }
  return {};
}

// Buffered frames lie before position_ and pending skips after it: seeking to 5000 from a page at
// 4096 gives 4096 + 904.
int64_t Reader::Position() const {
  const int64_t ch = Channels();
  return position_ + toSkip_ / ch - int64_t(bufLen_) / ch;
}

}  // namespace vorn::audio::codec::vorbis::internal::oggvorbis
