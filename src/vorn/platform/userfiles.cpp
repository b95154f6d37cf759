// Player-profile paths and the operating system's player file store.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/files_internal.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::platform {

namespace errs = core::errs;

namespace userfiles_detail {

// What readWhole answers for a path that holds no regular file.
constexpr int kNotRegular = -1;

// Reads a whole file; 0, the errno of the failure or kNotRegular.
int readWhole(const std::string& path, Bytes& out) {
  // Not waiting at the open, and only a regular file: a named pipe in the player's
  // folder would hold the read for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return 0;
}

errs::Error readError(const std::string& path, int e) {
  if (e == kNotRegular) return errs::Plain(path + " is not a regular file");
  return files_detail::sysError("open", path, e);
}

// The temporary files of WriteFile (vfs::IsWriterTemp), and of the store's older writer:
// ".vorn-" and the six letters and digits mkostemp puts.
bool isStoreTemp(std::string_view name) {
  if (vfs::IsWriterTemp(name)) return true;
  if (name.size() != 12 || !name.starts_with(".vorn-")) return false;
  for (char c : name.substr(6))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// What killed writers left in dir goes the first time this process lists or writes the
// folder: a game that is killed while saving again and again does not fill it.
void clearDeadWriters(const std::string& dir) {
  static std::mutex mu;
  static std::set<std::string> done;
  {
    std::lock_guard lk(mu);
    if (!done.insert(dir).second) return;
  }
  vfs::RemoveDeadWriterTemps(dir.empty() ? std::string(".") : dir, isStoreTemp);
}

UserEntry entryOf(std::string name, const struct stat& st) {
  UserEntry e;
  e.Name = std::move(name);
  e.Size = int64_t(st.st_size);
  e.Mod = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  e.Dir = S_ISDIR(st.st_mode);
  return e;
}

}  // namespace userfiles_detail

bool ValidUserName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> ProfileDir(std::string_view module, std::string_view profile) {
  if (profile.empty()) profile = "default";
  if (!ValidUserName(profile)) {
    return std::unexpected(
        errs::New("platform.config", "profile name may use letters, digits, - and _", errs::F("profile", profile)));
  }
  const std::string config = files_detail::xdgDir("XDG_CONFIG_HOME", ".config");
  if (config.empty()) {
    return std::unexpected(errs::Wrap("platform.config", "there is no user config directory",
                                      errs::Plain("neither $XDG_CONFIG_HOME nor $HOME are defined")));
  }
  const std::string root = core::strs::Join({config, "vorn"});
  const std::string dir = core::strs::Join({root, module, "profiles", profile});
  // The module name may hold folders of its own, but never climb out of ours.
  if (!dir.starts_with(root + "/") || module.empty()) {
    return std::unexpected(errs::New("platform.config", "module name leaves the user config directory",
                                     errs::F("module", module)));
  }
  return dir;
}

Result<std::string> ProfilePath(std::string_view module, std::string_view profile) {
  auto dir = ProfileDir(module, profile);
  if (!dir) return dir;
  return *dir + "/settings.vntext";
}

Result<Bytes> ReadProfile(const std::string& path) {
  Bytes out;
  const int e = userfiles_detail::readWhole(path, out);
  if (e == ENOENT) return Bytes{};
  if (e != 0) return std::unexpected(userfiles_detail::readError(path, e));
  return out;
}

// ---- player file store -------------------------------------------------------------------

Result<Bytes> OSFiles::ReadFile(const std::string& path) {
  Bytes out;
  if (const int e = userfiles_detail::readWhole(path, out); e != 0) return std::unexpected(userfiles_detail::readError(path, e));
  return out;
}

Status OSFiles::WriteFile(const std::string& path, std::span<const uint8_t> data) {
  userfiles_detail::clearDeadWriters(files_detail::dirOf(path));
  // Owner-only, whatever the file had been.
  return vfs::WriteAtomicMode(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0600);
}

Status OSFiles::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(files_detail::sysError("remove", path, errno));
  return {};
}


Result<UserEntry> OSFiles::Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(files_detail::sysError("stat", path, errno));
  std::string clean = core::strs::Clean(path);
  const size_t slash = clean.find_last_of('/');
  std::string name = slash == std::string::npos || clean == "/" ? clean : clean.substr(slash + 1);
  return userfiles_detail::entryOf(std::move(name), st);
}

Result<std::vector<UserEntry>> OSFiles::List(const std::string& dir) {
  userfiles_detail::clearDeadWriters(dir);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(files_detail::sysError("open", dir, errno));
  std::vector<UserEntry> out;
  while (dirent* ent = ::readdir(d)) {
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry removed meanwhile (or otherwise unreadable) is left out.
    if (::fstatat(::dirfd(d), ent->d_name, &st, 0) != 0) continue;
    out.push_back(userfiles_detail::entryOf(std::string(name), st));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const UserEntry& a, const UserEntry& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace vorn::platform
