/*
 * Stores, lists, reads and removes crash copies of documents, and exports unsaved ones into a new
 * folder. File names encode the document path in hexadecimal, so a listing can recover the path
 * from the name alone. Ownership rests on written_, which maps a full path to the digest of the
 * bytes last written or restored; Write and DiscardOwned both ask CheckOwned before they change
 * anything. The record lives in memory, so copies from an earlier run count as foreign until they
 * are tracked or discarded. The export does not use that record and works beneath one opened
 * directory handle.
 */
#include "vorn/editor/core/document/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace ids = vorn::core::ids;
namespace digest = vorn::core::digest;
namespace confined = vorn::project::confined;

namespace {

errs::Error recoveryOSError(const char* op, const std::string& path, int e) { return vfs::NewOSError(op, path, e); }

// Widening the seconds before multiplying keeps the product in 64 bits: 2 s and 5 ns give
// 2,000,000,005.
int64_t recoveryMtime(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

// Writes the whole of data to a new file created exclusively (0600) beneath the handle,
// flushes and closes it; failures of the three steps are joined.
errs::Status writePrivateFile(int dir, const std::string& rel, std::string_view data) {
  auto fd = confined::Open(dir, rel, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd) return std::unexpected(fd.error());
  errs::Error writeErr, syncErr, closeErr;
  // A write may take only part of the data, so the loop goes on from the offset reached. Empty
  // data skips the loop and still leaves an empty, flushed file.
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd->Get(), data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeErr = n < 0 ? recoveryOSError("write", rel, errno) : vfs::ShortWrite();
      break;
    }
    off += size_t(n);
  }
  if (::fsync(fd->Get()) != 0) syncErr = recoveryOSError("sync", rel, errno);
  // Release gives up the descriptor before the explicit close, so the wrapper does not close it
  // again and the close error can be reported.
  if (::close(fd->Release()) != 0) closeErr = recoveryOSError("close", rel, errno);
  if (errs::Error e = errs::Join({writeErr, syncErr, closeErr})) return std::unexpected(e);
  return {};
}

// Flushes a directory, because syncing a new file does not by itself guarantee that its name in
// the directory is on disk.
errs::Status syncBeneath(int dir, const std::string& rel) {
  auto fd = confined::Open(dir, rel, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  errs::Error syncErr, closeErr;
  if (::fsync(fd->Get()) != 0) syncErr = recoveryOSError("sync", rel, errno);
  if (::close(fd->Release()) != 0) closeErr = recoveryOSError("close", rel, errno);
  if (errs::Error e = errs::Join({syncErr, closeErr})) return std::unexpected(e);
  return {};
}

}  // namespace

bool ProjectRelative(std::string_view path) {
  // "../x" is already in cleaned form, so the comparison below would let it pass; it needs its own
  // test. The comparison catches forms such as "a//b".
  if (path.empty() || path.front() == '/' || path == "." || path == ".." || path.starts_with("../")) return false;
  return strs::Clean(path) == path;
}

std::string RecoveryFiles::Folder() const { return strs::Join({root_, ".vorn/recovery"}); }

std::string RecoveryFiles::SceneFile(std::string_view docPath) const {
  // Hexadecimal leaves no slash in the name and keeps different paths apart: "a/b" becomes
  // "612f62.vnscene".
  return Folder() + "/" + strs::HexEncode(docPath.data(), docPath.size()) + ".vnscene";
}

std::string RecoveryFiles::ScriptFile(std::string_view docPath) const {
  return Folder() + "/" + strs::HexEncode(docPath.data(), docPath.size()) + ".vns";
}

std::string RecoveryFiles::AssetFile(ids::AssetID id) const { return Folder() + "/asset-" + id.String() + ".recovery"; }

Owned RecoveryFiles::CheckOwned(const std::string& full) const {
  auto rec = written_.find(full);
  struct stat first{};
  if (::lstat(full.c_str(), &first) != 0) {
    // An absent file is no obstacle, even if it was recorded earlier: the empty answer lets Write
    // create it again.
    if (errno == ENOENT) return {};
    return {false, recoveryOSError("lstat", full, errno)};
  }
  if (rec == written_.end()) return {true, errs::Plain("an earlier recovery exists; it was not overwritten: " + full)};
  if (!S_ISREG(first.st_mode)) return {true, errs::Plain("recovery file is no longer a regular file: " + full)};
  // The path may have changed since lstat. A symbolic link makes the open fail, and a pipe does
  // not block it.
  int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {true, recoveryOSError("open", full, errno)};
  digest::Sha256 h;
  errs::Error readErr, statErr, closeErr;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readErr = recoveryOSError("read", full, errno);
      break;
    }
    if (n == 0) break;
    h.Write(buf, size_t(n));
  }
  struct stat opened{};
  if (::fstat(fd, &opened) != 0) statErr = recoveryOSError("fstat", full, errno);
  if (::close(fd) != 0) closeErr = recoveryOSError("close", full, errno);
  if (errs::Error e = errs::Join({readErr, statErr, closeErr})) return {true, e};
  struct stat second{};
  // The file seen before, during and after reading must be the same device and inode, and its
  // digest must match the record. A file swapped during the check is therefore refused, even if
  // its bytes are equal.
  const bool same = ::lstat(full.c_str(), &second) == 0 && S_ISREG(second.st_mode) && first.st_dev == opened.st_dev &&
                    first.st_ino == opened.st_ino && second.st_dev == opened.st_dev && second.st_ino == opened.st_ino &&
                    h.Sum() == rec->second;
  if (!same) return {true, errs::Plain("recovery file changed; it was not overwritten or discarded: " + full)};
  return {true, {}};
}

errs::Status RecoveryFiles::Write(const std::string& full, std::string_view bytes) {
  if (Owned o = CheckOwned(full); o.Err) return std::unexpected(o.Err);
  if (auto s = project::WriteAtomic(full, bytes); !s) return s;
  // Recorded only after the write succeeded; after a failure the earlier record stays in place.
  written_[full] = digest::Of(bytes);
  return {};
}

errs::Status RecoveryFiles::DiscardOwned(const std::string& full) {
  if (!written_.contains(full)) return {};
  Owned o = CheckOwned(full);
  if (o.Err) return std::unexpected(o.Err);
  // A file that vanished after the check counts as removed. On other errors the record is kept, so
  // the discard can be tried again.
  if (o.Exists && ::unlink(full.c_str()) != 0 && errno != ENOENT) return std::unexpected(recoveryOSError("remove", full, errno));
  written_.erase(full);
  return {};
}

// Does not look at the disk; the next CheckOwned compares the file with these bytes.
void RecoveryFiles::Track(const std::string& full, std::string_view bytes) { written_[full] = digest::Of(bytes); }

std::vector<Recovery> RecoveryFiles::Find(std::string_view suffix, const std::function<bool(std::string_view)>& isOpen) const {
  std::vector<Recovery> out;
  const std::string folder = Folder();
  vfs::RemoveDeadWriterTemps(folder);
  DIR* d = ::opendir(folder.c_str());
  // A folder that cannot be opened, for instance because no copy was ever written, gives an empty
  // list and not an error.
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
    auto raw = strs::HexDecode(name.substr(0, name.size() - suffix.size()));
    if (!raw) continue;
    std::string path(raw->begin(), raw->end());
    // Names are input from disk: "2e2e2f78" decodes to "../x", which would lead out of the
    // project, so it is skipped.
    if (!ProjectRelative(path)) continue;
    const std::string full = folder + "/" + std::string(name);
    struct stat copy{};
    if (::lstat(full.c_str(), &copy) != 0 || S_ISDIR(copy.st_mode)) continue;
    Recovery r{path, full, recoveryMtime(copy), false, isOpen && isOpen(path)};
    struct stat docSt{};
    // Equal times count as stale too. If the document's file is missing, the copy is not stale.
    if (::stat(strs::Join({root_, path}).c_str(), &docSt) == 0 && recoveryMtime(docSt) >= r.Time) r.Stale = true;
    out.push_back(std::move(r));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Recovery& a, const Recovery& b) { return a.Path < b.Path; });
  return out;
}

void RecoveryFiles::Discard(const Recovery& r) {
  ::unlink(r.File.c_str());
  // Without its record the path counts as never written, so a file that appears there later is
  // treated as foreign.
  written_.erase(r.File);
}

errs::Result<std::string> RecoveryFiles::Read(const std::string& full, int64_t limit) const {
  int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(recoveryOSError("open", full, errno));
  confined::Fd owned(fd);
  if (auto reg = vfs::RequireRegular(fd, full); !reg) return std::unexpected(reg.error());
  std::string out;
  char buf[65536];
  while (int64_t(out.size()) <= limit) {
    // Asks for at most one byte beyond the limit, enough to detect excess without reading the
    // whole file. With a limit of 10 the first read wants 11 bytes: getting 11 is refused, getting
    // 10 leads to a read of 1 that finds the end.
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof buf), limit + 1 - int64_t(out.size())));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(recoveryOSError("read", full, errno));
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  if (int64_t(out.size()) > limit) return std::unexpected(errs::Plain("recovery exceeds size limit"));
  return out;
}

errs::Result<bool> RecoveryFiles::Exists(const std::string& full) {
  struct stat st{};
  // A symbolic link whose target is missing still counts as present, since lstat looks at the link
  // itself.
  if (::lstat(full.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(recoveryOSError("lstat", full, errno));
}

// Stops at the first document that fails. Files written before that stay, and Folder and Count
// tell the caller what is there.
CopyResult RecoveryFiles::WriteCopy(std::string_view dest, std::span<const Unsaved> docs) const {
  CopyResult out;
  if (dest.empty() || dest.front() != '/') {
    out.Err = errs::Plain("choose an existing absolute backup directory");
    return out;
  }
  auto root = confined::OpenRoot(dest);
  if (!root) {
    out.Err = root.error();
    return out;
  }
  const std::string name = "vorn-recovery-" + ids::NewAssetID().String();
  for (const Unsaved& doc : docs) {
    auto bytes = doc.Bytes();
    if (!bytes) {
      out.Err = bytes.error();
      return out;
    }
    // The folder is made once the first document has delivered its bytes, so an empty list or a
    // failing first producer leaves nothing behind.
    if (out.Folder.empty()) {
      if (::mkdirat(root->Get(), name.c_str(), 0700) != 0) {
        out.Err = recoveryOSError("mkdir", strs::Join({dest, name}), errno);
        return out;
      }
      out.Folder = strs::Join({dest, name});
    }
    if (auto s = writePrivateFile(root->Get(), name + "/" + doc.Name, *bytes); !s) {
      out.Err = s.error();
      return out;
    }
    ++out.Count;
  }
  if (out.Count == 0) {
    out.Err = errs::Plain("there are no unsaved documents to export");
    return out;
  }
  const std::string readme =
      "Vorn emergency recovery copies from project: " + root_ +
      "\nThese files are copies of unsaved documents, not the project's assets. Their names correspond to the "
      "files of the project's .vorn/recovery folder. They are not restored automatically. Keep the existing "
      "recovery files and verify the source project, resolving any conflicts, before restoring anything by hand. "
      "Recovery files that were already pending were not copied by this export.\n";
  errs::Error e1, e2, e3;
  if (auto s = writePrivateFile(root->Get(), name + "/README.txt", readme); !s) e1 = s.error();
  // The new folder is flushed first, for the names of its files, then the destination, for the
  // name of the folder. Both are tried even if the README failed, but then its error alone is
  // reported.
  if (auto s = syncBeneath(root->Get(), name); !s) e2 = s.error();
  if (::fsync(root->Get()) != 0) e3 = recoveryOSError("sync", std::string(dest), errno);
  if (e1)
    out.Err = e1;
  else
    out.Err = errs::Join({e2, e3});
  return out;
}

}  // namespace vorn::editor::core::document
