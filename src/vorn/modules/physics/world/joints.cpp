/*
 * Creates, destroys, queries and solves distance and revolute joints. CreateJoint turns a checked
 * definition into a joint slot and lists its handle on both bodies, which is how the island build
 * finds it. While an island is solved, prepareJoints must run first, because it stores the solver
 * indices, arms and masses that the other passes read. warmStartJoints then reapplies the stored
 * impulses, solveJointVelocities corrects them, and solveJointPositions removes the remaining
 * drift by moving the solver bodies directly. Impulses stay in the joint between substeps and
 * steps.
 */
#include <algorithm>
#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {

inline float jclamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Validates the two bodies and anchors of a definition.
template <class D>
errs::Status jointBodies(const World& w, const D& d, bool (World::*alive)(BodyHandle) const) {
  // Both handles are checked before anything else, because CreateJoint indexes the body pool with
  // them right after.
  if (!(w.*alive)(d.A)) return stale();
  if (!(w.*alive)(d.B)) return stale();
  if (d.A == d.B) return badU("joint needs two different bodies");
  if (!finiteV(d.LocalAnchorA) || !finiteV(d.LocalAnchorB)) return badU("joint anchors are not finite");
  return {};
}

}  // namespace

// Every check comes before the slot is allocated, so a rejected definition leaves the world
// unchanged.
errs::Result<JointHandle> World::CreateJoint(const JointDef& def) {
  joint j{};
  if (auto* d = std::get_if<DistanceJoint>(&def)) {
    if (auto s = jointBodies(*this, *d, &World::BodyAlive); !s) return std::unexpected(s.error());
    auto ok = [](float v) { return std::isfinite(v) && v >= 0; };
    if (!ok(d->Length) || !ok(d->Min) || !ok(d->Max) || !ok(d->Stiffness) || !ok(d->Damping))
      return badU("distance joint values must be non-negative and finite");
    const body& A = bodies.items[d->A.Index];
    const body& B = bodies.items[d->B.Index];
    float len = d->Length;
    // A zero Length means the present distance between the anchors: {0 0} and {3 4} give 5.
    // Anchors that coincide then fail the slop test below.
    if (len == 0) len = xfApply(B.xf, d->LocalAnchorB).Sub(xfApply(A.xf, d->LocalAnchorA)).Len();
    if (len < cfg.LinearSlop) return badU("distance joint length " + fmtV(len) + " is below linear slop");
    float lo = d->Min, hi = d->Max;
    // Min and Max both zero count as not given. A spring then gets a practically unlimited range,
    // while a joint without stiffness becomes a rigid rod: Length 2 gives the range 2 to 2.
    if (lo == 0 && hi == 0) {
      if (d->Stiffness > 0) {
        lo = 0;
        hi = 1e30f;
      } else {
        lo = hi = len;
      }
    }
    // Written as a negated test so that a NaN is refused too.
    if (!(lo <= len && len <= hi)) return badU("distance joint needs Min <= Length <= Max");
    j.kind = JointKind::Distance;
    j.a = d->A;
    j.b = d->B;
    j.localA = d->LocalAnchorA;
    j.localB = d->LocalAnchorB;
    j.collide = d->CollideConnected;
    j.length = len;
    j.minLen = lo;
    j.maxLen = hi;
    j.stiffness = d->Stiffness;
    j.damping = d->Damping;
  } else if (auto* r = std::get_if<RevoluteJoint>(&def)) {
    if (auto s = jointBodies(*this, *r, &World::BodyAlive); !s) return std::unexpected(s.error());
    if (!std::isfinite(r->Lower) || !std::isfinite(r->Upper) || !std::isfinite(r->Speed) ||
        !std::isfinite(r->MaxTorque))
      return badU("revolute joint values must be finite");
    if (r->Lower > r->Upper || r->MaxTorque < 0)
      return badU("revolute joint needs Lower <= Upper and MaxTorque >= 0");
    j.kind = JointKind::Revolute;
    j.a = r->A;
    j.b = r->B;
    j.localA = r->LocalAnchorA;
    j.localB = r->LocalAnchorB;
    j.collide = r->CollideConnected;
    // The pose at creation becomes angle zero for the limits and for RevoluteAngle. Bodies at 0.2
    // and 0.5 store 0.3.
    j.refAngle = bodies.items[r->B.Index].angle - bodies.items[r->A.Index].angle;
    j.enableLimit = r->EnableLimit;
    j.lower = r->Lower;
    j.upper = r->Upper;
    j.enableMotor = r->EnableMotor;
    j.speed = r->Speed;
    j.maxTorque = r->MaxTorque;
  } else {
    return badU("unknown joint definition <nil>");
  }
  const uint32_t i = joints.alloc();
  joints.items[i] = j;
  const JointHandle h = joints.handleAt<JointHandle>(i);
  body& A = bodies.items[j.a.Index];
  body& B = bodies.items[j.b.Index];
  A.joints.push_back(h);
  B.joints.push_back(h);
  // Contacts that already exist between the two bodies have to go, or they would keep pushing
  // against the joint.
  if (!j.collide) {
    // Walks from the back and tests the bound again, so a list that shrinks during destroyContact
    // is not read past its end.
    for (size_t k = A.contacts.size(); k-- > 0;) {
      if (k >= A.contacts.size()) continue;
      const int32_t slot = A.contacts[k];
      const contact& c = contacts[size_t(slot)];
      // Every contact in this list involves A, so finding B on either side identifies the pair.
      if (c.bodyA == j.b || c.bodyB == j.b) destroyContact(slot, false);
    }
  }
  // Sleeping bodies do not start an island, so both are woken for the next step to take up the
  // joint.
  wake(A);
  wake(B);
  VORN_VALIDATE(Validate());
  return h;
}

// Expects a valid handle; DestroyJoint checks it for outside callers. The joint is copied because
// its fields are needed until the slot is released at the end.
void World::destroyJoint(JointHandle h) {
  const joint j = joints.items[h.Index];
  body& A = bodies.items[j.a.Index];
  body& B = bodies.items[j.b.Index];
  if (auto it = std::find(A.joints.begin(), A.joints.end(), h); it != A.joints.end()) A.joints.erase(it);
  if (auto it = std::find(B.joints.begin(), B.joints.end(), h); it != B.joints.end()) B.joints.erase(it);
  // The joint kept these bodies from colliding, so A's proxies are queued as moved to let the pair
  // be considered again. The moved flag keeps a proxy from being queued twice.
  if (!j.collide) {
    for (ShapeHandle sh : A.shapes) {
      for (int32_t id : shapes.items[sh.Index].proxies) {
        proxyInfo& p = prox[size_t(id)];
        if (p.alive && !p.moved) {
          p.moved = true;
          moveBuf.push_back(id);
        }
      }
    }
  }
  wake(A);
  wake(B);
  joints.release(h);
}

errs::Status World::DestroyJoint(JointHandle h) {
  if (!joints.valid(h)) return stale();
  destroyJoint(h);
  VORN_VALIDATE(Validate());
  return {};
}

// Both outputs are zeroed first, so a stale handle yields false and two zero vectors.
bool World::JointAnchors(JointHandle h, Vec2& a, Vec2& b) const {
  a = b = {};
  const joint* j = joints.get(h);
  if (!j) return false;
  a = xfApply(bodies.items[j->a.Index].xf, j->localA);
  b = xfApply(bodies.items[j->b.Index].xf, j->localB);
  return true;
}

bool World::JointKindOf(JointHandle h, JointKind& k) const {
  const joint* j = joints.get(h);
  // A stale handle also reports Distance, so callers must look at the return value before using k.
  k = j ? j->kind : JointKind::Distance;
  return j != nullptr;
}

// A joint of another kind is reported as a stale handle. The speed is stored even while the motor
// is disabled, and both bodies are woken so that a resting pair reacts.
errs::Status World::SetMotorSpeed(JointHandle h, float speed) {
  joint* j = joints.get(h);
  if (!j || j->kind != JointKind::Revolute) return stale();
  if (!std::isfinite(speed)) return badU("motor speed is not finite");
  j->speed = speed;
  wake(bodies.items[j->a.Index]);
  wake(bodies.items[j->b.Index]);
  return {};
}

bool World::RevoluteAngle(JointHandle h, float& angle) const {
  angle = 0;
  const joint* j = joints.get(h);
  if (!j || j->kind != JointKind::Revolute) return false;
  // The difference is not wrapped, so full turns add up: one turn past the reference reads about
  // 6.28.
  angle = bodies.items[j->b.Index].angle - bodies.items[j->a.Index].angle - j->refAngle;
  return true;
}

// ---- solving -----------------------------------------------------------------------------------

namespace {

// P acts on B and its opposite on A. For a distance joint, whose axis points from A to B, a
// positive impulse therefore pushes the anchors apart.
inline void applyJointImpulse(joint& j, solverBody& A, solverBody& B, Vec2 P) {
  A.v = A.v.Sub(P.Scale(j.mA));
  A.w -= j.iIA * cross(j.rA, P);
  B.v = B.v.Add(P.Scale(j.mB));
  B.w += j.iIB * cross(j.rB, P);
}

// Speed at which the anchors separate along u; negative while they approach.
inline float axisSpeed(const joint& j, const solverBody& A, const solverBody& B) {
  const Vec2 vb = B.v.Add(crossSV(B.w, j.rB));
  const Vec2 va = A.v.Add(crossSV(A.w, j.rA));
  return j.u.Dot(vb.Sub(va));
}

}  // namespace

void World::prepareJoints(float h) {
  for (int32_t ji : islJ) {
    joint& j = joints.items[size_t(ji)];
    const body& bA = bodies.items[j.a.Index];
    const body& bB = bodies.items[j.b.Index];
    // Solver indices are valid for the current island only, so they are fetched anew at each
    // preparation.
    j.iA = bA.solver;
    j.iB = bB.solver;
    const solverBody& A = sb[size_t(j.iA)];
    const solverBody& B = sb[size_t(j.iB)];
    j.mA = A.invMass;
    j.mB = B.invMass;
    j.iIA = A.invI;
    j.iIB = B.invI;
    j.lcA = bA.localCenter;
    j.lcB = bB.localCenter;
    // Arms are measured from the centre of mass, because that is the point the solver moves and
    // turns about.
    j.offA = j.localA.Sub(j.lcA);
    j.offB = j.localB.Sub(j.lcB);
    // A body's rotation is always makeRot of its angle, and the solver starts from that
    // angle: no need to compute it again.
    j.rA = rotate(bA.xf.q, j.offA);
    j.rB = rotate(bB.xf.q, j.offB);
    if (j.kind == JointKind::Distance) {
      // Only distance joints measure their length inside the velocity passes, so only their bodies
      // need dq kept current.
      sb[size_t(j.iA)].needQ = sb[size_t(j.iB)].needQ = true;
      const Vec2 d = B.c.Add(j.rB).Sub(A.c.Add(j.rA));
      const float len = d.Len();
      // Nearly coincident anchors give no usable direction. A zero axis turns every impulse along
      // it into nothing, and the stored ones are dropped.
      if (len > cfg.LinearSlop) {
        j.u = d.Scale(1 / len);
      } else {
        j.u = {};
        j.impulse = j.lowerImp = j.upperImp = 0;
      }
      const float crA = cross(j.rA, j.u), crB = cross(j.rB, j.u);
      // k is the velocity change along u per unit of impulse. Inverse masses 1 and 0.5 with no
      // lever arm give k = 1.5 and mass 0.667. If neither body can move, k is 0 and so is the
      // mass.
      const float k = j.mA + j.mB + j.iIA * crA * crA + j.iIB * crB * crB;
      j.mass = k != 0 ? 1 / k : 0;
      j.gamma = 0;
      j.biasCoef = 0;
      j.softMass = j.mass;
      // Turns spring and damper into softness terms. With stiffness 100, damping 1 and h = 0.01, t
      // is 0.02, gamma 50 and biasCoef 50; for k = 1.5 softMass becomes 1 / 51.5. Equal bounds
      // stay rigid whatever the stiffness.
      if (j.stiffness > 0 && j.minLen < j.maxLen) {
        const float t = (j.stiffness * h + j.damping) * h;
        if (t != 0) j.gamma = 1 / t;
        j.biasCoef = j.stiffness * h * j.gamma;
        j.softMass = (k + j.gamma) != 0 ? 1 / (k + j.gamma) : 0;
      }
    } else {
      // Symmetric 2x2 matrix relating an impulse at the anchor to the change in relative anchor
      // velocity. A zero determinant leaves invDet at 0, so the point constraint applies nothing.
      j.k11 = j.mA + j.mB + j.iIA * j.rA.Y * j.rA.Y + j.iIB * j.rB.Y * j.rB.Y;
      j.k12 = -j.iIA * j.rA.Y * j.rA.X - j.iIB * j.rB.Y * j.rB.X;
      j.k22 = j.mA + j.mB + j.iIA * j.rA.X * j.rA.X + j.iIB * j.rB.X * j.rB.X;
      const float det = j.k11 * j.k22 - j.k12 * j.k12;
      j.invDet = det != 0 ? 1 / det : 0;
      const float iSum = j.iIA + j.iIB;
      j.axialMass = iSum != 0 ? 1 / iSum : 0;
      // Clears impulses of a switched-off limit or motor, which warmStartJoints would otherwise go
      // on applying.
      if (!j.enableLimit || iSum == 0) j.lowerImp = j.upperImp = 0;
      if (!j.enableMotor || iSum == 0) j.motorImp = 0;
    }
  }
}

void World::warmStartJoints() {
  for (int32_t ji : islJ) {
    joint& j = joints.items[size_t(ji)];
    solverBody& A = sb[size_t(j.iA)];
    solverBody& B = sb[size_t(j.iB)];
    if (j.kind == JointKind::Distance) {
      // The lower limit pushes along u and the upper against it, hence the signs. The velocity
      // passes then only add corrections to these totals.
      applyJointImpulse(j, A, B, j.u.Scale(j.impulse + j.lowerImp - j.upperImp));
    } else {
      const Vec2 P = j.pImpulse;
      const float axial = j.motorImp + j.lowerImp - j.upperImp;
      A.v = A.v.Sub(P.Scale(j.mA));
      A.w -= j.iIA * (cross(j.rA, P) + axial);
      B.v = B.v.Add(P.Scale(j.mB));
      B.w += j.iIB * (cross(j.rB, P) + axial);
    }
  }
}

void World::solveJointVelocities(float h) {
  const float invH = 1 / h;
  for (int32_t ji : islJ) {
    joint& j = joints.items[size_t(ji)];
    solverBody& A = sb[size_t(j.iA)];
    solverBody& B = sb[size_t(j.iB)];
    if (j.kind == JointKind::Distance) {
      // A rigid rod only has its separating speed cancelled here; errors in length are left to
      // solveJointPositions.
      if (j.minLen >= j.maxLen) {
        const float imp = -j.mass * axisSpeed(j, A, B);
        j.impulse += imp;
        applyJointImpulse(j, A, B, j.u.Scale(imp));
        continue;
      }
      // The arms keep their orientation from the start of the step, so dq turns them to the
      // current one.
      const Vec2 pA = A.c.Add(rotate(A.dq, j.rA)), pB = B.c.Add(rotate(B.dq, j.rB));
      const float len = pB.Sub(pA).Len();
      if (j.stiffness > 0) {
        // The gamma term feeds back the impulse already applied, which makes the constraint yield
        // like a spring instead of forcing the length.
        const float imp = -j.softMass * (axisSpeed(j, A, B) + j.biasCoef * (len - j.length) + j.gamma * j.impulse);
        j.impulse += imp;
        applyJointImpulse(j, A, B, j.u.Scale(imp));
      }
      {
        // A gap above the minimum may be closed within one substep. With a gap of 0.1 and h = 0.01
        // the anchors may approach at 10; at 12 only the excess 2 is removed.
        const float C = len - j.minLen;
        const float imp = -j.mass * (axisSpeed(j, A, B) + (C > 0 ? C : 0) * invH);
        // The running total is clamped, not the increment, so a later pass can take back earlier
        // push but the limit never pulls.
        float nw = j.lowerImp + imp;
        if (nw < 0) nw = 0;
        applyJointImpulse(j, A, B, j.u.Scale(nw - j.lowerImp));
        j.lowerImp = nw;
      }
      {
        // Mirror of the lower limit: the speed is negated and the impulse acts against u.
        const float C = j.maxLen - len;
        const float imp = -j.mass * (-axisSpeed(j, A, B) + (C > 0 ? C : 0) * invH);
        float nw = j.upperImp + imp;
        if (nw < 0) nw = 0;
        applyJointImpulse(j, A, B, j.u.Scale(-(nw - j.upperImp)));
        j.upperImp = nw;
      }
      continue;
    }
    const bool canTurn = (j.iIA + j.iIB) != 0;
    if (j.enableMotor && canTurn) {
      const float imp = -j.axialMass * (B.w - A.w - j.speed);
      // Bounds the total for the substep: MaxTorque 50 with h = 0.01 allows between -0.5 and 0.5.
      const float nw = jclamp(j.motorImp + imp, -h * j.maxTorque, h * j.maxTorque);
      A.w -= j.iIA * (nw - j.motorImp);
      B.w += j.iIB * (nw - j.motorImp);
      j.motorImp = nw;
    }
    if (j.enableLimit && canTurn) {
      const float angle = B.a - A.a - j.refAngle;
      {
        // Same scheme as the length limits, applied to the relative angle: 0.02 above the lower
        // bound with h = 0.01 permits closing at 2 radians per second.
        const float C = angle - j.lower;
        const float imp = -j.axialMass * ((B.w - A.w) + (C > 0 ? C : 0) * invH);
        float nw = j.lowerImp + imp;
        if (nw < 0) nw = 0;
        A.w -= j.iIA * (nw - j.lowerImp);
        B.w += j.iIB * (nw - j.lowerImp);
        j.lowerImp = nw;
      }
      {
        const float C = j.upper - angle;
        const float imp = -j.axialMass * ((A.w - B.w) + (C > 0 ? C : 0) * invH);
        float nw = j.upperImp + imp;
        if (nw < 0) nw = 0;
        A.w += j.iIA * (nw - j.upperImp);
        B.w -= j.iIB * (nw - j.upperImp);
        j.upperImp = nw;
      }
    }
    // Solved after motor and limit, so it sees the spins they changed and has the last word on
    // holding the anchors together.
    const Vec2 cdot = B.v.Add(crossSV(B.w, j.rB)).Sub(A.v.Add(crossSV(A.w, j.rA)));
    const float inv = j.invDet;
    const Vec2 imp{inv * (j.k22 * (-cdot.X) - j.k12 * (-cdot.Y)), inv * (j.k11 * (-cdot.Y) - j.k12 * (-cdot.X))};
    j.pImpulse = j.pImpulse.Add(imp);
    applyJointImpulse(j, A, B, imp);
  }
}

// Shifts centres and angles without touching velocities, so the correction adds no speed. Joints
// are handled in turn, each starting from the poses left by the previous one.
void World::solveJointPositions() {
  constexpr float kSlop = 0.034906585f, kMaxCorr = 0.13962634f;
  for (int32_t ji : islJ) {
    joint& j = joints.items[size_t(ji)];
    solverBody& A = sb[size_t(j.iA)];
    solverBody& B = sb[size_t(j.iB)];
    if (j.kind == JointKind::Distance) {
      const Vec2 rA = rotate(makeRot(A.a), j.offA);
      const Vec2 rB = rotate(makeRot(B.a), j.offB);
      const Vec2 d = B.c.Add(rB).Sub(A.c).Sub(rA);
      float len = d.Len();
      Vec2 axis{};
      if (len < kEpsilon)
        len = 0;
      else
        axis = d.Scale(1 / len);
      // Signed error, with nothing to do inside the range. For bounds 1 and 3, length 3.2 gives
      // 0.2 and pulls the anchors together, 0.9 gives -0.1 and pushes them apart, and 2 is
      // skipped.
      float C;
      if (j.minLen == j.maxLen || len < j.minLen)
        C = len - j.minLen;
      else if (len > j.maxLen)
        C = len - j.maxLen;
      else
        continue;
      const Vec2 P = axis.Scale(-j.mass * C);
      A.c = A.c.Sub(P.Scale(j.mA));
      A.a -= j.iIA * cross(rA, P);
      B.c = B.c.Add(P.Scale(j.mB));
      B.a += j.iIB * cross(rB, P);
      continue;
    }
    if (j.enableLimit && (j.iIA + j.iIB) != 0) {
      const float angle = B.a - A.a - j.refAngle;
      // Nearly equal bounds act as one fixed angle. Otherwise kSlop of overshoot is tolerated and
      // the correction is capped: with lower bound 0, an angle of -0.02 gives 0 and -0.1 gives
      // about -0.065.
      float C = 0;
      if (std::fabs(j.upper - j.lower) < 2 * kSlop)
        C = jclamp(angle - j.lower, -kMaxCorr, kMaxCorr);
      else if (angle <= j.lower)
        C = jclamp(angle - j.lower + kSlop, -kMaxCorr, 0);
      else if (angle >= j.upper)
        C = jclamp(angle - j.upper - kSlop, 0, kMaxCorr);
      A.a -= j.iIA * (-j.axialMass * C);
      B.a += j.iIB * (-j.axialMass * C);
    }
    // Arms and matrix are rebuilt from the present angles, since the limit correction above may
    // have turned both bodies.
    const Vec2 rA = rotate(makeRot(A.a), j.offA);
    const Vec2 rB = rotate(makeRot(B.a), j.offB);
    const Vec2 C2 = B.c.Add(rB).Sub(A.c).Sub(rA);
    const float k11 = j.mA + j.mB + j.iIA * rA.Y * rA.Y + j.iIB * rB.Y * rB.Y;
    const float k12 = -j.iIA * rA.Y * rA.X - j.iIB * rB.Y * rB.X;
    const float k22 = j.mA + j.mB + j.iIA * rA.X * rA.X + j.iIB * rB.X * rB.X;
    const float det = k11 * k22 - k12 * k12;
    const float inv = det != 0 ? 1 / det : 0;
    // Solves for the impulse that closes the gap C2. With inverse masses 1 and no rotation, k11
    // and k22 are 2, so a gap of {0.2 0} gives {-0.1 0}: A moves by 0.1, B by -0.1, and the
    // anchors meet.
    const Vec2 imp{-(inv * (k22 * C2.X - k12 * C2.Y)), -(inv * (k11 * C2.Y - k12 * C2.X))};
    A.c = A.c.Sub(imp.Scale(j.mA));
    A.a -= j.iIA * cross(rA, imp);
    B.c = B.c.Add(imp.Scale(j.mB));
    B.a += j.iIB * cross(rB, imp);
  }
}

}  // namespace vorn::modules::physics::world
