/*
 * Turns body motion into a sorted list of new contact candidates and decides which shape pairs may
 * touch at all. Each shape child owns a leaf in the tree and a record in prox under the same id;
 * creation, movement and filter changes set the record's moved flag and queue the id in moveBuf.
 * updatePairs drains that queue, so boxes have to be refreshed by syncProxies before it runs. A
 * filter change ends contacts that are no longer allowed at once, but leaves newly allowed ones to
 * the next updatePairs.
 */
#include <algorithm>
#include <string>

#include "vorn/core/check/check.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

void World::ensureProx(int32_t id) {
  if (size_t(id) >= prox.size()) prox.resize(size_t(id) + 1, proxyInfo{});
}

void World::createProxies(ShapeHandle h, shape& s, const body& b) {
  const int64_t n = s.g.children();
  const float margin = 2 * cfg.ContactOffset;
  s.proxies.clear();
  for (int64_t i = 0; i < n; ++i) {
    const AABB2 tight = s.g.childAABB(i, b.xf);
    // The tree gets the widened box while prox keeps the tight one, so small motions need no tree
    // update.
    const int32_t id = tr.create(boxWiden(tight, margin), 0);
    tr.setData(id, id);
    ensureProx(id);
    prox[size_t(id)] = proxyInfo{h, int32_t(i), tight, true, true};
    moveBuf.push_back(id);
    // Pushed in child order, because syncBody uses the position in this list as the child index.
    s.proxies.push_back(id);
  }
  VORN_VALIDATE(tr.Validate());
}

void World::destroyProxies(shape& s) {
  for (int32_t id : s.proxies) {
    tr.destroy(id);
    // Resetting the record lets updatePairs skip this id if it is still queued in moveBuf.
    prox[size_t(id)] = proxyInfo{};
  }
  s.proxies.clear();
  VORN_VALIDATE(tr.Validate());
}

void World::syncProxies(float dt) {
  const size_t n = awake.size();
  for (size_t i = 0; i < n; ++i) {
    body& b = bodies.items[size_t(awake[i])];
    if (b.dead) continue;
    if (b.awake || b.mark == mark) syncBody(b, dt);
  }
  VORN_VALIDATE(tr.Validate());
}

void World::syncBody(body& b, float dt) {
  const float margin = 2 * cfg.ContactOffset;
  for (ShapeHandle sh : b.shapes) {
    shape& s = shapes.items[sh.Index];
    for (size_t j = 0; j < s.proxies.size(); ++j) {
      const int32_t id = s.proxies[j];
      const AABB2 tight = s.g.childAABB(int64_t(j), b.xf);
      proxyInfo& p = prox[size_t(id)];
      p.tight = tight;
      AABB2 box = tight;
      // A bullet's box covers its whole path for the step: v.X = -30 with dt = 0.02 lowers Min.X
      // by 0.6 and leaves Max.X alone.
      if (b.bullet && dt > 0) {
        const Vec2 m = b.v.Scale(dt);
        if (m.X < 0)
          box.Min.X += m.X;
        else
          box.Max.X += m.X;
        if (m.Y < 0)
          box.Min.Y += m.Y;
        else
          box.Max.Y += m.Y;
      }
      // Bullets never take this early out, since their swept box can leave the fat box while the
      // tight one is still inside it.
      if (!b.bullet && boxContains(tr.fat(id), tight)) continue;
      tr.move(id, boxWiden(box, margin));
      if (!p.moved) {
        p.moved = true;
        moveBuf.push_back(id);
      }
    }
  }
}

void World::updatePairs() {
  newPairs.clear();
  if (pairWalkFits()) {
    // The same candidates as a query per moved proxy (each pair once, from the moved
    // proxy, or from the lower of two moved ones): the list is sorted below anyway.
    tr.selfPairs([this](int32_t x, int32_t y) {
      const bool mx = prox[size_t(x)].moved, my = prox[size_t(y)].moved;
      if (!mx && !my) return;
      int32_t q = x, id = y;
      // Makes q the proxy whose own query would report the pair. With x = 7 and y = 3 both moved,
      // q is 3 and id is 7; if just one moved, q is that one. pairQuery rejects a moved id below
      // queryProxy, so the other order would lose the pair.
      if (mx && my ? y < x : my) std::swap(q, id);
      queryProxy = q;
      pairQuery(id);
    });
  } else {
    for (int32_t id : moveBuf) {
      if (!prox[size_t(id)].alive) continue;
      queryProxy = id;
      const AABB2 box = tr.fat(id);
      tr.query(box, [this](int32_t other) { return pairQuery(other); });
    }
  }
  // The flags are cleared after the search because pairQuery reads them to report a pair of moved
  // proxies once.
  for (int32_t id : moveBuf) prox[size_t(id)].moved = false;
  moveBuf.clear();
  stats.BroadphaseCandidates += int64_t(newPairs.size());
  // Ordering by shape index and child makes the order of addContact calls independent of tree
  // layout, and puts duplicates side by side for the check below.
  std::sort(newPairs.begin(), newPairs.end(), [](const candidate& x, const candidate& y) {
    if (x.lo != y.lo) return x.lo < y.lo;
    return x.hi < y.hi;
  });
  for (size_t i = 0; i < newPairs.size(); ++i) {
    const candidate& c = newPairs[i];
    if (i > 0 && newPairs[i - 1].lo == c.lo && newPairs[i - 1].hi == c.hi) continue;
    if (pairs.has(pairKey(c.a, c.b))) continue;
    addContact(c.a, c.b);
  }
  VORN_VALIDATE(pairs.Validate());
}

// Whether one walk of the tree against itself should find the step's candidates: most
// leaves moved, every queued proxy is alive and none is queued twice (a proxy destroyed
// and its id reused in one step is; a query per entry then counts its candidates twice).
bool World::pairWalkFits() {
  // A full binary tree with L leaves has 2L - 1 nodes: 9 nodes give 5 leaves, so 3 queued proxies
  // are enough for the walk and 2 are not.
  const int64_t leaves = (tr.count + 1) / 2;
  if (leaves < 2 || 2 * int64_t(moveBuf.size()) < leaves) return false;
  // Each entry's flag is cleared when it is first seen, so a second sighting finds it
  // clear; the flags cleared are set again afterwards.
  size_t seenTo = 0;
  for (; seenTo < moveBuf.size(); ++seenTo) {
    proxyInfo& p = prox[size_t(moveBuf[seenTo])];
    if (!p.alive || !p.moved) break;
    p.moved = false;
  }
  for (size_t i = 0; i < seenTo; ++i) prox[size_t(moveBuf[i])].moved = true;
  return seenTo == moveBuf.size();
}

bool World::pairQuery(int32_t id) {
  if (id == queryProxy) return true;
  const proxyInfo& p = prox[size_t(id)];
  if (!p.alive) return true;
  if (p.moved && id < queryProxy) return true;
  const proxyInfo& qp = prox[size_t(queryProxy)];
  if (p.shape == qp.shape) return true;
  if (pairs.has(pairKey(queryProxy, id))) return true;
  if (!shouldCollide(qp.shape, p.shape)) return true;
  // Shape index in the high half, child in the low half. Taking the smaller key as lo gives a pair
  // the same sort position whichever proxy found it.
  const uint64_t ka = (uint64_t(qp.shape.Index) << 32) + uint32_t(qp.child);
  const uint64_t kb = (uint64_t(p.shape.Index) << 32) + uint32_t(p.child);
  newPairs.push_back({queryProxy, id, ka < kb ? ka : kb, ka < kb ? kb : ka});
  return true;
}

bool World::shouldCollide(ShapeHandle ha, ShapeHandle hb) const {
  const shape& a = shapes.items[ha.Index];
  const shape& b = shapes.items[hb.Index];
  if (a.dead || b.dead) return false;
  if (a.body == b.body) return false;
  if (a.trigger && b.trigger) return false;
  if (a.g.kind == GeometryKind::Chain && b.g.kind == GeometryKind::Chain) return false;
  const body& A = bodies.items[a.body.Index];
  const body& B = bodies.items[b.body.Index];
  // Without a dynamic body, a pair passes just when one shape is a trigger and at least one body
  // is not static.
  if (A.typ != BodyType::Dynamic && B.typ != BodyType::Dynamic) {
    const bool anyTrigger = a.trigger || b.trigger;
    const bool anyMovable = A.typ != BodyType::Static || B.typ != BodyType::Static;
    if (!(anyTrigger && anyMovable)) return false;
  }
  const uint32_t la = A.layer, lb = B.layer;
  // With la = 1 and lb = 3 this tests bit 3 of layers[1], bit 3 of A.mask and bit 1 of B.mask.
  // Reading one matrix row is enough because SetLayerMatrix insists on symmetry.
  if (!((layers[la] >> lb) & 1u) || !((A.mask >> lb) & 1u) || !((B.mask >> la) & 1u)) return false;
  for (JointHandle jh : A.joints) {
    const joint& j = joints.items[jh.Index];
    if (!j.collide && (j.a == b.body || j.b == b.body)) return false;
  }
  return true;
}

void World::refilter(BodyHandle h, bool all) {
  const size_t nc = contacts.size();
  for (size_t i = 0; i < nc; ++i) {
    const contact& c = contacts[i];
    if (!c.alive) continue;
    if (!all && !(c.bodyA == h) && !(c.bodyB == h)) continue;
    if (!shouldCollide(c.shapeA, c.shapeB)) destroyContact(int32_t(i), true);
  }
  // Proxies are queued again although they did not move, so that pairs the new filter allows are
  // found. Those already flagged are in the queue.
  const size_t np = prox.size();
  for (size_t i = 0; i < np; ++i) {
    proxyInfo& p = prox[i];
    if (!p.alive || p.moved) continue;
    if (all || shapes.items[p.shape.Index].body == h) {
      p.moved = true;
      moveBuf.push_back(int32_t(i));
    }
  }
}

errs::Status World::SetLayerMatrix(const std::array<uint32_t, 32>& m) {
  // The whole matrix is checked before it is stored, so a rejected one leaves the old filter in
  // force.
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j)
      if (((m[size_t(j)] >> i) & 1u) != ((m[size_t(i)] >> j) & 1u))
        return badU("layer matrix is not symmetric at " + std::to_string(i) + "," + std::to_string(j));
  layers = m;
  refilter({}, true);
  return {};
}

errs::Status World::SetBodyFilter(BodyHandle h, uint8_t layer, uint32_t mask) {
  body* b = getBody(h);
  if (!b) return stale();
  // The layer is used as an index into 32 rows and as a shift count, so larger values must not be
  // stored.
  if (layer >= 32) return badU("layer " + std::to_string(int(layer)) + " is outside 0..31");
  b->layer = layer;
  b->mask = mask;
  refilter(h, false);
  return {};
}

}  // namespace vorn::modules::physics::world
