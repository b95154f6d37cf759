// The world's internal records: the slot pool, geometry, bodies, shapes, contacts,
// joints, broadphase proxies and the solver's working records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/modules/physics/world/math.hpp"
#include "vorn/modules/physics/world/tree.hpp"
#include "vorn/modules/physics/world/types.hpp"

namespace vorn::modules::physics::world {

// ---- slot pool -------------------------------------------------------------------

template <class T>
struct pool {
  std::vector<T> items;
  std::vector<uint32_t> gens;
  std::vector<uint8_t> alive;
  std::vector<uint32_t> free;
  int64_t count = 0;

  void init(size_t room) {
    items.reserve(room);
    gens.reserve(room);
    alive.reserve(room);
    free.reserve(room);
  }
  // A slot for a new record; its generation is bumped (never 0).
  uint32_t alloc() {
    uint32_t i;
    if (!free.empty()) {
      i = free.back();
      free.pop_back();
    } else {
      i = uint32_t(items.size());
      items.emplace_back();
      gens.push_back(0);
      alive.push_back(0);
    }
    gens[i] = gens[i] == 0xFFFFFFFFu ? 1 : gens[i] + 1;
    alive[i] = 1;
    count++;
    return i;
  }
  template <class H>
  bool valid(H h) const {
    return h.Gen != 0 && h.Index < items.size() && alive[h.Index] && gens[h.Index] == h.Gen;
  }
  template <class H>
  T* get(H h) {
    return valid(h) ? &items[h.Index] : nullptr;
  }
  template <class H>
  const T* get(H h) const {
    return valid(h) ? &items[h.Index] : nullptr;
  }
  template <class H>
  H handleAt(uint32_t i) const {
    return H{i, gens[i]};
  }
  template <class H>
  void release(H h) {
    if (!valid(h)) return;
    items[h.Index] = T{};
    alive[h.Index] = 0;
    free.push_back(h.Index);
    count--;
  }
  bool Validate() const {
    if (items.size() != gens.size() || items.size() != alive.size()) return false;
    int64_t n = 0;
    for (uint8_t a : alive) n += a;
    if (n != count) return false;
    for (uint32_t f : free)
      if (f >= items.size() || alive[f]) return false;
    return int64_t(free.size()) + n == int64_t(items.size());
  }
};

// ---- geometry ----------------------------------------------------------------------

struct convex {
  Vec2 v[8];
  Vec2 n[8];
  int64_t count;
  float radius;
  Vec2 centroid;

  void computeNormals();
  convex transformed(const xform& xf) const;
  AABB2 aabb(const xform& xf) const;
};

struct chainData {
  std::vector<Vec2> pts;
  bool loop;
  Vec2 ghostPrev;
  Vec2 ghostNext;

  Vec2 point(int64_t i) const;
  int64_t segments() const { return loop ? int64_t(pts.size()) : int64_t(pts.size()) - 1; }
  // Segment i with its ghost vertices before and after.
  convex segment(int64_t i, Vec2& before, Vec2& after) const;
};

struct geom {
  GeometryKind kind;
  convex c;
  std::unique_ptr<chainData> chain;

  // The convex of child i: segment i of a chain, otherwise c.
  convex child(int64_t i) const;
  AABB2 childAABB(int64_t i, const xform& xf) const;
  int64_t children() const { return kind == GeometryKind::Chain ? chain->segments() : 1; }
  void mass(float density, float& m, Vec2& centroid, float& inertia) const;
};

void polygonMass(const convex& c, float density, float& m, Vec2& centroid, float& inertia);

// ---- bodies, shapes, contacts, joints ------------------------------------------------------

struct body {
  BodyType typ;
  xform xf;
  float angle;
  Vec2 localCenter;
  Vec2 center;
  Vec2 v;
  float w;
  Vec2 force;
  float torque;
  float mass, invMass;
  float inertia, invI;
  MassMode massMode;
  float massOverride;
  float gravityScale, linDamp, angDamp;
  bool fixedRot, bullet, allowSleep;
  bool awake;
  bool listed;
  float sleepTime;
  uint8_t layer;
  uint32_t mask;
  uint64_t userData;
  std::vector<ShapeHandle> shapes;
  std::vector<JointHandle> joints;
  std::vector<int32_t> contacts;
  int32_t index;
  int32_t solver;
  int32_t island;
  uint32_t mark;
  bool dead;
};

struct shape {
  BodyHandle body;
  geom g;
  bool trigger;
  float friction, restitution, density;
  bool oneSided;
  bool disabled;
  uint64_t userData;
  std::vector<int32_t> proxies;
  bool dead;
};

struct contact {
  ShapeHandle shapeA, shapeB;
  BodyHandle bodyA, bodyB;
  int32_t childA, childB;
  int32_t proxyA, proxyB;
  uint64_t key;
  Manifold m;
  float friction;
  float restitution;
  bool trigger;
  bool touching;
  bool alive;
  uint32_t mark;
  uint32_t seen;
};

struct joint {
  JointKind kind;
  BodyHandle a, b;
  Vec2 localA, localB;
  bool collide;
  uint32_t mark;
  float length, minLen, maxLen, stiffness, damping;
  float impulse;
  float lowerImp, upperImp;
  float refAngle;
  bool enableLimit, enableMotor;
  float lower, upper, speed, maxTorque;
  Vec2 pImpulse;
  float motorImp;
  // Solver data of the island solve in progress.
  int32_t iA, iB;
  Vec2 lcA, lcB;
  // The anchors relative to the centres of mass, in body coordinates.
  Vec2 offA, offB;
  Vec2 rA, rB;
  Vec2 u;
  float mass, softMass, gamma, biasCoef;
  float axialMass;
  float k11, k12, k22;
  float invDet;
  float mA, mB, iIA, iIB;
};

// ---- broadphase and step records ------------------------------------------------------------

struct proxyInfo {
  ShapeHandle shape;
  int32_t child;
  AABB2 tight;
  bool alive;
  bool moved;
};

struct candidate {
  int32_t a, b;
  uint64_t lo, hi;
};

struct beginRec {
  int32_t c;
  Vec2 rel;
};

// ---- solver records -----------------------------------------------------------------------

struct softness {
  float biasRate;
  float massScale;
  float impulseScale;
};
softness softnessFor(float hertz, float zeta, float h);

struct solverBody {
  Vec2 c;
  Vec2 v;
  float a;
  float w;
  Vec2 c0;
  float a0;
  Rot dq;
  float invMass, invI;
  // The parts of a substep's velocity step that are the same in every substep:
  // (force·invMass + gravity·gravityScale)·h, invI·h·torque, and the damping factors
  // 1 / (1 + h·damping).
  Vec2 dvStep;
  float dwStep;
  float linScale, angScale;
  bool dynamic;
  // dq is read only by contacts and distance joints; the other bodies skip computing it.
  bool needQ;
};

struct contactPoint {
  Vec2 rA, rB;
  float normalImpulse;
  float tangentImpulse;
  float totalImpulse;
  float normalMass, tangentMass;
  // -normalMass, and -normalMass times the softness's mass scale.
  float negNormalMass, negSoftMass;
  float adjustedSep;
  float relVel;
  float maxImpulse;
};

struct contactConstraint {
  contactPoint points[2];
  Vec2 normal;
  int32_t iA, iB;
  float mA, mB;
  float iIA, iIB;
  float friction;
  softness soft;
  int count;
  int32_t contact;
};

// ---- casts --------------------------------------------------------------------------------

// The point-set form of a convex that GJK works on.
struct proxy {
  Vec2 v[8];
  int64_t n;
  float r;

  int64_t support(Vec2 d) const {
    int64_t best = 0;
    float bv = v[0].Dot(d);
    for (int64_t i = 1; i < n; ++i) {
      const float x = v[i].Dot(d);
      if (x > bv) {
        bv = x;
        best = i;
      }
    }
    return best;
  }
};
proxy proxyOf(const convex& c);
// Closest points of the hulls of a and b (radii ignored) and their distance.
void gjk(const proxy& a, const proxy& b, Vec2& pA, Vec2& pB, float& dist);

// ---- narrow phase -----------------------------------------------------------------------------

void collideConvex(const convex& a, const convex& b, Manifold& m, const xform& xfA, const xform& xfB, float s);
void collideChainSegment(const convex& seg, bool oneSided, const convex& b, Manifold& m, Vec2 ghostBefore,
                         Vec2 ghostAfter, const xform& xfA, const xform& xfB, float s);
void collideCircles(const convex& a, const convex& b, Manifold& m, float s);
void collidePolyCircle(const convex& a, const convex& b, Manifold& m, float s);
void collidePolys(const convex& a, const convex& b, Manifold& m, float s);
void segmentDistance(Vec2 p1, Vec2 q1, Vec2 p2, Vec2 q2, float& f1, float& f2, Vec2& c1, Vec2& c2, float& distSq);
bool edgesOverlap(Vec2 p1, Vec2 q1, Vec2 p2, Vec2 q2, float tol);
inline uint16_t makeID(int64_t a, int64_t b) { return uint16_t((a & 0xFF) << 8 | (b & 0xFF)); }
inline uint16_t swapID(uint16_t id) { return uint16_t((id >> 8) | ((id & 0xFF) << 8)); }

}  // namespace vorn::modules::physics::world
