// Component signals: the handle of one declared signal of a component type, and the
// lookup of the world's signal hub and the signal's source shared by the signal handles
// of every arity. A header may hold signal handles as members with this alone; declaring
// a signal (ComponentBuilder's Signal1/2) needs script_surface.hpp, which makes the
// encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/script/bind/value_codec.hpp"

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

// A signal with one parameter of type A. Emit delivers only when a handler listens to the
// node's component; a refused declaration (index -1) never emits.
template <class A>
struct Signal1 : signalRef {
  script::bind::Encoder<A> a;

  void Emit(engine::World* w, scene::NodeHandle n, const A& va) const {
    auto [hub, src, deliver] = target(w, n);
    if (!deliver) return;
    const auto na = static_cast<size_t>(a.Slots());
    contracts::signals::ArgList& args = hub->Args(static_cast<int>(na));
    if (args.size() < na) return;
    a.Put(args, va);
    hub->Emit(src, index, args);
  }
};

// A signal with two parameters; B's values follow A's slots.
template <class A, class B>
struct Signal2 : signalRef {
  script::bind::Encoder<A> a;
  script::bind::Encoder<B> b;

  void Emit(engine::World* w, scene::NodeHandle n, const A& va, const B& vb) const {
    auto [hub, src, deliver] = target(w, n);
    if (!deliver) return;
    const auto na = static_cast<size_t>(a.Slots()), nb = static_cast<size_t>(b.Slots());
    contracts::signals::ArgList& args = hub->Args(static_cast<int>(na + nb));
    if (args.size() < na + nb) return;
    std::span<script::vm::Value> all(args);
    a.Put(all, va);
    b.Put(all.subspan(na), vb);
    hub->Emit(src, index, args);
  }
};

}  // namespace vorn::engine::module
