// Read-only trees over files built into the executable (a list of path and bytes, as
// the build's embedding step makes it), and a folder of any tree seen as a tree of its
// own: what modules hand over for their documentation pages and icons.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/vfs/tree.hpp"

namespace vorn::vfs {

// The embedded files indexed once: files by path, and every folder with its entries. The
// bytes stay where the list points (they live as long as the program).
class EmbeddedTree final : public Tree {
 public:
  explicit EmbeddedTree(std::span<const std::pair<std::string_view, std::string_view>> files);

  core::errs::Result<Bytes> ReadFile(std::string_view path) const override;
  core::errs::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override;
  bool IsFile(std::string_view path) const { return files_.contains(path); }
  bool IsDir(std::string_view path) const { return dirs_.contains(path); }

 private:
  struct byName {
    bool operator()(const DirEntry& a, const DirEntry& b) const { return a.Name < b.Name; }
  };
  std::map<std::string_view, std::string_view, std::less<>> files_;
  std::map<std::string, std::set<DirEntry, byName>, std::less<>> dirs_;
};

// The folder dir of t as a tree whose root is that folder; "vfs.not_found" when t has no
// such folder.
core::errs::Result<std::shared_ptr<const Tree>> SubTree(std::shared_ptr<const Tree> t, std::string dir);

// The folder dir of embedded files as a tree of its own; null when there is no such folder.
std::shared_ptr<const Tree> EmbeddedFolder(std::span<const std::pair<std::string_view, std::string_view>> files,
                                           std::string dir);

}  // namespace vorn::vfs
