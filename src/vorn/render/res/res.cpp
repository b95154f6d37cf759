#include "vorn/render/res/res.hpp"

#include <algorithm>
#include <vector>

#include "vorn/core/errs/errs.hpp"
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

namespace {

namespace errs = vorn::core::errs;

// The embedded files where the program holds them: a file's bytes are copied when it is
// opened, not all of them (some 2 MB of shaders, fonts and icons) whenever a source is made.
class embeddedRenderSource final : public vfs::Source {
 public:
  bool Exists(std::string_view path) override { return Find(path).has_value(); }

  vfs::Opened TryOpen(std::string_view path) override {
    auto b = Find(path);
    if (!b) return {};
    return {std::make_unique<vfs::memfs::file>(std::make_shared<const vfs::Bytes>(b->begin(), b->end())), {}};
  }

  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view path) override {
    vfs::Opened o = TryOpen(path);
    if (o.File) return std::move(o.File);
    return std::unexpected(
        errs::New("vfs.not_found", "embedded file not found", errs::F("path", path)));
  }

  errs::Status WriteFile(std::string_view path, std::span<const uint8_t>) override {
    return std::unexpected(
        errs::New("vfs.read_only", "engine resources are read-only", errs::F("path", path)));
  }
};

}  // namespace

std::shared_ptr<vfs::Source> NewSource() { return std::make_shared<embeddedRenderSource>(); }

}  // namespace vorn::render::res
