// A small, fixed subset of SVG rendered to an RGBA image: groups, the basic shapes and
// paths, solid fills and strokes, opacity, transforms and the root view box. Whatever
// lies outside the subset is not drawn but named in the result, so a caller can tell
// its user what was ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::format::svg {

// Output sides are 1..kMaxSize pixels.
inline constexpr int64_t kMaxSize = 4096;

struct Result {
  // The rendered image at the requested size, transparent where nothing was drawn.
  image::Image Image;
  // Unsupported elements as "<name>" and unsupported style properties by their bare
  // name, each once, in the order first met.
  std::vector<std::string> Skipped;
};

// Renders the SVG document doc (UTF-8 XML) into a width by height image. Every failure
// is an error whose text begins "svg: "; on failure no result is returned.
core::errs::Result<Result> Render(std::string_view doc, int64_t width, int64_t height);

// Reads a colour: a name of the small named-colour table, "#rgb", "#rgba", "#rrggbb",
// "#rrggbbaa", "rgb(r, g, b)" or "rgba(r, g, b, a)" with a from 0 to 1. Surrounding white
// space is ignored. Fails with "svg: %q is not a color".
core::errs::Result<image::RGBA> ParseColor(std::string_view text);

}  // namespace vorn::format::svg
