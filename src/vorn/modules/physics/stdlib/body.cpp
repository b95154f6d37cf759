// The script methods of Body2D: each finds the world body the bridge keeps for the
// receiver's node and calls one world operation (or the bridge's teleport); every failure
// faults the calling script.
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/stdlib/stdlib.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::physics::stdlib {

namespace bind = vorn::script::bind;
using bind::Ctx;
using components::Body2D;

namespace {

// The simulation and the receiver's world body; false (the error left in the context)
// when physics is not running or the node has no simulated body.
bool physicsBodyOf(Ctx& c, systems::Sim*& sim, world::BodyHandle& h) {
  // The simulation is looked up on each call, so a script gets the error as soon as the world has
  // none.
  sim = SimOf(c.World);
  if (!sim) {
    c.Fail("physics is not running in this world, queries work only during Play");
    return false;
  }
  // On success both outputs are set; on false neither should be used, as h may never have been
  // filled in.
  if (!sim->Body(c.Recv, h)) {
    c.FailErr(systems::ErrNoBody);
    return false;
  }
  return true;
}

// Runs op on the receiver's body and hands its error to the script.
template <class Op>
void physicsOnBody(Ctx& c, Op&& op) {
  // The op runs only when a body was found and must return a status that can carry an error. A
  // failed lookup has already been reported, so this just returns.
  systems::Sim* s;
  world::BodyHandle h;
  if (!physicsBodyOf(c, s, h)) return;
  if (auto ok = op(s->World(), h); !ok) c.Fail(ok.error().Text());
}

}  // namespace

// Registers the methods on the component's builder. The lambdas leave the Body2D pointer unused:
// they act on the simulated body found through the receiver's node, not on the component's fields.
void BodyMethods(engine::module::ComponentBuilder<Body2D>& b) {
  b.Proc1<Vec2>(
      "ApplyForce",
      [](Ctx& c, Body2D*, Vec2 f) { physicsOnBody(c, [&](world::World& w, auto h) { return w.ApplyForce(h, f); }); },
      bind::Doc("ApplyForce pushes the body's center of mass during the next physics step. Call it from FixedUpdate."),
      bind::Params("force"));
  b.Proc2<Vec2, Vec2>(
      "ApplyForceAt",
      [](Ctx& c, Body2D*, Vec2 f, Vec2 p) {
        // The world call takes the force first and the point second, in the order the script
        // passes them; both are Vec2, so a swap would still compile.
        physicsOnBody(c, [&](world::World& w, auto h) { return w.ApplyForceAtPoint(h, f, p); });
      },
      bind::Doc("ApplyForceAt pushes the body at a world point, which also spins it."), bind::Params("force", "point"));
  b.Proc1<Vec2>(
      "ApplyImpulse",
      [](Ctx& c, Body2D*, Vec2 j) { physicsOnBody(c, [&](world::World& w, auto h) { return w.ApplyImpulse(h, j); }); },
      bind::Doc("ApplyImpulse changes the velocity at once, scaled by mass."), bind::Params("impulse"),
      bind::Example("body.ApplyImpulse(Vec2{Y: -jumpImpulse})"));
  b.Proc2<Vec2, Vec2>(
      "ApplyImpulseAt",
      [](Ctx& c, Body2D*, Vec2 j, Vec2 p) {
        // As with ApplyForceAt, the impulse comes before the point and the types would not reveal
        // a swap.
        physicsOnBody(c, [&](world::World& w, auto h) { return w.ApplyImpulseAtPoint(h, j, p); });
      },
      bind::Doc("ApplyImpulseAt applies an impulse at a world point."), bind::Params("impulse", "point"));
  b.Proc1<float>(
      "ApplyTorque",
      [](Ctx& c, Body2D*, float t) { physicsOnBody(c, [&](world::World& w, auto h) { return w.ApplyTorque(h, t); }); },
      bind::Doc("ApplyTorque spins the body during the next physics step."), bind::Params("torque"));
  b.Proc1<Vec2>(
      "SetVelocity",
      [](Ctx& c, Body2D*, Vec2 v) {
        // The given value is passed on as the whole velocity, not as an amount to add.
        physicsOnBody(c, [&](world::World& w, auto h) { return w.SetLinearVelocity(h, v); });
      },
      bind::Doc("SetVelocity sets the linear velocity in units per second."), bind::Params("velocity"));
  b.Proc1<float>(
      "SetAngularVelocity",
      [](Ctx& c, Body2D*, float v) {
        physicsOnBody(c, [&](world::World& w, auto h) { return w.SetAngularVelocity(h, v); });
      },
      bind::Doc("SetAngularVelocity sets the spin in radians per second."), bind::Params("velocity"));
  b.Proc2<Vec2, float>(
      "MoveTo",
      [](Ctx& c, Body2D*, Vec2 p, float a) {
        // The fixed step is used when there is one, otherwise the frame's time: Fixed 0.02 with Dt
        // 0.016 gives 0.02, and Fixed 0 gives 0.016. The world needs this duration to work out how
        // fast the body must move to arrive on time.
        const float step = c.Fixed > 0 ? c.Fixed : c.Dt;
        physicsOnBody(c, [&](world::World& w, auto h) { return w.MoveKinematic(h, world::Transform{p, a}, step); });
      },
      bind::Doc("MoveTo drives a kinematic body to the pose by the end of the next physics step, pushing dynamic "
                "bodies on the way. Call it from FixedUpdate."),
      bind::Params("position", "angle"));
  b.Proc2<Vec2, float>(
      "Teleport",
      [](Ctx& c, Body2D*, Vec2 p, float a) {
        // Teleport belongs to the simulation and takes the node, not a world body handle. It
        // therefore bypasses physicsOnBody and has to make the check for running physics itself.
        systems::Sim* s = SimOf(c.World);
        if (!s) {
          c.Fail("physics is not running in this world, queries work only during Play");
          return;
        }
        // Whatever the simulation reports, including about the node's body, reaches the script as
        // text.
        if (auto ok = s->Teleport(c.Recv, p, a); !ok) c.Fail(ok.error().Text());
      },
      bind::Doc("Teleport moves the body to a world pose without sweeping, keeping its velocity."),
      bind::Params("position", "angle"));
  // The op captures nothing, as waking needs only the world and the handle that physicsOnBody
  // passes in.
  b.Proc0("WakeUp", [](Ctx& c, Body2D*) { physicsOnBody(c, [](world::World& w, auto h) { return w.WakeUp(h); }); },
          bind::Doc("WakeUp makes a sleeping body simulate again."));
  b.Proc0("Sleep", [](Ctx& c, Body2D*) { physicsOnBody(c, [](world::World& w, auto h) { return w.Sleep(h); }); },
          bind::Doc("Sleep stops the body until something touches it."));
  b.Method0<float>(
      "Mass",
      [](Ctx& c, Body2D*) -> float {
        // Mass returns a number, which physicsOnBody has no way to hand back, so it does the
        // lookup directly.
        systems::Sim* s;
        world::BodyHandle h;
        // The lookup has already failed the script, so 0 is just a filler value.
        if (!physicsBodyOf(c, s, h)) return 0;
        // Inertia and centre are here because BodyMass fills them in together with the mass; they
        // are dropped. If it reports no success the result is 0.
        float mass = 0, inertia = 0;
        Vec2 centre{};
        return s->World().BodyMass(h, mass, inertia, centre) ? mass : 0;
      },
      bind::Doc("Mass returns the mass computed from the colliders or the override."));
}

}  // namespace vorn::modules::physics::stdlib
