// The reference to another node that component fields hold: the node's identity, with a
// handle cached against the scene's structure revision.
#pragma once

#include <cstdint>

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {

struct NodeRef {
  core::ids::NodeID ID;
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
};

}  // namespace vorn::scene
