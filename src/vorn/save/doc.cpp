/*
 * Converts save documents between the Doc struct and vntext text, and times between seconds and
 * RFC 3339. Encode builds one tree in a fixed order: destroyed ids, meta, nodes, spawned trees,
 * globals, sections. Decode checks head, version and meta first and then sorts the remaining
 * blocks by head, keeping their order within a kind. The date helpers count in whole days, so time
 * zones and the time of day are handled in FormatTime and ParseTime.
 */
#include "vorn/save/doc.hpp"

#include <cstdio>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::save {

namespace errs = core::errs;
namespace ids = core::ids;
namespace vntext = format::vntext;
using errs::F;

namespace doc_detail {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day comes last in its year.
  y -= m <= 2;
  // Division truncates toward zero; the shift by 399 makes it round down, so year -1 falls in era
  // -1 and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The days before a month counted from March: March gives 2 / 5 = 0, April 155 / 5 = 31, May 308
  // / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 era is 4, yoe 369 and doy 306, so doe is 135080 and the result 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 - 0)
  // / 365 = 369, the year of the era that began in March 1969.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that daysFromCivil took them from.
  y = yoe + era * 400 + (m <= 2);
}

// Reads exactly n decimal digits, with no sign or space. When it returns false, out may hold a
// partial number or be unset.
bool digits(std::string_view s, size_t at, size_t n, int64_t& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Values of another kind, such as a string, count as 0 instead of failing the read.
int64_t integerOf(const vntext::Value& v) {
  return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat ? v.AsInt() : 0;
}

vntext::Node metaNode(const Doc& d) {
  vntext::Node m;
  m.Head = "meta";
  m.Fields.reserve(8);
  m.Fields.push_back({"name", vntext::String(d.Meta.Name), {}});
  m.Fields.push_back({"game", vntext::String(d.Meta.Game), {}});
  m.Fields.push_back({"engine", vntext::String(d.Meta.Engine), {}});
  m.Fields.push_back({"scene", vntext::AssetRef(d.Meta.Scene), {}});
  m.Fields.push_back({"date", vntext::String(FormatTime(d.Meta.Date)), {}});
  m.Fields.push_back({"playtime", vntext::Float64(d.Meta.Playtime), {}});
  m.Fields.push_back({"objects", vntext::Int(d.Meta.Objects), {}});
  // A counter above the int64_t range turns negative here; the cast in readMeta undoes that.
  m.Fields.push_back({"counter", vntext::Int(int64_t(d.Meta.Counter)), {}});
  return m;
}

// Absent fields keep the defaults of Meta. A malformed scene fails the read, but a malformed date
// just leaves ZeroTime.
errs::Result<Meta> readMeta(const vntext::Node* m, std::string_view path) {
  Meta out;
  if (!m) return out;
  if (const vntext::Value* v = m->Field("name")) out.Name = v->Str();
  if (const vntext::Value* v = m->Field("game")) out.Game = v->Str();
  if (const vntext::Value* v = m->Field("engine")) out.Engine = v->Str();
  if (const vntext::Value* v = m->Field("scene"); v && !v->Str().empty()) {
    auto id = ids::ParseAssetID(v->Str());
    if (!id)
      return std::unexpected(
          errs::Wrap("sceneio.parse", "save names a malformed scene", id.error(), F("path", std::string(path))));
    out.Scene = *id;
  }
  if (const vntext::Value* v = m->Field("date")) {
    if (auto t = ParseTime(v->Str())) out.Date = *t;
  }
  if (const vntext::Value* v = m->Field("playtime")) out.Playtime = v->AsFloat();
  if (const vntext::Value* v = m->Field("objects")) out.Objects = integerOf(*v);
  if (const vntext::Value* v = m->Field("counter")) out.Counter = uint64_t(integerOf(*v));
  return out;
}

}  // namespace doc_detail

std::string FormatTime(Time t) {
  const int64_t secs = t.time_since_epoch().count();
  int64_t days = secs / 86400, rem = secs % 86400;
  // The remainder of a negative time is negative. One second before 1970 gives days 0 and rem -1,
  // which become -1 and 86399: 1969-12-31T23:59:59Z.
  if (rem < 0) {
    rem += 86400;
    days--;
  }
  int64_t y, m, d;
  doc_detail::civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
  return buf;
}

std::optional<Time> ParseTime(std::string_view s) {
  using doc_detail::digits;
  int64_t y, mo, d, h, mi, se;
  // The shortest valid text, such as "2026-12-17T03:00:00Z", has 20 characters. The length test
  // must stand before the first index into s; it also covers s[19] below.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  size_t at = 19;
  if (s[at] == '.') {
    size_t n = 0;
    while (at + 1 + n < s.size() && s[at + 1 + n] >= '0' && s[at + 1 + n] <= '9') n++;
    // A point needs at least one digit after it.
    if (n == 0) return std::nullopt;
    at += 1 + n;
  }
  int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    at++;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int64_t oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // The offset is what local time is ahead of UTC, so it is subtracted below: 03:00:00+01:00
    // gives 3600 and becomes 02:00:00Z.
    offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is checked before it indexes kDays, which allows 29 days for February; the leap test
  // then rules out 29 February in common years. Second 60 is let through for leap seconds and
  // counts as the first second of the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59 ||
      se > 60)
    return std::nullopt;
  const int64_t secs = doc_detail::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
  return Time{std::chrono::seconds(secs)};
}

// Inside Doc the name Section means this method, so the type has to be written save::Section.
const Section* Doc::Section(std::string_view id) const {
  for (const save::Section& s : Sections)
    if (s.ID == id) return &s;
  return nullptr;
}

// The pointer leads into Sections, so adding or removing sections can make it invalid.
Section* Doc::Section(std::string_view id) {
  for (save::Section& s : Sections)
    if (s.ID == id) return &s;
  return nullptr;
}

std::string Encode(const Doc& d) {
  vntext::Node root;
  root.Head = "save";
  root.Attrs.push_back({"version", vntext::Int(1), {}});
  if (!d.Destroyed.empty()) {
    vntext::ValueList ids;
    ids.reserve(d.Destroyed.size());
    for (const ids::NodeID& id : d.Destroyed) ids.push_back(vntext::NodeRef(id));
    root.Fields.push_back({"destroyed", vntext::List(std::move(ids)), {}});
  }
  root.Blocks.push_back(doc_detail::metaNode(d));
  // Written as they are. Decode tells them apart by head, so a node under another head would not
  // come back in the same list.
  for (const vntext::Node& n : d.Nodes) root.Blocks.push_back(n);
  for (const vntext::Node& n : d.Spawned) root.Blocks.push_back(n);
  if (!d.Global.empty()) {
    vntext::Node g;
    g.Head = "global";
    for (const vntext::Field& f : d.Global) g.Fields.push_back(f);
    root.Blocks.push_back(std::move(g));
  }
  for (const save::Section& s : d.Sections) {
    // The block is built anew, so ID and Version of the section win over the label and version its
    // node carries. A section without a node still gets a block.
    vntext::Node b;
    b.Head = "section";
    b.Label = s.ID;
    b.Attrs.push_back({"version", vntext::Int(s.Version), {}});
    if (s.Node) {
      // A decoded section keeps its whole node, including the version attribute; copying that too
      // would write it twice.
      for (const vntext::Field& a : s.Node->Attrs)
        if (a.Name != "version") b.Attrs.push_back(a);
      b.Fields = s.Node->Fields;
      b.Blocks = s.Node->Blocks;
    }
    root.Blocks.push_back(std::move(b));
  }
  return vntext::Write(root);
}

errs::Result<Doc> Decode(std::string_view bytes, std::string_view path) {
  auto root = vntext::Parse(bytes, path);
  if (!root) return std::unexpected(errs::Wrap("sceneio.parse", "cannot parse the save", root.error()));
  if (root->Head != "save")
    return std::unexpected(
        errs::New("sceneio.parse", "not a save", F("path", std::string(path)), F("head", root->Head)));
  // A save without a version, or with a lower one, is read like version 1.
  if (const vntext::Value* v = root->Attr("version")) {
    const int64_t version = doc_detail::integerOf(*v);
    if (version > 1)
      return std::unexpected(errs::New("sceneio.version", "save was written by a newer engine",
                                       F("path", std::string(path)), F("version", version)));
  }
  const vntext::Node* meta = root->Block("meta");
  if (!meta) return std::unexpected(errs::New("sceneio.parse", "save has no meta block", F("path", std::string(path))));
  Doc d;
  // Must run before the loop over the blocks: meta points into root, whose blocks are partly moved
  // away there.
  auto m = doc_detail::readMeta(meta, path);
  if (!m) return std::unexpected(m.error());
  d.Meta = std::move(*m);
  // A field that is not a list is ignored, while one malformed id in a list fails the whole save.
  if (const vntext::Value* v = root->Field("destroyed"); v && v->Kind() == vntext::KindList) {
    for (const vntext::Value& e : v->List()) {
      auto id = ids::ParseNodeID(e.Str());
      if (!id)
        return std::unexpected(errs::Wrap("sceneio.parse", "save lists a malformed destroyed node", id.error(),
                                          F("path", std::string(path))));
      d.Destroyed.push_back(*id);
    }
  }
  // Blocks with other heads are skipped without an error. Several global blocks are joined into
  // one list.
  for (vntext::Node& b : root->Blocks) {
    if (b.Head == "node") {
      d.Nodes.push_back(std::move(b));
    } else if (b.Head == "spawned") {
      d.Spawned.push_back(std::move(b));
    } else if (b.Head == "global") {
      for (vntext::Field& f : b.Fields) d.Global.push_back(std::move(f));
    } else if (b.Head == "section") {
      const vntext::Value* v = b.Attr("version");
      // Label and version must be read before the block is moved into the section on the next
      // line.
      save::Section s{b.Label, v ? doc_detail::integerOf(*v) : 1, std::nullopt};
      s.Node = std::move(b);
      d.Sections.push_back(std::move(s));
    }
  }
  return d;
}

}  // namespace vorn::save
