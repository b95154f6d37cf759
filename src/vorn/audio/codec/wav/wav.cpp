/*
 * Decodes RIFF WAVE files into interleaved floats. Open walks the chunks once, keeping the sample
 * layout, the place of the data and an optional loop, and leaves the file at the first sample.
 * Read then goes forward from there and converts whole frames, while SeekFrame moves the file. The
 * file position and pos_ must always move together, since pos_ decides how many frames are left.
 */
#include "vorn/audio/codec/wav/wav.hpp"

#include <cmath>
#include <cstring>

namespace vorn::audio::codec::wav {

namespace errs = vorn::core::errs;

namespace {
errs::Error wavBroken() { return errs::Plain("wav: unsupported or broken file"); }

uint16_t wavU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned first, so a top byte of 0x80 or more is not shifted into the
// sign of an int.
uint32_t wavU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Reads exactly buf.size() bytes; false on a short read or an error.
bool wavReadFull(vfs::File& f, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    auto r = f.Read(buf.subspan(got));
    if (!r || *r == 0) return false;
    got += *r;
  }
  return true;
}
}  // namespace

// Bytes 4 to 7 hold the RIFF size, which is not compared.
bool Match(std::span<const uint8_t> h) {
  return h.size() >= 12 && std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVE", 4) == 0;
}

codec::Format RegisteredFormat() {
  return codec::Format{"wav", &Match, [](std::shared_ptr<vfs::File> src) -> errs::Result<std::unique_ptr<codec::Decoder>> {
                         auto d = Decoder::Open(std::move(src));
                         if (!d) return std::unexpected(d.error());
                         return std::unique_ptr<codec::Decoder>(std::move(*d));
                       }};
}

errs::Result<std::unique_ptr<Decoder>> Decoder::Open(std::shared_ptr<vfs::File> src) {
  // The real file size bounds both the chunk walk and the data length.
  auto end = src->Seek(0, vfs::SeekEnd);
  if (!end) return std::unexpected(end.error());
  const int64_t size = *end;
  if (auto s = src->Seek(0, vfs::SeekStart); !s) return std::unexpected(s.error());
  uint8_t head[12];
  if (!wavReadFull(*src, head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return std::unexpected(wavBroken());
  std::unique_ptr<Decoder> d(new Decoder());
  bool haveFmt = false, haveData = false;
  int64_t dataSize = 0;
  int64_t off = 12;
  std::vector<uint8_t> body;
  // The count limits the work on a file made of countless tiny chunks; the second test ensures
  // that a full chunk header is left.
  for (int chunks = 0; chunks < 4096 && off + 8 <= size; ++chunks) {
    if (auto s = src->Seek(off, vfs::SeekStart); !s) return std::unexpected(s.error());
    uint8_t hdr[8];
    if (!wavReadFull(*src, hdr)) break;
    // Held in 64 bits, so adding a size near 4 GiB to off cannot wrap.
    const int64_t bodySize = wavU32(hdr + 4);
    if (std::memcmp(hdr, "data", 4) == 0) {
      // Only the position is noted, because the format chunk may still follow.
      d->dataOff_ = off + 8;
      // A size running past the end is cut: 400 bytes claimed with 10 left gives 10.
      dataSize = std::max<int64_t>(0, std::min(bodySize, size - d->dataOff_));
      haveData = true;
    } else if (std::memcmp(hdr, "fmt ", 4) == 0) {
      // The fields read below reach byte 15, hence at least 16 bytes; the upper bound limits the
      // allocation.
      if (bodySize < 16 || bodySize > 65536) return std::unexpected(wavBroken());
      body.resize(size_t(bodySize));
      if (!wavReadFull(*src, body)) return std::unexpected(wavBroken());
      uint16_t tag = wavU16(&body[0]);
      const int64_t channels = wavU16(&body[2]);
      const int64_t rate = wavU32(&body[4]);
      const int64_t bits = wavU16(&body[14]);
      // The extensible form keeps its real tag in bytes 24 and 25, so 26 bytes are needed.
      if (tag == 0xFFFE) {
        if (bodySize < 26) return std::unexpected(wavBroken());
        tag = wavU16(&body[24]);
      }
      if ((channels != 1 && channels != 2) || rate < 1 || rate > 768000) return std::unexpected(wavBroken());
      bool ok = (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (tag == 3 && bits == 32);
      if (!ok) return std::unexpected(wavBroken());
      d->info_.Channels = channels;
      d->info_.SampleRate = rate;
      d->bytes_ = bits / 8;
      d->frame_ = d->bytes_ * channels;
      d->float_ = tag == 3;
      haveFmt = true;
    } else if (std::memcmp(hdr, "smpl", 4) == 0) {
      // One loop record ends at byte 60. A chunk that is too short or unreadable only loses the
      // loop; the file still opens.
      if (bodySize >= 60 && bodySize <= 65536) {
        body.resize(size_t(bodySize));
        if (wavReadFull(*src, body)) {
          uint32_t loops = wavU32(&body[28]);
          int64_t start = wavU32(&body[44]), endIncl = wavU32(&body[48]);
          if (loops != 0 && endIncl >= start) {
            d->loopS_ = start;
            // The file stores the last frame of the loop, Loop() gives the one after it: 100..199
            // becomes 100 and 200.
            d->loopE_ = endIncl + 1;
            d->loop_ = true;
          }
        }
      }
    }
    // Bodies of odd size are followed by a pad byte: 3 bytes advance off by 12.
    off += 8 + bodySize + (bodySize & 1);
  }
  if (!haveFmt || !haveData) return std::unexpected(wavBroken());
  // An incomplete last frame is dropped: 10 bytes at 4 per frame are 2 frames.
  d->info_.Frames = dataSize / d->frame_;
  // Checked only after the walk, since the loop chunk may come before the data that sets the
  // length.
  if (d->loop_ && (d->loopE_ > d->info_.Frames || d->loopS_ >= d->loopE_)) {
    d->loop_ = false;
    d->loopS_ = d->loopE_ = 0;
  }
  if (auto s = src->Seek(d->dataOff_, vfs::SeekStart); !s) return std::unexpected(s.error());
  d->r_ = std::move(src);
  return d;
}

errs::Status Decoder::Close() {
  if (!r_) return {};
  return r_->Close();
}

vfs::Counted Decoder::Read(std::span<float> samples) {
  const int64_t ch = info_.Channels;
  int64_t n = std::min(info_.Frames - pos_, int64_t(samples.size()) / ch);
  if (n <= 0) return {0, vfs::EndOfData()};
  const size_t want = size_t(n * frame_);
  // The buffer only grows and is reused, so bytes beyond got may be left from an earlier call.
  if (raw_.size() < want) raw_.assign(want, 0);
  size_t got = 0;
  // One file read may return less than asked, so reading goes on until the request is full or
  // nothing more comes.
  while (got < want) {
    auto r = r_->Read(std::span<uint8_t>(raw_.data() + got, want - got));
    if (!r || *r == 0) break;
    got += *r;
  }
  const int64_t frames = int64_t(got) / frame_;
  if (frames == 0) return {0, vfs::EndOfData()};
  const int64_t count = frames * ch;
  const uint8_t* p = raw_.data();
  float* out = samples.data();
  switch (bytes_) {
    case 1:
      // 8-bit samples are unsigned around 128: 0 gives -1 and 255 gives 127/128.
      for (int64_t i = 0; i < count; ++i) out[i] = float(int(p[i]) - 128) * (1.0f / 128.0f);
      break;
    case 2:
      for (int64_t i = 0; i < count; ++i) out[i] = float(int16_t(wavU16(p + 2 * i))) * (1.0f / 32768.0f);
      break;
    case 3:
      for (int64_t i = 0; i < count; ++i) {
        const uint8_t* q = p + 3 * i;
        // The bytes fill the top of a 32-bit word, and the shift back down copies the sign: 00 00
        // 80 becomes -8388608, which is -1.0.
        int32_t v = int32_t(uint32_t(q[0]) << 8 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 24) >> 8;
        out[i] = float(v) * (1.0f / 8388608.0f);
      }
      break;
    default:
      if (float_) {
        for (int64_t i = 0; i < count; ++i) {
          uint32_t bitsv = wavU32(p + 4 * i);
          float v;
          std::memcpy(&v, &bitsv, 4);
          // Comparisons with NaN are false, so NaN becomes silence just like infinities and values
          // beyond a million.
          out[i] = (v >= -1000000.0f && v <= 1000000.0f) ? v : 0.0f;
        }
      } else {
        for (int64_t i = 0; i < count; ++i) out[i] = float(double(int32_t(wavU32(p + 4 * i))) * (1.0 / 2147483648.0));
      }
  }
  pos_ += frames;
  return {frames, {}};
}

errs::Status Decoder::SeekFrame(int64_t frame) {
  // The frame count itself is a valid target; the next Read then reports the end.
  frame = std::clamp<int64_t>(frame, 0, info_.Frames);
  if (auto s = r_->Seek(dataOff_ + frame * frame_, vfs::SeekStart); !s) return std::unexpected(s.error());
  // Set only after the seek succeeded, so a failed seek leaves pos_ as it was.
  pos_ = frame;
  return {};
}

}  // namespace vorn::audio::codec::wav
