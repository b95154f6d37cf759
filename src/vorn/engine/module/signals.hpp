// Component signals: the handle of one declared signal of a component type, and the
// lookup of the world's signal hub and the signal's source shared by the signal handles
// of every arity.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::engine {
class World;
}

namespace vorn::engine::module {

// Where an emission of a signal for one node goes.
struct signalTarget {
  contracts::signals::Hub* hub = nullptr;  // null: no target; owned by the world
  contracts::signals::Source src;
  bool deliver = false;  // the hub has a handler connected to the source
};

// One signal of a component type: the type and the signal's position among the type's
// signals (-1 for a signal whose declaration failed).
struct signalRef {
  schema::TypeID typ = 0;
  int32_t index = -1;

  int32_t Index() const { return index; }
  // The world's signal hub and the signal's source key for the node, and whether the
  // hub wants emissions from that source (not asked while no handler is connected at
  // all). No hub for a failed signal, an absent world, a zero node handle, or a world
  // without a "signal.hub" service that offers the hub contract.
  signalTarget target(const engine::World* w, scene::NodeHandle n) const;
};

// The handle of a signal without parameters.
struct Signal0 : signalRef {
  // Hands the emission to the world's hub when a handler listens to this node's
  // signal; otherwise nothing happens.
  void Emit(const engine::World* w, scene::NodeHandle n) const;
};

}  // namespace vorn::engine::module
