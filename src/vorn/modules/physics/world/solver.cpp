#include <bit>
#include <cmath>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

softness softnessFor(float hertz, float zeta, float h) {
  if (hertz == 0) return {0, 1, 0};
  const float omega = 6.2831855f * hertz;
  const float a1 = 2 * zeta + omega * h;
  const float a2 = omega * h * a1;
  const float a3 = 1 / (1 + a2);
  return {omega / a1, a2 * a3, a3};
}

void World::prepareContacts() {
  // Built in place; the island's contacts lie scattered over the contact array, so the
  // records a few places ahead are fetched early.
  constexpr size_t kAhead = 4;
  const size_t total = islC.size();
  cc.clear();
  for (size_t idx = 0; idx < total; ++idx) {
    if (idx + kAhead < total) {
      const char* ahead = reinterpret_cast<const char*>(&contacts[size_t(islC[idx + kAhead])]);
      for (size_t off = 0; off < sizeof(contact); off += 64) __builtin_prefetch(ahead + off);
    }
    const int32_t ci = islC[idx];
    const contact& k = contacts[size_t(ci)];
    contactConstraint& c = cc.emplace_back();
    c.normal = k.m.Normal;
    c.iA = solverOf[k.bodyA.Index];
    c.iB = solverOf[k.bodyB.Index];
    solverBody& sA = sb[size_t(c.iA)];
    solverBody& sB = sb[size_t(c.iB)];
    sA.needQ = sB.needQ = true;
    c.mA = sA.invMass;
    c.mB = sB.invMass;
    c.iIA = sA.invI;
    c.iIB = sB.invI;
    c.friction = k.friction;
    c.count = int(k.m.Count);
    c.contact = ci;
    c.soft = (c.mA == 0 || c.mB == 0) ? staticSoft : soft;
    const Vec2 n = c.normal;
    const Vec2 t{n.Y, -n.X};
    for (int i = 0; i < c.count; ++i) {
      const ManifoldPoint& mp = k.m.Points[size_t(i)];
      contactPoint& p = c.points[i];
      p.rA = mp.AnchorA;
      p.rB = mp.AnchorB;
      p.normalImpulse = mp.NormalImpulse;
      p.tangentImpulse = mp.TangentImpulse;
      p.totalImpulse = 0;
      p.maxImpulse = 0;
      const float rnA = cross(p.rA, n), rnB = cross(p.rB, n);
      const float kN = c.mA + c.mB + c.iIA * rnA * rnA + c.iIB * rnB * rnB;
      p.normalMass = kN > 0 ? 1 / kN : 0;
      p.negNormalMass = -p.normalMass;
      p.negSoftMass = -p.normalMass * c.soft.massScale;
      const float rtA = cross(p.rA, t), rtB = cross(p.rB, t);
      const float kT = c.mA + c.mB + c.iIA * rtA * rtA + c.iIB * rtB * rtB;
      p.tangentMass = kT > 0 ? 1 / kT : 0;
      p.adjustedSep = mp.Separation - p.rB.Sub(p.rA).Dot(n);
      const Vec2 vB = sB.v.Add(crossSV(sB.w, p.rB));
      const Vec2 vA = sA.v.Add(crossSV(sA.w, p.rA));
      p.relVel = n.Dot(vB.Sub(vA));
    }
  }
}

void World::warmStart() {
  for (contactConstraint& c : cc) {
    solverBody& A = sb[size_t(c.iA)];
    solverBody& B = sb[size_t(c.iB)];
    const Vec2 n = c.normal;
    const Vec2 t{n.Y, -n.X};
    for (int i = 0; i < c.count; ++i) {
      const contactPoint& p = c.points[i];
      const Vec2 P = n.Scale(p.normalImpulse).Add(t.Scale(p.tangentImpulse));
      A.v = A.v.Sub(P.Scale(c.mA));
      A.w -= c.iIA * cross(p.rA, P);
      B.v = B.v.Add(P.Scale(c.mB));
      B.w += c.iIB * cross(p.rB, P);
    }
  }
}

namespace {

inline bool plainImpulse(float x) { return std::isfinite(x) && !std::signbit(x); }
// Keeps the compiler from turning a clamp into a select.
inline void keepBranch() { asm volatile(""); }

// One pass over the contact constraints; the biased and the relaxing pass are compiled
// apart so neither tests which one it is per point. With accumulate, each constraint
// also adds its points' normal impulses to their totals once it is solved (the last
// relaxing pass of a substep: nothing after it in the substep changes those impulses).
template <bool useBias, bool accumulate>
void solveContactPass(std::vector<contactConstraint>& cc, std::vector<solverBody>& sb, float invH, float pushMax) {
  for (contactConstraint& c : cc) {
    solverBody& A = sb[size_t(c.iA)];
    solverBody& B = sb[size_t(c.iB)];
    Vec2 vA = A.v, vB = B.v;
    float wA = A.w, wB = B.w;
    const Vec2 dpA = A.c.Sub(A.c0), dpB = B.c.Sub(B.c0);
    const Rot qA = A.dq, qB = B.dq;
    const Vec2 n = c.normal;
    const Vec2 t{n.Y, -n.X};
    const float mA = c.mA, mB = c.mB, iA = c.iIA, iB = c.iIB;
    for (int i = 0; i < c.count; ++i) {
      contactPoint& p = c.points[i];
      const Vec2 prA = rotate(qA, p.rA), prB = rotate(qB, p.rB);
      const float s = dpB.Sub(dpA).Add(prB.Sub(prA)).Dot(n) + p.adjustedSep;
      // -normalMass·massScale: massScale is 1 unless the soft branch applies, and the
      // soft product was taken when the constraint was prepared.
      float bias = 0, negMass = p.negNormalMass, impulseScale = 0;
      if (s > 0) {
        bias = s * invH;
      } else if (useBias) {
        bias = c.soft.biasRate * s;
        if (bias < -pushMax) bias = -pushMax;
        negMass = p.negSoftMass;
        impulseScale = c.soft.impulseScale;
      }
      const Vec2 dv = vB.Add(crossSV(wB, p.rB)).Sub(vA.Add(crossSV(wA, p.rA)));
      const float vn = dv.Dot(n);
      float impulse = negMass * (vn + bias);
      // Taking away impulseScale·normalImpulse changes nothing when the scale is +0 and
      // the impulse finite with its sign bit clear (the product is +0, and x − (+0) is x
      // for every x); the subtraction then stays off the chain of velocity updates.
      if (!(std::bit_cast<uint32_t>(impulseScale) == 0 && plainImpulse(p.normalImpulse)))
        impulse = impulse - impulseScale * p.normalImpulse;
      float ni = p.normalImpulse + impulse;
      if (ni < 0) ni = 0;
      const float applied = ni - p.normalImpulse;
      p.normalImpulse = ni;
      // A select, not a branch: the velocity chain need not wait on its prediction.
      p.maxImpulse = ni > p.maxImpulse ? ni : p.maxImpulse;
      const Vec2 P = n.Scale(applied);
      vA = vA.Sub(P.Scale(mA));
      wA -= iA * cross(p.rA, P);
      vB = vB.Add(P.Scale(mB));
      wB += iB * cross(p.rB, P);
    }
    for (int i = 0; i < c.count; ++i) {
      contactPoint& p = c.points[i];
      const Vec2 dv = vB.Add(crossSV(wB, p.rB)).Sub(vA.Add(crossSV(wA, p.rA)));
      const float vt = dv.Dot(t);
      const float f = c.friction * p.normalImpulse;
      float ti = p.tangentImpulse - p.tangentMass * vt;
      // Branches, not min and max: friction mostly holds or mostly slides, so they are
      // predicted and the velocity chain does not wait on the clamp.
      if (ti < -f) [[unlikely]] {
        ti = -f;
        keepBranch();
      }
      if (ti > f) [[unlikely]] {
        ti = f;
        keepBranch();
      }
      const float applied = ti - p.tangentImpulse;
      p.tangentImpulse = ti;
      const Vec2 P = t.Scale(applied);
      vA = vA.Sub(P.Scale(mA));
      wA -= iA * cross(p.rA, P);
      vB = vB.Add(P.Scale(mB));
      wB += iB * cross(p.rB, P);
    }
    A.v = vA;
    A.w = wA;
    B.v = vB;
    B.w = wB;
    if constexpr (accumulate)
      for (int i = 0; i < c.count; ++i) c.points[i].totalImpulse += c.points[i].normalImpulse;
  }
}

}  // namespace

void World::solveContacts(float invH, bool useBias, bool accumulate) {
  const float push = cfg.ContactPushVelocity;
  if (useBias)
    accumulate ? solveContactPass<true, true>(cc, sb, invH, push) : solveContactPass<true, false>(cc, sb, invH, push);
  else
    accumulate ? solveContactPass<false, true>(cc, sb, invH, push) : solveContactPass<false, false>(cc, sb, invH, push);
}

// Restitution, then each constraint's impulses back into its manifold in the same walk
// (restitution on later constraints never touches an earlier one's points).
void World::finishContacts() {
  const float threshold = cfg.RestitutionThreshold;
  for (contactConstraint& c : cc) {
    contact& k = contacts[size_t(c.contact)];
    applyRestitution(c, k.restitution, threshold);
    Manifold& m = k.m;
    const int64_t n = c.count < m.Count ? c.count : m.Count;
    for (int64_t i = 0; i < n; ++i) {
      m.Points[size_t(i)].NormalImpulse = c.points[i].normalImpulse;
      m.Points[size_t(i)].TangentImpulse = c.points[i].tangentImpulse;
      m.Points[size_t(i)].TotalNormalImpulse = c.points[i].totalImpulse;
    }
  }
}

void World::applyRestitution(contactConstraint& c, float e, float threshold) {
  if (e == 0) return;
  solverBody& A = sb[size_t(c.iA)];
  solverBody& B = sb[size_t(c.iB)];
  const Vec2 n = c.normal;
  for (int i = 0; i < c.count; ++i) {
    contactPoint& p = c.points[i];
    if (p.relVel > -threshold || p.maxImpulse == 0) continue;
    const Vec2 dv = B.v.Add(crossSV(B.w, p.rB)).Sub(A.v.Add(crossSV(A.w, p.rA)));
    const float vn = dv.Dot(n);
    const float impulse = -p.normalMass * (vn + e * p.relVel);
    float ni = p.normalImpulse + impulse;
    if (ni < 0) ni = 0;
    const float applied = ni - p.normalImpulse;
    p.normalImpulse = ni;
    p.totalImpulse += applied;
    const Vec2 P = n.Scale(applied);
    A.v = A.v.Sub(P.Scale(c.mA));
    A.w -= c.iIA * cross(p.rA, P);
    B.v = B.v.Add(P.Scale(c.mB));
    B.w += c.iIB * cross(p.rB, P);
  }
}

}  // namespace vorn::modules::physics::world
