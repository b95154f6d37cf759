// The scene graph of one world: nodes in a generational slot arena, the hierarchy as
// doubly linked sibling lists, queued destruction and reparenting applied by Flush, names
// and paths, 2D and 3D transforms, tags, presentation overrides, one component store per
// component type, and keyframes. Main thread only; no locks.
//
// Rules of the scene:
// 1. Creation takes effect at once; Destroy and Reparent are queued and applied by Flush.
//    A node queued for destruction is no longer alive but keeps its record, name and
//    identity until the flush frees its slot.
// 2. Stale and zero handles never fail: readers give neutral values, writers do nothing;
//    only operations with an error result report problems.
// 3. Per-node state is split by who reads it: identity, name and links in the arena's
//    records (nodeData), what per-frame loops read in dense per-slot arrays of their own
//    (the flag bytes, the transforms). Every per-slot array grows with the arena and is
//    zeroed when a slot is freed. What most nodes leave at its default is kept only where
//    it differs: a layer mask other than 1 in a table keyed by slot (flagLayers tells
//    which nodes have one), the 3D record and presentation entry in per-slot tables made
//    on first use.
// 4. Every walk whose depth comes from data uses the explicit stack walk_. Walks may nest
//    (a subscriber called from a walk may start another): each walk works above the
//    stack's height at its start and leaves it there.
// 5. Event subscribers run inside the operation that emits and may call back into the
//    scene; a Flush called from inside a Flush does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/handle/handle.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::core::strs {
class Interner;
using StringID = uint32_t;
}  // namespace vorn::core::strs

namespace vorn::scene {

// Node state bits.
inline constexpr uint8_t flagAttached = 0x01;        // the node exists in the tree
inline constexpr uint8_t flagEnabled = 0x02;         // its own enabled switch
inline constexpr uint8_t flagActive = 0x04;          // enabled with every ancestor, as of the last transform pass
inline constexpr uint8_t flagWorldDirty = 0x08;      // the world matrix must be recomputed
inline constexpr uint8_t flagPendingDestroy = 0x10;  // destruction is queued
inline constexpr uint8_t flagUnder3D = 0x20;         // a 2D node under a 3D node
inline constexpr uint8_t flag3D = 0x40;              // a 3D node (its transform is in the 3D list)
inline constexpr uint8_t flagLayers = 0x80;          // its layer mask is not 1: the scene's layer table holds it

// A node's identity, name and links: what lookups and structural changes touch. 48 bytes:
// a scene of a few hundred thousand nodes keeps one per node, so what few nodes have (a 3D
// record, a presentation override) lives in per-slot tables made on first use.
// A link is the linked node's slot + 1 (0: none), half a handle: a linked node holds its
// slot until it is unlinked, so the slot's current generation names it (Scene::linked).
struct nodeData {
  core::ids::NodeID id;
  core::strs::StringID name;  // in the scene's interner; 0 is the empty string
  int32_t childCount;
  uint32_t parent;  // none for the root
  uint32_t firstChild, lastChild;
  uint32_t nextSib, prevSib;
  // The stores the node has had an entry in since it was made: bit i for the i-th store
  // the scene made, bit 31 for any store from the 32nd on. A superset is harmless: the
  // destruction of the node visits only these stores.
  uint32_t stores;
};
static_assert(sizeof(nodeData) == 48);

// The cached world matrix of a 2D node: the first two rows of the 3×3 matrix, column by
// column (m0 m1, m3 m4, m6 m7). The last row of a 2D world matrix is always (0, 0, 1),
// and the first two rows of a product do not read the left factor's last row, so the
// pass computes with the full matrix and keeps the same bits.
struct world2 {
  float M[6];

  static constexpr world2 From(const core::mathx::Mat3& m) { return {{m.M[0], m.M[1], m.M[3], m.M[4], m.M[6], m.M[7]}}; }
  constexpr core::mathx::Mat3 Mat() const { return {{M[0], M[1], 0, M[2], M[3], 0, M[4], M[5], 1}}; }
};

// What the transform pass reads and writes of one node, 44 bytes (its space is a flag;
// its render matrix, which only presentation overrides give, is kept apart).
struct nodeXform {
  world2 world;       // 24: the cached 2D world matrix
  Transform2D local;  // 20: the 2D local transform (identity for a 3D node)
};
static_assert(sizeof(nodeXform) == 44);

// The 3D record of a 3D node.
struct node3 {
  NodeHandle owner;
  Transform3D local;
  core::mathx::Mat4 world;
};

// A presentation override: the local transform shown instead of the node's own.
struct presEntry {
  NodeHandle owner;
  Transform2D local;
};

// The scene's counters.
struct Stats {
  int64_t Nodes;       // live slots, the root and nodes queued for destruction included
  int64_t Alive;       // nodes in the pre-order that are alive
  int64_t PendingOps;
  int64_t Components;  // over all stores, pending additions included
  uint32_t MissingAssets;
  uint64_t TransformNS;
};

// The record that holds a node's fields of one type, and the type's descriptor.
struct Target {
  void* Record;
  std::shared_ptr<const schema::TypeDescriptor> Desc;  // keeps a script type alive while held
};

// A presentation override as PresentationLocal reports it.
struct PresentationLocalResult {
  bool Has;
  Transform2D Local;
};

struct tagIndex;
struct snapshotIndex;
struct sceneMaps;

class Scene final : public core::rewind::Keyframer {
 public:
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() override;

  scene::Types* Types() const { return types_.get(); }
  schema::Registry* Registry() const { return registry_; }
  asset::Resolver* Resolver() const { return resolver_; }
  NodeHandle Root() const { return root_; }
  scene::Events* Events() { return &events_; }
  uint64_t Revision() const { return revision_; }
  uint64_t StructureRevision() const { return structureRev_; }
  void MarkSaved() { savedRev_ = revision_; }
  bool Dirty() const { return revision_ != savedRev_; }
  // Queued structural operations plus the component additions and removals the stores
  // hold pending.
  int64_t Pending() const { return pendingOps_; }
  // The handle is current, the node attached and not queued for destruction.
  bool IsAlive(NodeHandle h) const {
    return nodes_.Valid(h) && (flags_[h.Index] & (flagAttached | flagPendingDestroy)) == flagAttached;
  }

  // ---- nodes and hierarchy --------------------------------------------------------------

  // A new last child of parent (the root for the zero handle) with a fresh identity, in
  // the parent's space; the zero handle when the parent's handle is not current.
  NodeHandle Create(NodeHandle parent, std::string_view name);
  // As Create with the given identity (zero: a fresh one). An identity already present
  // gives that node's handle and changes nothing.
  NodeHandle CreateWithID(NodeHandle parent, std::string_view name, core::ids::NodeID id);
  // A node of an explicit space: "scene.dead_node" for a parent that is not current, the
  // space error when the parent does not allow a child of that space.
  core::errs::Result<NodeHandle> CreateIn(NodeHandle parent, std::string_view name, core::ids::NodeID id,
                                          scene::Space space);
  NodeHandle Create2D(NodeHandle parent, std::string_view name);
  NodeHandle Create3D(NodeHandle parent, std::string_view name);
  // A hint, changing nothing, that a node of this identity and name is about to be made
  // under parent: the index entries its making reads are fetched at once, where the
  // making meets them one after the other (in a big scene, each a miss of the cache). A
  // reader of many nodes gives it before each.
  void Prefetch(NodeHandle parent, std::string_view name, core::ids::NodeID id) const;
  // The same for the identity alone, given earlier: a reader that sees the next node's
  // identity before it has read the node.
  void PrefetchID(core::ids::NodeID id) const;
  // Queues destruction of the node and its subtree; the root, stale handles and nodes
  // already queued are ignored. NodeDestroyed is sent at once for the whole subtree.
  void Destroy(NodeHandle h);
  // Queues a move under parent (the root for the zero handle) at index (negative: last).
  core::errs::Status Reparent(NodeHandle h, NodeHandle parent, int64_t index);
  // Applies the queued moves, the stores' pending changes and the queued destructions.
  // A move that the moves queued before it would turn into a cycle is refused: it is
  // skipped and reported in FlushErrors.
  void Flush();
  // The moves the last Flush refused ("scene.bad_reparent").
  std::span<const core::errs::Error> FlushErrors() const { return flushErrors_; }
  // Every attached node in depth-first pre-order from the root. The scene's own list:
  // valid until the next structural change.
  const std::vector<NodeHandle>& PreOrder();

  // ---- names, paths and neighbours (answer for nodes queued for destruction too) -------

  core::ids::NodeID ID(NodeHandle h) const;
  // The node of an identity (also one queued for destruction); zero when none.
  NodeHandle Handle(core::ids::NodeID id) const;
  std::string_view Name(NodeHandle h) const;
  core::strs::StringID NameID(NodeHandle h) const;
  // Names the node, unique among its siblings ("Node" for an empty name, else a numbered
  // variant); returns the name given, or "" when the node is gone.
  std::string SetName(NodeHandle h, std::string_view name);
  NodeHandle Parent(NodeHandle h) const;
  NodeHandle FirstChild(NodeHandle h) const;
  NodeHandle NextSibling(NodeHandle h) const;
  NodeHandle PrevSibling(NodeHandle h) const;
  int32_t ChildCount(NodeHandle h) const;
  // Calls fn with each child in sibling order until it returns false.
  template <class Fn>
  void Children(NodeHandle h, Fn&& fn) const {
    const nodeData* n = nodes_.Get(h);
    if (!n) return;
    for (NodeHandle c = linked(n->firstChild); !c.IsZero();) {
      const NodeHandle next = linked(nodes_.Get(c)->nextSib);
      if (!fn(c)) return;
      c = next;
    }
  }
  // The child of that name; zero when none.
  NodeHandle Child(NodeHandle h, std::string_view name) const;
  // The node a slash-separated path leads to from `from` ("/" starts at the root, "."
  // stays, ".." goes up); zero when it leads nowhere.
  NodeHandle Find(NodeHandle from, std::string_view path) const;
  // "/Level/Player/Gun"; "/" for the root and for a stale handle, "" for the zero handle.
  std::string Path(NodeHandle h) const;

  // ---- transforms, enabled state and layers ----------------------------------------------

  Transform2D Local(NodeHandle h) const;
  void SetLocal(NodeHandle h, Transform2D t);
  void SetPosition(NodeHandle h, core::mathx::Vec2 p);
  void SetRotation(NodeHandle h, float r);
  void SetScale(NodeHandle h, core::mathx::Vec2 s);
  Transform3D Local3D(NodeHandle h) const;
  void SetLocal3D(NodeHandle h, Transform3D t);
  void SetPosition3D(NodeHandle h, core::mathx::Vec3 p);
  void SetRotation3D(NodeHandle h, core::mathx::Quat q);
  void SetScale3D(NodeHandle h, core::mathx::Vec3 s);
  scene::Pose Pose(NodeHandle h) const;
  // Sets the local transform of the pose's space; a pose of the other space is ignored.
  void SetPose(NodeHandle h, const scene::Pose& p);
  // The world matrices, brought up to date first when the node is dirty.
  core::mathx::Mat3 World(NodeHandle h);
  core::mathx::Vec2 WorldPosition(NodeHandle h);
  core::mathx::Mat4 World4(NodeHandle h);
  core::mathx::Vec3 WorldPosition3D(NodeHandle h);
  bool Enabled(NodeHandle h) const;
  void SetEnabled(NodeHandle h, bool on);
  // The active flag as the last transform pass left it.
  bool EffectiveEnabled(NodeHandle h) const;
  uint64_t Layers(NodeHandle h) const;
  void SetLayers(NodeHandle h, uint64_t mask);
  // Recomputes, parents first, the world matrices of dirty nodes, every node's active and
  // under-3D flags and, while presentation overrides exist, the render matrices.
  void UpdateTransforms();

  // ---- spaces ---------------------------------------------------------------------------

  scene::Space DefaultSpace() const { return defaultSpace_; }
  void SetDefaultSpace(scene::Space s);
  scene::Space Space(NodeHandle h) const;
  bool Under3D(NodeHandle h);
  // A 3D child needs a 3D parent or the root; a 2D child fits anywhere.
  bool AllowsSpace(NodeHandle parent, scene::Space s) const;
  // Whether the component type fits the node's space.
  bool Accepts(NodeHandle h, schema::TypeID type) const;
  // Converts a childless node between 2D and 3D in place.
  core::errs::Status SetSpace(NodeHandle h, scene::Space s);

  // ---- tags -----------------------------------------------------------------------------

  bool HasTag(NodeHandle h, std::string_view tag);
  bool AddTag(NodeHandle h, std::string_view tag);
  bool RemoveTag(NodeHandle h, std::string_view tag);
  // Queues the node for re-indexing after its Tags component was changed directly.
  void TagsChanged(NodeHandle h);
  // Fills out from its start with the active (WithTagAll: all) live nodes carrying tag.
  int64_t WithTag(std::string_view tag, std::span<NodeHandle> out);
  int64_t WithTagAll(std::string_view tag, std::span<NodeHandle> out);

  // ---- presentation overrides -----------------------------------------------------------

  void SetPresentationLocal(NodeHandle h, Transform2D t);
  PresentationLocalResult PresentationLocal(NodeHandle h) const;
  void DropPresentationLocal(NodeHandle h);
  void ClearPresentation();
  bool HasPresentation() const { return !pres_.empty(); }
  // The matrix to draw the node at: its world matrix, or the one its override (or an
  // overridden ancestor) gives.
  core::mathx::Mat3 RenderWorld(NodeHandle h);

  // ---- components by type ---------------------------------------------------------------

  // The scene's store of the type, made through the type table on first use.
  core::errs::Result<anyStore*> storeFor(schema::TypeID type);
  // The node's component of the type, adding a zero one when missing.
  core::errs::Result<void*> AddByType(NodeHandle h, schema::TypeID type);
  // The node's component (committed or pending), or null; never makes a store.
  void* GetByType(NodeHandle h, schema::TypeID type) const;
  void RemoveByType(NodeHandle h, schema::TypeID type);
  // Calls fn with the type of each component the node has, in the order the scene made
  // its stores.
  template <class Fn>
  void ComponentsOf(NodeHandle h, Fn&& fn) const {
    for (anyStore* s : storeList_)
      if (storeHas(s, h)) fn(storeType(s));
  }
  core::errs::Result<schema::Value> GetProperty(NodeHandle h, schema::TypeID type, schema::FieldID field);
  core::errs::Status SetProperty(NodeHandle h, schema::TypeID type, schema::FieldID field, const schema::Value& v);
  core::errs::Result<scene::Target> target(NodeHandle h, schema::TypeID type);
  // Fills out with active nodes that carry a committed component of the type.
  int64_t WithComponent(schema::TypeID type, std::span<NodeHandle> out);
  // Fills out with active 2D nodes (not under 3D) whose world position lies in r.
  int64_t InRect(std::span<NodeHandle> out, core::mathx::Rect r);
  scene::Stats Stats();

  // ---- keyframes ------------------------------------------------------------------------

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // ---- for the component stores and the scene's own packages -----------------------------

  // The record of a current, attached node (also one queued for destruction), or null.
  const nodeData* node(NodeHandle h) const {
    const nodeData* r = nodes_.Get(h);
    return r && (flags_[h.Index] & flagAttached) ? r : nullptr;
  }
  // The node's state bits; 0 for a stale handle.
  uint8_t nodeFlags(NodeHandle h) const { return nodes_.Valid(h) ? flags_[h.Index] : 0; }
  // Whether every attached node carries flagActive: store iteration then needs no flag
  // check.
  bool allActive() const { return inactive_ == 0; }
  // The flag bytes, one per slot: what store iteration reads per entry.
  const std::vector<uint8_t>& flagBytes() const { return flags_; }
  void addPending(int64_t n) { pendingOps_ += n; }
  // Keeps the tag index in step, then hands the event to the hub.
  void emit(EventKind k, NodeHandle h, schema::TypeID type, schema::FieldID field);
  // Records that the node has an entry in the store with this bit.
  void markStore(NodeHandle h, uint32_t bit) {
    if (nodeData* r = nodes_.Get(h)) r->stores |= uint32_t(1) << bit;
  }
  void raiseRevision() { revision_++; }
  // The store of a component index (see Types), or null; the typed access path.
  anyStore* storeAt(uint32_t index) const { return index < byIndex_.size() ? byIndex_[index] : nullptr; }
  // Makes the store of a component index through the type table; null when no component
  // type has that index in this scene's table.
  anyStore* makeStoreAt(uint32_t index);
  // Enters a new store in the scene's lists; returns its bit for the nodes' store masks.
  uint32_t enterStore(std::unique_ptr<anyStore> s, uint32_t index);
  core::strs::Interner& interner() { return *interner_; }
  tagIndex* tagIdx();
  // Checks the cross-references of the hierarchy and the stores; the first broken one
  // is described, "" when all hold. For tests and debugging: it walks everything.
  std::string validate() const;

 private:
  friend std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, asset::Resolver* resolver,
                                    int64_t capacity, scene::Space space);
  Scene(std::shared_ptr<scene::Types> types, asset::Resolver* resolver, int64_t capacity, scene::Space space);

  enum class opKind : uint8_t { Destroy = 0, Reparent = 1 };
  struct structuralOp {
    opKind kind;
    NodeHandle node;
    NodeHandle parent;
    int64_t index;
  };

  static bool storeHas(anyStore* s, NodeHandle h);
  static schema::TypeID storeType(anyStore* s);

  // The node a link names; zero for none.
  NodeHandle linked(uint32_t link) const { return link ? nodes_.At(link - 1) : NodeHandle{}; }
  static uint32_t linkTo(NodeHandle h) { return h.IsZero() ? 0 : h.Index + 1; }
  nodeData* nodeMut(NodeHandle h) {
    nodeData* r = nodes_.Get(h);
    return r && (flags_[h.Index] & flagAttached) ? r : nullptr;
  }
  scene::Space inherit(NodeHandle parent) const;
  // The space of the node in a slot, from its flags.
  scene::Space spaceAt(uint32_t slot) const { return (flags_[slot] & flag3D) ? scene::Space::ThreeD : scene::Space::TwoD; }
  NodeHandle create(NodeHandle parent, std::string_view name, core::ids::NodeID id, scene::Space space);
  void attach(NodeHandle h, NodeHandle parent, int64_t index);
  void detach(NodeHandle h);
  void markDestroy(NodeHandle h);
  void appendSubtree(NodeHandle h);
  void finalizeDestroy(NodeHandle h);
  void rebuildOrder();
  bool closesCycle(NodeHandle h, NodeHandle parent) const;
  void markWorldDirty(NodeHandle h);
  nodeXform* local2D(NodeHandle h);
  node3* local3D(NodeHandle h);
  int32_t alloc3(NodeHandle h, const Transform3D& t);
  void renderOf(NodeHandle h, uint32_t parent, bool parentIs3D);
  core::errs::Error spaceError(std::string_view nodeName, NodeHandle parent) const;
  std::string uniqueName(NodeHandle parent, std::string_view name, NodeHandle self);
  void setNameEntry(NodeHandle parent, core::strs::StringID name, NodeHandle h);
  void dropNameEntry(NodeHandle parent, core::strs::StringID name, NodeHandle h);
  // The child of parent holding that name in the name index; zero when none.
  NodeHandle namedChild(NodeHandle parent, core::strs::StringID name) const;
  void dropFrozen() { frozen_.reset(); }
  const snapshotIndex& frozenSnapshotIndex();
  int64_t withTag(std::string_view tag, std::span<NodeHandle> out, bool all);
  // Grows the per-slot arrays to cover a slot the arena just handed out.
  void coverSlot(uint32_t slot);
  // The node's record in three_, -1 for a 2D node.
  int32_t rec3(uint32_t slot) const { return slot < rec3_.size() ? rec3_[slot] - 1 : -1; }
  void setRec3(uint32_t slot, int32_t rec);
  // The node's 1-based entry in pres_, 0 for none.
  int32_t presOf(uint32_t slot) const { return slot < presAt_.size() ? presAt_[slot] : 0; }
  void setPres(uint32_t slot, int32_t entry);

  std::shared_ptr<scene::Types> types_;
  schema::Registry* registry_ = nullptr;
  asset::Resolver* resolver_ = nullptr;  // not owned; may be absent
  core::handle::Arena<nodeData> nodes_;
  std::vector<nodeXform> xf_;      // per slot
  std::vector<uint8_t> flags_;     // per slot
  int64_t inactive_ = 0;           // attached nodes without flagActive
  std::unique_ptr<core::strs::Interner> interner_;
  NodeHandle root_{};
  std::vector<NodeHandle> preOrder_;
  std::vector<uint32_t> orderParent_;  // the parent slot of each pre-order entry (the root: its own)
  bool orderDirty_ = true;
  // Something the transform pass reads changed since its last run: the flags, local
  // transforms or spaces of a node, a node made or freed, the order. While it is false
  // (and no presentation change waits), a pass would change nothing and is skipped, as
  // in the frames of a scene that nothing moves.
  bool passStale_ = true;
  std::vector<structuralOp> ops_;  // in call order
  int64_t pendingOps_ = 0;
  std::unique_ptr<sceneMaps> maps_;               // identity, name and store lookups
  std::shared_ptr<const snapshotIndex> frozen_;  // shared with keyframes; dropped by every index write
  std::vector<anyStore*> storeList_;             // in the order the stores were made
  std::vector<std::unique_ptr<anyStore>> owned_;
  std::vector<anyStore*> byIndex_;  // by component index
  scene::Events events_;
  uint64_t revision_ = 0;
  uint64_t savedRev_ = 0;
  uint64_t structureRev_ = 0;
  std::vector<NodeHandle> scratch_;
  std::vector<NodeHandle> walk_;  // the explicit stack of every walk (rule 4)
  std::vector<node3> three_;
  // Per slot, made with the scene's first 3D node: the node's record in three_ + 1, 0 for
  // a 2D node. A scene without 3D nodes keeps none.
  std::vector<int32_t> rec3_;
  std::vector<int32_t> free3_;
  scene::Space defaultSpace_ = scene::Space::TwoD;
  std::vector<presEntry> pres_;
  // Per slot, made with the first override: the node's entry in pres_ + 1, 0 for none.
  std::vector<int32_t> presAt_;
  // Per slot, made by the first pass that computes render matrices: the node's 1-based
  // matrix in render_, 0 when its world matrix draws.
  std::vector<int32_t> rslot_;
  std::vector<core::mathx::Mat3> render_;
  bool presDirty_ = false;
  bool presActive_ = false;
  std::unique_ptr<tagIndex> tags_;
  bool tagsChecked_ = false;
  bool flushing_ = false;
  std::vector<core::errs::Error> flushErrors_;
};

// A scene with its root; a capacity of 0 or less means 1024. The resolver is not owned
// and must outlive the scene; space is what children of the root take by default.
std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, asset::Resolver* resolver = nullptr,
                           int64_t capacity = 0, scene::Space space = scene::Space::TwoD);

}  // namespace vorn::scene
