// Component signals as the declaring module keeps them: which component type and which
// of its signals, and the delivery of one emission through the world's signal hub to
// the script handlers connected to one node's component.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::engine {
class World;
}

namespace vorn::engine::module {

// One signal of one component type: the type and the signal's position among the
// type's signals. A refused declaration gives index -1, which never emits.
struct signalRef {
  schema::TypeID typ = 0;
  int32_t index = -1;

  int32_t Index() const { return index; }
  // The world's signal hub, the source key of the node's component, and whether the
  // emission is to be delivered (the hub has a listener for the source). The hub is
  // null, and nothing is delivered, without a valid index, world, live-generation node
  // handle or a hub service in the world.
  std::tuple<std::shared_ptr<contracts::signals::Hub>, contracts::signals::Source, bool> target(
      engine::World* w, scene::NodeHandle n) const;
};

// A signal without parameters.
struct Signal0 : signalRef {
  // Delivers the emission when a handler listens to the node's component; otherwise
  // nothing beyond asking the hub.
  void Emit(engine::World* w, scene::NodeHandle n) const;
};

}  // namespace vorn::engine::module
