#include "vorn/app/crash/crash.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::app::crash {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;
using errs::F;

namespace crashdetail {

// Whether a log field's name says its value is a secret: a token, an authorisation, a
// secret, a password, a credential or a key.
bool secretField(std::string_view key) {
  std::string k(key);
  k = strs::LowerASCII(k);
  for (std::string_view w : {"token", "auth", "secret", "password", "passwd", "credential", "cookie"})
    if (k.find(w) != std::string::npos) return true;
  return k.ends_with("key");
}

// The text without the credentials of addresses ("scheme://user:password@host") and
// bearer tokens.
std::string scrub(std::string text) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    const size_t start = at + 3;
    size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           std::isspace(static_cast<unsigned char>(text[end])) == 0 && text[end] != '"' && text[end] != '\'')
      ++end;
    const size_t atSign = text.rfind('@', end == 0 ? 0 : end - 1);
    if (atSign != std::string::npos && atSign >= start && atSign < end) text.replace(start, atSign - start, "[redacted]");
  }
  for (std::string_view word : {"Bearer ", "bearer "})
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const size_t start = at + word.size();
      size_t end = start;
      while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0 && text[end] != '"') ++end;
      if (end > start) text.replace(start, end - start, "[redacted]");
    }
  return text;
}

// Appends the text with control characters escaped, so one record stays one line.
void appendEscaped(std::string& line, std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else if (c == '\t') line += "\\t";
    else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      line += buf;
    } else {
      line += c;
    }
  }
}

}  // namespace crashdetail

Ring::Ring(size_t size) : size_(size == 0 ? 1 : size) {}

void Ring::Write(const core::log::Record& r) {
  std::string line;
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.3f", r.Time);
  line += secs;
  line += ' ';
  line += core::log::String(r.Level);
  line += " [";
  line.append(r.Channel);
  line += "] ";
  crashdetail::appendEscaped(line, crashdetail::scrub(std::string(r.Msg)));
  for (const auto& f : r.Fields) {
    line += ' ';
    crashdetail::appendEscaped(line, f.Key);
    line += '=';
    if (crashdetail::secretField(f.Key)) {
      line += "[redacted]";
      continue;
    }
    std::string v;
    f.Val.AppendLog(v);
    crashdetail::appendEscaped(line, crashdetail::scrub(std::move(v)));
  }
  std::lock_guard lk(mu_);
  if (lines_.size() == size_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> Ring::Lines() const {
  std::lock_guard lk(mu_);
  return {lines_.begin(), lines_.end()};
}

std::function<std::string(core::ids::NodeID)> NodeNames(const scene::Scene& s) {
  return [&s](core::ids::NodeID id) {
    auto h = s.Handle(id);
    if (s.IsAlive(h)) return s.Path(h);
    return id.String().substr(0, 8);
  };
}

namespace crashdetail {

// Whether the text at i ends a folder name: its end, a separator or a character that
// cannot be part of a name ("/home/al" is not the home folder inside "/home/alice").
bool endsFolderName(std::string_view text, size_t i) {
  if (i >= text.size()) return true;
  unsigned char c = static_cast<unsigned char>(text[i]);
  return !(std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-' || c >= 0x80);
}

// Every occurrence of the home folder becomes "~", so bundles can be shared without the
// user's name in them.
std::string tildeHome(std::string text) {
  text = scrub(std::move(text));
  const char* home = std::getenv("HOME");
  if (!home || !*home || std::strcmp(home, "/") == 0) return text;
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t at = text.find(h, i);
    if (at == std::string::npos) break;
    if (!endsFolderName(text, at + h.size())) {
      out.append(text, i, at + 1 - i);
      i = at + 1;
      continue;
    }
    out.append(text, i, at - i);
    out += '~';
    i = at + h.size();
  }
  out.append(text, i, std::string::npos);
  return out;
}

// Writes a file; a failure leaves it out of the bundle.
void put(const std::string& dir, const std::string& name, const std::string& data) {
  std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
  if (!f) return;
  f.write(data.data(), std::streamsize(data.size()));
}

std::string stamp(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
  return buf;
}

std::string rfc3339(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string toolchain() {
#ifdef __VERSION__
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace crashdetail

errs::Result<std::string> Write(const Details& d) {
  using namespace crashdetail;
  std::string folder = d.Folder.empty() ? strs::Join({d.Root, ".vorn", "crash"}) : d.Folder;
  if (auto ok = project::MakeDirs(folder); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the crash folder", ok.error(), F("path", folder)));
  auto now = std::chrono::system_clock::now();
  // The folder is new for this bundle: a second crash in the same millisecond must not
  // write over the first one's files.
  std::string base = strs::Join({folder, stamp(now)});
  std::string dir = base;
  for (int n = 2; ::mkdir(dir.c_str(), 0755) != 0; ++n) {
    if (errno != EEXIST || n > 1000)
      return std::unexpected(errs::New("vfs.io", "cannot create the crash bundle", F("path", dir),
                                       F("err", std::string(std::strerror(errno)))));
    dir = base + "-" + std::to_string(n);
  }

  vntext::Node info;
  info.Head = "crash";
  auto field = [&](std::string name, std::string value) {
    info.Fields.push_back(vntext::Field{std::move(name), vntext::String(tildeHome(std::move(value))), {}});
  };
  field("kind", d.Kind);
  field("where", d.Where);
  field("time", rfc3339(now));
  if (d.HasValue) field("message", d.Value);
  field("version", std::string(engine::Version));
  field("toolchain", toolchain());
  field("platform", "linux/amd64");
  for (const auto& [k, v] : d.Extra) field(k, v);
  put(dir, "info.vntext", vntext::Write(info));

  put(dir, "host.stack", tildeHome(d.HostStack));
  put(dir, "script.stack", tildeHome(d.ScriptStack));

  if (d.Tracer && d.Tracer->Frames() > 0) {
    auto frames = d.Tracer->Snapshot(d.Tracer->Frames());
    std::ostringstream out;
    if (core::trace::WriteChrome(out, d.Tracer, frames)) put(dir, "trace.json", tildeHome(out.str()));
  }

  if (d.Recorder) {
    std::vector<engine::recorder::Record> recs;
    d.Recorder->Snapshot(recs);
    std::string text;
    for (const auto& r : recs) {
      text += r.Line(d.NodeName);
      text += '\n';
    }
    put(dir, "events.log", tildeHome(std::move(text)));
  }

  if (!d.Scene.empty()) put(dir, "scene.vnscene", tildeHome(d.Scene));

  std::string log;
  if (d.Ring)
    for (const auto& l : d.Ring->Lines()) {
      log += l;
      log += '\n';
    }
  put(dir, "log.txt", tildeHome(std::move(log)));
  return dir;
}

}  // namespace vorn::app::crash
