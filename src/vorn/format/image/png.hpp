// PNG in and out through libspng: one decoder, whose limits keep a file from a user or an
// agent from asking for gigabytes, and one encoder of straight 8-bit RGBA.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/image/image.hpp"

struct spng_ctx;

namespace vorn::format::image {

// What a decode accepts. A header that states a larger image is refused before anything
// is allocated (PNGTooLarge tells that refusal from a broken file). The sizes are the
// codec's own ceiling too: whatever a caller asks for, no decode goes past kMaxSide a
// side or kMaxPixels in all, so a caller can only tighten them.
struct PNGLimits {
  uint32_t MaxWidth = uint32_t(kMaxSide);
  uint32_t MaxHeight = uint32_t(kMaxSide);
  uint64_t MaxPixels = uint64_t(kMaxPixels);  // width * height
  size_t MaxChunk = size_t(1) << 26;        // the bytes of any one chunk
  size_t MaxChunkCache = size_t(1) << 28;   // the chunks kept in memory together
  // An ancillary chunk with a wrong checksum is dropped instead of failing the file (a
  // critical chunk with one fails either way).
  bool DropBadAncillary = false;
};

struct PNGHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;   // 1, 2, 4, 8 or 16
  uint8_t ColorType = 0;  // PNG's: 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
  bool Indexed() const { return ColorType == 3; }
};

// Whether err is a decoder's refusal of a header beyond its limits.
bool PNGTooLarge(const core::errs::Error& err);

// A PNG being read. Errors are libspng's own texts ("out of memory" when it cannot start),
// or ours for a size past the limits and for a file too short to hold the image its
// header states (deflate packs at most 1032 bytes into one, so a few bytes cannot hold
// gigabytes: such a file is refused before the pixels are allocated); callers put their
// prefix before them.
class PNGDecoder {
 public:
  // Reads the signature and header from png, which must outlive the decoder.
  static core::errs::Result<PNGDecoder> Open(std::span<const uint8_t> png, const PNGLimits& limits = {});
  // The same from an open file, read as the decode goes; the file must outlive it.
  static core::errs::Result<PNGDecoder> Open(std::FILE* file, const PNGLimits& limits = {});

  PNGDecoder(PNGDecoder&&) noexcept;
  PNGDecoder& operator=(PNGDecoder&&) noexcept;
  ~PNGDecoder();

  const PNGHeader& Header() const { return head_; }
  // Whether the file carries a transparency chunk (tRNS).
  bool HasTransparency();
  // The bytes an 8-bit or a 16-bit RGBA decode needs.
  core::errs::Result<size_t> Size8();
  core::errs::Result<size_t> Size16();
  // Decodes the image as straight RGBA, the transparency chunk applied: 8 bits a channel
  // into out8, 16 bits (host order) into out16, each of exactly the size above.
  core::errs::Status Decode(std::span<uint8_t> out8);
  core::errs::Status Decode(std::span<uint16_t> out16);

 private:
  friend core::errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t>, const PNGLimits&);
  PNGDecoder() = default;
  // A decoder of the source that set names, its header read; available is the bytes the
  // source holds from its start, none when that is not known.
  static core::errs::Result<PNGDecoder> open(const PNGLimits& limits, std::optional<uint64_t> available,
                                             const std::function<int(spng_ctx*)>& source);
  struct ctxFree {
    void operator()(spng_ctx* c) const;
  };
  std::unique_ptr<spng_ctx, ctxFree> ctx_;
  PNGHeader head_;
};

// The header of a PNG from its first bytes (the signature and the header chunk are
// enough), within the limits; whether the rest of the file can hold the image is not
// judged, as the rest is not given.
core::errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t> head, const PNGLimits& limits = {});

// The image of a PNG as straight 8-bit RGBA, Width * 4 bytes a row.
struct PNGPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pix;
};
core::errs::Result<PNGPixels> DecodePNG(std::span<const uint8_t> png, const PNGLimits& limits = {});

// Straight 8-bit RGBA pixels (width * 4 bytes a row) as a PNG. level is zlib's compression
// level, 0 to 9; -1 is libspng's default.
core::errs::Result<std::vector<uint8_t>> EncodePNG(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                                   int level = -1);

}  // namespace vorn::format::image
