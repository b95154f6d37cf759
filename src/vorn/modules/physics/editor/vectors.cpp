// The five physics layers of the scene view's vector overlay: velocities, angular
// velocities, recorded forces and contact impulses of a simulated scene, and gravity,
// which also shows without a simulation (from the project's physics section).
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/physics/world/world.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics::editor {

using Sink = vorn::editor::core::context::VectorSink;

namespace {

constexpr Sink::Colour kVecVelocity{0.3f, 1.0f, 0.4f, 1.0f}, kVecAngular{0.3f, 0.9f, 0.9f, 1.0f},
    kVecForces{1.0f, 0.6f, 0.2f, 1.0f}, kVecContacts{1.0f, 0.3f, 0.3f, 1.0f}, kVecGravity{0.7f, 0.7f, 0.7f, 1.0f};

// Calls fn with the centre of mass and velocities of every body of the simulated world
// that is not static.
template <class Fn>
void movingBodies(Sink& s, Fn&& fn) {
  // A vector sink without a simulation draws nothing here; the velocity and angular layers both
  // rely on this.
  systems::Sim* sm = simOf(s);
  if (sm == nullptr) return;
  world::World& w = sm->World();
  w.ForEachBody([&](world::BodyHandle h) {
    world::BodyType t{};
    Vec2 c{}, v{};
    float av = 0;
    // The getters fill their arguments and report success, so fn runs only when type, centre and
    // velocity were all read. A failed read skips the body instead of drawing zeros.
    if (w.BodyType(h, t) && t != world::BodyType::Static && w.BodyCenter(h, c) && w.BodyVelocity(h, v, av))
      fn(c, v, av);
    return true;
  });
}

}  // namespace

void plugin::velocity(Sink& s) {
  movingBodies(s, [&](Vec2 c, Vec2 v, float) { s.Arrow(c, v, kVecVelocity); });
}

void plugin::angular(Sink& s) {
  movingBodies(s, [&](Vec2 c, Vec2, float av) { s.Arc(c, av, kVecAngular); });
}

void plugin::forces(Sink& s) {
  systems::Sim* sm = simOf(s);
  if (sm == nullptr) return;
  for (const world::ForceRecord& f : sm->World().Forces()) s.Arrow(f.Point, f.Vector, kVecForces);
}

// Draws the impulse at each contact point of the simulated bodies, leaving out triggers.
void plugin::contacts(Sink& s) {
  systems::Sim* sm = simOf(s);
  if (sm == nullptr) return;
  world::World& w = sm->World();
  w.ForEachBody([&](world::BodyHandle h) {
    w.Contacts(h, [&](const world::Contact& c) {
      // Contacts are visited from each body, so a pair can come up from both sides. Accepting it
      // only from its first body draws it once.
      if (c.Trigger || c.BodyA != h) return true;
      // Draws at most two points, whatever count the manifold gives.
      for (int64_t i = 0; i < c.Manifold.Count && i < 2; ++i) {
        const world::ManifoldPoint& mp = c.Manifold.Points[size_t(i)];
        // The arrow's length follows the impulse: a normal of (0, 1) with a total of 3 gives (0,
        // 3).
        s.Arrow(mp.Point, c.Manifold.Normal.Scale(mp.TotalNormalImpulse), kVecContacts);
      }
      return true;
    });
    return true;
  });
}

// Takes gravity from the running simulation, else from the project's section, else 0, 9.81. It
// draws one general arrow, then one for each dynamic body whose scale differs from 1.
void plugin::gravity(Sink& s) {
  Vec2 g{0, 9.81f};
  if (systems::Sim* sm = simOf(s)) {
    g = sm->World().Config().Gravity;
  } else if (ed != nullptr && ed->Sections != nullptr) {
    if (auto v = ed->Sections->Get("physics")) {
      // The section value may hold the settings as const or as mutable, and a cast to one type
      // need not match the other, so both are tried.
      if (auto proj = engine::module::SectionAs<const settings::Project>(*v))
        g = proj->HasGravity ? proj->Gravity : g;
      else if (auto mproj = engine::module::SectionAs<settings::Project>(*v))
        g = mproj->HasGravity ? mproj->Gravity : g;
    }
  }
  if (s.View != nullptr) {
    const auto box = s.View->VisibleBounds();
    // Places the general arrow 60 times s.Px in from the view's minimum corner, so it follows the
    // visible area.
    s.Arrow({box.Min.X + 60 * s.Px, box.Min.Y + 60 * s.Px}, g, kVecGravity);
  }
  if (s.Scene == nullptr) return;
  scene::Scene& sc = *s.Scene;
  auto* store = scene::storeOf<comp::Body2D>(sc);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle n, comp::Body2D* b) {
    if (b->Type != comp::BodyDynamic || b->GravityScale == 1) return;
    const Mat3 m = sc.World(n);
    // Starts at the node's world translation. A scale of 0.5 turns (0, 9.81) into (0, 4.905).
    s.Arrow({m.M[6], m.M[7]}, g.Scale(b->GravityScale), kVecGravity);
  });
}

}  // namespace vorn::modules::physics::editor
