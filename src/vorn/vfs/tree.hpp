// A read-only tree of files and folders: what a module hands over for its icons,
// documentation pages and message catalogues, and what the files built into the
// executable are. Unlike a mount source it can list folders, so its readers can walk it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::vfs {

// One name in a folder.
struct DirEntry {
  std::string Name;
  bool IsDir = false;
};

// Paths are slash-separated and relative to the tree's root; "" and "." name the root.
// Implementations must be safe for concurrent use.
class Tree {
 public:
  virtual ~Tree() = default;
  // The whole content of a file; "vfs.not_found" for a missing file or a folder.
  virtual core::errs::Result<Bytes> ReadFile(std::string_view path) const = 0;
  // The entries of a folder in ascending byte order of their names; "vfs.not_found"
  // when there is no such folder.
  virtual core::errs::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const = 0;
};

// Visits every file below root, depth first: the entries of each folder in name order,
// a folder's content at the folder's place in that order. fn gets the file's path from
// the tree's root; its error ends the walk and is returned, as is a folder that cannot
// be listed (the root included).
core::errs::Status WalkFiles(const Tree& t, std::string_view root,
                             const std::function<core::errs::Status(const std::string& path)>& fn);

}  // namespace vorn::vfs
