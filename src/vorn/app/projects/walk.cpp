/*
 * Walks a folder tree depth first, keeping the entries still to visit on an explicit stack. Sorted
 * pops an entry, shows it to the callback and, for a folder the callback enters, takes its whole
 * listing from list and pushes it for the coming rounds. Each folder's handle is closed before the
 * next callback runs, so a deep tree holds no chain of open folders.
 */
#include "vorn/app/projects/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "vorn/vfs/file.hpp"

namespace vorn::app::projects::walk {

namespace errs = vorn::core::errs;

namespace sortedwalk_detail {

struct Listed {
  std::vector<std::pair<std::string, Kind>> Entries;
  errs::Error Err;
};

Listed list(const std::string& dir) {
  Listed out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    out.Err = vfs::NewOSError("open", dir, errno);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    Kind k = Kind::Other;
    // lstat looks at a link itself, so a link to a folder stays Kind::Other and is not entered. An
    // entry whose lstat fails is also kept as Other.
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) k = Kind::Dir;
      if (S_ISREG(st.st_mode)) k = Kind::File;
    }
    out.Entries.emplace_back(std::move(name), k);
  }
  ::closedir(d);
  std::sort(out.Entries.begin(), out.Entries.end());
  return out;
}

}  // namespace sortedwalk_detail

errs::Status Sorted(const std::string& root, const std::function<errs::Result<Step>(const std::string&, Kind)>& fn,
                    const std::function<errs::Error(const std::string&, errs::Error)>& onError) {
  std::vector<std::pair<std::string, Kind>> stack{{"", Kind::Dir}};
  while (!stack.empty()) {
    auto [rel, kind] = std::move(stack.back());
    stack.pop_back();
    auto step = fn(rel, kind);
    if (!step) return std::unexpected(step.error());
    if (kind != Kind::Dir || *step == Step::Skip) continue;
    sortedwalk_detail::Listed l = sortedwalk_detail::list(rel.empty() ? root : root + "/" + rel);
    if (l.Err) {
      if (errs::Error e = onError(rel, l.Err)) return std::unexpected(e);
      continue;
    }
    // Pushed last to first, since the stack pops from its end: for a and b the pushes are b, a, so
    // a and all below it come before b.
    for (size_t i = l.Entries.size(); i-- > 0;)
      stack.emplace_back(rel.empty() ? l.Entries[i].first : rel + "/" + l.Entries[i].first, l.Entries[i].second);
  }
  return {};
}

}  // namespace vorn::app::projects::walk
