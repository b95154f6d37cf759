// The render resources built into the program: the engine's shader include library, the
// stock material shader sources, the baked fonts and the icon atlases. Paths are relative
// to the "engine" scheme ("shaders/include/sprite.glsl", "fonts/ui-12@1.png").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::vfs {
class Source;
}

namespace vorn::render::res {

struct File {
  std::string_view Path;
  std::span<const uint8_t> Bytes;
};

// Every embedded render file, sorted by path.
std::span<const File> Files();
// The bytes of one file.
std::optional<std::span<const uint8_t>> Find(std::string_view path);
inline std::optional<std::string_view> FindText(std::string_view path) {
  auto b = Find(path);
  if (!b) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
}
// A read-only file source over Files(), for mounting under the "engine" scheme.
std::shared_ptr<vfs::Source> NewSource();

}  // namespace vorn::render::res
