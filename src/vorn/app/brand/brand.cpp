#include "vorn/app/brand/brand.hpp"

#include <spng.h>

#include <span>
#include <string>
#include <utility>

namespace vorn::app::brand {

std::span<const std::pair<std::string_view, std::string_view>> embedded();

namespace {

constexpr int kWindowSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::optional<format::image::Image> decodeBrandPNG(std::string_view bytes) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  struct freer {
    spng_ctx* c;
    ~freer() { spng_ctx_free(c); }
  } guard{ctx};
  spng_ihdr ih{};
  size_t n = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) != 0 || spng_get_ihdr(ctx, &ih) != 0 ||
      ih.width > 4096 || ih.height > 4096 || spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) != 0)
    return std::nullopt;
  std::string pixels(n, '\0');
  if (spng_decode_image(ctx, pixels.data(), n, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  format::image::Image img(int(ih.width), int(ih.height));
  for (int y = 0; y < int(ih.height); ++y)
    for (int x = 0; x < int(ih.width); ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(pixels.data()) + (size_t(y) * ih.width + size_t(x)) * 4;
      img.Set(x, y, {p[0], p[1], p[2], p[3]});
    }
  return img;
}

}  // namespace

std::optional<std::string_view> PNG(int size) {
  const std::string name = "png/vorn-" + std::to_string(size) + ".png";
  for (const auto& [path, bytes] : embedded())
    if (path == name) return bytes;
  return std::nullopt;
}

std::vector<format::image::Image> Window() {
  std::vector<format::image::Image> out;
  for (int size : kWindowSizes)
    if (auto bytes = PNG(size))
      if (auto img = decodeBrandPNG(*bytes)) out.push_back(std::move(*img));
  return out;
}

}  // namespace vorn::app::brand
