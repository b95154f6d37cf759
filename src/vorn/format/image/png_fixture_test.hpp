// PNG files of any colour type for tests: palettes, transparency chunks and 16-bit
// samples, which the codec's encoder (straight 8-bit RGBA only) does not write.
#pragma once

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vorn::format::image::testing {

// A PNG of the colour type and bit depth from rows of raw samples (16-bit ones in the
// machine's byte order, as libspng takes them), with a palette and a transparency chunk
// when given.
inline std::vector<uint8_t> RawPNG(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth,
                                   const std::vector<uint8_t>& rows, const std::vector<spng_plte_entry>& palette = {},
                                   const spng_trns* trns = nullptr) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = colorType;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = uint32_t(palette.size());
    std::copy(palette.begin(), palette.end(), plte.entries);
    spng_set_plte(ctx, &plte);
  }
  if (trns != nullptr) {
    spng_trns t = *trns;
    spng_set_trns(ctx, &t);
  }
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t n = 0;
  int err = 0;
  auto* buf = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &n, &err));
  std::vector<uint8_t> out(buf, buf + n);
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

}  // namespace vorn::format::image::testing
