#include "vorn/engine/res/res.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::engine::res {

namespace errs = vorn::core::errs;
using errs::F;

namespace {

// The embedded set indexed once: files by path, and every folder with its entries.
class embeddedTree final : public vfs::Tree {
 public:
  embeddedTree() {
    dirs_[""];
    for (const auto& [path, data] : embedded()) {
      files_.emplace(path, data);
      std::string_view rest = path;
      std::string dir;
      for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        std::string_view name = rest.substr(0, slash);
        dirs_[dir].insert(vfs::DirEntry{std::string(name), true});
        dir = dir.empty() ? std::string(name) : dir + "/" + std::string(name);
        dirs_[dir];
        rest.remove_prefix(slash + 1);
      }
      dirs_[dir].insert(vfs::DirEntry{std::string(rest), false});
    }
  }

  errs::Result<vfs::Bytes> ReadFile(std::string_view path) const override {
    auto it = files_.find(path);
    if (it == files_.end())
      return std::unexpected(errs::New("vfs.not_found", "file does not exist", F("path", path)));
    return vfs::Bytes(it->second.begin(), it->second.end());
  }

  errs::Result<std::vector<vfs::DirEntry>> ReadDir(std::string_view path) const override {
    if (path == ".") path = "";
    auto it = dirs_.find(path);
    if (it == dirs_.end())
      return std::unexpected(errs::New("vfs.not_found", "folder does not exist", F("path", path)));
    return std::vector<vfs::DirEntry>(it->second.begin(), it->second.end());
  }

  bool IsFile(std::string_view path) const { return files_.contains(path); }
  bool IsDir(std::string_view path) const { return dirs_.contains(path); }

 private:
  struct byName {
    bool operator()(const vfs::DirEntry& a, const vfs::DirEntry& b) const { return a.Name < b.Name; }
  };
  std::map<std::string_view, std::string_view, std::less<>> files_;
  std::map<std::string, std::set<vfs::DirEntry, byName>, std::less<>> dirs_;
};

const embeddedTree& resTree() {
  static const embeddedTree t;
  return t;
}

class resSource final : public vfs::Source {
 public:
  bool Exists(std::string_view path) override { return resTree().IsFile(path) || resTree().IsDir(path); }

  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view path) override {
    auto data = resTree().ReadFile(path);
    if (!data)
      return std::unexpected(errs::Wrap("vfs.not_found", "embedded file not found", data.error(), F("path", path)));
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
