// The scene graph of one world: nodes in a generational arena, the hierarchy as sibling
// lists, deferred destruction applied by Flush, 2D transforms and one component store per
// component type. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/handle/handle.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::scene {

// Node state bits.
inline constexpr uint8_t flagAttached = 0x01;
inline constexpr uint8_t flagEnabled = 0x02;
inline constexpr uint8_t flagActive = 0x04;  // enabled with every ancestor, as of the last transform pass
inline constexpr uint8_t flagWorldDirty = 0x08;
inline constexpr uint8_t flagPendingDestroy = 0x10;

// A node's 2D local transform; rotation in radians.
struct Transform2D {
  core::mathx::Vec2 Position;
  float Rotation;
  core::mathx::Vec2 Scale;

  // Translation × rotation × scale; a scale of exactly (0, 0) counts as (1, 1).
  core::mathx::Mat3 Matrix() const;
};

struct nodeData {
  core::ids::NodeID id;
  core::strs::StringID name;
  NodeHandle parent, firstChild, lastChild, nextSib, prevSib;
  Transform2D local;
  core::mathx::Mat3 world;
  uint64_t layers;
  uint8_t flags;
  int32_t childCount;
};

class Scene {
 public:
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  scene::Types* Types() const { return types.get(); }
  // The type registry the scene was made with.
  schema::Registry* Registry() const { return registry; }
  NodeHandle Root() const { return root; }
  uint64_t Revision() const { return revision; }
  uint64_t StructureRevision() const { return structureRev; }
  // Queued destructions plus the component additions and removals the stores hold.
  int64_t Pending() const { return pendingOps; }

  // The handle is current and the node is not queued for destruction.
  bool IsAlive(NodeHandle h) const;
  // The node's identity; zero when the handle is not current.
  core::ids::NodeID ID(NodeHandle h) const;
  // The node of an identity; the zero handle when none has it.
  NodeHandle ByID(core::ids::NodeID id) const;
  // The node's name, also while it is queued for destruction; empty when the handle is
  // not current.
  std::string_view Name(NodeHandle h) const;

  // A new last child of parent (the root for the zero handle) with a fresh identity; the
  // zero handle when the parent's handle is not current.
  NodeHandle Create(NodeHandle parent, std::string_view name);
  // As Create with the given identity (zero: a fresh one). An identity already present
  // gives that node's handle and changes nothing.
  NodeHandle CreateWithID(NodeHandle parent, std::string_view name, core::ids::NodeID id);
  // Queues destruction of the node and its subtree; the root, stale handles and nodes
  // already queued are ignored.
  void Destroy(NodeHandle h);
  // Applies the queued destructions and the stores' pending changes.
  void Flush();
  // Every attached node in depth-first pre-order from the root. The scene's own list:
  // valid until the next structural change.
  const std::vector<NodeHandle>& PreOrder();

  // ---- transforms ---------------------------------------------------------------------
  // The local transform, also while queued for destruction; the identity when the handle
  // is not current.
  Transform2D Local(NodeHandle h) const;
  void SetLocal(NodeHandle h, Transform2D t);
  // The world matrix, bringing dirty matrices up to date first; the identity for a stale
  // handle.
  core::mathx::Mat3 World(NodeHandle h);
  core::mathx::Vec2 WorldPosition(NodeHandle h);
  // Recomputes, parents first, the world matrices of dirty nodes and every node's
  // active flag.
  void UpdateTransforms();
  bool EffectiveEnabled(NodeHandle h) const;

  // ---- components by type ----------------------------------------------------------------
  // The scene's store of the type, made through the type table on first use.
  core::errs::Result<anyStore*> storeFor(schema::TypeID id);
  // The node's component of the type, adding it when missing.
  core::errs::Result<void*> AddByType(NodeHandle h, schema::TypeID id);
  // The node's component (committed or pending), or null; never makes a store.
  void* GetByType(NodeHandle h, schema::TypeID id) const;
  void RemoveByType(NodeHandle h, schema::TypeID id);
  // Calls fn with the type of each component the node has, in the order the scene made
  // its stores.
  template <class Fn>
  void ComponentsOf(NodeHandle h, Fn&& fn) const {
    for (anyStore* s : storeList)
      if (s->hasNode(h)) fn(s->typeID());
  }

  // ---- for the component stores ----------------------------------------------------------
  // The record of a current, attached node (also when it is queued for destruction).
  const nodeData* node(NodeHandle h) const;
  void addPending(int64_t n) { pendingOps += n; }
  anyStore* storeByGo(const schema::NativeType* t) const;
  void enterStore(const schema::NativeType* t, std::unique_ptr<anyStore> s);

 private:
  friend std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, int64_t capacity);
  Scene(std::shared_ptr<scene::Types> types, int64_t capacity);

  struct idHash {
    size_t operator()(const core::ids::NodeID& id) const noexcept {
      return std::hash<uint64_t>{}(id.Hi ^ (id.Lo * 0x9E3779B97F4A7C15ull));
    }
  };

  nodeData* nodeMut(NodeHandle h);
  NodeHandle create(NodeHandle parent, std::string_view name, core::ids::NodeID id);
  void attach(NodeHandle h, NodeHandle parent);
  void detach(NodeHandle h);
  void markDestroy(NodeHandle h);
  void appendSubtree(NodeHandle h);
  void finalizeDestroy(NodeHandle h);
  void markWorldDirty(NodeHandle h);

  std::shared_ptr<scene::Types> types;
  schema::Registry* registry;
  core::handle::Arena<nodeData> nodes;
  core::strs::Interner interner;
  NodeHandle root{};
  std::vector<NodeHandle> preOrder;
  bool orderDirty = true;
  std::vector<NodeHandle> ops;  // queued destructions, in call order
  int64_t pendingOps = 0;
  std::unordered_map<core::ids::NodeID, NodeHandle, idHash> byID;
  std::unordered_map<const schema::NativeType*, anyStore*> storesByGo;
  std::unordered_map<schema::TypeID, anyStore*> storesByID;
  std::vector<anyStore*> storeList;
  std::vector<std::unique_ptr<anyStore>> owned;
  uint64_t revision = 0;
  uint64_t structureRev = 0;
  std::vector<NodeHandle> scratch;
  std::vector<NodeHandle> walk;  // explicit stack of the tree walks
};

// A scene with its root; a capacity of 0 or less means 1024.
std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, int64_t capacity = 0);

}  // namespace vorn::scene
