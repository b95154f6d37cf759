// Navigation: the built-in and page-declared groups in their order, the trees under each
// group's roots, the alias table that turns short code references into entries, and the
// navigation icon tables.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

// Built once on first use and never changed, so references and pointers into it stay valid for the
// rest of the run. Orders are compared only within a section, and the gaps leave room for page
// groups: a guides group with order 50 lands between Gameplay and Rendering.
const std::vector<Group>& builtinGroups() {
  static const std::vector<Group> groups = {
      {"start", "Getting started", "start", 0, "play.start", {}},
      {"editor", "Editor", "guides", 10, "panel.inspector", {}},
      {"script", "Vorn Script", "guides", 20, "file.script", {}},
      {"scenes", "Scenes & Prefabs", "guides", 30, "file.prefab", {}},
      {"gameplay", "Gameplay", "guides", 40, "cat.game", {}},
      {"rendering", "Rendering", "guides", 60, "cat.rendering", {}},
      {"extending", "Extending Vorn", "guides", 70, "cat.scripts", {}},
      {"tools", "Tools & Agents", "guides", 80, "panel.console", {}},
      {"ref-script", "Script API", "reference", 100, "code.block", {}},
      {"components", "Components", "reference", 110, "node.empty", {}},
      {"ref-settings", "Project settings", "reference", 120, "panel.settings", {}},
      {"diagnostics", "Diagnostics", "reference", 130, "panel.problems", {}},
      {"ref-cli", "CLI", "reference", 140, "panel.console", {}},
      {"ref-formats", "File formats", "reference", 145, "file.data", {}},
      {"project", "Project", "reference", 150, "file.folder", {}},
  };
  return groups;
}

// Looks at the built-in groups first, then at those declared by pages. A pointer into the extra
// list is good only until the next group is added there, since growth may move the elements.
const Group* findGroup(const State& st, std::string_view id) {
  for (const Group& g : builtinGroups())
    if (g.ID == id) return &g;
  for (const Group& g : st.extra)
    if (g.ID == id) return &g;
  return nullptr;
}

// The first declaration of an ID wins. Repeating it with the same title, section, order and icon
// is silent, so several pages may carry the same group; a difference is reported against the page
// and the earlier values stay. This also keeps IDs in the extra list unique.
void declareGroup(State& st, const std::string& pageID, const Group& g) {
  if (const Group* old = findGroup(st, g.ID)) {
    if (old->Title != g.Title || old->Section != g.Section || old->Order != g.Order || old->Icon != g.Icon)
      problem(st, pageID, true, "group " + g.ID + " is already declared with another title or order");
    return;
  }
  st.extra.push_back(g);
}

namespace {
// Any section other than start and guides, including an unknown one, sorts last together with
// reference.
int navSectionRank(std::string_view s) { return s == "start" ? 0 : s == "guides" ? 1 : 2; }

// Works on copies, so filling in the translated titles leaves the shared built-in list alone. The
// stable sort settles ties: with equal section and order, built-in groups come before page groups,
// and page groups keep the order of their declaration.
std::vector<Group> navGroups(const State& st) {
  std::vector<Group> out = builtinGroups();
  out.insert(out.end(), st.extra.begin(), st.extra.end());
  for (Group& g : out)
    if (auto it = st.groupT.find(g.ID); it != st.groupT.end()) g.Titles = it->second;
  std::stable_sort(out.begin(), out.end(), [](const Group& a, const Group& b) {
    const int ra = navSectionRank(a.Section), rb = navSectionRank(b.Section);
    if (ra != rb) return ra < rb;
    return a.Order < b.Order;
  });
  return out;
}
}  // namespace

std::vector<Group> Registry::Groups() const { return navGroups(*st_); }

std::vector<std::string> guideGroups(const State& st) {
  std::vector<std::string> out;
  for (const Group& g : navGroups(st))
    if (g.Section != "reference") out.push_back(g.ID);
  return out;
}

Node navNode(const State& st, std::string_view id) {
  // Built with an explicit stack: nodes 33 levels below the start have no children.
  Node root{std::string(id), {}};
  struct frame {
    Node* node;
    int depth;
  };
  std::vector<frame> stack{{&root, 0}};
  while (!stack.empty()) {
    frame f = stack.back();
    stack.pop_back();
    // The depth limit also ends the walk when parents form a loop, which would otherwise grow the
    // tree without end.
    if (f.depth > 32) continue;
    auto it = st.children.find(f.node->ID);
    if (it == st.children.end()) continue;
    f.node->Children.reserve(it->second.size());
    for (size_t c : it->second) f.node->Children.push_back(Node{st.entries[c].ID, {}});
    // Pointers to the children are taken only after all of them have been added, and each node is
    // expanded once, so its vector does not move again while they wait on the stack. The stack
    // changes the order of the work, not the order of the children.
    for (Node& c : f.node->Children) stack.push_back({&c, f.depth + 1});
  }
  return root;
}

std::vector<GroupNav> Registry::GroupNavigation() const {
  std::vector<GroupNav> out;
  for (const Group& g : navGroups(*st_)) {
    auto roots = GroupRoots(g.ID);
    if (roots.empty()) continue;
    GroupNav gn;
    // Copies just the Group part of the navigation record, leaving its node list to be filled
    // next. Groups without roots were skipped above, so none appears empty.
    static_cast<Group&>(gn) = g;
    for (const Entry& r : roots) gn.Nav.push_back(navNode(*st_, r.ID));
    out.push_back(std::move(gn));
  }
  return out;
}

// The returned texts point into the entries' IDs, so the rows are valid only while the entries
// stay unchanged. For a Type with ID "api/a.b.C" the candidates are "a.b.C", "b.C" and "C"; three
// is the most an entry can have, which is the size of the small array below.
std::vector<aliasRow> aliasRows(const State& st) {
  // Every entry's candidates as views of its ID, each once per entry, sorted by text: a
  // text claimed by exactly one entry is an alias.
  std::vector<aliasRow> claims;
  claims.reserve(st.entries.size() * 2);
  for (size_t i = 0; i < st.entries.size(); ++i) {
    const Entry& e = st.entries[i];
    const std::string_view id = e.ID;
    std::string_view mine[3];
    size_t n = 0;
    auto claim = [&](std::string_view c) {
      // A text that is itself an entry's ID is never claimed, so an alias cannot hide a real
      // entry.
      if (c.empty() || c == id || st.byID.contains(c)) return;
      // For "api/a.C" the cuts after the first and the last dot both give "C". Counted twice, it
      // would look like a clash between two entries and be dropped below.
      for (size_t k = 0; k < n; ++k)
        if (mine[k] == c) return;
      mine[n++] = c;
      claims.push_back(aliasRow{c, i});
    };
    if (const size_t slash = id.rfind('/'); slash != std::string_view::npos && slash + 1 < id.size())
      claim(id.substr(slash + 1));
    const bool dotted = id.find('.') != std::string_view::npos;
    if (dotted && (e.Kind == Kind::Function || e.Kind == Kind::Type || e.Kind == Kind::Field || e.Kind == Kind::Method))
      claim(id.substr(id.find('.') + 1));
    if (dotted && e.Kind == Kind::Type) claim(id.substr(id.rfind('.') + 1));
  }
  std::sort(claims.begin(), claims.end(), [](const aliasRow& a, const aliasRow& b) {
    return a.text != b.text ? a.text < b.text : a.entry < b.entry;
  });
  size_t kept = 0;
  for (size_t i = 0; i < claims.size();) {
    size_t j = i + 1;
    while (j < claims.size() && claims[j].text == claims[i].text) ++j;
    // Keeps a run of one and drops longer runs entirely: if two entries claim "move", neither gets
    // it. Kept rows are written to the front of the same vector, never ahead of the reading
    // position.
    if (j == i + 1) claims[kept++] = claims[i];
    i = j;
  }
  claims.resize(kept);
  return claims;
}

std::map<std::string, std::string> buildAliases(const State& st) {
  std::map<std::string, std::string> out;
  // Rows arrive sorted and without repeats, so each one belongs at the end of the map and the hint
  // spares the search.
  for (const aliasRow& r : aliasRows(st)) out.emplace_hint(out.end(), std::string(r.text), st.entries[r.entry].ID);
  return out;
}

// Has to run again once entries change, because the stored rows hold views of their IDs and
// positions in the entry list.
void indexAliases(State& st) {
  st.alias = aliasRows(st);
  st.aliasValid = true;
}

std::map<std::string, std::string> Registry::Aliases() const {
  index();
  if (!st_->aliasValid) return buildAliases(*st_);
  std::map<std::string, std::string> out;
  for (const aliasRow& r : st_->alias) out.emplace_hint(out.end(), std::string(r.text), st_->entries[r.entry].ID);
  return out;
}

// Turns short code text into an entry. "Body.move()" is looked up as "Body.move"; text that still
// holds a space or an opening parenthesis, such as "move(x)", gives nothing. Resolve is tried
// before the aliases.
std::optional<Entry> Registry::Link(std::string_view text) const {
  std::string_view t = trimText(text);
  if (t.size() > 1 && t.ends_with("()")) t.remove_suffix(2);
  if (t.empty() || t.find_first_of(" \t\n(") != std::string_view::npos) return std::nullopt;
  if (auto e = Resolve(t)) return e;
  index();
  if (st_->aliasValid) {
    // Binary search, which relies on the rows being sorted by text. It lands on the first row not
    // below the key, so equality still has to be checked.
    auto it = std::lower_bound(st_->alias.begin(), st_->alias.end(), t,
                               [](const aliasRow& r, std::string_view k) { return r.text < k; });
    if (it != st_->alias.end() && it->text == t) return st_->entries[it->entry];
    return std::nullopt;
  }
  auto table = buildAliases(*st_);
  auto it = table.find(std::string(t));
  if (it != table.end()) return Get(it->second);
  return std::nullopt;
}

// Replaces both tables at once without merging; passing no value for one clears it.
void Registry::SetNavigationIcons(std::optional<std::map<std::string, std::string>> tasks,
                                  std::optional<std::map<std::string, std::string>> references) {
  st_->navTasks = std::move(tasks);
  st_->navReferences = std::move(references);
}

namespace {
// A table that was not set and an ID missing from it both give an empty string, so callers cannot
// tell the two apart.
std::string navIcon(const std::optional<std::map<std::string, std::string>>& table, std::string_view id) {
  if (!table) return {};
  auto it = table->find(std::string(id));
  return it == table->end() ? std::string() : it->second;
}
}  // namespace

std::string Registry::NavigationTaskIcon(std::string_view id) const { return navIcon(st_->navTasks, id); }
std::string Registry::NavigationReferenceIcon(std::string_view id) const { return navIcon(st_->navReferences, id); }

}  // namespace vorn::engine::docs
