// The scene's private records, shared by its .cpp files: the lookup maps, the frozen
// snapshot index of keyframes and the tag index. Not for users of the scene.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/flatmap.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::scene {

struct handleHash {
  size_t operator()(NodeHandle h) const noexcept {
    return size_t((uint64_t(h.Gen) << 32 | h.Index) * 0x9E3779B97F4A7C15ull);
  }
};

// The key of the name index: a child's name under its parent.
struct nameKey {
  NodeHandle parent;
  core::strs::StringID name;
  friend bool operator==(const nameKey&, const nameKey&) = default;
};
struct nameKeyHash {
  size_t operator()(const nameKey& k) const noexcept {
    return handleHash{}(k.parent) ^ (size_t(k.name) * 0xC2B2AE3D27D4EB4Full);
  }
};

// The identity index's keys: a slot's node identity. The zero identity is never a node's.
struct idKeys {
  using Key = core::ids::NodeID;
  const core::handle::Arena<nodeData>* nodes;
  Key of(uint32_t slot) const { return nodes->Record(slot).id; }
  static size_t hash(const core::ids::NodeID& id) {
    uint64_t x = id.Hi ^ (id.Lo * 0x9E3779B97F4A7C15ull);
    return size_t(x ^ (x >> 29));
  }
};
// The name index's keys: a slot's parent and name.
struct nameKeys {
  using Key = nameKey;
  const core::handle::Arena<nodeData>* nodes;
  Key of(uint32_t slot) const {
    const nodeData& n = nodes->Record(slot);
    return {n.parent ? nodes->At(n.parent - 1) : NodeHandle{}, n.name};
  }
  static size_t hash(const nameKey& k) {
    uint64_t x = (uint64_t(k.parent.Gen) << 32 | k.parent.Index) * 0x9E3779B97F4A7C15ull;
    x ^= (uint64_t(k.name) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return size_t(x ^ (x >> 31));
  }
};
// A parent handle of generation 0 is never a key of the numbering hints.
struct nameKeyTraits {
  static size_t hash(const nameKey& k) { return nameKeys::hash(k); }
  static bool empty(const nameKey& k) { return k.parent.Gen == 0; }
  static nameKey none() { return {}; }
};

// The layer table's keys: node slots; no slot reaches UINT32_MAX.
struct slotKeyTraits {
  static size_t hash(uint32_t slot) {
    const uint64_t x = uint64_t(slot) * 0x9E3779B97F4A7C15ull;
    return size_t(x ^ (x >> 32));
  }
  static bool empty(uint32_t slot) { return slot == UINT32_MAX; }
  static uint32_t none() { return UINT32_MAX; }
};
using layerTable = flatMap<uint32_t, uint64_t, slotKeyTraits>;

// The identity and name indexes keep node slots and read their keys from the node
// records: a node's identity, parent and name may change only while it has no entry.
struct sceneMaps {
  slotIndex<idKeys> byID;      // every node that has a slot
  slotIndex<nameKeys> byName;  // named children; not the root
  // The layer masks of the nodes whose mask is not 1 (flagLayers), by slot.
  layerTable layers;
  std::unordered_map<schema::TypeID, anyStore*> storesByID;
  // Per (parent, base name): no numbered name base_j below the value is free under that
  // parent. Lowered whenever a name entry goes, so numbering new siblings does not rescan
  // the numbers already taken.
  flatMap<nameKey, uint32_t, nameKeyTraits> nameHints;
  // Per interned name whose entry went while hints existed: the id of its base and its
  // number when it reads base_j with j >= 2 (j 0 otherwise), so a name freed again
  // lowers its hint without string work. Filled on the first such use, not per node.
  struct split {
    uint32_t base;
    uint32_t j;
    bool known;     // computed
    bool hasBase;   // the base was interned when computed (else it is looked up again)
  };
  std::vector<split> splits;
};

// A frozen copy of the identity and name indexes, shared by keyframes; never changed.
// It holds slots, so it is only read together with the node records of its capture.
struct snapshotIndex {
  slotIndex<idKeys>::image byID;
  slotIndex<nameKeys>::image byName;
};

struct tagIndex {
  schema::TypeID typ = 0;  // the Tags component's type
  std::unordered_map<core::strs::StringID, std::vector<NodeHandle>> lists;  // per expanded tag
  std::unordered_map<NodeHandle, std::vector<core::strs::StringID>, handleHash> byNode;
  std::unordered_set<NodeHandle, handleHash> pending;  // queued for re-indexing
  std::vector<NodeHandle> dirty;                       // the queue, in marking order
  std::vector<core::strs::StringID> scratch;

  void mark(NodeHandle h) {
    if (pending.insert(h).second) dirty.push_back(h);
  }
};

// The tag index's part of an emitted event: marks the nodes whose tags may have changed.
void tagHook(tagIndex& t, EventKind k, NodeHandle h, schema::TypeID type);

// Whether the text is a signed decimal integer that fits 64 bits (an optional sign, then
// digits), and its value.
bool parseSuffix(std::string_view s, int64_t& v);

}  // namespace vorn::scene
