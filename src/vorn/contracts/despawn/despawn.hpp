// Removing a node the way the spawning module wants it: a spawned copy goes back to its
// pool, any other node is destroyed. Offered by the world service "spawn.service".
#pragma once

#include "vorn/contracts/nodes.hpp"

namespace vorn::contracts::despawn {

class Despawner {
 public:
  virtual ~Despawner() = default;
  // A node that is not alive is ignored; a copy already returned is left alone.
  virtual void Despawn(NodeHandle node) = 0;
};

}  // namespace vorn::contracts::despawn
