/*
 * Stores agent conversations as one JSON object per line and reads them back. NewTranscript claims
 * a fresh file and returns a Transcript that owns its descriptor; Append encodes an entry and
 * writes it, until Close or the destructor gives the descriptor up. List finds the files again by
 * their suffix, and Load decodes them line by line, dropping what does not decode. The encoder and
 * the decoder share no table of keys, so a key added to one must be added to the other.
 */
#include "vorn/editor/core/agentui/transcript.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/lock.hpp"

namespace vorn::editor::core::agentui {

namespace doc = vorn::editor::core::document;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kTranscriptDir = ".vorn/user/agent";

std::string transcriptDir(std::string_view root) { return vorn::core::strs::Join({root, kTranscriptDir}); }

errs::Error transcriptErrno(std::string what, int e) { return errs::Plain(what + ": " + std::strerror(e)); }

// A string member when present; false when present with another type.
bool transcriptStr(const Json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool transcriptBool(const Json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Absence is accepted, a wrong type is not: a missing or null key leaves the field's default, but
// a single mistyped key such as "kind":1 rejects the whole line. Unknown keys are ignored.
std::optional<Entry> transcriptDecode(const std::string& line) {
  // The last argument turns exceptions off, so bad text comes back as a discarded value.
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Entry e;
  std::string time;
  if (!transcriptStr(j, "time", time) || !transcriptStr(j, "kind", e.Kind) || !transcriptStr(j, "text", e.Text) ||
      !transcriptStr(j, "tool", e.Tool) || !transcriptStr(j, "call", e.CallID) || !transcriptStr(j, "args", e.Args) ||
      !transcriptBool(j, "failed", e.Failed) || !transcriptStr(j, "state", e.State) ||
      !transcriptStr(j, "provider", e.Provider) || !transcriptBool(j, "delta", e.Delta) ||
      !transcriptStr(j, "message_id", e.MessageID))
    return std::nullopt;
  if (auto it = j.find("card"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return std::nullopt;
    e.Card = it->get<int64_t>();
  }
  if (auto it = j.find("images"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& v : *it) {
      if (!v.is_string()) return std::nullopt;
      e.Images.push_back(v.get<std::string>());
    }
  }
  if (!time.empty()) {
    const doc::LockTime t = doc::ParseLockTime(time);
    if (!t.Set) return std::nullopt;
    // The sum counts nanoseconds; the cast brings it to the system clock's own tick, which may be
    // coarser.
    e.Time = WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(t.Unix) +
                                                                     std::chrono::nanoseconds(t.Nanos)));
  }
  return e;
}

}  // namespace

std::string SafeJSON(std::string_view compact) {
  std::string out;
  out.reserve(compact.size());
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < compact.size() && compact[i + 1] == '\x80' &&
               (compact[i + 2] == '\xa8' || compact[i + 2] == '\xa9')) {
      // The three UTF-8 bytes e2 80 a8 (or a9) become one escape: i skips two here and the loop
      // steps over the third.
      out += compact[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatWallTime(WallTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  doc::LockTime lt;
  lt.Set = true;
  // Rounds down before 1970 as well, which keeps Nanos between 0 and 999999999: for -1 ns this
  // gives -1000000000 / 1000000000 = -1 second, and Nanos becomes 999999999.
  lt.Unix = ns >= 0 ? ns / 1000000000 : (ns - 999999999) / 1000000000;
  lt.Nanos = int32_t(ns - lt.Unix * 1000000000);
  std::time_t secs = std::time_t(lt.Unix);
  std::tm tm{};
  // The offset is the one in force at that moment, so times on both sides of a clock change each
  // get their own.
  if (::localtime_r(&secs, &tm) != nullptr) lt.Offset = int32_t(tm.tm_gmtoff);
  return doc::FormatLockTime(lt);
}

std::string EncodeEntry(const Entry& e) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the key
  // order in the file.
  Json j = Json::object();
  if (!e.Images.empty()) j["images"] = e.Images;
  j["time"] = FormatWallTime(e.Time);
  j["kind"] = e.Kind;
  if (!e.Text.empty()) j["text"] = e.Text;
  if (!e.Tool.empty()) j["tool"] = e.Tool;
  if (!e.CallID.empty()) j["call"] = e.CallID;
  if (!e.Args.empty()) j["args"] = e.Args;
  if (e.Failed) j["failed"] = true;
  if (e.Card != 0) j["card"] = e.Card;
  if (!e.State.empty()) j["state"] = e.State;
  if (!e.Provider.empty()) j["provider"] = e.Provider;
  if (e.Delta) j["delta"] = true;
  if (!e.MessageID.empty()) j["message_id"] = e.MessageID;
  // Invalid UTF-8 is replaced by U+FFFD; the library's default handler would throw here.
  return SafeJSON(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Transcript::~Transcript() {
  if (fd_ >= 0) ::close(fd_);
}

errs::Status Transcript::Append(Entry e) {
  if (fd_ < 0) return std::unexpected(errs::Plain("write: the transcript is closed"));
  if (e.Time == WallTime{}) e.Time = std::chrono::system_clock::now();
  const std::string line = EncodeEntry(e) + "\n";
  size_t put = 0;
  // A write may take only part of the line, so put remembers how far it got; an interrupted call
  // is simply repeated.
  while (put < line.size()) {
    ssize_t n = ::write(fd_, line.data() + put, line.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(transcriptErrno("write " + ID, errno));
    put += size_t(n);
  }
  return {};
}

errs::Status Transcript::Close() {
  if (fd_ < 0) return std::unexpected(transcriptErrno("close " + ID, EINVAL));
  const int fd = fd_;
  // Cleared before the close call, so that even when closing fails the destructor does not close
  // the same number again, which could by then belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) return std::unexpected(transcriptErrno("close " + ID, errno));
  return {};
}

errs::Result<std::unique_ptr<Transcript>> NewTranscript(std::string_view root, WallTime start) {
  const std::string dir = transcriptDir(root);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(errs::Plain("mkdir " + dir + ": " + ec.message()));
  ::chmod(dir.c_str(), 0755);
  std::time_t secs = std::chrono::system_clock::to_time_t(start);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char base[32];
  std::snprintf(base, sizeof base, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  // O_EXCL makes the claim on a name atomic. Only EEXIST leads to another try: 20300102-030405 is
  // followed by 20300102-030405-000001; other errors end the search.
  for (int64_t n = 0;; ++n) {
    std::string id = base;
    if (n > 0) {
      char suffix[24];
      // The padding to six digits keeps counted names in numeric order when List sorts them as
      // text.
      std::snprintf(suffix, sizeof suffix, "-%06lld", (long long)n);
      id += suffix;
    }
    const std::string path = dir + "/" + id + ".jsonl";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::unique_ptr<Transcript> t(new Transcript());
      t->ID = id;
      t->fd_ = fd;
      return t;
    }
    if (errno != EEXIST) return std::unexpected(transcriptErrno("open " + path, errno));
  }
}

errs::Result<std::vector<std::string>> List(std::string_view root) {
  std::vector<std::string> out;
  const std::string dir = transcriptDir(root);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    return std::unexpected(transcriptErrno("open " + dir, errno));
  }
  while (dirent* de = ::readdir(d)) {
    std::string name = de->d_name;
    if (name.size() < 6 || !name.ends_with(".jsonl")) continue;
    struct stat st {};
    // Looks at the entry itself, not at what a link leads to, so folders are dropped while links
    // stay listed.
    if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    out.push_back(name.substr(0, name.size() - 6));
  }
  ::closedir(d);
  // Ids begin with the digits from year down to second, so falling text order is newest first.
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

errs::WithPartial<std::vector<Entry>> Load(std::string_view root, std::string_view id) {
  std::vector<Entry> out;
  const std::string path = transcriptDir(root) + "/" + std::string(id) + ".jsonl";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {out, transcriptErrno("open " + path, errno)};
  vorn::core::proc::LineReader lines(fd, 64 << 10, 16u << 20);
  std::string line;
  errs::Error err;
  for (;;) {
    // Three outcomes: an error stops the loop and is returned with the entries so far, false marks
    // the end of the file, and true means that line holds the next line.
    auto more = lines.Next(line);
    if (!more) {
      err = more.error();
      break;
    }
    if (!*more) break;
    if (auto e = transcriptDecode(line)) out.push_back(std::move(*e));
  }
  ::close(fd);
  return {std::move(out), err};
}

}  // namespace vorn::editor::core::agentui
