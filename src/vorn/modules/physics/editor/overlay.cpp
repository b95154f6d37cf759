// The physics scene overlay: in a view of the edit world the colliders (coloured by
// their state) and joint links drawn from the components; in a view of the playing
// world, only which of the module's own debug channels show and whether the world
// records forces for the Forces vector layer.
#include <cmath>
#include <numbers>

#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics::editor {

namespace shape = vorn::editor::core::shape;
namespace dd = vorn::contracts::debugdraw;

namespace {

// Decides for each view what physics debug drawing shows. When the view's scene belongs to a
// simulation, overlay only sets switches that the running world's own drawing obeys; otherwise it
// draws outlines and joint links from the components. syncChannels sets the channel switches for
// the play world without needing a view. The drawing code shares the plugin's col and pts buffers,
// so a collider must be read before it is outlined and coloured.
constexpr Color kPhysicsProblem{1.0f, 0.3f, 0.3f, 1.0f}, kPhysicsDisabled{0.55f, 0.55f, 0.55f, 0.6f},
    kPhysicsTrigger{1.0f, 0.9f, 0.3f, 0.8f}, kPhysicsKinematic{0.5f, 0.6f, 0.95f, 1.0f},
    kPhysicsDynamic{0.95f, 0.7f, 0.55f, 1.0f}, kPhysicsStatic{0.5f, 0.85f, 0.5f, 1.0f},
    kPhysicsJoint{0.5f, 0.8f, 0.8f, 1.0f};

// The editor's overlay switch comes first, then the debug channel that it shows or hides.
constexpr std::pair<std::string_view, std::string_view> kPhysicsChannels[] = {
    {"physics.debug.shapes", "physics.shapes"},       {"physics.debug.contacts", "physics.contacts"},
    {"physics.debug.aabbs", "physics.aabbs"},         {"physics.debug.joints", "physics.joints"},
    {"physics.debug.islands", "physics.islands"},     {"physics.debug.broadphase", "physics.broadphase"},
};

}  // namespace

void plugin::overlay(const shape::OverlayCtx& c) {
  if (c.Mode3D || ed == nullptr) return;
  // Having a simulation is not enough: its scene must be the one in this view, or the components
  // are drawn instead.
  if (systems::Sim* s = SimOf(c.World); s != nullptr && &s->Scene() == c.Scene) {
    const bool forcesOn = ed->Overlay.On("view.vectors") && ed->Overlay.On("vectors.forces");
    // Turning the flag off also empties both force lists of the world.
    if (forcesOn != s->World().Config().DebugVectors) s->World().SetDebugVectors(forcesOn);
    applyChannels(c.World);
    return;
  }
  if (ed->Overlay.On("physics.debug") && !c.Game) drawScene(c);
}

void plugin::syncChannels() {
  if (ed == nullptr || !ed->Play) return;
  if (auto* w = static_cast<engine::World*>(ed->Play->World())) applyChannels(w);
}

void plugin::applyChannels(engine::World* w) {
  if (w == nullptr || ed == nullptr) return;
  static const engine::ServiceKey key = engine::KeyOf("debugdraw");
  dd::Draw* d = w->Get<dd::Draw>(key);
  if (d == nullptr) return;
  // Two master switches come before a channel's own: with either off, all channels are hidden.
  // Each call sets every channel in the table, so none keeps an old state.
  const bool may = ed->Overlay.On("view.game.overlays") && ed->Overlay.On("physics.debug");
  for (const auto& [overlayName, channel] : kPhysicsChannels) d->Hide(channel, !(may && ed->Overlay.On(overlayName)));
}

void plugin::drawScene(const shape::OverlayCtx& c) {
  if (c.Scene == nullptr || c.Debug == nullptr) return;
  scene::Scene& s = *c.Scene;
  // The world matrices read below must be up to date first.
  s.UpdateTransforms();
  const bool shapes = ed->Overlay.On("physics.debug.shapes"), joints = ed->Overlay.On("physics.debug.joints");
  const scene::NodeHandle root = s.Root();
  for (scene::NodeHandle n : s.PreOrder()) {
    if (n == root || !s.IsAlive(n) || s.Under3D(n)) continue;
    if (shapes) {
      for (int k = 0; k < comp::kKinds; ++k) {
        // Fills col, which outline and colorOf then use for this same kind; a kind the node lacks
        // is skipped.
        if (!comp::Read(s, n, comp::Kind(k), col)) continue;
        const bool closed = outline(col, pts);
        drawPoly(*c.Debug, pts, closed, colorOf(s, n, comp::Kind(k)), s.World(n));
      }
    }
    if (joints) drawJoints(c, s, n);
  }
}

// The first match wins: problem, disabled, trigger, then the owner's body type. A disabled trigger
// is therefore grey, not yellow. Needs col to still hold the node's collider of kind k.
Color plugin::colorOf(scene::Scene& s, scene::NodeHandle n, comp::Kind k) {
  const NodeID id = s.IsAlive(n) ? s.ID(n) : NodeID{};
  if (issue(id, comp::ColliderTypeNames[k]).second) return kPhysicsProblem;
  if (!s.EffectiveEnabled(n)) return kPhysicsDisabled;
  if (col.Common.IsTrigger) return kPhysicsTrigger;
  const scene::NodeHandle owner = systems::OwnerOf(s, n);
  if (const comp::Body2D* b = scene::Get<comp::Body2D>(s, owner)) {
    if (b->Type == comp::BodyKinematic) return kPhysicsKinematic;
    if (b->Type == comp::BodyDynamic) return kPhysicsDynamic;
  }
  // An owner without a Body2D counts as static.
  return kPhysicsStatic;
}

void plugin::drawJoints(const shape::OverlayCtx& c, scene::Scene& s, scene::NodeHandle n) {
  const Mat3 m = s.World(n);
  // Turns a zero or dead ID into the empty handle, so a joint without a living target draws no
  // link.
  auto live = [&s](NodeID id) {
    const scene::NodeHandle h = id.IsZero() ? scene::NodeHandle{} : s.Handle(id);
    return s.IsAlive(h) ? h : scene::NodeHandle{};
  };
  if (const comp::DistanceJoint2D* j = scene::Get<comp::DistanceJoint2D>(s, n)) {
    const scene::NodeHandle t = live(j->Target.ID);
    if (s.IsAlive(t)) c.Debug->Line(m.Apply(j->AnchorA), s.World(t).Apply(j->AnchorB), kPhysicsJoint);
  }
  if (const comp::RevoluteJoint2D* j = scene::Get<comp::RevoluteJoint2D>(s, n)) {
    const Vec2 a = m.Apply(j->Anchor);
    // Drawn before the target is looked up, so the pivot shows even when there is none.
    c.Debug->Circle(a, 6 * c.Px, 12, kPhysicsJoint);
    const scene::NodeHandle t = live(j->Target.ID);
    if (s.IsAlive(t)) {
      const Mat3 tm = s.World(t);
      // Elements 6 and 7 are the matrix's translation, so the line ends at the target's origin.
      c.Debug->Line(a, {tm.M[6], tm.M[7]}, kPhysicsJoint);
    }
  }
}

}  // namespace vorn::modules::physics::editor
