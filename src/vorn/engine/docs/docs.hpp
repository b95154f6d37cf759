// The documentation registry: every documentation entry of the engine and of the project
// at hand in one collection. Assemble builds it once from the engine's registries (the
// bindings manifest, the type registry, the modules' sections, settings and diagnostic
// codes) and from the markdown pages of the documentation sources; after that it is
// only read: by the editor, the agents' documentation tools and the docs tool.
//
// Rules:
//  1. Assembly never fails. Everything wrong with the documentation is a Problem (an
//     entry ID, an error flag, a message) and assembly goes on.
//  2. The first entry with an ID wins; later ones are reported and dropped.
//  3. Everything the lookups cache is built at the end of assembly, but for the alias
//     table and the lowered search texts, which the first search or link builds once
//     under a guard. Const members never write unguarded state, so one assembled
//     registry may be read from several threads at once. The non-const steps after
//     assembly (Localize, SetNavigationIcons, SetNativeCheck) run before it is shared.
//  4. Listings that would otherwise have no particular order come out sorted, so the
//     export and the checks of the same inputs are byte-identical.
//  5. Trees and parent chains are walked with explicit stacks and depth limits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/docs/democheck/democheck.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::schema {
class Registry;
}
namespace vorn::i18n {
class Bundle;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::engine::module {
class Manifest;
struct Section;
}  // namespace vorn::engine::module

namespace vorn::engine::docs {

// ---- records ----------------------------------------------------------------------------

enum class Kind : uint8_t {
  Page = 0,
  Module = 1,
  Function = 2,
  Type = 3,
  Field = 4,
  Method = 5,
  Signal = 6,
  Code = 7,
  Const = 8,
  Enum = 9,
};
// The kind's name ("page", "module", …); "kind" and the number above 9.
std::string String(Kind k);
// The name as the export writes it.
inline std::string MarshalText(Kind k) { return String(k); }
// Reads exactly one of the ten names; "unknown entry kind %q" otherwise.
core::errs::Status UnmarshalText(std::string_view text, Kind& out);

struct Param {
  std::string Name;
  std::string Type;  // the public type text
};

struct Location {
  std::string Path{};    // "file:line" of a binding, owner + ":" + file of a page
  int64_t Line = 0;      // 1-based; 0 when absent
  std::string Stub{};    // "stub:" + script module path + ".vns"
  std::string Symbol{};  // the key of the declaration inside that stub
  std::string Source{};  // the page's file on disk
};

struct Problem {
  std::string ID;
  bool Error = false;
  std::string Message;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// One fenced code block of a body.
struct Snippet {
  std::string Lang;
  std::string Code;
  bool Run = false;
  bool Check = false;
  int64_t Line = 0;  // of the opening fence within the body, 1-based
  friend bool operator==(const Snippet&, const Snippet&) = default;
};

// Reference data of a component field, a section field or a player setting.
struct FieldInfo {
  std::string Label;
  std::string Type;
  std::string Default;
  std::string Range;
  std::vector<std::string> Notes;
  int64_t Index = 0;
  bool Runtime = false;
};

// Reference data of a component.
struct ComponentInfo {
  std::string Category;
  std::string Module;
  std::string Space;  // "2D", "3D" or empty
  bool Unique = false;
  std::vector<std::string> Requires;
  std::string Create;
  std::vector<std::string> Events;
};

// A further file of a diagnostic example.
struct DiagFile {
  std::string Path;
  std::string Bad;
  std::string Good;
};

// The diagnostic record of a code entry.
struct DiagInfo {
  std::string Phase;
  std::string Fix;
  std::string File;
  std::string Bad;
  std::string Good;
  std::vector<DiagFile> Files;
  std::string Why;
  std::string Severity;
  std::string At;
  int64_t Line = 0, Col = 0, EndLine = 0, EndCol = 0;
  std::string Message;
  std::string Example;
  std::string ExampleFile;
  std::string ExampleScript;
};

// One entry's text in one language.
struct Translation {
  std::string Title;
  std::string Summary;
  std::string Body;
  std::string Fix;
  std::string Why;
  std::string Source;
  int64_t Line = 0;
};

// The exported source project of a try example (filled by the docs runtime's export).
struct TrySource {
  std::string EntryScene;
  std::map<std::string, std::string> Files;  // path to bytes
  std::vector<std::string> Modules;
  std::vector<std::string> AssetRefs;
};

// What a documentation file tree on disk can tell of one path without following a link;
// a tree that offers it gets its links and irregular files refused by the try-source
// export. Trees built into the executable hold neither, so they need not offer it.
enum class SourceFileType : uint8_t { Regular, Folder, Link, Other };
struct SourceStat {
  SourceFileType Type = SourceFileType::Regular;
  int64_t Size = 0;
};
class SourceStatTree {
 public:
  virtual ~SourceStatTree() = default;
  virtual core::errs::Result<SourceStat> StatSource(std::string_view path) const = 0;
};

// The stable identifier of a generated file of a try source: the first 16 bytes of the
// SHA-256 of "vorn/docs/source/v1/" + owner + "/" + scene + "/" + file.
core::ids::AssetID trySourceID(const module::DocSource& src, std::string_view scene, std::string_view file);
// One file of a try's assets folder: a regular file of at most 16 MiB.
core::errs::Result<vfs::Bytes> readTrySource(const vfs::Tree& tree, std::string_view name);
// The package a script source declares ("invalid example script package: " + name when it
// does not parse or declares none).
core::errs::Result<std::string> trySourceScriptPackage(std::string_view name, std::string_view source);

// One documented declaration of a project script.
struct ScriptSymbol {
  std::string Package;
  std::string Container;
  std::string Name;
  std::string Kind;
  std::string Signature;
  std::string Doc;
  std::string Path;
  int64_t Line = 0;
};

// One documented thing.
struct Entry {
  std::string ID;
  std::string Parent;
  docs::Kind Kind = docs::Kind::Page;
  std::string Owner;
  std::string Group;
  std::string Title;
  std::string Summary;
  std::string Body;
  std::string Signature;
  std::vector<docs::Param> Params;
  std::string Example;
  docs::Location Location;
  std::vector<std::string> Links;
  std::vector<std::string> Keys;
  std::vector<std::string> SearchNames;
  std::vector<std::string> Requires;
  std::vector<docs::Snippet> Snippets;
  int64_t Order = 0;
  std::optional<FieldInfo> Field;
  std::optional<ComponentInfo> Component;
  bool ValueType = false;
  std::vector<std::string> Related;
  std::string Try;
  std::string TrySelect;
  std::string TryScript;
  std::string TryCode;
  bool Input = false;
  std::vector<std::string> TryKeys;
  std::map<std::string, std::string> TryPrefabs;
  std::string TryArtifacts;  // bytes
  std::optional<docs::TrySource> TrySource;
  std::optional<democheck::Contract> Demo;  // the component's demo contract
  std::string Icon;
  bool EditorOnly = false;
  std::optional<DiagInfo> Diag;
  std::map<std::string, Translation> Translations;
};

// A navigation group.
struct Group {
  std::string ID;
  std::string Title;
  std::string Section;  // "start", "guides" or "reference"
  int64_t Order = 0;
  std::string Icon;
  std::map<std::string, std::string> Titles;  // language to translated title
};

// The navigation tree under one entry.
struct Node {
  std::string ID;
  std::vector<Node> Children;
};

// A group with the navigation trees of its root entries.
struct GroupNav : Group {
  std::vector<Node> Nav;
};

// The whole registry as one document (version 2).
struct Export {
  int64_t Version = 2;
  std::string Title;
  std::vector<Entry> Entries;
  std::vector<Node> Nav;
  std::vector<GroupNav> Groups;
  std::vector<Problem> Problems;
  std::map<std::string, std::string> Aliases;
};

// The export as the docs tool writes it: compact JSON, map keys sorted, absent lists and
// maps as null, bytes as standard base64, and "<", ">", "&", U+2028 and U+2029 escaped.
std::string ExportJSON(const Export& e);

// What an assembly reads. The pointers must outlive the call of Assemble.
struct Sources {
  const script::bind::manifest::Manifest* Bindings = nullptr;  // absent: no script reference
  const schema::Registry* Types = nullptr;                      // frozen; absent: no components
  std::vector<module::Info> Modules;
  std::vector<module::DocSource> Docs;  // the engine's own first
  std::map<std::string, std::string, std::less<>> ScriptOwners;
  std::string Project;
  std::vector<ScriptSymbol> Scripts;
  std::vector<std::shared_ptr<const module::Section>> Sections;
  std::vector<settings::Desc> Settings;
  std::map<std::string, std::string, std::less<>> EventOwners;
  // Fills the position and message of a code's reproduced example; absent: not reproduced.
  std::function<void(std::string_view code, DiagInfo& info)> Diagnose;
  // Compiles a try script into its code text; absent: tries are not compiled.
  std::function<core::errs::Result<std::string>(std::string_view source)> CompileTry;
};

// Parses a native (C++) code block; empty when it parses, else the reason. The docs
// tool installs one that runs the compiler; without one, native blocks are not parsed.
using NativeCheck = std::function<std::string(std::string_view code)>;

// One search hit: the entry's place in registry order and its score.
struct Hit {
  size_t Index = 0;
  int64_t Score = 0;
};
// Reusable buffers of Rank: a warm scratch makes a ranking allocate nothing.
// The bytes a text holds, folded to 128 bits: a query can match a text (equal, prefix,
// inside or as a subsequence) only when the text holds every byte of the query.
struct byteMask {
  uint64_t lo = 0, hi = 0;
  void add(std::string_view s) {
    for (unsigned char c : s) (c & 64 ? hi : lo) |= uint64_t(1) << (c & 63);
  }
  bool covers(const byteMask& q) const { return (q.lo & ~lo) == 0 && (q.hi & ~hi) == 0; }
  byteMask& operator|=(const byteMask& o) {
    lo |= o.lo;
    hi |= o.hi;
    return *this;
  }
};

struct SearchScratch {
  std::string Query;
  std::vector<std::string_view> Words;
  std::vector<byteMask> Masks;  // the bytes of each word
  std::vector<Hit> Hits;
};

struct State;

class Registry {
 public:
  // An empty registry; Assemble makes the real ones.
  Registry();
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;
  ~Registry();

  // ---- lookups (copies; nothing here changes the registry) ----
  int64_t Len() const;
  std::vector<Entry> All() const;
  std::optional<Entry> Get(std::string_view id) const;
  std::optional<Entry> ByKey(std::string_view key) const;
  // "key:" + key, else the ID after one leading "ref:".
  std::optional<Entry> Resolve(std::string_view ref) const;
  // A view of the entry with that ID, valid while the registry lives; null for none.
  const Entry* Find(std::string_view id) const;
  // The entries in registry order, as views.
  const std::vector<Entry>& Entries() const;
  std::vector<Entry> Children(std::string_view id) const;
  std::vector<Entry> Roots() const;
  std::vector<Entry> GroupRoots(std::string_view group) const;
  // The problems recorded while assembling, in the order found.
  std::vector<Problem> Problems() const;
  // Every key to the plain text of the body of the entry that declares it.
  std::map<std::string, std::string> Keywords() const;

  // ---- navigation ----
  std::vector<Group> Groups() const;
  std::vector<GroupNav> GroupNavigation() const;
  // Alias text to entry ID.
  std::map<std::string, std::string> Aliases() const;
  // A code reference: an ID, "ref:" or "key:" reference, or an alias; "()" and blanks
  // around it are dropped.
  std::optional<Entry> Link(std::string_view text) const;
  void SetNavigationIcons(std::optional<std::map<std::string, std::string>> tasks,
                          std::optional<std::map<std::string, std::string>> references);
  std::string NavigationTaskIcon(std::string_view id) const;
  std::string NavigationReferenceIcon(std::string_view id) const;

  // ---- composition, export and checks ----
  // The page with the pages below it as one markdown text; empty for an unknown ID.
  std::string Compose(std::string_view id) const;
  // The whole registry; its problems are those of Check(false), which compiles native
  // code blocks, unless checked is false (a site build needs no findings).
  docs::Export Export(std::string_view title, bool checked = true) const;
  // Every documentation problem, errors first, then by ID.
  std::vector<Problem> Check(bool strict) const;
  // The style lint (DOC010 to DOC023).
  std::vector<Problem> StyleProblems(bool strict) const;
  void SetNativeCheck(NativeCheck check);
  // The try of an entry (read from src, its scene at scene) as a source project of its
  // own, checked by checkTrySource.
  core::errs::Result<docs::TrySource> exportTrySource(const module::DocSource& src, std::string_view scene,
                                                      const Entry& e) const;
  // Checks a try's source project against the budget and its own metadata, and sets the
  // modules it needs and the assets it references.
  core::errs::Status checkTrySource(docs::TrySource& r) const;

  // ---- search ----
  // The best entries for a query, best first; a limit of zero or less gives all.
  std::vector<Entry> Search(std::string_view query, int64_t limit) const;
  // The ranking behind Search, into the scratch's Hits.
  void Rank(std::string_view query, int64_t limit, SearchScratch& scratch) const;

  // ---- translations ----
  // Catalogue translations of one language: translate(key, english) gives the
  // catalogue's text, or the English text when there is none.
  void Localize(std::string_view lang,
                const std::function<std::string(std::string_view key, std::string_view en)>& translate);
  // The file translations of one language checked against their English pages.
  std::vector<Problem> LangProblems(std::string_view lang, bool strict) const;

  State& state() { return *st_; }
  const State& state() const { return *st_; }

 private:
  // Builds the alias table and the search index of an assembled registry, once.
  void index() const;
  std::unique_ptr<State> st_;
};

// ---- assembly ---------------------------------------------------------------------------

// What the registry offers for one component's demo.
struct ComponentDemo {
  std::string ID, DocumentID;
  std::string Scene;     // the entry's ID and "/try" when it has a try scene
  std::string Identity;  // the try identity of its payload when it has a try scene
  std::vector<std::string> Fields;  // its field entries' IDs, ascending
};
// One record per component entry, sorted by ID.
std::vector<ComponentDemo> ComponentDemos(const Registry& reg);
// Every component's one contract checked against what the registry offers (and probed
// through the runner when one is given); the registry's error problems join the report's
// errors, so any assembly error fails it.
democheck::Report CheckComponentDemos(const Registry& reg, democheck::Runner* runner);
// The try identity: the SHA-256 of the compact JSON of the entry's scene, selection,
// script, compiled code, prefabs and artifacts, as 64 lowercase hexadecimal digits.
std::string TryIdentity(const Entry& e);

// The engine's own documentation source: the "docs" folder of its resources.
module::DocSource EngineDocs();
// The sources of a build: the engine's source, then the modules' sources, with the
// modules, owners, sections and settings of the module manifest (which may be absent).
Sources SourcesOf(const script::bind::manifest::Manifest* bindings, const schema::Registry* types,
                  const module::Manifest* modules);
Registry Assemble(const Sources& src);
Registry FromManifest(const script::bind::manifest::Manifest* bindings, const schema::Registry* types,
                      const module::Manifest* modules);

// Localize for every language of the bundle but English, with the bundle's texts.
void LocalizeCatalogues(Registry& reg, const i18n::Bundle& bundle);

// ---- markdown, used outside the registry too ---------------------------------------------

// The text without code fences, links reduced to their labels.
std::string Plain(std::string_view markdown);
// The text without the scene check blocks that the documentation checks load.
std::string HideChecks(std::string_view markdown);
// The doc text without a leading repetition of the name before a verb.
std::string TrimSelf(std::string_view name, std::string_view doc);
// The number of words of the opening paragraph.
int64_t IntroWords(std::string_view markdown);

}  // namespace vorn::engine::docs
