/*
 * Validates audio edit documents and converts them to and from JSON. Encode validates first and
 * then writes the fields in a fixed order with a small indenting writer. Decode works in stages:
 * size and UTF-8 checks, a structural scan that enforces nesting, count and duplicate-key limits,
 * the JSON library's parse, a strict reading into fields, and finally the same Validate that
 * Encode uses. The scan has to come before the parse, since the parsed tree no longer shows
 * duplicate keys and would already have been built from oversized input.
 */
#include "vorn/audio/edit/document.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "vorn/core/strs/strs.hpp"

namespace vorn::audio::edit {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {
// Bytes of text allowed in total, not per string: a document's source strings, marker IDs and
// marker labels all draw on one allowance.
constexpr int64_t kTextBudget = 262144;
// With this ceiling the sum of two frame positions still fits in int64_t.
constexpr int64_t kMaxSourceFrames = (int64_t(1) << 60) - 1;

errs::Error editErr(std::string s) { return errs::Plain(std::move(s)); }

bool consumeTextBudget(int64_t& budget, std::initializer_list<const std::string*> strings) {
  for (const std::string* s : strings) {
    // Each string is compared with what is left before it is subtracted, so the budget cannot go
    // below zero. With 10 bytes left, strings of 6 and 5 bytes fail at the second one.
    if (!strs::ValidUTF8(*s) || int64_t(s->size()) > budget) return false;
    budget -= int64_t(s->size());
  }
  return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

errs::Status Source::Validate() const {
  if (AssetID.empty() || SHA256.empty())
    return std::unexpected(editErr("audio source needs stable AssetID and source digest"));
  if (SHA256.size() != 64 || !std::all_of(SHA256.begin(), SHA256.end(), isHexDigit))
    return std::unexpected(editErr("audio source digest must be a SHA-256 hex string"));
  // A source checked alone gets a full budget; Document::Validate charges the same strings again
  // to the budget it shares with the markers.
  int64_t budget = kTextBudget;
  if (!consumeTextBudget(budget, {&AssetID, &Path, &SHA256, &Codec}))
    return std::unexpected(editErr("invalid or oversized audio document text"));
  if (Frames < 1 || Frames > kMaxSourceFrames) return std::unexpected(editErr("audio source has invalid frame count"));
  if (SampleRate < 8000 || SampleRate > 384000 || Channels < 1 || Channels > 32)
    return std::unexpected(editErr("unsupported sample rate or channel count"));
  return {};
}

// The region is measured against the frame count passed in, and the value must be finite for every
// kind, including those that set no range for it.
errs::Status Operation::Validate(int64_t frames) const {
  if (!Region.Valid(frames)) return std::unexpected(editErr("invalid " + Kind + " range"));
  // This must precede the range test below, because comparisons with NaN are false and NaN would
  // pass as a multiplier.
  if (!std::isfinite(Value)) return std::unexpected(editErr("invalid " + Kind + " value"));
  if (Kind == "gain" || Kind == "normalize") {
    if (Value < 0 || Value > 100) return std::unexpected(editErr("invalid " + Kind + " multiplier"));
    return {};
  }
  if (Kind == "fade_in" || Kind == "fade_out" || Kind == "reverse" || Kind == "silence") return {};
  return std::unexpected(editErr("unsupported audio operation " + strs::Quote(Kind)));
}

// Checks run from the source outwards: the trim is measured against the source, and the ranges and
// markers against the trim, so each step can rely on the one before.
errs::Status Document::Validate() const {
  if (Schema != 1) return std::unexpected(editErr("unsupported audio document schema " + std::to_string(Schema)));
  if (auto st = Source.Validate(); !st) return st;
  if (!Trim.Valid(Source.Frames)) return std::unexpected(editErr("invalid audio trim"));
  // The three optional ranges share one rule: when present, each must be valid for the source and
  // lie wholly inside the trim.
  for (const auto* span : {&Selection, &Loop, &Intro}) {
    if (!*span) continue;
    const Range& r = **span;
    if (!r.Valid(Source.Frames) || r.Start < Trim.Start || r.End > Trim.End)
      return std::unexpected(editErr("range outside trimmed audio"));
  }
  if (!std::isfinite(BPM) || BPM < 0 || BPM > 999) return std::unexpected(editErr("invalid BPM"));
  if (Operations.size() > 4096 || Markers.size() > 4096)
    return std::unexpected(editErr("audio document exceeds operation or marker limit"));
  // Starts afresh rather than reusing what Source.Validate counted, then carries on through the
  // marker loop, so many short labels can exhaust it as well as one long one.
  int64_t budget = kTextBudget;
  if (!consumeTextBudget(budget, {&Source.AssetID, &Source.Path, &Source.SHA256, &Source.Codec}))
    return std::unexpected(editErr("invalid or oversized audio document text"));
  std::unordered_set<std::string> seen;
  for (const Marker& m : Markers) {
    if (!consumeTextBudget(budget, {&m.ID, &m.Label}))
      return std::unexpected(editErr("invalid or oversized audio document text"));
    // A marker may sit exactly on Trim.End, one past the last kept frame. The insert both tests
    // and records the ID, so the second use of an ID is the one refused.
    if (m.ID.empty() || !seen.insert(m.ID).second || m.Frame < Trim.Start || m.Frame > Trim.End)
      return std::unexpected(editErr("invalid or duplicate marker"));
  }
  for (const Operation& op : Operations)
    if (auto st = op.Validate(Source.Frames); !st) return st;
  return {};
}

double Document::DurationSeconds() const {
  // Avoids dividing by zero on a document that has not been validated.
  if (Source.SampleRate <= 0) return 0;
  return double(Trim.End - Trim.Start) / double(Source.SampleRate);
}

// A new document keeps the whole source: the trim runs from 0 to src.Frames, and everything not
// set here stays at its default.
errs::Result<Document> New(const edit::Source& src) {
  if (auto st = src.Validate(); !st) return std::unexpected(st.error());
  Document d;
  d.Schema = 1;
  d.Source = src;
  d.Trim = {0, src.Frames};
  return d;
}

// ---- writing ------------------------------------------------------------------------

namespace {

void jsonFloat(std::string& out, double v) {
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1e-07" is written "1e-7"
    auto e = s.find('e');
    // to_chars pads the exponent to two digits. The character at e + 2 follows the sign, so 5e-07
    // loses its zero while 1e+21 is left alone.
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
    out += s;
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// Builds indented JSON by appending to out. The caller must pair every open with a close and call
// key or element before each value inside a container; scalar values are appended to out directly.
struct jsonWriter {
  std::string out;
  int depth = 0;
  // One entry per open container, true until its first member is written; it decides whether a
  // comma is needed.
  std::vector<bool> first;
  void newline() {
    out += '\n';
    out.append(size_t(depth) * 2, ' ');
  }
  void open(char c) {
    out += c;
    ++depth;
    first.push_back(true);
  }
  void close(char c) {
    // The depth drops before the newline so that the closing bracket lines up with the line that
    // opened it. An empty container gets no newline and stays as {} or [].
    --depth;
    bool empty = first.back();
    first.pop_back();
    if (!empty) newline();
    out += c;
  }
  void key(std::string_view k) {
    if (!first.back()) out += ',';
    first.back() = false;
    newline();
    strs::AppendJSONString(out, k);
    out += ": ";
  }
  void element() {
    if (!first.back()) out += ',';
    first.back() = false;
    newline();
  }
};

void writeRange(jsonWriter& w, const Range& r) {
  w.open('{');
  w.key("start");
  w.out += std::to_string(r.Start);
  w.key("end");
  w.out += std::to_string(r.End);
  w.close('}');
}
}  // namespace

// Refuses an invalid document instead of writing it. Unset ranges, a zero BPM or operation value,
// empty lists and false beats are left out, while the revision is written even when it is 0.
errs::Result<std::string> Document::Encode() const {
  if (auto st = Validate(); !st) return std::unexpected(st.error());
  jsonWriter w;
  w.open('{');
  w.key("schema");
  w.out += std::to_string(Schema);
  w.key("source");
  w.open('{');
  w.key("asset_id");
  strs::AppendJSONString(w.out, Source.AssetID);
  w.key("path");
  strs::AppendJSONString(w.out, Source.Path);
  w.key("sha256");
  strs::AppendJSONString(w.out, Source.SHA256);
  w.key("codec");
  strs::AppendJSONString(w.out, Source.Codec);
  w.key("sample_rate");
  w.out += std::to_string(Source.SampleRate);
  w.key("channels");
  w.out += std::to_string(Source.Channels);
  w.key("frames");
  w.out += std::to_string(Source.Frames);
  w.close('}');
  w.key("trim");
  writeRange(w, Trim);
  if (Selection) {
    w.key("selection");
    writeRange(w, *Selection);
  }
  if (Loop) {
    w.key("loop");
    writeRange(w, *Loop);
  }
  if (Intro) {
    w.key("intro");
    writeRange(w, *Intro);
  }
  if (BPM != 0) {
    w.key("bpm");
    jsonFloat(w.out, BPM);
  }
  if (!Operations.empty()) {
    w.key("operations");
    w.open('[');
    for (const auto& op : Operations) {
      w.element();
      w.open('{');
      w.key("kind");
      strs::AppendJSONString(w.out, op.Kind);
      w.key("region");
      writeRange(w, op.Region);
      if (op.Value != 0) {
        w.key("value");
        jsonFloat(w.out, op.Value);
      }
      w.close('}');
    }
    w.close(']');
  }
  if (!Markers.empty()) {
    w.key("markers");
    w.open('[');
    for (const auto& m : Markers) {
      w.element();
      w.open('{');
      w.key("id");
      strs::AppendJSONString(w.out, m.ID);
      w.key("label");
      strs::AppendJSONString(w.out, m.Label);
      w.key("frame");
      w.out += std::to_string(m.Frame);
      if (m.Beat) {
        w.key("beat");
        w.out += "true";
      }
      w.close('}');
    }
    w.close(']');
  }
  w.key("revision");
  w.out += std::to_string(Revision);
  w.close('}');
  // Decode applies the same limit, so nothing is written that would be too large to read back.
  if (int64_t(w.out.size()) > kMaxDocumentBytes)
    return std::unexpected(editErr("encoded audio document exceeds size limit"));
  // The string is a member of a local object, so without the move it would be copied.
  return std::move(w.out);
}

// ---- reading ------------------------------------------------------------------------

namespace {
// The structure check: a bounded walk over the JSON text before it is read into fields.
struct jsonScanner {
  // A view only: the text must outlive the scanner. The index i moves forward through it and is
  // shared by all the methods, each leaving it just after what it accepted.
  std::string_view s;
  size_t i = 0;

  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  errs::Error invalid(const char* where) {
    // Running out of text is reported as such, so callers may use this without testing for the end
    // first.
    if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
    std::string c = s[i] == '\'' ? "'\\''" : "'" + std::string(1, s[i]) + "'";
    return errs::Plain(std::string("invalid character ") + c + " " + where);
  }
  // A string token; its decoded text goes to out.
  errs::Error string(std::string* out) {
    // Expects i on the opening quote. A null out checks the token without building its text, which
    // is how string values are scanned; only object keys need decoding.
    ++i;  // opening quote
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        ++i;
        return {};
      }
      // Raw control characters are not allowed inside JSON strings; they must be escaped.
      if (static_cast<unsigned char>(c) < 0x20) return invalid("in string literal");
      if (c == '\\') {
        if (++i >= s.size()) break;
        char e = s[i];
        const char* simple = "\"\\/bfnrt";
        // strchr also finds the terminating zero of its string, so the test on e keeps a NUL byte
        // from passing as an escape.
        if (std::strchr(simple, e) && e) {
          if (out) {
            static const char map[] = {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'};
            *out += map[std::strchr(simple, e) - simple];
          }
          ++i;
          continue;
        }
        if (e != 'u') return invalid("in string escape code");
        uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
          if (++i >= s.size() || !isHexDigit(s[i])) return invalid("in \\u hexadecimal character escape");
          char h = s[i];
          // Setting bit 0x20 lowers a letter, so B and b both give 11; the four digits 0041 build
          // up to 65, the letter A.
          cp = cp * 16 + uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        ++i;
        if (out) {
          // Characters above U+FFFF arrive as two escapes. D83D followed by DE00 gives 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600, and the index then skips the six characters of the
          // second escape.
          if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            uint32_t lo = 0;
            bool ok = true;
            for (int k = 0; k < 4; ++k) {
              char h = s[i + 2 + size_t(k)];
              // A bad digit only rules out the pair here. The index stays put, so the main loop
              // meets the second escape next and reports the error itself.
              if (!isHexDigit(h)) ok = false;
              lo = lo * 16 + uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if (ok && lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              i += 6;
            }
          }
          // A surrogate without its partner is no character by itself and is replaced by
          // kRuneError.
          strs::AppendRune(*out, cp >= 0xD800 && cp < 0xE000 ? strs::kRuneError : char32_t(cp));
        }
        continue;
      }
      // Bytes of multi-byte characters pass through unchanged; Decode has already checked the
      // whole text as UTF-8.
      if (out) *out += c;
      ++i;
    }
    return errs::Plain("unexpected end of JSON input");
  }
  errs::Error scalar() {
    char c = s[i];
    if (c == '"') return string(nullptr);
    for (const char* lit : {"true", "false", "null"}) {
      size_t n = std::strlen(lit);
      if (s.substr(i, n) == lit) {
        i += n;
        return {};
      }
      if (c == lit[0]) {
        // Moves to the first character that differs so the message names it: trux stops at x,
        // expecting e. A literal cut short by the end of the text is reported as unexpected end
        // instead.
        size_t k = 0;
        while (k < n && i + k < s.size() && s[i + k] == lit[k]) ++k;
        i += k;
        return invalid(("in literal " + std::string(lit) + " (expecting '" + lit[k] + "')").c_str());
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (c == '-') ++i;
      if (i >= s.size()) return invalid("in numeric literal");
      // A leading zero ends the integer part. In 01 the 1 is left unread, and the caller refuses
      // it as a stray character after the value.
      if (s[i] == '0') {
        ++i;
      } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      } else {
        return invalid("in numeric literal");
      }
      if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return invalid("after decimal point in numeric literal");
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return invalid("in exponent of numeric literal");
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      return {};
    }
    return invalid("looking for beginning of value");
  }
  static std::string fold(std::string_view k) {
    std::string out;
    for (size_t j = 0; j < k.size();) {
      auto r = strs::DecodeRune(k.substr(j));
      // Going to upper case and then to lower makes letters that share an upper-case form fold
      // alike, which lowering alone would not guarantee.
      strs::AppendRune(out, strs::ToLower(strs::ToUpper(r.r)));
      // Advances at least one byte even if the decoder reports a size of 0, so the loop always
      // ends.
      j += size_t(std::max(r.size, 1));
    }
    return out;
  }
  // Checks one value of any kind, calling itself for array elements and object members. Its caller
  // deals with whatever follows the value.
  errs::Error value(int depth) {
    // Bounds the recursion, and so the stack. The top value has depth 0; the start of an
    // operation's region is at depth 4 (list, operation, region, number), well under the limit.
    if (depth > 16) return errs::Plain("audio document nesting limit exceeded");
    space();
    if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
    char c = s[i];
    // This also catches a trailing comma in an array: after the comma in [1,] the next value
    // begins with a bracket.
    if (c == ']' || c == '}' || c == ',' || c == ':') return errs::Plain("unexpected audio document delimiter");
    if (c == '[') {
      ++i;
      space();
      int count = 0;
      if (i < s.size() && s[i] == ']') {
        ++i;
        return {};
      }
      for (;;) {
        // Tested before each element, so 4096 are accepted and the next is refused, the same limit
        // Validate sets for operations and markers.
        if (count == 4096) return errs::Plain("audio document array limit exceeded");
        if (auto e = value(depth + 1)) return e;
        ++count;
        space();
        if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i] == ']') {
          ++i;
          return {};
        }
        if (s[i] == '}') return errs::Plain("invalid audio document container");
        return invalid("after array element");
      }
    }
    if (c == '{') {
      ++i;
      space();
      if (i < s.size() && s[i] == '}') {
        ++i;
        return {};
      }
      std::vector<std::string> keys;
      for (;;) {
        // Allows 32 fields; a comma after the 32nd leads back here and fails. The limit also keeps
        // the linear search for duplicates below short.
        if (keys.size() == 32) return errs::Plain("audio document object has too many fields");
        space();
        if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
        if (s[i] != '"') {
          if (s[i] == ']' || s[i] == '}' || s[i] == ',' || s[i] == ':' || s[i] == '[' || s[i] == '{' ||
              s[i] == '-' || std::isalnum(static_cast<unsigned char>(s[i])))
            return errs::Plain("audio document object key is invalid");
          return invalid("looking for beginning of object key string");
        }
        std::string key;
        if (auto e = string(&key)) return e;
        std::string folded = fold(key);
        // Keys that differ only in letter case count as duplicates, because the strict reader
        // would match both to the same field and one value would overwrite the other.
        for (const auto& k : keys)
          if (k == folded) return errs::Plain("duplicate audio document key " + strs::Quote(key));
        keys.push_back(std::move(folded));
        space();
        if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
        if (s[i] != ':') return invalid("after object key");
        ++i;
        if (auto e = value(depth + 1)) return e;
        space();
        if (i >= s.size()) return errs::Plain("unexpected end of JSON input");
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i] == '}') {
          ++i;
          return {};
        }
        if (s[i] == ']') return errs::Plain("invalid audio document container");
        return invalid("after object key:value pair");
      }
    }
    return scalar();
  }
};

using njson = nlohmann::json;

// The strict reader: keys match fields without regard to letter case; unknown keys,
// wrong types, fractions in integer fields and negative revisions are refused.
struct strictReader {
  // Holds the first failure. The read methods return false on failure, and callers stop at once
  // and pass that up, so Decode finds the cause here.
  errs::Error err;

  bool fail(const std::string& msg) {
    if (!err) err = errs::Plain(msg);
    return false;
  }
  static std::string typeName(const njson& v) {
    switch (v.type()) {
      case njson::value_t::string: return "string";
      case njson::value_t::boolean: return "bool";
      case njson::value_t::number_float:
      case njson::value_t::number_integer:
      case njson::value_t::number_unsigned: return "number";
      case njson::value_t::array: return "array";
      case njson::value_t::object: return "object";
      default: return "null";
    }
  }
  bool typeErr(const njson& v, const std::string& field, const char* want) {
    return fail("json: cannot unmarshal " + typeName(v) + " into field " + field + " of type " + want);
  }
  // Null leaves the field as it was, as in the other read methods. The library stores non-negative
  // integers as unsigned and negative ones as signed, hence two branches. Anything written with a
  // fraction or exponent, even 1.0, is a float and is refused.
  bool readInt(const njson& v, int64_t& out, const std::string& field) {
    if (v.is_null()) return true;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      out = v.get<int64_t>();
      return true;
    }
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      // Values from 2^63 up fit uint64_t but would turn negative in the cast.
      if (u > uint64_t(INT64_MAX)) return typeErr(v, field, "int64");
      out = int64_t(u);
      return true;
    }
    return typeErr(v, field, "int64");
  }
  bool readUint(const njson& v, uint64_t& out, const std::string& field) {
    if (v.is_null()) return true;
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
      out = v.get<uint64_t>();
      return true;
    }
    return typeErr(v, field, "uint64");
  }
  bool readFloat(const njson& v, double& out, const std::string& field) {
    if (v.is_null()) return true;
    // Whole numbers are accepted too, so a BPM may be written as 120.
    if (!v.is_number()) return typeErr(v, field, "float64");
    out = v.get<double>();
    return true;
  }
  bool readString(const njson& v, std::string& out, const std::string& field) {
    if (v.is_null()) return true;
    if (!v.is_string()) return typeErr(v, field, "string");
    out = v.get<std::string>();
    return true;
  }
  bool readBool(const njson& v, bool& out, const std::string& field) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return typeErr(v, field, "bool");
    out = v.get<bool>();
    return true;
  }
  // Calls each(name, value) for every member after matching its key to one of fields.
  template <class F>
  bool object(const njson& v, const std::string& where, std::initializer_list<const char*> fields, F each) {
    if (v.is_null()) return true;
    if (!v.is_object()) return typeErr(v, where, "object");
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Uses the same folding as the scanner's duplicate check, so at most one member can match
      // each field. The names in fields must be given in lower case, since the folded key is
      // compared with them directly.
      std::string k = jsonScanner::fold(it.key());
      const char* match = nullptr;
      for (const char* f : fields)
        if (k == f) match = f;
      if (!match) return fail("json: unknown field " + strs::Quote(it.key()));
      if (!each(std::string(match), it.value())) return false;
    }
    return true;
  }
  bool range(const njson& v, Range& r, const std::string& where) {
    return object(v, where, {"start", "end"}, [&](const std::string& k, const njson& x) {
      return k == "start" ? readInt(x, r.Start, where + ".start") : readInt(x, r.End, where + ".end");
    });
  }
  // Null leaves the range unset, while an object sets it even if members are missing. Reading into
  // tmp first keeps a half-read range out of the document.
  bool optRange(const njson& v, std::optional<Range>& r, const std::string& where) {
    if (v.is_null()) return true;
    Range tmp;
    if (!range(v, tmp, where)) return false;
    r = tmp;
    return true;
  }
  // The name list and the chain of tests must change together: object lets through only listed
  // names, and the last line takes whatever is left as the revision, so a listed name without its
  // own test would be read as that.
  bool document(const njson& v, Document& d) {
    return object(v, "Document",
                  {"schema", "source", "trim", "selection", "loop", "intro", "bpm", "operations", "markers", "revision"},
                  [&](const std::string& k, const njson& x) -> bool {
                    if (k == "schema") return readInt(x, d.Schema, "Document.schema");
                    if (k == "source") return source(x, d.Source);
                    if (k == "trim") return range(x, d.Trim, "Document.trim");
                    if (k == "selection") return optRange(x, d.Selection, "Document.selection");
                    if (k == "loop") return optRange(x, d.Loop, "Document.loop");
                    if (k == "intro") return optRange(x, d.Intro, "Document.intro");
                    if (k == "bpm") return readFloat(x, d.BPM, "Document.bpm");
                    if (k == "operations") return operations(x, d.Operations);
                    if (k == "markers") return markers(x, d.Markers);
                    return readUint(x, d.Revision, "Document.revision");
                  });
  }
  bool source(const njson& v, Source& s) {
    return object(v, "Document.source", {"asset_id", "path", "sha256", "codec", "sample_rate", "channels", "frames"},
                  [&](const std::string& k, const njson& x) -> bool {
                    const std::string f = "Document.source." + k;
                    if (k == "asset_id") return readString(x, s.AssetID, f);
                    if (k == "path") return readString(x, s.Path, f);
                    if (k == "sha256") return readString(x, s.SHA256, f);
                    if (k == "codec") return readString(x, s.Codec, f);
                    if (k == "sample_rate") return readInt(x, s.SampleRate, f);
                    if (k == "channels") return readInt(x, s.Channels, f);
                    // Only frames can reach this line, since every other listed name has returned
                    // above.
                    return readInt(x, s.Frames, f);
                  });
  }
  bool operations(const njson& v, std::vector<Operation>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return typeErr(v, "Document.operations", "[]audioedit.Operation");
    // A null element passes object untouched and is added as a default Operation, which is left
    // for Validate to judge.
    for (const auto& x : v) {
      Operation op;
      bool ok = object(x, "Document.operations", {"kind", "region", "value"}, [&](const std::string& k, const njson& y) -> bool {
        if (k == "kind") return readString(y, op.Kind, "Document.operations.kind");
        if (k == "region") return range(y, op.Region, "Document.operations.region");
        return readFloat(y, op.Value, "Document.operations.value");
      });
      if (!ok) return false;
      out.push_back(std::move(op));
    }
    return true;
  }
  bool markers(const njson& v, std::vector<Marker>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return typeErr(v, "Document.markers", "[]audioedit.Marker");
    // IDs are not compared here; uniqueness and position need the trim and the other markers, so
    // they wait for Validate.
    for (const auto& x : v) {
      Marker m;
      bool ok = object(x, "Document.markers", {"id", "label", "frame", "beat"}, [&](const std::string& k, const njson& y) -> bool {
        if (k == "id") return readString(y, m.ID, "Document.markers.id");
        if (k == "label") return readString(y, m.Label, "Document.markers.label");
        if (k == "frame") return readInt(y, m.Frame, "Document.markers.frame");
        return readBool(y, m.Beat, "Document.markers.beat");
      });
      if (!ok) return false;
      out.push_back(std::move(m));
    }
    return true;
  }
};
}  // namespace

// Returns a document only when every stage accepts the data; the first stage to fail supplies the
// error.
errs::Result<Document> Decode(std::span<const uint8_t> data) {
  if (int64_t(data.size()) > kMaxDocumentBytes)
    return std::unexpected(editErr("encoded audio document exceeds size limit"));
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (!strs::ValidUTF8(text)) return std::unexpected(editErr("encoded audio document is not UTF-8"));
  jsonScanner sc{text};
  if (auto e = sc.value(0)) return std::unexpected(e);
  sc.space();
  // The scanner stops after one value, so after trailing white space the index must stand at the
  // end; a second value such as {} {} fails here.
  if (sc.i != text.size()) return std::unexpected(editErr("unexpected trailing audio document data"));
  // The false argument makes the parser return a discarded value instead of throwing. The scan
  // covers syntax only, so a number too large for a double, such as 1e999, is still refused at
  // this stage.
  njson v = njson::parse(text, nullptr, false);
  if (v.is_discarded()) return std::unexpected(editErr("unexpected trailing audio document data"));
  Document d;
  strictReader rd;
  if (!rd.document(v, d)) return std::unexpected(rd.err);
  // The strict reader accepts missing members and leaves their defaults, so required content and
  // cross-field rules are enforced only here.
  if (auto st = d.Validate(); !st) return std::unexpected(st.error());
  return d.Clone();
}

}  // namespace vorn::audio::edit
