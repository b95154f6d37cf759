/*
 * Turns JSON text into art values and art values back into JSON text. Reading starts at Parse,
 * which measures the nesting before nlohmann builds a tree; Object::Of then matches an object's
 * keys against a fixed list, and typed getters fill the caller's variables. The Read functions
 * chain these getters and stop at the first failure, so their output may be partly filled by then.
 * Writing goes through Writer, which keeps a count for each open container to place commas and
 * line breaks. An Object points into the parsed tree, so the tree must outlive it.
 */
#include "vorn/art/jsonmap.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art::jsonmap {

namespace errs = vorn::core::errs;

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the first value of the text ends, and its nesting depth, found without parsing:
// strings are skipped with their escapes, brackets counted outside them. A value that
// never closes ends at the end of the text (the parser then reports it).
struct jsonExtent {
  size_t start = 0, end = 0;
  size_t depth = 0;
};
// For {"a":[1]} x the result is start 0, end 9 and depth 2. Brackets are only counted, not matched
// by kind, since the parser rejects a mixed pair later. A string or bare token has depth 0.
jsonExtent jsonScan(std::string_view t) {
  jsonExtent e;
  size_t i = 0;
  while (i < t.size() && jsonSpace(t[i])) ++i;
  e.start = i;
  if (i >= t.size()) {
    e.end = i;
    return e;
  }
  if (t[i] != '{' && t[i] != '[') {
    if (t[i] == '"') {
      // A backslash skips the character after it, so an escaped quote doesn't end the string.
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
      // A backslash as the last character pushes i past the end of the text, hence the min.
      e.end = std::min(t.size(), i + 1);
      return e;
    }
    while (i < t.size() && !jsonSpace(t[i]) && t[i] != '{' && t[i] != '[' && t[i] != '"') ++i;
    // A bare token stops at a space, an opening bracket or a quote, but not at a comma: 12 3 ends
    // after 12, while 1,2 goes to the parser whole and fails there.
    e.end = i;
    return e;
  }
  size_t depth = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
    } else if (c == '{' || c == '[') {
      e.depth = std::max(e.depth, ++depth);
    } else if (c == '}' || c == ']') {
      // The first character was an opening bracket, so depth returns to zero exactly where the
      // outermost value closes.
      if (depth == 0 || --depth == 0) {
        e.end = i + 1;
        return e;
      }
    }
  }
  e.end = t.size();
  return e;
}

std::string jsonTypeName(const Value& v) {
  if (v.is_object()) return "object";
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  return "null";
}

}  // namespace

Result<Parsed> Parse(std::string_view text, size_t maxDepth) {
  const jsonExtent e = jsonScan(text);
  // Too deep a text is refused before any tree is built. [[]] has depth 2, so it passes with a
  // maxDepth of 2 and fails with 1.
  if (e.depth > maxDepth) return std::unexpected(errs::Plain(fmt::format("json: exceeded max depth of {}", maxDepth)));
  auto root = std::make_shared<Value>();
  try {
    *root = Value::parse(text.begin() + int64_t(e.start), text.begin() + int64_t(e.end));
  } catch (const Value::parse_error& ex) {
    std::string what = ex.what();
    // nlohmann puts a bracketed exception name and number in front of its message; only the part
    // after it is kept.
    if (auto at = what.find("] "); at != std::string::npos && what.starts_with("[json.exception")) what = what.substr(at + 2);
    return std::unexpected(errs::Plain("json: " + what));
  } catch (const std::exception& ex) {
    return std::unexpected(errs::Plain(std::string("json: ") + ex.what()));
  }
  Parsed p;
  p.Root = std::move(root);
  // What follows the first value is never parsed. Anything but white space there sets Trailing,
  // and the caller decides whether that is an error.
  for (size_t i = e.end; i < text.size(); ++i)
    if (!jsonSpace(text[i])) {
      p.Trailing = true;
      break;
    }
  return p;
}

errs::Error TypeError(const Value& v, std::string_view field, std::string_view type) {
  return errs::Plain(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", jsonTypeName(v), field, type));
}

// Keeps pointers to the members of v, not copies, so v must stay alive and unchanged while the
// Object is in use.
Result<Object> Object::Of(const Value& v, std::initializer_list<std::string_view> keys) {
  if (!v.is_object()) return std::unexpected(errs::Plain("json: cannot unmarshal " + jsonTypeName(v) + " into object"));
  Object o;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    // An empty match stands for "not found", so the list must not contain an empty key. An exact
    // spelling wins; only without one does the first key that is equal apart from ASCII case
    // count, so "r" finds "R".
    std::string_view match;
    for (std::string_view want : keys)
      if (want == k) match = want;
    if (match.empty())
      for (std::string_view want : keys)
        if (vorn::core::strs::EqualFoldASCII(want, k)) {
          match = want;
          break;
        }
    if (match.empty()) return std::unexpected(errs::Plain("json: unknown field " + core::strs::Quote(k)));
    // A key given twice (in either case) takes its last value, as fields do.
    bool replaced = false;
    for (auto& [name, value] : o.fields_)
      if (name == match) value = &*it, replaced = true;
    // Stored under the spelling from the list, not the one in the text, which is why Get can
    // compare exactly.
    if (!replaced) o.fields_.emplace_back(match, &*it);
  }
  return o;
}

// A null member counts as missing, so the getters below leave their output as it was for both. Ask
// with the spelling that was given to Of.
const Value* Object::Get(std::string_view key) const {
  for (const auto& [name, value] : fields_)
    if (name == key) return value->is_null() ? nullptr : value;
  return nullptr;
}

// Reads an integer within lo and hi, both included. A missing key succeeds and leaves out alone,
// so defaults belong in out before the call; a failure doesn't change it either.
Status Int(const Object& o, std::string_view key, int64_t lo, int64_t hi, int64_t& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  // Numbers held as floating point fail here, even 1.0.
  if (!v->is_number_integer()) return std::unexpected(TypeError(*v, key, "int64"));
  // The parser stores integers without a minus sign as unsigned. Comparing them as unsigned keeps
  // 9223372036854775808 from turning negative, and hi < 0 has to come first because its cast would
  // give a huge bound.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    if (hi < 0 || u > uint64_t(hi) || int64_t(u) < lo)
      return std::unexpected(errs::Plain(fmt::format("json: number {} overflows field \"{}\"", u, key)));
    out = int64_t(u);
    return {};
  }
  const int64_t s = v->get<int64_t>();
  if (s < lo || s > hi) return std::unexpected(errs::Plain(fmt::format("json: number {} overflows field \"{}\"", s, key)));
  out = s;
  return {};
}

Status Int(const Object& o, std::string_view key, int64_t& out) {
  return Int(o, key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out);
}

Status U64(const Object& o, std::string_view key, uint64_t& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  // An integer too large for 64 bits is parsed as floating point, so it is refused here as a wrong
  // type and not as an overflow.
  if (!v->is_number_integer()) return std::unexpected(TypeError(*v, key, "uint64"));
  // A signed value is fine as long as it isn't negative.
  if (!v->is_number_unsigned() && v->get<int64_t>() < 0)
    return std::unexpected(errs::Plain(fmt::format("json: number {} overflows field \"{}\"", v->get<int64_t>(), key)));
  out = v->get<uint64_t>();
  return {};
}

Status U8(const Object& o, std::string_view key, uint8_t& out) {
  // Starting from the present value means a missing key writes the same number back. 255 is
  // accepted, and 256 is an error that leaves out alone.
  int64_t v = out;
  if (auto ok = Int(o, key, 0, 255, v); !ok) return ok;
  out = uint8_t(v);
  return {};
}

Status Str(const Object& o, std::string_view key, std::string& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  if (!v->is_string()) return std::unexpected(TypeError(*v, key, "string"));
  out = v->get<std::string>();
  return {};
}

Status Bool(const Object& o, std::string_view key, bool& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  if (!v->is_boolean()) return std::unexpected(TypeError(*v, key, "bool"));
  out = v->get<bool>();
  return {};
}

// Channels that aren't given keep their value: {"R":9} read into 1, 2, 3, 4 gives 9, 2, 3, 4. If a
// later channel fails, the earlier ones are already changed.
Status ColorOf(const Object& o, std::string_view key, art::Color& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  auto c = Object::Of(*v, {"R", "G", "B", "A"});
  if (!c) return std::unexpected(c.error());
  if (auto ok = U8(*c, "R", out.R); !ok) return ok;
  if (auto ok = U8(*c, "G", out.G); !ok) return ok;
  if (auto ok = U8(*c, "B", out.B); !ok) return ok;
  return U8(*c, "A", out.A);
}

Status PointOf(const Object& o, std::string_view key, art::Point& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  auto p = Object::Of(*v, {"X", "Y"});
  if (!p) return std::unexpected(p.error());
  if (auto ok = Int(*p, "X", out.X); !ok) return ok;
  return Int(*p, "Y", out.Y);
}

// Either corner may be missing, and so may either coordinate within it; whatever is absent keeps
// its value in out.
Status RectOf(const Object& o, std::string_view key, art::Rect& out) {
  const Value* v = o.Get(key);
  if (!v) return {};
  auto r = Object::Of(*v, {"Min", "Max"});
  if (!r) return std::unexpected(r.error());
  if (auto ok = PointOf(*r, "Min", out.Min); !ok) return ok;
  return PointOf(*r, "Max", out.Max);
}

// Null means "no array" and gives false without an error; any other kind that isn't an array is an
// error naming what.
Result<bool> IsArray(const Value& v, std::string_view what) {
  if (v.is_null()) return false;
  if (!v.is_array()) return std::unexpected(TypeError(v, what, "array"));
  return true;
}

// A missing key, a null and an empty array all succeed without calling read. Null items inside the
// array are still passed to it. The first failing item ends the loop, with the earlier ones
// already handled.
Status Array(const Object& o, std::string_view key, const std::function<Status(const Value&)>& read) {
  const Value* v = o.Get(key);
  if (!v) return {};
  if (!v->is_array()) return std::unexpected(TypeError(*v, key, "array"));
  for (const Value& item : *v)
    if (auto ok = read(item); !ok) return ok;
  return {};
}

Status ReadSwatch(const Value& v, art::Swatch& out) {
  auto o = Object::Of(v, {"color", "name"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = ColorOf(*o, "color", out.Color); !ok) return ok;
  return Str(*o, "name", out.Name);
}

Status ReadLayer(const Value& v, art::Layer& x) {
  auto o = Object::Of(v, {"id", "parent", "name", "kind", "visible", "locked", "alphaLock", "opacity", "blend"});
  if (!o) return std::unexpected(o.error());
  // Cleared first, so a layer without these keys reads as hidden with opacity 0, whatever x held
  // before. The other fields keep their old value when their key is missing.
  x.Visible = false;
  x.Opacity = 0;
  if (auto ok = Str(*o, "id", x.Id); !ok) return ok;
  if (auto ok = Str(*o, "parent", x.Parent); !ok) return ok;
  if (auto ok = Str(*o, "name", x.Name); !ok) return ok;
  if (auto ok = Str(*o, "kind", x.Kind); !ok) return ok;
  if (auto ok = Bool(*o, "visible", x.Visible); !ok) return ok;
  if (auto ok = Bool(*o, "locked", x.Locked); !ok) return ok;
  if (auto ok = Bool(*o, "alphaLock", x.AlphaLock); !ok) return ok;
  if (auto ok = U8(*o, "opacity", x.Opacity); !ok) return ok;
  return Str(*o, "blend", x.Blend);
}

// The strings are taken as they come: neither the direction nor the from and to values are checked
// here.
Status ReadTag(const Value& v, art::Tag& x) {
  auto o = Object::Of(v, {"id", "name", "from", "to", "direction"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = Str(*o, "id", x.Id); !ok) return ok;
  if (auto ok = Str(*o, "name", x.Name); !ok) return ok;
  if (auto ok = Str(*o, "from", x.From); !ok) return ok;
  if (auto ok = Str(*o, "to", x.To); !ok) return ok;
  return Str(*o, "direction", x.Direction);
}

// WriteSlice drops an empty frame, and a missing key leaves x.Frame as it was, so pass in a fresh
// Slice to get the same value back.
Status ReadSlice(const Value& v, art::Slice& x) {
  auto o = Object::Of(v, {"id", "name", "frame", "rect", "pivot"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = Str(*o, "id", x.Id); !ok) return ok;
  if (auto ok = Str(*o, "name", x.Name); !ok) return ok;
  if (auto ok = Str(*o, "frame", x.Frame); !ok) return ok;
  if (auto ok = RectOf(*o, "rect", x.Rect); !ok) return ok;
  return PointOf(*o, "pivot", x.Pivot);
}

// index is read whether or not useIndex is set, and it may be any int64, negative ones included.
Status ReadPaint(const Value& v, art::Paint& x) {
  auto o = Object::Of(v, {"color", "index", "useIndex"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = ColorOf(*o, "color", x.Color); !ok) return ok;
  if (auto ok = Int(*o, "index", x.Index); !ok) return ok;
  return Bool(*o, "useIndex", x.UseIndex);
}

void Writer::newline(size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

// Runs before each key and each value and writes what separates it from the one before. After a
// key nothing is needed, as Key has already counted the member, and a top-level value has no
// neighbours. For {"a":1,"b":2} the count is 0 at "a", so no comma, and 1 at "b", so a comma.
void Writer::value() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (indent_) newline(counts_.size());
}

Writer& Writer::open(char c) {
  // Must come before the push, so that the new container is counted in its parent and not in
  // itself.
  value();
  out_ += c;
  counts_.push_back(0);
  return *this;
}

// Needs an open container, since back and pop_back on an empty counts_ are undefined.
Writer& Writer::close(char c) {
  const int64_t n = counts_.back();
  counts_.pop_back();
  // After the pop the size is the parent's depth, which lines the bracket up with the line that
  // opened it. An empty container stays on one line as {} or [].
  if (indent_ && n > 0) newline(counts_.size());
  out_ += c;
  return *this;
}

Writer& Writer::Key(std::string_view k) {
  value();
  vorn::core::strs::AppendJSONString(out_, k);
  out_ += indent_ ? ": " : ":";
  // The next call must write the value; it then follows on the same line without a comma.
  afterKey_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  value();
  vorn::core::strs::AppendJSONString(out_, s);
  return *this;
}
Writer& Writer::Int(int64_t v) {
  value();
  out_ += std::to_string(v);
  return *this;
}
Writer& Writer::Uint(uint64_t v) {
  value();
  out_ += std::to_string(v);
  return *this;
}
Writer& Writer::Bool(bool v) {
  value();
  out_ += v ? "true" : "false";
  return *this;
}
Writer& Writer::Null() {
  value();
  out_ += "null";
  return *this;
}
// The text goes in unchanged, without escaping or new indentation, so it has to be one complete
// JSON value.
Writer& Writer::Raw(std::string_view json) {
  value();
  out_ += json;
  return *this;
}
// The capital keys are the ones ColorOf lists, just as Point and Rect below use those of PointOf
// and RectOf. Change them in pairs.
Writer& Writer::Color(std::string_view k, const art::Color& c) {
  Key(k).BeginObject();
  Field("R", int64_t(c.R)).Field("G", int64_t(c.G)).Field("B", int64_t(c.B)).Field("A", int64_t(c.A));
  return EndObject();
}
Writer& Writer::Point(std::string_view k, const art::Point& p) {
  Key(k).BeginObject();
  Field("X", p.X).Field("Y", p.Y);
  return EndObject();
}
Writer& Writer::Rect(std::string_view k, const art::Rect& r) {
  Key(k).BeginObject();
  Point("Min", r.Min).Point("Max", r.Max);
  return EndObject();
}

// An empty name is left out, and ReadSwatch accepts that.
void WriteSwatch(Writer& w, const art::Swatch& s) {
  w.BeginObject().Color("color", s.Color);
  if (!s.Name.empty()) w.Field("name", s.Name);
  w.EndObject();
}
void WriteLayer(Writer& w, const art::Layer& x) {
  w.BeginObject().Field("id", x.Id);
  // Only the parent is optional; false flags and a zero opacity are written out in full.
  if (!x.Parent.empty()) w.Field("parent", x.Parent);
  w.Field("name", x.Name).Field("kind", x.Kind).Field("visible", x.Visible).Field("locked", x.Locked);
  w.Field("alphaLock", x.AlphaLock).Field("opacity", int64_t(x.Opacity)).Field("blend", x.Blend).EndObject();
}
void WriteFrame(Writer& w, const art::Frame& x) {
  w.BeginObject().Field("id", x.Id).Field("durationMS", x.DurationMS).EndObject();
}
void WriteCel(Writer& w, const art::Cel& x) {
  w.BeginObject().Field("id", x.Id).Field("layer", x.Layer).Field("frame", x.Frame).Field("image", x.Image);
  w.Field("channel", x.Channel).Field("x", x.X).Field("y", x.Y).Field("opacity", int64_t(x.Opacity)).EndObject();
}
void WriteTag(Writer& w, const art::Tag& x) {
  w.BeginObject().Field("id", x.Id).Field("name", x.Name).Field("from", x.From).Field("to", x.To);
  w.Field("direction", x.Direction).EndObject();
}
void WriteSlice(Writer& w, const art::Slice& x) {
  w.BeginObject().Field("id", x.Id).Field("name", x.Name);
  if (!x.Frame.empty()) w.Field("frame", x.Frame);
  w.Rect("rect", x.Rect).Point("pivot", x.Pivot).EndObject();
}
void WritePaint(Writer& w, const art::Paint& p) {
  w.BeginObject().Color("color", p.Color).Field("index", p.Index).Field("useIndex", p.UseIndex).EndObject();
}

void WriteInfo(Writer& w, const art::Info& info) {
  // The revision goes through Uint, so values above the int64 maximum keep their digits.
  w.BeginObject().Field("id", info.Id).Key("revision").Uint(info.Revision);
  w.Key("canvas").BeginObject().Field("width", info.Canvas.Width).Field("height", info.Canvas.Height);
  w.Field("mode", info.Canvas.Mode).Field("profile", info.Canvas.Profile).EndObject();
  // Writes one array member by calling write on each item; an empty list comes out as [], not
  // null.
  auto list = [&](std::string_view k, const auto& items, auto write) {
    w.Key(k).BeginArray();
    for (const auto& x : items) write(w, x);
    w.EndArray();
  };
  list("palette", info.Palette, WriteSwatch);
  list("layers", info.Layers, WriteLayer);
  list("frames", info.Frames, WriteFrame);
  list("cels", info.Cels, WriteCel);
  list("tags", info.Tags, WriteTag);
  list("slices", info.Slices, WriteSlice);
  w.Key("properties").BeginObject();
  // Property names become keys as they are, in the order the container yields them.
  for (const auto& [k, v] : info.Properties) w.Field(k, v);
  w.EndObject().EndObject();
}

}  // namespace vorn::art::jsonmap

namespace vorn::art {

// WriteInfo closes what it opens, so the text is complete when Take is called.
std::string InfoJSON(const Info& info) {
  jsonmap::Writer w;
  jsonmap::WriteInfo(w, info);
  return w.Take();
}

std::string SheetJSON(const Sheet& s) {
  jsonmap::Writer w;
  w.BeginObject().Field("width", s.Width).Field("height", s.Height).Key("frames").BeginArray();
  for (const SheetFrame& f : s.Frames) w.BeginObject().Field("id", f.Id).Rect("rect", f.Cell).Field("durationMS", f.DurationMS).EndObject();
  w.EndArray().Key("tags");
  // Empty tags and slices are written as null here, while frames is an array even when empty and
  // WriteInfo writes [] for its lists. Readers of the sheet must accept both forms.
  if (s.Tags.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const Tag& t : s.Tags) jsonmap::WriteTag(w, t);
    w.EndArray();
  }
  w.Key("slices");
  if (s.Slices.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const Slice& sl : s.Slices) jsonmap::WriteSlice(w, sl);
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

}  // namespace vorn::art
