/*
 * Keeps a journal on disk for a change to project files: backups first, then a one-line JSON
 * header, then appended event lines. Start creates the active folder, which shuts out a second
 * transaction, and returns a prepared Journal; Authorize can permit further contents, and Finish
 * appends the outcome and runs Cleanup. Load rebuilds the same object from disk for a later
 * process. Methods that change the folder first compare it with dir_, and append and Cleanup also
 * compare the journal's bytes with observed_, refusing when something differs.
 */
#include "vorn/asset/pipeline/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline::srcdetail {

namespace errs = vorn::core::errs;
namespace pd = pipedetail;

// Start returns this text when the active folder already exists, whether its owner is still
// running or was interrupted.
std::string PendingMessage() {
  return "a pending or interrupted source transaction needs attention; close other project processes and run 'vorn "
         "source-recovery status' for this project";
}

namespace journal_detail {

constexpr std::string_view kTxDir = ".vorn/source-transactions";

// Puts the failed step in front of the cause's text and passes the cause along as well.
errs::Error wrapped(const std::string& text, const errs::Error& cause) {
  return errs::Plain(text + ": " + cause.Text(), cause);
}

// JSON escaping turns a line break inside a string into \n, so a record stays on one line, which
// Load's splitting relies on. Bytes that are not valid UTF-8 are replaced, where the default
// handler would throw.
void quote(std::string& out, std::string_view s) {
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent file has no hash, so the key is left out; decodeVersion then leaves the field empty
// and the value compares equal after a round trip.
void writeVersion(std::string& out, const SourceVersion& v) {
  out += "{\"exists\":";
  out += v.Exists ? "true" : "false";
  if (!v.SHA256.empty()) {
    out += ",\"sha256\":";
    quote(out, v.SHA256);
  }
  out += '}';
}

// Backup, readOnly and guardSize are written only when they differ from their defaults, and
// decodeEntry leaves those defaults for missing keys. A guard on an empty file thus has no
// guardSize key and reads back as 0.
void writeEntry(std::string& out, const JournalEntry& e) {
  out += "{\"path\":";
  quote(out, e.Path);
  out += ",\"before\":";
  writeVersion(out, e.Before);
  out += ",\"after\":";
  writeVersion(out, e.After);
  if (!e.Backup.empty()) {
    out += ",\"backup\":";
    quote(out, e.Backup);
  }
  if (e.ReadOnly) out += ",\"readOnly\":true";
  if (e.GuardSize != 0) out += ",\"guardSize\":" + std::to_string(e.GuardSize);
  out += '}';
}

// One shape for every journal line. The header uses version, id and entries; an allow event uses
// path and value; a committed or restored event needs only its kind.
struct record {
  std::string kind;
  int64_t version = 0;
  std::string id;
  std::vector<JournalEntry> entries;
  std::string path;
  SourceVersion value;
};

// Empty fields are dropped, but value is always written, so a header or final event also carries
// {"exists":false}. decode accepts it there and Load ignores it.
std::string encode(const record& r) {
  std::string out = "{\"kind\":";
  quote(out, r.kind);
  if (r.version != 0) out += ",\"version\":" + std::to_string(r.version);
  if (!r.id.empty()) {
    out += ",\"id\":";
    quote(out, r.id);
  }
  if (!r.entries.empty()) {
    out += ",\"entries\":[";
    for (size_t i = 0; i < r.entries.size(); ++i) {
      if (i) out += ',';
      writeEntry(out, r.entries[i]);
    }
    out += ']';
  }
  if (!r.path.empty()) {
    out += ",\"path\":";
    quote(out, r.path);
  }
  out += ",\"value\":";
  writeVersion(out, r.value);
  out += '}';
  return out;
}

using json = nlohmann::json;

// Unknown keys make a record invalid rather than being skipped, so a new field must be added to
// the matching key list as well as to the writer.
bool onlyKeys(const json& j, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) return false;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) return false;
  return true;
}

// Only the JSON types are checked here; whether the hash fits the exists flag is left to
// SourceVersion::Valid, which Load calls.
bool decodeVersion(const json& j, SourceVersion& v) {
  if (!onlyKeys(j, {"exists", "sha256"})) return false;
  if (auto it = j.find("exists"); it != j.end()) {
    if (!it->is_boolean()) return false;
    v.Exists = it->get<bool>();
  }
  if (auto it = j.find("sha256"); it != j.end()) {
    if (!it->is_string()) return false;
    v.SHA256 = it->get<std::string>();
  }
  return true;
}

bool decodeEntry(const json& j, JournalEntry& e) {
  if (!onlyKeys(j, {"path", "before", "after", "backup", "readOnly", "guardSize"})) return false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "path" || k == "backup") {
      if (!v.is_string()) return false;
      (k == "path" ? e.Path : e.Backup) = v.get<std::string>();
    } else if (k == "before" || k == "after") {
      if (!decodeVersion(v, k == "before" ? e.Before : e.After)) return false;
    } else if (k == "readOnly") {
      if (!v.is_boolean()) return false;
      e.ReadOnly = v.get<bool>();
    } else {
      // onlyKeys has already limited the names, so this branch can only be guardSize. A number
      // with a fraction, such as 1.5, is refused; the range is checked in Load.
      if (!v.is_number_integer()) return false;
      e.GuardSize = v.get<int64_t>();
    }
  }
  return true;
}

// Turns one line, without its line break, into a record. Missing keys keep their defaults, so Load
// must still check that the kind has the fields it needs.
errs::Result<record> decode(std::string_view line) {
  const errs::Error bad = errs::Plain("invalid source recovery record");
  // With exceptions switched off, a parse failure gives a discarded value, tested next. The line
  // must hold exactly one JSON value.
  json j = json::parse(line.begin(), line.end(), nullptr, false);
  if (j.is_discarded()) return std::unexpected(errs::Plain("extra data in source recovery record"));
  if (!onlyKeys(j, {"kind", "version", "id", "entries", "path", "value"})) return std::unexpected(bad);
  record r;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "kind" || k == "id" || k == "path") {
      if (!v.is_string()) return std::unexpected(bad);
      (k == "kind" ? r.kind : k == "id" ? r.id : r.path) = v.get<std::string>();
    } else if (k == "version") {
      if (!v.is_number_integer()) return std::unexpected(bad);
      r.version = v.get<int64_t>();
    } else if (k == "entries") {
      if (!v.is_array()) return std::unexpected(bad);
      for (const auto& e : v) {
        JournalEntry je;
        if (!decodeEntry(e, je)) return std::unexpected(bad);
        r.entries.push_back(std::move(je));
      }
    } else if (!decodeVersion(v, r.value)) {
      return std::unexpected(bad);
    }
  }
  return r;
}

// Four digits are enough for every index, since Start and Load cap the entries at 4096: 0 gives
// before-0000 and 4095 gives before-4095. RemoveUnprepared relies on the resulting length of 11.
std::string backupName(size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "before-%04zu", i);
  return buf;
}

// An empty text passes, so callers check the length themselves.
bool isHex(std::string_view s, bool lowerOnly) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowerOnly && c >= 'A' && c <= 'F'))) return false;
  return true;
}

// One folder of the recovery path, made when missing.
errs::Status journalDirectory(const Root& r, std::string_view dir) {
  struct ::stat st {};
  // Lstat does not follow a symbolic link, so a link to a folder fails the directory test below
  // instead of moving the recovery files elsewhere.
  int e = r.Lstat(dir, st);
  if (e == ENOENT) {
    // EEXIST means that another process made the folder after the Lstat, which is as good as
    // making it here. The parent is then synced, because that is where the new name is recorded.
    if (auto ok = r.Mkdir(dir, 0700); !ok && ErrnoOf(ok.error()) != EEXIST) return ok;
    return SyncDirs(r, DirOf(dir));
  }
  if (e != 0) return std::unexpected(vfs::NewOSError("lstat", std::string(dir), e));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(errs::Plain("source recovery directory is not a real directory: " + std::string(dir)));
  return {};
}

// Creates rel exclusively (created tells whether that step succeeded), writes data and
// flushes it.
errs::Status writeNew(const Root& r, const std::string& rel, std::string_view data, bool& created) {
  created = false;
  auto fd = r.OpenFile(rel, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd) return std::unexpected(fd.error());
  created = true;
  std::vector<errs::Error> fails;
  size_t off = 0;
  // write may take only part of the data, so the loop goes on from off; a call interrupted by a
  // signal is simply repeated.
  while (off < data.size()) {
    ssize_t n = ::write(fd->Get(), data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      fails.push_back(vfs::NewOSError("write", rel, errno));
      break;
    }
    off += size_t(n);
  }
  // Sync and close run even after a failed write, so the descriptor is given up on every path and
  // all errors are reported together.
  if (::fsync(fd->Get()) != 0) fails.push_back(vfs::NewOSError("sync", rel, errno));
  if (::close(fd->Release()) != 0) fails.push_back(vfs::NewOSError("close", rel, errno));
  if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
  return {};
}

std::string inActive(std::string_view name) { return std::string(kActiveDir) + "/" + std::string(name); }

}  // namespace journal_detail

namespace jd = journal_detail;

// An absent file and an empty one stay distinct: no content gives Exists false with no hash, while
// empty content gives Exists true with the hash of zero bytes.
SourceVersion SourceVersion::Of(const Content& c) {
  if (!c) return {};
  return SourceVersion{.Exists = true, .SHA256 = pd::HexOf(pd::Sha256(*c))};
}

// Hashes are compared as text, so only one spelling is accepted: 64 lower-case hex digits for a
// file that exists, and nothing for one that does not.
bool SourceVersion::Valid() const {
  if (!Exists) return SHA256.empty();
  return SHA256.size() == 64 && jd::isHex(SHA256, true);
}

// These words are also the kinds of the final records that Load matches, so changing one makes
// existing journals unreadable.
std::string_view StateName(Journal::State s) {
  switch (s) {
    case Journal::State::Committed: return "committed";
    case Journal::State::Restored: return "restored";
    default: return "prepared";
  }
}

// Works in a fixed order: parent folders, the active folder, backups, then the header. The caller
// may change project files only after this returns a journal, since before the header is complete
// Load reports that nothing was published.
errs::Result<std::unique_ptr<Journal>> Journal::Start(const Root& r, const std::vector<JournalEdit>& edits) {
  if (edits.size() > kMaxJournalEntries)
    return std::unexpected(errs::Plain("source transaction exceeds " + std::to_string(kMaxJournalEntries) + " files"));
  for (std::string_view d : {std::string_view(".vorn"), jd::kTxDir})
    if (auto ok = jd::journalDirectory(r, d); !ok)
      return std::unexpected(jd::wrapped("cannot prepare source recovery", ok.error()));
  // Mkdir acts as the lock: of two processes, one creates the folder and the other gets EEXIST.
  // From here on an error return leaves the folder in place, and a later Start reports it as
  // pending until it is removed.
  if (auto ok = r.Mkdir(kActiveDir, 0700); !ok) {
    if (ErrnoOf(ok.error()) == EEXIST) return std::unexpected(errs::Plain(PendingMessage()));
    return std::unexpected(jd::wrapped("cannot create source recovery", ok.error()));
  }
  if (auto ok = SyncDirs(r, jd::kTxDir); !ok)
    return std::unexpected(jd::wrapped("cannot persist source recovery directory", ok.error()));
  std::unique_ptr<Journal> j(new Journal(r));
  // Remembers which folder this is, so that CheckDirectory can later notice another one under the
  // same name.
  if (r.Lstat(kActiveDir, j->dir_) != 0 || !S_ISDIR(j->dir_.st_mode))
    return std::unexpected(errs::Plain("source recovery directory changed during preparation"));
  j->id_ = RandomHex();
  for (size_t i = 0; i < edits.size(); ++i) {
    const JournalEdit& ed = edits[i];
    if (auto ok = j->CheckDirectory(); !ok) return std::unexpected(ok.error());
    JournalEntry e{.Path = ed.Path, .Before = SourceVersion::Of(ed.Current), .After = SourceVersion::Of(ed.Target),
                   .Backup = "", .ReadOnly = false, .GuardSize = 0};
    if (ed.Guard) {
      // A guarded file is only compared, never written, so it needs no backup and its before and
      // after are the same. Its presence raises the header to version 2, for which Load has
      // stricter rules.
      e.ReadOnly = true;
      e.GuardSize = ed.Guard->Size;
      e.Before = e.After = SourceVersion{.Exists = true, .SHA256 = pd::HexOf(ed.Guard->SHA256)};
      j->version_ = 2;
      j->allowed_[e.Path] = {e.Before};
    } else {
      // A file that does not exist yet has nothing to back up. Backups are numbered by position
      // among all edits, so numbers can be skipped: a new file at 0 and an existing one at 1 give
      // only before-0001. Load expects exactly this numbering.
      if (ed.Current) {
        e.Backup = jd::backupName(i);
        bool created = false;
        if (auto ok = jd::writeNew(r, jd::inActive(e.Backup), *ed.Current, created); !ok)
          return std::unexpected(jd::wrapped(
              (created ? "cannot persist recovery backup for " : "cannot create recovery backup for ") + ed.Path,
              ok.error()));
      }
      // Both contents are permitted, because an interrupted transaction can leave either the old
      // or the new one on disk.
      j->allowed_[e.Path] = {e.Before, e.After};
    }
    j->entries_.push_back(std::move(e));
  }
  jd::record head{.kind = "prepared", .version = j->version_, .id = j->id_, .entries = j->entries_, .path = "",
                  .value = {}};
  std::string line = jd::encode(head) + "\n";
  if (int64_t(line.size()) > kMaxJournalBytes) return std::unexpected(errs::Plain("source recovery journal is too large"));
  if (auto ok = j->CheckDirectory(); !ok) return std::unexpected(ok.error());
  bool created = false;
  errs::Status ok = jd::writeNew(r, std::string(kJournalFile), line, created);
  // When created is false the file was never made; a later failure, in writing or syncing, gets
  // the other message.
  if (!created) return std::unexpected(jd::wrapped("cannot create source recovery journal", ok.error()));
  if (ok) ok = SyncDirs(r, kActiveDir);
  if (!ok) return std::unexpected(jd::wrapped("cannot persist source recovery journal", ok.error()));
  // From now on this copy is what append and Cleanup expect to find on disk.
  j->observed_ = std::move(line);
  return j;
}

// Called again before single steps, not just once per method, because those steps go by path and
// would otherwise act on a folder swapped in meanwhile.
errs::Status Journal::CheckDirectory() const {
  struct ::stat st {};
  if (root_->Lstat(kActiveDir, st) != 0 || !S_ISDIR(st.st_mode) || !SameFile(st, dir_))
    return std::unexpected(errs::Plain("source recovery directory changed; refusing to touch its files"));
  return {};
}

// Adds one record, given without its line break. On failure observed_ stays as it was, so if part
// of the record reached the file, the next append or Cleanup sees a difference and refuses.
errs::Status Journal::append(const std::string& line) {
  if (auto ok = CheckDirectory(); !ok) return ok;
  auto now = ReadVerified(*root_, kJournalFile, kMaxJournalBytes);
  if (!now || *now != observed_) return std::unexpected(errs::Plain("source recovery journal changed before its update"));
  // Length of the complete lines. With 500 bytes observed and 20 of them torn, keep is 480: the
  // file is cut to 480 and the record is written from there. The extra 1 in the size test below is
  // the line break.
  const int64_t keep = int64_t(observed_.size() - torn_);
  struct ::stat st {};
  if (root_->Lstat(kJournalFile, st) != 0 || !S_ISREG(st.st_mode) ||
      int64_t(line.size()) + keep + 1 > kMaxJournalBytes)
    return std::unexpected(errs::Plain("source recovery journal changed or is too large"));
  auto fd = root_->OpenFile(kJournalFile, O_WRONLY);
  if (!fd) return std::unexpected(fd.error());
  struct ::stat open {};
  // The file was checked by path and then opened by path, so the open descriptor is compared with
  // the earlier result in case the file was replaced or resized in between.
  if (::fstat(fd->Get(), &open) != 0 || !SameFile(open, st) || open.st_size != st.st_size)
    return std::unexpected(errs::Plain("source recovery journal changed before its update"));
  std::vector<errs::Error> fails;
  // A torn last line of a killed writer is cut off, so the new record starts a line.
  if (torn_ > 0 && ::ftruncate(fd->Get(), keep) != 0) fails.push_back(vfs::NewOSError("truncate", std::string(kJournalFile), errno));
  const std::string data = line + "\n";
  if (fails.empty()) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::pwrite(fd->Get(), data.data() + off, data.size() - off, keep + int64_t(off));
      if (n < 0) {
        if (errno == EINTR) continue;
        fails.push_back(vfs::NewOSError("write", std::string(kJournalFile), errno));
        break;
      }
      off += size_t(n);
    }
  }
  if (::fsync(fd->Get()) != 0) fails.push_back(vfs::NewOSError("sync", std::string(kJournalFile), errno));
  if (::close(fd->Release()) != 0) fails.push_back(vfs::NewOSError("close", std::string(kJournalFile), errno));
  if (auto j = errs::Join(std::move(fails))) return std::unexpected(j);
  // Mirrors the file after success: the torn tail is dropped, the new line added, and torn_
  // cleared so that the next append cuts nothing.
  observed_.resize(size_t(keep));
  observed_ += data;
  torn_ = 0;
  return {};
}

// Makes sure the journal permits this content for the path. A known version returns without
// writing; a new one is recorded on disk before it is added in memory, so a later Load permits it
// too. Call it before writing the content.
errs::Status Journal::Authorize(std::string_view path, const Content& c) {
  if (auto ok = CheckDirectory(); !ok) return ok;
  auto it = allowed_.find(path);
  if (it == allowed_.end()) return std::unexpected(errs::Plain(std::string(path) + " has no source recovery guard"));
  SourceVersion v = SourceVersion::Of(c);
  if (std::find(it->second.begin(), it->second.end(), v) != it->second.end()) return {};
  jd::record rec{.kind = "allow", .version = 0, .id = "", .entries = {}, .path = std::string(path), .value = v};
  if (auto ok = append(jd::encode(rec)); !ok)
    return std::unexpected(jd::wrapped("cannot protect resolved metadata " + std::string(path), ok.error()));
  it->second.push_back(std::move(v));
  return {};
}

// An unknown path gives false, as does a version that was neither in the header nor authorized.
bool Journal::Allowed(std::string_view path, const SourceVersion& v) const {
  auto it = allowed_.find(path);
  return it != allowed_.end() && std::find(it->second.begin(), it->second.end(), v) != it->second.end();
}

errs::Status Journal::Finish(State s) {
  if (s == State::Prepared) return std::unexpected(errs::Plain("invalid source recovery state"));
  jd::record rec{.kind = std::string(StateName(s)), .version = 0, .id = "", .entries = {}, .path = "", .value = {}};
  if (auto ok = append(jd::encode(rec)); !ok) return ok;
  // Set only once the record is written, so Finished() stays true if the cleanup below fails, and
  // Cleanup, which refuses the prepared state, can then be called again.
  state_ = s;
  if (Checkpoint) Checkpoint(StateName(s), "");
  return Cleanup();
}

// Checks everything before removing anything, so a refusal for a changed journal, a changed backup
// or an unexpected file leaves the folder complete for inspection.
errs::Status Journal::Cleanup() {
  if (state_ == State::Prepared) return std::unexpected(errs::Plain("cannot clean unresolved source recovery"));
  if (auto ok = CheckDirectory(); !ok) return ok;
  auto now = ReadVerified(*root_, kJournalFile, kMaxJournalBytes);
  if (!now || *now != observed_) return std::unexpected(errs::Plain("source recovery journal changed; refusing cleanup"));
  auto names = root_->List(kActiveDir);
  if (!names) return std::unexpected(names.error());
  std::set<std::string> expected{"journal.jsonl"};
  for (const auto& e : entries_) {
    if (e.Backup.empty()) continue;
    expected.insert(e.Backup);
    auto b = ReadVerified(*root_, jd::inActive(e.Backup), e.Path.ends_with(".meta") ? kMetaLimit : kLargeLimit);
    // A missing backup is accepted, as an earlier cleanup may have stopped after removing it. One
    // that is present must still match the before version in the header.
    if (!b && vfs::IsNotExist(b.error())) continue;
    if (!b || SourceVersion::Of(*b) != e.Before)
      return std::unexpected(errs::Plain("recovery backup changed; refusing cleanup: " + e.Backup));
  }
  for (const auto& n : *names)
    if (!expected.contains(n)) return std::unexpected(errs::Plain("unexpected recovery file; refusing cleanup: " + n));
  // Backups go first and the journal last, so a cleanup cut short still leaves the final record
  // for Load to find. If it stops between removing the journal and the folder, Load reports the
  // folder as unprepared and RemoveUnprepared can finish the work.
  for (const auto& e : entries_) {
    if (e.Backup.empty()) continue;
    if (auto ok = CheckDirectory(); !ok) return ok;
    if (auto ok = root_->Remove(jd::inActive(e.Backup)); !ok && !vfs::IsNotExist(ok.error())) return ok;
  }
  if (auto ok = CheckDirectory(); !ok) return ok;
  if (auto ok = root_->Remove(kJournalFile); !ok) return ok;
  if (auto ok = SyncDirs(*root_, kActiveDir); !ok) return ok;
  if (auto ok = root_->RemoveDir(kActiveDir); !ok) return ok;
  return SyncDirs(*root_, jd::kTxDir);
}

errs::Status Journal::RemoveUnprepared() {
  // Only Load sets this flag, when the journal is missing or holds no complete first line.
  if (!unprepared_) return std::unexpected(errs::Plain("cannot clean unresolved source recovery"));
  if (auto ok = CheckDirectory(); !ok) return ok;
  auto names = root_->List(kActiveDir);
  if (!names) return std::unexpected(names.error());
  for (const auto& n : *names) {
    // There is no usable header to list the backups, so names are judged by form: before- followed
    // by four decimal digits, such as before-0012. The first loop checks every name before the
    // second removes anything.
    const bool backup = n.size() == 11 && n.starts_with("before-") && jd::isHex(n.substr(7), true) &&
                        n.find_first_not_of("0123456789", 7) == std::string::npos;
    if (n != "journal.jsonl" && !backup)
      return std::unexpected(errs::Plain("unexpected recovery file; refusing cleanup: " + n));
  }
  for (const auto& n : *names) {
    if (auto ok = CheckDirectory(); !ok) return ok;
    if (auto ok = root_->Remove(jd::inActive(n)); !ok && !vfs::IsNotExist(ok.error())) return ok;
  }
  if (auto ok = SyncDirs(*root_, kActiveDir); !ok) return ok;
  if (auto ok = root_->RemoveDir(kActiveDir); !ok) return ok;
  return SyncDirs(*root_, jd::kTxDir);
}

// Trusts nothing in the file as read: each header entry and event is checked against the rules
// Start and append follow, and the first mismatch gives an error instead of a partly filled
// journal.
errs::Result<std::unique_ptr<Journal>> Journal::Load(const Root& r) {
  std::unique_ptr<Journal> j(new Journal(r));
  for (std::string_view d : {std::string_view(".vorn"), jd::kTxDir, kActiveDir}) {
    struct ::stat st {};
    if (r.Lstat(d, st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(errs::Plain("source recovery directory is missing or unsafe: " + std::string(d)));
    if (d == kActiveDir) j->dir_ = st;
  }
  const std::string where(kActiveDir);
  auto content = ReadVerified(r, kJournalFile, kMaxJournalBytes);
  // A missing journal is a normal result of an early stop and is treated as empty text below; any
  // other read error stops here, as the journal may well hold a valid header.
  if (!content && !vfs::IsNotExist(content.error()))
    return std::unexpected(jd::wrapped(
        "source recovery journal cannot be read; preserve and inspect " + where + " before manual resolution",
        content.error()));
  // Sources are written only after the header is durable: without a complete header
  // nothing was published, and the folder can go.
  const std::string text = content ? *content : "";
  const size_t firstEnd = text.find('\n');
  if (firstEnd == std::string::npos) {
    j->unprepared_ = true;
    return j;
  }
  const size_t lastEnd = text.rfind('\n');
  // Bytes after the last line break belong to an unfinished record. With 100 bytes and the last
  // break at index 89, 10 are torn. They are not decoded, so a half-written committed record
  // counts as never written and the state stays prepared.
  j->torn_ = text.size() - lastEnd - 1;
  std::vector<std::string_view> lines;
  // The final line break is left out, so splitting yields no empty last line. The pieces are views
  // into text, which must outlive them.
  std::string_view body(text.data(), lastEnd);
  for (size_t i = 0;;) {
    size_t n = body.find('\n', i);
    lines.push_back(body.substr(i, n == std::string_view::npos ? std::string_view::npos : n - i));
    if (n == std::string_view::npos) break;
    i = n + 1;
  }
  const errs::Error badHeader = errs::Plain("invalid source recovery header");
  auto head = jd::decode(lines.front());
  if (!head || head->kind != "prepared" || (head->version != 1 && head->version != 2) || head->id.size() != 32 ||
      head->entries.size() > kMaxJournalEntries)
    return std::unexpected(badHeader);
  if (!jd::isHex(head->id, false)) return std::unexpected(errs::Plain("invalid source recovery ID"));
  j->id_ = head->id;
  j->version_ = int(head->version);
  j->entries_ = head->entries;
  // Holds the torn tail too, since append compares this with the whole file before cutting it.
  j->observed_ = text;
  if (auto ok = j->CheckDirectory(); !ok) return std::unexpected(ok.error());
  const JournalEntry* guard = nullptr;
  for (size_t i = 0; i < j->entries_.size(); ++i) {
    const JournalEntry& e = j->entries_[i];
    // allowed_ gains a key for each accepted entry, so finding the path there already means that
    // the header lists it twice.
    if (!IsSourcePath(e.Path) || !e.Before.Valid() || !e.After.Valid() || j->allowed_.contains(e.Path))
      return std::unexpected(errs::Plain("invalid source recovery entry: " + e.Path));
    // Refuses any path element that starts with a dot: a/.b/c fails, while a/b.txt passes because
    // its dot follows a letter.
    for (size_t k = 0; k < e.Path.size(); ++k)
      if (e.Path[k] == '.' && (k == 0 || e.Path[k - 1] == '/'))
        return std::unexpected(errs::Plain("hidden source recovery path: " + e.Path));
    if (!e.ReadOnly) {
      if (e.GuardSize != 0) return std::unexpected(errs::Plain("invalid recovery guard size for " + e.Path));
      // The name must be the one Start derives from this position, so the header cannot point at
      // some other file as a backup.
      if (e.Backup != (e.Before.Exists ? jd::backupName(i) : ""))
        return std::unexpected(errs::Plain("invalid recovery backup for " + e.Path));
      j->allowed_[e.Path] = {e.Before, e.After};
      continue;
    }
    std::string lower = e.Path;
    lower = vorn::core::strs::LowerASCII(lower);
    // A guard needs version 2, an existing file with equal before and after, no backup and a size
    // within the limit. It cannot be metadata itself, whatever the letter case, and only one is
    // allowed.
    if (j->version_ != 2 || !e.Before.Exists || e.Before != e.After || !e.Backup.empty() || e.GuardSize < 0 ||
        e.GuardSize > kGuardLimit || lower.ends_with(".meta") || guard)
      return std::unexpected(errs::Plain("invalid read-only recovery guard for " + e.Path));
    guard = &e;
    j->allowed_[e.Path] = {e.Before};
  }
  // Version 2 describes exactly one pair, in either order: a guard on a.png must come with an
  // entry for a.png.meta.
  if (j->version_ == 2) {
    if (j->entries_.size() != 2 || !guard)
      return std::unexpected(errs::Plain("source recovery version 2 needs one guarded source and its metadata"));
    const JournalEntry& other = &j->entries_[0] == guard ? j->entries_[1] : j->entries_[0];
    if (other.Path != guard->Path + ".meta")
      return std::unexpected(errs::Plain("source recovery version 2 has unrelated metadata"));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    auto rec = jd::decode(lines[i]);
    // A committed or restored event must be the last line; anything after it makes the journal
    // invalid.
    if (!rec || j->state_ != State::Prepared) return std::unexpected(errs::Plain("invalid source recovery event"));
    if (rec->kind == "committed") {
      j->state_ = State::Committed;
    } else if (rec->kind == "restored") {
      j->state_ = State::Restored;
    } else if (rec->kind == "allow") {
      auto it = j->allowed_.find(rec->path);
      // An allow event can only widen an entry already in the header, and only one whose path ends
      // in .meta; source files keep the versions listed there.
      if (it == j->allowed_.end() || !rec->value.Valid() || !rec->path.ends_with(".meta"))
        return std::unexpected(errs::Plain("invalid source recovery metadata event"));
      it->second.push_back(rec->value);
    } else {
      return std::unexpected(errs::Plain("unknown source recovery event"));
    }
  }
  return j;
}

// Anything under that name counts, even a plain file or a dangling link, because lstat looks at
// the name itself. Errors other than ENOENT are returned, so an unreadable folder is not taken for
// an absent one.
errs::Result<bool> JournalPresent(const std::string& projectDir) {
  const std::string p = pd::JoinPath(projectDir, kActiveDir);
  struct ::stat st {};
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(vfs::NewOSError("lstat", p, errno));
}

}  // namespace vorn::asset::pipeline::srcdetail
