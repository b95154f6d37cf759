// The JSON text of the documentation export: a small writer whose string escaping is
// the export's own ("<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 as U+FFFD),
// and the encoding of every record of the export in its field order.
#include <string>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;

// Decides whether a comma goes before the next key or value. first_ holds one flag per open
// container, true until something is written in it. For {"a":1,"b":2} the key "a" finds true and
// clears it, the 1 follows a key and returns early, and "b" finds false and gets the comma.
void jsonOut::sep() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // Outside any container the stack is empty and no separator is written, so a second top-level
  // value would run straight into the first.
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void jsonOut::beginObject() {
  // Must come before the push: the comma belongs to the enclosing container. With the order
  // swapped, sep would clear the new object's flag and its first key would start with a comma.
  sep();
  out_ += '{';
  first_.push_back(true);
}
void jsonOut::endObject() {
  out_ += '}';
  // The enclosing container's flag was already cleared when this object began, so the next sibling
  // gets its comma. Each end needs its matching begin, as popping an empty vector is undefined.
  first_.pop_back();
}
void jsonOut::beginArray() {
  sep();
  out_ += '[';
  first_.push_back(true);
}
void jsonOut::endArray() {
  out_ += ']';
  first_.pop_back();
}
void jsonOut::key(std::string_view k) {
  str(k);
  out_ += ':';
  // Set only after str has run, because the sep inside str would consume the flag and the value
  // would then be given a comma. Exactly one value has to follow each key.
  afterKey_ = true;
}
void jsonOut::num(int64_t v) {
  sep();
  out_ += std::to_string(v);
}
void jsonOut::boolean(bool v) {
  sep();
  out_ += v ? "true" : "false";
}
void jsonOut::null() {
  sep();
  out_ += "null";
}

void jsonOut::str(std::string_view s) {
  sep();
  strs::AppendJSONString(out_, s);
}

// Standard base64 with padding, three bytes to four characters. The finished text goes out through
// str, which also handles the comma or the preceding key; empty input gives an empty string.
void jsonOut::base64(std::string_view bytes) {
  static constexpr char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  // The division rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  enc.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts through uint8_t matter where char is signed: a byte such as 0xFF would otherwise
    // sign-extend and spoil the higher bits. With them v stays below 2^24, so v >> 18 is at most
    // 63 and needs no mask.
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    enc += tbl[v >> 18];
    enc += tbl[(v >> 12) & 63];
    enc += tbl[(v >> 6) & 63];
    enc += tbl[v & 63];
  }
  // One or two bytes are left over. The single byte 'M' (77) gives indices 19 and 16, so "TQ=="; a
  // second byte fills the third character and leaves one '='.
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    enc += tbl[v >> 18];
    enc += tbl[(v >> 12) & 63];
    enc += rest == 2 ? tbl[(v >> 6) & 63] : '=';
    enc += '=';
  }
  str(enc);
}

namespace {

// Writers of the export's records. A field "left out when empty" goes through the
// omit helpers; every other field is always written.
struct jsonRec {
  // A reference, so every jsonRec made for a nested record continues the same comma and nesting
  // state.
  jsonOut& j;

  void text(std::string_view k, std::string_view v) {
    j.key(k);
    j.str(v);
  }
  void textOmit(std::string_view k, std::string_view v) {
    if (!v.empty()) text(k, v);
  }
  void number(std::string_view k, int64_t v) {
    j.key(k);
    j.num(v);
  }
  void numberOmit(std::string_view k, int64_t v) {
    if (v != 0) number(k, v);
  }
  void flag(std::string_view k, bool v) {
    j.key(k);
    j.boolean(v);
  }
  void flagOmit(std::string_view k, bool v) {
    if (v) flag(k, v);
  }
  // An empty list is written as null: a list the registry never filled is absent.
  void texts(std::string_view k, const std::vector<std::string>& v) {
    j.key(k);
    // The key is already out, so a value has to follow even for an empty list.
    if (v.empty()) return j.null();
    j.beginArray();
    for (const auto& s : v) j.str(s);
    j.endArray();
  }
  // Leaves out the key altogether, where texts would write it with null; a reader has to accept
  // both forms of an empty list.
  void textsOmit(std::string_view k, const std::vector<std::string>& v) {
    if (!v.empty()) texts(k, v);
  }
  // Keys come out in the map's sorted order, so equal maps give equal text. An empty map becomes
  // {}, which is why callers that want it absent test for that first.
  void textMap(std::string_view k, const std::map<std::string, std::string>& m) {
    j.key(k);
    j.beginObject();
    for (const auto& [a, b] : m) text(a, b);
    j.endObject();
  }
};

void jsonParam(jsonOut& j, const Param& p) {
  jsonRec r{j};
  j.beginObject();
  r.text("Name", p.Name);
  r.text("Type", p.Type);
  j.endObject();
}

void jsonSnippet(jsonOut& j, const Snippet& s) {
  jsonRec r{j};
  j.beginObject();
  r.text("Lang", s.Lang);
  r.text("Code", s.Code);
  r.flag("Run", s.Run);
  r.flag("Check", s.Check);
  r.number("Line", s.Line);
  j.endObject();
}

void jsonFieldInfo(jsonOut& j, const FieldInfo& f) {
  jsonRec r{j};
  j.beginObject();
  r.text("Label", f.Label);
  r.text("Type", f.Type);
  r.text("Default", f.Default);
  r.text("Range", f.Range);
  r.texts("Notes", f.Notes);
  r.number("Index", f.Index);
  r.flag("Runtime", f.Runtime);
  j.endObject();
}

void jsonComponentInfo(jsonOut& j, const ComponentInfo& c) {
  jsonRec r{j};
  j.beginObject();
  r.text("Category", c.Category);
  r.text("Module", c.Module);
  r.text("Space", c.Space);
  r.flag("Unique", c.Unique);
  r.texts("Requires", c.Requires);
  r.text("Create", c.Create);
  r.texts("Events", c.Events);
  j.endObject();
}

void jsonDiag(jsonOut& j, const DiagInfo& d) {
  jsonRec r{j};
  j.beginObject();
  r.text("Phase", d.Phase);
  r.text("Fix", d.Fix);
  r.text("File", d.File);
  r.text("Bad", d.Bad);
  r.text("Good", d.Good);
  j.key("Files");
  if (d.Files.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& f : d.Files) {
      j.beginObject();
      r.text("Path", f.Path);
      r.text("Bad", f.Bad);
      r.text("Good", f.Good);
      j.endObject();
    }
    j.endArray();
  }
  r.text("Why", d.Why);
  r.text("Severity", d.Severity);
  r.text("At", d.At);
  r.number("Line", d.Line);
  r.number("Col", d.Col);
  r.number("EndLine", d.EndLine);
  r.number("EndCol", d.EndCol);
  r.text("Message", d.Message);
  r.textOmit("Example", d.Example);
  r.textOmit("ExampleFile", d.ExampleFile);
  r.textOmit("ExampleScript", d.ExampleScript);
  j.endObject();
}

void jsonTrySource(jsonOut& j, const TrySource& t) {
  jsonRec r{j};
  j.beginObject();
  r.text("EntryScene", t.EntryScene);
  j.key("Files");
  j.beginObject();
  for (const auto& [path, bytes] : t.Files) {
    j.key(path);
    // File contents may be arbitrary bytes; str would replace invalid UTF-8 with U+FFFD, while
    // base64 keeps them exact.
    j.base64(bytes);
  }
  j.endObject();
  r.texts("Modules", t.Modules);
  r.texts("AssetRefs", t.AssetRefs);
  j.endObject();
}

// Missing data takes two forms here: some keys are always present and hold null, others are left
// out entirely. Moving a field from one form to the other changes what readers of the export see.
void jsonEntry(jsonOut& j, const Entry& e) {
  jsonRec r{j};
  j.beginObject();
  r.text("ID", e.ID);
  r.text("Parent", e.Parent);
  r.text("Kind", String(e.Kind));
  r.text("Owner", e.Owner);
  r.text("Group", e.Group);
  r.text("Title", e.Title);
  r.text("Summary", e.Summary);
  r.text("Body", e.Body);
  r.text("Signature", e.Signature);
  j.key("Params");
  if (e.Params.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& p : e.Params) jsonParam(j, p);
    j.endArray();
  }
  r.text("Example", e.Example);
  j.key("Location");
  j.beginObject();
  r.text("Path", e.Location.Path);
  r.number("Line", e.Location.Line);
  r.text("Stub", e.Location.Stub);
  r.text("Symbol", e.Location.Symbol);
  r.text("Source", e.Location.Source);
  j.endObject();
  r.texts("Links", e.Links);
  r.texts("Keys", e.Keys);
  r.textsOmit("SearchNames", e.SearchNames);
  r.texts("Requires", e.Requires);
  j.key("Snippets");
  if (e.Snippets.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& s : e.Snippets) jsonSnippet(j, s);
    j.endArray();
  }
  r.number("Order", e.Order);
  j.key("Field");
  if (e.Field)
    jsonFieldInfo(j, *e.Field);
  else
    j.null();
  j.key("Component");
  if (e.Component)
    jsonComponentInfo(j, *e.Component);
  else
    j.null();
  r.flagOmit("ValueType", e.ValueType);
  r.texts("Related", e.Related);
  r.text("Try", e.Try);
  r.text("TrySelect", e.TrySelect);
  r.textOmit("TryScript", e.TryScript);
  r.textOmit("TryCode", e.TryCode);
  r.flagOmit("Input", e.Input);
  r.textsOmit("TryKeys", e.TryKeys);
  if (!e.TryPrefabs.empty()) r.textMap("TryPrefabs", e.TryPrefabs);
  // Key and value stay under the same test, since a key without its value would break the object.
  if (!e.TryArtifacts.empty()) {
    j.key("TryArtifacts");
    j.base64(e.TryArtifacts);
  }
  if (e.TrySource) {
    j.key("TrySource");
    jsonTrySource(j, *e.TrySource);
  }
  r.text("Icon", e.Icon);
  r.flagOmit("EditorOnly", e.EditorOnly);
  j.key("Diag");
  if (e.Diag)
    jsonDiag(j, *e.Diag);
  else
    j.null();
  if (!e.Translations.empty()) {
    j.key("Translations");
    j.beginObject();
    // A language whose texts are all empty still appears, as an empty object.
    for (const auto& [lang, t] : e.Translations) {
      j.key(lang);
      j.beginObject();
      r.textOmit("Title", t.Title);
      r.textOmit("Summary", t.Summary);
      r.textOmit("Body", t.Body);
      r.textOmit("Fix", t.Fix);
      r.textOmit("Why", t.Why);
      r.textOmit("Source", t.Source);
      r.numberOmit("Line", t.Line);
      j.endObject();
    }
    j.endObject();
  }
  j.endObject();
}

// Declared ahead because jsonNode and jsonNodes call each other.
void jsonNodes(jsonOut& j, const std::vector<Node>& nodes);

void jsonNode(jsonOut& j, const Node& n) {
  // Depth is bounded by the navigation's own limit of 33 levels.
  j.beginObject();
  j.key("id");
  j.str(n.ID);
  // A leaf has no "children" key at all, so the null that jsonNodes writes for an empty list
  // appears only for a whole "nav".
  if (!n.Children.empty()) {
    j.key("children");
    jsonNodes(j, n.Children);
  }
  j.endObject();
}

void jsonNodes(jsonOut& j, const std::vector<Node>& nodes) {
  if (nodes.empty()) return j.null();
  j.beginArray();
  for (const auto& n : nodes) jsonNode(j, n);
  j.endArray();
}

void jsonProblem(jsonOut& j, const Problem& p) {
  jsonRec r{j};
  j.beginObject();
  r.text("ID", p.ID);
  r.flag("Error", p.Error);
  r.text("Message", p.Message);
  j.endObject();
}

}  // namespace

// Builds the whole document in memory. The top-level and group keys are lower case while the keys
// of entries and problems are capitalised, and readers match them exactly.
std::string ExportJSON(const Export& e) {
  std::string out;
  jsonOut j(out);
  jsonRec r{j};
  j.beginObject();
  r.number("version", e.Version);
  r.text("title", e.Title);
  j.key("entries");
  if (e.Entries.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& en : e.Entries) jsonEntry(j, en);
    j.endArray();
  }
  j.key("nav");
  // The tree carries only IDs; titles and the other texts are found in "entries" under the same
  // ID.
  jsonNodes(j, e.Nav);
  j.key("groups");
  if (e.Groups.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& g : e.Groups) {
      j.beginObject();
      r.text("id", g.ID);
      r.text("title", g.Title);
      r.text("section", g.Section);
      r.number("order", g.Order);
      r.textOmit("icon", g.Icon);
      if (!g.Titles.empty()) r.textMap("titles", g.Titles);
      j.key("nav");
      jsonNodes(j, g.Nav);
      j.endObject();
    }
    j.endArray();
  }
  j.key("problems");
  if (e.Problems.empty()) {
    j.null();
  } else {
    j.beginArray();
    for (const auto& p : e.Problems) jsonProblem(j, p);
    j.endArray();
  }
  if (!e.Aliases.empty()) r.textMap("aliases", e.Aliases);
  j.endObject();
  return out;
}

}  // namespace vorn::engine::docs
