// Pooled nodes: how a spawning module puts a node's scripts to sleep and wakes them.
#pragma once

#include "vorn/contracts/nodes.hpp"

namespace vorn::contracts::scriptpool {

class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  // Parks the node's scripts; false while they are still being created.
  virtual bool Park(NodeHandle node) = 0;
  // Resets the node's scripts to their initial fields and runs them again.
  virtual void Revive(NodeHandle node) = 0;
};

}  // namespace vorn::contracts::scriptpool
