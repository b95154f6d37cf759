#include "vorn/editor/panels/console/sink.hpp"

#include <nlohmann/json.hpp>

#include "vorn/core/check/check.hpp"

namespace vorn::editor::panels::console {

namespace {

bool consoleWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool consoleUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool consoleDigit(char c) { return c >= '0' && c <= '9'; }

// JSON string escaping as the standard form with "<", ">" and "&" spelt out, so the
// text is safe to paste into markup.
void consoleEscapeMarkup(std::string& out) {
  std::string r;
  r.reserve(out.size());
  for (char c : out) {
    switch (c) {
      case '<': r += "\\u003c"; break;
      case '>': r += "\\u003e"; break;
      case '&': r += "\\u0026"; break;
      default: r += c;
    }
  }
  out.swap(r);
}

}  // namespace

std::string_view firstCode(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!consoleUpper(s[i]) || (i > 0 && consoleWordChar(s[i - 1]))) continue;
    size_t j = i;
    while (j < s.size() && consoleUpper(s[j])) ++j;
    const size_t letters = j - i;
    size_t k = j;
    while (k < s.size() && consoleDigit(s[k])) ++k;
    const size_t digits = k - j;
    if (letters >= 2 && letters <= 8 && digits >= 3 && digits <= 5 && (k == s.size() || !consoleWordChar(s[k])))
      return s.substr(i, k - i);
    i = j > i ? j - 1 : i;
  }
  return {};
}

void format(std::string& out, const log::Record& r) {
  out.assign(r.Msg);
  for (const log::Field& f : r.Fields) {
    out += ' ';
    out += f.Key;
    out += '=';
    f.Val.AppendPlain(out);
  }
}

void entryOf(Entry& e, const log::Record& r) {
  e.Code.clear();
  e.Cause.clear();
  e.Asset.clear();
  e.Path.clear();
  e.ID = 0;
  e.Line = 0;
  e.Count = 1;
  e.Time = r.Time;
  e.Level = r.Level;
  e.Channel.assign(r.Channel);
  format(e.Text, r);
  using K = log::Value::Kind;
  for (const log::Field& f : r.Fields) {
    const std::string_view k = f.Key;
    if (k.size() < 3 || k.size() > 5) continue;  // none of the keys below
    if (k == std::string_view("code")) {
      e.Code.clear();
      f.Val.AppendPlain(e.Code);
    } else if (k == "err") {
      if (f.Val.kind() == K::String || f.Val.kind() == K::Text || f.Val.kind() == K::Other) {
        e.Cause.assign(firstCode(f.Val.str()));
      } else {
        std::string scratch;
        f.Val.AppendPlain(scratch);
        e.Cause.assign(firstCode(scratch));
      }
    } else if (k == "asset") {
      e.Asset.clear();
      f.Val.AppendPlain(e.Asset);
    } else if (k == "path") {
      if (f.Val.kind() == K::String && !f.Val.str().empty()) e.Path.assign(f.Val.str());
    } else if (k == "file") {
      if (e.Path.empty() && f.Val.kind() == K::String) e.Path.assign(f.Val.str());
    } else if (k == "line") {
      e.Line = f.Val.kind() == K::Int ? f.Val.i() : 0;
    }
  }
}

core::services::ConsoleMessage Entry::Message() const {
  core::services::ConsoleMessage m;
  m.Time = Time;
  m.Level = log::String(Level);
  m.Channel = Channel;
  m.Text = Text;
  m.Code = Code;
  m.Cause = Cause;
  m.Path = Path;
  m.Asset = Asset;
  m.Line = Line;
  m.Count = Count;
  return m;
}

std::string details(const Entry& e) {
  const core::services::ConsoleMessage m = e.Message();
  nlohmann::ordered_json j;
  j["time"] = m.Time;
  j["level"] = m.Level;
  j["channel"] = m.Channel;
  j["text"] = m.Text;
  if (!m.Code.empty()) j["code"] = m.Code;
  if (!m.Cause.empty()) j["causeCode"] = m.Cause;
  if (!m.Path.empty()) j["path"] = m.Path;
  if (!m.Asset.empty()) j["asset"] = m.Asset;
  j["line"] = m.Line;
  j["count"] = m.Count;
  std::string out = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  consoleEscapeMarkup(out);
  return out;
}

std::string firstLine(std::string_view text) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, nl)) + " \u2026";
}

// A field added to Entry must be exchanged below too.
static_assert(sizeof(Entry) == 6 * sizeof(std::string) + 5 * sizeof(int64_t), "swapEntries misses a field");

void swapEntries(Entry& a, Entry& b) noexcept {
  // Strings equal on both sides (mostly empty ones, and the channel) stay where they are:
  // exchanging them would change nothing but cost the copies of their short forms.
  auto exchange = [](std::string& x, std::string& y) {
    if (x != y) x.swap(y);
  };
  exchange(a.Code, b.Code);
  exchange(a.Cause, b.Cause);
  exchange(a.Asset, b.Asset);
  std::swap(a.ID, b.ID);
  std::swap(a.Time, b.Time);
  std::swap(a.Level, b.Level);
  exchange(a.Channel, b.Channel);
  a.Text.swap(b.Text);
  exchange(a.Path, b.Path);
  std::swap(a.Line, b.Line);
  std::swap(a.Count, b.Count);
}

Sink::Sink(size_t slots) : ring_(slots > 0 ? slots : 1) {}

namespace sinkwrite_detail {

// One scratch entry per writing thread: its strings keep their capacity between records.
// prepared names the record it holds, set by Prepare and used by the Write that follows.
struct scratchEntry {
  Entry e;
  const log::Record* prepared = nullptr;
};
scratchEntry& scratchOf() {
  thread_local scratchEntry s;
  return s;
}

}  // namespace sinkwrite_detail

void Sink::Prepare(const log::Record& r) {
  auto& s = sinkwrite_detail::scratchOf();
  entryOf(s.e, r);
  s.prepared = &r;
}

void Sink::Write(const log::Record& r) {
  auto& sc = sinkwrite_detail::scratchOf();
  Entry& scratch = sc.e;
  // A record written without Prepare (a direct call) is formatted here.
  if (sc.prepared != &r) entryOf(scratch, r);
  sc.prepared = nullptr;
  std::lock_guard lock(mu_);
  if (uint8_t(scratch.Level) < 6) ++counts_[uint8_t(scratch.Level)];
  ++rev_;
  if (n_ > 0) {
    Entry& last = ring_[(start_ + n_ - 1) % ring_.size()];
    if (last.Level == scratch.Level && last.Channel == scratch.Channel && last.Text == scratch.Text) {
      ++last.Count;
      last.Time = scratch.Time;
      return;
    }
  }
  scratch.ID = rev_;
  size_t slot;
  if (n_ == ring_.size()) {
    slot = start_;
    start_ = (start_ + 1) % ring_.size();
  } else {
    slot = (start_ + n_) % ring_.size();
    ++n_;
  }
  // The slot's old strings go back to the scratch entry, whose capacity the next record
  // of this thread reuses: member by member, as a swap of the whole entry would move
  // every string three times.
  swapEntries(ring_[slot], scratch);
  VORN_VALIDATE(validate());
}

uint64_t Sink::Revision() const {
  std::lock_guard lock(mu_);
  return rev_;
}

Sink::Tally Sink::Counts() const {
  std::lock_guard lock(mu_);
  return {counts_[0] + counts_[1] + counts_[2], counts_[3], counts_[4] + counts_[5]};
}

std::vector<Entry>& Sink::Snapshot(std::vector<Entry>& buf) const {
  std::lock_guard lock(mu_);
  // Shrinking first would free the strings past n; assigning over the kept prefix reuses
  // their capacity, and the tail is cut afterwards.
  if (buf.size() > n_) buf.resize(n_);
  for (size_t i = 0; i < n_; ++i) {
    const Entry& e = ring_[(start_ + i) % ring_.size()];
    if (i < buf.size())
      buf[i] = e;
    else
      buf.push_back(e);
  }
  return buf;
}

void Sink::Clear() {
  std::lock_guard lock(mu_);
  for (Entry& e : ring_) e = Entry{};
  start_ = n_ = 0;
  counts_ = {};
  ++rev_;
  VORN_VALIDATE(validate());
}

std::string Sink::validate() const {
  if (n_ > ring_.size() || start_ >= ring_.size()) return "ring bounds broken";
  for (size_t i = 1; i < n_; ++i)
    if (ring_[(start_ + i - 1) % ring_.size()].ID >= ring_[(start_ + i) % ring_.size()].ID)
      return "identifiers do not rise from the oldest entry to the newest";
  if (n_ > 0 && ring_[(start_ + n_ - 1) % ring_.size()].ID > rev_) return "an identifier beyond the revision";
  return {};
}

}  // namespace vorn::editor::panels::console
