/*
 * Walks a tree depth first by keeping one listing per open folder on a stack, and lists a folder
 * only when its turn comes. The first error, from a listing or from the callback, ends the walk.
 */
#include "vorn/vfs/tree.hpp"

#include <utility>

namespace vorn::vfs {

namespace errs = vorn::core::errs;

namespace {

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string p(dir);
  p += '/';
  p += name;
  return p;
}

}  // namespace

errs::Status WalkFiles(const Tree& t, std::string_view root,
                       const std::function<errs::Status(const std::string& path)>& fn) {
  // An explicit stack of folder listings: a tree of any depth cannot overflow the
  // call stack.
  struct level {
    std::string dir;
    std::vector<DirEntry> entries;
    size_t next = 0;
  };
  auto first = t.ReadDir(root);
  if (!first) return std::unexpected(first.error());
  std::vector<level> stack;
  stack.push_back({std::string(root), std::move(*first), 0});
  while (!stack.empty()) {
    level& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& e = top.entries[top.next++];
    std::string path = joinPath(top.dir, e.Name);
    if (!e.IsDir) {
      if (auto ok = fn(path); !ok) return ok;
      continue;
    }
    auto sub = t.ReadDir(path);
    if (!sub) return std::unexpected(sub.error());
    // The parent's index has already moved on, so it resumes at its next entry. push_back may
    // relocate the levels, so top and e must not be used after it.
    stack.push_back({std::move(path), std::move(*sub), 0});
  }
  return {};
}

}  // namespace vorn::vfs
