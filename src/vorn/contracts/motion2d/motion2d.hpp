// Character motion as other modules reach it: the world view "motion2d.receiver" takes
// displacements (an Animator's root motion) for a node's character controller, which
// moves by them on its next fixed step.
#pragma once

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::contracts::motion2d {

class Receiver {
 public:
  virtual ~Receiver() = default;
  // Queues the offset for the node's controller; false (nothing queued) when the node is
  // not current or has no controller.
  virtual bool AddDisplacement(NodeHandle n, core::mathx::Vec2 d) = 0;
};

}  // namespace vorn::contracts::motion2d
