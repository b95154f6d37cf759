// The collision and trigger script events and the emitter that queues them for the
// nodes of both participants after each fixed step, each side seeing the contact from
// its own side.
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/stdlib/stdlib.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/script/bind/pack.hpp"

namespace vorn::modules::physics::stdlib {

namespace se = vorn::contracts::scriptevents;
namespace abi = vorn::script::abi;

// Declares the events and returns their ids for the emitter. The two lambdas fix the parameter
// lists: collision events carry the other node and a contact, trigger events the other node alone.
// deliver must fill its arguments in this same order.
EventIDs RegisterEvents(engine::module::Registry& r) {
  const abi::TypeRef node{.Kind = abi::Kind::NodeRef, .Name = {}, .Elem = nullptr};
  // The name refers to the Contact struct that Install registers in the module "vorn/physics", so
  // the two have to stay in step.
  const abi::TypeRef contact{.Kind = abi::Kind::Struct, .Name = "vorn/physics.Contact", .Elem = nullptr};
  auto collision = [&](const char* name, const char* doc) {
    return r.ScriptEvent(se::Event{.Name = name, .Params = {node, contact}, .Names = {"other", "contact"}, .Doc = doc});
  };
  auto trigger = [&](const char* name, const char* doc) {
    return r.ScriptEvent(se::Event{.Name = name, .Params = {node}, .Names = {"other"}, .Doc = doc});
  };
  EventIDs ids;
  ids.Enter = collision("OnCollisionEnter",
                        "OnCollisionEnter runs after the physics step in which this body started touching other.");
  ids.Stay = collision("OnCollisionStay",
                       "OnCollisionStay runs after every later physics step while the bodies keep touching. It costs "
                       "nothing when no script declares it.");
  ids.Exit = collision("OnCollisionExit",
                       "OnCollisionExit runs when the bodies stop touching, including when one of them is destroyed "
                       "or disabled. Contact.Point is the last known point.");
  ids.TriggerEnter = trigger("OnTriggerEnter",
                             "OnTriggerEnter runs when other's collider entered a trigger of this body, or this body "
                             "entered other's trigger.");
  ids.TriggerExit = trigger("OnTriggerExit", "OnTriggerExit runs when the overlap with a trigger ends.");
  return ids;
}

// Sends one event to one side of a pair. A null listener means it is sent without asking, and a
// null contact means the event has only the other node as its argument.
void Emitter::deliver(se::Sink& sink, se::Listener* l, se::EventID id, NodeHandle other, const Contact* c,
                      NodeHandle body, NodeHandle collider) {
  const NodeHandle receivers[2] = {body, collider};
  // A collider on the body's own node gives one receiver, so its scripts do not get the event
  // twice; a collider on another node gives two, body first.
  const int n = collider == body ? 1 : 2;
  for (int i = 0; i < n; ++i) {
    const NodeHandle rcv = receivers[i];
    if (l && !l->ListensOn(rcv, id)) continue;
    args[0] = script::bind::NodeValue(other);
    size_t count = 1;
    if (c) {
      // Slot 0 holds the other node, so the contact is packed from slot 1 and the total is one
      // plus the contact's slots.
      Lib->contact.Put(std::span<script::vm::Value>(args).subspan(1), *c);
      count += size_t(Lib->contact.Slots());
    }
    // The span points into args, which the next delivery overwrites, so the sink has to take the
    // values before it returns.
    sink.Emit(rcv, id, std::span<const script::vm::Value>(args.data(), count));
  }
}

// Goes through the step's begin and end events first and then the lasting touches. It does nothing
// without a library, world, simulation or sink.
void Emitter::Run(engine::Context& ctx) {
  if (!Lib || !ctx.World) return;
  systems::Sim* s = SimOf(ctx.World);
  static const engine::ServiceKey eventsKey = engine::KeyOf("script.events");
  se::Sink* sink = ctx.World->Get<se::Sink>(eventsKey);
  if (!s || !sink) return;
  // The sink and the listener are two interfaces looked up under one key. A missing listener stops
  // only the Stay events further down.
  se::Listener* listener = ctx.World->Get<se::Listener>(eventsKey);
  world::World& w = s->World();

  auto collision = [&](se::Listener* l, const world::ContactEvent& e, se::EventID id) {
    // The id 0xFFFF stands for an event that is not available, and nothing is built for it.
    if (id == 0xFFFF) return;
    const NodeHandle bodyA = s->BodyNode(e.BodyA), colA = s->ShapeNode(e.ShapeA);
    const NodeHandle bodyB = s->BodyNode(e.BodyB), colB = s->ShapeNode(e.ShapeB);
    const Contact a{e.Point, e.Normal, e.NormalImpulse, e.RelativeVelocity, colA, colB};
    // Side B gets the mirrored contact: normal (0, -1) becomes (0, 1), the relative velocity
    // changes sign and the colliders swap places. The impulse is a magnitude shared by both, so it
    // stays.
    const Contact b{e.Point, Vec2{-e.Normal.X, -e.Normal.Y}, e.NormalImpulse,
                    Vec2{-e.RelativeVelocity.X, -e.RelativeVelocity.Y}, colB, colA};
    // The other argument is the opposite body's node, even if the touch was on a collider node;
    // the contact names the colliders.
    deliver(*sink, l, id, bodyB, &a, bodyA, colA);
    deliver(*sink, l, id, bodyA, &b, bodyB, colB);
  };
  auto trigger = [&](const world::ContactEvent& e, se::EventID id) {
    if (id == 0xFFFF) return;
    const NodeHandle bodyA = s->BodyNode(e.BodyA), colA = s->ShapeNode(e.ShapeA);
    const NodeHandle bodyB = s->BodyNode(e.BodyB), colB = s->ShapeNode(e.ShapeB);
    deliver(*sink, nullptr, id, bodyB, nullptr, bodyA, colA);
    deliver(*sink, nullptr, id, bodyA, nullptr, bodyB, colB);
  };
  for (const world::ContactEvent& e : w.Events().Contacts) {
    switch (e.Kind) {
      // Enter and Exit pass no listener, so they go to the sink unfiltered.
      case world::EventKind::BeginContact: collision(nullptr, e, IDs.Enter); break;
      case world::EventKind::EndContact: collision(nullptr, e, IDs.Exit); break;
      case world::EventKind::BeginTrigger: trigger(e, IDs.TriggerEnter); break;
      case world::EventKind::EndTrigger: trigger(e, IDs.TriggerExit); break;
    }
  }
  if (!listener || IDs.Stay == 0xFFFF) return;
  // Asks the listener first, so that persisting pairs nobody handles cost no contact.
  auto wanted = [&](world::ShapeHandle sh) {
    if (listener->ListensOn(s->ShapeNode(sh), IDs.Stay)) return true;
    world::BodyHandle b;
    return w.ShapeBody(sh, b) && listener->ListensOn(s->BodyNode(b), IDs.Stay);
  };
  for (const systems::Touch& t : s->Touches()) {
    // A touch marked Fresh gets no Stay in this pass.
    if (t.Fresh) continue;
    // One interested side is enough to compute the contact; deliver then asks the listener again
    // for each receiver, so the other side is not sent anything it does not handle.
    if (!wanted(t.ShapeA) && !wanted(t.ShapeB)) continue;
    world::ContactEvent e{};
    // A pair for which no contact can be read is passed over.
    if (w.ContactBetween(t.ShapeA, t.ShapeB, e)) collision(listener, e, IDs.Stay);
  }
}

}  // namespace vorn::modules::physics::stdlib
