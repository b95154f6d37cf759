// The byte level of the Aseprite file format for the art package's import and export:
// the 128-byte header, the walk over frames and chunks with its structural tests, a
// bounds-guarded little-endian reader with a sticky error, exact zlib inflation of cel
// pixels, a size-limited output with chunk framing and size patching, and zlib
// compression of pixel rows. It knows nothing of the art model.
//
// The reader and the output never fail loudly: they keep their first error and turn every
// later step into a no-op; their users test the error once per chunk, frame or file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::art::internal::aseprite {

using core::errs::Error;
using core::errs::Result;
using core::errs::Status;

// The standard end-of-data error ("unexpected EOF"), one object callers compare against.
const Error& ErrUnexpectedEOF();
// The standard short-buffer error ("short buffer").
const Error& ErrShortBuffer();

struct Header {
  uint32_t FileSize = 0;
  uint16_t Magic = 0, Frames = 0, Width = 0, Height = 0, Depth = 0;
  uint32_t Flags = 0;
  uint16_t Speed = 0;
  uint8_t Transparent = 0;
  uint16_t Colors = 0;
  uint8_t PixelWidth = 0, PixelHeight = 0;
};
inline constexpr uint16_t kFileMagic = 0xA5E0;
inline constexpr uint16_t kFrameMagic = 0xF1FA;

// The header from the first 128 bytes; no field value is tested.
Result<Header> ReadHeader(std::span<const uint8_t> file);
// Writes the header's fields at their offsets; bytes between them are left as they are.
Status WriteHeader(std::span<uint8_t> buf, const Header& h);

// Walks frames and chunks from offset 128: onFrame gets each frame's duration (its own,
// else the default, else 100), onChunk each chunk's frame index, type and payload.
Status ReadFrames(std::span<const uint8_t> file, int64_t frames, uint16_t defaultDuration,
                  const std::function<void(int64_t)>& onFrame,
                  const std::function<Status(int64_t, uint16_t, std::span<const uint8_t>)>& onChunk);

// A zlib stream decompressed to exactly the expected length, reading at most one byte
// more; trailing input is refused.
Result<std::vector<uint8_t>> InflateExact(std::span<const uint8_t> data, size_t expected);

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int16_t I16() { return int16_t(U16()); }
  int32_t I32() { return int32_t(U32()); }
  std::span<const uint8_t> Take(size_t n);
  std::string Text();
  size_t Offset() const { return off_; }
  size_t Left() const { return b_.size() - off_; }
  const Error& Err() const { return err_; }

 private:
  bool need(size_t n);
  std::span<const uint8_t> b_;
  size_t off_ = 0;
  Error err_;
};
inline Reader NewReader(std::span<const uint8_t> b) { return Reader(b); }

class Output {
 public:
  Output(uint64_t limit, Error limitErr) : limit_(limit), limitErr_(std::move(limitErr)) {}
  Status Write(std::span<const uint8_t> b);
  Status U8(uint8_t v) { return Write(std::span(&v, 1)); }
  Status U16(uint16_t v);
  Status U32(uint32_t v);
  Status Zeros(size_t n);
  Status Text(std::string_view s);
  void PatchSize(size_t offset);
  // A chunk: size placeholder, type, body, then the whole size patched in.
  void Chunk(uint16_t type, const std::function<void()>& body);
  const Error& Err() const { return err_; }
  void SetError(Error e) { err_ = std::move(e); }
  size_t Len() const { return buf_.size(); }
  std::vector<uint8_t>& Bytes() { return buf_; }

 private:
  std::vector<uint8_t> buf_;
  uint64_t limit_;
  Error limitErr_;
  Error err_;
};
inline Output NewOutput(uint64_t limit, Error limitErr) { return Output(limit, std::move(limitErr)); }

// Compresses the rows, in order, as one zlib stream at the default level into dst.
Status DeflateRows(Output& dst, int64_t rows, const std::function<Result<std::span<const uint8_t>>(int64_t)>& row);

}  // namespace vorn::art::internal::aseprite
