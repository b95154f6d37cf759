// Node names, paths and node references.
#include <charconv>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/internal.hpp"
#include "vorn/scene/noderef.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::scene {

// Reads an optional sign and decimal digits into v, and accepts the text only when all of it is
// used. "12", "+12" and "-12" pass; an empty text, a lone sign or "1a" fails. A number too large
// for int64_t also fails, because from_chars reports it as out of range, so callers then treat the
// name as having no numeric suffix.
bool parseSuffix(std::string_view s, int64_t& v) {
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); k++)
    if (s[k] < '0' || s[k] > '9') return false;
  // from_chars takes a minus sign but not a plus sign.
  const std::string_view num = s[0] == '+' ? s.substr(1) : s;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  return ec == std::errc() && p == num.data() + num.size();
}

// A handle whose record is gone yields the zero id, which Handle in turn maps to the zero handle.
core::ids::NodeID Scene::ID(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? r->id : core::ids::NodeID{};
}

NodeHandle Scene::Handle(core::ids::NodeID id) const {
  if (id.IsZero()) return {};
  const uint32_t s = maps_->byID.find(id, idKeys{&nodes_});
  return s == slotIndex<idKeys>::kNone ? NodeHandle{} : nodes_.At(s);
}

void Scene::PrefetchID(core::ids::NodeID id) const {
  if (!id.IsZero()) maps_->byID.prefetch(id);
}

void Scene::Prefetch(NodeHandle parent, std::string_view name, core::ids::NodeID id) const {
  PrefetchID(id);
  // The same default as in SetName, so the prefetch aims at the name that will really be looked
  // up.
  const std::string_view wanted = name.empty() ? std::string_view("Node") : name;
  interner_->Prefetch(wanted);
  // Where the name's entry goes when the name is new to the interner, as a big scene's
  // names mostly are: it becomes the next identifier.
  if (parent.IsZero()) parent = root_;
  maps_->byName.prefetch(nameKey{parent, core::strs::StringID(interner_->Len())});
}

std::string_view Scene::Name(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? interner_->String(r->name) : std::string_view();
}

// Returns 0 for a handle without a record, the same value as the empty name, which never has an
// index entry.
core::strs::StringID Scene::NameID(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? r->name : 0;
}

NodeHandle Scene::Parent(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? linked(r->parent) : NodeHandle{};
}
NodeHandle Scene::FirstChild(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? linked(r->firstChild) : NodeHandle{};
}
NodeHandle Scene::NextSibling(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? linked(r->nextSib) : NodeHandle{};
}
NodeHandle Scene::PrevSibling(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? linked(r->prevSib) : NodeHandle{};
}
int32_t Scene::ChildCount(NodeHandle h) const {
  const nodeData* r = nodes_.Get(h);
  return r ? r->childCount : 0;
}

// The index is given only the slot number and works out the key through nameKeys from the node's
// record. This fixes the order of calls around a rename: dropNameEntry while the record still
// holds the old name, then the write to the record, then this.
void Scene::setNameEntry(NodeHandle parent, core::strs::StringID name, NodeHandle h) {
  // The index reads the key from the node's record, which must already say it.
  VORN_ASSERT(nodes_.Get(h) && linked(nodes_.Get(h)->parent) == parent && nodes_.Get(h)->name == name,
              "scene: a name entry that its node's record does not give");
  dropFrozen();
  maps_->byName.set(h.Index, nameKeys{&nodes_});
}

NodeHandle Scene::namedChild(NodeHandle parent, core::strs::StringID name) const {
  const uint32_t s = maps_->byName.find(nameKey{parent, name}, nameKeys{&nodes_});
  return s == slotIndex<nameKeys>::kNone ? NodeHandle{} : nodes_.At(s);
}

namespace {
// Splits base_j (j >= 2) into the base's id, when interned, and j.
sceneMaps::split splitName(const core::strs::Interner& in, std::string_view s) {
  // Splits at the last underscore, so "Lamp_2_3" gives base "Lamp_2" and number 3. A name that
  // starts with its only underscore has no base.
  const size_t us = s.rfind('_');
  int64_t j = 0;
  // The result for a name without a usable number sets hasBase with j at 0, so dropNameEntry keeps
  // it as final and does not split the name again.
  if (us == std::string_view::npos || us == 0 || !parseSuffix(s.substr(us + 1), j) || j < 2 || j > INT32_MAX)
    return {0, 0, true, true};
  auto base = in.Lookup(s.substr(0, us));
  return {base ? *base : 0, uint32_t(j), true, bool(base)};
}
}  // namespace

void Scene::dropNameEntry(NodeHandle parent, core::strs::StringID name, NodeHandle h) {
  if (name == 0) return;  // the empty name never has an entry
  const nameKey key{parent, name};
  // The entry may belong to another node or be absent; only the node that holds the name may erase
  // it.
  if (namedChild(parent, name) != h) return;
  dropFrozen();
  maps_->byName.erase(key, nameKeys{&nodes_});
  if (maps_->nameHints.empty()) return;
  // The name is free again: numbering under this parent must consider it.
  sceneMaps::split sp{};
  if (name < maps_->splits.size() && maps_->splits[name].known) sp = maps_->splits[name];
  // A split stored without a base is worked out again, because the base may have been interned
  // since then.
  if (!sp.known || !sp.hasBase) {
    sp = splitName(*interner_, interner_->String(name));
    if (name >= maps_->splits.size()) maps_->splits.resize(size_t(name) + 1);
    maps_->splits[name] = sp;
  }
  if (sp.j < 2 || !sp.hasBase) return;
  // Lowers the hint and never raises it. With a hint of 5, freeing "Lamp_3" sets it to 3, so the
  // next clash on "Lamp" under this parent tries "Lamp_3" first.
  if (uint32_t* hint = maps_->nameHints.find(nameKey{parent, sp.base})) *hint = std::min(*hint, sp.j);
}

std::string Scene::uniqueName(NodeHandle parent, std::string_view name, NodeHandle self) {
  // A candidate the interner does not know cannot be in the index, so it is free without a search
  // there. The node being renamed does not count as a holder of its own name.
  auto taken = [&](std::string_view cand, core::strs::StringID& id) {
    auto found = interner_->Lookup(cand);
    if (!found) return false;
    id = *found;
    const NodeHandle h = namedChild(parent, *found);
    return !h.IsZero() && h != self;
  };
  core::strs::StringID nameID = 0, ignoredID = 0;
  if (!taken(name, nameID)) return std::string(name);
  std::string_view base = name;
  const size_t us = name.rfind('_');
  int64_t ignored = 0;
  // A numeric suffix is replaced, not extended: a clash on "Lamp_2" goes on to "Lamp_3" and not to
  // "Lamp_2_2".
  if (us != std::string_view::npos && us > 0 && parseSuffix(name.substr(us + 1), ignored)) base = name.substr(0, us);

  // When nothing was cut off, taken has already stored the id of the whole name in nameID, which
  // saves interning it again.
  const core::strs::StringID baseID = base.size() == name.size() ? nameID : interner_->Intern(base);
  uint32_t& hint = maps_->nameHints[nameKey{parent, baseID}];
  std::string cand(base);
  cand.push_back('_');
  const size_t prefix = cand.size();
  // Starts at the hint to skip numbers found taken by earlier calls, and at 2 when the hint is
  // lower. With "Lamp" and "Lamp_2" taken, the result is "Lamp_3" and the hint becomes 3; it stays
  // at the returned number because the caller has not claimed that name yet.
  for (uint32_t j = std::max<uint32_t>(hint, 2); j < 1048576; j++) {
    cand.resize(prefix);
    cand += std::to_string(j);
    if (!taken(cand, ignoredID)) {
      hint = j;
      return cand;
    }
  }
  // With the hint at the limit, later calls skip the loop and go straight to the name built from a
  // new id, until dropNameEntry lowers the hint.
  hint = 1048576;
  cand.resize(prefix);
  cand += core::ids::NewNodeID().String().substr(0, 8);
  return cand;
}

std::string Scene::SetName(NodeHandle h, std::string_view name) {
  nodeData* n = nodeMut(h);
  if (!n) return {};
  const NodeHandle parent = linked(n->parent);
  // Must come before the name changes, since the index finds the entry through the record. It also
  // keeps a node's present name from counting as taken when it is set again.
  dropNameEntry(parent, n->name, h);
  const std::string_view wanted = name.empty() ? std::string_view("Node") : name;
  // A name already taken is interned already, so interning the wanted name first costs
  // nothing extra and, in the common case of a free name, spares a second lookup.
  const int64_t known = interner_->Len();
  core::strs::StringID id = interner_->Intern(wanted);
  // A name the interner did not hold is no sibling's: the index need not be asked.
  const NodeHandle holder = interner_->Len() > known ? NodeHandle{} : namedChild(parent, id);
  std::string final;
  if (!holder.IsZero() && holder != h) {
    final = uniqueName(parent, wanted, h);
    id = interner_->Intern(final);
  } else {
    final.assign(wanted);
  }
  nodes_.Get(h)->name = id;
  // The root has no parent and so no entry: the index would file it under the zero handle.
  if (id != 0 && !parent.IsZero()) setNameEntry(parent, id, h);
  revision_++;
  emit(EventKind::NodeRenamed, h, 0, 0);
  return final;
}

NodeHandle Scene::Child(NodeHandle h, std::string_view name) const {
  auto id = interner_->Lookup(name);
  if (!id) return {};
  return namedChild(h, *id);
}

// Resolves a path segment by segment. A leading slash starts at the root, empty segments and "."
// are skipped, and ".." goes up one level. So "/lamp/../desk" finds the root's child "desk". A
// missing name, or ".." above the root, gives the zero handle.
NodeHandle Scene::Find(NodeHandle from, std::string_view path) const {
  if (path.empty()) return from;
  NodeHandle cur = from;
  if (path[0] == '/') {
    cur = root_;
    path.remove_prefix(1);
  }
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view seg = path.substr(0, slash);
    // The last segment needs its own case: npos + 1 wraps to 0, so substr would return the same
    // path again and the loop would not end.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      const nodeData* n = nodes_.Get(cur);
      if (!n || n->parent == 0) return {};
      cur = linked(n->parent);
      continue;
    }
    cur = Child(cur, seg);
    if (cur.IsZero()) return {};
  }
  return cur;
}

// Collects names on the way up and writes them in reverse, so "bulb" in "lamp" below the root
// gives "/lamp/bulb". The root's own name is left out, as Find expects after a leading slash.
std::string Scene::Path(NodeHandle h) const {
  if (h == root_) return "/";
  if (h.IsZero()) return {};
  std::vector<std::string_view> names;
  while (h.Gen != 0 && h != root_) {
    names.push_back(Name(h));
    const nodeData* n = nodes_.Get(h);
    if (!n) break;
    h = linked(n->parent);
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    out.push_back('/');
    out += *it;
  }
  return out;
}

// ---- node references ------------------------------------------------------------------

NodeRef::Resolved NodeRef::Resolve(Scene* s) {
  if (!s || ID.IsZero()) return {{}, false};
  // While the structure revision is unchanged the cached handle spares the lookup by id, but the
  // node must still be alive.
  if (ok && rev == s->StructureRevision()) {
    if (s->IsAlive(handle)) return {handle, true};
    ok = false;
  }
  const NodeHandle h = s->Handle(ID);
  if (h.Gen != 0 && s->IsAlive(h)) {
    handle = h;
    rev = s->StructureRevision();
    ok = true;
    return {h, true};
  }
  // Only the cache is dropped. ID stays, so a later call searches again and can succeed once the
  // scene has a live node with that id.
  ok = false;
  handle = {};
  return {{}, false};
}

void NodeRef::Set(Scene* s, NodeHandle h) {
  if (!s || !s->IsAlive(h)) {
    Clear();
    return;
  }
  ID = s->ID(h);
  handle = h;
  rev = s->StructureRevision();
  ok = true;
}

}  // namespace vorn::scene
