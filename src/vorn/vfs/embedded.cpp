/*
 * Serves a fixed list of paths and bytes as a read-only tree, and any folder of a tree as a tree
 * of its own. The constructor indexes the list once, and reads are then plain lookups. SubTree
 * checks that the folder exists and wraps the tree in an adapter that prefixes paths;
 * EmbeddedFolder joins the two steps.
 */
#include "vorn/vfs/embedded.hpp"

namespace vorn::vfs {

namespace errs = vorn::core::errs;
using errs::F;

// Walks each path folder by folder: "docs/img/a.png" enters "docs" in the root, "img" in "docs"
// and the file "a.png" in "docs/img".
EmbeddedTree::EmbeddedTree(std::span<const std::pair<std::string_view, std::string_view>> files) {
  // The root is made first, so it can be listed even when there are no files.
  dirs_[""];
  for (const auto& [path, data] : files) {
    files_.emplace(path, data);
    std::string_view rest = path;
    std::string dir;
    for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
      std::string_view name = rest.substr(0, slash);
      // Entries are compared by name alone, so a folder shared by several files is listed once.
      dirs_[dir].insert(DirEntry{std::string(name), true});
      dir = dir.empty() ? std::string(name) : dir + "/" + std::string(name);
      dirs_[dir];
      rest.remove_prefix(slash + 1);
    }
    dirs_[dir].insert(DirEntry{std::string(rest), false});
  }
}

errs::Result<Bytes> EmbeddedTree::ReadFile(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::unexpected(errs::New("vfs.not_found", "file does not exist", F("path", path)));
  // The caller gets a copy of the bytes, independent of the embedded data.
  return Bytes(it->second.begin(), it->second.end());
}

errs::Result<std::vector<DirEntry>> EmbeddedTree::ReadDir(std::string_view path) const {
  if (path == ".") path = "";
  auto it = dirs_.find(path);
  if (it == dirs_.end()) return std::unexpected(errs::New("vfs.not_found", "folder does not exist", F("path", path)));
  return std::vector<DirEntry>(it->second.begin(), it->second.end());
}

namespace {

// Paths of the outer tree are the folder, a slash and the inner path.
class subTree final : public Tree {
 public:
  subTree(std::shared_ptr<const Tree> t, std::string dir) : t_(std::move(t)), dir_(std::move(dir)) {}
  errs::Result<Bytes> ReadFile(std::string_view path) const override { return t_->ReadFile(outer(path)); }
  errs::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override {
    return t_->ReadDir(outer(path));
  }

 private:
  std::string outer(std::string_view path) const {
    // Both spellings of the root map to the folder itself; joining them would give "docs/" or
    // "docs/.", which the index does not hold.
    if (path.empty() || path == ".") return dir_;
    return dir_ + "/" + std::string(path);
  }
  std::shared_ptr<const Tree> t_;
  std::string dir_;
};

}  // namespace

errs::Result<std::shared_ptr<const Tree>> SubTree(std::shared_ptr<const Tree> t, std::string dir) {
  if (!t) return std::unexpected(errs::New("vfs.not_found", "no tree to take a folder of", F("path", dir)));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir == ".") return t;
  // Listing the folder is the existence test; it must come before t and dir are moved from.
  if (auto listed = t->ReadDir(dir); !listed) return std::unexpected(listed.error());
  return std::shared_ptr<const Tree>(std::make_shared<subTree>(std::move(t), std::move(dir)));
}

std::shared_ptr<const Tree> EmbeddedFolder(std::span<const std::pair<std::string_view, std::string_view>> files,
                                           std::string dir) {
  auto sub = SubTree(std::make_shared<const EmbeddedTree>(files), std::move(dir));
  // The error is dropped here, so callers have to test for null.
  return sub ? *sub : nullptr;
}

}  // namespace vorn::vfs
