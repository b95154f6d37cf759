/*
 * Offers the embedded resource files both as a tree and as a mount source, with Files and every
 * source reading the same tree.
 */
#include "vorn/engine/res/res.hpp"

#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::engine::res {

namespace errs = vorn::core::errs;
using errs::F;

namespace {

const vfs::EmbeddedTree& resTree() {
  // Built on the first call and kept until the program ends, so references to it can be handed out
  // freely.
  static const vfs::EmbeddedTree t(embedded());
  return t;
}

class resSource final : public vfs::Source {
 public:
  // Folders count as existing too, although Open serves only files.
  bool Exists(std::string_view path) override { return resTree().IsFile(path) || resTree().IsDir(path); }

  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view path) override {
    auto data = resTree().ReadFile(path);
    if (!data)
      return std::unexpected(errs::Wrap("vfs.not_found", "embedded file not found", data.error(), F("path", path)));
    // The bytes move into a buffer the new file shares ownership of, so the file does not depend
    // on the local result.
    return std::unique_ptr<vfs::File>(new vfs::memfs::file(std::make_shared<const vfs::Bytes>(std::move(*data))));
  }

  errs::Status WriteFile(std::string_view path, std::span<const uint8_t>) override {
    return std::unexpected(errs::New("vfs.read_only", "engine resources are read-only", F("path", path)));
  }
};

}  // namespace

const vfs::Tree& Files() { return resTree(); }

std::shared_ptr<vfs::Source> NewSource() { return std::make_shared<resSource>(); }

}  // namespace vorn::engine::res
