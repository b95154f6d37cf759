/*
 * Reads, writes and compares project source files relative to an open directory descriptor. Root
 * resolves each path from that descriptor, and the free functions build on it. ReadVerified and
 * the guarded reader behind FingerprintOf and SameContent take the file's status before and after
 * reading, so a file changed or swapped in between gives an error instead of mixed bytes. Writers
 * fill a temporary file beside the target, sync it, rename or link it into place, and then sync
 * the directories up to the root.
 */
#include "vorn/asset/pipeline/source.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline::srcdetail {

namespace errs = vorn::core::errs;
namespace confined = vorn::project::confined;

namespace srcfs_detail {

errs::Error osErr(const char* op, std::string_view path, int e) { return vfs::NewOSError(op, std::string(path), e); }

// Continues after short writes: of 10 bytes, if the first call takes 4, the next starts at offset
// 4 with 6 left. The count is stored on failure as well, because writeTemp needs it to recognise
// its own partial file.
errs::Status writeAll(int fd, std::string_view data, size_t* written) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = off;
      return std::unexpected(osErr("write", "", errno));
    }
    off += size_t(n);
  }
  if (written) *written = off;
  return {};
}

// Reads at most limit+1 bytes.
errs::Status readUpTo(int fd, int64_t limit, std::string& out) {
  // The one byte beyond the limit lets callers tell a full file from one too large: with a limit
  // of 10, a result of 11 bytes means too large. ReadBounded hands back an errno value, 0 for
  // success.
  if (int e = pipedetail::ReadBounded(fd, limit, out); e != 0) return std::unexpected(osErr("read", "", e));
  return {};
}

// Nanoseconds are compared too, so two changes within one second can still be told apart.
bool sameTime(const struct ::stat& a, const struct ::stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace srcfs_detail

namespace sfd = srcfs_detail;

// The descriptor, not the path, is what later calls start from, so a Root keeps meaning the same
// directory even if that directory is renamed.
errs::Result<Root> Root::Open(const std::string& dir) {
  auto fd = confined::OpenRoot(dir);
  if (!fd) return std::unexpected(fd.error());
  Root r;
  r.fd_ = std::move(*fd);
  r.path_ = dir;
  return r;
}

// "assets/a/b.png" gives "assets/a" and "b.png" gives ".", the name the Root methods use for the
// root itself.
std::string DirOf(std::string_view rel) {
  size_t s = rel.rfind('/');
  return s == std::string_view::npos ? "." : std::string(rel.substr(0, s));
}

// Opens the directory that holds rel and puts the last element in name, ready for the *at calls. A
// path such as "a/" leaves an empty name and is refused, as are "." and "..".
errs::Result<confined::Fd> Root::Parent(std::string_view rel, std::string& name) const {
  size_t s = rel.rfind('/');
  name = std::string(s == std::string_view::npos ? rel : rel.substr(s + 1));
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(errs::New("vfs.bad_path", "path has no file name: " + std::string(rel)));
  // For a bare name the root is opened anew, so the caller owns a separate descriptor and closing
  // it leaves fd_ open.
  if (s == std::string_view::npos) {
    int fd = ::openat(fd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(sfd::osErr("open", ".", errno));
    return confined::Fd(fd);
  }
  return confined::Open(fd_.Get(), rel.substr(0, s), O_RDONLY | O_DIRECTORY);
}

// Returns 0 or an errno value instead of a Status. An error without an OS code becomes EINVAL, so
// it cannot be taken for success.
int Root::Lstat(std::string_view rel, struct ::stat& st) const {
  if (rel == ".") return ::fstat(fd_.Get(), &st) == 0 ? 0 : errno;
  std::string name;
  auto dir = Parent(rel, name);
  if (!dir) {
    int e = ErrnoOf(dir.error());
    return e ? e : EINVAL;
  }
  // The last element is not followed, so callers see a symbolic link as a link and can refuse it.
  return ::fstatat(dir->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

errs::Result<confined::Fd> Root::OpenFile(std::string_view rel, int flags, uint32_t mode) const {
  if (rel == ".") {
    int fd = ::openat(fd_.Get(), ".", flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(sfd::osErr("open", ".", errno));
    return confined::Fd(fd);
  }
  return confined::Open(fd_.Get(), rel, flags, mode);
}

errs::Status Root::Mkdir(std::string_view rel, uint32_t mode) const {
  std::string name;
  auto dir = Parent(rel, name);
  if (!dir) return std::unexpected(dir.error());
  if (::mkdirat(dir->Get(), name.c_str(), mode_t(mode)) != 0) return std::unexpected(sfd::osErr("mkdir", rel, errno));
  return {};
}

errs::Status Root::MkdirAll(std::string_view rel, uint32_t mode) const {
  // The root itself is already open, so there is nothing to create.
  if (rel == "." || rel.empty()) return {};
  auto fd = confined::MakeDirs(fd_.Get(), rel, mode);
  if (!fd) return std::unexpected(fd.error());
  return {};
}

// Both parents are opened first, and the call then works on single names inside them. The two
// modes differ on an existing target: linkat fails with EEXIST, while renameat replaces a file.
// CreateNewFile relies on the first and ReplaceSource on the second.
errs::Status Root::twoNames(std::string_view from, std::string_view to, bool link) const {
  std::string a, b;
  auto da = Parent(from, a);
  if (!da) return std::unexpected(da.error());
  auto db = Parent(to, b);
  if (!db) return std::unexpected(db.error());
  int rc = link ? ::linkat(da->Get(), a.c_str(), db->Get(), b.c_str(), 0)
                : ::renameat(da->Get(), a.c_str(), db->Get(), b.c_str());
  if (rc != 0) return std::unexpected(sfd::osErr(link ? "link" : "rename", to, errno));
  return {};
}

errs::Status Root::Rename(std::string_view from, std::string_view to) const { return twoNames(from, to, false); }

errs::Status Root::Link(std::string_view from, std::string_view to) const { return twoNames(from, to, true); }

errs::Status Root::Remove(std::string_view rel) const {
  std::string name;
  auto dir = Parent(rel, name);
  if (!dir) return std::unexpected(dir.error());
  if (::unlinkat(dir->Get(), name.c_str(), 0) != 0) return std::unexpected(sfd::osErr("remove", rel, errno));
  return {};
}

// AT_REMOVEDIR takes only an empty directory; one that still has entries gives an error.
errs::Status Root::RemoveDir(std::string_view rel) const {
  std::string name;
  auto dir = Parent(rel, name);
  if (!dir) return std::unexpected(dir.error());
  if (::unlinkat(dir->Get(), name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(sfd::osErr("remove", rel, errno));
  return {};
}

// Names come in the order readdir yields them, unsorted, without "." and "..".
errs::Result<std::vector<std::string>> Root::List(std::string_view rel) const {
  auto fd = OpenFile(rel, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  // Release gives the descriptor to the directory stream, and closedir below closes it.
  DIR* d = ::fdopendir(fd->Release());
  if (!d) return std::unexpected(sfd::osErr("open", rel, errno));
  std::vector<std::string> out;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it has to
  // be zero before the loop.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
  int e = errno;
  std::vector<errs::Error> fails;
  if (e != 0) fails.push_back(sfd::osErr("readdir", rel, e));
  if (::closedir(d) != 0) fails.push_back(sfd::osErr("close", rel, errno));
  if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
  return out;
}

// Inode numbers are unique only within one device, so both values are needed.
bool SameFile(const struct ::stat& a, const struct ::stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// 0 means the error carries no OS code, not that the call succeeded.
int ErrnoOf(const errs::Error& e) {
  auto* os = e.As<vfs::OSError>();
  return os ? os->Errno : 0;
}

// Syncs dir and then each parent up to the root: for "assets/a" that is "assets/a", "assets" and
// ".". A new directory's entry lives in its parent, so syncing the innermost one alone would not
// make freshly made folders durable.
errs::Status SyncDirs(const Root& r, std::string_view dir) {
  std::string cur(dir.empty() ? "." : dir);
  for (;;) {
    auto fd = r.OpenFile(cur, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    std::vector<errs::Error> fails;
    if (::fsync(fd->Get()) != 0) fails.push_back(sfd::osErr("sync", cur, errno));
    // Closed by hand through Release so that a close error is reported and the Fd does not close
    // the descriptor a second time.
    if (::close(fd->Release()) != 0) fails.push_back(sfd::osErr("close", cur, errno));
    if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
    if (cur == ".") return {};
    cur = DirOf(cur);
  }
}

// Compares four looks at the file: by name, by descriptor after opening, by descriptor after
// reading, and by name again. Unlike SourceBytesLimit, it treats a missing file as an error.
errs::Result<std::string> ReadVerified(const Root& r, std::string_view rel, int64_t limit) {
  const std::string p(rel);
  struct ::stat first {};
  if (int e = r.Lstat(rel, first); e != 0) return std::unexpected(sfd::osErr("lstat", rel, e));
  if (!S_ISREG(first.st_mode) || first.st_size > limit)
    return std::unexpected(errs::Plain("invalid source recovery file: " + p));
  // O_NONBLOCK keeps the open from hanging if a FIFO took the file's place after the lstat; the
  // identity check that follows then refuses it.
  auto fd = r.OpenFile(rel, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct ::stat open {};
  if (::fstat(fd->Get(), &open) != 0 || !SameFile(open, first))
    return std::unexpected(errs::Plain("source recovery file changed: " + p));
  std::string out;
  std::vector<errs::Error> fails;
  if (auto ok = sfd::readUpTo(fd->Get(), limit, out); !ok) fails.push_back(ok.error());
  struct ::stat second {};
  if (::fstat(fd->Get(), &second) != 0) fails.push_back(sfd::osErr("fstat", rel, errno));
  if (::close(fd->Release()) != 0) fails.push_back(sfd::osErr("close", rel, errno));
  if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
  // The number of bytes read must match the size as well, since a file can grow or shrink while it
  // is read.
  if (int64_t(out.size()) > limit || !SameFile(second, first) || second.st_size != first.st_size ||
      !sfd::sameTime(second, first) || int64_t(out.size()) != second.st_size)
    return std::unexpected(errs::Plain("source recovery file changed while reading: " + p));
  struct ::stat last {};
  // The descriptor still shows the old file after another was renamed over the path, so only a new
  // lookup by name reveals the swap.
  if (r.Lstat(rel, last) != 0 || !SameFile(last, second) || last.st_size != second.st_size ||
      !sfd::sameTime(last, second))
    return std::unexpected(errs::Plain("source recovery file was replaced while reading: " + p));
  return out;
}

// Accepts relative paths with no empty, "." or ".." element that lie in or name one of the four
// folders. "assets/a.png" passes; "assetsx/a.png" and "assets//a.png" do not. "#" is refused, as
// it separates a source's path from a frame's name.
bool IsSourcePath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  if (p.find_first_of("\\:#") != std::string_view::npos) return false;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view el = p.substr(i, j - i);
    if (el.empty() || el == "." || el == "..") return false;
    i = j + 1;
  }
  for (std::string_view root : {"assets", "scenes", "scripts", "prefabs"})
    if (p == root || (p.size() > root.size() && p.starts_with(root) && p[root.size()] == '/')) return true;
  return false;
}

// Reads a source up to limit bytes and returns an empty Content if it does not exist. Each prefix
// of the path is looked at on the way down, so a link or hidden name is refused in a folder as
// well as in the file name.
errs::Result<Content> SourceBytesLimit(const Root& r, std::string_view path, int64_t limit) {
  const std::string p(path);
  if (!IsSourcePath(path)) return std::unexpected(errs::Plain("not a project source path: " + p));
  size_t i = 0;
  for (;;) {
    size_t j = path.find('/', i);
    const bool last = j == std::string_view::npos;
    if (last) j = path.size();
    // path[i] is always in range here, because IsSourcePath has ruled out empty elements and a
    // trailing slash.
    if (path[i] == '.') return std::unexpected(errs::Plain("hidden asset path: " + p));
    struct ::stat st {};
    if (int e = r.Lstat(path.substr(0, j), st); e != 0) {
      // ENOTDIR counts as missing too: if a parent is a plain file, nothing can exist below it.
      if (e == ENOENT || e == ENOTDIR) return Content();
      return std::unexpected(sfd::osErr("lstat", path.substr(0, j), e));
    }
    if (S_ISLNK(st.st_mode)) return std::unexpected(errs::Plain("refusing symlink in asset path: " + p));
    if (last) {
      if (!S_ISREG(st.st_mode)) return std::unexpected(errs::Plain(p + " is not a regular file"));
      break;
    }
    i = j + 1;
  }
  auto fd = r.OpenFile(path, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    // The file may vanish between the lstat and the open; that is still just a missing file.
    if (vfs::IsNotExist(fd.error())) return Content();
    return std::unexpected(fd.error());
  }
  std::string out;
  if (auto ok = sfd::readUpTo(fd->Get(), limit, out); !ok) return std::unexpected(ok.error());
  if (int64_t(out.size()) > limit)
    return std::unexpected(errs::Plain(p + " exceeds " + std::to_string(limit) + " bytes"));
  return Content(std::move(out));
}

errs::Result<Content> RecoveryBytes(const Root& r, std::string_view path) {
  return SourceBytesLimit(r, path, path.ends_with(".meta") ? kMetaLimit : kLargeLimit);
}

std::string RandomHex() {
  uint64_t hi = 0, lo = 0;
  core::ids::detail::Random128(hi, lo);
  return core::ids::detail::Hex128(hi, lo);
}

namespace srcfs_detail {

// Removes a temporary file only while it is provably the one just written.
errs::Status removeSourceTemp(const Root& r, const std::string& temp, const struct ::stat* info,
                              std::string_view written) {
  // A temporary file that is already gone needs no removal, so ENOENT is success.
  struct ::stat st {};
  int e = r.Lstat(temp, st);
  if (e == ENOENT) return {};
  if (e != 0) return std::unexpected(osErr("lstat", temp, e));
  // Without info nothing matches, so a file whose status could not be taken is left in place and
  // reported.
  auto same = [&](const struct ::stat& s) {
    return info && S_ISREG(s.st_mode) && SameFile(s, *info) && s.st_mode == info->st_mode &&
           s.st_size == info->st_size && sameTime(s, *info);
  };
  const errs::Error changed = errs::Plain("temporary source file changed; refusing to remove " + temp);
  if (!same(st)) return std::unexpected(changed);
  // The limit is the length that was written, so a file that has grown fails the read instead of
  // being loaded in full.
  auto bytes = ReadVerified(r, temp, int64_t(written.size()));
  if (!bytes || *bytes != written)
    return std::unexpected(
        errs::Plain("temporary source file content changed or cannot be checked; refusing to remove " + temp));
  // Looked up once more because the name could have been given to another file while the content
  // was compared.
  if (r.Lstat(temp, st) != 0 || !same(st)) return std::unexpected(changed);
  return r.Remove(temp);
}

// Writes data into a new temporary file beside path; info is the file's status after
// the write, and hold keeps it marked as a live writer's until the caller has renamed it.
// On failure the temporary file is removed when it is still what was written.
errs::Result<std::string> writeTemp(const Root& r, std::string_view path, std::string_view data, struct ::stat& info,
                                    vfs::WriterTempHold& hold) {
  const std::string dir = DirOf(path);
  // Placed in the target's own directory, so the later rename or link stays within one file
  // system; across two it would fail.
  const std::string temp = (dir == "." ? "" : dir + "/") + ".vorn-" + RandomHex() + ".tmp";
  // O_EXCL fails if the name already exists, even as a symbolic link, so no other file is ever
  // written to.
  auto fd = r.OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd) return std::unexpected(fd.error());
  hold.Hold(fd->Get());
  std::vector<errs::Error> fails;
  size_t written = 0;
  if (auto ok = writeAll(fd->Get(), data, &written); !ok) fails.push_back(ok.error());
  // Synced before the caller renames it; otherwise a crash could leave the final name pointing at
  // data that never reached the disk.
  if (::fsync(fd->Get()) != 0) fails.push_back(osErr("sync", temp, errno));
  bool haveInfo = ::fstat(fd->Get(), &info) == 0;
  if (!haveInfo) fails.push_back(osErr("fstat", temp, errno));
  if (::close(fd->Release()) != 0) fails.push_back(osErr("close", temp, errno));
  if (!fails.empty()) {
    // After a partial write only the first written bytes are expected in the file, so the
    // comparison uses that prefix of data.
    if (auto rm = removeSourceTemp(r, temp, haveInfo ? &info : nullptr, data.substr(0, written)); !rm)
      fails.push_back(rm.error());
    return std::unexpected(errs::Join(std::move(fails)));
  }
  return temp;
}

}  // namespace srcfs_detail

// Puts content at path, or deletes the file when content is empty of a value; deleting one that is
// already missing succeeds. The rename swaps the file in one step, so readers see either the old
// bytes or the new ones. Missing parent folders are created first.
errs::Status ReplaceSource(const Root& r, std::string_view path, const Content& content) {
  const std::string dir = DirOf(path);
  if (!content) {
    if (auto ok = r.Remove(path); !ok) {
      if (vfs::IsNotExist(ok.error())) return {};
      return ok;
    }
    return SyncDirs(r, dir);
  }
  if (auto ok = r.MkdirAll(dir, 0755); !ok) return ok;
  struct ::stat info {};
  vfs::WriterTempHold hold;
  auto temp = sfd::writeTemp(r, path, *content, info, hold);
  if (!temp) return std::unexpected(temp.error());
  if (auto ok = r.Rename(*temp, path); !ok) {
    std::vector<errs::Error> fails{ok.error()};
    if (auto rm = sfd::removeSourceTemp(r, *temp, &info, *content); !rm) fails.push_back(rm.error());
    return std::unexpected(errs::Join(std::move(fails)));
  }
  return SyncDirs(r, dir);
}

// Creates path only if nothing is there: the link fails on an existing name where a rename would
// replace it. The parent folder must exist already. exists becomes true only for that case. An
// error with exists false can still come after the target was made, when removing the temporary
// name or syncing fails.
errs::Status CreateNewFile(const Root& r, std::string_view path, std::string_view content, bool* exists) {
  if (exists) *exists = false;
  struct ::stat info {};
  vfs::WriterTempHold hold;
  auto temp = sfd::writeTemp(r, path, content, info, hold);
  if (!temp) return std::unexpected(temp.error());
  auto linked = r.Link(*temp, path);
  // The temporary name goes either way; the target, when linked, keeps the bytes.
  std::vector<errs::Error> fails;
  if (!linked) {
    if (exists) *exists = ErrnoOf(linked.error()) == EEXIST;
    fails.push_back(linked.error());
  }
  if (auto rm = r.Remove(*temp); !rm) fails.push_back(rm.error());
  if (linked)
    if (auto ok = SyncDirs(r, DirOf(path)); !ok) fails.push_back(ok.error());
  if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
  return {};
}

namespace {

// Reads a regular project source through the root without following links, passing each
// chunk to sink, and proves that neither the file nor a folder on its way changed while it
// was read; none when the file does not exist, else its size.
template <class Sink>
errs::Result<std::optional<int64_t>> readGuardedSource(const Root& r, std::string_view path, int64_t bound,
                                                       Sink&& sink) {
  const std::string p(path);
  // Bounds outside 0 to kGuardLimit are refused before the disk is touched.
  if (bound < 0 || bound > kGuardLimit)
    return std::unexpected(errs::Plain("source fingerprint needs a context and a bounded limit"));
  if (!IsSourcePath(path)) return std::unexpected(errs::Plain("not a project source path: " + p));
  // First walk: every element looked at without following links.
  std::vector<std::pair<std::string, struct ::stat>> walk;
  // Records the status of each prefix, for example "assets", "assets/a" and "assets/a/b.png", so
  // that the folders can be checked again after the read.
  for (size_t i = 0;;) {
    size_t j = path.find('/', i);
    const bool last = j == std::string_view::npos;
    if (last) j = path.size();
    if (path[i] == '.') return std::unexpected(errs::Plain("hidden asset path: " + p));
    struct ::stat st {};
    std::string prefix(path.substr(0, j));
    if (int e = r.Lstat(prefix, st); e != 0) {
      // Only ENOENT means missing. A plain file in a folder's place is refused by the type check
      // below.
      if (e == ENOENT) return std::optional<int64_t>();
      return std::unexpected(sfd::osErr("lstat", prefix, e));
    }
    if (S_ISLNK(st.st_mode) || (!last && !S_ISDIR(st.st_mode)) || (last && !S_ISREG(st.st_mode)))
      return std::unexpected(errs::Plain("unsafe source path: " + p));
    walk.emplace_back(std::move(prefix), st);
    if (last) break;
    i = j + 1;
  }
  const struct ::stat& first = walk.back().second;
  const std::string tooBig = p + " exceeds " + std::to_string(bound) + " bytes";
  if (first.st_size > bound) return std::unexpected(errs::Plain(tooBig));
  auto same = [](const struct ::stat& a, const struct ::stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && SameFile(a, b) && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && sfd::sameTime(a, b);
  };
  auto fd = r.OpenFile(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct ::stat open {};
  if (::fstat(fd->Get(), &open) != 0 || !same(open, first))
    return std::unexpected(errs::Plain(p + " changed before fingerprinting"));
  int64_t total = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sfd::osErr("read", path, errno));
    }
    if (n == 0) break;
    // Tested before sink is called, so sink never receives bytes beyond bound. SameContent depends
    // on this to stay inside its expected buffer.
    if (total + n > bound) return std::unexpected(errs::Plain(tooBig));
    sink(total, std::string_view(buf, size_t(n)));
    total += n;
  }
  const std::string changed = p + " changed while fingerprinting";
  struct ::stat after {};
  if (::fstat(fd->Get(), &after) != 0 || total != first.st_size || !same(after, first))
    return std::unexpected(errs::Plain(changed));
  // Folders are compared by identity and mode only, since their time and size may change when an
  // unrelated file is added beside the source.
  for (const auto& [prefix, st] : walk) {
    struct ::stat again {};
    if (r.Lstat(prefix, again) != 0 || S_ISLNK(again.st_mode) || !SameFile(again, st) || again.st_mode != st.st_mode)
      return std::unexpected(errs::Plain(changed));
  }
  struct ::stat lastAgain {};
  // The file itself gets the strict comparison, including size and modification time, through its
  // name.
  if (r.Lstat(path, lastAgain) != 0 || !same(lastAgain, first)) return std::unexpected(errs::Plain(changed));
  if (::close(fd->Release()) != 0) return std::unexpected(sfd::osErr("close", path, errno));
  return std::optional<int64_t>(total);
}

}  // namespace

// Hashes the file chunk by chunk, so it is never held in memory as a whole. For a missing file the
// digest is only filler; callers tell the cases apart by Exists.
errs::Result<Fingerprint> FingerprintOf(const Root& r, std::string_view path, int64_t bound) {
  core::digest::Sha256 h;
  auto size = readGuardedSource(r, path, bound, [&h](int64_t, std::string_view chunk) { h.Write(chunk); });
  if (!size) return std::unexpected(size.error());
  if (!*size) return Fingerprint{.Exists = false, .Size = 0, .SHA256 = std::string(32, '\0')};
  auto sum = h.Sum();
  return Fingerprint{.Exists = true, .Size = **size,
                     .SHA256 = std::string(reinterpret_cast<const char*>(sum.data()), sum.size())};
}

// The expected length serves as the read bound. Against 10 expected bytes, a file of 8 or a
// missing one gives false, while one of 12 exceeds the bound and gives an error.
errs::Result<bool> SameContent(const Root& r, std::string_view path, std::span<const uint8_t> expected) {
  bool equal = true;
  auto size = readGuardedSource(r, path, int64_t(expected.size()), [&](int64_t at, std::string_view chunk) {
    // After the first difference memcmp is skipped, but reading goes on to the end, so the checks
    // for a changed file still run.
    equal = equal && std::memcmp(expected.data() + at, chunk.data(), chunk.size()) == 0;
  });
  if (!size) return std::unexpected(size.error());
  return *size && **size == int64_t(expected.size()) && equal;
}

}  // namespace vorn::asset::pipeline::srcdetail
