// Kill zones, checkpoints, pickups, respawn and lifetimes: their records, world-space
// areas, registration and the per-step rules the service runs.
#include <algorithm>
#include <cmath>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/gameplay/vecops.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;

// ---- areas ---------------------------------------------------------------------------------

area areaOf(uint8_t shape, Rect r, const Mat3& m) {
  // The area is kept as a world-space centre and two half axes, which follow the node's rotation
  // and scale. For {-10, -1, 20, 2} under an identity matrix the centre is (0, 0), ax is (10, 0)
  // and ay is (0, 1). The translation enters through Apply alone; the axes are directions and must
  // not include it.
  const float hw = r.W * 0.5f, hh = r.H * 0.5f;
  area a{};
  a.c = m.Apply({r.X + hw, r.Y + hh});
  const Vec2 ax{m.M[0] * hw, m.M[1] * hw};
  const Vec2 ay{m.M[3] * hh, m.M[4] * hh};
  if (shape != ShapeCircle) {
    a.ax = ax;
    a.ay = ay;
    return a;
  }
  // Under uneven scale the shorter half axis becomes the radius, so half axes of 2 and 1 give a
  // circle of radius 1.
  a.r = std::min(len(ax), len(ay));
  a.circle = true;
  return a;
}

// Tests the point against each half axis without a square root: |d·v| <= v·v means that the
// projection is no longer than the half axis. With ax = (10, 0) and d = (9, 5) this compares 90
// with 100 and passes; ay = (0, 1) then compares 5 with 1 and rejects. Points on the edge count as
// inside.
bool area::contains(Vec2 p) const {
  const Vec2 d = p - c;
  if (circle) return r * r >= dot(d, d);
  for (const Vec2 v : {ax, ay}) {
    const float l = dot(v, v);
    // A collapsed area contains nothing. Without this line the comparison would be 0 > 0, and the
    // axis would let every point through.
    if (l == 0) return false;
    if (std::fabs(dot(d, v)) > l) return false;
  }
  return true;
}

// Measures the offset in half axes and clamps it to the box: with ax = (10, 0) and d = (15, 0), t
// is 1.5 and becomes 1, which ends on the edge. A point inside the box comes back unchanged.
Vec2 area::closest(Vec2 p) const {
  const Vec2 d = p - c;
  Vec2 out = c;
  for (const Vec2 v : {ax, ay}) {
    const float l = dot(v, v);
    // A zero axis would divide by zero; skipping it treats the box as a line or a single point.
    // The negated test skips NaN as well.
    if (!(l > 0)) continue;
    const float t = std::clamp(dot(d, v) / l, -1.f, 1.f);
    out += v * t;
  }
  return out;
}

bool overlap(const area& a, const area& b) {
  if (a.circle && b.circle) {
    const Vec2 d = a.c - b.c;
    // Compares squares to avoid the root; circles that just touch overlap.
    return (a.r + b.r) * (a.r + b.r) >= dot(d, d);
  }
  if (a.circle || b.circle) {
    const area& circ = a.circle ? a : b;
    const area& box = a.circle ? b : a;
    const Vec2 d = box.closest(circ.c) - circ.c;
    return circ.r * circ.r >= dot(d, d);
  }
  // Two boxes are apart if their shadows on one of the four axis directions do not meet. A single
  // such gap settles it; overlap needs all the directions to pass.
  const Vec2 d = b.c - a.c;
  for (const Vec2 v : {a.ax, a.ay, b.ax, b.ay}) {
    const float l = len(v);
    // An axis this short has no usable direction, and 1 / l would blow up.
    if (l < 0.000001f) continue;
    const Vec2 n = v * (1 / l);
    const float dist = std::fabs(dot(d, n));
    // The half widths of both shadows added up. Two unit boxes side by side give 0.5 + 0.5 = 1, so
    // centres 1.2 apart are separate and centres 1 apart still touch.
    const float ext = (std::fabs(dot(a.ax, n)) + std::fabs(dot(a.ay, n))) + (std::fabs(dot(b.ax, n)) + std::fabs(dot(b.ay, n)));
    if (dist > ext) return false;
  }
  return true;
}

// ---- records -------------------------------------------------------------------------------

void KillZone2D::vorn_fields(schema::FieldList<KillZone2D>& f) {
  // The field names in these lists are the ones registerZones documents by FieldDoc, so rename
  // them in both places.
  VORN_FIELD(Area, "area");
  VORN_FIELD(Tag, "tag");
}
void Checkpoint2D::vorn_fields(schema::FieldList<Checkpoint2D>& f) {
  VORN_FIELD(Area, "area");
  VORN_FIELD(Priority, "priority");
  VORN_FIELD(Once, "once");
  VORN_FIELD(SpawnPoint, "spawnPoint");
}
void Pickup2D::vorn_fields(schema::FieldList<Pickup2D>& f) {
  VORN_FIELD(Area, "area");
  VORN_FIELD(Tag, "tag");
  VORN_FIELD(Once, "once");
  VORN_FIELD(Despawn, "despawn");
}
void Respawn::vorn_fields(schema::FieldList<Respawn>& f) {
  VORN_FIELD(Delay, "delay,min=0");
  VORN_FIELD(RestoreHealth, "restoreHealth");
  VORN_FIELD(ResetVelocity, "resetVelocity");
  VORN_FIELD(Persist, "persist");
}
void Lifetime::vorn_fields(schema::FieldList<Lifetime>& f) {
  VORN_FIELD(Seconds, "seconds,min=0");
  VORN_FIELD(Unscaled, "unscaled");
  VORN_FIELD(Despawn, "despawn");
  // Runtime state, not a setting: lifeOne fills it from Seconds and counts it down.
  VORN_FIELD(Remaining, "remaining,transient,readonly,category=Runtime");
}

KillZone2D DefaultKillZone() {
  // Centred on the node: -10 + 20 / 2 = 0 and -1 + 2 / 2 = 0. The tag stays empty, which affects
  // every node with Health or Respawn.
  KillZone2D k{};
  k.Area = {-10, -1, 20, 2};
  return k;
}
Checkpoint2D DefaultCheckpoint() {
  Checkpoint2D c{};
  c.Area = {-1, -2, 2, 4};
  return c;
}
Pickup2D DefaultPickup() {
  Pickup2D p{};
  p.Area = {-0.5f, -0.5f, 1, 1};
  p.Once = true;
  return p;
}
Respawn DefaultRespawn() {
  Respawn r{};
  r.Delay = 0.5f;
  r.RestoreHealth = true;
  r.ResetVelocity = true;
  return r;
}
Lifetime DefaultLifetime() {
  Lifetime l{};
  l.Seconds = 2;
  return l;
}

void Respawn::Trigger() {
  // A second call during the wait does not restart the delay. Trigger only arms the timer;
  // respawnOne counts it down and moves the node, so even a Delay of 0 waits for that step.
  if (st.waiting) return;
  st.pending = Delay;
  st.waiting = true;
}

// ---- rules ---------------------------------------------------------------------------------

void Service::candidates(std::string_view tag, int kind) {
  // Fills the shared list cand for the enterZone call that follows. With a tag, kind is ignored.
  // Otherwise 0 lists Health and then Respawn without Health, 1 lists the same nodes in the
  // opposite order, and other values list Motion2D.
  cand.clear();
  if (!tag.empty()) {
    if (cand.capacity() == 0) cand.reserve(16);
    for (;;) {
      cand.resize(cand.capacity());
      const int64_t n = scene->WithTag(tag, cand);
      // A result smaller than the buffer proves that the list is complete. A full buffer may have
      // been cut short, so it is doubled and the query repeated: 16 matches in 16 slots are asked
      // for again with 32.
      if (n < int64_t(cand.size())) {
        cand.resize(size_t(std::max<int64_t>(n, 0)));
        return;
      }
      const size_t room = cand.size() * 2;
      cand.clear();
      cand.reserve(room);
    }
  }
  auto health = [&] {
    if (auto* st = scene::storeOf<Health>(*scene)) st->Each([&](NodeHandle h, Health*) { cand.push_back(h); });
  };
  auto resp = [&] {
    if (auto* st = scene::storeOf<Respawn>(*scene))
      st->Each([&](NodeHandle h, Respawn*) {
        // Nodes with Health come from the other list; adding them here too would list them twice.
        if (!scene::Has<Health>(*scene, h)) cand.push_back(h);
      });
  };
  if (kind == 0) {
    health();
    resp();
  } else if (kind == 1) {
    // The order decides who wins a Once checkpoint when several nodes enter in the same step.
    resp();
    health();
  } else if (auto* st = scene::storeOf<Motion2D>(*scene)) {
    st->Each([&](NodeHandle h, Motion2D*) { cand.push_back(h); });
  }
}

// Compares the candidates with those inside on the last step and reports the newcomers only, so a
// node that stays is not reported again. The returned list is shared by all zones, and the next
// call overwrites it.
std::vector<NodeHandle>& Service::enterZone(zoneState& z, const area& a) {
  z.next.clear();
  entered.clear();
  for (const NodeHandle n : cand) {
    // A disabled node counts as outside, so enabling it again within the area is a new entry.
    if (!scene->IsAlive(n) || !scene->EffectiveEnabled(n)) continue;
    // The node's position decides, not its collider: a body that only reaches in with its edge has
    // not entered.
    if (!a.contains(scene->WorldPosition(n))) continue;
    z.next.push_back(n);
    if (std::find(z.inside.begin(), z.inside.end(), n) == z.inside.end()) entered.push_back(n);
  }
  // Swaps the two lists instead of copying, so both keep their memory for later steps.
  std::swap(z.inside, z.next);
  return entered;
}

void Service::killOne(NodeHandle h, KillZone2D& k) {
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  candidates(k.Tag, 0);
  enterZone(k.st, areaOf(ShapeBox, k.Area, scene->World(h)));
  for (const NodeHandle n : entered) {
    // Health goes first: a node with both components is killed here, and its Respawn is not
    // triggered directly.
    if (Health* hp = scene::Get<Health>(*scene, n)) {
      hp->Kill(h);
    } else if (Respawn* r = scene::Get<Respawn>(*scene, n)) {
      r->Trigger();
    }
  }
}

void Service::checkpointOne(NodeHandle h, Checkpoint2D& c) {
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  if (c.Once && c.st.used) return;
  candidates({}, 1);
  enterZone(c.st, areaOf(ShapeBox, c.Area, scene->World(h)));
  // Counts taken first and records fetched again: a Reached handler may change the
  // scene, this checkpoint included.
  const size_t count = entered.size();
  // The second bound guards against a handler that leaves the shared list shorter than it was.
  for (size_t i = 0; i < count && i < entered.size(); ++i) {
    const NodeHandle n = entered[i];
    Checkpoint2D* cp = scene::Get<Checkpoint2D>(*scene, h);
    if (!cp) return;
    Respawn* r = scene::Get<Respawn>(*scene, n);
    if (!r) continue;
    // Equal priority replaces, lower does not: a point set with 5 yields to 5 but not to 3. A
    // point without a rank, such as the starting position, yields to any checkpoint.
    if (r->st.hasPri && cp->Priority < r->st.priority) continue;
    Vec2 point = scene->WorldPosition(h);
    // A spawn point that does not resolve or is no longer alive falls back to the checkpoint's own
    // position.
    if (auto sp = cp->SpawnPoint.Resolve(scene); sp.Ok && scene->IsAlive(sp.Handle)) point = scene->WorldPosition(sp.Handle);
    r->st.point = point;
    r->st.hasPoint = true;
    r->st.priority = cp->Priority;
    r->st.hasPri = true;
    // Set only once a node has really taken the checkpoint, so one turned away by its priority
    // does not use up Once.
    cp->st.used = true;
    // Copied before the signal, because a handler may remove the component and leave cp dangling.
    const bool once = cp->Once;
    if (world && sig) sig->reached->Emit(world, h, n);
    if (once) return;
  }
}

void Service::pickupOne(NodeHandle h, Pickup2D& pk) {
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  if (pk.st.used) return;
  candidates(pk.Tag, 2);
  enterZone(pk.st, areaOf(ShapeBox, pk.Area, scene->World(h)));
  const size_t count = entered.size();
  for (size_t i = 0; i < count && i < entered.size(); ++i) {
    const NodeHandle n = entered[i];
    stats.Pickups++;
    record(h, "pickup", {});
    if (world && sig) sig->collected->Emit(world, h, n);
    // Fetched again after the signal, since a handler may have removed the pickup; pk must not be
    // used from here on.
    Pickup2D* cur = scene::Get<Pickup2D>(*scene, h);
    if (!cur) return;
    if (cur->Once) {
      // Set before the removal, so a node still present on a later step is not collected twice.
      // Without Once the loop goes on, and each newcomer collects.
      cur->st.used = true;
      remove(h, cur->Despawn);
      return;
    }
  }
}

void Service::respawnOne(NodeHandle h, Respawn& r) {
  // Runs even when no respawn is waiting: the first step stores where the node stands as its
  // starting point, unless a point is already set.
  if (!r.st.hasPoint) {
    r.st.point = scene->WorldPosition(h);
    r.st.hasPoint = true;
  }
  if (!r.st.waiting) return;
  r.st.pending -= dt;
  if (r.st.pending > 0) return;
  r.st.waiting = false;
  // Copied out before the calls below, which reach into other components and physics.
  const Vec2 point = r.st.point;
  const bool restore = r.RestoreHealth;
  if (Motion2D* m = scene::Get<Motion2D>(*scene, h)) {
    // Leaves a request for the motion step instead of moving the node here. The fields are written
    // directly because Motion2D::Teleport clears keepVel, which has to follow ResetVelocity.
    m->st.teleport = true;
    m->st.teleportTo = point;
    m->st.keepVel = !r.ResetVelocity;
  } else {
    // Without a Motion2D, physics is asked to move the node first; the scene position is set only
    // when there are no queries or the teleport did not succeed.
    auto* qs = queries();
    bool moved = false;
    if (qs) moved = bool(qs->Teleport(h, point, 0));
    if (!moved) {
      // The point is in world space; the local position takes it through the parent.
      Vec2 local = point;
      // For a parent moved to (10, 0), the point (12, 3) becomes the local position (2, 3). Under
      // the root, or a parent whose matrix has no inverse, the point is used as it is.
      const NodeHandle parent = scene->Parent(h);
      if (scene->IsAlive(parent) && parent != scene->Root())
        if (auto inv = scene->World(parent).Inverse(); inv.Ok) local = inv.Value.Apply(point);
      scene->SetPosition(h, local);
    }
  }
  if (restore)
    if (Health* hp = scene::Get<Health>(*scene, h)) hp->Revive(0);
  stats.Respawns++;
  record(h, "respawn", {});
  // Sent last, so handlers find the health already restored; a Motion2D may still have its
  // teleport pending.
  if (world && sig) sig->respawned->Emit(world, h);
}

void Service::lifeOne(NodeHandle h, Lifetime& l) {
  if (l.st.done) return;
  // The time is taken from Seconds on the first step, not on creation, so changes made before then
  // still count. That same step already subtracts its share.
  if (!l.st.started) {
    l.Remaining = l.Seconds;
    l.st.started = true;
  }
  l.Remaining -= l.Unscaled ? real : game;
  if (l.Remaining <= 0) {
    l.Remaining = 0;
    // Set before the removal, so the node is removed once even if it is still there on the next
    // step.
    l.st.done = true;
    remove(h, l.Despawn);
  }
}

// ---- registration ---------------------------------------------------------------------------

errs::Status registerZones(module::Registry& r, Module& mod) {
  // Errors are collected and not returned at once, so one failing component does not hide problems
  // in the others.
  std::vector<errs::Error> failed;
  const auto space = schema::Space(schema::SpaceKind::TwoD);

  auto life = module::Component<Lifetime>(
      r, schema::Name("gameplay.Lifetime"), space,
      schema::Doc("Removes the node after some seconds: back to its pool or destroyed."),
      schema::FieldDoc("seconds", "Seconds the node lives."),
      schema::FieldDoc("unscaled", "Counts real time, also while paused or slowed down."),
      schema::FieldDoc("despawn", "Returns the node to its pool instead of destroying it."),
      schema::FieldDoc("remaining", "Seconds left."), schema::Runtime("remaining"));
  life.Category("Gameplay").Display("Lifetime").Icon("gameplay.lifetime").Default(DefaultLifetime);
  if (life.Err()) failed.push_back(life.Err());

  auto kill = module::Component<KillZone2D>(
      r, schema::Name("gameplay.KillZone2D"), space,
      schema::Doc("Kills a Health that enters the area, or respawns a node with Respawn and no Health."),
      schema::FieldDoc("area", "Rectangle in this node's space."),
      schema::FieldDoc("tag", "Only nodes with this tag; empty affects every node with Health or Respawn."));
  kill.Category("Gameplay").Display("Kill Zone 2D").Icon("gameplay.killzone").Default(DefaultKillZone);
  if (kill.Err()) failed.push_back(kill.Err());

  auto cp = module::Component<Checkpoint2D>(
      r, schema::Name("gameplay.Checkpoint2D"), space,
      schema::Doc("Sets the respawn point of a node with Respawn that enters the area."),
      schema::FieldDoc("area", "Rectangle in this node's space."),
      schema::FieldDoc("priority", "A checkpoint does not replace one with a higher priority."),
      schema::FieldDoc("once", "Works for the first node only."),
      schema::FieldDoc("spawnPoint",
                       "Node whose position becomes the respawn point. Empty uses this checkpoint's position."));
  cp.Category("Gameplay").Display("Checkpoint 2D").Icon("gameplay.checkpoint").Default(DefaultCheckpoint);
  // Kept in mod.sig for the rules to fire: checkpointOne emits it with the checkpoint as sender
  // and the node as argument.
  mod.sig.reached = std::make_shared<module::Signal1<NodeHandle>>(
      cp.template Signal1<NodeHandle>("Reached", "Reached fires when a node takes this checkpoint.", {"by"}));
  if (cp.Err()) failed.push_back(cp.Err());

  auto resp = module::Component<Respawn>(
      r, schema::Name("gameplay.Respawn"), space,
      schema::Doc("Brings the node back to its respawn point after death or Trigger. The first point is where the node "
                  "starts."),
      schema::FieldDoc("delay", "Seconds of game time before the node comes back."),
      schema::FieldDoc("restoreHealth", "Revives Health with full hit points."),
      schema::FieldDoc("resetVelocity", "Stops a Motion 2D on respawn."),
      schema::FieldDoc("persist", "Saves the respawn point with the game."));
  resp.Category("Gameplay").Display("Respawn").Icon("gameplay.respawn").Default(DefaultRespawn);
  // Scripts arm the same timer as killOne does, so a scripted respawn also waits for Delay.
  resp.Proc0(
          "Trigger", [](bind::Ctx&, Respawn* x) { x->Trigger(); }, bind::Doc("Trigger respawns the node after Delay."))
      .Proc1<Vec2>(
          "SetPoint", [](bind::Ctx&, Respawn* x, Vec2 p) { x->SetPoint(p); }, bind::Doc("SetPoint sets the respawn point."),
          bind::Params("position"));
  mod.sig.respawned = std::make_shared<module::Signal0>(
      resp.Signal0("Respawned", "Respawned fires when the node is back at its point."));
  if (resp.Err()) failed.push_back(resp.Err());

  auto pick = module::Component<Pickup2D>(
      r, schema::Name("gameplay.Pickup2D"), space,
      schema::Doc("Fires Collected when a node enters the area; with Once the pickup then disappears."),
      schema::FieldDoc("area", "Rectangle in this node's space."),
      schema::FieldDoc("tag", "Only nodes with this tag; empty accepts every node with Motion 2D."),
      schema::FieldDoc("once", "Removes the pickup after the first collection."),
      schema::FieldDoc("despawn", "Returns the pickup to its pool instead of destroying it."));
  pick.Category("Gameplay").Display("Pickup 2D").Icon("gameplay.pickup").Default(DefaultPickup);
  mod.sig.collected = std::make_shared<module::Signal1<NodeHandle>>(
      pick.template Signal1<NodeHandle>("Collected", "Collected fires with the node that took the pickup.", {"by"}));
  if (pick.Err()) failed.push_back(pick.Err());

  // Success needs all five registrations to be free of errors; otherwise the caller gets them
  // joined into one.
  if (failed.empty()) return {};
  return std::unexpected(errs::Join(std::move(failed)));
}

}  // namespace vorn::modules::gameplay
