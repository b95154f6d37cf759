/*
 * Keeps the project's lock file as plain key=value lines and turns its timestamps to and from
 * text. Acquiring reads the lock that is there, reports its holder if it still counts, and then
 * overwrites it in any case, so the lock warns but never excludes. The endpoint is added later by
 * reading the file back and writing it again with a narrower mode. Nothing is cached between
 * calls: the file is the only shared state, and release reads it again before removing anything.
 */
#include "vorn/editor/core/document/lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace confined = vorn::project::confined;

namespace {

constexpr const char* kLockRel = ".vorn/editor.lock";
constexpr size_t kLockLineMax = 64 * 1024;
constexpr int64_t kLockStale = 7 * 24 * 3600;

std::string lockPath(std::string_view root) { return strs::Join({root, kLockRel}); }

// One byte less than the buffer is offered, so the zeroed last byte ends the string even if the
// name is cut. A failure gives an empty host.
std::string lockHostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

LockTime lockNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  LockTime t;
  t.Set = true;
  t.Unix = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The whole nanosecond count less the whole seconds leaves a fraction below 1,000,000,000, which
  // fits 32 bits.
  t.Nanos = int32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - t.Unix * 1'000'000'000);
  std::time_t secs = std::time_t(t.Unix);
  std::tm tm{};
  if (::localtime_r(&secs, &tm) != nullptr) t.Offset = int32_t(tm.tm_gmtoff);
  return t;
}

// Reads exactly n digits at the given position. The length test comes first, so callers may probe
// past the end of a short string; on failure out may hold a partial value.
bool lockDigits(std::string_view s, size_t at, size_t n, int64_t& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The token goes in only when withProxy is set, since AcquireLock writes its text with mode 0644.
// The root line is left out when the folder has no known identity, and readers take a missing root
// as this folder.
std::string lockText(const LockInfo& info, bool withProxy) {
  std::string s = "pid=" + std::to_string(info.PID) + "\nhost=" + info.Host + "\ntime=" + FormatLockTime(info.Time) + "\n";
  if (!info.Root.empty()) s += "root=" + info.Root + "\n";
  if (withProxy) s += "proxy=" + info.Proxy + "\ntoken=" + info.Token + "\n";
  return s;
}

}  // namespace

std::string FormatLockTime(const LockTime& t) {
  const int64_t local = t.Unix + t.Offset;
  // Division must round down for moments before 1970. For local = -1, (-1 - 86399) / 86400 is -1,
  // so the day is 1969-12-31 and the second of the day is 86399; plain division would give day 0
  // and a negative time.
  const auto days = std::chrono::sys_days(std::chrono::days(local >= 0 ? local / 86400 : (local - 86399) / 86400));
  const int64_t sod = local - days.time_since_epoch().count() * 86400;
  const std::chrono::year_month_day ymd(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(sod / 3600), int(sod / 60 % 60), int(sod % 60));
  std::string s = buf;
  if (t.Nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.Nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    s += frac;
  }
  if (t.Offset == 0) return s + "Z";
  const int32_t off = t.Offset < 0 ? -t.Offset : t.Offset;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.Offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return s + buf;
}

LockTime ParseLockTime(std::string_view s) {
  int64_t y, mo, d, h, mi, sec;
  // Fixed positions are checked from left to right. The size test right after the year guards the
  // direct index reads that follow; 20 is the shortest form, 19 characters of date and time plus
  // "Z".
  if (!lockDigits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !lockDigits(s, 5, 2, mo) || s[7] != '-' ||
      !lockDigits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !lockDigits(s, 11, 2, h) || s[13] != ':' ||
      !lockDigits(s, 14, 2, mi) || s[16] != ':' || !lockDigits(s, 17, 2, sec))
    return {};
  size_t at = 19;
  int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    size_t n = 0;
    ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits after the ninth are read but dropped, so they are cut off, not rounded.
      if (n < 9) nanos = nanos * 10 + (s[at] - '0');
      ++n;
      ++at;
    }
    if (n == 0) return {};
    // Scales short fractions up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times to 500,000,000.
    for (size_t k = n; k < 9; ++k) nanos *= 10;
  }
  int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int64_t oh, om;
    if (!lockDigits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !lockDigits(s, at + 4, 2, om) ||
        oh > 23 || om > 59)
      return {};
    offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return {};
  }
  // Anything after the zone makes the text invalid. Second 60 is accepted for leap seconds and
  // simply carries into the next minute.
  if (at != s.size() || mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 60) return {};
  const std::chrono::year_month_day ymd{std::chrono::year(int(y)), std::chrono::month(unsigned(mo)),
                                       std::chrono::day(unsigned(d))};
  if (!ymd.ok()) return {};
  const int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  LockTime t;
  t.Set = true;
  // The text holds local time, so the offset is subtracted: 09:30 at +01:00 becomes 08:30 UTC.
  t.Unix = days * 86400 + h * 3600 + mi * 60 + sec - offset;
  t.Nanos = int32_t(nanos);
  t.Offset = int32_t(offset);
  return t;
}

bool LoopbackProxy(std::string_view p) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!p.starts_with(prefix)) return false;
  p.remove_prefix(prefix.size());
  size_t n = 0;
  int64_t port = 0;
  while (n < p.size() && n < 6 && p[n] >= '0' && p[n] <= '9') port = port * 10 + (p[n++] - '0');
  // The digit loop stops after six, which keeps port small while still letting 65536 and above be
  // seen as too large. A leading zero is refused, which also rules out port 0, and a "/" must
  // follow the digits directly.
  if (n == 0 || p[0] == '0' || port > 65535 || n >= p.size() || p[n] != '/') return false;
  // The rest is a path: no spaces or controls that could split the request line.
  for (char c : p.substr(n))
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#' || c == '?' || c == '@' || c == '\\') return false;
  return true;
}

std::pair<std::optional<LockInfo>, bool> ReadLock(std::string_view root) {
  auto dir = confined::OpenRoot(root);
  if (!dir) return {std::nullopt, false};
  // O_NONBLOCK keeps the open from hanging if a FIFO sits at this path; the regular-file check
  // below then turns it away.
  auto fd = confined::Open(dir->Get(), kLockRel, O_RDONLY | O_NONBLOCK);
  if (!fd) return {std::nullopt, false};
  struct stat st{};
  if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {std::nullopt, false};
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {std::nullopt, false};
    if (n == 0) break;
    data.append(buf, size_t(n));
  }
  LockInfo info;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    const bool last = end == std::string::npos;
    if (last) end = data.size();
    std::string_view line = std::string_view(data).substr(at, end - at);
    // An overlong line ends the parse, but the fields read before it are kept.
    if (line.size() > kLockLineMax) break;
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), val = line.substr(eq + 1);
    if (key == "pid") {
      auto v = strs::ParseInt(val);
      // A later line replaces an earlier one of the same key, so an unreadable second pid resets
      // the value to 0 and the lock counts as absent.
      info.PID = v ? *v : 0;
    } else if (key == "host") {
      info.Host = std::string(val);
    } else if (key == "time") {
      info.Time = ParseLockTime(val);
    } else if (key == "root") {
      info.Root = std::string(val);
    } else if (key == "proxy") {
      info.Proxy = std::string(val);
    } else if (key == "token") {
      info.Token = std::string(val);
    }
  }
  // Judged after all lines are read, because the last proxy line is the one that counts. Owner and
  // mode come from the open descriptor, so they describe the very file that was read. Pid, host
  // and time survive a failed check.
  const bool trusted = st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0600 && LoopbackProxy(info.Proxy);
  if (!trusted) {
    info.Proxy.clear();
    info.Token.clear();
  }
  if (info.PID == 0) return {std::nullopt, false};
  return {std::move(info), true};
}

Acquired AcquireLock(std::string_view root) {
  Acquired out;
  const int64_t pid = int64_t(::getpid());
  const LockTime now = lockNow();
  std::string self;
  if (auto dir = confined::OpenRoot(root)) self = confined::Identity(dir->Get());
  auto [current, ok] = ReadLock(root);
  // A lock that names another folder came along with a copy of the project: its holder
  // works on the original.
  const bool here = !ok || current->Root.empty() || current->Root == self;
  if (ok && here && current->PID != pid) {
    // A lock without a readable time counts as infinitely old and is not reported. A time in the
    // future gives a negative age, which is below the limit, so that holder is reported.
    const int64_t age = current->Time.Set ? now.Unix - current->Time.Unix : INT64_MAX;
    if (age < kLockStale) out.Other = std::move(current);
  }
  LockInfo mine;
  mine.PID = pid;
  mine.Host = lockHostName();
  mine.Time = now;
  mine.Root = self;
  if (auto s = project::WriteAtomic(lockPath(root), lockText(mine, false), 0644); !s) {
    out.Release = [] {};
    out.Err = s.error();
    return out;
  }
  // The closure owns copies of its strings, as the caller's root view may be gone by then. It
  // compares PID and host, since the same PID may run on another machine; a second call finds no
  // file and does nothing.
  out.Release = [path = lockPath(root), rootDir = std::string(root), pid, host = mine.Host] {
    auto [info, held] = ReadLock(rootDir);
    if (held && info->PID == pid && info->Host == host) ::unlink(path.c_str());
  };
  return out;
}

errs::Status SetLockProxy(std::string_view root, std::string_view proxy, std::string_view token) {
  if (!LoopbackProxy(proxy))
    return std::unexpected(errs::New("editor.document", "the agent endpoint must be an http://127.0.0.1:<port>/ address",
                                     errs::F("proxy", std::string(proxy))));
  auto [info, ok] = ReadLock(root);
  if (!ok || info->PID != int64_t(::getpid())) return {};
  // The other fields stay as read, so the time remains that of acquiring the lock.
  info->Proxy = std::string(proxy);
  info->Token = std::string(token);
  return project::WriteAtomicMode(lockPath(root), lockText(*info, true), 0600);
}

LockTime LockNow() { return lockNow(); }

}  // namespace vorn::editor::core::document
