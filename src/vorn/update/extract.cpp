// Unpacking update archives into a scratch folder. Every path is opened beneath the
// folder one component at a time without following links; symbolic links are made after
// everything else and only when their target, read from where the link stands, stays in
// the archive's top folder; the bytes written are capped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/tarball/tarball.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/update/internal.hpp"

namespace vorn::update::internal {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace extractdetail {

// Owns one descriptor and closes it on scope exit; -1 means it holds none. Moving leaves -1 in the
// source, so no descriptor is closed twice when a guard is returned or handed on.
struct fdGuard {
  int fd = -1;
  fdGuard() = default;
  explicit fdGuard(int f) : fd(f) {}
  fdGuard(fdGuard&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  fdGuard& operator=(fdGuard&& o) noexcept {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~fdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

errs::Error sysErr(const std::string& op, const std::string& path, int e) {
  return errs::Plain(op + " " + path + ": " + std::strerror(e));
}

// The scratch folder as a descriptor, with what unpacking has written so far.
class unpacker {
 public:
  explicit unpacker(std::string dir) : dir_(strs::Clean(dir)) {}

  // Must succeed before anything is unpacked, as every later path is opened relative to root_. The
  // result of create_directories is not checked here, since a folder that could not be made fails
  // the open just below. O_NOFOLLOW refuses a scratch folder that is itself a link.
  errs::Status open() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    root_ = fdGuard(::open(dir_.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root_.fd < 0) return std::unexpected(sysErr("open", dir_, errno));
    return {};
  }

  // The folder holding rel (a path below the scratch folder), made on the way beneath the
  // scratch folder; a link among its folders is refused, never followed.
  errs::Result<fdGuard> parent(const std::string& rel, bool makeLast = false) {
    const std::string folder = makeLast ? rel : strs::Dir(rel);
    // An entry directly in the scratch folder gets a duplicate of root_, so the caller's guard can
    // close its descriptor while root_ stays open for the next entry.
    if (folder.empty() || folder == ".") return fdGuard(::dup(root_.fd));
    auto d = project::confined::MakeDirs(root_.fd, folder, 0755);
    if (!d) return std::unexpected(errs::Plain("the archive has a path through a link or a file: " + rel, d.error()));
    return fdGuard(d->Release());
  }

  // Makes rel itself as well as the folders above it, and closes the descriptor at once. Folders
  // get 0755 whatever mode the archive gives them.
  errs::Status dir(const std::string& rel) {
    auto d = parent(rel, true);
    if (!d) return std::unexpected(d.error());
    return {};
  }

  // A regular file filled by read(buf) until it gives 0.
  template <class Reader>
  errs::Status file(const std::string& rel, uint32_t mode, Reader&& read) {
    auto d = parent(rel);
    if (!d) return std::unexpected(d.error());
    const std::string base(strs::Base(rel));
    // Only the permission bits are taken from the archive, so setuid, setgid and sticky are
    // dropped. The owner can always read and write: 0444 becomes 0644, before the umask. A name
    // that occurs twice is truncated and written again, keeping the mode it was created with, and
    // O_NOFOLLOW refuses a link in the file's place.
    fdGuard f(::openat(d->fd, base.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, (mode & 0777) | 0600));
    if (f.fd < 0) return std::unexpected(sysErr("open", dir_ + "/" + rel, errno));
    std::vector<uint8_t> buf(65536);
    for (;;) {
      auto n = read(std::span(buf));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      // The count runs over all files of the archive, not just this one, and is checked before the
      // write, so the chunk that passes the cap never reaches the disk. Files finished earlier
      // stay there.
      written_ += *n;
      if (written_ > MaxUnpacked)
        return std::unexpected(errs::Plain("the archive unpacks to more than " + std::to_string(MaxUnpacked) + " bytes"));
      for (size_t done = 0; done < *n;) {
        const ssize_t w = ::write(f.fd, buf.data() + done, *n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return std::unexpected(sysErr("write", dir_ + "/" + rel, errno));
        done += size_t(w);
      }
    }
    // The descriptor is taken out of the guard so that the result of close can be checked, as a
    // late write error may only show there, without the destructor closing it again.
    const int fd = std::exchange(f.fd, -1);
    if (::close(fd) != 0) return std::unexpected(sysErr("close", dir_ + "/" + rel, errno));
    return {};
  }

  // Only queues the link; its target is judged in links(), so a bad one is reported after the
  // files have been written.
  void link(std::string rel, std::string target) { links_.emplace_back(std::move(rel), std::move(target)); }

  // The links, last: a target must be relative and, read from the link's folder, stay in
  // the link's top folder. It is written cleaned, so ".." only climbs real folders.
  errs::Status links() {
    for (const auto& [rel, target] : links_) {
      // For top/bin/ro -> ../lib/ro, the joined path cleans to top/lib/ro and passes; for top/up
      // -> ../../.. it cleans to ../.. and is refused. Comparing with top plus a slash keeps a
      // sibling such as top2 from passing as top.
      const std::string top(strs::Split(rel, "/").front());
      const std::string lexical = strs::Clean(strs::Dir(rel) + "/" + target);
      if (target.empty() || target.starts_with('/') ||
          !(lexical == top || lexical.starts_with(top + "/")))
        return std::unexpected(errs::Plain("the archive has a link that leads outside it: " + rel + " -> " + target));
      std::string rebased = strs::Clean(target);
      // A link made earlier in this loop may now stand among this one's folders, so the parent is
      // opened again with the same refusal of links.
      auto d = parent(rel);
      if (!d) return std::unexpected(d.error());
      const std::string base(strs::Base(rel));
      // symlinkat never replaces anything: a file, folder or earlier link of the same name makes
      // the whole unpacking fail.
      if (::symlinkat(rebased.c_str(), d->fd, base.c_str()) != 0)
        return std::unexpected(errs::Plain("symlink " + target + " " + dir_ + "/" + rel + ": " + std::strerror(errno)));
    }
    return {};
  }

  // An entry's path below the scratch folder.
  errs::Result<std::string> rel(std::string_view name) const {
    auto dest = inside(dir_, name);
    if (!dest) return std::unexpected(dest.error());
    return dest->substr(dir_.size() + 1);
  }

 private:
  std::string dir_;
  fdGuard root_;
  uint64_t written_ = 0;
  std::vector<std::pair<std::string, std::string>> links_;
};

}  // namespace extractdetail

// Works on the text alone and touches no disk. The name is joined before cleaning, so "/x/y" lands
// below the folder, while "a/../../x" under "/s" cleans to "/x" and is refused. The slash ending
// the prefix stops "/s2" from passing for "/s". The size test matters for the root "/", where the
// folder itself equals the prefix.
errs::Result<std::string> inside(const std::string& dir, std::string_view name) {
  const std::string root = strs::Clean(dir);
  const std::string dest = strs::Clean(root + "/" + std::string(name));
  const std::string prefix = root == "/" ? root : root + "/";
  if (!dest.starts_with(prefix) || dest.size() == prefix.size())
    return std::unexpected(errs::Plain("the archive has a path outside it: " + std::string(name)));
  return dest;
}

// Entries are unpacked as the stream is read, so an error midway leaves the earlier ones in dir.
errs::Status untar(const std::string& archive, const std::string& dir) {
  namespace ed = extractdetail;
  // The stream may be a little longer than what is written: headers and padding.
  auto r = core::tarball::Reader::Open(archive, MaxUnpacked + (uint64_t(64) << 20));
  if (!r) return std::unexpected(r.error());
  ed::unpacker u(dir);
  if (auto ok = u.open(); !ok) return ok;
  for (;;) {
    auto h = r->Next();
    if (!h) return std::unexpected(h.error());
    if (!*h) break;
    const core::tarball::Header& e = **h;
    // The path is checked before the kind, so even an entry that would be skipped fails the
    // archive if it points outside.
    auto rel = u.rel(e.Name);
    if (!rel) return std::unexpected(rel.error());
    errs::Status ok;
    switch (e.Kind) {
      case core::tarball::Type::File:
        ok = u.file(*rel, e.Mode, [&](std::span<uint8_t> b) { return r->Read(b); });
        break;
      case core::tarball::Type::Dir:
        ok = u.dir(*rel);
        break;
      case core::tarball::Type::Symlink:
        u.link(*rel, e.Linkname);
        break;
      case core::tarball::Type::Other:
        break;  // hard links, devices, FIFOs: never made
    }
    if (!ok) return ok;
  }
  return u.links();
}

// The archive is held in memory as a whole, and its own size is held to MaxUnpacked too. The bytes
// must outlive data, which only views them.
errs::Status unzip(const std::string& archive, const std::string& dir) {
  namespace ed = extractdetail;
  auto bytes = readAll(archive, size_t(MaxUnpacked));
  if (!bytes) return std::unexpected(bytes.error());
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  auto list = vorn::core::zip::List(data);
  if (!list) return std::unexpected(list.error());
  ed::unpacker u(dir);
  if (auto ok = u.open(); !ok) return ok;
  // Counts link targets as well, which never pass through file() and its own count. With a cap of
  // 4096 and 4000 bytes so far, an entry declaring 100 is refused before it is decompressed.
  uint64_t total = 0;
  for (const vorn::core::zip::Entry& e : *list) {
    auto rel = u.rel(e.Name);
    if (!rel) return std::unexpected(rel.error());
    if (e.Name.ends_with('/')) {
      if (auto ok = u.dir(*rel); !ok) return ok;
      continue;
    }
    // The upper half of the external attributes carries the Unix mode, if the archive has one.
    const uint32_t mode = e.External >> 16;
    if (total + e.Size > MaxUnpacked)
      return std::unexpected(errs::Plain("the archive unpacks to more than " + std::to_string(MaxUnpacked) + " bytes"));
    auto content = vorn::core::zip::Read(data, e, MaxUnpacked - total);
    if (!content) return std::unexpected(content.error());
    total += content->size();
    // A zip stores a link's target as the entry's content, so it has to be read before it can be
    // queued.
    if ((mode & S_IFMT) == S_IFLNK) {
      u.link(*rel, std::string(content->begin(), content->end()));
      continue;
    }
    if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG) continue;  // devices and pipes are never made
    size_t at = 0;
    // An entry without permission bits gets 0644. Each call hands out the next piece of content;
    // once at reaches the end, n is 0 and file() stops.
    auto ok = u.file(*rel, (mode & 0777) == 0 ? 0644 : mode, [&](std::span<uint8_t> b) -> errs::Result<size_t> {
      const size_t n = std::min(b.size(), content->size() - at);
      std::memcpy(b.data(), content->data() + at, n);
      at += n;
      return n;
    });
    if (!ok) return ok;
  }
  return u.links();
}

// Gives the path of the only entry in dir. None, several or a lone file is an error, and hidden
// entries count. is_directory follows links, so a link to a folder has to be ruled out separately.
errs::Result<std::string> single(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(errs::Plain("open " + dir + ": " + ec.message()));
  std::vector<fs::directory_entry> all;
  for (const auto& e : it) all.push_back(e);
  if (all.size() == 1 && all[0].is_directory(ec) && !all[0].is_symlink(ec)) return all[0].path().string();
  return std::unexpected(errs::Plain("the archive should hold one folder"));
}

// Links at either path are followed. The mode applies only when the target is created; an existing
// file is emptied and keeps its own. A failure midway leaves a partial target behind.
errs::Status copyFile(const std::string& from, const std::string& to, unsigned mode) {
  extractdetail::fdGuard in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return std::unexpected(extractdetail::sysErr("open", from, errno));
  extractdetail::fdGuard out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (out.fd < 0) return std::unexpected(extractdetail::sysErr("open", to, errno));
  std::vector<char> buf(65536);
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(extractdetail::sysErr("read", from, errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(extractdetail::sysErr("write", to, errno));
      done += w;
    }
  }
  const int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) return std::unexpected(extractdetail::sysErr("close", to, errno));
  return {};
}

}  // namespace vorn::update::internal
