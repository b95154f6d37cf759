/*
 * Fingerprints an export folder with one SHA-256 over its regular files and can copy the tree in
 * the same pass. walkExport pins down the root folder and hands its descriptor to sealWalk, which
 * goes through the tree in sorted order, hashing each file and writing the same buffers to the
 * destination if there is one. VerifiedCopy supplies a new temporary folder as that destination
 * and returns its path only when the fingerprint matches. The hash, the two totals and the buffer
 * are shared by the whole recursion, so a sealWalk serves a single walk.
 */
#include "vorn/app/export/seal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;

namespace {

errs::Error sealSys(const std::string& what, const std::string& path) {
  return errs::Plain(what + " " + path + ": " + std::strerror(errno));
}

// Closes a descriptor on every way out.
struct sealFD {
  int fd = -1;
  explicit sealFD(int f) : fd(f) {}
  ~sealFD() {
    if (fd >= 0) ::close(fd);
  }
  sealFD(const sealFD&) = delete;
  sealFD& operator=(const sealFD&) = delete;
};

// Writes the low byte first whatever the host's byte order, so 5 in four bytes is 05 00 00 00. At
// most 8 bytes fit.
void sealLE(core::digest::Sha256& h, uint64_t v, int bytes) {
  uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = uint8_t(v >> (8 * i));
  h.Write(b, size_t(bytes));
}

struct sealWalk {
  core::digest::Sha256 h;
  // Running totals for the whole tree, not for one folder; the limits are checked against them.
  int64_t entries = 0, bytes = 0;
  std::vector<char> buf = std::vector<char>(65536);

  // The entries of a folder descriptor in ascending byte order.
  errs::Result<std::vector<std::string>> names(int dirfd, const std::string& rel) {
    // Opens the folder anew because fdopendir takes over its descriptor and closedir closes it;
    // the caller's dirfd stays open for the calls that follow.
    const int dup = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return std::unexpected(sealSys("open", rel));
    DIR* d = ::fdopendir(dup);
    if (!d) {
      ::close(dup);
      return std::unexpected(sealSys("read", rel));
    }
    std::vector<std::string> out;
    // readdir returns null both at the end and on failure; only an errno that was zero beforehand
    // tells the two apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    // Kept aside because closedir may change errno, then put back for sealSys to read.
    const int err = errno;
    ::closedir(d);
    if (err) {
      errno = err;
      return std::unexpected(sealSys("read", rel));
    }
    // readdir promises no order, and the hash depends on it: unsorted, the same files could give
    // two fingerprints.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Walks one folder, calling itself for subfolders. A dst of -1 means hash only; both descriptors
  // stay the caller's to close. prefix is the path below the root, empty at the root so that no
  // name starts with a slash.
  errs::Status folder(int src, int dst, const std::string& prefix) {
    auto list = names(src, prefix.empty() ? "." : prefix);
    if (!list) return std::unexpected(list.error());
    for (const auto& n : *list) {
      const std::string rel = prefix.empty() ? n : prefix + "/" + n;
      // Folders count as well as files: entry 32768 passes, the next one fails.
      if (++entries > SealMaxEntries) return std::unexpected(errs::Plain("agent export exceeds file limit"));
      struct stat st{};
      if (::fstatat(src, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(sealSys("lstat", rel));
      if (S_ISLNK(st.st_mode)) return std::unexpected(errs::Plain("symlink in export: " + rel));
      if (S_ISDIR(st.st_mode)) {
        // Opened relative to its parent and without following links, so an entry replaced by a
        // link since the fstatat fails here and does not lead the walk elsewhere.
        sealFD sub(::openat(src, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) return std::unexpected(sealSys("open", rel));
        int into = -1;
        if (dst >= 0) {
          // The source folder's mode is neither copied nor hashed; a folder reaches the
          // fingerprint only through the paths of the files in it.
          if (::mkdirat(dst, n.c_str(), 0700) != 0) return std::unexpected(sealSys("mkdir", rel));
          into = ::openat(dst, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (into < 0) return std::unexpected(sealSys("open", rel));
        }
        sealFD intoFD(into);
        if (auto ok = folder(sub.fd, into, rel); !ok) return ok;
        continue;
      }
      if (!S_ISREG(st.st_mode)) return std::unexpected(errs::Plain("non-regular export file: " + rel));
      if (auto ok = file(src, dst, n, rel); !ok) return ok;
    }
    return {};
  }

  errs::Status file(int src, int dst, const std::string& n, const std::string& rel) {
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place; the check on
    // the open descriptor then refuses it.
    sealFD in(::openat(src, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0) return std::unexpected(sealSys("open", rel));
    struct stat st{};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(sealSys("stat", rel));
    // Checked on the opened file, since the name may have changed hands after the fstatat. The
    // limit is on the sum: exactly 1 GiB still passes.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || bytes + st.st_size > SealMaxBytes)
      return std::unexpected(errs::Plain("invalid file or export exceeds 1 GiB agent launch limit"));
    bytes += st.st_size;
    const uint32_t exec = uint32_t(st.st_mode & 0111);
    // Each file's record is path length, execute bits, size, path, then content. The lengths come
    // first so that neighbouring fields cannot run together: "ab" holding "c" and "a" holding "bc"
    // hash differently.
    sealLE(h, rel.size(), 4);
    sealLE(h, exec, 4);
    sealLE(h, uint64_t(st.st_size), 8);
    h.Write(rel);
    int out = -1;
    if (dst >= 0) {
      out = ::openat(dst, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600 | exec);
      if (out < 0) return std::unexpected(sealSys("create", rel));
      // Exactly owner read and write plus the source's execute bits, whatever the umask.
      if (::fchmod(out, 0600 | exec) != 0) {
        ::close(out);
        return std::unexpected(sealSys("chmod", rel));
      }
    }
    int64_t copied = 0;
    errs::Error err;
    // Asks for one byte more than the size to notice growth. For 5 bytes the first read wants 6;
    // if it gets 5, the next wants 1 and finds the end. A grown file leaves copied at 6, a
    // shortened one below 5, and both fail the comparison after the loop.
    while (copied <= st.st_size) {
      const size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), st.st_size + 1 - copied));
      const ssize_t got = ::read(in.fd, buf.data(), want);
      if (got < 0) {
        err = sealSys("read", rel);
        break;
      }
      if (got == 0) break;
      h.Write(buf.data(), size_t(got));
      if (out >= 0 && ::write(out, buf.data(), size_t(got)) != got) {
        err = sealSys("write", rel);
        break;
      }
      copied += got;
    }
    // Closing can report a write that failed late; an earlier error takes precedence.
    if (out >= 0 && ::close(out) != 0 && !err) err = sealSys("close", rel);
    if (err) return std::unexpected(err);
    if (copied != st.st_size) return std::unexpected(errs::Plain("export changed during verification"));
    return {};
  }
};

}  // namespace

errs::Result<Fingerprint> walkExport(const std::string& dir, int dest) {
  auto abs = project::Absolute(dir);
  if (!abs) return std::unexpected(abs.error());
  struct stat before{};
  if (::lstat(abs->c_str(), &before) != 0 || !S_ISDIR(before.st_mode))
    return std::unexpected(errs::Plain("export directory was replaced by a symlink or is not a directory"));
  // Resolves links in the parent folders; the last component was just seen to be a real folder.
  char* real = ::realpath(abs->c_str(), nullptr);
  if (!real) return std::unexpected(sealSys("resolve", *abs));
  sealFD root(::open(real, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::free(real);
  if (root.fd < 0) return std::unexpected(sealSys("open", *abs));
  struct stat now{};
  // The same device and inode show that the opened folder is the one lstat looked at, not another
  // put under that name in between.
  if (::fstat(root.fd, &now) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino)
    return std::unexpected(errs::Plain("export directory changed during verification"));
  sealWalk w;
  if (auto ok = w.folder(root.fd, dest, ""); !ok) return std::unexpected(ok.error());
  return w.h.Sum();
}

errs::Result<std::string> VerifiedCopy(const std::string& dir, const Fingerprint& expected) {
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "vorn-export-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on tmpl is the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(sealSys("mkdtemp", tmpl));
  const auto discard = [&](errs::Error e) -> errs::Result<std::string> {
    std::filesystem::remove_all(tmpl, ec);
    return std::unexpected(std::move(e));
  };
  const int dest = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dest < 0) return discard(sealSys("open", tmpl));
  auto got = walkExport(dir, dest);
  ::close(dest);
  if (!got) return discard(got.error());
  // Compared only after the whole tree is written; the copy came from the very buffers that were
  // hashed, so a match speaks for the copy even if the source changes later.
  if (*got != expected) return discard(errs::Plain("export contents changed; export again before launch"));
  return tmpl;
}

}  // namespace vorn::app::exporter
