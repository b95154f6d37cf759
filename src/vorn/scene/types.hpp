// The component type table shared by the scenes of one type registry: which schema types
// are scene components and how a scene makes the store of one on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

class Scene;

// The type-erased face of one scene's store of one component type.
class anyStore {
 public:
  virtual ~anyStore() = default;
  // The node's component, adding a zero one (pending until the next flush, visible at
  // once) when it has none; null when the node is stale or queued for destruction.
  virtual void* addRaw(NodeHandle h) = 0;
  // Fills out from its start with the nodes whose component is committed, in dense
  // order, skipping nodes queued for destruction and, unless all, inactive ones.
  virtual int64_t collect(std::span<NodeHandle> out, bool all) = 0;
  // Committed entries (removed ones included until the flush) plus pending additions.
  virtual int64_t count() const = 0;
  virtual const schema::TypeDescriptor* descriptor() const = 0;
  // Forgets a node that the flush finalises, without events.
  virtual void dropNode(NodeHandle h) = 0;
  // Applies removals and pending additions.
  virtual void flush(Scene& s) = 0;
  virtual bool hasNode(NodeHandle h) = 0;
  // The node's component (committed or pending); null when it has none or is not alive.
  virtual void* pointer(NodeHandle h) = 0;
  virtual void removeNode(NodeHandle h) = 0;
  virtual schema::TypeID typeID() const = 0;
};

// Makes a scene's store of one component type (and enters it in the scene's maps).
using storeFactory = std::function<anyStore*(Scene& s)>;

class Types {
 public:
  explicit Types(std::shared_ptr<schema::Registry> reg) : schema(std::move(reg)) {}
  Types(const Types&) = delete;
  Types& operator=(const Types&) = delete;

  schema::Registry* Schema() const { return schema.get(); }
  // Calls fn for every registered component type in registration order.
  template <class Fn>
  void Each(Fn&& fn) const {
    for (schema::TypeID id : ordered) fn(id);
  }
  bool Has(schema::TypeID id) const { return byID.contains(id); }
  // The type's store factory, or "scene.unknown_component".
  core::errs::Result<storeFactory> factoryFor(schema::TypeID id) const;

  // Records the store factory of a component type just registered in the schema.
  void enter(schema::TypeID id, const schema::NativeType* t, storeFactory f);

 private:
  std::unordered_map<schema::TypeID, storeFactory> byID;
  std::unordered_map<const schema::NativeType*, storeFactory> byGo;
  std::shared_ptr<schema::Registry> schema;
  std::vector<schema::TypeID> ordered;
};

// A type table over a registry.
std::shared_ptr<Types> NewTypes(std::shared_ptr<schema::Registry> reg);

}  // namespace vorn::scene
