/*
 * Advances the awake bodies by one step, one island at a time. For each awake body not yet
 * reached, solve has buildIsland flood through touching contacts and joints to fill isl, islC and
 * islJ, and solveIsland then copies those bodies into sb, runs the substeps and writes the result
 * back. The lists are reused, so each island must be finished before the next is built. Entry i of
 * sb belongs to entry i of isl, and the constraint passes rely on that.
 */
#include <algorithm>
#include <chrono>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {
int64_t islandNanos(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}
}  // namespace

void World::solve(float dt) {
  // The substep, the softnesses and the speed limits are the same for every island of
  // the step.
  const int64_t substeps = cfg.Substeps;
  subH = dt / float(substeps);
  subInvH = 1 / subH;
  // Caps the contact stiffness at a quarter of the substep rate: with dt = 1/60 and 4 substeps
  // that is 0.25 * 4 * 60 = 60 Hz.
  float hz = 0.25f * float(substeps) / dt;
  if (cfg.ContactHertz < hz) hz = cfg.ContactHertz;
  soft = softnessFor(hz, cfg.ContactDampingRatio, subH);
  staticSoft = softnessFor(2 * hz, cfg.ContactDampingRatio, subH);
  maxLinSpeed = cfg.MaxTranslationPerStep / dt;
  maxAngSpeed = cfg.MaxRotationPerStep / dt;
  // A new value makes the marks of earlier steps out of date without clearing them.
  mark++;
  if (solverOf.size() < bodies.items.size()) solverOf.resize(bodies.items.size());
  // Mostly in order already: the island build appends the bodies it wakes.
  if (!std::is_sorted(awake.begin(), awake.end())) std::sort(awake.begin(), awake.end());
  // Indexed, because buildIsland can append to awake during the loop, which would invalidate
  // iterators. Appended bodies are already marked and get skipped.
  for (size_t i = 0; i < awake.size(); ++i) {
    const body& b = bodies.items[size_t(awake[i])];
    if (b.dead || !b.awake || b.mark == mark) continue;
    buildIsland(awake[i], int32_t(stats.Islands));
    solveIsland(dt);
    stats.Islands++;
  }
}

void World::buildIsland(int32_t seed, int32_t k) {
  isl.clear();
  islC.clear();
  islJ.clear();
  stack.clear();
  stack.push_back(seed);
  // Bodies are marked when pushed, not when popped, so none enters the island twice.
  bodies.items[size_t(seed)].mark = mark;
  while (!stack.empty()) {
    const int32_t bi = stack.back();
    stack.pop_back();
    body& b = bodies.items[size_t(bi)];
    // A static body can belong to several islands, so its solver index holds only until the next
    // build.
    b.solver = int32_t(isl.size());
    solverOf[size_t(bi)] = b.solver;
    isl.push_back(bi);
    // The flood stops at static bodies; otherwise one floor would join everything resting on it
    // into a single island.
    if (b.typ == BodyType::Static) continue;
    b.awake = true;
    b.island = k;
    listAwake(b);
    for (int32_t ci : b.contacts) {
      contact& c = contacts[size_t(ci)];
      if (c.mark == mark || c.trigger || c.m.Count == 0) continue;
      c.mark = mark;
      islC.push_back(ci);
      const uint32_t other = c.bodyA.Index == uint32_t(bi) ? c.bodyB.Index : c.bodyA.Index;
      body& o = bodies.items[other];
      if (o.mark != mark) {
        o.mark = mark;
        stack.push_back(int32_t(other));
      }
    }
    for (JointHandle jh : b.joints) {
      joint& j = joints.items[jh.Index];
      if (j.mark == mark) continue;
      j.mark = mark;
      islJ.push_back(int32_t(jh.Index));
      const uint32_t other = j.a.Index == uint32_t(bi) ? j.b.Index : j.a.Index;
      body& o = bodies.items[other];
      if (o.mark != mark) {
        o.mark = mark;
        stack.push_back(int32_t(other));
      }
    }
  }
  // Unmarks static bodies so that the next island touching them can list them too.
  for (int32_t bi : isl) {
    body& b = bodies.items[size_t(bi)];
    if (b.typ == BodyType::Static) b.mark = 0;
  }
}

void World::solveIsland(float dt) {
  const auto t0 = std::chrono::steady_clock::now();
  const int64_t substeps = cfg.Substeps;
  const float h = subH, invH = subInvH;
  const Vec2 g = cfg.Gravity;
  sb.clear();
  for (int32_t bi : isl) {
    const body& b = bodies.items[size_t(bi)];
    solverBody s{};
    s.c = s.c0 = b.center;
    s.a = s.a0 = b.angle;
    s.v = b.v;
    s.w = b.w;
    s.dq = {1, 0};
    // Other bodies get no masses or forces here, but keep their velocity, which integratePositions
    // still applies.
    if (b.typ == BodyType::Dynamic) {
      s.invMass = b.invMass;
      s.invI = b.invI;
      s.dvStep.X = (b.force.X * b.invMass + g.X * b.gravityScale) * h;
      s.dvStep.Y = (b.force.Y * b.invMass + g.Y * b.gravityScale) * h;
      s.dwStep = b.invI * h * b.torque;
      // Dividing by 1 + h * damping keeps the factor between 0 and 1 for non-negative damping, so
      // damping cannot reverse a velocity. With h = 0.01 and damping 2 it is 1 / 1.02, about 0.98.
      s.linScale = 1 / (1 + h * b.linDamp);
      s.angScale = 1 / (1 + h * b.angDamp);
      s.dynamic = true;
    }
    sb.push_back(s);
  }
  const float maxLin = maxLinSpeed, maxAng = maxAngSpeed;
  if (islC.empty() && islJ.empty()) {
    // Bodies linked by nothing (a lone falling body): every constraint pass is empty,
    // so only the integration is left.
    cc.clear();
    for (int64_t s = 0; s < substeps; ++s) {
      integrateVelocities();
      integratePositions(h, maxLin, maxAng);
    }
  } else {
    solveLinked(h, invH, maxLin, maxAng);
  }
  // One reading ends the solve and starts the write-back (a clock read is a sizeable
  // part of a small island's cost).
  const auto t1 = std::chrono::steady_clock::now();
  stats.Time.Solve += islandNanos(t0, t1);
  for (size_t i = 0; i < isl.size(); ++i) {
    body& b = bodies.items[size_t(isl[i])];
    if (b.typ == BodyType::Static) continue;
    const solverBody& s = sb[i];
    b.center = s.c;
    b.angle = s.a;
    b.v = s.v;
    b.w = s.w;
    // The solver moves the centre of mass, so the origin is derived from it, after the rotation it
    // depends on. Centre {3 1}, local centre {1 0} and angle 0 give origin {2 1}.
    b.xf.q = makeRot(s.a);
    b.xf.p = s.c.Sub(rotate(b.xf.q, b.localCenter));
  }
  // Must follow the write-back, which would otherwise restore the velocities that sleeping clears.
  sleepIsland(dt);
  stats.Time.Integrate += islandNanos(t1, std::chrono::steady_clock::now());
}

// The constraint passes of an island with contacts or joints, substep by substep.
void World::solveLinked(float h, float invH, float maxLin, float maxAng) {
  const int64_t substeps = cfg.Substeps;
  prepareContacts();
  prepareJoints(h);
  for (int64_t s = 0; s < substeps; ++s) {
    integrateVelocities();
    warmStart();
    warmStartJoints();
    for (int64_t i = 0; i < cfg.VelocityIterations; ++i) {
      solveJointVelocities(h);
      solveContacts(invH, true, false);
    }
    integratePositions(h, maxLin, maxAng);
    // The last relaxing pass also adds up the substep's impulses (there is at least one).
    for (int64_t i = 0; i < cfg.RelaxIterations; ++i) {
      solveJointVelocities(h);
      solveContacts(invH, false, i + 1 == cfg.RelaxIterations);
    }
    // The position pass changes angles directly, so dq has to be rebuilt before the next substep
    // measures distance joints with it.
    if (!islJ.empty()) {
      solveJointPositions();
      // The last substep's rotations would be read by nothing.
      if (s + 1 < substeps) refreshRotations();
    }
  }
  finishContacts();
}

void World::integrateVelocities() {
  for (solverBody& s : sb) {
    if (!s.dynamic) continue;
    s.v.X = s.dvStep.X + s.v.X;
    s.v.Y = s.dvStep.Y + s.v.Y;
    s.w = s.dwStep + s.w;
    s.v = s.v.Scale(s.linScale);
    s.w = s.w * s.angScale;
  }
}

void World::integratePositions(float h, float maxLin, float maxAng) {
  for (solverBody& s : sb) {
    const float vv = s.v.Dot(s.v);
    // Limits speed before moving, so integration over all substeps shifts a centre by at most
    // about MaxTranslationPerStep.
    if (vv > maxLin * maxLin) s.v = s.v.Scale(maxLin / core::mathx::Sqrt(vv));
    if (s.w * s.w > maxAng * maxAng) s.w = s.w < 0 ? -maxAng : maxAng;
    s.c = s.c.Add(s.v.Scale(h));
    s.a = s.a + h * s.w;
    if (s.needQ) s.dq = makeRot(s.a - s.a0);
  }
}

void World::refreshRotations() {
  for (solverBody& s : sb)
    if (s.needQ) s.dq = makeRot(s.a - s.a0);
}

// An island sleeps as a whole, once its least rested body has been slow for SleepTime. With times
// 0.6 and 0.2 and a limit of 0.5, both stay awake.
void World::sleepIsland(float dt) {
  float least = 3.4e38f;
  const float lin2 = cfg.SleepLinear * cfg.SleepLinear, ang2 = cfg.SleepAngular * cfg.SleepAngular;
  for (int32_t bi : isl) {
    body& b = bodies.items[size_t(bi)];
    if (b.typ == BodyType::Static) continue;
    if (b.allowSleep && b.w * b.w <= ang2 && b.v.Dot(b.v) <= lin2) {
      b.sleepTime += dt;
      if (b.sleepTime < least) least = b.sleepTime;
    } else {
      b.sleepTime = 0;
      least = 0;
    }
  }
  if (least < cfg.SleepTime) return;
  // No body may be left awake here, since buildIsland would wake its neighbours again next step.
  for (int32_t bi : isl) {
    body& b = bodies.items[size_t(bi)];
    if (b.typ == BodyType::Static) continue;
    b.awake = false;
    b.sleepTime = 0;
    b.v = {};
    b.w = 0;
    b.force = {};
    b.torque = 0;
  }
}

}  // namespace vorn::modules::physics::world
