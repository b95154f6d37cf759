// The character motion solver: each fixed step turns a controller's tuning and queued
// requests into a velocity, sweeps the body's colliders through the physics casts,
// slides along what they hit, steps up, snaps down, grabs ledges and hands the target
// pose to the physics. All positions inside a step are offsets from the body's pose at
// its start.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/gameplay/vecops.hpp"
#include "vorn/scene/propclaim/propclaim.hpp"
#include "vorn/scene/propref/propref.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::gameplay {

namespace q2d = vorn::contracts::physics2d;
namespace propclaim = vorn::scene::propclaim;
namespace propref = vorn::scene::propref;

// Claims position and rotation for the service's owner, since both are part of the pose each step
// hands over. Without a claim table or an owner it does nothing, and the character still moves.
void Service::claim(NodeHandle h) {
  if (!cl || owner == 0) return;
  propclaim::Claim(cl.get(), owner, h, propref::TransformRef(*scene, h, propref::Part::Position));
  propclaim::Claim(cl.get(), owner, h, propref::TransformRef(*scene, h, propref::Part::Rotation));
}

// Reports once per component. The flag survives a teleport, because stepOne carries it over, so a
// wrong body does not fill the log at every step.
void Service::warn(NodeHandle h, Motion2D& m, const core::errs::Error& e) {
  if (m.st.warned || !log) return;
  m.st.warned = true;
  log->Warn("GMP001: Motion 2D needs a kinematic Body2D on its node", core::log::F("node", scene->Path(h)),
            core::log::F("error", e.Text()));
}

// A positive JumpSpeed wins. Otherwise the speed follows from v * v = 2 * g * h: with g 10, scale
// 1 and height 2.2 it is the root of 44, about 6.6.
float Service::jumpSpeed(const Motion2D& m) const {
  if (m.JumpSpeed > 0) return m.JumpSpeed;
  // An inverted gravity scale still gives a real speed: the square root takes the size
  // of the product, so no jump turns the velocity into NaN.
  const float v = std::sqrt(std::fabs(2 * g * m.GravityScale * m.JumpHeight));
  return std::isfinite(v) ? v : 0.f;
}

// A path shorter than a millionth of a unit counts as free and is neither cast nor counted.
// Otherwise the body is swept from an offset to its pose, so callers pass offsets and not world
// positions.
bool Service::cast(Vec2 from, Vec2 delta, q2d::CastHit& out) {
  if (dot(delta, delta) < 1e-12f) return false;
  stats.Casts++;
  return q->CastBody(p.h, from, delta, p.f, out);
}

// A normal's class: floor, ceiling, or neither (a wall).
void Service::classify(Vec2 n, bool& floor, bool& ceil) const {
  // In top-down mode both stay false, so each contact is treated as a wall. In platformer mode the
  // normal's share along up decides: with MaxSlope 45 a value from about 0.707 is floor and one
  // down from -0.707 is ceiling.
  floor = ceil = false;
  if (p.c->Mode == ModeTopDown) return;
  const float d = dot(n, p.up);
  floor = d >= p.cosMax;
  ceil = d <= -p.cosMax;
}

namespace {
// Moves a towards b by at most s and lands exactly on b when it is within reach, so the velocity
// does not swing around its target. The length test avoids dividing by zero.
Vec2 gameplayApproach2(Vec2 a, Vec2 b, float s) {
  float d = len(b - a);
  Vec2 dir{0, 0};
  if (d < 0.000001f) {
    d = 0;
  } else {
    dir = (b - a) * (1 / d);
  }
  return s >= d ? b : a + dir * s;
}
}  // namespace

// Returns whether a jump starts and the new velocity. Order matters: timers are refreshed first,
// then the jump is decided, and gravity and the jump cut come after it so they already act on the
// new upward speed.
std::pair<bool, Vec2> Service::platformer(Vec2 v0, float step) {
  Motion2D& m = *p.c;
  motionState& s = m.st;
  const bool airborne = !s.grounded;
  if (s.grounded) {
    s.coyote = m.CoyoteTime;
  } else {
    s.coyote -= step;
  }
  if (s.jumpReq) {
    // At least half a step remains, so with a JumpBuffer of 0 a jump still works in this step. One
    // step later the rest is negative and the request has lapsed.
    s.buffer = std::max(m.JumpBuffer, step / 2);
    s.jumpReq = false;
  }
  Vec2 axis = p.right;
  // On a slope the speed runs along the floor, so MaxSpeed is kept uphill and downhill. The axis
  // is turned to point the same way as right, or the input would be reversed.
  if (s.grounded && (s.floorN.X != 0 || s.floorN.Y != 0)) {
    axis = {-s.floorN.Y, s.floorN.X};
    if (dot(axis, p.right) < 0) axis = -axis;
  }
  const float target = m.MaxSpeed * s.move.X;
  const float a = dot(v0, axis);
  float r = m.Decel;
  // Accel applies when speeding up or reversing. Slowing down uses Decel, also when the input asks
  // for less speed than there is.
  if (target != 0 && (a * target <= 0 || std::fabs(target) > std::fabs(a))) r = m.Accel;
  if (airborne) r *= m.AirControl;
  // Stops exactly at the target from either side. From rest with Accel 60, a step of 0.02 s and
  // target 6, the first step gives 1.2, or 0.72 in the air at AirControl 0.6.
  const float a2 = target > a ? std::min(a + r * step, target) : std::max(a - r * step, target);
  float w = dot(v0, p.up);
  bool jumped = false;
  if (s.buffer > 0 && (s.grounded || s.coyote > 0)) {
    w = jumpSpeed(m);
    s.jumping = true;
    // Clearing both timers keeps one press from starting a second jump in the following steps.
    s.buffer = 0;
    s.coyote = 0;
    s.events |= evJumped;
    jumped = true;
  }
  s.buffer -= step;
  // On the floor no gravity is added and the old vertical speed is dropped; snap holds the
  // character down instead. A release of the button is forgotten here, so it does not cut a later
  // jump.
  if (s.grounded && !jumped) {
    s.jumpRel = false;
    return {false, axis * a2};
  }
  if (s.dashLeft <= 0) w -= m.GravityScale * g * step;
  if (m.MaxFallSpeed > 0) w = std::max(w, -m.MaxFallSpeed);
  // The cut applies once per jump, because jumping is cleared with it. A release while falling
  // does nothing.
  if (s.jumpRel && s.jumping && w > 0) {
    w *= m.JumpCut;
    s.jumping = false;
  }
  if (w <= 0) s.jumping = false;
  s.jumpRel = false;
  return {jumped, p.right * a2 + p.up * w};
}

Vec2 Service::topDown(Vec2 v0, float step) {
  Motion2D& m = *p.c;
  Vec2 in = m.st.move;
  const float l = len(in);
  if (l > 1) in = in * (1 / l);
  const Vec2 target = in * m.MaxSpeed;
  const float rate = (target.X != 0 || target.Y != 0) ? m.Accel : m.Decel;
  return gameplayApproach2(v0, target, rate * step);
}

// Returns an offset that frees the body from up to four overlaps. Each one adds just what earlier
// pushes left open: two contacts with the same normal, depth 0.1 and margin 0.02 give 0.12 and
// then 0.
Vec2 Service::depenetrate() {
  const int64_t n = q->Penetration(p.h, p.f, std::span<q2d::CastHit>(pen, 4));
  Vec2 e{0, 0};
  for (int64_t i = 0; i < n && i < 4; ++i) {
    const float push = pen[i].Depth + p.margin - dot(pen[i].Normal, e);
    if (push > 0) e += pen[i].Normal * push;
  }
  return e;
}

// Takes out the whole horizontal part when it points into the wall, then what is left against the
// normal. The cap keeps a leaning wall from turning sideways speed into a faster rise.
Vec2 Service::wallSlide(Vec2 v, Vec2 n) const {
  const float cap = std::max(dot(v, p.up), 0.f);
  const float h = dot(v, p.right);
  if (dot(n, p.right) * h < 0) v -= p.right * h;
  const float d = dot(n, v);
  if (d < 0) v -= n * d;
  const float u = dot(p.up, v);
  if (u > cap) v -= p.up * (u - cap);
  return v;
}

// Tries up, across and down again. It changes x and the floor contact only on success; on failure
// slide treats the contact as a wall.
bool Service::stepUp(Vec2& x, Vec2 r) {
  Motion2D& m = *p.c;
  if (m.Mode != ModePlatformer || !(m.StepHeight > 0) || !p.wasGrounded) return false;
  Vec2 hz = p.right * dot(r, p.right);
  const float k = len(hz);
  if (k < 0.000001f) return false;
  q2d::CastHit hit{};
  Vec2 u = p.up * m.StepHeight;
  if (cast(x, u, hit)) u = u * std::max(hit.Fraction - p.margin / m.StepHeight, 0.f);
  const Vec2 y = x + u;
  if (cast(y, hz, hit)) {
    if (hit.Initial) return false;
    const float t = std::max(hit.Fraction * k - p.margin, 0.f);
    // Less than one margin of free way across means the obstacle is higher than the step.
    if (t < p.margin) return false;
    hz = hz * (t / k);
  }
  // Goes down by the height gained plus two margins, so a floor slightly below the starting level
  // is still found.
  const float drop = len(u) + 2 * p.margin;
  if (!cast(y + hz, -p.up * drop, hit) || hit.Initial) return false;
  bool floor, ceil;
  classify(hit.Normal, floor, ceil);
  if (!floor) return false;
  x = y + hz - p.up * std::max(hit.Fraction * drop - p.margin, 0.f);
  p.floor = true;
  p.floorN = hit.Normal;
  p.ground = hit.Node;
  return true;
}

// Follows the path mv from offset s and returns the offset reached. The velocity v loses the parts
// that run into surfaces, and the contacts are left in p for snap, ledge and finish.
Vec2 Service::slide(Vec2& v, Vec2 s, Vec2 mv) {
  Motion2D& m = *p.c;
  Vec2 x = s, r = mv;
  // Files may hold any number; the solver's cast budget holds whatever they say.
  const int32_t slides = std::clamp(m.MaxSlides, int32_t(1), int32_t(8));
  for (int32_t i = 0; i < slides && dot(r, r) > 1e-12f; ++i) {
    q2d::CastHit hit{};
    if (!cast(x, r, hit)) return x + r;
    const Vec2 n = hit.Normal;
    // The cast began inside something, so there is no free way to use. The body is pushed out
    // along the normal, the path loses its part into the surface, and this takes one of the
    // allowed slides.
    if (hit.Initial) {
      x += n * (hit.Depth + p.margin);
      const float d = dot(r, n);
      if (d < 0) r -= n * d;
      continue;
    }
    const float l = len(r);
    const Vec2 dir = l < 0.000001f ? Vec2{0, 0} : r * (1 / l);
    // Stops one margin short of the contact. With 0.1 to go, a hit at fraction 0.5 and margin
    // 0.02, it moves 0.03 and keeps 0.07 for the next round.
    const float t = std::max(hit.Fraction * l - p.margin, 0.f);
    x += dir * t;
    r = dir * (l - t);
    bool floor, ceil;
    classify(n, floor, ceil);
    const bool wall = !floor && !ceil;
    // A successful step ends the move; the rest of the path is dropped and v keeps its full speed.
    if (wall && stepUp(x, r)) return x;
    if (floor) {
      p.floor = true;
      p.floorN = n;
      p.ground = hit.Node;
    } else if (ceil) {
      p.ceil = true;
    } else {
      p.wall = true;
      p.wallN = n;
    }
    if (wall && m.Mode == ModePlatformer) {
      const float gap = hit.Fraction * l;
      if (gap < p.margin && !p.wasGrounded) x += n * (p.margin - gap);
      r = wallSlide(r, n);
      v = wallSlide(v, n);
    } else {
      float d = dot(r, n);
      if (d < 0) r -= n * d;
      d = dot(v, n);
      if (d < 0) v -= n * d;
    }
  }
  return x;
}

// Holds a character that was on the floor to slopes and small drops. After a jump it must not act,
// or it would pull the body back down at once.
Vec2 Service::snap(bool jumped, Vec2 o) {
  Motion2D& m = *p.c;
  if (m.Mode != ModePlatformer || p.floor || jumped || !p.wasGrounded) return o;
  const float reach = std::max(m.SnapToGround, 2 * p.margin);
  q2d::CastHit hit{};
  if (!cast(o, -p.up * reach, hit) || hit.Initial) return o;
  bool floor, ceil;
  classify(hit.Normal, floor, ceil);
  if (!floor) return o;
  p.floor = true;
  p.floorN = hit.Normal;
  p.ground = hit.Node;
  return o - p.up * std::max(hit.Fraction * reach - p.margin, 0.f);
}

// Checks whether an airborne character pressing into a wall can get onto its top, and stores the
// climb if so. The casts follow the way the body will take: up, forward, then down to find a
// floor.
bool Service::ledge(Motion2D& m, Vec2 pos, Vec2 o, Vec2 v) {
  const float l = m.LedgeClimb;
  if (m.Mode != ModePlatformer || !(l > 0) || p.floor || p.wasGrounded || !p.wall) return false;
  const float x = m.st.move.X;
  if (x == 0 || !(x * dot(p.wallN, p.right) < 0)) return false;
  // While still rising at more than half of the jump speed the character keeps flying, so a jump
  // past a ledge is not caught early.
  if (dot(v, p.up) > 0.5f * jumpSpeed(m)) return false;
  q2d::CastHit hit{};
  if (cast(o, p.up * l, hit)) return false;
  Vec2 fwd = p.right * ((x > 0 ? 1.f : -1.f) * l);
  const Vec2 top = o + p.up * l;
  if (cast(top, fwd, hit)) {
    // At least half of the way forward must be free, or there is no room to stand.
    if (hit.Initial || hit.Fraction < 0.5f) return false;
    fwd = fwd * std::max(hit.Fraction - p.margin / l, 0.f);
  }
  if (!cast(top + fwd, -p.up * l, hit) || hit.Initial) return false;
  bool floor, ceil;
  classify(hit.Normal, floor, ceil);
  if (!floor) return false;
  const float rise = (1 - hit.Fraction) * l - p.margin;
  if (!(rise > p.margin)) return false;
  motionState& s = m.st;
  s.climbFrom = pos + o;
  s.climbRise = p.up * rise;
  s.climbFwd = fwd;
  s.climbLeft = std::max(m.ClimbTime, dt);
  s.climbFloor = hit.Node;
  s.events |= evClimbed;
  return true;
}

// Moves one step along the stored path and passes the pose to finish with zero velocity. Rise and
// forward motion overlap: the rise takes the first 60 percent of the time, the way forward the
// last 60. Halfway through, about 93 percent of the rise and 7 percent of the way forward are
// done.
void Service::climb(NodeHandle h, Motion2D& m, Vec2 pos, float a) {
  motionState& s = m.st;
  s.climbLeft -= dt;
  const float total = std::max(m.ClimbTime, dt);
  const float k = 1 - std::max(s.climbLeft, 0.f) / total;
  const float ka = std::clamp(k / 0.6f, 0.f, 1.f);
  const float kb = std::clamp((k - 0.4f) / 0.6f, 0.f, 1.f);
  const float sa = ka * ka * (3 - 2 * ka);
  const float sb = kb * kb * (3 - 2 * kb);
  const Vec2 z = s.climbFrom + s.climbRise * sa + s.climbFwd * sb;
  // A climb touches nothing on its way; it ends standing on the ledge.
  p.floor = p.wall = p.ceil = false;
  p.floorN = p.wallN = {0, 0};
  p.ground = {};
  if (s.climbLeft <= 0) {
    s.climbLeft = 0;
    p.floor = true;
    p.floorN = p.up;
    p.ground = s.climbFloor;
  }
  m.Climbing = s.climbLeft > 0;
  finish(h, m, false, pos, a, z - pos, {0, 0}, 0);
}

// Compares the new contacts with those of the last step, which are still in s and m, to raise
// events. The comparisons therefore have to come before the fields are overwritten. It then stores
// the results and moves the body.
void Service::finish(NodeHandle h, Motion2D& m, bool jumped, Vec2 pos, float a, Vec2 o, Vec2 v, float u0) {
  motionState& s = m.st;
  const bool grounded = p.floor && !jumped;
  if (grounded && !s.grounded) {
    s.events |= evLanded;
    s.landSpeed = std::max(-u0, 0.f);
  }
  if (!grounded && s.grounded) {
    if (!jumped) s.events |= evLeft;
    // During a ride the platform's velocity is kept apart from the character's own. It is handed
    // over here at takeoff, by jump or by walking off, and then cleared so it counts once.
    if (m.PlatformOnLeave == LeaveKeep) {
      v += s.platVel;
    } else if (m.PlatformOnLeave == LeaveAdd) {
      v += p.right * dot(s.platVel, p.right);
    }
    s.platVel = {0, 0};
  }
  if (p.wall && !m.OnWall) {
    s.events |= evWall;
    s.wallN = p.wallN;
  }
  if (p.ceil && !m.OnCeiling) s.events |= evCeiling;
  if (grounded) {
    const Vec2 n = p.floorN;
    const float d = dot(v, n);
    if (d < 0) v -= n * d;
    s.floorN = n;
    s.ground = p.ground;
    m.FloorNormal = n;
    const double c = std::clamp(double(dot(n, p.up)), -1.0, 1.0);
    m.FloorAngle = float(1.5707963267948966 - std::asin(c)) * 180.f / 3.1415927f;
    m.GroundBody.Set(scene, p.ground);
  } else {
    s.floorN = {0, 0};
    s.ground = {};
    m.FloorNormal = {0, 0};
    m.FloorAngle = 0;
    m.GroundBody.Clear();
  }
  // Nothing that is not a number reaches the body: tuning from files (an infinite
  // speed, say) could otherwise turn the velocity or the target into NaN.
  if (!finite(v)) v = {0, 0};
  if (!finite(o)) o = {0, 0};
  s.grounded = grounded;
  m.Velocity = v;
  m.Grounded = grounded;
  m.OnWall = p.wall;
  m.OnCeiling = p.ceil;
  m.WallNormal = p.wall ? p.wallN : Vec2{0, 0};
  float angle = a;
  // Below a speed of 0.01 the direction says nothing, so the node keeps its angle.
  if (m.Mode == ModeTopDown && m.FaceMovement && dot(v, v) > 0.0001f)
    angle = float(std::atan2(double(v.Y), double(v.X)));
  if (auto ok = q->MoveKinematic(h, pos + o, angle, dt); !ok) warn(h, m, ok.error());
}

// Runs one controller for one fixed step. A teleport or a running climb replaces the normal
// motion; otherwise the velocity is worked out first, then the body is freed from overlaps, slid,
// snapped and checked for a ledge.
void Service::stepOne(NodeHandle h, Motion2D& m) {
  motionState& s = m.st;
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) {
    s.disp = {0, 0};
    return;
  }
  stats.Controllers++;
  claim(h);
  Vec2 pos{};
  float angle = 0;
  if (!q->BodyPose(h, pos, angle)) return;

  if (s.teleport) {
    const Vec2 v = s.keepVel ? m.Velocity : Vec2{0, 0};
    const Vec2 to = s.teleportTo, move = s.move;
    const bool warned = s.warned;
    // The whole private state starts anew, which drops timers, queued requests, floor contact and
    // a climb. Only the move input and the warning flag are carried over.
    s = motionState{};
    s.move = move;
    s.warned = warned;
    m.Velocity = v;
    m.Grounded = m.OnWall = m.OnCeiling = m.Climbing = false;
    m.GroundBody.Clear();
    if (auto ok = q->Teleport(h, to, angle); !ok) {
      warn(h, m, ok.error());
      return;
    }
    // The kinematic body still carries the velocity of the last move; holding it at the
    // target keeps the physics step from carrying it on.
    if (auto ok = q->MoveKinematic(h, to, angle, dt); !ok) warn(h, m, ok.error());
    return;
  }

  p = pass{};
  p.h = h;
  p.c = &m;
  Vec2 up = m.UpDirection;
  const float ul = len(up);
  // An up vector that is zero or not finite falls back to (0, -1). Right follows by a quarter
  // turn, which for (0, -1) gives (1, 0).
  up = (ul >= 0.000001f && std::isfinite(ul)) ? up * (1 / ul) : Vec2{0, -1};
  p.up = up;
  p.right = {-up.Y, up.X};
  p.cosMax = float(std::cos(double(m.MaxSlope * 3.1415927f / 180)));
  p.margin = m.SafeMargin > 0.001f ? m.SafeMargin : 0.001f;
  p.f.LayerMask = uint32_t(uint64_t(m.CollisionMask));
  p.f.IncludeTriggers = false;
  p.f.SkipDynamic = m.PushBodies;
  p.f.ExcludeBody = h;
  p.wasGrounded = s.grounded;

  Vec2 carry{0, 0};
  if (m.MovingPlatforms && s.grounded && scene->IsAlive(s.ground)) {
    Vec2 lv{};
    float av = 0;
    if (q->BodyVelocity(s.ground, lv, av)) {
      s.platVel = lv;
      // Carrying is a displacement and stays out of v, so m.Velocity remains the character's own
      // speed while it rides.
      carry = lv * dt;
    }
  }

  if (s.climbLeft > 0) {
    // A stop, a dash or a push breaks off the climb, and the normal motion takes over in this same
    // step. Otherwise the climb goes on and swallows jump requests and offsets.
    if (!s.stop && s.dashLeft <= 0 && s.addVel.X == 0 && s.addVel.Y == 0) {
      s.disp = {0, 0};
      s.jumpReq = false;
      climb(h, m, pos, angle);
      return;
    }
    s.climbLeft = 0;
    m.Climbing = false;
  }

  const Vec2 v0 = m.Velocity;
  const float u0 = dot(v0, up);
  bool jumped = false;
  Vec2 v;
  if (m.Mode == ModeTopDown) {
    v = topDown(v0, dt);
  } else {
    std::tie(jumped, v) = platformer(v0, dt);
  }
  // The dash replaces the velocity worked out above, but platformer has already run, so its timers
  // keep going. With steps of 0.02 s a dash of 0.05 s lasts three steps.
  if (s.dashLeft > 0) {
    v = s.dashVel;
    if (m.Mode == ModePlatformer && m.DashGravity) v -= up * (m.GravityScale * g * dt);
    s.dashLeft -= dt;
  }
  v += s.addVel;
  s.addVel = {0, 0};
  // Comes after dash and push, so a stop cancels them too. The platform's carry and queued offsets
  // still move the body.
  if (s.stop) {
    v = {0, 0};
    s.stop = false;
    s.dashLeft = 0;
  }
  const Vec2 start = depenetrate();
  const Vec2 motion = v * dt + carry + s.disp;
  s.disp = {0, 0};
  Vec2 o = slide(v, start, motion);
  o = snap(jumped, o);
  // The climb begins in this step. It clears the wall contact, so the wall that was grabbed raises
  // no HitWall.
  if (ledge(m, pos, o, v)) {
    m.Velocity = {0, 0};
    climb(h, m, pos, angle);
    return;
  }
  finish(h, m, jumped, pos, angle, o, v, u0);
}

// Sends the events stepOne collected. As they are bits, each signal fires at most once per call,
// in a fixed order with Jumped before LeftGround and Landed. The bits are cleared first, so
// without a world or signals they are dropped and not kept for later.
void Service::postOne(NodeHandle h, Motion2D& m) {
  const uint8_t ev = m.st.events;
  if (ev == 0) return;
  m.st.events = 0;
  if (!world || !sig) return;
  if (ev & evJumped) sig->jumped->Emit(world, h);
  if (ev & evLeft) sig->left->Emit(world, h);
  if (ev & evLanded) sig->landed->Emit(world, h, m.st.landSpeed);
  if (ev & evWall) sig->wall->Emit(world, h, m.st.wallN);
  if (ev & evCeiling) sig->ceiling->Emit(world, h);
  if (ev & evClimbed) sig->climbed->Emit(world, h);
}

}  // namespace vorn::modules::gameplay
