/*
 * Keeps the editor preferences as one vntext document in a given folder and converts between that
 * document and the Prefs record. Reading goes from file to parsed node to record, with defaults
 * wherever a value is absent or unusable. Update is the path for changes: under a lock file it
 * reads the current document, lets the callback edit the record and merges the result back, so
 * fields it does not know survive. Save writes a record alone, without lock or merge. An empty
 * folder means that nothing is read or written.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <utility>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::prefs {

namespace vntext = vorn::format::vntext;

namespace {

// The position is the numeric ui::theme::Mode value: reading casts the index to a mode and writing
// uses the mode as index, so the order must match that enum.
constexpr const char* kPrefsThemes[] = {"System", "Dark", "Light"};

// The keys this version writes at the top level; every other field is kept by Update.
const std::set<std::string, std::less<>>& prefsKnownKeys() {
  // A key written by prefsInto has to be listed here too; otherwise the old field would be taken
  // for a foreign one and appended a second time.
  static const std::set<std::string, std::less<>> keys = {
      "theme",          "language",       "agentFollow",     "proxyConfirm",    "agentResume",
      "agentTreeNodes", "agentTreeDepth", "agentDocResults", "agentScriptLines",
  };
  return keys;
}

// The text of a value given as a string, else as an identifier.
std::string prefsWord(const vntext::Value& v) {
  std::string s(v.Str());
  if (v.Kind() != vntext::KindString) s.clear();
  if (s.empty()) s = std::string(v.Ident());
  return s;
}

// Written in UTC with whole seconds, a form that prefsParseTime accepts again.
std::string prefsFormatTime(std::chrono::sys_seconds t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// An RFC 3339 date-time, with or without fractional seconds, in any zone.
std::optional<std::chrono::sys_seconds> prefsParseTime(std::string_view s) {
  int Y, M, D, h, m, sec, n = 0;
  std::string text(s);
  // The %n count is not part of the return value, hence six fields. Requiring 19 characters
  // rejects short numbers that %2d would accept, such as a one-digit month.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &n) != 6 || n != 19)
    return std::nullopt;
  size_t i = 19;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A dot needs at least one digit after it. The fraction is checked but then dropped, as the
    // result has whole seconds.
    if (i == start) return std::nullopt;
  }
  int offset = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    int oh, om;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59) return std::nullopt;
    // The offset is subtracted at the end: 12:00:00+02:00 has an offset of 7200 seconds and
    // becomes 10:00:00 UTC.
    offset = (oh * 60 + om) * 60 * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // Second 60 is let through for leap seconds and simply runs over: 23:59:60 becomes midnight of
  // the next day.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(Y), std::chrono::month(unsigned(M)),
                                        std::chrono::day(unsigned(D))};
  // Catches days that pass the range test but do not exist in their month, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(sec) -
         std::chrono::seconds(offset);
}

Policy readUpdates(const vntext::Node& b) {
  Policy p;
  // Lets mode and channel be given either as an identifier or as a quoted string.
  auto joined = [](const vntext::Value& v) {
    return std::string(v.Ident()) + std::string(v.Kind() == vntext::KindString ? v.Str() : "");
  };
  if (const auto* v = b.Field("mode")) {
    const std::string m = joined(*v);
    // An unknown word falls back to auto, so the record holds one of three known modes.
    p.Mode = (m == "ask" || m == "off") ? m : "auto";
  }
  if (const auto* v = b.Field("channel")) p.Channel = joined(*v) == "nightly" ? "nightly" : "stable";
  if (const auto* v = b.Field("skipped"); v && v->Kind() == vntext::KindList)
    for (const auto& e : v->List())
      if (e.Kind() == vntext::KindString && !e.Str().empty()) p.Skipped.emplace_back(e.Str());
  // A time that does not parse leaves LastCheck empty, the same as no recorded check.
  if (const auto* v = b.Field("checked"); v && v->Kind() == vntext::KindString) p.LastCheck = prefsParseTime(v->Str());
  return p;
}

vntext::Node writeUpdates(const Policy& p) {
  vntext::Node b;
  b.Head = "updates";
  auto put = [&](std::string_view k, vntext::Value v) { b.Fields.push_back({std::string(k), std::move(v), {}}); };
  // Values are normalised again on writing, since the callback given to Update may have put any
  // text into the record.
  put("mode", vntext::Ident(p.Mode == "ask" || p.Mode == "off" ? p.Mode : "auto"));
  put("channel", vntext::Ident(p.Channel == "nightly" ? "nightly" : "stable"));
  vntext::ValueList skipped;
  for (const auto& s : p.Skipped) skipped.push_back(vntext::String(s));
  put("skipped", vntext::List(std::move(skipped)));
  // Left out when there was no check, which reads back as an empty LastCheck.
  if (p.LastCheck) put("checked", vntext::String(prefsFormatTime(*p.LastCheck)));
  return b;
}

Prefs prefsFrom(const vntext::Node& doc) {
  Prefs p = Default();
  if (const auto* v = doc.Field("theme")) {
    const std::string w = vorn::core::strs::LowerASCII(prefsWord(*v));
    // Set before the search, so an unknown theme name ends as System. The comparison ignores ASCII
    // case.
    p.Theme = ui::theme::ModeSystem;
    for (int i = 0; i < 3; ++i)
      if (w == vorn::core::strs::LowerASCII(kPrefsThemes[i])) {
        p.Theme = ui::theme::Mode(i);
        break;
      }
  }
  if (const auto* v = doc.Field("language")) {
    const std::string w = prefsWord(*v);
    if (!w.empty()) p.Language = w;
  }
  if (const auto* v = doc.Field("agentFollow")) p.AgentFollow = v->Bool();
  if (const auto* v = doc.Field("proxyConfirm")) p.ProxyConfirm = v->Bool();
  if (const vntext::Node* b = doc.Block("updates")) p.Updates = readUpdates(*b);
  const std::pair<const char*, int64_t Budgets::*> budgets[] = {{"agentTreeNodes", &Budgets::TreeNodes},
                                                                {"agentTreeDepth", &Budgets::TreeDepth},
                                                                {"agentDocResults", &Budgets::DocResults},
                                                                {"agentScriptLines", &Budgets::ScriptLines}};
  // A value of another kind keeps the default, while a negative number is stored as 0.
  for (const auto& [key, field] : budgets)
    if (const auto* v = doc.Field(key); v && v->Kind() == vntext::KindInt)
      p.AgentBudgets.*field = v->Int() > 0 ? v->Int() : 0;
  // Whole numbers are accepted beside floats, so a hand-written 5 works like 5.0; negative values
  // become 0.
  if (const auto* v = doc.Field("agentResume"); v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat))
    p.AgentResume = v->AsFloat() < 0 ? 0 : v->AsFloat();
  return p;
}

// Writes the record's keys into a document, keeping what the record does not own.
void prefsInto(vntext::Node& doc, const Prefs& p) {
  // The document may be empty or one just parsed. Head, label and version are set in place, so
  // other attributes are kept.
  doc.Head = "prefs";
  doc.Label.clear();
  if (vntext::Value* v = doc.Attr("version")) {
    *v = vntext::Int(1);
  } else {
    doc.Attrs.push_back({"version", vntext::Int(1), {}});
  }
  vntext::FieldList fields;
  auto put = [&](std::string_view k, vntext::Value v) { fields.push_back({std::string(k), std::move(v), {}}); };
  // A theme outside the table is written as System, which keeps the index within its three
  // entries.
  put("theme", vntext::Ident(kPrefsThemes[p.Theme <= 2 ? p.Theme : 0]));
  put("language", vntext::Ident(p.Language.empty() ? "auto" : p.Language));
  put("agentFollow", vntext::Bool(p.AgentFollow));
  put("proxyConfirm", vntext::Bool(p.ProxyConfirm));
  put("agentResume", vntext::Float64(p.AgentResume));
  put("agentTreeNodes", vntext::Int(p.AgentBudgets.TreeNodes));
  put("agentTreeDepth", vntext::Int(p.AgentBudgets.TreeDepth));
  put("agentDocResults", vntext::Int(p.AgentBudgets.DocResults));
  put("agentScriptLines", vntext::Int(p.AgentBudgets.ScriptLines));
  // Foreign fields are moved behind the known ones. Old copies of known keys are dropped here, so
  // the record's values win.
  for (auto& f : doc.Fields)
    if (!prefsKnownKeys().contains(f.Name)) fields.push_back(std::move(f));
  doc.Fields = std::move(fields);
  vntext::NodeList blocks;
  // The updates block is rebuilt whole from the record and comes first; blocks with another head
  // follow in their old order.
  blocks.push_back(writeUpdates(p.Updates));
  for (auto& b : doc.Blocks)
    if (b.Head != "updates") blocks.push_back(std::move(b));
  doc.Blocks = std::move(blocks);
}

// Missing and failed are kept apart because a missing file means defaults, while after a failed
// read Update must not write over what it could not see.
enum class prefsRead { ok, missing, failed };

prefsRead prefsReadFile(const std::string& path, std::string& out, errs::Error& err) {
  auto text = vfs::ReadRegular(path);
  if (!text) {
    if (vfs::IsMissing(text.error())) return prefsRead::missing;
    err = errs::Wrap("editor.document", "cannot read the editor preferences", text.error());
    return prefsRead::failed;
  }
  // Appends to the output, so callers pass an empty string.
  out += *text;
  return prefsRead::ok;
}

}  // namespace

Prefs Default() { return Prefs{}; }

std::string FilePath(std::string_view folder) { return std::string(folder) + "/prefs.vntext"; }

std::string Encode(const Prefs& p) {
  vntext::Node doc;
  prefsInto(doc, p);
  return vntext::Write(doc);
}

Loaded Decode(std::string_view data) {
  auto parsed = vntext::Parse(data, "prefs.vntext");
  if (!parsed) return {Default(), parsed.error()};
  // Text that parses but has another head gives the defaults without an error, unlike text that
  // does not parse.
  if (parsed->Head != "prefs") return {Default(), {}};
  return {prefsFrom(*parsed), {}};
}

// Takes no lock: writers replace the file by rename, so a reader gets either the old or the new
// text. After a failure the result still holds usable defaults beside the error.
Loaded Load(std::string_view folder) {
  if (folder.empty()) return {Default(), {}};
  std::string data;
  errs::Error err;
  switch (prefsReadFile(FilePath(folder), data, err)) {
    case prefsRead::missing:
      return {Default(), {}};
    case prefsRead::failed:
      return {Default(), err};
    case prefsRead::ok:
      break;
  }
  return Decode(data);
}

// Starts from an empty document, so foreign fields in an existing file are not carried over;
// Update is the call that keeps them.
errs::Status Save(std::string_view folder, const Prefs& p) {
  if (folder.empty()) return {};
  return project::WriteAtomic(FilePath(folder), Encode(p));
}

// The callback runs while the lock is held, so it must not call Update for the same folder: the
// second open would wait on the first one's lock forever.
errs::Status Update(std::string_view folder, const std::function<void(Prefs&)>& change, Prefs* out) {
  if (folder.empty()) {
    Prefs p = Default();
    if (change) change(p);
    if (out) *out = p;
    return {};
  }
  // The lock file sits beside the preferences: the file itself is replaced by rename, so
  // a lock on it would not hold across writers.
  std::string lockPath = std::string(folder) + "/prefs.vntext.lock";
  std::error_code ec;
  // The error code is not looked at here; if the folder could not be made, opening the lock file
  // fails and reports it.
  std::filesystem::create_directories(std::string(folder), ec);
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which could otherwise hold
  // the lock after this function is done.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errs::Plain(std::string("cannot lock the editor preferences: ") + std::strerror(errno)));
  // A signal can interrupt the wait, so the call is repeated in that case.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Unlocks and closes on every return below, including the error paths.
  struct prefsUnlock {
    int fd;
    ~prefsUnlock() {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  } unlock{fd};

  std::string data;
  errs::Error err;
  vntext::Node doc;
  Prefs p = Default();
  switch (prefsReadFile(FilePath(folder), data, err)) {
    case prefsRead::failed:
      if (out) *out = p;
      return std::unexpected(err);
    case prefsRead::missing:
      break;
    case prefsRead::ok: {
      auto parsed = vntext::Parse(data, "prefs.vntext");
      if (!parsed) {
        if (out) *out = p;
        // Stops before writing, so a file with a syntax error stays as it is and can still be
        // repaired by hand. The caller gets the defaults.
        return std::unexpected(parsed.error());
      }
      // A document of another kind is not ours to keep.
      if (parsed->Head == "prefs") {
        // Kept as the base for the merge below; its foreign fields and blocks are what prefsInto
        // carries over.
        doc = std::move(*parsed);
        p = prefsFrom(doc);
      }
      break;
    }
  }
  // The callback sees values read under the lock, so changes another process made to other
  // settings are not undone.
  if (change) change(p);
  // Handed out before the write, so the caller has the changed record even when saving fails.
  if (out) *out = p;
  prefsInto(doc, p);
  return project::WriteAtomic(FilePath(folder), vntext::Write(doc));
}

}  // namespace vorn::editor::core::prefs
