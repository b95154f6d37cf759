// The 2D rigid-body world: bodies, shapes and joints named by generational handles, a
// dynamic AABB tree for pair finding, contact manifolds, a soft-step solver with
// substeps, islands and sleep, queries and shape casts, contact and trigger events,
// debug drawing and byte-exact snapshots. It is used from one thread and knows nothing
// of scenes; every loop order, slot-reuse rule and tie-break is part of its behaviour,
// because saved keyframes and the determinism check compare its state images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vorn/modules/physics/world/records.hpp"
#include "vorn/modules/physics/world/types.hpp"

namespace vorn::modules::physics::world {

class World;

// A complete copy of a world's simulation state and its cached state image.
class Snapshot {
 public:
  // The state image (built on first use after a capture; the same storage until the next).
  std::span<const uint8_t> Bytes();
  bool Equal(Snapshot& o);
  std::array<uint8_t, 32> Hash();
  // Approximate memory of the snapshot's arrays, in bytes.
  int64_t Size() const;

 private:
  friend class World;
  world::Config cfg{};
  pool<body> bodies;
  pool<shape> shapes;
  pool<joint> joints;
  tree tr;
  std::vector<proxyInfo> prox;
  std::vector<int32_t> moveBuf;
  pairMap pairs;
  pairMap touch;
  std::vector<contact> contacts;
  std::vector<int32_t> freeC;
  std::array<uint32_t, 32> layers{};
  std::vector<ContactEvent> pending;
  std::vector<BodyHandle> dyingB, deadB;
  std::vector<ShapeHandle> dyingS, deadS;
  uint32_t mark = 0;
  uint64_t steps = 0;
  std::vector<int32_t> awake;
  std::vector<uint8_t> raw;
};

// The shared record of every query and cast of one world.
struct queryState {
  World* w;
  QueryFilter filter;
  Vec2 origin, dir;
  float maxDist;
  RayHit best;
  bool found;
  std::span<RayHit> hits;
  int64_t n;
  std::span<ShapeHandle> shapes;
  Vec2 point;
  convex probe;
  xform probeXf;
  ShapeHandle pick;
  bool picked;
  convex castC;
  proxy castA;
  Vec2 castCentroid, castDelta;
  CastHit castBest;
  bool castFound;
  std::span<CastHit> penOut;
  int64_t penN;

  bool accept(const shape& s) const;
  float rayClosest(int32_t id, float fraction);
  float rayAll(int32_t id, float fraction);
  bool pointHit(int32_t id);
  bool shapeHit(int32_t id);
  bool atHit(int32_t id);
  bool castHit(int32_t id);
  bool penHit(int32_t id);
  bool target(int32_t id, const shape*& s, convex& c) const;
  bool overlap(const convex& c, Vec2 delta, CastHit& out) const;
  void add(ShapeHandle h);
};

class World {
 public:
  // A world from a configuration (defaults filled, then validated).
  static errs::Result<std::unique_ptr<World>> New(const world::Config& cfg);
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- configuration ----
  world::Config Config() const { return cfg; }
  errs::Status SetConfig(const world::Config& c);
  Vec2 Gravity() const { return cfg.Gravity; }
  errs::Status SetGravity(Vec2 g);

  // ---- bodies ----
  errs::Result<BodyHandle> CreateBody(const BodyDef& def);
  errs::Status DestroyBody(BodyHandle h);
  errs::Status SetBodyProps(BodyHandle h, const BodyDef& def);
  errs::Status SetBodyTransform(BodyHandle h, Vec2 pos, float angle);
  template <class F>
  void ForEachBody(F&& fn) {
    const size_t n = bodies.items.size();
    for (size_t i = 0; i < n; ++i) {
      if (!bodies.alive[i] || bodies.items[i].dead) continue;
      if (!fn(bodies.handleAt<BodyHandle>(uint32_t(i)))) return;
    }
  }
  bool BodyAlive(BodyHandle h) const;
  bool Alive(ShapeHandle h) const;
  bool BodyTransform(BodyHandle h, Vec2& pos, float& angle) const;
  bool BodyCenter(BodyHandle h, Vec2& c) const;
  bool BodyVelocity(BodyHandle h, Vec2& v, float& w) const;
  bool BodyAwake(BodyHandle h) const;
  bool BodyType(BodyHandle h, world::BodyType& t) const;
  bool BodyMass(BodyHandle h, float& mass, float& inertia, Vec2& localCenter) const;
  bool BodyUserData(BodyHandle h, uint64_t& ud) const;
  std::span<const ShapeHandle> BodyShapes(BodyHandle h) const;
  bool ShapeBody(ShapeHandle h, BodyHandle& b) const;
  bool ShapeUserData(ShapeHandle h, uint64_t& ud) const;
  bool ShapeKind(ShapeHandle h, GeometryKind& k) const;
  bool ShapeTrigger(ShapeHandle h) const;
  bool ShapeAABB(ShapeHandle h, AABB2& box) const;

  // ---- shapes ----
  errs::Result<ShapeHandle> AddShape(BodyHandle b, const ShapeDef& def);
  errs::Status RemoveShape(ShapeHandle h);
  errs::Status SetShape(ShapeHandle h, const ShapeDef& def);
  errs::Status SetShapeEnabled(ShapeHandle h, bool enabled);
  bool ShapeEnabled(ShapeHandle h) const;

  // ---- body commands ----
  errs::Status ApplyForce(BodyHandle h, Vec2 f);
  errs::Status ApplyForceAtPoint(BodyHandle h, Vec2 f, Vec2 p);
  errs::Status ApplyImpulse(BodyHandle h, Vec2 j);
  errs::Status ApplyImpulseAtPoint(BodyHandle h, Vec2 j, Vec2 p);
  errs::Status ApplyTorque(BodyHandle h, float t);
  errs::Status SetLinearVelocity(BodyHandle h, Vec2 v);
  errs::Status SetAngularVelocity(BodyHandle h, float w);
  errs::Status MoveKinematic(BodyHandle h, Transform target, float step);
  errs::Status WakeUp(BodyHandle h);
  errs::Status Sleep(BodyHandle h);
  void SetDebugVectors(bool on);
  const std::vector<ForceRecord>& Forces() const { return lastForces; }

  // ---- broadphase ----
  errs::Status SetLayerMatrix(const std::array<uint32_t, 32>& m);
  std::array<uint32_t, 32> LayerMatrix() const { return layers; }
  errs::Status SetBodyFilter(BodyHandle h, uint8_t layer, uint32_t mask);
  template <class F>
  void DebugTree(F&& fn) const {
    for (const treeNode& n : tr.nodes)
      if (n.height >= 0) fn(n.box, n.height, n.leaf());
  }

  // ---- step, events, statistics ----
  void Step(float dt);
  world::Events Events() const { return world::Events{events}; }
  world::Stats Stats() const { return stats; }
  template <class F>
  void Contacts(BodyHandle h, F&& fn) const {
    const body* b = getBody(h);
    if (!b) return;
    const size_t n = b->contacts.size();
    for (size_t i = 0; i < n && i < b->contacts.size(); ++i) {
      const contact& c = contacts[size_t(b->contacts[i])];
      if (!c.alive || !c.touching) continue;
      if (!fn(Contact{c.shapeA, c.shapeB, c.bodyA, c.bodyB, c.trigger, true, c.m})) return;
    }
  }
  bool ContactBetween(ShapeHandle a, ShapeHandle b, ContactEvent& out) const;

  // ---- joints ----
  errs::Result<JointHandle> CreateJoint(const JointDef& def);
  errs::Status DestroyJoint(JointHandle h);
  bool JointAnchors(JointHandle h, Vec2& a, Vec2& b) const;
  bool JointKindOf(JointHandle h, JointKind& k) const;
  errs::Status SetMotorSpeed(JointHandle h, float speed);
  bool RevoluteAngle(JointHandle h, float& angle) const;

  // ---- queries ----
  bool Raycast(Vec2 origin, Vec2 dir, float maxDist, QueryFilter f, RayHit& out);
  int64_t RaycastAll(Vec2 origin, Vec2 dir, float maxDist, QueryFilter f, std::span<RayHit> out);
  int64_t OverlapPoint(Vec2 p, QueryFilter f, std::span<ShapeHandle> out);
  int64_t OverlapCircle(Vec2 centre, float radius, QueryFilter f, std::span<ShapeHandle> out);
  int64_t OverlapBox(Vec2 centre, Vec2 half, float angle, QueryFilter f, std::span<ShapeHandle> out);
  bool ShapeAt(Vec2 p, QueryFilter f, ShapeHandle& out);

  // ---- casts ----
  bool CastCircle(Vec2 centre, float radius, Vec2 delta, QueryFilter f, CastHit& out);
  bool CastBox(Vec2 centre, Vec2 half, float angle, Vec2 delta, QueryFilter f, CastHit& out);
  bool CastCapsule(Vec2 p1, Vec2 p2, float radius, Vec2 delta, QueryFilter f, CastHit& out);
  bool CastBody(BodyHandle h, Vec2 offset, Vec2 delta, QueryFilter f, CastHit& out);
  int64_t Penetration(BodyHandle h, QueryFilter f, std::span<CastHit> out);

  // ---- snapshots ----
  world::Snapshot Snapshot() const;
  void SnapshotInto(world::Snapshot& s) const;
  void Restore(const world::Snapshot* s);

  // ---- debug drawing ----
  void DebugDraw(Drawer& d, DebugFlags flags) const;

  // Every structure with invariants agrees with itself: pools, tree, proxies, pair maps,
  // contact lists and the awake list.
  bool Validate() const;

 private:
  friend struct queryState;
  friend struct WorldProbe;
  World() = default;

  // world.cpp
  body* getBody(BodyHandle h);
  const body* getBody(BodyHandle h) const;
  shape* getShape(ShapeHandle h);
  const shape* getShape(ShapeHandle h) const;
  void wake(body& b);
  void listAwake(body& b);
  void updateMass(body& b);
  void removeShape(ShapeHandle h, body& b);
  body* dynamicBody(BodyHandle h, errs::Error& err);
  void record(BodyHandle h, Vec2 p, Vec2 v, bool impulse);

  // broadphase.cpp
  void createProxies(ShapeHandle h, shape& s, const body& b);
  void destroyProxies(shape& s);
  void syncProxies(float dt);
  void syncBody(body& b, float dt);
  void ensureProx(int32_t id);
  void updatePairs();
  bool pairQuery(int32_t id);
  bool pairWalkFits();
  bool shouldCollide(ShapeHandle a, ShapeHandle b) const;
  void refilter(BodyHandle h, bool all);

  // step.cpp
  void stepOnce(float dt);
  void releaseDead();
  void compactAwake();
  void countStats();
  void collide(float dt);
  void updateContact(int32_t slot, contact& c, body& a, body& b, float dt);
  void touchBegin(int32_t slot, contact& c);
  void touchEnd(const contact& c, const Manifold& m);
  Vec2 relVel(const contact& c, Vec2 p) const;
  ContactEvent event(const contact& c, const Manifold& m, EventKind k) const;
  void finishEvents();
  void addContact(int32_t a, int32_t b);
  void destroyContact(int32_t slot, bool wakeBodies);
  void dropShapeContacts(ShapeHandle h);
  void rebuildDerived();

  // solver.cpp
  void prepareContacts();
  void warmStart();
  void solveContacts(float invH, bool useBias, bool accumulate);
  void finishContacts();
  void applyRestitution(contactConstraint& c, float e, float threshold);

  // island.cpp
  void solve(float dt);
  void buildIsland(int32_t seed, int32_t k);
  void solveIsland(float dt);
  void solveLinked(float h, float invH, float maxLin, float maxAng);
  void integrateVelocities();
  void integratePositions(float h, float maxLin, float maxAng);
  void refreshRotations();
  void sleepIsland(float dt);

  // joints.cpp
  void destroyJoint(JointHandle h);
  void prepareJoints(float h);
  void warmStartJoints();
  void solveJointVelocities(float h);
  void solveJointPositions();

  // cast.cpp
  bool castProbe(const convex& c, QueryFilter f, Vec2 delta, CastHit& out);
  // queries.cpp
  int64_t overlapProbe(QueryFilter f, std::span<ShapeHandle> out);

  world::Config cfg{};
  pool<body> bodies;
  pool<shape> shapes;
  pool<joint> joints;
  tree tr;
  std::vector<proxyInfo> prox;
  std::vector<int32_t> moveBuf;
  pairMap pairs;
  pairMap touch;
  std::vector<contact> contacts;
  std::vector<int32_t> freeC;
  std::array<uint32_t, 32> layers{};
  std::vector<ContactEvent> events;
  std::vector<ContactEvent> pending;
  std::vector<beginRec> began;
  std::vector<candidate> newPairs;
  std::vector<BodyHandle> dyingB, deadB;
  std::vector<ShapeHandle> dyingS, deadS;
  int32_t queryProxy = -1;
  bool inStep = false;
  uint32_t mark = 0;
  uint32_t seen = 0;
  std::vector<int32_t> awake;
  std::vector<int32_t> cand;
  std::vector<int32_t> isl, islC, islJ, stack;
  std::vector<solverBody> sb;
  std::vector<contactConstraint> cc;
  // Each body's solver index in the island being solved, by body slot: a dense copy of
  // body::solver that the constraint preparation reads without touching the bodies.
  std::vector<int32_t> solverOf;
  softness soft{}, staticSoft{};
  // The step's substep and its inverse, and the speed limits, the same for every island.
  float subH = 0, subInvH = 0, maxLinSpeed = 0, maxAngSpeed = 0;
  int64_t liveBodies = 0, liveMovable = 0, liveShapes = 0;
  int64_t touching = 0, manifolds = 0, points = 0;
  world::Stats stats{};
  uint64_t steps = 0;
  queryState q{};
  std::vector<ForceRecord> forces, lastForces;
};

}  // namespace vorn::modules::physics::world
