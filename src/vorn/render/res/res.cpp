#include "vorn/render/res/res.hpp"

#include <algorithm>
#include <vector>

#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::render::res {

namespace detail {
// Defined by the generated embedding source of the build.
std::span<const std::pair<std::string_view, std::string_view>> embeddedRenderFiles();
}  // namespace detail

std::span<const File> Files() {
  static const std::vector<File> sorted = [] {
    std::vector<File> v;
    for (const auto& [path, bytes] : detail::embeddedRenderFiles())
      v.push_back(File{path, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}});
    std::sort(v.begin(), v.end(), [](const File& a, const File& b) { return a.Path < b.Path; });
    return v;
  }();
  return sorted;
}

std::optional<std::span<const uint8_t>> Find(std::string_view path) {
  auto files = Files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const File& f, std::string_view p) { return f.Path < p; });
  if (it == files.end() || it->Path != path) return std::nullopt;
  return it->Bytes;
}

std::shared_ptr<vfs::Source> NewSource() {
  auto files = std::make_shared<vfs::memfs::Files>();
  for (const auto& f : Files()) files->emplace(std::string(f.Path), vfs::Bytes(f.Bytes.begin(), f.Bytes.end()));
  return std::make_shared<vfs::memfs::Source>(std::move(files));
}

}  // namespace vorn::render::res
