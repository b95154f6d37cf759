// Script documents: project text edited as text, with its disk state tracked by digest so
// that a save never overwrites a file that changed since it was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace digest = vorn::core::digest;

namespace {

errs::Error scriptError(std::string msg) { return errs::New("editor.document", std::move(msg)); }
errs::Error scriptPathError(std::string msg, std::string_view path) {
  return errs::New("editor.document", std::move(msg), errs::F("path", std::string(path)));
}
// Keeps the cause inside the new error. DiscardScript and scriptMatchesDisk rely on this, as they
// ask vfs::IsNotExist about errors that were wrapped on the way up.
errs::Error scriptPathError(std::string msg, std::string_view path, errs::Error cause) {
  return errs::Wrap("editor.document", std::move(msg), std::move(cause), errs::F("path", std::string(path)));
}
const char* const kVolatileSave = "in-memory structured changes cannot be saved as text";

// The project path check of sources: not empty, not ".", not rooted, not leading out, no
// drive-like colon.
bool sourcePathOK(std::string_view p) {
  // Looks only at the text and expects a path that went through CleanPath: leading ".." parts are
  // found at the front, not in the middle as in "a/../../x".
  return !p.empty() && p != "." && !p.starts_with('/') && p != ".." && !p.starts_with("../") &&
         p.find(':') == std::string_view::npos;
}

// A NUL byte is valid UTF-8, so it has to be looked for separately.
bool textBytes(std::string_view b) { return strs::ValidUTF8(b) && b.find('\0') == std::string_view::npos; }

bool holdsVolatileBytes(const ScriptDocument& d) { return d.Code && d.Code->VolatileDirty(); }

}  // namespace

// Turns CRLF and a lone CR into LF. The result is never longer than the input, so the one
// reservation is enough.
std::string NormalizeScriptText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\r') {
      out.push_back('\n');
      // Skips the LF of a CRLF pair so that it gives one line end: "\r\r\n" becomes two, not
      // three.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// Takes the last dot of the base name only, so a dot in a folder name does not count, and ignores
// ASCII case.
bool ShaderText(std::string_view path) {
  std::string base = strs::Base(path);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = base.substr(dot);
  ext = strs::LowerASCII(ext);
  return ext == ".frag" || ext == ".glsl" || ext == ".vert" || ext == ".vnshader";
}

// ---- the document --------------------------------------------------------------------

ScriptDocument::ScriptDocument() = default;
ScriptDocument::~ScriptDocument() = default;

// Counts one more view and returns the function that gives it back. That function holds views_ and
// not the document, and its copies share one flag, so calling any of them again changes nothing.
std::function<void()> ScriptDocument::RetainView() {
  ++*views_;
  auto done = std::make_shared<bool>(false);
  return [views = views_, done] {
    if (*done) return;
    *done = true;
    --*views;
  };
}

bool ScriptDocument::Dirty() const { return Code && Code->Dirty(); }

// Only ".vns" is dropped; other files keep their extension, as in "glow.vnshader".
std::string ScriptDocument::Name() const {
  std::string base = strs::Base(Path);
  if (base.size() >= 4 && base.ends_with(".vns")) base.resize(base.size() - 4);
  return base;
}

// ---- project sources -----------------------------------------------------------------

namespace {

// Opens a project source beneath the root, never leaving it.
errs::Result<project::confined::Fd> openProjectSource(const std::string& root, const std::string& p) {
  // OpenScript makes the same check, but ReadSource and ReadSourceAtMost arrive here without it.
  if (!sourcePathOK(p)) return std::unexpected(scriptPathError("source path must stay inside the project", p));
  auto dir = project::confined::OpenRoot(root);
  if (!dir) return std::unexpected(scriptPathError("cannot open project source", p, dir.error()));
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the check for a
  // regular file could refuse it.
  auto f = project::confined::Open(dir->Get(), p, O_RDONLY | O_NONBLOCK);
  if (!f) return std::unexpected(scriptPathError("cannot open project source", p, f.error()));
  // Tests the open descriptor and not the path, so the file that was checked is the one that gets
  // read.
  if (auto reg = vfs::RequireRegular(f->Get(), p); !reg)
    return std::unexpected(scriptPathError("cannot open project source", p, reg.error()));
  return std::move(*f);
}

// Reads the file to its end, or (limit ≥ 0) until more than limit bytes are read.
errs::Result<std::string> readProjectSource(int fd, std::string_view path, int64_t limit) {
  std::string out;
  char buf[65536];
  while (limit < 0 || int64_t(out.size()) <= limit) {
    // Asks for up to one byte beyond the limit, which lets callers tell a full file from one too
    // large. With limit 9 and a file of 10 bytes, want is 10, all 10 arrive, and the loop ends
    // because 10 is over 9.
    const size_t want = limit < 0 ? sizeof buf : size_t(std::min<int64_t>(int64_t(sizeof buf), limit + 1 - int64_t(out.size())));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      // A signal interrupted the call before any data was read; the same read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(scriptPathError("cannot read project source", path, errs::Plain(std::string("read: ") + std::strerror(errno))));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

}  // namespace

// Going over the limit is no error here: the result then has limit + 1 bytes, and the caller must
// compare sizes or contents. A negative limit reads the whole file.
errs::Result<std::string> Manager::readSource(std::string_view path, int64_t limit) const {
  const std::string p = CleanPath(path);
  auto f = openProjectSource(opt_.Root, p);
  if (!f) return std::unexpected(f.error());
  return readProjectSource(f->Get(), path, limit);
}

errs::Result<std::string> Manager::ReadSource(std::string_view path) const { return readSource(path, -1); }

// Reports a file over the limit through Over, with Bytes left empty. Unlike in readSource, a
// negative limit does not mean unbounded: every size exceeds it.
errs::Result<Manager::Bounded> Manager::ReadSourceAtMost(std::string_view path, int64_t limit) const {
  const std::string p = CleanPath(path);
  auto f = openProjectSource(opt_.Root, p);
  if (!f) return std::unexpected(f.error());
  struct stat st {};
  if (::fstat(f->Get(), &st) != 0)
    return std::unexpected(scriptPathError("cannot read project source", p, errs::Plain(std::string("stat: ") + std::strerror(errno))));
  Bounded out;
  // Refuses a large file by its size, before any of it is read.
  if (int64_t(st.st_size) > limit) {
    out.Over = true;
    return out;
  }
  auto bytes = readProjectSource(f->Get(), p, limit);
  if (!bytes) return std::unexpected(bytes.error());
  // The file can grow between fstat and the last read, so the bytes that really arrived are
  // measured again.
  if (int64_t(bytes->size()) > limit) {
    out.Over = true;
  } else {
    out.Bytes = std::move(*bytes);
  }
  return out;
}

// ---- script documents -------------------------------------------------------------------

ScriptDocument* Manager::Script(std::string_view path) const {
  // Paths are compared in cleaned form, which is also how OpenScript stores them, so different
  // spellings of a path find the same document.
  const std::string p = CleanPath(path);
  for (const auto& d : scripts_)
    if (d->Path == p) return d.get();
  return nullptr;
}

errs::Result<ScriptDocument*> Manager::OpenScript(std::string_view path) {
  const std::string p = CleanPath(path);
  if (!sourcePathOK(p)) return std::unexpected(scriptPathError("source path must stay inside the project", p));
  // One path has one document: if it is already open, it is returned with its edits and the disk
  // is not read.
  if (ScriptDocument* d = Script(p)) return d;
  auto bytes = ReadSource(p);
  if (!bytes) return std::unexpected(scriptPathError("cannot read the script", p, bytes.error()));
  if (!textBytes(*bytes)) return std::unexpected(scriptPathError("binary source cannot be opened in the text editor", p));
  return addScript(p, *bytes);
}

ScriptDocument* Manager::addScript(std::string_view path, std::string_view text) {
  auto d = std::make_unique<ScriptDocument>();
  d->ID = ++next_;
  d->Path = std::string(path);
  d->Code = std::make_unique<code::Doc>(text);
  d->Code->GLSL = ShaderText(path);
  // Hashes the bytes as read and not those of Code, whose line ends are normalized. For a CRLF
  // file the two differ, and hashing Code would make the next save see an outside change.
  d->diskHash_ = digest::Of(text);
  d->diskTracked_ = true;
  statScript(*d);
  // scripts_ holds owning pointers, so its growth does not move the documents and the returned
  // pointer lasts until CloseScript erases the entry.
  scripts_.push_back(std::move(d));
  return scripts_.back().get();
}

void Manager::statScript(ScriptDocument& d) const {
  struct stat st{};
  // On failure the old stamps and OnDisk stay as they were; callers that know the file is gone
  // clear OnDisk themselves.
  if (::lstat(Abs(d.Path).c_str(), &st) != 0) return;
  d.OnDisk = true;
  // Whole nanoseconds: 5 s and 7 ns give 5000000007. CheckExternalScripts must compute its value
  // in the same way, since it compares for equality.
  d.DiskAt = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  d.DiskSize = int64_t(st.st_size);
}

// Compares content, not times, so it also catches a rewrite that kept both size and time. A
// document without a tracked digest matches whatever is there.
bool Manager::scriptMatchesDisk(ScriptDocument& d) const {
  if (!d.diskTracked_) return true;
  auto bytes = ReadSource(d.Path);
  if (!bytes) {
    // A missing file matches only if the document already counts as having none; otherwise it was
    // removed from outside. Other read errors count as a mismatch, which blocks the save.
    if (vfs::IsNotExist(bytes.error())) return !d.OnDisk;
    return false;
  }
  // A file appeared where the document expects none. It is a conflict whatever it contains.
  if (!d.OnDisk) return false;
  return digest::Of(*bytes) == d.diskHash_;
}

// One document with such changes is enough to refuse.
errs::Status Manager::CheckVolatileSave() const {
  for (const auto& d : scripts_)
    if (holdsVolatileBytes(*d)) return std::unexpected(scriptError(kVolatileSave));
  return {};
}

// Asks for volatile history, not for volatile unsaved bytes as holdsVolatileBytes does. Gives the
// first such document, or null.
ScriptDocument* Manager::volatileRecoveryScript() const {
  for (const auto& d : scripts_)
    if (d->Code && d->Code->HasVolatileHistory()) return d.get();
  return nullptr;
}

errs::Status Manager::SaveScript(ScriptDocument* d) {
  if (d == nullptr || d->ReadOnly) return std::unexpected(scriptError("source document is read-only"));
  if (holdsVolatileBytes(*d)) return std::unexpected(scriptError(kVolatileSave));
  // Taken once, so that the text validated, the text written and the text hashed are the same.
  const std::string text = d->Code->Bytes();
  if (d->ValidateSave)
    if (auto s = d->ValidateSave(text); !s) return s;
  auto w = writeSource([&]() -> errs::Status {
    // Asked again because ValidateSave and writeSource have run since the first check. The disk
    // comparison also sits in this callback, right before the write, to keep the gap between them
    // short.
    if (holdsVolatileBytes(*d)) return std::unexpected(scriptError(kVolatileSave));
    if (d->Conflict || !scriptMatchesDisk(*d)) {
      // The conflict stays set: later saves fail even if the old content returns to disk, until a
      // reload, a discard or KeepScript clears it.
      d->Conflict = true;
      return std::unexpected(
          scriptPathError("source changed on disk; reload or explicitly keep your changes before saving", d->Path));
    }
    if (auto s = project::WriteAtomic(Abs(d->Path), text); !s)
      return std::unexpected(scriptPathError("cannot save the script", d->Path, s.error()));
    return {};
  });
  if (!w) return w;
  if (holdsVolatileBytes(*d)) return std::unexpected(scriptError(kVolatileSave));
  // From here on the write has succeeded. A failed save returns earlier and leaves the edits, the
  // digest and the recovery copy as they were.
  d->Code->MarkSaved();
  d->SavedEdits++;
  d->diskHash_ = digest::Of(text);
  d->diskTracked_ = true;
  statScript(*d);
  d->removedAck_ = false;
  clearScriptRecovery(d->Path);
  send({EventSourceSaved, d->ID, d->Path, {}});
  return {};
}

void Manager::CloseScript(ScriptDocument* d) {
  // Refuses silently, so callers see the result only in the list of scripts.
  if (d == nullptr || d->Views() > 0 || holdsVolatileBytes(*d) || ownedByAsset(d)) return;
  auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const auto& x) { return x.get() == d; });
  if (it == scripts_.end()) return;
  // Copied first, because erasing the entry destroys the document.
  const std::string path = d->Path;
  scripts_.erase(it);
  clearScriptRecovery(path);
}

// Replaces the text with what is on disk, dropping unsaved edits. Without force it refuses to lose
// volatile history.
errs::Status Manager::reloadScript(ScriptDocument* d, bool force) {
  if (d == nullptr) return std::unexpected(scriptError("no such document"));
  if (!force && d->Code && d->Code->HasVolatileHistory())
    return std::unexpected(scriptError("discard in-memory structured changes explicitly before reloading"));
  // Reading and checking come before anything is replaced, so a failure leaves the document
  // untouched.
  auto bytes = ReadSource(d->Path);
  if (!bytes) return std::unexpected(scriptPathError("cannot read the script", d->Path, bytes.error()));
  if (!textBytes(*bytes)) return std::unexpected(scriptError("binary source cannot replace a text document"));
  // A new Doc takes the place of the old one, so pointers to the previous Code no longer hold
  // after a reload.
  d->Code = std::make_unique<code::Doc>(*bytes);
  d->Code->GLSL = ShaderText(d->Path);
  d->diskHash_ = digest::Of(*bytes);
  d->diskTracked_ = true;
  d->Conflict = false;
  statScript(*d);
  d->removedAck_ = false;
  clearScriptRecovery(d->Path);
  send({EventSourceReloaded, d->ID, d->Path, {}});
  return {};
}

errs::Status Manager::DiscardScript(ScriptDocument* d) {
  auto r = reloadScript(d, true);
  // Goes on only if the file no longer exists; then discarding means an empty document. Other
  // failures are returned.
  if (r || d == nullptr || !vfs::IsNotExist(r.error())) return r;
  d->Code = std::make_unique<code::Doc>();
  d->Code->GLSL = ShaderText(d->Path);
  // Lets the next save create the file again, since scriptMatchesDisk accepts a missing file only
  // when OnDisk is false.
  d->OnDisk = false;
  d->Conflict = false;
  d->removedAck_ = true;
  d->diskHash_ = digest::Of(std::string_view());
  d->diskTracked_ = true;
  clearScriptRecovery(d->Path);
  send({EventSourceReloaded, d->ID, d->Path, {}});
  return {};
}

// Keeps the edited text and takes the current disk content as the new baseline, so the next save
// may overwrite it.
void Manager::KeepScript(ScriptDocument* d) {
  if (d == nullptr) return;
  auto bytes = ReadSource(d->Path);
  const bool gone = !bytes && vfs::IsNotExist(bytes.error());
  // If the file exists but cannot be read, there is no baseline to take and the conflict remains.
  if (!bytes && !gone) return;
  d->diskHash_ = digest::Of(bytes ? std::string_view(*bytes) : std::string_view());
  d->diskTracked_ = true;
  d->Conflict = false;
  d->OnDisk = !gone;
  if (!gone) statScript(*d);
}

// Returns the reloaded documents first and those in conflict second.
std::pair<std::vector<ScriptDocument*>, std::vector<ScriptDocument*>> Manager::CheckExternalScripts() {
  std::pair<std::vector<ScriptDocument*>, std::vector<ScriptDocument*>> out;
  std::vector<ScriptDocument*> list;
  for (const auto& d : scripts_)
    if (d->OnDisk) list.push_back(d.get());
  for (ScriptDocument* d : list) {
    struct stat st{};
    if (::lstat(Abs(d->Path).c_str(), &st) != 0) {
      // A removal is reported once, even for a clean document; removedAck_ is reset by a save, a
      // reload or AcceptSavedScript.
      if (errno == ENOENT && !d->removedAck_) {
        d->Conflict = true;
        d->removedAck_ = true;
        out.second.push_back(d);
      }
      continue;
    }
    const int64_t at = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Equal time and size count as unchanged without reading the file. A rewrite that keeps both
    // is left for the digest check in SaveScript.
    if (at == d->DiskAt && int64_t(st.st_size) == d->DiskSize) continue;
    if (d->Dirty() || d->Code->HasVolatileHistory()) {
      // New stamps stop the same change from being reported again. The digest is left alone on
      // purpose, so that saving is still refused.
      d->DiskAt = at;
      d->DiskSize = int64_t(st.st_size);
      d->Conflict = true;
      out.second.push_back(d);
      continue;
    }
    // A failed reload puts the document in neither list and leaves its old stamps, so the next
    // check tries again.
    if (reloadScript(d, false)) out.first.push_back(d);
  }
  return out;
}

// Takes over a file that was already rewritten on disk from before to after, without writing it.
// The document must be open, clean and based on exactly before.
errs::Status Manager::AcceptSavedScript(ScriptDocument* d, std::string_view before, std::string_view after) {
  const errs::Error changed = scriptError("source document changed before accepting the saved transaction");
  if (d == nullptr || Script(d->Path) != d || d->ReadOnly || d->Dirty() || d->Conflict || holdsVolatileBytes(*d) ||
      !d->OnDisk || !d->diskTracked_ || d->diskHash_ != digest::Of(before))
    return std::unexpected(changed);
  // The digest covers the raw bytes, this the text being edited, which has normalized line ends;
  // hence before is normalized for the comparison.
  if (d->Code->Bytes() != NormalizeScriptText(before)) return std::unexpected(changed);
  if (!textBytes(after)) return std::unexpected(scriptError("saved source cannot replace a text document"));
  // Reads at most one byte more than after holds, which is enough to make a longer file compare
  // unequal.
  auto disk = readSource(d->Path, int64_t(after.size()));
  if (!disk) return std::unexpected(disk.error());
  if (*disk != after) return std::unexpected(scriptError("saved source no longer matches the accepted transaction"));
  if (holdsVolatileBytes(*d)) return std::unexpected(scriptError(kVolatileSave));
  // Changes the existing Doc instead of making a new one as a reload does, so the step can be
  // undone.
  d->Code->ReplaceSnapshot(after, false);
  d->Code->MarkSaved();
  d->SavedEdits++;
  d->diskHash_ = digest::Of(after);
  d->diskTracked_ = true;
  d->removedAck_ = false;
  // Without fresh stamps the next CheckExternalScripts would take this write for an outside
  // change.
  statScript(*d);
  return {};
}

// A copy changed by someone else is kept and only logged, so it does not make the save, reload or
// close fail.
void Manager::clearScriptRecovery(std::string_view docPath) {
  if (auto s = recovery_.DiscardOwned(recovery_.ScriptFile(docPath)); !s)
    log_.Warn("cannot clear changed script recovery file", errs::F("path", std::string(docPath)),
              errs::F("err", s.error().Text()));
}

}  // namespace vorn::editor::core::document
