// Remote example manifests: the strict reading (size, structure, keys, types), the rules
// that tie a manifest to its origin and bound everything after it, and the fit to the
// running engine.
#include <charconv>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample {

namespace internal {

namespace {

// These are ceilings as well as defaults: normalizeLimits lets a caller go below them but not
// above. In order they are 1 MiB of manifest, 64 MiB of archive, 256 MiB expanded, 32 MiB per
// file, 8192 files and an expansion ratio of 500.
constexpr Limits kDefaultLimits{1 << 20, 64 << 20, 256 << 20, 32 << 20, 8192, 500};

// Used for example and module IDs: 1 to 80 characters of a-z and 0-9, with '.', '_' and '-'
// allowed after the first. "render2d" passes; "-a" and "Platformer" do not.
bool identifier(std::string_view s) {
  if (s.empty() || s.size() > 80) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool base = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!base && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

// Upper case is allowed here, unlike in identifier, and an empty piece is refused, which is how
// "1.2.0-" and "1.2.0+" get turned down.
bool semverIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Calls f on each piece between dots and stops at the first refusal. Empty pieces are passed on
// too: "" gives one empty piece and "a." gives "a" and "", so f has to decide about them.
template <class F>
bool eachPiece(std::string_view s, F&& f) {
  for (size_t at = 0;;) {
    const size_t dot = s.find('.', at);
    if (!f(s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at))) return false;
    if (dot == std::string_view::npos) return true;
    at = dot + 1;
  }
}

// The structural reading behind uniqueJSON, as a SAX consumer.
struct uniqueReader {
  std::vector<std::unordered_set<std::string>> keys;  // one set per open container; unused for arrays
  int open = 0;
  // Set once the top-level value is complete, so that parse_error can tell text after a good
  // document from a broken document.
  bool done = false;
  std::string err;

  bool value() {
    // The count is taken before the value, so a scalar may sit inside 32 containers but not inside
    // 33.
    if (open > 32) {
      err = "JSON nesting exceeds limits";
      return false;
    }
    if (open == 0) done = true;
    return true;
  }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start(bool object) {
    // The 33rd container still opens, because 32 are open at that point; the 34th is refused.
    // Objects and arrays count alike.
    if (open > 32) {
      err = "JSON nesting exceeds limits";
      return false;
    }
    ++open;
    // Arrays get a set as well, so that finish can pop one without knowing which kind is closing.
    keys.emplace_back();
    (void)object;
    return true;
  }
  bool finish() {
    --open;
    keys.pop_back();
    if (open == 0) done = true;
    return true;
  }
  bool start_object(std::size_t) { return start(true); }
  bool end_object() { return finish(); }
  bool start_array(std::size_t) { return start(false); }
  bool end_array() { return finish(); }
  bool key(std::string& k) {
    // Keys are compared in lower case because decodeObject ignores case: "format" beside "FORMAT"
    // would otherwise reach the same field twice. The set belongs to the innermost open object, so
    // sibling objects may repeat each other's keys.
    if (!keys.back().insert(vorn::core::strs::LowerRunes(k)).second) {
      err = "duplicate JSON key";
      return false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (done) {
      err = "trailing JSON";
      return false;
    }
    err = e.what();
    // The library starts its messages with a bracketed "[json.exception...]" tag; cutting through
    // "] " leaves the readable part for the user.
    if (const size_t tag = err.find("] "); err.starts_with("[json.") && tag != std::string::npos) err.erase(0, tag + 2);
    return false;
  }
};

// Null would fall into the default and be called a number, so callers deal with null before they
// report a type.
std::string jsonType(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "number";
  }
}

errs::Error wrongType(const json& v, std::string_view key, std::string_view want) {
  return errs::Plain("json: cannot read " + jsonType(v) + " into field \"" + std::string(key) + "\" of type " +
                     std::string(want));
}

// Null leaves the list empty. A null element is kept as an empty string, since decodeString leaves
// its target untouched, and it is then up to the later checks to judge it.
errs::Status decodeStrings(const json& v, std::string_view key, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return std::unexpected(wrongType(v, key, "[]string"));
  for (const json& e : v) {
    std::string s;
    if (auto ok = decodeString(e, key, s); !ok) return ok;
    out.push_back(std::move(s));
  }
  return {};
}

}  // namespace

std::string dumpJSON(const json& v, int indent) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so dumping does not fail on
  // odd bytes in a string.
  const std::string raw = v.dump(indent, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The length test keeps the
      // look-ahead inside the text, and skipping two more bytes consumes the whole sequence.
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Null counts as absent and leaves out as it was; decodeInt and decodeObject do the same, so a
// null field keeps its default and the rules in Validate decide whether that is acceptable.
errs::Status decodeString(const json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(wrongType(v, key, "string"));
  out = v.get<std::string>();
  return {};
}

errs::Status decodeInt(const json& v, std::string_view key, int64_t& out) {
  if (v.is_null()) return {};
  // The parser holds non-negative integers as unsigned, so they are range-checked here before the
  // cast; negative ones take the signed path below. A number written 1.0 or 1e0 is a float and is
  // refused even though its value is whole.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::unexpected(wrongType(v, key, "int64"));
    out = int64_t(v.get<uint64_t>());
    return {};
  }
  if (!v.is_number_integer()) return std::unexpected(wrongType(v, key, "int64"));
  out = v.get<int64_t>();
  return {};
}

// Members are handled in document order, and the first unknown key or failed decoder ends the
// reading, so fields decoded before that point are already filled in. Repeated keys are not
// noticed here; ParseManifest runs uniqueJSON first for that.
errs::Status decodeObject(const json& v, std::string_view what, std::initializer_list<memberDecoder> fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) return std::unexpected(wrongType(v, what, "object"));
  for (const auto& [k, val] : v.items()) {
    const memberDecoder* f = nullptr;
    for (const memberDecoder& d : fields)
      if (vorn::core::strs::EqualFoldASCII(d.name, k))
        f = &d;
    if (!f) return std::unexpected(errs::Plain("json: unknown field \"" + k + "\""));
    if (auto ok = f->decode(val); !ok) return ok;
  }
  return {};
}

// The json type keeps insertion order, so the order of these statements is the order of the output
// text.
json manifestValue(const Manifest& m) {
  json files = json::array();
  for (const File& f : m.Files) files.push_back(json{{"path", f.Path}, {"size", f.Size}, {"sha256", f.SHA256}});
  json v = {{"format", m.Format},
            {"exampleID", m.ExampleID},
            {"version", m.Version},
            {"engine", {{"min", m.Engine.Min}, {"maxExclusive", m.Engine.MaxExclusive}}},
            {"entryScene", m.EntryScene}};
  // Absent modules are written as null and an empty list as [], which decodeManifest reads back as
  // the same two states. Empty asset references are left out altogether.
  v["requiredModules"] = m.Modules ? json(*m.Modules) : json(nullptr);
  if (!m.AssetRefs.empty()) v["assetRefs"] = m.AssetRefs;
  v["files"] = std::move(files);
  v["archive"] = {{"url", m.Archive.URL}, {"size", m.Archive.Size}, {"sha256", m.Archive.SHA256}};
  v["license"] = m.License;
  v["origin"] = m.Origin;
  return v;
}

// Checks types and key names only; missing fields stay at their defaults, and Validate is what
// rejects them. The lambdas write straight into m, which is returned only when the whole tree was
// read.
errs::Result<Manifest> decodeManifest(const json& v) {
  Manifest m;
  auto ok = decodeObject(
      v, "manifest",
      {{"format", [&](const json& x) { return decodeInt(x, "format", m.Format); }},
       {"exampleID", [&](const json& x) { return decodeString(x, "exampleID", m.ExampleID); }},
       {"version", [&](const json& x) { return decodeString(x, "version", m.Version); }},
       {"engine",
        [&](const json& x) {
          return decodeObject(x, "engine",
                              {{"min", [&](const json& y) { return decodeString(y, "min", m.Engine.Min); }},
                               {"maxExclusive",
                                [&](const json& y) { return decodeString(y, "maxExclusive", m.Engine.MaxExclusive); }}});
        }},
       {"entryScene", [&](const json& x) { return decodeString(x, "entryScene", m.EntryScene); }},
       {"requiredModules",
        [&](const json& x) -> errs::Status {
          // Null resets the optional, while a list, even an empty one, sets it, so the difference
          // survives a round trip.
          if (x.is_null()) {
            m.Modules.reset();
            return {};
          }
          m.Modules.emplace();
          return decodeStrings(x, "requiredModules", *m.Modules);
        }},
       {"assetRefs", [&](const json& x) { return decodeStrings(x, "assetRefs", m.AssetRefs); }},
       {"files",
        [&](const json& x) -> errs::Status {
          m.Files.clear();
          if (x.is_null()) return {};
          if (!x.is_array()) return std::unexpected(wrongType(x, "files", "[]File"));
          for (const json& e : x) {
            File f;
            if (auto ok = decodeObject(e, "files",
                                       {{"path", [&](const json& y) { return decodeString(y, "path", f.Path); }},
                                        {"size", [&](const json& y) { return decodeInt(y, "size", f.Size); }},
                                        {"sha256", [&](const json& y) { return decodeString(y, "sha256", f.SHA256); }}});
                !ok)
              return ok;
            m.Files.push_back(std::move(f));
          }
          return {};
        }},
       {"archive",
        [&](const json& x) {
          return decodeObject(x, "archive",
                              {{"url", [&](const json& y) { return decodeString(y, "url", m.Archive.URL); }},
                               {"size", [&](const json& y) { return decodeInt(y, "size", m.Archive.Size); }},
                               {"sha256", [&](const json& y) { return decodeString(y, "sha256", m.Archive.SHA256); }}});
        }},
       {"license", [&](const json& x) { return decodeString(x, "license", m.License); }},
       {"origin", [&](const json& x) { return decodeString(x, "origin", m.Origin); }}});
  if (!ok) return std::unexpected(ok.error());
  return m;
}

// Zero and negative values mean "use the default", and larger values are cut down to it.
// Normalizing twice changes nothing, so ParseManifest can hand its normalized limits to Validate,
// which normalizes again.
Limits normalizeLimits(const Limits& l) {
  const auto pick = [](int64_t v, int64_t def) { return v > 0 ? std::min(v, def) : def; };
  Limits n;
  n.ManifestBytes = pick(l.ManifestBytes, kDefaultLimits.ManifestBytes);
  n.ArchiveBytes = pick(l.ArchiveBytes, kDefaultLimits.ArchiveBytes);
  n.ExpandedBytes = pick(l.ExpandedBytes, kDefaultLimits.ExpandedBytes);
  n.FileBytes = pick(l.FileBytes, kDefaultLimits.FileBytes);
  n.Files = pick(l.Files, kDefaultLimits.Files);
  n.ExpansionRatio = l.ExpansionRatio != 0 ? std::min(l.ExpansionRatio, kDefaultLimits.ExpansionRatio)
                                           : kDefaultLimits.ExpansionRatio;
  return n;
}

// Accepts exactly three dot-separated decimal numbers that fit 32 bits. The result compares as an
// array, number by number, so 1.10.0 ranks above 1.9.0.
errs::Result<std::array<uint32_t, 3>> version(std::string_view s) {
  const auto bad = [&] { return std::unexpected(errs::Plain("invalid release version " + core::strs::Quote(s))); };
  std::array<std::string_view, 3> parts;
  size_t n = 0;
  bool ok = eachPiece(s, [&](std::string_view p) {
    // The n == 3 test stops a fourth piece before it could be stored past the end of parts. A
    // leading zero is refused unless the piece is just "0".
    if (n == 3 || p.empty() || (p.size() > 1 && p.front() == '0')) return false;
    for (char c : p)
      if (c < '0' || c > '9') return false;
    parts[n++] = p;
    return true;
  });
  if (!ok || n != 3) return bad();
  std::array<uint32_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    // The pieces hold only digits by now, so the one failure left is overflow: 4294967295 fits and
    // 4294967296 does not.
    auto [p, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), out[i]);
    if (ec != std::errc())
      return std::unexpected(errs::Plain("strconv.ParseUint: parsing " + core::strs::Quote(parts[i]) +
                                         ": value out of range"));
  }
  return out;
}

// Takes a version with optional pre-release and build parts, and keeps the three numbers and
// whether a pre-release was present. The build part is checked and then dropped.
errs::Result<EngineVersion> engineVersion(std::string_view s) {
  const auto bad = [&] { return std::unexpected(errs::Plain("invalid engine version " + core::strs::Quote(s))); };
  if (s.size() > 128) return bad();
  std::string_view rest = s;
  // The build part is cut off first because it may itself contain '-'; in "1.2.0+a-b" the dash
  // would otherwise look like the start of a pre-release.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!eachPiece(rest.substr(plus + 1), semverIdentifier)) return bad();
    rest = rest.substr(0, plus);
  }
  EngineVersion v;
  // The first dash splits the text, as the three numbers cannot contain one; later dashes belong
  // to the pre-release.
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.Pre = true;
    const bool ok = eachPiece(rest.substr(dash + 1), [](std::string_view p) {
      if (!semverIdentifier(p)) return false;
      // A numeric pre-release piece may not have a leading zero, so "rc.01" is refused; the same
      // piece in a build part is accepted.
      const bool digits = p.find_first_not_of("0123456789") == std::string_view::npos;
      return !(digits && p.size() > 1 && p.front() == '0');
    });
    if (!ok) return bad();
    rest = rest.substr(0, dash);
  }
  auto core = version(rest);
  if (!core) return bad();
  v.Core = *core;
  return v;
}

errs::Status uniqueJSON(std::string_view doc) {
  // JSON text carries no byte-order mark; the parser would skip one silently.
  if (doc.starts_with("\xEF\xBB\xBF")) return std::unexpected(errs::Plain("JSON text must not begin with a byte-order mark"));
  uniqueReader r;
  // The last argument makes the parser insist on the end of input after the value, which is what
  // sends trailing text to parse_error.
  if (!json::sax_parse(doc.begin(), doc.end(), &r, json::input_format_t::json, true))
    return std::unexpected(errs::Plain(r.err.empty() ? "invalid JSON" : r.err));
  return {};
}

// Upper case is refused, so a digest has a single spelling and can be compared as plain text.
bool digestOK(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace internal

namespace {

errs::Error fail(std::string text) { return errs::Plain(std::move(text)); }

}  // namespace

// Returns the first broken rule, so the order of the checks decides which message a manifest with
// several faults gets. It looks at the manifest alone: sizes and digests are checked for form and
// range, not against real files.
errs::Status Manifest::Validate(std::string_view manifestURL, const Limits& given) const {
  using namespace internal;
  const Limits l = normalizeLimits(given);
  if (Format != 1 || !identifier(ExampleID)) return std::unexpected(fail("unsupported manifest or invalid example ID"));
  for (const std::string* v : {&Version, &Engine.Min, &Engine.MaxExclusive})
    if (auto ok = version(*v); !ok) return std::unexpected(ok.error());
  // Dereferencing is sound here because the loop above has just parsed both versions. Equal ends
  // are refused, as the interval would hold no version.
  if (*version(Engine.Min) >= *version(Engine.MaxExclusive)) return std::unexpected(fail("invalid engine interval"));
  auto approved = remoteexample::Origin(manifestURL);
  if (!approved) return std::unexpected(approved.error());
  if (auto own = remoteexample::Origin(Origin); !own || *own != Origin || *own != *approved)
    return std::unexpected(fail("manifest provenance does not match its HTTPS origin"));
  if (auto a = httpsURL(Archive.URL); !a || originOf(*a) != *approved)
    return std::unexpected(fail("archive must stay on the approved HTTPS origin"));
  if (Archive.Size < 1 || Archive.Size > l.ArchiveBytes || !digestOK(Archive.SHA256))
    return std::unexpected(fail("invalid archive size or SHA-256"));
  const std::string_view ws = " \t\n\v\f\r";
  const size_t first = License.find_first_not_of(ws);
  if (first == std::string::npos || License.size() > 2048) return std::unexpected(fail("license is required"));
  // An empty list is refused with the same message as one that is too long.
  if (Files.empty() || int64_t(Files.size()) > l.Files) return std::unexpected(fail("file count exceeds limits"));
  {
    std::unordered_set<std::string> seen;
    if (Modules)
      for (const std::string& id : *Modules)
        if (!identifier(id) || !seen.insert(id).second) return std::unexpected(fail("invalid or duplicate module ID"));
  }
  if (Modules && Modules->size() > 256) return std::unexpected(fail("too many required modules"));
  // With the default limits this allows 8 * 8192 = 65536 references; a caller that lowers Files
  // lowers this bound too.
  if (int64_t(AssetRefs.size()) > 8 * l.Files) return std::unexpected(fail("too many asset references"));
  {
    std::unordered_set<std::string> seen;
    for (const std::string& ref : AssetRefs) {
      auto id = core::ids::ParseAssetID(ref);
      // Comparing the parsed ID's text with the input accepts one spelling per ID, so the set of
      // strings below cannot miss a repeat written differently.
      if (!id || id->String() != ref || id->IsZero() || !seen.insert(ref).second)
        return std::unexpected(fail("invalid or duplicate asset reference"));
    }
  }
  // Holds full file paths and all their parent folders, so that two spellings differing only in
  // case cannot land on one name in a file system that ignores case.
  std::unordered_map<std::string, std::string> written;  // lower case to the first written form
  std::unordered_set<std::string> listed;
  int64_t total = 0;
  const auto lower = [](std::string_view s) { return vorn::core::strs::LowerASCII(s); };
  for (const File& f : Files) {
    if (auto ok = validateResourcePath(f.Path); !ok) return ok;
    // Walks from the path up through its parents: "art/a.png" records itself and "art", after
    // which "Art/b.png" is refused at "Art". A folder repeated in the same spelling is fine.
    for (std::string_view p = f.Path;;) {
      auto [it, fresh] = written.emplace(lower(p), std::string(p));
      if (!fresh && it->second != p) return std::unexpected(fail("case-colliding resource path: " + std::string(p)));
      const size_t slash = p.rfind('/');
      if (slash == std::string_view::npos) break;
      p = p.substr(0, slash);
    }
    // The walk above lets an identical path through, since its spelling matches; this set is what
    // catches a file listed twice.
    if (!listed.insert(lower(f.Path)).second) return std::unexpected(fail("duplicate or case-colliding file: " + f.Path));
    // Subtracting from the limit avoids the overflow that total + f.Size could cause. total never
    // passes ExpandedBytes, so the difference is not negative, and a file that exactly uses up the
    // rest is accepted.
    if (f.Size < 0 || f.Size > l.FileBytes || f.Size > l.ExpandedBytes - total || !digestOK(f.SHA256))
      return std::unexpected(fail("invalid file size or digest: " + f.Path));
    total += f.Size;
  }
  // A second pass is needed because a file may be listed after the entries that use its name as a
  // folder: "LICENSE/readme.md" may come before "LICENSE". It starts at the parent, since the path
  // itself is of course listed.
  for (const File& f : Files)
    for (std::string_view p = f.Path;;) {
      const size_t slash = p.rfind('/');
      if (slash == std::string_view::npos) break;
      p = p.substr(0, slash);
      if (listed.contains(lower(p))) return std::unexpected(fail("file/directory collision: " + std::string(p)));
    }
  bool entry = false, project = false;
  for (const File& f : Files) {
    entry = entry || f.Path == EntryScene;
    project = project || f.Path == "project.vorn";
  }
  // Both tests respect case, so a listed "b.VNSCENE" does not do as an entry scene.
  if (!entry || !EntryScene.ends_with(".vnscene")) return std::unexpected(fail("entry scene is not a listed .vnscene"));
  if (!project) return std::unexpected(fail("project.vorn is not a listed project resource"));
  return {};
}

// Parses the interval again rather than relying on an earlier Validate, so a manifest filled in by
// hand gets an error for a malformed bound.
errs::Status Manifest::CheckEngine(std::string_view engine, const std::vector<std::string>& installed) const {
  auto v = internal::engineVersion(engine);
  if (!v) return std::unexpected(v.error());
  auto lo = internal::version(Engine.Min);
  if (!lo) return std::unexpected(lo.error());
  auto hi = internal::version(Engine.MaxExclusive);
  if (!hi) return std::unexpected(hi.error());
  // A pre-release comes before its release, so 1.2.0-rc.1 does not meet a minimum of 1.2.0, while
  // 1.2.1-rc.1 does. At the upper end the numbers alone count, which keeps 2.0.0-rc.1 out of an
  // interval ending at 2.0.0.
  if (v->Core < *lo || (v->Pre && v->Core == *lo) || v->Core >= *hi)
    return std::unexpected(
        fail("example needs engine [" + Engine.Min + "," + Engine.MaxExclusive + "), got " + std::string(engine)));
  // A manifest without a module list asks for nothing and passes; otherwise the first module not
  // installed is named.
  if (Modules)
    for (const std::string& id : *Modules)
      if (std::find(installed.begin(), installed.end(), id) == installed.end())
        return std::unexpected(fail("required installed module is unavailable: " + id));
  return {};
}

// The steps run from cheap to costly: size, structure, tree, fields, rules. Each relies on the one
// before it, so the tree is built only from text already bounded in size and nesting.
errs::Result<Manifest> ParseManifest(std::string_view doc, std::string_view manifestURL, const Limits& given) {
  const Limits l = internal::normalizeLimits(given);
  if (int64_t(doc.size()) > l.ManifestBytes) return std::unexpected(fail("manifest exceeds limits"));
  // This has to come before the tree is built, because the tree holds one member per key and no
  // longer shows that a key was repeated.
  if (auto ok = internal::uniqueJSON(doc); !ok) return std::unexpected(ok.error());
  internal::json v;
  try {
    v = internal::json::parse(doc.begin(), doc.end());
  } catch (const internal::json::exception& e) {
    return std::unexpected(fail(e.what()));
  }
  auto m = internal::decodeManifest(v);
  if (!m) return m;
  if (auto ok = m->Validate(manifestURL, l); !ok) return std::unexpected(ok.error());
  return m;
}

// Compact text in a fixed key order, so equal manifests give equal bytes, and reading the text
// back and writing it again changes nothing.
std::string ManifestJSON(const Manifest& m) { return internal::dumpJSON(internal::manifestValue(m), -1); }

}  // namespace vorn::project::remoteexample
