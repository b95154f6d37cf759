// The local example store: its private folders, the guards every path passes (no symbolic
// link on the way, no folder writable by others), the install lock that records its
// holder, and the nonces of copy IDs.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample {

namespace fs = std::filesystem;

namespace {

// A type of its own lets NotFound recognise the error by its node instead of by its text.
class notFound final : public errs::Node {
 public:
  explicit notFound(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// Normalizes by text alone, without resolving links, so noLinks still sees them. Trailing slashes
// go because parentOf cuts at the last one: "/srv/x/" becomes "/srv/x", and "/" stays.
std::string absolute(std::string_view p) {
  std::string s(p);
  if (s.empty() || s.front() != '/') {
    std::error_code ec;
    s = (fs::current_path(ec) / s).string();
  }
  std::string clean = fs::path(s).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// Expects a path from absolute. The parent of "/a" is "/", and "/" is its own parent, which is
// what ends the climb in noLinks.
std::string parentOf(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

// The mask 022 holds the write bits of group and others: 0700 and 0755 pass, 0775 fails.
errs::Status secureStoreDirectory(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 022) != 0)
    return std::unexpected(errs::Plain("example store must be a non-writable-by-others directory: " + path));
  return {};
}

// The process start time that tells a live holder from a later process with its number.
std::string startTimeOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The command name stands in parentheses and may itself hold spaces or ")", so fields are
  // counted from the last ")". The text after it starts at field 3, and field 22 is the start
  // time.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) return field;
  return {};
}

// The zeroed buffer and the spare byte keep the name terminated even when it is cut short.
std::string hostName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// abandonedLock reads these three words back in the same order, so both must change together.
std::string holderText() {
  const long pid = long(::getpid());
  return std::to_string(pid) + " " + startTimeOf(pid) + " " + hostName() + "\n";
}

// Whether a lock left in the store belongs to nobody who still runs: its holder ran on
// this machine and is gone, or it records no holder and is older than an install needs
// to write one.
bool abandonedLock(const std::string& lockDir) {
  std::ifstream in(lockDir + "/holder");
  long pid = 0;
  std::string start, host;
  if (in >> pid >> start >> host) {
    // Process numbers of another machine can't be looked up here, so its lock counts as held.
    if (host != hostName()) return false;
    // A process that is gone gives an empty start time, and a reused number gives a different one.
    // With "4242 9812 box" recorded, the lock is abandoned if process 4242 now shows 9950.
    return startTimeOf(pid) != start;
  }
  // lock creates the folder before it writes the holder, so a young lock without one may belong to
  // an install just starting.
  struct stat st {};
  if (::lstat(lockDir.c_str(), &st) != 0) return false;
  const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
  return age > internal::UnclaimedLockAge;
}

}  // namespace

bool NotFound(const errs::Error& err) { return err.As<notFound>() != nullptr; }

namespace internal {

errs::Error sysError(const std::string& op, const std::string& path, int e) {
  return errs::Plain(op + " " + path + ": " + std::strerror(e));
}

// lstat doesn't follow the last element, so each ancestor is tested in turn as the last one, up to
// "/". The path must exist, or the lstat error is returned.
errs::Status noLinks(const std::string& given) {
  std::string p = absolute(given);
  for (;;) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::unexpected(internal::sysError("lstat", p, errno));
    if (S_ISLNK(st.st_mode)) return std::unexpected(errs::Plain("symlink path rejected: " + p));
    const std::string up = parentOf(p);
    if (up == p) return {};
    p = up;
  }
}

// Needs an absolute path without a trailing slash, as Store::New builds them, because both loops
// climb with parentOf.
errs::Status ensureDirectory(const std::string& path) {
  std::string existing = path;
  for (;;) {
    struct stat st {};
    if (::lstat(existing.c_str(), &st) == 0) break;
    if (errno != ENOENT || existing == "/") return std::unexpected(internal::sysError("lstat", existing, errno));
    existing = parentOf(existing);
  }
  // The existing part is checked before anything is made, so no folder is created through a link.
  if (auto ok = noLinks(existing); !ok) return ok;
  std::error_code ec;
  std::vector<std::string> missing;
  // Collected from the deepest up and created in reverse: with only "/a" present, "/a/b/c" makes
  // "/a/b" first. EEXIST is accepted because another process may create the same folder; the
  // checks below then judge what is there.
  for (std::string p = path; p != existing; p = parentOf(p)) missing.push_back(p);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(internal::sysError("mkdir", *it, errno));
  if (auto ok = noLinks(path); !ok) return ok;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(internal::sysError("stat", path, errno));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(errs::Plain("example store must be a non-writable-by-others directory: " + path));
  return secureStoreDirectory(path, st);
}

errs::Result<std::string> nonce() {
  uint8_t b[12];
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until all
  // 12 are filled; they become 24 hex digits.
  for (size_t got = 0; got < sizeof b;) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(internal::sysError("getrandom", "", errno));
    got += size_t(n);
  }
  return core::strs::HexEncode(b, sizeof b);
}

}  // namespace internal

errs::Result<Store> Store::New(std::string_view root, const remoteexample::Limits& limits) {
  const std::string_view ws = " \t\n\v\f\r";
  const size_t first = root.find_first_not_of(ws);
  // Without this check an empty root would turn into the current directory in absolute.
  if (first == std::string_view::npos) return std::unexpected(errs::Plain("local store root is required"));
  Store s;
  s.root_ = absolute(root);
  for (const std::string& p : {s.root_, s.root_ + "/cache", s.root_ + "/projects"})
    if (auto ok = internal::ensureDirectory(p); !ok) return std::unexpected(ok.error());
  s.limits_ = internal::normalizeLimits(limits);
  return s;
}

// Repeats the checks of New, since the folders may have changed since then, but creates nothing.
errs::Status Store::verifyDirectories() const {
  for (const std::string& p : {root_, root_ + "/cache", root_ + "/projects"}) {
    if (auto ok = internal::noLinks(p); !ok) return ok;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(internal::sysError("stat", p, errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(errs::Plain("example store path is not a directory: " + p));
    if (auto ok = secureStoreDirectory(p, st); !ok) return ok;
  }
  return {};
}

// mkdir either creates the folder or fails, so one process at most gets the lock. The caller must
// call the returned function to release it; dropping it leaves the lock in place.
errs::Result<std::function<void()>> Store::lock() const {
  if (auto ok = verifyDirectories(); !ok) return std::unexpected(ok.error());
  const std::string dir = root_ + "/.install-lock";
  for (int attempt = 0;; ++attempt) {
    int rc;
    do rc = ::mkdir(dir.c_str(), 0700);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) break;
    // Saved because abandonedLock makes system calls that overwrite errno.
    const int e = errno;
    // A holder that no longer runs is broken out of the way once: the lock is renamed
    // aside first, so of two processes that both find it abandoned only one removes it.
    if (e == EEXIST && attempt == 0 && abandonedLock(dir)) {
      auto suffix = internal::nonce();
      const std::string aside = root_ + "/.install-lock.stale-" + (suffix ? *suffix : std::string("x"));
      if (::rename(dir.c_str(), aside.c_str()) == 0) {
        std::error_code ec;
        fs::remove_all(aside, ec);
      }
      // The retry comes whether or not the rename succeeded. If another process has taken the lock
      // meanwhile, the second attempt reports it as busy.
      continue;
    }
    return std::unexpected(errs::Plain(
        "example store is busy or has an interrupted install lock: " + internal::sysError("mkdir", dir, e).Text(),
        internal::sysError("mkdir", dir, e)));
  }
  // A lock whose holder can't be written is removed at once, so it doesn't block later installs.
  if (auto ok = internal::writeNew(dir + "/holder", holderText()); !ok) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    return std::unexpected(ok.error());
  }
  // dir is captured by value, so the release works even after the Store is gone.
  return std::function<void()>([dir] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  });
}

errs::Result<std::string> DefaultRoot() {
  std::string base;
  // An empty variable counts as unset. With only HOME set to "/home/u", the result is
  // "/home/u/.config/vorn/remote-examples".
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    return std::unexpected(errs::Plain("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  }
  return base + "/vorn/remote-examples";
}

errs::Result<Copy> Store::OpenRecent(std::string_view url) const {
  if (auto ok = internal::httpsURL(url); !ok) return std::unexpected(ok.error());
  auto all = Copies();
  if (!all) return std::unexpected(all.error());
  // Copies lists the newest first, so the first match is the newest.
  for (Copy& c : *all)
    if (c.ManifestURL == url) return std::move(c);
  return std::unexpected(errs::Error(std::make_shared<notFound>("no local copy of " + std::string(url) +
                                                                ": file does not exist")));
}

}  // namespace vorn::project::remoteexample
