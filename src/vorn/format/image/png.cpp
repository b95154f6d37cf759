/*
 * Reads and writes PNG through libspng. Both Open functions and ReadPNGHeader attach their source
 * through the shared open, which caps the limits, reads the header and refuses unfitting sizes
 * before a pixel buffer exists. The resulting decoder owns the libspng context: ask it for Size8
 * or Size16, provide a buffer of that size, then call the matching Decode, as DecodePNG does in
 * one go. The source is read during decoding too, so its bytes or file must stay available until
 * then. Encoding uses a context of its own, and libspng failures come back as errors carrying its
 * text.
 */
#include "vorn/format/image/png.hpp"

#include <spng.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace vorn::format::image {

namespace errs = vorn::core::errs;

namespace {

// Attached as the cause of size errors, both libspng's and the area check in open, so that
// PNGTooLarge can recognise them without reading the text.
constexpr errs::Code kImagePNGTooLarge = "image.too_large";

errs::Error imagePNGError(int code) {
  // A stated size past the limits (or past what the format allows) is told apart; the
  // text stays libspng's.
  if (code == SPNG_EWIDTH || code == SPNG_EHEIGHT || code == SPNG_EUSER_WIDTH || code == SPNG_EUSER_HEIGHT)
    return errs::Plain(spng_strerror(code), errs::New(kImagePNGTooLarge, ""));
  return errs::Plain(spng_strerror(code));
}

errs::Error imagePNGOutOfMemory() { return errs::Plain("out of memory"); }

// The caller's limits within the codec's ceiling.
PNGLimits imagePNGCapped(PNGLimits l) {
  // A caller can tighten the limits but not raise them: asking for 100000 columns still gives
  // 16384.
  l.MaxWidth = std::min(l.MaxWidth, uint32_t(kMaxSide));
  l.MaxHeight = std::min(l.MaxHeight, uint32_t(kMaxSide));
  l.MaxPixels = std::min(l.MaxPixels, uint64_t(kMaxPixels));
  return l;
}

// The bytes of the filtered image data the header states: a filter byte and the packed
// samples of every row. Interlaced images have more, never less.
uint64_t imagePNGDataBytes(const spng_ihdr& h) {
  // Greyscale and palette images keep this value, with one sample or index per pixel.
  unsigned channels = 1;
  switch (h.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
  }
  // Samples may be smaller than a byte, so a row is counted in bits and rounded up. Ten 1-bit grey
  // pixels take 2 bytes plus the filter byte, 3 in all; ten 8-bit RGB pixels take 31.
  const uint64_t rowBits = uint64_t(h.width) * channels * h.bit_depth;
  return uint64_t(h.height) * (1 + (rowBits + 7) / 8);
}

// Deflate's densest coding: a 258-byte match in two bits.
constexpr uint64_t kImagePNGMaxRatio = 1032;

// The bytes left in a regular file from its position; none for anything else.
std::optional<uint64_t> imagePNGFileRest(std::FILE* f) {
  struct ::stat st {};
  const long at = std::ftell(f);
  // A pipe has no usable position or size, so it gives none and the capacity check is skipped. A
  // position past the end is turned away as well, since the subtraction would wrap to a huge
  // number.
  if (at < 0 || ::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < at) return std::nullopt;
  return uint64_t(st.st_size - at);
}

}  // namespace

bool PNGTooLarge(const errs::Error& err) { return errs::Has(err, kImagePNGTooLarge); }

void PNGDecoder::ctxFree::operator()(spng_ctx* c) const { spng_ctx_free(c); }

PNGDecoder::PNGDecoder(PNGDecoder&&) noexcept = default;
PNGDecoder& PNGDecoder::operator=(PNGDecoder&&) noexcept = default;
PNGDecoder::~PNGDecoder() = default;

namespace {

// A decoding context with the limits set; the source is given by the caller.
errs::Result<std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>> imagePNGContext(const PNGLimits& l) {
  // Held with its release function from the start, so each early return frees it.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(imagePNGOutOfMemory());
  // A bad checksum in a critical chunk still fails the decode; an ancillary chunk with one is
  // dropped.
  if (l.DropBadAncillary) spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  // The limits must be in place before the header is read, because libspng compares the sides with
  // them at that point.
  spng_set_image_limits(ctx.get(), l.MaxWidth, l.MaxHeight);
  spng_set_chunk_limits(ctx.get(), l.MaxChunk, l.MaxChunkCache);
  return ctx;
}

}  // namespace

// The order matters: limits, then source, then header, then the two checks on the header. Without
// a value in available the capacity check is left out.
errs::Result<PNGDecoder> PNGDecoder::open(const PNGLimits& asked, std::optional<uint64_t> available,
                                          const std::function<int(spng_ctx*)>& source) {
  const PNGLimits limits = imagePNGCapped(asked);
  auto ctx = imagePNGContext(limits);
  if (!ctx) return std::unexpected(ctx.error());
  if (int r = source(ctx->get()); r) return std::unexpected(imagePNGError(r));
  spng_ihdr h{};
  if (int r = spng_get_ihdr(ctx->get(), &h); r) return std::unexpected(imagePNGError(r));
  // The sides are libspng's to check; the area and the file's capacity are ours, both
  // before the caller sizes any buffer from the header.
  if (const uint64_t px = uint64_t(h.width) * h.height; px > limits.MaxPixels)
    return std::unexpected(errs::Plain(
        fmt::format("image of {}x{} pixels exceeds the limit of {} pixels", h.width, h.height, limits.MaxPixels),
        errs::New(kImagePNGTooLarge, "")));
  // Refuses a header that promises more than the bytes could ever unpack to. A 1000 by 1000 RGBA
  // image of 8 bits needs 4001000 bytes of rows, and divided by 1032 that is 3876, so fewer than
  // 3876 bytes cannot hold it. The division rounds down and all remaining bytes count as image
  // data, so the check errs towards accepting.
  if (available && imagePNGDataBytes(h) / kImagePNGMaxRatio > *available)
    return std::unexpected(
        errs::Plain(fmt::format("the file is too short to hold a {}x{} image", h.width, h.height)));
  PNGDecoder d;
  // Ownership passes to the decoder; release keeps the local pointer from freeing the same
  // context.
  d.ctx_.reset(ctx->release());
  d.head_ = PNGHeader{.Width = h.width, .Height = h.height, .BitDepth = h.bit_depth, .ColorType = h.color_type};
  return d;
}

errs::Result<PNGDecoder> PNGDecoder::Open(std::span<const uint8_t> png, const PNGLimits& limits) {
  return open(limits, png.size(), [png](spng_ctx* c) { return spng_set_png_buffer(c, png.data(), png.size()); });
}

errs::Result<PNGDecoder> PNGDecoder::Open(std::FILE* file, const PNGLimits& limits) {
  // What is left is measured from the file's current position, which must be the start of the PNG.
  return open(limits, imagePNGFileRest(file), [file](spng_ctx* c) { return spng_set_png_file(c, file); });
}

errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t> head, const PNGLimits& limits) {
  // The capacity check is switched off because head may be just the beginning of a file, too short
  // for the image it announces.
  auto d = PNGDecoder::open(limits, std::nullopt,
                            [head](spng_ctx* c) { return spng_set_png_buffer(c, head.data(), head.size()); });
  if (!d) return std::unexpected(d.error());
  return d->Header();
}

bool PNGDecoder::HasTransparency() {
  spng_trns t{};
  // True only for a transparency chunk. An image with a full alpha channel and no such chunk gives
  // false, so callers interested in alpha must look at the colour type as well.
  return spng_get_trns(ctx_.get(), &t) == 0;
}

errs::Result<size_t> PNGDecoder::Size8() {
  size_t n = 0;
  if (int r = spng_decoded_image_size(ctx_.get(), SPNG_FMT_RGBA8, &n); r) return std::unexpected(imagePNGError(r));
  return n;
}

errs::Result<size_t> PNGDecoder::Size16() {
  size_t n = 0;
  // Counted in bytes, not samples: a uint16_t buffer needs half this number of elements.
  if (int r = spng_decoded_image_size(ctx_.get(), SPNG_FMT_RGBA16, &n); r) return std::unexpected(imagePNGError(r));
  return n;
}

errs::Status PNGDecoder::Decode(std::span<uint8_t> out8) {
  // The flag turns a transparency chunk into alpha values; without it those pixels would come out
  // opaque.
  if (int r = spng_decode_image(ctx_.get(), out8.data(), out8.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r)
    return std::unexpected(imagePNGError(r));
  return {};
}

errs::Status PNGDecoder::Decode(std::span<uint16_t> out16) {
  // The length is passed in bytes, since size() alone would state half the buffer.
  if (int r = spng_decode_image(ctx_.get(), out16.data(), out16.size_bytes(), SPNG_FMT_RGBA16, SPNG_DECODE_TRNS); r)
    return std::unexpected(imagePNGError(r));
  return {};
}

errs::Result<PNGPixels> DecodePNG(std::span<const uint8_t> png, const PNGLimits& limits) {
  auto d = PNGDecoder::Open(png, limits);
  if (!d) return std::unexpected(d.error());
  auto n = d->Size8();
  if (!n) return std::unexpected(n.error());
  PNGPixels out{.Width = d->Header().Width, .Height = d->Header().Height, .Pix = std::vector<uint8_t>(*n)};
  // An error part of the way through drops the buffer, so the caller never gets a half-decoded
  // picture.
  if (auto ok = d->Decode(std::span<uint8_t>(out.Pix)); !ok) return std::unexpected(ok.error());
  return out;
}

errs::Result<std::vector<uint8_t>> EncodePNG(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, int level) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return std::unexpected(imagePNGOutOfMemory());
  // Makes libspng collect the output in memory, where spng_get_png_buffer fetches it below.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // A negative level leaves libspng's default compression in place.
  if (level >= 0) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_ihdr h{};
  h.width = width;
  h.height = height;
  h.bit_depth = 8;
  h.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int r = spng_set_ihdr(ctx.get(), &h); r) return std::unexpected(imagePNGError(r));
  // SPNG_FMT_PNG says that the input already has the header's layout, here 8-bit RGBA, so nothing
  // is converted. Finalizing writes the closing chunk that makes the file complete.
  if (int r = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); r)
    return std::unexpected(imagePNGError(r));
  size_t len = 0;
  int err = 0;
  // The buffer now belongs to this function and comes from malloc, hence std::free; its bytes are
  // copied out before it is released.
  std::unique_ptr<void, void (*)(void*)> buf(spng_get_png_buffer(ctx.get(), &len, &err), std::free);
  if (!buf) return std::unexpected(imagePNGError(err));
  const auto* b = static_cast<const uint8_t*>(buf.get());
  return std::vector<uint8_t>(b, b + len);
}

}  // namespace vorn::format::image
