/*
 * Builds, copies, searches and tears down prefab trees, and works out the keys that address nodes
 * in them. Nodes hold their records and children by value, so a pointer into a tree lasts only
 * until a vector around it changes. NewNode makes a node whose key is its bare id text; the key
 * functions cut longer keys at slashes, and KeyID turns a key into a scene id, hashing when it is
 * nested. Index and KeyMap walk a whole tree once and give lookup tables that point into it.
 */
#include "vorn/scene/prefab/tree.hpp"

#include <algorithm>

#include "vorn/core/digest/sha256.hpp"

namespace vorn::scene::prefab {

namespace ids = core::ids;

Payload::~Payload() = default;

// ---- records -----------------------------------------------------------------------------

const schema::Value* Comp::Get(std::string_view name) const {
  for (const Field& f : Fields)
    if (f.Name == name) return &f.Value;
  return nullptr;
}

// An overwritten field keeps its position, so setting a value again does not change the order of
// the record's fields.
void Comp::Set(std::string_view name, schema::Value v) {
  for (Field& f : Fields) {
    if (f.Name == name) {
      f.Value = std::move(v);
      return;
    }
  }
  Fields.push_back({std::string(name), std::move(v)});
}

Comp Comp::Clone() const {
  Comp c{Owner, Kind, {}, Raw};
  c.Fields.reserve(Fields.size());
  for (const Field& f : Fields) c.Fields.push_back({f.Name, f.Value.Clone()});
  return c;
}

std::vector<Comp> CloneComps(const std::vector<Comp>& comps) {
  std::vector<Comp> out;
  out.reserve(comps.size());
  for (const Comp& c : comps) out.push_back(c.Clone());
  return out;
}

// Cutting at the last dot lets an owner hold dots of its own: "demo.Mover.speed" gives owner
// "demo.Mover" and field "speed". A field name that holds a dot would not survive the round trip
// through String.
std::optional<PropKey> ParsePropKey(std::string_view text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  return PropKey{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

std::string ScriptOwner(std::string_view typeName) { return "script/" + std::string(typeName); }

// ---- nodes ---------------------------------------------------------------------------------

Node& Node::operator=(Node&& o) noexcept {
  // Without this check a self-assignment would drop the children before moving them onto
  // themselves.
  if (this == &o) return *this;
  // The old children go first, so o must not lie inside this node's own subtree: it would be
  // destroyed before it is read.
  dropChildren();
  Local = o.Local;
  Space3D = o.Space3D;
  Comps = std::move(o.Comps);
  Children = std::move(o.Children);
  Instance = std::move(o.Instance);
  Key = std::move(o.Key);
  Origin = std::move(o.Origin);
  Missing = o.Missing;
  return *this;
}

Node::~Node() { dropChildren(); }

void Node::dropChildren() noexcept {
  if (Children.empty()) return;
  // Every node taken off the stack has lost its children to the stack first, so its own
  // destructor never goes deeper.
  std::vector<Node> stack = std::move(Children);
  Children.clear();
  while (!stack.empty()) {
    // Moved out before the pop because pushing its children may reallocate the stack and would
    // leave a reference into it dangling.
    Node last = std::move(stack.back());
    stack.pop_back();
    for (Node& c : last.Children) stack.push_back(std::move(c));
    last.Children.clear();
  }
}

Comp* Node::CompOf(std::string_view owner) {
  for (Comp& c : Comps)
    if (c.Owner == owner) return &c;
  return nullptr;
}

const Comp* Node::CompOf(std::string_view owner) const {
  for (const Comp& c : Comps)
    if (c.Owner == owner) return &c;
  return nullptr;
}

bool Node::RemoveComp(std::string_view owner) {
  for (auto it = Comps.begin(); it != Comps.end(); ++it) {
    if (it->Owner == owner) {
      Comps.erase(it);
      return true;
    }
  }
  return false;
}

const schema::Value* Node::Get(std::string_view owner, std::string_view field) const {
  const Comp* c = CompOf(owner);
  return c ? c->Get(field) : nullptr;
}

// The view points at the text inside the record, so it must not be kept across a change to that
// field or the node.
std::string_view Node::Name() const {
  const schema::Value* v = Get("node", "name");
  return v ? std::string_view(v->S) : std::string_view();
}

// Copies with a stack of source and destination pairs. Each destination already sits in its final
// place in the new tree when it is filled, so no finished subtree is moved again.
Node Node::Clone() const {
  auto copyOne = [](const Node& src, Node& dst) {
    dst.Local = src.Local;
    dst.Space3D = src.Space3D;
    dst.Comps = CloneComps(src.Comps);
    dst.Instance = CloneInstance(src.Instance);
    dst.Key = src.Key;
    dst.Origin = src.Origin;
    dst.Missing = src.Missing;
  };
  Node out;
  std::vector<std::pair<const Node*, Node*>> stack{{this, &out}};
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    copyOne(*src, *dst);
    // Sized before any child is filled, so the pointers handed to the stack stay put.
    dst->Children.resize(src->Children.size());
    for (size_t i = src->Children.size(); i-- > 0;) stack.push_back({&src->Children[i], &dst->Children[i]});
  }
  return out;
}

const Node* Node::Find(std::string_view key) const {
  std::vector<const Node*> stack{this};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->Key == key) return n;
    // Pushed last to first so that the first child is popped next; this gives pre-order, which
    // decides the result when keys repeat.
    for (size_t i = n->Children.size(); i-- > 0;) stack.push_back(&n->Children[i]);
  }
  return nullptr;
}

void Node::removeChild(std::string_view key) {
  std::erase_if(Children, [&](const Node& c) { return c.Key == key; });
}

// The two spaces use the same field names with different value kinds: rotation is a quaternion in
// 3D, starting as the identity, and a single float in 2D. Code that reads the record has to know
// the node's space.
Comp Transform(bool space3D) {
  Comp c{"transform", CompKind::Transform, {}, nullptr};
  c.Fields.reserve(3);
  if (space3D) {
    c.Fields.push_back({"position", schema::Value{.Kind = schema::Kind::Vec3}});
    c.Fields.push_back({"rotation", schema::Value{.Kind = schema::Kind::Quat, .Q = {0, 0, 0, 1}}});
    c.Fields.push_back({"scale", schema::Value{.Kind = schema::Kind::Vec3, .V3 = {1, 1, 1}}});
  } else {
    c.Fields.push_back({"position", schema::Value{.Kind = schema::Kind::Vec2}});
    c.Fields.push_back({"rotation", schema::Value{.Kind = schema::Kind::Float32}});
    c.Fields.push_back({"scale", schema::Value{.Kind = schema::Kind::Vec2, .V = {1, 1}}});
  }
  return c;
}

Node NewNode(NodeID id, std::string_view name, bool space3D) {
  Node n;
  n.Local = id;
  n.Space3D = space3D;
  n.Key = id.String();
  Comp rec{"node", CompKind::Node, {}, nullptr};
  rec.Fields.reserve(3);
  rec.Fields.push_back({"name", schema::Value{.Kind = schema::Kind::String, .S = std::string(name)}});
  rec.Fields.push_back({"enabled", schema::Value{.Kind = schema::Kind::Bool, .I = 1}});
  rec.Fields.push_back({"layers", schema::Value{.Kind = schema::Kind::Int64, .I = 1}});
  n.Comps.reserve(2);
  n.Comps.push_back(std::move(rec));
  n.Comps.push_back(Transform(space3D));
  return n;
}

// ---- override sets and instances ---------------------------------------------------------

Instance Instance::Clone() const { return Instance{Prefab, Overrides.Clone(), IDs, Raw}; }

std::shared_ptr<Instance> CloneInstance(const std::shared_ptr<const Instance>& in) {
  return in ? std::make_shared<Instance>(in->Clone()) : nullptr;
}

// ---- keys ------------------------------------------------------------------------------------

namespace tree_detail {
// Both letter cases pass and ParseKey returns the text as written, while keys are compared as
// plain strings. Two spellings of one id that differ in case are therefore different keys.
bool prefabIsIDText(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace tree_detail

std::optional<Key> ParseKey(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t start = 0;
  while (true) {
    // For two ids joined by a slash, the first round checks characters 0 to 31 and finds the slash
    // at 32, and the second starts at 33. A leading, trailing or doubled slash leaves an empty
    // part, which fails the length check.
    const size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!tree_detail::prefabIsIDText(part)) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return Key(text);
}

bool KeyNested(std::string_view key) { return key.find('/') != std::string_view::npos; }

// For "a/b/c" this is "a/b", the key of the innermost instance node around c. The view shares the
// caller's text and must not outlive it.
std::string_view KeyInstance(std::string_view key) {
  const size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

std::optional<NodeID> KeyLocal(std::string_view key) {
  const size_t slash = key.rfind('/');
  auto id = ids::ParseNodeID(slash == std::string_view::npos ? key : key.substr(slash + 1));
  if (!id) return std::nullopt;
  return *id;
}

// The result depends on the key text alone, so the same key gives the same id in every run. A key
// without a slash that does not parse as an id is hashed too.
NodeID KeyID(std::string_view key) {
  if (!KeyNested(key)) {
    if (auto id = ids::ParseNodeID(key)) return *id;
  }
  static constexpr std::string_view prefix = "vorn.prefab/";
  core::digest::Sha256 h;
  h.Write(prefix);
  h.Write(key);
  const core::digest::Sum256 digest = h.Sum();
  // The digest is read with its first byte highest: bytes 0x01, 0x02 make hi 0x0102 after two
  // rounds. Changing this order or the prefix would change the id of every nested key.
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; i++) hi = hi << 8 | digest[i];
  for (int i = 8; i < 16; i++) lo = lo << 8 | digest[i];
  return NodeID{hi, lo};
}

// ---- indexes ---------------------------------------------------------------------------------

TreeIndex Index(Node& root) {
  TreeIndex ix;
  root.WalkMut([&](Node& n, Node* parent) {
    ix.Nodes[n.Key] = &n;
    if (parent) ix.Parents[n.Key] = parent->Key;
  });
  return ix;
}

std::unordered_map<Key, const Node*> KeyMap(const Node& root) {
  std::unordered_map<Key, const Node*> out;
  root.Walk([&](const Node& n, const Node*) { out[n.Key] = &n; });
  return out;
}

}  // namespace vorn::scene::prefab
