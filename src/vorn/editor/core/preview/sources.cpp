// Source tracking: the project file and the native module sources, shown and opened like
// assets although the pipeline does not import them.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/preview/service.hpp"

namespace vorn::editor::core::preview {

namespace fs = std::filesystem;

// One source file as seen by a scan. Equality covers modification time and size as well as
// identity, so two scans compare unequal after a touch that leaves the path alone.
struct Service::Tracked {
  asset::pipeline::AssetInfo Info;
  int64_t Modified = 0, Size = 0;
  friend bool operator==(const Tracked& a, const Tracked& b) {
    return a.Info.ID == b.Info.ID && a.Info.Path == b.Info.Path && a.Info.Name == b.Info.Name &&
           a.Info.Kind == b.Info.Kind && a.Modified == b.Modified && a.Size == b.Size;
  }
};

namespace {

constexpr size_t kSourcesMaxFiles = 512;
constexpr int kSourcesMaxEntries = 4096;

// Last component of a path, ignoring trailing slashes: "native/sub/b.cpp" gives "b.cpp" and "a/b/"
// gives "b". An empty path gives "." and the root stays "/".
std::string sourcesName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Matches whole folder names, and the walk asks only about folders, so a file called "vendor.cpp"
// is still considered.
bool sourcesSkipped(const std::string& dir) {
  return dir.starts_with(".") || dir == "vendor" || dir == "node_modules" || dir == "generated";
}

}  // namespace

// The ID depends only on the path text, so it needs no scan and survives restarts. The first 16
// digest bytes are packed big-endian, bytes 0-7 into hi and 8-15 into lo. Another spelling of the
// same path gives another ID.
AssetID Service::SourceIDOf(std::string_view path) {
  const auto sum = vorn::core::digest::Of("vorn.editor.source:" + std::string(path));
  uint64_t hi = 0, lo = 0;
  for (size_t i = 0; i < 8; ++i) {
    hi = hi << 8 | sum[i];
    lo = lo << 8 | sum[8 + i];
  }
  return AssetID{hi, lo};
}

// Rescans and returns true if the tracked set changed; the first completed scan counts as a change
// even when it finds nothing. An early false leaves the previous set in place.
bool Service::RefreshSources() {
  if (!d_.SourceEditable || d_.ProjectRoot.empty()) return false;
  const fs::path root(d_.ProjectRoot);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return false;
  auto fresh = std::make_unique<std::map<AssetID, Tracked>>();
  // Only plain files count: a link, even to a file in the project, is never followed.
  auto add = [&](const std::string& rel) {
    if (!d_.SourceEditable(rel)) return;
    struct stat st{};
    // lstat describes the link itself, so a symlink fails the regular-file test.
    if (::lstat((root / rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    Tracked t;
    t.Info.ID = SourceIDOf(rel);
    t.Info.Path = rel;
    t.Info.Name = sourcesName(rel);
    t.Info.Kind = "editor.source";
    // Nanoseconds since the epoch: 2 s and 5 ns become 2000000005, so edits within one second
    // still differ.
    t.Modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    t.Size = int64_t(st.st_size);
    (*fresh)[t.Info.ID] = std::move(t);
  };
  add("project.vorn");
  struct stat nst{};
  if (::lstat((root / "native").c_str(), &nst) == 0 && S_ISDIR(nst.st_mode)) {
    int seen = 0;
    bool stop = false;
    // Depth first in name order; unreadable folders are passed over.
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
      std::vector<fs::directory_entry> list;
      for (fs::directory_iterator it(root / rel, ec), end; !ec && it != end; it.increment(ec)) list.push_back(*it);
      ec.clear();
      // Directory order is unspecified; sorting makes the files kept under the limits the same on
      // each scan.
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
      for (const auto& e : list) {
        if (stop) return;
        // Tested before an entry is handled, so the map can reach 513 files, the project file
        // included. The second limit also counts folders and rejected files, which bounds the walk
        // in a tree with few sources. The stop flag then ends the loops of the enclosing folders
        // too.
        if (fresh->size() > kSourcesMaxFiles || ++seen > kSourcesMaxEntries) {
          stop = true;
          return;
        }
        const std::string name = e.path().filename().string();
        const std::string child = rel + "/" + name;
        std::error_code sec;
        // Does not follow links, so a linked folder is neither entered nor added.
        const auto st = e.symlink_status(sec);
        if (sec) continue;
        if (fs::is_directory(st)) {
          if (!sourcesSkipped(name)) walk(child);
        } else if (fs::is_regular_file(st)) {
          add(child);  // the source handlers say which native files are project sources
        }
      }
    };
    walk("native");
  }
  if (sources_ && *sources_ == *fresh) return false;
  if (sources_)
    for (const auto& [id, t] : *sources_) {
      // Previews are dropped for files that vanished or changed; new files have none to drop. The
      // loop reads the old map, so it must finish before the map is replaced below.
      auto f = fresh->find(id);
      if (f == fresh->end() || !(f->second == t)) Forget(id);
    }
  sources_ = std::move(fresh);
  return true;
}

std::vector<asset::pipeline::AssetInfo> Service::SourceFiles() {
  // Scans only if no set exists yet; later calls return the stored set until RefreshSources runs
  // again.
  if (!sources_) RefreshSources();
  std::vector<asset::pipeline::AssetInfo> out;
  if (!sources_) return out;
  for (const auto& [id, t] : *sources_) out.push_back(t.Info);
  // The map is ordered by ID, which is a hash, so the list is put in path order for the caller.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
  return out;
}

std::pair<services::ThumbSource::SourceInfo, bool> Service::SourceFile(AssetID id) {
  if (!sources_) RefreshSources();
  if (!sources_) return {{}, false};
  auto f = sources_->find(id);
  if (f == sources_->end()) return {{}, false};
  return {SourceInfo{f->second.Info.Path, f->second.Info.Kind}, true};
}

std::pair<AssetID, bool> Service::SourceID(std::string_view path) {
  if (!sources_) RefreshSources();
  if (!sources_) return {AssetID{}, false};
  // Compares the path exactly and only against tracked files, so an ID is never returned for a
  // path the scan left out.
  for (const auto& [id, t] : *sources_)
    if (t.Info.Path == path) return {id, true};
  return {AssetID{}, false};
}

// Tracked sources are answered first, the rest by the Key.Entry callback if one is set. It never
// starts a scan, so before the first one a source ID goes to the callback as well.
std::optional<asset::Entry> Service::entryOf(const AssetID& id) const {
  if (sources_)
    if (auto f = sources_->find(id); f != sources_->end()) {
      asset::Entry e;
      e.ID = id;
      e.Kind = "editor.source";
      e.Source = f->second.Info.Path;
      e.Name = f->second.Info.Name;
      return e;
    }
  if (!d_.Key.Entry) return std::nullopt;
  return d_.Key.Entry(id);
}

}  // namespace vorn::editor::core::preview
