/*
 * Advances the world by one step and keeps the contact records that the solver reads and writes.
 * Step first hands over events queued between steps, then stepOnce runs pair finding, narrow
 * phase, solve, proxy update and event building in that order. A live contact slot is also listed
 * in the pair map and in both bodies' contact lists, which addContact and destroyContact change
 * together. The counts of touching contacts, manifolds and points are adjusted as contacts change,
 * and rebuildDerived recounts them from the arrays. Begin events wait for the solve so they can
 * carry its impulses; end events are queued as soon as the touch ends.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {
using stepClock = std::chrono::steady_clock;
// Returns the same clock reading it measured with, so chained laps leave no gap between them.
stepClock::time_point stepLap(stepClock::time_point start, int64_t& into) {
  const auto now = stepClock::now();
  into += std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return now;
}
}  // namespace

void World::Step(float dt) {
  // A rejected dt leaves the previous step's events, counters and accumulated forces as they were.
  if (!std::isfinite(dt) || !(dt > 0)) return;
  lastForces.swap(forces);
  forces.clear();
  // Ends raised between steps come out ahead of what this step adds; the previous step's events
  // are dropped here.
  events.assign(pending.begin(), pending.end());
  pending.clear();
  releaseDead();
  stats.Time = {};
  stats.BroadphaseCandidates = 0;
  stats.Islands = 0;
  // touchEnd reads this flag: ends found during stepOnce go straight to events, others wait in
  // pending.
  inStep = true;
  stepOnce(dt);
  inStep = false;
  // Applied forces last one step. This runs before compactAwake, while bodies that fell asleep
  // during the step are still listed, so they do not wake later with an old force.
  for (int32_t i : awake) {
    body& b = bodies.items[size_t(i)];
    b.force = {};
    b.torque = 0;
  }
  compactAwake();
  steps++;
  countStats();
  VORN_VALIDATE(Validate());
}

void World::stepOnce(float dt) {
  const auto t0 = stepClock::now();
  updatePairs();
  const auto t1 = stepLap(t0, stats.Time.Broad);
  collide(dt);
  stepLap(t1, stats.Time.Narrow);
  solve(dt);
  // A fresh reading, so the time spent in solve is not added to Sync.
  const auto t3 = stepClock::now();
  syncProxies(dt);
  const auto t4 = stepLap(t3, stats.Time.Sync);
  finishEvents();
  stepLap(t4, stats.Time.Events);
}

// Handles pass through two lists before release. A shape removed before step N moves to deadS in
// step N and is released in step N+1, so the events of step N can still name it.
void World::releaseDead() {
  for (ShapeHandle h : deadS) shapes.release(h);
  deadS.assign(dyingS.begin(), dyingS.end());
  dyingS.clear();
  for (BodyHandle h : deadB) bodies.release(h);
  deadB.assign(dyingB.begin(), dyingB.end());
  dyingB.clear();
}

// Filters in place: k never passes i, so no unread entry is overwritten and the order is kept.
// With 7 asleep, {4, 7, 9} becomes {4, 9}, and 7 loses its listed flag to match.
void World::compactAwake() {
  size_t k = 0;
  for (size_t i = 0; i < awake.size(); ++i) {
    const int32_t idx = awake[i];
    body& b = bodies.items[size_t(idx)];
    if (bodies.alive[size_t(idx)] && b.awake && !b.dead)
      awake[k++] = idx;
    else
      b.listed = false;
  }
  awake.resize(k);
}

void World::countStats() {
  stats.Steps = steps;
  stats.Bodies = liveBodies;
  stats.Active = int64_t(awake.size());
  // Both terms leave out static bodies; the subtraction relies on compactAwake having just run.
  stats.Sleeping = liveMovable - stats.Active;
  stats.Shapes = liveShapes;
  stats.TouchingPairs = touching;
  stats.Manifolds = manifolds;
  stats.ContactPoints = points;
  stats.Joints = joints.count;
}

// ---- narrow phase ------------------------------------------------------------------------------

// The contacts of awake bodies, each once, in slot order: marked in a bit set and read
// back word by word (no sort), which also leaves the set clear for the next step.
void World::collide(float dt) {
  // A new stamp makes the marks of the previous step stale without touching the contacts.
  seen++;
  const size_t words = (contacts.size() + 63) / 64;
  if (candBits.size() < words) candBits.resize(words, 0);
  const size_t n = awake.size();
  for (size_t i = 0; i < n; ++i) {
    const body& b = bodies.items[size_t(awake[i])];
    if (!b.awake || b.dead) continue;
    for (int32_t slot : b.contacts) {
      contact& c = contacts[size_t(slot)];
      // A contact between two awake bodies is in both their lists; the second visit stops here.
      if (c.seen == seen) continue;
      c.seen = seen;
      candBits[size_t(slot) >> 6] |= uint64_t(1) << (slot & 63);
    }
  }
  // Marking is finished before the first update, so bodies woken by a new touch add nothing to
  // this pass. Slot 70 was marked as bit 6 of word 1 and comes back as 1 * 64 + 6.
  for (size_t w = 0; w < words; ++w) {
    uint64_t bits = candBits[w];
    if (bits == 0) continue;
    candBits[w] = 0;
    while (bits != 0) {
      const int32_t slot = int32_t(w * 64) + __builtin_ctzll(bits);
      bits &= bits - 1;
      contact& c = contacts[size_t(slot)];
      if (!c.alive) continue;
      // A contact lives as long as its fat boxes overlap, even with no manifold points.
      if (boxOverlap(tr.fat(c.proxyA), tr.fat(c.proxyB)))
        updateContact(slot, c, bodies.items[c.bodyA.Index], bodies.items[c.bodyB.Index], dt);
      else
        destroyContact(slot, false);
    }
  }
}

void World::updateContact(int32_t slot, contact& c, body& a, body& b, float dt) {
  // The collide calls overwrite c.m, while the old manifold is still needed for impulse matching,
  // the counter changes and the end event.
  const Manifold old = c.m;
  // Solid shapes get points before they meet, within this margin. With a bullet it grows to the
  // relative travel of the step if that is larger: speed 30 at dt 1/60 gives 0.5. Triggers keep 0.
  float s = 0;
  if (!c.trigger) {
    s = cfg.ContactOffset;
    if (a.bullet || b.bullet) {
      const float rel = b.v.Sub(a.v).Len() * dt;
      if (rel > s) s = rel;
    }
  }
  const shape& sa = shapes.items[c.shapeA.Index];
  const shape& sb2 = shapes.items[c.shapeB.Index];
  // Storage for a chain child; cb may point to it, so it has to outlive the collide call.
  convex segB;
  const convex* cb = &sb2.g.c;
  if (sb2.g.kind == GeometryKind::Chain) {
    segB = sb2.g.child(c.childB);
    cb = &segB;
  }
  if (sa.g.kind == GeometryKind::Chain) {
    Vec2 before, after;
    const convex seg = sa.g.chain->segment(c.childA, before, after);
    collideChainSegment(seg, sa.oneSided, *cb, c.m, before, after, a.xf, b.xf, s);
  } else {
    collideConvex(sa.g.c, *cb, c.m, a.xf, b.xf, s);
  }
  for (int64_t i = 0; i < c.m.Count; ++i) {
    ManifoldPoint& p = c.m.Points[size_t(i)];
    p.AnchorA = p.Point.Sub(a.center);
    p.AnchorB = p.Point.Sub(b.center);
    p.NormalImpulse = p.TangentImpulse = p.TotalNormalImpulse = 0;
    p.Persisted = false;
    // Points with the same ID keep their impulses, which warmStart applies again; a new point
    // starts from zero.
    for (int64_t j = 0; j < old.Count; ++j) {
      const ManifoldPoint& o = old.Points[size_t(j)];
      if (o.ID == p.ID) {
        p.NormalImpulse = o.NormalImpulse;
        p.TangentImpulse = o.TangentImpulse;
        p.Persisted = true;
        break;
      }
    }
  }
  manifolds += int64_t(c.m.Count > 0) - int64_t(old.Count > 0);
  points += c.m.Count - old.Count;
  // Points held apart by more than the slop count as a manifold but not as a touch. For a trigger
  // one point is enough.
  const bool touches = c.m.Count > 0 && (c.trigger || c.m.minSeparation() <= cfg.LinearSlop);
  if (touches && !c.touching) {
    c.touching = true;
    touching++;
    touchBegin(slot, c);
    wake(a);
    wake(b);
  } else if (!touches && c.touching) {
    c.touching = false;
    touching--;
    touchEnd(c, old);
  }
}

// Counts touching contacts per shape pair, as a chain can touch one shape with several segments.
// Only the step from 0 to 1 records a begin, with the velocity taken now, before the solver
// changes it.
void World::touchBegin(int32_t slot, contact& c) {
  const uint64_t k = pairKeyU(c.shapeA.Index, c.shapeB.Index);
  int32_t n = 0;
  touch.get(k, n);
  touch.put(k, n + 1);
  if (n == 0) began.push_back({slot, relVel(c, c.m.Count > 0 ? c.m.Points[0].Point : Vec2{})});
}

// Takes the manifold separately because c.m may already be empty when updateContact finds the end.
void World::touchEnd(const contact& c, const Manifold& m) {
  const uint64_t k = pairKeyU(c.shapeA.Index, c.shapeB.Index);
  int32_t n = 0;
  touch.get(k, n);
  if (n > 1) {
    touch.put(k, n - 1);
    return;
  }
  touch.del(k);
  ContactEvent e = event(c, m, c.trigger ? EventKind::EndTrigger : EventKind::EndContact);
  e.NormalImpulse = 0;
  (inStep ? events : pending).push_back(e);
}

// A minus B, the reverse of the solver's relVel: still ground as A and a ball falling at -5 give
// +5.
Vec2 World::relVel(const contact& c, Vec2 p) const {
  const body& A = bodies.items[c.bodyA.Index];
  const body& B = bodies.items[c.bodyB.Index];
  const Vec2 va = A.v.Add(crossSV(A.w, p.Sub(A.center)));
  const Vec2 vb = B.v.Add(crossSV(B.w, p.Sub(B.center)));
  return va.Sub(vb);
}

ContactEvent World::event(const contact& c, const Manifold& m, EventKind k) const {
  ContactEvent e{};
  e.Kind = k;
  e.ShapeA = c.shapeA;
  e.ShapeB = c.shapeB;
  e.BodyA = c.bodyA;
  e.BodyB = c.bodyB;
  // The solver pushes B along the manifold normal, so that one points from A to B; events use the
  // reverse.
  e.Normal = {-m.Normal.X, -m.Normal.Y};
  if (m.Count > 0) {
    Vec2 sum{};
    float imp = 0;
    for (int64_t i = 0; i < m.Count; ++i) {
      sum = sum.Add(m.Points[size_t(i)].Point);
      imp += m.Points[size_t(i)].TotalNormalImpulse;
    }
    e.Point = sum.Scale(1.0f / float(m.Count));
    e.NormalImpulse = imp;
  }
  e.RelativeVelocity = relVel(c, e.Point);
  return e;
}

void World::finishEvents() {
  for (const beginRec& r : began) {
    const contact& c = contacts[size_t(r.c)];
    if (!c.alive || !c.touching) continue;
    ContactEvent e = event(c, c.m, c.trigger ? EventKind::BeginTrigger : EventKind::BeginContact);
    // event() computed this from velocities after the solve; the approach velocity saved at the
    // touch replaces it.
    e.RelativeVelocity = r.rel;
    events.push_back(e);
  }
  began.clear();
}

// ---- contact life --------------------------------------------------------------------------------

void World::addContact(int32_t a, int32_t b) {
  ShapeHandle sa = prox[size_t(a)].shape, sbh = prox[size_t(b)].shape;
  int32_t ca = prox[size_t(a)].child, cb = prox[size_t(b)].child;
  const bool aChain = shapes.items[sa.Index].g.kind == GeometryKind::Chain;
  const bool bChain = shapes.items[sbh.Index].g.kind == GeometryKind::Chain;
  // Puts a chain on side A, where updateContact looks up the neighbouring segments; otherwise the
  // lower shape index is A. A chain with index 9 still comes before a circle with index 2.
  if (!aChain && (bChain || sbh.Index < sa.Index)) {
    std::swap(a, b);
    std::swap(sa, sbh);
    std::swap(ca, cb);
  }
  int32_t slot;
  if (!freeC.empty()) {
    slot = freeC.back();
    freeC.pop_back();
  } else {
    slot = int32_t(contacts.size());
    contacts.push_back(contact{});
  }
  const shape& A = shapes.items[sa.Index];
  const shape& B = shapes.items[sbh.Index];
  // Taken after the push_back above, which may move the array.
  contact& c = contacts[size_t(slot)];
  c = contact{};
  c.alive = true;
  c.shapeA = sa;
  c.shapeB = sbh;
  c.bodyA = A.body;
  c.bodyB = B.body;
  c.childA = ca;
  c.childB = cb;
  c.proxyA = a;
  c.proxyB = b;
  c.key = pairKey(a, b);
  c.friction = core::mathx::Sqrt(A.friction * B.friction);
  c.restitution = A.restitution > B.restitution ? A.restitution : B.restitution;
  c.trigger = A.trigger || B.trigger;
  pairs.put(c.key, slot);
  bodies.items[c.bodyA.Index].contacts.push_back(slot);
  bodies.items[c.bodyB.Index].contacts.push_back(slot);
}

namespace {
void dropSlotFrom(std::vector<int32_t>& list, int32_t slot) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == slot) {
      // Changes the order of the list, which collide does not depend on because it reads slots
      // back from the bit set.
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}
}  // namespace

void World::destroyContact(int32_t slot, bool wakeBodies) {
  contact& c = contacts[size_t(slot)];
  // Must come before the manifold is cleared and the slot freed, since the end event is built from
  // both.
  if (c.touching) {
    c.touching = false;
    touching--;
    touchEnd(c, c.m);
  }
  manifolds -= int64_t(c.m.Count > 0);
  points -= c.m.Count;
  pairs.del(c.key);
  body& A = bodies.items[c.bodyA.Index];
  body& B = bodies.items[c.bodyB.Index];
  dropSlotFrom(A.contacts, slot);
  dropSlotFrom(B.contacts, slot);
  if (wakeBodies) {
    wake(A);
    wake(B);
  }
  c.alive = false;
  c.m = Manifold{};
  freeC.push_back(slot);
}

void World::dropShapeContacts(ShapeHandle h) {
  const size_t n = contacts.size();
  for (size_t i = 0; i < n; ++i) {
    const contact& c = contacts[i];
    if (c.alive && (c.shapeA == h || c.shapeB == h)) destroyContact(int32_t(i), true);
  }
}

void World::rebuildDerived() {
  awake.clear();
  // Stamps restart together with those of the contacts below, so the next collide, at stamp 1,
  // skips none by mistake.
  seen = 0;
  liveBodies = liveMovable = liveShapes = touching = manifolds = points = 0;
  for (size_t i = 0; i < bodies.items.size(); ++i) {
    if (!bodies.alive[i]) continue;
    body& b = bodies.items[i];
    b.listed = false;
    if (b.dead) continue;
    liveBodies++;
    if (b.typ == BodyType::Static) continue;
    liveMovable++;
    if (b.awake) {
      b.listed = true;
      awake.push_back(int32_t(i));
    }
  }
  for (size_t i = 0; i < shapes.items.size(); ++i)
    if (shapes.alive[i] && !shapes.items[i].dead) liveShapes++;
  for (contact& c : contacts) {
    c.seen = 0;
    if (!c.alive) continue;
    touching += c.touching;
    manifolds += c.m.Count > 0;
    points += c.m.Count;
  }
}

bool World::ContactBetween(ShapeHandle a, ShapeHandle b, ContactEvent& out) const {
  out = ContactEvent{};
  const shape* s = getShape(a);
  if (!s) return false;
  for (int32_t slot : bodies.items[s->body.Index].contacts) {
    const contact& c = contacts[size_t(slot)];
    if (!c.alive || !c.touching) continue;
    if (c.shapeA == a && c.shapeB == b) {
      out = event(c, c.m, EventKind::BeginContact);
      return true;
    }
    // Stored with the sides swapped: the event is mirrored so that the caller's first shape is
    // ShapeA.
    if (c.shapeA == b && c.shapeB == a) {
      out = event(c, c.m, EventKind::BeginContact);
      std::swap(out.ShapeA, out.ShapeB);
      std::swap(out.BodyA, out.BodyB);
      out.Normal = out.Normal.Neg();
      out.RelativeVelocity = out.RelativeVelocity.Neg();
      return true;
    }
  }
  return false;
}

}  // namespace vorn::modules::physics::world
