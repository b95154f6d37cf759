// The registry's assembly order, the add rule, the index (summaries, links, snippets,
// parents, keys, sibling order and groups) and the lookups.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// ---- kinds --------------------------------------------------------------------------------

namespace {
// Indexed by the value of Kind: String reads a name by position and UnmarshalText turns the
// position back into a kind. The order must follow the enumerators, and a name put in the middle
// shifts those after it.
constexpr std::string_view kKindNames[] = {"page",   "module", "function", "type",  "field",
                                           "method", "signal", "code",     "const", "enum"};
}

// A value past the table still gets a readable name: 12 gives "kind12", which UnmarshalText does
// not read back.
std::string String(Kind k) {
  const auto n = size_t(k);
  if (n < std::size(kKindNames)) return std::string(kKindNames[n]);
  return "kind" + std::to_string(n);
}

// Matches the exact lowercase name, so "Page" is refused. On failure the output keeps its value.
errs::Status UnmarshalText(std::string_view text, Kind& out) {
  for (size_t i = 0; i < std::size(kKindNames); ++i)
    if (text == kKindNames[i]) {
      out = Kind(i);
      return {};
    }
  return std::unexpected(errs::Plain("unknown entry kind " + strs::Quote(text)));
}

// ---- the add rule -------------------------------------------------------------------------

void problem(State& st, std::string id, bool error, std::string message) {
  st.problems.push_back(Problem{std::move(id), error, std::move(message)});
}

// Appends an entry and indexes its ID; the first declaration of an ID wins. A refused entry is not
// moved from, and the problem names the owner of the first one.
bool add(State& st, Entry&& e) {
  if (const Entry* old = st.find(e.ID)) {
    problem(st, e.ID, true, "declared twice, first by " + old->Owner);
    return false;
  }
  // Must be asked before the append: a full list reallocates on push_back, and afterwards this can
  // no longer be told.
  const bool moves = st.entries.size() == st.entries.capacity();
  st.entries.push_back(std::move(e));
  st.aliasValid = false;
  if (!moves) {
    // The key has to come from the stored entry, because e has been moved from and the index holds
    // views of the IDs.
    st.byID.emplace(st.entries.back().ID, st.entries.size() - 1);
    return true;
  }
  // The IDs moved with their entries (a short one lives inside its string): index again.
  st.byID.clear();
  for (size_t i = 0; i < st.entries.size(); ++i) st.byID.emplace(st.entries[i].ID, i);
  return true;
}

// ---- the index ----------------------------------------------------------------------------

bool alphabeticalLess(const Entry& a, const Entry& b) {
  const std::string la = lowerText(a.Title), lb = lowerText(b.Title);
  if (la != lb) return la < lb;
  // IDs are unique, so equal titles still have a fixed order.
  return a.ID < b.ID;
}

namespace {

// Pages on a cycle of parents are unreachable from any root: the first of each cycle in
// registry order loses its parent and becomes a root, with a problem.
void regBreakCycles(State& st) {
  const size_t n = st.entries.size();
  std::vector<uint8_t> mark(n, 0);  // 0 unseen, 1 on the current walk, 2 done
  std::vector<size_t> walk;
  for (size_t start = 0; start < n; ++start) {
    if (mark[start]) continue;
    walk.clear();
    size_t i = start;
    for (;;) {
      mark[i] = 1;
      walk.push_back(i);
      const Entry& e = st.entries[i];
      if (e.Parent.empty()) break;
      auto it = st.byID.find(e.Parent);
      if (it == st.byID.end()) break;
      const size_t p = it->second;
      // The walk has met a chain that is already settled, so nothing above this point can lead
      // back to it.
      if (mark[p] == 2) break;
      if (mark[p] == 1) {
        // The cycle is the part of the walk from p on; cut it at its first entry.
        auto from = std::find(walk.begin(), walk.end(), p);
        // The walk may enter a cycle anywhere, so the smallest index is looked up. If entry 0
        // points to 2, and 2 and 1 point to each other, the walk is 0, 2, 1, the cycle is 2, 1,
        // and entry 1 is cut.
        size_t cut = *std::min_element(from, walk.end());
        Entry& c = st.entries[cut];
        std::string where = c.Location.Path.empty() ? std::string()
                                                    : " (" + c.Location.Path + " line " +
                                                          std::to_string(c.Location.Line) + ")";
        // The message quotes the parent, so it is built before the parent is cleared.
        problem(st, c.ID, true, "parent " + c.Parent + " leads back to this entry; the parents form a cycle" + where);
        c.Parent.clear();
        break;
      }
      i = p;
    }
    // Finished entries are not walked again, which keeps long chains from costing a full walk per
    // entry.
    for (size_t w : walk) mark[w] = 2;
  }
}

// Sorts each list of children. Those of a script module go by title; the rest go by Order, then
// kind, then title, and ties keep registry order.
void regSortChildren(State& st) {
  std::vector<std::pair<std::string, size_t>> byTitle;  // lowered title and entry
  for (auto& [parent, list] : st.children) {
    const Entry* p = st.find(parent);
    if (p != nullptr && p->Kind == Kind::Module && p->Group == "ref-script") {
      // Alphabetical (alphabeticalLess), each title lowered once rather than per comparison.
      byTitle.clear();
      for (size_t i : list) byTitle.emplace_back(lowerText(st.entries[i].Title), i);
      std::stable_sort(byTitle.begin(), byTitle.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return st.entries[a.second].ID < st.entries[b.second].ID;
      });
      for (size_t k = 0; k < list.size(); ++k) list[k] = byTitle[k].second;
      continue;
    }
    std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) {
      const Entry& x = st.entries[a];
      const Entry& y = st.entries[b];
      if (x.Order != y.Order) return x.Order < y.Order;
      if (x.Kind != y.Kind) return kindRank(x.Kind) < kindRank(y.Kind);
      return x.Title < y.Title;
    });
  }
}

// A root's group reaches 33 levels below it.
void regSpreadGroups(State& st) {
  // An explicit stack, so a deep tree does not deepen the call stack.
  std::vector<std::pair<size_t, int>> stack;
  for (size_t r = 0; r < st.entries.size(); ++r) {
    if (!st.entries[r].Parent.empty()) continue;
    const std::string group = st.entries[r].Group;
    stack.assign(1, {r, 0});
    while (!stack.empty()) {
      auto [i, depth] = stack.back();
      stack.pop_back();
      // In a chain p0, p1, p2 and so on, p32 is taken at depth 32 and still hands the group to
      // p33. At depth 33 p33 is skipped, so p34 keeps its own group.
      if (depth >= 33) continue;
      auto it = st.children.find(st.entries[i].ID);
      if (it == st.children.end()) continue;
      for (size_t c : it->second) {
        st.entries[c].Group = group;
        stack.emplace_back(c, depth + 1);
      }
    }
  }
}

}  // namespace

// Turns the finished list into lookups. Bodies are trimmed before they are scanned, so that a
// summary does not begin with the entry's own name. Parents are then checked, cycles cut, and last
// the children and keys are recorded. It needs the complete list, because a parent may be declared
// after its child.
void indexEntries(State& st) {
  for (Entry& e : st.entries) {
    if (e.Kind == Kind::Function || e.Kind == Kind::Field || e.Kind == Kind::Method || e.Kind == Kind::Signal)
      trimSelfDoc(e);
    // One pass over the body for its summary, references and code blocks.
    const bool sum = e.Summary.empty();
    std::vector<std::string> found;
    e.Snippets.clear();
    // A null summary pointer leaves a written summary as it is.
    scanBody(e.Body, sum ? &e.Summary : nullptr, &found, &e.Snippets);
    // Pages keep just the first sentence of the summary found; entries of other kinds keep what
    // the scan gave.
    if (sum && e.Kind == Kind::Page) e.Summary = firstSentence(e.Summary);
    for (auto& r : found)
      if (std::find(e.Links.begin(), e.Links.end(), r) == e.Links.end()) e.Links.push_back(std::move(r));
  }
  for (size_t i = 0; i < st.entries.size(); ++i) {
    Entry& e = st.entries[i];
    if (!e.Parent.empty() && !st.byID.contains(e.Parent)) {
      // A parent that does not exist is reported for pages alone; an entry of another kind quietly
      // becomes a root.
      if (e.Kind == Kind::Page) problem(st, e.ID, true, "parent " + e.Parent + " does not exist");
      e.Parent.clear();
    }
  }
  // Has to run before the children are recorded, or a cut entry would still be listed under its
  // former parent.
  regBreakCycles(st);
  for (size_t i = 0; i < st.entries.size(); ++i) {
    Entry& e = st.entries[i];
    if (!e.Parent.empty()) st.children[e.Parent].push_back(i);
    for (const auto& k : e.Keys) {
      auto [it, fresh] = st.keys.emplace(k, i);
      // The first entry to claim a key keeps it. The same entry naming a key twice is no problem.
      if (!fresh && it->second != i)
        problem(st, e.ID, true, "key " + strs::Quote(k) + " is already used by " + st.entries[it->second].ID);
    }
  }
  regSortChildren(st);
  regSpreadGroups(st);
}

// ---- assembly -----------------------------------------------------------------------------

module::DocSource EngineDocs() {
  // The resource tree lives as long as the program: a handle that owns nothing.
  std::shared_ptr<const vfs::Tree> all(&res::Files(), [](const vfs::Tree*) {});
  auto sub = vfs::SubTree(all, "docs");
  // Without a "docs" subtree the whole resource tree is the source.
  return module::DocSource{"engine", sub ? *sub : all, "engine/res/docs"};
}

// Gathers what Assemble reads. Bindings and types are held as plain pointers, so they must outlive
// the assembly; a null one skips its part, and without modules just the engine's docs are read.
Sources SourcesOf(const script::bind::manifest::Manifest* bindings, const schema::Registry* types,
                  const module::Manifest* modules) {
  Sources s;
  s.Bindings = bindings;
  s.Types = types;
  // The engine's docs go first, and Assemble reads the sources in this order, so a later page that
  // repeats the ID of an engine page is the one reported.
  s.Docs.push_back(EngineDocs());
  if (modules != nullptr) {
    s.Modules = modules->Modules;
    s.ScriptOwners = modules->ScriptOwners();
    s.Sections = modules->Sections();
    s.Settings = modules->Settings();
    s.EventOwners = modules->EventOwners;
    for (const auto& d : modules->Docs()) s.Docs.push_back(d);
  }
  return s;
}

// Builds the registry in an order that matters: the entries generated from bindings, types,
// settings, codes and scripts come first, since page records may extend them; then each source's
// pages and tries; and the index last, when the list is complete. Faults found on the way are
// collected as problems.
Registry Assemble(const Sources& src) {
  Registry reg;
  State& st = reg.state();
  // Entries are large: room for the engine's own (about 1,400) and a project's, so that
  // growing the list does not move every entry several times over.
  st.entries.reserve(2048 + src.Scripts.size());
  for (const auto& m : src.Modules) {
    st.builtin[m.ID] = m.Builtin;
    st.mods[m.ID] = m;
  }
  {
    Entry e;
    e.ID = "vorn/builtin";
    e.Kind = Kind::Module;
    e.Owner = "script";
    e.Group = "ref-script";
    e.Title = "Builtin types";
    // Puts it before roots of order 0 and up in Roots; GroupRoots ranks it by its ID instead.
    e.Order = -1;
    e.Location.Stub = "stub:vorn/builtin.vns";
    add(st, std::move(e));
  }
  {
    Entry e;
    e.ID = "diagnostics";
    e.Kind = Kind::Page;
    e.Owner = "script";
    e.Group = "diagnostics";
    e.Title = "Diagnostics";
    e.Body = "Every code the compiler, the script runtime and the engine report, with what it means and how to fix it.";
    add(st, std::move(e));
  }
  if (src.Bindings != nullptr) {
    bindings(st, *src.Bindings, src.ScriptOwners);
    valueTypes(st, *src.Bindings, src.ScriptOwners);
    handles(st, *src.Bindings, src.ScriptOwners);
    hostSignals(st, *src.Bindings, src.ScriptOwners);
  }
  st.evOwners = src.EventOwners;
  if (src.Types != nullptr) {
    components(st, *src.Types, src.Bindings);
    componentValueTypes(st, *src.Types);
  }
  if (src.Bindings != nullptr) {
    compMethods(st, *src.Bindings);
    scriptEvents(st, *src.Bindings);
  }
  projectSections(st, src.Sections);
  playerSettings(st, src.Settings);
  codes(st, src.Diagnose);
  scripts(st, src.Project, src.Scripts);
  for (const auto& d : src.Docs) {
    pages(st, d);
    tries(st, d);
  }
  st.trySeen.clear();
  checkCodes(st);
  compileTries(st, src.CompileTry);
  // Waits for the last source, so that a page may name a parent from any of them.
  indexEntries(st);
  related(st);
  // The alias table and the search index wait for their first reader (Registry::index).
  st.indexPending = true;
  return reg;
}

Registry FromManifest(const script::bind::manifest::Manifest* bindings, const schema::Registry* types,
                      const module::Manifest* modules) {
  return Assemble(SourcesOf(bindings, types, modules));
}

// ---- lookups ------------------------------------------------------------------------------

Registry::Registry() : st_(std::make_unique<State>()) {}
// Defaulted where State is a complete type, as unique_ptr needs in order to destroy it. A registry
// that was moved from holds no state, so it may be destroyed or assigned to, but not asked.
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;
Registry::~Registry() = default;

int64_t Registry::Len() const { return int64_t(st_->entries.size()); }
// Copies the whole list; Entries lends it instead.
std::vector<Entry> Registry::All() const { return st_->entries; }
const std::vector<Entry>& Registry::Entries() const { return st_->entries; }
// The pointer leads into the entry list and is null for an unknown ID. Adding an entry may move
// the list and leave it dangling.
const Entry* Registry::Find(std::string_view id) const { return st_->find(id); }

std::optional<Entry> Registry::Get(std::string_view id) const {
  if (const Entry* e = st_->find(id)) return *e;
  return std::nullopt;
}

std::optional<Entry> Registry::ByKey(std::string_view key) const {
  auto it = st_->keys.find(key);
  if (it == st_->keys.end()) return std::nullopt;
  return st_->entries[it->second];
}

// "key:Jump" looks up a key and "ref:guide/a" an ID; text with neither prefix is taken as an ID.
std::optional<Entry> Registry::Resolve(std::string_view ref) const {
  if (ref.starts_with("key:")) return ByKey(ref.substr(4));
  if (ref.starts_with("ref:")) ref.remove_prefix(4);
  return Get(ref);
}

// Copies in the order set by the index; an unknown ID and an entry without children both give an
// empty list.
std::vector<Entry> Registry::Children(std::string_view id) const {
  std::vector<Entry> out;
  auto it = st_->children.find(id);
  if (it == st_->children.end()) return out;
  out.reserve(it->second.size());
  for (size_t i : it->second) out.push_back(st_->entries[i]);
  return out;
}

namespace {
bool regRootLess(const Entry& a, const Entry& b) {
  if (a.Order != b.Order) return a.Order < b.Order;
  return a.Title < b.Title;
}
// Puts the builtin types first and the events second, ahead of the other script roots, which
// follow by title.
int regScriptRootRank(std::string_view id) { return id == "vorn/builtin" ? 0 : id == "events" ? 1 : 2; }
}  // namespace

// A root is an entry with no parent, which includes those whose parent was missing or cut.
std::vector<Entry> Registry::Roots() const {
  std::vector<Entry> out;
  for (const Entry& e : st_->entries)
    if (e.Parent.empty()) out.push_back(e);
  std::stable_sort(out.begin(), out.end(), regRootLess);
  return out;
}

// The script group has its own order; other groups are sorted as in Roots.
std::vector<Entry> Registry::GroupRoots(std::string_view group) const {
  std::vector<Entry> out;
  for (const Entry& e : st_->entries)
    if (e.Parent.empty() && e.Group == group) out.push_back(e);
  if (group == "ref-script") {
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
      const int ra = regScriptRootRank(a.ID), rb = regScriptRootRank(b.ID);
      if (ra != rb) return ra < rb;
      return alphabeticalLess(a, b);
    });
  } else {
    std::stable_sort(out.begin(), out.end(), regRootLess);
  }
  return out;
}

std::vector<Problem> Registry::Problems() const { return st_->problems; }

// Maps each key to the plain text of its entry's body, so two keys of one entry give the same text
// twice.
std::map<std::string, std::string> Registry::Keywords() const {
  std::map<std::string, std::string> out;
  for (const auto& [k, i] : st_->keys) out[k] = Plain(st_->entries[i].Body);
  return out;
}

void Registry::SetNativeCheck(NativeCheck check) { st_->native = std::move(check); }

// Builds the alias table and the search index on first use. Should the build throw, call_once
// stays open and the next caller tries again.
void Registry::index() const {
  if (!st_->indexPending) return;
  // Readers on several threads may meet here: one builds, the others wait for it.
  std::call_once(st_->indexOnce, [this] {
    // The method is const, but the constness of the pointer does not reach the state behind it, so
    // it can be filled in here.
    State& st = *st_;
    indexAliases(st);
    buildSearch(st);
  });
}

}  // namespace vorn::engine::docs
