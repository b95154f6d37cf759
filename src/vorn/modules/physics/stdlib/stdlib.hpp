// The physics script library "vorn/physics": ray, line and overlap queries against the
// play world's simulation, gravity and layers by name; the records RayHit and Contact;
// the script methods of Body2D; and the five collision and trigger events that an
// emitter queues for scripts after each fixed step. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/script/bind/codec.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::script::bind {
class Registry;
struct Ctx;
}  // namespace vorn::script::bind
namespace vorn::engine::module {
class Registry;
template <class T>
class ComponentBuilder;
}  // namespace vorn::engine::module
namespace vorn::modules::physics::components {
struct Body2D;
}
namespace vorn::modules::physics::systems {
class Sim;
}

namespace vorn::modules::physics::stdlib {

using core::mathx::Vec2;
using scene::NodeHandle;

// The result of a ray query as scripts see it; the zero record is a miss.
struct RayHit {
  bool Hit;
  Vec2 Point;
  Vec2 Normal;
  float Distance;  // world units along the ray
  NodeHandle Node;      // the body's node
  NodeHandle Collider;  // the node of the collider that was hit
  static void vorn_fields(schema::FieldList<RayHit>& f);
};

// A touch between two colliders from the receiver's side.
struct Contact {
  Vec2 Point;
  Vec2 Normal;  // from the other body into the receiver
  float NormalImpulse;
  Vec2 RelativeVelocity;  // the receiver's velocity relative to the other at Point
  NodeHandle SelfCollider;
  NodeHandle OtherCollider;
  static void vorn_fields(schema::FieldList<Contact>& f);
};

// The library's state, one per binding registry: the contact packer and the staging
// buffers of the list queries.
struct Lib {
  script::bind::Encoder<Contact> contact;
  std::vector<contracts::physics2d::RayHit> hits;
  std::vector<NodeHandle> nodes;

  Contact ContactOf(std::span<const script::vm::Value> v) const { return contact.Get(v); }
  int64_t ContactSlots() const { return contact.Slots(); }
};

// The identifiers of the five events; 0xFFFF for one whose declaration failed.
struct EventIDs {
  contracts::scriptevents::EventID Enter = 0xFFFF;
  contracts::scriptevents::EventID Stay = 0xFFFF;
  contracts::scriptevents::EventID Exit = 0xFFFF;
  contracts::scriptevents::EventID TriggerEnter = 0xFFFF;
  contracts::scriptevents::EventID TriggerExit = 0xFFFF;
};

// The world's simulation, or null (no world, no simulation: an edit world).
systems::Sim* SimOf(engine::World* w);

// Declares "vorn/physics" in the binding registry; null when the contact packer cannot
// be built (the error is left in the registry).
std::shared_ptr<Lib> Install(script::bind::Registry& r);
// Declares the five script events; refused ones stay 0xFFFF.
EventIDs RegisterEvents(engine::module::Registry& r);
// The twelve script methods of Body2D.
void BodyMethods(engine::module::ComponentBuilder<components::Body2D>& b);

// Turns the last step's contacts and the persisting touches into script events.
class Emitter final : public engine::System {
 public:
  Emitter(EventIDs ids, std::shared_ptr<Lib> lib) : IDs(ids), Lib(std::move(lib)) {}
  void Run(engine::Context& ctx) override;

  EventIDs IDs;
  std::shared_ptr<stdlib::Lib> Lib;

 private:
  void deliver(contracts::scriptevents::Sink& sink, contracts::scriptevents::Listener* l,
               contracts::scriptevents::EventID id, NodeHandle other, const Contact* c, NodeHandle body,
               NodeHandle collider);
  std::array<script::vm::Value, 16> args{};
};

}  // namespace vorn::modules::physics::stdlib
