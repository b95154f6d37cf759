#include <spng.h>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
using artSpng = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;
errs::Error artPNGError(int code) { return errs::Plain(std::string("png: ") + spng_strerror(code)); }
}  // namespace

errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t> png) {
  artSpng ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(errs::Plain("png: out of memory"));
  spng_set_image_limits(ctx.get(), 1u << 30, 1u << 30);
  if (int r = spng_set_png_buffer(ctx.get(), png.data(), png.size()); r) return std::unexpected(artPNGError(r));
  spng_ihdr h{};
  if (int r = spng_get_ihdr(ctx.get(), &h); r) return std::unexpected(artPNGError(r));
  return PNGHeader{.Width = h.width, .Height = h.height, .ColorType = h.color_type, .BitDepth = h.bit_depth};
}

errs::Status CheckPNGPrecision(const PNGHeader& h) {
  if (h.BitDepth == 16)
    return std::unexpected(artError("art: 16-bit PNG channels cannot be preserved in an 8-bit Art Document"));
  return {};
}

errs::Result<Image> DecodePNG(std::span<const uint8_t> png) {
  artSpng ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(errs::Plain("png: out of memory"));
  spng_set_image_limits(ctx.get(), 1u << 30, 1u << 30);
  spng_set_chunk_limits(ctx.get(), 1u << 26, 1u << 26);
  if (int r = spng_set_png_buffer(ctx.get(), png.data(), png.size()); r) return std::unexpected(artPNGError(r));
  spng_ihdr h{};
  if (int r = spng_get_ihdr(ctx.get(), &h); r) return std::unexpected(artPNGError(r));
  size_t size = 0;
  if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); r) return std::unexpected(artPNGError(r));
  Image img{.Width = h.width, .Height = h.height, .Pix = std::vector<uint8_t>(size)};
  if (int r = spng_decode_image(ctx.get(), img.Pix.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r)
    return std::unexpected(artPNGError(r));
  return img;
}

errs::Result<std::vector<uint8_t>> EncodePNG(const Image& img) {
  artSpng ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return std::unexpected(errs::Plain("png: out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr h{};
  h.width = uint32_t(img.Width);
  h.height = uint32_t(img.Height);
  h.bit_depth = 8;
  h.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int r = spng_set_ihdr(ctx.get(), &h); r) return std::unexpected(artPNGError(r));
  if (int r = spng_encode_image(ctx.get(), img.Pix.data(), img.Pix.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); r)
    return std::unexpected(artPNGError(r));
  size_t len = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf) return std::unexpected(artPNGError(err));
  std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  free(buf);
  return out;
}

}  // namespace vorn::art
