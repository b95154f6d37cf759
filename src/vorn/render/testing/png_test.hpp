// A PNG encoder for the render tests: test images of any colour type, palette and
// transparency, and reference images of rendered output.
#pragma once

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/format/image/png_fixture_test.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::testing {

inline std::vector<uint8_t> EncodePNG(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth,
                                      const std::vector<uint8_t>& rows,
                                      const std::vector<spng_plte_entry>& palette = {},
                                      const std::vector<uint8_t>& trns = {}) {
  if (trns.empty()) return vorn::format::image::testing::RawPNG(w, h, colorType, depth, rows, palette);
  spng_trns t{};
  t.n_type3_entries = uint32_t(trns.size());
  for (size_t i = 0; i < trns.size(); ++i) t.type3_alpha[i] = trns[i];
  return vorn::format::image::testing::RawPNG(w, h, colorType, depth, rows, palette, &t);
}

// Compares RGBA8 pixels, top row first, with the reference image at path, or rewrites the
// reference when VORN_UPDATE_IMAGES=1. The software rasteriser may round an edge pixel
// differently, so up to maxOff channel values may differ by more than 3 (none by more
// than 48); shapes, colours and placement may not change.
// mayUpdate false keeps the reference when images are rewritten: for runs that are
// compared with another run's references (the ES context with the desktop one's).
inline void CompareWithReference(const std::string& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& px,
                                 int64_t maxOff, bool mayUpdate = true) {
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); mayUpdate && u != nullptr && std::string(u) == "1") {
    auto png = EncodePNG(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, px);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no reference image " << path << " (run with VORN_UPDATE_IMAGES=1)";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto ref = texture::DecodePNG(bytes, gpu::FormatRGBA8);
  ASSERT_TRUE(ref.has_value());
  ASSERT_EQ(ref->Pixels.size(), px.size());
  int worst = 0;
  int64_t off = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const int d = std::abs(int(px[i]) - int(ref->Pixels[i]));
    if (d > 3) ++off;
    worst = std::max(worst, d);
  }
  EXPECT_LE(off, maxOff) << path << ": " << off << " channel values differ by more than 3 (worst " << worst << ")";
  EXPECT_LE(worst, 48) << path;
}

}  // namespace vorn::render::testing
