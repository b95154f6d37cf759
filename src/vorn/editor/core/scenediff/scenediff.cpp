/*
 * Compares two vntext documents and lists their differences as flat changes. Compute parses both
 * texts; when either is a scene or prefab, diffBuild flattens each tree into nodes keyed by id and
 * diffScenes matches them by that id, so a node is recognised after a move or rename. Other
 * documents are compared field by field and block by block from the root. Both ways append to one
 * change list through diffWriter. The intermediate structures point into the parsed trees, which
 * must outlive the comparison; the changes own their strings.
 */
#include "vorn/editor/core/scenediff/scenediff.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vorn::editor::core::scenediff {

namespace errs = vorn::core::errs;

namespace vt = vorn::format::vntext;

std::string String(Kind k) {
  switch (k) {
    case KindNodeAdded: return "node added";
    case KindNodeRemoved: return "node removed";
    case KindMoved: return "moved";
    case KindReordered: return "reordered";
    case KindRenamed: return "renamed";
    case KindNodeAttr: return "node attribute";
    case KindComponentAdded: return "component added";
    case KindComponentRemoved: return "component removed";
    case KindFieldAdded: return "field added";
    case KindFieldRemoved: return "field removed";
    case KindChanged: return "changed";
  }
  // A value no case matches still gets a label: 42 gives "kind 42".
  return "kind " + std::to_string(int(k));
}

// Values are both compared and shown through this text, so two values that format alike count as
// equal.
std::string ValueText(const vt::Value& v) { return std::string(vorn::core::strs::TrimSpace(vt::FormatValue(v))); }

namespace {

// The block and component pointers belong to the parsed tree. The index counts sibling nodes only,
// and the order holds component labels as they first appear.
struct diffNode {
  std::string id, name, parent;
  int64_t index = 0;
  std::map<std::string, std::string> attrs;
  std::vector<const vt::Node*> blocks;
  std::unordered_map<std::string, const vt::Node*> comps;
  std::vector<std::string> order;
};

struct diffTree {
  std::unordered_map<std::string, diffNode> nodes;
  std::vector<std::string> order;

  // Climbs from the node through its parents, then joins the names from the top down, as in
  // "Hero/Arm". A node without a name shows its id, and an id not in the tree gives an empty path.
  std::string path(const std::string& id) const {
    std::vector<const diffNode*> chain;
    std::unordered_set<std::string_view> seen;
    for (auto it = nodes.find(id); it != nodes.end(); it = nodes.find(it->second.parent)) {
      if (!seen.insert(it->first).second) break;  // a damaged file: the chain comes back
      chain.push_back(&it->second);
      if (it->second.parent.empty()) break;
    }
    std::string out;
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
      if (!out.empty()) out += '/';
      out += (*c)->name.empty() ? (*c)->id : (*c)->name;
    }
    return out;
  }
};

// Pre-order over the node objects, each node before its children, with an explicit stack
// since the nesting comes from the file.
diffTree diffBuild(const vt::Node& root) {
  diffTree t;
  struct item {
    const vt::Node* obj;
    std::string parent;
    int64_t index;
  };
  std::vector<item> stack;
  auto pushChildren = [&](const vt::Node& obj, const std::string& parent) {
    std::vector<item> kids;
    int64_t index = 0;
    for (const vt::Node& c : obj.Blocks)
      if (c.Head == "node") kids.push_back({&c, parent, index++});
    // Pushed in reverse so the first child is popped first: for children A and B, A and its whole
    // subtree are visited before B.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(std::move(*k));
  };
  pushChildren(root, "");
  while (!stack.empty()) {
    // Taken off the stack by value, because pushChildren grows the stack below and would
    // invalidate a reference into it.
    item it = std::move(stack.back());
    stack.pop_back();
    const vt::Node& o = *it.obj;
    diffNode n;
    n.id = o.Label;
    n.parent = std::move(it.parent);
    n.index = it.index;
    for (const vt::Field& a : o.Attrs) {
      if (a.Name == "name")
        n.name = a.Value.Kind() == vt::KindString ? std::string(a.Value.Str()) : std::string();
      else
        n.attrs[a.Name] = ValueText(a.Value);
    }
    for (const vt::Node& c : o.Blocks) {
      if (c.Head == "node") continue;
      if (c.Head == "component") {
        // A repeated label keeps its first position, but the last component with it is the one
        // compared.
        if (!n.comps.contains(c.Label)) n.order.push_back(c.Label);
        n.comps[c.Label] = &c;
      } else {
        n.blocks.push_back(&c);
      }
    }
    // A repeated id likewise keeps its first place in the order while the later node's data
    // replaces the earlier.
    if (!t.nodes.contains(n.id)) t.order.push_back(n.id);
    const std::string id = n.id;
    t.nodes[id] = std::move(n);
    pushChildren(o, id);
  }
  return t;
}

// Stamps its node and path on each change it appends to the caller's list. For nested content flat
// and blocks call each other, one level of blocks at a time.
struct diffWriter {
  std::vector<Change>& out;
  std::string node, path;

  void add(Kind k, std::string owner, std::string field, std::string before, std::string after) {
    out.push_back(Change{k, node, path, std::move(owner), std::move(field), std::move(before), std::move(after)});
  }

  using fieldMap = std::vector<std::pair<std::string, std::string>>;
  // Lists attributes, then fields, in file order; the "@" keeps an attribute apart from a field of
  // the same name. A repeated key keeps its place and takes the last text: x=1 y=2 x=3 gives x=3,
  // y=2. Null gives an empty list.
  static fieldMap fields(const vt::Node* o) {
    fieldMap m;
    if (!o) return m;
    std::unordered_map<std::string, size_t> at;
    auto put = [&](std::string key, std::string text) {
      if (auto f = at.find(key); f != at.end()) {
        m[f->second].second = std::move(text);
        return;
      }
      at.emplace(key, m.size());
      m.emplace_back(std::move(key), std::move(text));
    };
    for (const vt::Field& a : o->Attrs) put("@" + a.Name, ValueText(a.Value));
    for (const vt::Field& f : o->Fields) put(f.Name, ValueText(f.Value));
    return m;
  }

  // Either side may be null, which reports the other side's content as wholly added or removed.
  // From x=1 y=2 to y=3 z=4 it reports y changed, z added, then x removed; nested blocks follow.
  void flat(const vt::Node* a, const vt::Node* b, const std::string& owner) {
    const fieldMap fa = fields(a), fb = fields(b);
    std::unordered_map<std::string_view, const std::string*> oldAt, newAt;
    for (const auto& [k, v] : fa) oldAt.emplace(k, &v);
    for (const auto& [k, v] : fb) newAt.emplace(k, &v);
    for (const auto& [k, v] : fb) {
      const auto o = oldAt.find(k);
      if (o == oldAt.end())
        add(KindFieldAdded, owner, k, "", v);
      else if (*o->second != v)
        add(KindChanged, owner, k, *o->second, v);
    }
    for (const auto& [k, v] : fa)
      if (!newAt.contains(k)) add(KindFieldRemoved, owner, k, v, "");
    std::vector<const vt::Node*> ca, cb;
    if (a)
      for (const vt::Node& c : a->Blocks) ca.push_back(&c);
    if (b)
      for (const vt::Node& c : b->Blocks) cb.push_back(&c);
    blocks(ca, cb, owner);
  }

  // Keys a block by head and label and numbers repeats, so "clip idle" twice gives "clip idle" and
  // "clip idle#2". Like blocks are therefore paired by occurrence: dropping the first of two
  // compares the old first with the remaining one and reports "#2" as removed. Nodes are left out
  // because diffScenes matches them by id.
  static std::vector<std::pair<std::string, const vt::Node*>> keyed(const std::vector<const vt::Node*>& list) {
    std::vector<std::pair<std::string, const vt::Node*>> out;
    std::unordered_map<std::string, int> seen;
    for (const vt::Node* c : list) {
      if (c->Head == "node") continue;
      std::string key = c->Head;
      if (!c->Label.empty()) key += " " + c->Label;
      if (const int n = ++seen[key]; n > 1) key += "#" + std::to_string(n);
      out.emplace_back(std::move(key), c);
    }
    return out;
  }

  // The owner grows with each level, as in "stage.Sprite › clip idle". A block has no change kind
  // of its own: it shows through the fields inside it.
  void blocks(const std::vector<const vt::Node*>& a, const std::vector<const vt::Node*>& b, const std::string& owner) {
    const auto ka = keyed(a), kb = keyed(b);
    std::unordered_map<std::string_view, const vt::Node*> oldAt, newAt;
    for (const auto& [k, n] : ka) oldAt.emplace(k, n);
    for (const auto& [k, n] : kb) newAt.emplace(k, n);
    auto ownerOf = [&](const std::string& key) { return owner.empty() ? key : owner + " \u203a " + key; };
    for (const auto& [k, n] : kb) {
      const auto o = oldAt.find(k);
      flat(o == oldAt.end() ? nullptr : o->second, n, ownerOf(k));
    }
    for (const auto& [k, n] : ka)
      if (!newAt.contains(k)) flat(n, nullptr, ownerOf(k));
  }
};

// Surviving and added nodes come in the new document's order, removed ones last in the old order.
std::vector<Change> diffScenes(const vt::Node& oldRoot, const vt::Node& newRoot) {
  const diffTree a = diffBuild(oldRoot), b = diffBuild(newRoot);
  std::vector<Change> out;
  for (const std::string& id : b.order) {
    const diffNode& n = b.nodes.at(id);
    diffWriter w{out, id, b.path(id)};
    const auto o = a.nodes.find(id);
    if (o == a.nodes.end()) {
      // One entry stands for the whole new node, without its components or fields; its children
      // have ids of their own and get their own entries.
      w.add(KindNodeAdded, "", "", "", "");
      continue;
    }
    const diffNode& m = o->second;
    if (m.parent == n.parent) {
      // Positions are compared only under the same parent, since an index under another parent
      // says nothing about order.
      if (m.index != n.index) w.add(KindReordered, "", "", std::to_string(m.index), std::to_string(n.index));
    } else {
      // Each parent's path comes from its own tree, so a parent renamed as well shows its old name
      // before and its new one after.
      w.add(KindMoved, "", "", a.path(m.parent), b.path(n.parent));
    }
    if (m.name != n.name) w.add(KindRenamed, "", "", m.name, n.name);
    // The sorted union of both sides' names reports attributes in a stable order, whatever their
    // order in the files.
    std::set<std::string> names;
    for (const auto& [k, v] : m.attrs) names.insert(k);
    for (const auto& [k, v] : n.attrs) names.insert(k);
    for (const std::string& k : names) {
      const auto x = m.attrs.find(k), y = n.attrs.find(k);
      const std::string before = x == m.attrs.end() ? "" : x->second, after = y == n.attrs.end() ? "" : y->second;
      if (before != after) w.add(KindNodeAttr, "", k, before, after);
    }
    for (const std::string& label : n.order) {
      if (const auto c = m.comps.find(label); c != m.comps.end())
        w.flat(c->second, n.comps.at(label), label);
      else
        w.add(KindComponentAdded, label, "", "", "");
    }
    for (const std::string& label : m.order)
      if (!n.comps.contains(label)) w.add(KindComponentRemoved, label, "", "", "");
    // Blocks directly on the node that are neither nodes nor components have no owner, so their
    // own key starts the owner text.
    w.blocks(m.blocks, n.blocks, "");
  }
  // The path must come from the old tree, as the new one no longer holds the node.
  for (const std::string& id : a.order)
    if (!b.nodes.contains(id)) diffWriter{out, id, a.path(id)}.add(KindNodeRemoved, "", "", "", "");
  return out;
}

}  // namespace

errs::Result<Result> Compute(std::string_view oldText, std::string_view newText, std::string_view name) {
  auto parse = [&](std::string_view text) -> errs::Result<vt::Node> {
    // Empty text stands for an absent document, so a created or deleted file can be compared
    // without a parse error.
    if (text.empty()) return vt::Node{};
    return vt::Parse(text, name);
  };
  auto a = parse(oldText);
  if (!a) return std::unexpected(a.error());
  auto b = parse(newText);
  if (!b) return std::unexpected(b.error());
  auto structural = [](const vt::Node& r) { return r.Head == "scene" || r.Head == "prefab"; };
  Result r;
  // One structural side is enough: an empty old text against a scene reports each of its nodes as
  // added.
  if (!structural(*a) && !structural(*b)) {
    diffWriter w{r.Changes, "", ""};
    w.flat(&*a, &*b, "");
    return r;
  }
  r.Scene = true;
  r.Changes = diffScenes(*a, *b);
  return r;
}

}  // namespace vorn::editor::core::scenediff
