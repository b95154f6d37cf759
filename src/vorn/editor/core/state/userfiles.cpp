/*
 * Moves per-user files between memory and the project's ".vorn/user" folder, and gathers the crash
 * bundles into a list. Reading goes through readBounded, which turns any failure into an empty
 * optional, and writing through project::WriteAtomic, whose status is handed on. CrashReports
 * joins two files of a bundle, the parsed info file and the first line of the script stack, which
 * StackPlace takes apart.
 */
#include "vorn/editor/core/state/userfiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "vorn/format/vntext/vntext.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::state {

namespace errs = vorn::core::errs;

namespace fs = std::filesystem;
namespace vt = vorn::format::vntext;

namespace {

// The limits are inclusive: a file of exactly 4194304 bytes is still read, one byte more is
// refused.
constexpr size_t kFavoritesMax = 4u << 20;
constexpr size_t kBundleFileMax = 256u << 10;

std::string userPath(std::string_view root, std::string_view name) {
  return std::string(root) + "/.vorn/user/" + std::string(name);
}

// The whole regular file when it is at most max bytes, or with prefix its first max bytes;
// symbolic links are not followed.
std::optional<std::string> readBounded(const std::string& path, size_t max, bool prefix = false) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer concerns the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!prefix && size_t(st.st_size) > max)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    // The last chunk may run past the limit, so the surplus is cut off and exactly max bytes
    // remain.
    if (out.size() > max && prefix) {
      out.resize(max);
      break;
    }
    if (out.size() > max) {  // grew while read
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::string> LoadFavorites(std::string_view root) {
  return readBounded(userPath(root, "favorites.vntext"), kFavoritesMax);
}

errs::Status SaveFavorites(std::string_view root, std::string_view data) {
  return project::WriteAtomic(userPath(root, "favorites.vntext"), data);
}

std::string Stamp(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::pair<std::string, errs::Status> WriteTrace(std::string_view root, std::string_view data) {
  std::string path = userPath(root, "traces/trace-" + Stamp(std::time(nullptr)) + ".json");
  errs::Status st = project::WriteAtomic(path, data);
  return {std::move(path), std::move(st)};
}

std::pair<std::string, int64_t> StackPlace(std::string_view stack) {
  std::string_view line = stack.substr(0, stack.find('\n'));
  const std::string_view word = line.substr(0, line.find(' '));
  // The last colon, so that "C:/game/b.vns:7" splits into "C:/game/b.vns" and 7.
  const size_t colon = word.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {"", 0};
  int64_t n = 0;
  const std::string_view num = word.substr(colon + 1);
  const auto r = std::from_chars(num.data(), num.data() + num.size(), n);
  if (r.ec != std::errc() || r.ptr != num.data() + num.size()) n = 0;
  return {std::string(word.substr(0, colon)), n};
}

std::vector<CrashReport> CrashReports(std::string_view root) {
  std::vector<CrashReport> out;
  const fs::path dir = fs::path(std::string(root)) / ".vorn" / "crash";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // No crash folder simply means no reports.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure during the walk ends it, and the bundles found so far are still returned.
    if (ec) break;
    std::error_code sec;
    // Looks at the entry itself, so a link to a folder does not count as a folder.
    const fs::file_status st = it->symlink_status(sec);
    if (sec || !fs::is_directory(st)) continue;  // files and symbolic links are not bundles
    CrashReport r;
    r.Dir = it->path().string();
    r.Time = it->path().filename().string();
    if (auto info = readBounded(r.Dir + "/info.vntext", kBundleFileMax)) {
      if (auto doc = vt::Parse(*info, "info.vntext")) {
        // A later field overwrites an earlier one of the same name, so the last message wins.
        for (const vt::Field& f : doc->Fields) {
          if (f.Name == "kind") r.Kind = std::string(f.Value.Str());
          else if (f.Name == "where") r.Where = std::string(f.Value.Str());
          else if (f.Name == "message") r.Message = std::string(f.Value.Str());
        }
      }
    }
    // Only the first line is needed, so an oversized stack is cut to its beginning, while an
    // oversized info file is passed over.
    if (auto stack = readBounded(r.Dir + "/script.stack", kBundleFileMax, true)) std::tie(r.Path, r.Line) = StackPlace(*stack);
    out.push_back(std::move(r));
  }
  // Folder names are compared as text, which gives the order in time as long as they begin with
  // year, month and day: "2026-12-02_09" comes before "2026-12-01_10".
  std::sort(out.begin(), out.end(), [](const CrashReport& a, const CrashReport& b) { return a.Time > b.Time; });
  return out;
}

}  // namespace vorn::editor::core::state
