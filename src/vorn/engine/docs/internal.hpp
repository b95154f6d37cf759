// The registry's private state and the steps of its assembly, shared by the package's
// files only. Every producer adds its entries through add, the one add rule.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/docs.hpp"

namespace vorn::schema {
struct TypeDescriptor;
struct FieldDescriptor;
struct Value;
}  // namespace vorn::schema
namespace vorn::script::abi {
struct TypeRef;
struct Signature;
}  // namespace vorn::script::abi

namespace vorn::engine::docs {

// Front-matter data of a page made from a markdown record; never exported.
struct pageMeta {
  std::string group;
  bool ordered = false;
  std::vector<std::string> allow;
  int64_t bodyLine = 0;  // the file line of the body's first line; 0 when the body is empty
};

// One front-matter block with its body.
struct record {
  std::string id, title, parent, summary, group, groupTitle, groupIcon;
  int64_t groupOrder = 0;
  std::string icon;
  bool editorOnly = false;
  int64_t order = 0;
  bool ordered = false;
  std::vector<std::string> keys, searchNames, params, needs;
  std::string tryScene, trySelect, code, example, scope, severity;
  std::string body;
  int64_t line = 0;
  int64_t bodyLine = 0;  // the file line of the body's first line (after leading blank lines)
  std::vector<std::string> styleAllow;
  bool idSet = false;  // an `id` key was read (a later `code` then leaves it alone)

  core::errs::Status set(std::string_view key, std::string_view value);
};

// The lowered texts one entry is searched by, as ranges of the index's text.
struct searchSpan {
  uint32_t off = 0, len = 0;
};
struct searchRow {
  byteMask bytes;  // of every text below
  searchSpan tail, title, id;
  uint32_t names = 0, nameCount = 0;  // into searchIndex::names
  uint32_t parent = UINT32_MAX;       // the parent's place; UINT32_MAX for none
  uint32_t idLen = 0;
};
struct searchIndex {
  std::string text;
  std::vector<searchSpan> names;
  std::vector<searchRow> rows;
};

// One alias: its text (a view of the entry's ID) and the entry's place.
struct aliasRow {
  std::string_view text;
  size_t entry = 0;
};

struct State {
  std::vector<Entry> entries;
  // Each entry's place by its ID, as views of the IDs in the list: add rebuilds it
  // whenever the list moves its entries.
  std::unordered_map<std::string_view, size_t, core::strs::StringHash, std::equal_to<>> byID;
  core::strs::StringMap<std::vector<size_t>> children;
  core::strs::StringMap<size_t> keys;
  // The alias table sorted by text, as views of the entries' IDs: valid only while
  // aliasValid (an entry added after the index drops it, before the list can move).
  std::vector<aliasRow> alias;
  bool aliasValid = false;
  std::map<std::string, bool, std::less<>> builtin;
  std::map<std::string, module::Info, std::less<>> mods;
  core::strs::StringMap<pageMeta> meta;
  std::vector<Group> extra;
  std::map<std::string, std::string, std::less<>> evOwners;
  std::vector<Problem> problems;
  std::map<std::string, std::map<std::string, std::string>> groupT;
  std::optional<std::map<std::string, std::string>> navTasks, navReferences;
  NativeCheck native;
  searchIndex search;
  // An assembled registry builds its alias table and search index at their first use,
  // once, under this guard: only a search or a link needs them.
  bool indexPending = false;
  std::once_flag indexOnce;
  // Try scenes attached while the sources are read (entry ID, NUL, scene path), and where
  // each entry's try came from.
  std::set<std::string> trySeen;
  std::map<std::string, std::pair<module::DocSource, std::string>> trySources;

  const Entry* find(std::string_view id) const {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : &entries[it->second];
  }
  Entry* find(std::string_view id) {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : &entries[it->second];
  }
  const module::Info* mod(std::string_view id) const {
    auto it = mods.find(id);
    return it == mods.end() ? nullptr : &it->second;
  }
  bool builtinModule(std::string_view id) const {
    auto it = builtin.find(id);
    return it != builtin.end() && it->second;
  }
};

// ---- try pages ----
void tries(State& st, const module::DocSource& src);
void pageTry(State& st, const module::DocSource& src, const record& r);
void tryExtras(State& st, Entry& e, const module::DocSource& src, std::string_view scene);
void compileTries(State& st, const std::function<core::errs::Result<std::string>(std::string_view)>& compile);
bool readsInput(std::string_view script);
std::vector<std::string> extraKeys(std::string_view script);

// ---- the add rule and problems ----
void problem(State& st, std::string id, bool error, std::string message);
// Appends the entry unless its ID is taken ("declared twice, first by " + owner).
bool add(State& st, Entry&& e);

// ---- texts ----
// Unicode lower case of every character.
std::string lowerText(std::string_view s);
void appendLower(std::string& out, std::string_view s);
// Unicode white space removed at both ends.
std::string_view trimText(std::string_view s);
// Kind rank: function 0, type 1, method 2, field 3, const 4, enum 5, signal 6, module 7,
// page 8, code 9.
int kindRank(Kind k);
// The lines of a text split at "\n".
std::vector<std::string_view> splitLines(std::string_view s);
std::string joinLines(const std::vector<std::string_view>& lines, size_t from, size_t to);
// Lines read with "\r\n" as "\n".
std::string normalizeNewlines(std::string_view s);
// A slash path cleaned lexically.
std::string cleanPath(std::string_view p);

// ---- markdown (markdown.cpp) ----
bool isFence(std::string_view line);
bool isKey(std::string_view line);
bool opens(const std::vector<std::string_view>& lines, size_t i);
core::errs::Result<std::vector<record>> parseRecords(std::string_view text);
core::errs::Result<std::string> scalar(std::string_view value);
core::errs::Result<std::vector<std::string>> list(std::string_view value);
std::string heading(std::string_view body);
std::string summary(std::string_view body);
std::string trimMarker(std::string_view line);
std::string unwrap(std::string_view text);
std::vector<std::string> refs(std::string_view body);
std::vector<Snippet> snippets(std::string_view body);
// summary, refs and snippets in one pass over the body; a null output is not looked for.
void scanBody(std::string_view body, std::string* summaryOut, std::vector<std::string>* refsOut,
              std::vector<Snippet>* snippetsOut);
std::string collapseBlank(std::string text);

// ---- pages (pages.cpp) ----
void pages(State& st, const module::DocSource& src);
// Takes the record's texts (all but its ID and try) into the entry it makes.
void page(State& st, const std::string& owner, const std::string& file, const std::string& disk, record& r);
bool translationFile(std::string_view path);

// ---- script API (scriptapi.cpp) ----
std::string ownerOf(const State& st, std::string_view path,
                    const std::map<std::string, std::string, std::less<>>& owners);
std::string typeText(const script::abi::TypeRef& t);
std::string publicType(std::string_view typeText);
std::vector<Param> params(const std::vector<script::abi::TypeRef>& types, const std::vector<std::string>& names);
std::string signature(std::string_view head, const std::vector<Param>& ps, const script::abi::TypeRef* result);
void bindings(State& st, const script::bind::manifest::Manifest& m,
              const std::map<std::string, std::string, std::less<>>& owners);
void handles(State& st, const script::bind::manifest::Manifest& m,
             const std::map<std::string, std::string, std::less<>>& owners);
void hostSignals(State& st, const script::bind::manifest::Manifest& m,
                 const std::map<std::string, std::string, std::less<>>& owners);
void scriptEvents(State& st, const script::bind::manifest::Manifest& m);
void documentParams(State& st, Entry& e, const std::vector<std::string>& names);

// ---- components (components.cpp) ----
void components(State& st, const schema::Registry& types, const script::bind::manifest::Manifest* m);
void compMethods(State& st, const script::bind::manifest::Manifest& m);
std::string modulePage(State& st, std::string_view owner);
FieldInfo fieldInfo(const schema::TypeDescriptor& t, const schema::FieldDescriptor& f, const void* instance,
                    bool scriptNotes);
std::string rangeOf(bool hasMin, bool hasMax, std::string_view unit, double min, double max);
std::string formatValue(const schema::FieldDescriptor* f, const schema::Value& v);
std::string numberText(double v);
std::string numberText32(float v);
std::string exportName(std::string_view name);

// ---- value types (value_types.cpp) ----
void valueTypes(State& st, const script::bind::manifest::Manifest& m,
                const std::map<std::string, std::string, std::less<>>& owners);
void componentValueTypes(State& st, const schema::Registry& types);
std::string schemaFieldType(const schema::Registry& types, const schema::FieldDescriptor& f);

// ---- sections and settings (sections.cpp) ----
void projectSections(State& st, const std::vector<std::shared_ptr<const module::Section>>& sections);
void playerSettings(State& st, const std::vector<settings::Desc>& settings);
void related(State& st);

// ---- diagnostic codes (codes.cpp) ----
void codes(State& st, const std::function<void(std::string_view, DiagInfo&)>& diagnose);
DiagInfo diagInfo(std::string_view code, std::string_view fix,
                  const std::function<void(std::string_view, DiagInfo&)>& diagnose);
// Takes the record's body and search names into the entry it makes.
void codePage(State& st, const module::DocSource& src, const std::string& file, const std::string& disk, record& r);
void checkCodes(State& st);

// ---- project scripts (scripts.cpp) ----
void scripts(State& st, std::string_view project, const std::vector<ScriptSymbol>& symbols);
Kind scriptKind(std::string_view word);

// ---- index and navigation (registry.cpp, nav.cpp) ----
void indexEntries(State& st);
const std::vector<Group>& builtinGroups();
const Group* findGroup(const State& st, std::string_view id);
void declareGroup(State& st, const std::string& pageID, const Group& g);
std::vector<std::string> guideGroups(const State& st);
Node navNode(const State& st, std::string_view id);
// The aliases, sorted by text; buildAliases as a table of texts to IDs.
std::vector<aliasRow> aliasRows(const State& st);
std::map<std::string, std::string> buildAliases(const State& st);
// Builds the alias table the lookups read.
void indexAliases(State& st);
bool alphabeticalLess(const Entry& a, const Entry& b);

// ---- prose (prose.cpp) ----
struct paragraph {
  std::string raw;
  std::string text;
  int64_t line = 0;
};
std::string firstSentence(std::string_view s);
int64_t sentences(std::string_view s);
std::vector<paragraph> prose(std::string_view markdown);
std::string plainProse(std::string_view markdown);
std::string intro(std::string_view markdown);
bool verb(std::string_view s);
std::string spaced(std::string_view name);
void trimSelfDoc(Entry& e);

// ---- checks (checks.cpp) ----
bool runs(const State& st, size_t index, int depth);
std::vector<Problem> checkPages(const State& st, std::vector<Problem> list);

// ---- translations (translate.cpp) ----
void translations(State& st, const module::DocSource& src, const std::vector<std::string>& paths);
std::string lowerFirst(std::string_view s);
std::vector<std::string> codeBlocks(std::string_view body);
int64_t headingCount(std::string_view body);

// ---- search (search.cpp) ----
void buildSearch(State& st);
int64_t match(std::string_view c, std::string_view t);

// ---- style (style.cpp) ----
bool guide(const State& st, const Entry& e);

// ---- JSON (json.cpp) ----
// A compact JSON writer: keys in the order written, strings escaped as the export wants.
class jsonOut {
 public:
  explicit jsonOut(std::string& out) : out_(out) {}
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);
  void str(std::string_view s);
  void num(int64_t v);
  void boolean(bool v);
  void null();
  void base64(std::string_view bytes);

 private:
  void sep();
  std::string& out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace vorn::engine::docs
