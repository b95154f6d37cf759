// Prefab content as a small tree of records, independent of the live scene: a prefab
// file, an instance's content and an instance's live state all become this tree, and
// expansion, diff, override sets, their text, selection and rebase work on it.
//
// Rules of the tree:
// 1. Node keys address nodes across nested prefabs: the 32-digit id texts of the
//    instance nodes on the way down, joined by "/". Override entries use them, always
//    relative to the tree of the instance's own prefab.
// 2. Nodes own their records and children; copies are explicit (Clone). Record payloads
//    (Raw) and the instance an expanded root came from (Origin) are shared, never copied.
// 3. Trees can be as deep as their source (a live scene); every walk here uses an
//    explicit stack, destruction included.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::scene::prefab {

using core::ids::AssetID;
using core::ids::NodeID;

// A node key: id texts joined by "/".
using Key = std::string;

// What a record is.
enum class CompKind : uint8_t {
  Node = 0,          // owner "node": "name", "enabled", "layers"
  Transform = 1,     // owner "transform": "position", "rotation", "scale"
  Registered = 2,    // owner: the registered type's full name
  Script = 3,        // owner: "script/" and the script type's name; "#enabled" first
  Unregistered = 4,  // owner: the type name as written; Raw holds the text as read
};

// Only records of kinds 2, 3 and 4 are ever removed by overrides or reported removed.
constexpr bool Removable(CompKind k) {
  return k == CompKind::Registered || k == CompKind::Script || k == CompKind::Unregistered;
}

// An opaque payload that the document side attaches to records and instances; this
// package never looks inside, and copies share it.
struct Payload {
  virtual ~Payload();
};
using RawRef = std::shared_ptr<const Payload>;

struct Field {
  std::string Name;
  schema::Value Value;
};

// One record of a node.
struct Comp {
  std::string Owner;
  CompKind Kind{};
  std::vector<Field> Fields;
  RawRef Raw;

  // The value of the first field of that name, or null.
  const schema::Value* Get(std::string_view name) const;
  // Overwrites the first field of that name, or appends one.
  void Set(std::string_view name, schema::Value v);
  // A copy whose values own their lists, objects and curve keys; Raw is shared.
  Comp Clone() const;
};
std::vector<Comp> CloneComps(const std::vector<Comp>& comps);

// The address of one field: owner and field name; text "owner.field".
struct PropKey {
  std::string Owner;
  std::string Field;
  std::string String() const { return Owner + "." + Field; }
  friend bool operator==(const PropKey&, const PropKey&) = default;
};
// Splits at the last "."; none when there is no "." or either side is empty.
std::optional<PropKey> ParsePropKey(std::string_view text);

// "script/" + the script type's name: the owner of a script record.
std::string ScriptOwner(std::string_view typeName);

struct Instance;

// One node of a prefab tree. Moves only; Clone copies.
struct Node {
  NodeID Local{};
  bool Space3D = false;
  std::vector<Comp> Comps;
  std::vector<Node> Children;
  // Set when the node stands for a whole instance of another prefab; its own children
  // are then not used.
  std::shared_ptr<prefab::Instance> Instance;
  prefab::Key Key;
  // Set by expansion on the root of an expanded instance: the instance it came from.
  std::shared_ptr<const prefab::Instance> Origin;
  // A placeholder for an instance whose prefab is not available.
  bool Missing = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Node(Node&& o) noexcept = default;
  Node& operator=(Node&& o) noexcept;
  ~Node();

  // The first record with that owner, or null.
  Comp* CompOf(std::string_view owner);
  const Comp* CompOf(std::string_view owner) const;
  // Removes the first record with that owner, whatever its kind.
  bool RemoveComp(std::string_view owner);
  // The field of the first record with that owner, or null.
  const schema::Value* Get(std::string_view owner, std::string_view field) const;
  // The text of "name" in the "node" record; empty when either is absent.
  std::string_view Name() const;
  // A deep copy; Origin keeps pointing at the same instance.
  Node Clone() const;
  // The first node in pre-order with that key, or null.
  const Node* Find(std::string_view key) const;
  // Removes every direct child with that key.
  void removeChild(std::string_view key);
  // Calls fn(node, parent) in pre-order (parent null for this node). fn must not add or
  // remove children.
  template <class Fn>
  void Walk(Fn&& fn) const {
    std::vector<std::pair<const Node*, const Node*>> stack{{this, nullptr}};
    while (!stack.empty()) {
      auto [n, p] = stack.back();
      stack.pop_back();
      fn(*n, p);
      for (size_t i = n->Children.size(); i-- > 0;) stack.push_back({&n->Children[i], n});
    }
  }
  template <class Fn>
  void WalkMut(Fn&& fn) {
    std::vector<std::pair<Node*, Node*>> stack{{this, nullptr}};
    while (!stack.empty()) {
      auto [n, p] = stack.back();
      stack.pop_back();
      fn(*n, p);
      for (size_t i = n->Children.size(); i-- > 0;) stack.push_back({&n->Children[i], n});
    }
  }

 private:
  // Tears the subtree down without recursion.
  void dropChildren() noexcept;
};

// A new node with the node record ("name", "enabled" true, "layers" 1) and the default
// transform of its space; its key is the id's text.
Node NewNode(NodeID id, std::string_view name, bool space3D);
// The default transform record of a space.
Comp Transform(bool space3D);

// ---- override records --------------------------------------------------------------

struct PropOverride {
  prefab::Key Node;
  PropKey Prop;
  schema::Value Value;
  bool Orphan = false;
};
struct CompAdd {
  prefab::Key Node;
  prefab::Comp Comp;
  bool Orphan = false;
};
struct CompRemove {
  prefab::Key Node;
  std::string Owner;
};
struct NodeAdd {
  prefab::Key Parent;
  prefab::Node Node;
  bool Orphan = false;
};
struct ChildOrder {
  prefab::Key Parent;
  std::vector<prefab::Key> Children;
};

// How one instance differs from its prefab. Moves only; Clone copies.
struct Overrides {
  std::vector<PropOverride> Props;
  std::vector<CompAdd> AddComps;
  std::vector<CompRemove> RemoveComps;
  std::vector<NodeAdd> AddNodes;
  std::vector<prefab::Key> Remove;
  std::vector<ChildOrder> Order;

  Overrides() = default;
  Overrides(Overrides&&) noexcept = default;
  Overrides& operator=(Overrides&&) noexcept = default;

  bool Empty() const;
  // A deep copy: values, records and added trees copied; keys and flags as they are.
  Overrides Clone() const;
  // Only the flagged property, record and node additions, copied.
  Overrides Orphans() const;
  // Appends a deep copy of each of other's lists after this set's entries.
  void Merge(const Overrides& other);
  // Stable sort of every list by its keys (bytewise); duplicate removals dropped.
  void Sort();
};

// A prefab instance: the prefab, its overrides, the scene ids its nodes carry (by key,
// ordered bytewise) and the document side's payload.
struct Instance {
  AssetID Prefab{};
  prefab::Overrides Overrides;
  std::map<prefab::Key, NodeID> IDs;
  RawRef Raw;

  Instance Clone() const;
};
// A new shared copy, or null for null.
std::shared_ptr<Instance> CloneInstance(const std::shared_ptr<const Instance>& in);

// ---- keys ------------------------------------------------------------------------------

// The key when text is not empty and every "/"-separated part is 32 hex digits.
std::optional<Key> ParseKey(std::string_view text);
// Whether the key holds a "/".
bool KeyNested(std::string_view key);
// The text before the last "/"; empty without one.
std::string_view KeyInstance(std::string_view key);
// The id after the last "/" (the whole key without one); none when it is no id.
std::optional<NodeID> KeyLocal(std::string_view key);
// The scene id a node with this key gets: the key's own id for a plain id text, else
// the first 16 bytes of SHA-256("vorn.prefab/" + key).
NodeID KeyID(std::string_view key);
// The key of a node that belongs directly to a tree: its id text.
inline Key LocalKey(NodeID id) { return id.String(); }

// ---- indexes ------------------------------------------------------------------------------

// Every node of a tree by key (the later one in pre-order where keys repeat) and the key
// of each non-root node's parent.
struct TreeIndex {
  std::unordered_map<Key, Node*> Nodes;
  std::unordered_map<Key, Key> Parents;
};
TreeIndex Index(Node& root);
// The keys of every node of a tree.
std::unordered_map<Key, const Node*> KeyMap(const Node& root);

}  // namespace vorn::scene::prefab
