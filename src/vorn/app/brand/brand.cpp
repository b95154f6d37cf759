/*
 * Looks up the embedded icon files by a name made from the size, and decodes those meant for
 * windows into images. Window goes through PNG and then the decoder for each size, and drops a
 * size when either step gives nothing.
 */
#include "vorn/app/brand/brand.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "vorn/format/image/png.hpp"

namespace vorn::app::brand {

std::span<const std::pair<std::string_view, std::string_view>> embedded();

namespace {

// The order here is the order of the images Window returns.
constexpr int kWindowSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::optional<format::image::Image> decodeBrandPNG(std::string_view bytes) {
  auto px = format::image::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                     format::image::PNGLimits{.MaxWidth = 4096, .MaxHeight = 4096});
  if (!px) return std::nullopt;
  format::image::Image img(int(px->Width), int(px->Height));
  std::copy(px->Pix.begin(), px->Pix.end(), img.Pix().begin());
  return img;
}

}  // namespace

std::optional<std::string_view> PNG(int size) {
  const std::string name = "png/vorn-" + std::to_string(size) + ".png";
  // The returned view points at the embedded bytes themselves; nothing is copied.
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
