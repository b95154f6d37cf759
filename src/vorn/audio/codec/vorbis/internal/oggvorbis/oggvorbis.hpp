// Ogg pages (CRC-checked, packets reassembled across pages, length scan and seek scan)
// and the Reader that drives the Vorbis packet decoder over them: buffered samples, the
// stream's end trimmed to its final granule position, seeking by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vorn/audio/codec/vorbis/internal/vorbis/vorbis.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::audio::codec::vorbis::internal::oggvorbis {

// The Ogg CRC-32 (polynomial 0x04c11db7, MSB first, initial 0, no final inversion).
uint32_t Crc(uint32_t crc, std::span<const uint8_t> data);

struct pageHeader {
  uint8_t StreamStructureVersion = 0;
  uint8_t HeaderTypeFlag = 0;
  int64_t AbsoluteGranulePosition = 0;
  uint32_t StreamSerialNumber = 0;
  uint32_t PageSequenceNumber = 0;
  uint32_t PageChecksum = 0;
  uint8_t PageSegments = 0;
};

struct page : pageHeader {
  uint8_t lacing[255] = {};
  uint32_t headerChecksum = 0;
  size_t totalSize = 0;
  std::vector<uint8_t> body;
  std::vector<std::pair<uint32_t, uint32_t>> packets;  // complete packets: offset, size
  std::pair<uint32_t, uint32_t> unfinished{0, 0};
  bool continued() const { return HeaderTypeFlag & 1; }
  bool last() const { return HeaderTypeFlag & 4; }
  // Complete packets and whether the first piece continues an earlier packet, from the
  // segment table alone.
  size_t completeCount() const;
};

class oggReader {
 public:
  explicit oggReader(std::shared_ptr<vfs::File> src);

  // The next packet; its bytes stay valid until the next call.
  core::errs::Result<std::span<const uint8_t>> NextPacket();
  core::errs::Result<int64_t> LastPosition();
  core::errs::Result<int64_t> SeekPageBefore(int64_t t);
  core::errs::Status Restore();
  core::errs::Result<size_t> Read(std::span<uint8_t> buf);

  bool seekable() const { return seekable_; }
  bool lastPacket() const { return lastPacket_; }
  void setLastPacket(bool v) { lastPacket_ = v; }
  const page& current() const { return currentPage_; }
  bool completeLeft() const { return ready_ && packetIndex_ < currentPage_.packets.size(); }
  core::errs::Status seekStart();
  void clearBuffer() { buffer_.clear(); }

 private:
  core::errs::Status readFull(std::span<uint8_t> buf, bool plainEOFAtStart);
  core::errs::Status readHeader(page& p);
  core::errs::Status readContent(page& p);
  core::errs::Status readPage();

  std::shared_ptr<vfs::File> source_;
  bool seekable_ = false;
  std::vector<uint8_t> buffer_;
  page currentPage_;
  size_t packetIndex_ = 0;
  bool ready_ = false;
  bool lastPacket_ = false;
  bool dropFirst_ = false;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> joined_;
};

class Reader {
 public:
  static core::errs::Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<vfs::File> src);

  // Interleaved samples (not frames); the end of stream is vfs::EndOfData().
  vfs::Counted Read(std::span<float> p);
  core::errs::Status SetPosition(int64_t frame);
  int64_t Position() const;
  int64_t Length() const { return length_; }
  int64_t SampleRate() const { return dec_.SampleRate(); }
  int64_t Channels() const { return dec_.Channels(); }
  const vorbis::Bitrate& Bitrate() const { return dec_.Bitrate(); }
  const vorbis::CommentHeader& CommentHeader() const { return dec_.Comments(); }

 private:
  explicit Reader(std::shared_ptr<vfs::File> src) : r_(std::move(src)) {}
  vfs::Counted read(std::span<float> dst);
  core::errs::Error fillBuffer();
  core::errs::Error skip();

  oggReader r_;
  vorbis::Decoder dec_;
  int64_t position_ = 0;
  size_t bufOff_ = 0, bufLen_ = 0;
  std::vector<float> originalBuffer_;
  int64_t toSkip_ = 0;
  int64_t length_ = 0;
};

}  // namespace vorn::audio::codec::vorbis::internal::oggvorbis
