// A PNG encoder for the render tests: test images of any colour type, palette and
// transparency, and reference images of rendered output.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::render::testing {

inline std::vector<uint8_t> EncodePNG(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth,
                                      const std::vector<uint8_t>& rows,
                                      const std::vector<spng_plte_entry>& palette = {},
                                      const std::vector<uint8_t>& trns = {}) {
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
    for (size_t i = 0; i < palette.size(); ++i) plte.entries[i] = palette[i];
    spng_set_plte(ctx, &plte);
  }
  if (!trns.empty()) {
    spng_trns t{};
    t.n_type3_entries = uint32_t(trns.size());
    for (size_t i = 0; i < trns.size(); ++i) t.type3_alpha[i] = trns[i];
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

}  // namespace vorn::render::testing
