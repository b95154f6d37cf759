// Image payloads of the clipboard: Windows bitmaps by our own reader, PNG, GIF and JPEG
// through stb_image, PNG out through the image codec.
#include <stb/stb_image.h>

#include <bit>
#include <cstring>
#include <memory>

#include "vorn/format/image/png.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::platform::clip {

namespace errs = core::errs;

namespace bmp_detail {

// Assembles the value byte by byte, so p needs no alignment but must have 4 readable bytes.
// Widening before the shift keeps a high top byte out of the sign bit of an int.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One channel out of a 32-bit pixel: masked, shifted to its lowest bit, scaled to 8 bits.
uint8_t channel(uint32_t px, uint32_t mask) {
  // An absent channel reads as 0. Without this return the shift below would be 32, which is
  // undefined for a 32-bit value.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t bits = uint32_t(std::popcount(mask));
  const uint32_t v = (px & mask) >> shift;
  // Wide channels keep their top 8 bits: 10 bits of 1023 give 1023 >> 2 = 255. Narrow ones are
  // stretched instead, so 16 of 31 becomes 131.
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  return uint8_t(v * 255 / ((uint32_t(1) << bits) - 1));
}

errs::Error bad() { return errs::Plain("unsupported or truncated bmp"); }

}  // namespace bmp_detail

// Validates the header, the masks and the full extent of the rows before the first pixel is read,
// so the copy loop runs without bounds checks.
errs::Result<Image> DecodeBMP(std::span<const uint8_t> data) {
  namespace b = bmp_detail;
  int64_t offset = 0;
  std::span<const uint8_t> d = data;
  const bool fileHeader = d.size() >= 14 && d[0] == 'B' && d[1] == 'M';
  if (fileHeader) {
    // The stored offset counts from the file start, but d loses those 14 bytes: 54 becomes 40. A
    // stored value below 14 turns negative and is refused further down.
    offset = int64_t(b::u32(d.data() + 10)) - 14;
    d = d.subspan(14);
  }
  if (d.size() < 40) return std::unexpected(b::bad());
  int64_t header = b::u32(d.data());
  const int32_t width = int32_t(b::u32(d.data() + 4));
  const int32_t height = int32_t(b::u32(d.data() + 8));
  const uint16_t bpp = b::u16(d.data() + 14);
  const uint32_t compression = b::u32(d.data() + 16);
  // Keeping header within d also covers the mask reads below, which stay inside the header when it
  // has 52 or 56 bytes.
  if (header < 40 || header > int64_t(d.size()) || width <= 0 || height == 0 || (bpp != 24 && bpp != 32) ||
      (compression != 0 && compression != 3)) {
    return std::unexpected(b::bad());
  }
  uint32_t rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF, am = 0xFF000000;
  bool hasAlpha = bpp == 32;
  if (compression == 3) {
    // With bit fields, alpha counts only if the header is long enough to hold a fourth mask.
    hasAlpha = false;
    am = 0;
    if (header >= 56) {
      rm = b::u32(d.data() + 40), gm = b::u32(d.data() + 44), bm = b::u32(d.data() + 48), am = b::u32(d.data() + 52);
      hasAlpha = true;
    } else if (header >= 52) {
      rm = b::u32(d.data() + 40), gm = b::u32(d.data() + 44), bm = b::u32(d.data() + 48);
    } else {
      if (int64_t(d.size()) < header + 12) return std::unexpected(b::bad());
      rm = b::u32(d.data() + header), gm = b::u32(d.data() + header + 4), bm = b::u32(d.data() + header + 8);
      // The masks lie between header and pixels, so data without a file header starts its pixels
      // 12 bytes later.
      header += 12;
    }
  }
  // Without a file header the pixels follow the header and a colour table of 4 bytes per entry.
  if (!fileHeader) offset = header + 4 * int64_t(b::u32(d.data() + 32));
  // A negative height means top-down rows. It is widened before the sign change because the lowest
  // int32_t has no positive counterpart.
  const int64_t absHeight = height < 0 ? -int64_t(height) : int64_t(height);
  if (offset < 0 || width > 32768 || absHeight > 32768) return std::unexpected(b::bad());
  // Rows are padded to multiples of 4 bytes: 3 pixels of 24 bits are 9 bytes, stored as 12.
  const int64_t row = (int64_t(width) * bpp / 8 + 3) / 4 * 4;
  if (offset + row * absHeight > int64_t(d.size())) return std::unexpected(b::bad());
  auto img = Image::New(width, absHeight);
  if (!img) return std::unexpected(b::bad());
  std::span<uint8_t> pix = img->Pix();
  bool anyAlpha = false;
  for (int64_t y = 0; y < absHeight; y++) {
    // Bottom-up files store the last row first: with height 2, output row 0 comes from stored row
    // 1.
    const int64_t stored = height < 0 ? y : absHeight - 1 - y;
    const uint8_t* src = d.data() + offset + stored * row;
    uint8_t* dst = pix.data() + y * int64_t(width) * 4;
    for (int64_t x = 0; x < width; x++, dst += 4) {
      if (bpp == 24) {
        const uint8_t* p = src + x * 3;
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
        continue;
      }
      const uint32_t px = b::u32(src + x * 4);
      dst[0] = b::channel(px, rm), dst[1] = b::channel(px, gm), dst[2] = b::channel(px, bm);
      dst[3] = hasAlpha ? b::channel(px, am) : 255;
      anyAlpha = anyAlpha || dst[3] != 0;
    }
  }
  // A 32-bit bitmap whose alpha is 0 everywhere was written without alpha.
  if (bpp == 32 && hasAlpha && !anyAlpha) {
    for (size_t i = 3; i < pix.size(); i += 4) pix[i] = 255;
  }
  return std::move(*img);
}

errs::Result<Image> DecodeImage(std::span<const uint8_t> data) {
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBMP(data);
  auto starts = [&](std::string_view sig) {
    return data.size() >= sig.size() && std::memcmp(data.data(), sig.data(), sig.size()) == 0;
  };
  // stb_image can read more formats than these three; this check keeps the others away from it.
  if (!starts("\x89PNG\r\n\x1a\n") && !starts("GIF87a") && !starts("GIF89a") && !starts("\xFF\xD8\xFF")) {
    return std::unexpected(errs::Plain("image: unknown format"));
  }
  int w = 0, h = 0, n = 0;
  // stb_image takes the length as an int, so a larger size would not survive the casts below.
  if (data.size() > size_t(INT32_MAX)) return std::unexpected(errs::Plain("image: data too large"));
  // The header's size is checked before the decoder allocates: a few bytes of GIF or
  // JPEG must not ask for gigabytes.
  constexpr int64_t kMaxDecodeSide = 16384;
  if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &n))
    return std::unexpected(errs::Plain(std::string("image: ") + stbi_failure_reason()));
  if (w <= 0 || h <= 0 || w > kMaxDecodeSide || h > kMaxDecodeSide)
    return std::unexpected(errs::Plain("image: " + std::to_string(w) + "x" + std::to_string(h) +
                                       " is larger than 16384 pixels a side"));
  // The final 4 requests RGBA whatever the source holds, matching the image's four bytes per
  // pixel. The smart pointer releases the buffer on each return path, also when Image::New fails.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &n, 4),
                                               stbi_image_free);
  if (!px) return std::unexpected(errs::Plain(std::string("image: ") + stbi_failure_reason()));
  auto img = Image::New(w, h);
  if (!img) return std::unexpected(img.error());
  std::memcpy(img->Pix().data(), px.get(), img->Pix().size());
  return std::move(*img);
}

Bytes EncodePNG(const Image& img) {
  if (img.Width() <= 0 || img.Height() <= 0) return {};
  auto png = format::image::EncodePNG(img.Pix(), uint32_t(img.Width()), uint32_t(img.Height()));
  return png ? std::move(*png) : Bytes{};
}

}  // namespace vorn::platform::clip
