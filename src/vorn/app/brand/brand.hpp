// The application's own icon, carried in the executable as PNG images in ten sizes, and
// the set every editor window shows.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vorn/format/image/image.hpp"

namespace vorn::app::brand {

// The embedded file of that size ("png/vorn-<size>.png"), or none.
std::optional<std::string_view> PNG(int size);
// The decoded images of the window sizes, smallest first; a size that is missing or does
// not decode is left out. Never fails.
std::vector<format::image::Image> Window();

}  // namespace vorn::app::brand
