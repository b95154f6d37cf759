// The documentation checks: the assembly's problems, the rules on hand-written root pages
// and on modules, the style lint, and the rules every entry must meet (links that
// resolve, runnable examples where the script reference promises them, bodies and
// summaries), sorted errors first.
#include <algorithm>
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

// Tells whether an entry has a runnable script example, either its own or, for a page, one in an
// entry below it. A snippet marked only as checked counts on module entries alone.
bool runs(const State& st, size_t index, int depth) {
  const Entry& e = st.entries[index];
  for (const Snippet& s : e.Snippets)
    if (s.Lang == "vns" && (s.Run || (s.Check && e.Kind == Kind::Module))) return true;
  // The depth limit also ends the walk when pages form a parent cycle, which would otherwise
  // recurse without end.
  if (e.Kind != Kind::Page || depth > 32) return false;
  auto it = st.children.find(e.ID);
  if (it == st.children.end()) return false;
  for (size_t c : it->second)
    if (runs(st, c, depth + 1)) return true;
  return false;
}

// Takes the list by value, so Check extends a copy and the stored problems stay unchanged between
// calls.
std::vector<Problem> checkPages(const State& st, std::vector<Problem> list) {
  std::string guides;
  for (const auto& g : guideGroups(st)) guides += (guides.empty() ? "" : ", ") + g;
  for (const Entry& e : st.entries) {
    if (e.Kind != Kind::Page || !e.Parent.empty()) continue;
    auto meta = st.meta.find(e.ID);
    if (meta == st.meta.end()) continue;
    const std::string& group = meta->second.group;
    if (group.empty()) {
      list.push_back({e.ID, true, "root page has no group; add group: one of " + guides});
    } else {
      const Group* g = findGroup(st, group);
      // Groups of the reference section are refused for root pages, except ref-cli and
      // ref-formats.
      if (g == nullptr || (g->Section == "reference" && group != "ref-cli" && group != "ref-formats"))
        list.push_back({e.ID, true, "group " + group + " is not a guide group (" + guides + ")"});
    }
    if (!meta->second.ordered) list.push_back({e.ID, true, "root page has no order"});
  }
  // A missing DisplayName is an error for a built-in module and a warning for others.
  for (const auto& [id, info] : st.mods)
    if (info.DisplayName.empty()) list.push_back({"module/" + id, st.builtinModule(id), "module has no DisplayName"});
  return list;
}

std::vector<Problem> Registry::Check(bool strict) const {
  const State& st = *st_;
  std::vector<Problem> list = checkPages(st, st.problems);
  auto style = StyleProblems(strict);
  list.insert(list.end(), style.begin(), style.end());
  for (size_t i = 0; i < st.entries.size(); ++i) {
    const Entry& e = st.entries[i];
    for (const auto& link : e.Links)
      if (!st.byID.contains(link)) list.push_back({e.ID, true, "broken link ref:" + link});
    const bool engineOwned = e.Owner == "script" || st.builtinModule(e.Owner);
    // The example rule covers engine-owned script pages without keys and modules of the ref-script
    // group.
    if (engineOwned && ((e.Kind == Kind::Page && e.Group == "script" && e.Keys.empty()) ||
                        (e.Kind == Kind::Module && e.Group == "ref-script")) &&
        !runs(st, i, 0))
      list.push_back({e.ID, true, "has no runnable example (an ```vns run block)"});
    if (e.Kind == Kind::Function || e.Kind == Kind::Method) {
      if (trimText(e.Body).empty()) {
        // Missing documentation is an error only in strict mode and only for an owner that is
        // named and not built in; otherwise it is a warning.
        const bool err = strict && !e.Owner.empty() && !st.builtinModule(e.Owner);
        list.push_back({e.ID, err, "has no documentation"});
        // Skips the summary rule, so an undocumented function does not get a second complaint
        // about its empty summary.
        continue;
      }
    }
    if (e.Kind != Kind::Module && e.Summary.empty()) list.push_back({e.ID, false, "empty summary"});
  }
  // Errors first, then by id. The sort is stable, so several problems of one entry and severity
  // keep the order in which they were found.
  std::stable_sort(list.begin(), list.end(), [](const Problem& a, const Problem& b) {
    if (a.Error != b.Error) return a.Error;
    return a.ID < b.ID;
  });
  return list;
}

}  // namespace vorn::engine::docs
