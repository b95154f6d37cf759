/*
 * Saves a physics world's state into a Snapshot, puts it back, and encodes a Snapshot as a
 * little-endian byte image. SnapshotInto and Restore run the same clone helpers in opposite
 * directions, and these reuse the destination's storage so that repeated captures allocate little.
 * Bytes builds the image on first request and caches it in raw; Equal and Hash work on that image,
 * while Restore reads the copied fields. A new capture clears raw, so the image has to be asked
 * for after the capture it should describe. The image holds less than the Snapshot, so equal
 * images don't prove that the copied fields all match.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "vorn/core/check/check.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {

// Copies a list into dst's own storage (grown only when too small).
template <class T>
void copyList(std::vector<T>& dst, const std::vector<T>& src) {
  dst.assign(src.begin(), src.end());
}

// Copies field by field rather than by assignment, so the three lists can be taken out, refilled
// and put back with their capacity. A field added to body needs a line here too, or a reused slot
// keeps its previous value.
void cloneBody(body& dst, const body& src) {
  std::vector<ShapeHandle> s = std::move(dst.shapes);
  std::vector<JointHandle> j = std::move(dst.joints);
  std::vector<int32_t> c = std::move(dst.contacts);
  s.assign(src.shapes.begin(), src.shapes.end());
  j.assign(src.joints.begin(), src.joints.end());
  c.assign(src.contacts.begin(), src.contacts.end());
  // Copy the scalar fields by copying everything but the lists.
  dst.typ = src.typ;
  dst.xf = src.xf;
  dst.angle = src.angle;
  dst.localCenter = src.localCenter;
  dst.center = src.center;
  dst.v = src.v;
  dst.w = src.w;
  dst.force = src.force;
  dst.torque = src.torque;
  dst.mass = src.mass;
  dst.invMass = src.invMass;
  dst.inertia = src.inertia;
  dst.invI = src.invI;
  dst.massMode = src.massMode;
  dst.massOverride = src.massOverride;
  dst.gravityScale = src.gravityScale;
  dst.linDamp = src.linDamp;
  dst.angDamp = src.angDamp;
  dst.fixedRot = src.fixedRot;
  dst.bullet = src.bullet;
  dst.allowSleep = src.allowSleep;
  dst.awake = src.awake;
  dst.listed = src.listed;
  dst.sleepTime = src.sleepTime;
  dst.layer = src.layer;
  dst.mask = src.mask;
  dst.userData = src.userData;
  dst.index = src.index;
  dst.solver = src.solver;
  dst.island = src.island;
  dst.mark = src.mark;
  dst.dead = src.dead;
  dst.shapes = std::move(s);
  dst.joints = std::move(j);
  dst.contacts = std::move(c);
}

void cloneShape(shape& dst, const shape& src) {
  std::vector<int32_t> p = std::move(dst.proxies);
  p.assign(src.proxies.begin(), src.proxies.end());
  // Taking the chain out first lets a slot that already held one reuse both the chainData and its
  // point buffer. If src has no chain, cd frees the old one on return.
  std::unique_ptr<chainData> cd = std::move(dst.g.chain);
  dst.body = src.body;
  dst.g.kind = src.g.kind;
  dst.g.c = src.g.c;
  if (src.g.chain) {
    if (!cd) cd = std::make_unique<chainData>();
    std::vector<Vec2> pts = std::move(cd->pts);
    pts.assign(src.g.chain->pts.begin(), src.g.chain->pts.end());
    cd->loop = src.g.chain->loop;
    cd->ghostPrev = src.g.chain->ghostPrev;
    cd->ghostNext = src.g.chain->ghostNext;
    cd->pts = std::move(pts);
    dst.g.chain = std::move(cd);
  } else {
    dst.g.chain.reset();
  }
  dst.trigger = src.trigger;
  dst.friction = src.friction;
  dst.restitution = src.restitution;
  dst.density = src.density;
  dst.oneSided = src.oneSided;
  dst.disabled = src.disabled;
  dst.userData = src.userData;
  dst.dead = src.dead;
  dst.proxies = std::move(p);
}

void cloneJoint(joint& dst, const joint& src) { dst = src; }

// Makes dst a slot-for-slot copy of src, unused slots included. Indices, generations and the order
// of the free list carry over, so old handles resolve again and later creations hand out the same
// ones.
template <class T, class F>
void cloneWithReserve(const pool<T>& src, pool<T>& dst, F copy, size_t reserve) {
  const size_t n = src.items.size();
  // Growing moves the old elements across so their inner lists survive for copy to refill. With
  // capacity 4, 6 source slots and a reserve of 8, fresh gets room for 8, takes over at most 4 old
  // elements and is resized to 6.
  if (dst.items.capacity() < n) {
    std::vector<T> fresh;
    fresh.reserve(std::max(reserve, n));
    for (T& old : dst.items) fresh.push_back(std::move(old));
    fresh.resize(n);
    dst.items = std::move(fresh);
  } else {
    dst.items.resize(n);
  }
  copyList(dst.gens, src.gens);
  copyList(dst.alive, src.alive);
  copyList(dst.free, src.free);
  dst.count = src.count;
  for (size_t i = 0; i < n; ++i) copy(dst.items[i], src.items[i]);
}

// The little-endian encoder of the state image.
struct imageEnc {
  std::vector<uint8_t>& b;

  // Appends the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
  void u32(uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  }
  // Encodes the bit pattern, not the value, so 0.0f and -0.0f give different images although they
  // compare equal.
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void v2(Vec2 v) {
    f32(v.X);
    f32(v.Y);
  }
  void box(const AABB2& a) {
    f32(a.Min.X);
    f32(a.Min.Y);
    f32(a.Max.X);
    f32(a.Max.Y);
  }
  void flag(bool v) { b.push_back(v ? 1 : 0); }
  template <class H>
  void handle(H h) {
    u32(h.Index);
    u32(h.Gen);
  }
  void manifold(const Manifold& m) {
    v2(m.Normal);
    u32(uint32_t(m.Count));
    // Count is written as it stands, but at most two points follow, each taking 45 bytes.
    for (int64_t i = 0; i < m.Count && i < 2; ++i) {
      const ManifoldPoint& p = m.Points[size_t(i)];
      v2(p.Point);
      v2(p.AnchorA);
      v2(p.AnchorB);
      f32(p.Separation);
      f32(p.NormalImpulse);
      f32(p.TangentImpulse);
      f32(p.TotalNormalImpulse);
      u32(p.ID);
      flag(p.Persisted);
    }
  }
  template <class T>
  void poolHeader(const pool<T>& p) {
    u32(uint32_t(p.items.size()));
    for (size_t i = 0; i < p.items.size(); ++i) {
      u32(p.gens[i]);
      flag(p.alive[i] != 0);
    }
    u32(uint32_t(p.free.size()));
    for (uint32_t f : p.free) u32(f);
  }
  // Writes the whole table slot by slot, empty slots included, so the placement of keys is part of
  // the image as well as the set of pairs.
  void pairs(const pairMap& m) {
    u32(uint32_t(m.keys.size()));
    for (size_t i = 0; i < m.keys.size(); ++i) {
      u64(m.keys[i]);
      i32(m.vals[i]);
    }
  }
};

}  // namespace

// The return type is qualified because inside World the plain name Snapshot means this method.
world::Snapshot World::Snapshot() const {
  world::Snapshot s;
  SnapshotInto(s);
  return s;
}

void World::SnapshotInto(world::Snapshot& s) const {
  s.cfg = cfg;
  cloneWithReserve(bodies, s.bodies, cloneBody, bodies.items.size());
  cloneWithReserve(shapes, s.shapes, cloneShape, shapes.items.size());
  cloneWithReserve(joints, s.joints, cloneJoint, joints.items.size());
  tr.cloneInto(s.tr);
  copyList(s.prox, prox);
  copyList(s.moveBuf, moveBuf);
  pairs.cloneInto(s.pairs);
  touch.cloneInto(s.touch);
  copyList(s.contacts, contacts);
  copyList(s.freeC, freeC);
  s.layers = layers;
  copyList(s.pending, pending);
  copyList(s.dyingB, dyingB);
  copyList(s.deadB, deadB);
  copyList(s.dyingS, dyingS);
  copyList(s.deadS, deadS);
  copyList(s.awake, awake);
  s.mark = mark;
  s.steps = steps;
  // Without this, Bytes would go on returning the image of the previous capture.
  s.raw.clear();
}

// Overwrites the world with the saved state; a null pointer leaves it untouched. The snapshot is
// only read, so one can restore several worlds or the same world repeatedly.
void World::Restore(const world::Snapshot* sp) {
  if (!sp) return;
  const world::Snapshot& s = *sp;
  // The debug-vectors flag stays with the running world, so it is saved before cfg is replaced.
  const bool dv = cfg.DebugVectors;
  cfg = s.cfg;
  cfg.DebugVectors = dv;
  cloneWithReserve(s.bodies, bodies, cloneBody, s.bodies.items.capacity());
  cloneWithReserve(s.shapes, shapes, cloneShape, s.shapes.items.capacity());
  cloneWithReserve(s.joints, joints, cloneJoint, s.joints.items.capacity());
  s.tr.cloneInto(tr);
  copyList(prox, s.prox);
  copyList(moveBuf, s.moveBuf);
  s.pairs.cloneInto(pairs);
  s.touch.cloneInto(touch);
  copyList(contacts, s.contacts);
  copyList(freeC, s.freeC);
  layers = s.layers;
  copyList(pending, s.pending);
  copyList(dyingB, s.dyingB);
  copyList(deadB, s.deadB);
  copyList(dyingS, s.dyingS);
  copyList(deadS, s.deadS);
  mark = s.mark;
  steps = s.steps;
  // Events, new pairs and counters from the abandoned run must not leak into the restored one;
  // only the step count is carried over.
  events.clear();
  began.clear();
  newPairs.clear();
  stats = world::Stats{};
  stats.Steps = steps;
  rebuildDerived();
  // Swaps in the saved awake list, keeping the rule that listed is set on the bodies in it. The
  // saved order matters because Bytes writes the list as it stands.
  for (int32_t i : awake) bodies.items[size_t(i)].listed = false;
  awake.assign(s.awake.begin(), s.awake.end());
  for (int32_t i : awake) bodies.items[size_t(i)].listed = true;
  countStats();
  VORN_VALIDATE(Validate());
}

// The order and width of these writes define the format, so altering either changes every pinned
// digest. The span points into raw and is no longer valid once this Snapshot is captured into
// again. An encoded image is never empty, since the step count alone takes 8 bytes, so an empty
// raw means not built yet.
std::span<const uint8_t> Snapshot::Bytes() {
  if (!raw.empty()) return raw;
  raw.reserve(4096);
  imageEnc e{raw};
  e.u64(steps);
  e.u32(mark);
  e.poolHeader(bodies);
  for (size_t i = 0; i < bodies.items.size(); ++i) {
    // An unused slot has no record; its alive flag in the pool header tells a reader to skip it.
    if (!bodies.alive[i]) continue;
    const body& b = bodies.items[i];
    e.u32(uint32_t(b.typ));
    e.v2(b.xf.p);
    e.f32(b.xf.q.C);
    e.f32(b.xf.q.S);
    e.f32(b.angle);
    e.v2(b.localCenter);
    e.v2(b.center);
    e.v2(b.v);
    e.f32(b.w);
    e.v2(b.force);
    e.f32(b.torque);
    e.f32(b.mass);
    e.f32(b.inertia);
    e.f32(b.sleepTime);
    e.flag(b.awake);
    e.flag(b.dead);
    e.u32(b.layer);
    e.u32(b.mask);
    e.u32(b.mark);
    e.u32(uint32_t(b.shapes.size()));
    for (ShapeHandle h : b.shapes) e.handle(h);
    e.u32(uint32_t(b.joints.size()));
    for (JointHandle h : b.joints) e.handle(h);
    e.u32(uint32_t(b.contacts.size()));
    for (int32_t c : b.contacts) e.i32(c);
  }
  e.poolHeader(shapes);
  for (size_t i = 0; i < shapes.items.size(); ++i) {
    if (!shapes.alive[i]) continue;
    const shape& s = shapes.items[i];
    e.handle(s.body);
    e.u32(uint32_t(s.g.kind));
    e.flag(s.trigger);
    e.flag(s.dead);
    e.flag(s.disabled);
    e.f32(s.friction);
    e.f32(s.restitution);
    e.f32(s.density);
    // No count precedes the proxies, and the geometry appears only as its kind. A shape with one
    // proxy takes 31 bytes.
    for (int32_t p : s.proxies) e.i32(p);
  }
  e.poolHeader(joints);
  for (size_t i = 0; i < joints.items.size(); ++i) {
    if (!joints.alive[i]) continue;
    const joint& j = joints.items[i];
    e.u32(uint32_t(j.kind));
    e.handle(j.a);
    e.handle(j.b);
    e.f32(j.impulse);
    e.f32(j.lowerImp);
    e.f32(j.upperImp);
    e.v2(j.pImpulse);
    e.f32(j.motorImp);
    e.f32(j.speed);
    e.u32(j.mark);
  }
  e.i32(tr.root);
  e.i32(tr.free);
  e.u32(uint32_t(tr.nodes.size()));
  // Nodes are written in storage order with their links, so two trees over the same boxes but
  // balanced differently give different images.
  for (const treeNode& n : tr.nodes) {
    e.box(n.box);
    e.i32(n.parent);
    e.i32(n.child1);
    e.i32(n.child2);
    e.i32(n.height);
    e.i32(n.data);
  }
  for (const proxyInfo& p : prox) {
    e.handle(p.shape);
    e.i32(p.child);
    e.box(p.tight);
    e.flag(p.alive);
    e.flag(p.moved);
  }
  e.u32(uint32_t(moveBuf.size()));
  for (int32_t m : moveBuf) e.i32(m);
  e.u32(uint32_t(contacts.size()));
  for (const contact& c : contacts) {
    // A dead contact still writes its one flag byte, which keeps later contacts at their slot
    // numbers.
    e.flag(c.alive);
    if (!c.alive) continue;
    e.handle(c.shapeA);
    e.handle(c.shapeB);
    e.i32(c.childA);
    e.i32(c.childB);
    e.u64(c.key);
    e.flag(c.touching);
    e.u32(c.mark);
    e.manifold(c.m);
  }
  e.u32(uint32_t(freeC.size()));
  for (int32_t f : freeC) e.i32(f);
  e.pairs(pairs);
  e.pairs(touch);
  for (uint32_t row : layers) e.u32(row);
  e.u32(uint32_t(awake.size()));
  for (int32_t a : awake) e.i32(a);
  return raw;
}

bool Snapshot::Equal(Snapshot& o) {
  const auto a = Bytes();
  const auto b = o.Bytes();
  // The sizes are compared first because std::equal takes its length from a and would read past a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::array<uint8_t, 32> Snapshot::Hash() {
  const auto img = Bytes();
  return core::digest::Of(std::span<const uint8_t>(img.data(), img.size()));
}

// Estimates memory from element counts, not capacities, and leaves out the lists inside bodies and
// shapes, chain points and the cached image. A pair slot counts 12 bytes, an 8-byte key and a
// 4-byte value, so two tables of 2048 slots add 49152.
int64_t Snapshot::Size() const {
  return int64_t(bodies.items.size() * sizeof(body) + shapes.items.size() * sizeof(shape) +
                 joints.items.size() * sizeof(joint) + tr.nodes.size() * sizeof(treeNode) + tr.walk.size() * sizeof(walkNode) + tr.skew.size() +
                 prox.size() * sizeof(proxyInfo) + contacts.size() * sizeof(contact)) +
         12 * int64_t(pairs.keys.size() + touch.keys.size()) + 4 * int64_t(awake.size() + moveBuf.size() + freeC.size());
}

}  // namespace vorn::modules::physics::world
