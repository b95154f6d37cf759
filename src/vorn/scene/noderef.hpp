// The reference to another node that component fields hold: the node's identity (the only
// part that is saved), with its handle cached against the scene's structure revision.
#pragma once

#include <cstdint>

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/fwd.hpp"

namespace vorn::scene {

// A plain value inside component records: copying a component copies the cache too.
struct NodeRef {
  core::ids::NodeID ID;  // zero: no node
  NodeHandle handle;
  uint64_t rev;
  bool ok;

  core::ids::NodeID NodeRefID() const { return ID; }
  // A different identity drops the cached handle; an equal one changes nothing.
  void SetNodeRefID(core::ids::NodeID id) {
    if (id == ID) return;
    ID = id;
    handle = {};
    rev = 0;
    ok = false;
  }
  bool IsZero() const { return ID.IsZero(); }
  void Clear() { *this = NodeRef{}; }
  // The target's handle while it is alive, re-resolved by identity after the scene's
  // structure changed; (zero, false) without a scene, a target or a live node of that
  // identity.
  struct Resolved {
    NodeHandle Handle;
    bool Ok;
  };
  Resolved Resolve(Scene* s);
  // Points at the node; a missing scene or a node that is not alive clears the reference.
  void Set(Scene* s, NodeHandle h);
};

}  // namespace vorn::scene
