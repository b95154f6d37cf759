/*
 * Builds a 2D physics world and carries out the commands that change its bodies and shapes, with
 * lookups of their state and a consistency check over the shared tables. A command resolves its
 * handle to a record, refuses bad input before it changes anything, edits the record and then
 * refreshes what depends on it: contacts, tree proxies, mass and the awake list. Destroying marks
 * a record dead and queues its handle in dyingB or dyingS, so its pool slot stays taken while
 * getBody and getShape already refuse it. Forces gather on the body, whereas impulses change its
 * velocity at once.
 */
#include "vorn/modules/physics/world/world.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "vorn/core/check/check.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

errs::Result<std::unique_ptr<World>> World::New(const world::Config& c) {
  const world::Config cfg = c.WithDefaults();
  // Validation runs on the filled copy, so a zero field is judged by its default. Every size below
  // comes from a configuration that has passed.
  if (auto s = cfg.Validate(); !s) return std::unexpected(s.error());
  std::unique_ptr<World> w(new World());
  w->cfg = cfg;
  const size_t nb = size_t(cfg.InitialBodies), ns = size_t(cfg.InitialShapes), nc = size_t(cfg.InitialContacts);
  w->bodies.init(nb);
  w->shapes.init(ns);
  w->joints.init(16);
  // The first size is twice the expected shape count but at least 16: 100 shapes give 200, 4
  // shapes give 16.
  w->tr.init(std::max<size_t>(16, 2 * ns), 256);
  w->prox.reserve(2 * ns);
  w->moveBuf.reserve(ns);
  w->pairs.init(cfg.InitialContacts);
  w->touch.init(cfg.InitialContacts);
  w->contacts.reserve(nc);
  w->events.reserve(256);
  w->began.reserve(256);
  w->newPairs.reserve(256);
  w->awake.reserve(nb);
  w->isl.reserve(nb);
  w->stack.reserve(nb);
  w->cand.reserve(nc);
  w->islC.reserve(nc);
  w->sb.reserve(nb);
  w->cc.reserve(nc);
  // Each entry starts with all 32 bits set, one for each layer that validBodyDef accepts.
  w->layers.fill(0xFFFFFFFFu);
  // The back pointer survives the return: moving the unique_ptr does not move the World it owns.
  w->q.w = w.get();
  return w;
}

// ---- resolution and waking ---------------------------------------------------------------

body* World::getBody(BodyHandle h) {
  // The pool still resolves a destroyed body until its slot is released, so the dead flag has to
  // be tested as well.
  body* b = bodies.get(h);
  return b && !b->dead ? b : nullptr;
}
const body* World::getBody(BodyHandle h) const {
  const body* b = bodies.get(h);
  return b && !b->dead ? b : nullptr;
}
shape* World::getShape(ShapeHandle h) {
  // As for bodies, a shape that removeShape has marked dead counts as gone although its slot is
  // still taken.
  shape* s = shapes.get(h);
  return s && !s->dead ? s : nullptr;
}
const shape* World::getShape(ShapeHandle h) const {
  const shape* s = shapes.get(h);
  return s && !s->dead ? s : nullptr;
}

// The listed flag keeps an index from entering the awake list twice. It is separate from awake:
// Sleep clears awake but leaves the entry and its flag, so a later wake adds no duplicate.
void World::listAwake(body& b) {
  if (b.listed) return;
  b.listed = true;
  awake.push_back(b.index);
}

void World::wake(body& b) {
  // Static and dead bodies are passed over silently, so callers may wake both sides of a contact
  // without checking them.
  if (b.typ == BodyType::Static || b.dead) return;
  b.awake = true;
  // The sleep timer restarts even if the body was already awake.
  b.sleepTime = 0;
  listAwake(b);
}

// ---- bodies ---------------------------------------------------------------------------------

namespace {
// Returns the first rule broken. SetBodyProps uses it too, so a rule added here also binds edits
// of existing bodies.
errs::Status validBodyDef(const BodyDef& d) {
  // The enum is compared as a number because a cast can put a value outside the named ones into
  // it.
  if (uint8_t(d.Type) > 2) return badU("unknown body type " + std::to_string(int(d.Type)));
  if (!finiteV(d.Position) || !std::isfinite(d.Angle)) return badU("body transform is not finite");
  if (!finiteV(d.LinearVelocity) || !std::isfinite(d.AngularVelocity)) return badU("body velocity is not finite");
  if (!std::isfinite(d.GravityScale)) return badU("gravity scale is not finite");
  if (!std::isfinite(d.LinearDamping) || !std::isfinite(d.AngularDamping) || d.LinearDamping < 0 ||
      d.AngularDamping < 0)
    return badU("damping must be non-negative and finite");
  if (!std::isfinite(d.Mass) || d.Mass < 0) return badU("mass must be non-negative and finite");
  if (uint8_t(d.MassMode) > 1) return badU("unknown mass mode " + std::to_string(int(d.MassMode)));
  // Zero mass is refused just for a dynamic body in override mode; elsewhere the field may stay 0.
  if (d.MassMode == MassMode::Override && d.Type == BodyType::Dynamic && d.Mass == 0)
    return badU("mass override needs a positive mass");
  if (d.Layer >= 32) return badU("layer " + std::to_string(int(d.Layer)) + " is outside 0..31");
  return {};
}
}  // namespace

errs::Result<BodyHandle> World::CreateBody(const BodyDef& d) {
  if (auto s = validBodyDef(d); !s) return std::unexpected(s.error());
  const uint32_t i = bodies.alloc();
  body& b = bodies.items[i];
  // Resets every field, so nothing stored in the slot before leaks into the new body.
  b = body{};
  b.solver = -1;
  b.typ = d.Type;
  b.xf = {d.Position, makeRot(d.Angle)};
  b.angle = d.Angle;
  // Must be set before updateMass, which corrects the velocity by how far the center moved. With
  // the center left at the origin, a dynamic body created at (10, 0) with spin 1 would gain 10 in
  // v.Y.
  b.center = d.Position;
  b.massMode = d.MassMode;
  b.massOverride = d.Mass;
  b.gravityScale = d.GravityScale;
  b.linDamp = d.LinearDamping;
  b.angDamp = d.AngularDamping;
  b.fixedRot = d.FixedRotation;
  b.bullet = d.Bullet;
  b.allowSleep = d.AllowSleep;
  b.layer = d.Layer;
  b.mask = d.Mask;
  b.userData = d.UserData;
  b.index = int32_t(i);
  liveBodies++;
  // A static body keeps zero velocity whatever the definition says, and it is not entered in the
  // awake list.
  if (b.typ != BodyType::Static) {
    liveMovable++;
    b.v = d.LinearVelocity;
    b.w = d.FixedRotation ? 0 : d.AngularVelocity;
    wake(b);
  }
  updateMass(b);
  VORN_VALIDATE(bodies.Validate());
  return bodies.handleAt<BodyHandle>(i);
}

errs::Status World::DestroyBody(BodyHandle h) {
  body* b = getBody(h);
  if (!b) return stale();
  while (!b->joints.empty()) destroyJoint(b->joints.back());
  while (!b->shapes.empty()) removeShape(b->shapes.back(), *b);
  // Joints and shapes are already gone here. Both loops above take the last entry until the list
  // is empty, so they end only because each call removes that entry from the body.
  liveBodies--;
  if (b->typ != BodyType::Static) liveMovable--;
  // The listed flag is left alone: the index is still in the awake list, and Validate demands that
  // the two agree.
  b->dead = true;
  b->awake = false;
  dyingB.push_back(h);
  VORN_VALIDATE(Validate());
  return {};
}

errs::Status World::SetBodyProps(BodyHandle h, const BodyDef& d) {
  body* b = getBody(h);
  if (!b) return stale();
  // The type, transform and velocity of the definition are ignored. The body's own values replace
  // them in the copy, so the check covers just the fields that can be changed here.
  BodyDef v = d;
  v.Type = b->typ;
  v.Position = b->xf.p;
  v.Angle = b->angle;
  v.LinearVelocity = b->v;
  v.AngularVelocity = b->w;
  if (auto s = validBodyDef(v); !s) return s;
  b->gravityScale = d.GravityScale;
  b->linDamp = d.LinearDamping;
  b->angDamp = d.AngularDamping;
  b->bullet = d.Bullet;
  b->allowSleep = d.AllowSleep;
  b->userData = d.UserData;
  // Has to be worked out before the next three lines overwrite the old values it compares with.
  const bool remass = d.MassMode != b->massMode || !(d.Mass == b->massOverride) || d.FixedRotation != b->fixedRot;
  b->massMode = d.MassMode;
  b->massOverride = d.Mass;
  b->fixedRot = d.FixedRotation;
  // Stops any spin the body already has, since clearing the inverse inertia in updateMass leaves w
  // as it is.
  if (d.FixedRotation) b->w = 0;
  if (remass) updateMass(*b);
  if (d.Layer != b->layer || d.Mask != b->mask) {
    b->layer = d.Layer;
    b->mask = d.Mask;
    refilter(h, false);
  }
  wake(*b);
  return {};
}

errs::Status World::SetBodyTransform(BodyHandle h, Vec2 pos, float angle) {
  body* b = getBody(h);
  if (!b) return stale();
  if (!finiteV(pos) || !std::isfinite(angle)) return badU("body transform is not finite");
  // Angle and rotation are written together, because Validate requires the stored rotation to
  // equal makeRot of the stored angle.
  b->xf = {pos, makeRot(angle)};
  b->angle = angle;
  // The center of mass is derived from the new rotation and position. Velocity is left as it was:
  // this is a jump, not a motion.
  b->center = rotate(b->xf.q, b->localCenter).Add(pos);
  wake(*b);
  // A moved static body never wakes itself, so the bodies resting on it are woken here:
  // otherwise they would float where the body was until something else woke them.
  if (b->typ == BodyType::Static) {
    for (int32_t slot : b->contacts) {
      const contact& c = contacts[size_t(slot)];
      // Both ends are woken without asking which is the moved body, as wake ignores the static
      // one.
      if (!c.alive) continue;
      wake(bodies.items[c.bodyA.Index]);
      wake(bodies.items[c.bodyB.Index]);
    }
  }
  syncBody(*b, 0);
  return {};
}

// Recomputes mass, center and inertia from the enabled shapes, so it must run after any change to
// the shapes, their density, the mass mode or fixedRot. It adds up mass, mass-weighted centers and
// inertia about the body origin, then shifts the inertia to the common center.
void World::updateMass(body& b) {
  const Vec2 oldCenter = b.center;
  // Zero inverses remain for static and kinematic bodies, so impulses scaled by them have no
  // effect.
  b.mass = b.invMass = b.inertia = b.invI = 0;
  b.localCenter = {};
  if (b.typ != BodyType::Dynamic) {
    b.center = b.xf.p;
    return;
  }
  float M = 0, J = 0;
  Vec2 S{};
  for (ShapeHandle sh : b.shapes) {
    const shape& s = shapes.items[sh.Index];
    if (s.disabled || s.density == 0) continue;
    float m, I;
    Vec2 c;
    s.g.mass(s.density, m, c, I);
    M += m;
    S = S.Add(c.Scale(m));
    // Parallel axis theorem: each shape's inertia is moved from its own center to the body origin
    // so that the terms can be summed.
    J += I + m * c.Dot(c);
  }
  Vec2 lc{};
  if (M > 0) lc = S.Scale(1.0f / M);
  // An override rescales the inertia in proportion and keeps the center given by the densities:
  // shapes of mass 2 overridden to 6 get three times the inertia. Without any shape mass there is
  // nothing to scale, and J stays 0.
  if (b.massMode == MassMode::Override && b.massOverride > 0) {
    if (M > 0) J *= b.massOverride / M;
    M = b.massOverride;
  }
  // A dynamic body with no massive shape gets mass 1, so the division below is defined and forces
  // still move it. With J at 0 it has no angular response.
  if (M <= 0) {
    M = 1;
    J = 0;
  }
  b.mass = M;
  b.invMass = 1.0f / M;
  if (!b.fixedRot && J > 0) {
    // Shifts the inertia from the origin to the center of mass. Two unit masses at (0, 0) and (2,
    // 0) add 4 to J; the center is (1, 0), so 2 · 1 is taken off and 2 remains, plus their own
    // inertias.
    const float I = J - M * lc.Dot(lc);
    if (I > 0) {
      b.inertia = I;
      b.invI = 1.0f / I;
    }
  }
  b.localCenter = lc;
  b.center = rotate(b.xf.q, lc).Add(b.xf.p);
  // Velocity is that of the center of mass, so when the center moves on a spinning body it must
  // become the velocity of the new point. With w = 2 and a shift of (1, 0), v.Y grows by 2.
  const Vec2 d = b.center.Sub(oldCenter);
  b.v.X -= b.w * d.Y;
  b.v.Y += b.w * d.X;
}

// ---- accessors -----------------------------------------------------------------------------

bool World::BodyAlive(BodyHandle h) const { return getBody(h) != nullptr; }
bool World::Alive(ShapeHandle h) const { return getShape(h) != nullptr; }

// On a stale handle the outputs are zeroed and not left untouched; the accessors below that return
// values by reference do likewise.
bool World::BodyTransform(BodyHandle h, Vec2& pos, float& angle) const {
  const body* b = getBody(h);
  if (!b) {
    pos = {};
    angle = 0;
    return false;
  }
  pos = b->xf.p;
  angle = b->angle;
  return true;
}

bool World::BodyCenter(BodyHandle h, Vec2& c) const {
  const body* b = getBody(h);
  c = b ? b->center : Vec2{};
  return b != nullptr;
}

bool World::BodyVelocity(BodyHandle h, Vec2& v, float& w) const {
  const body* b = getBody(h);
  v = b ? b->v : Vec2{};
  w = b ? b->w : 0;
  return b != nullptr;
}

bool World::BodyAwake(BodyHandle h) const {
  const body* b = getBody(h);
  return b && b->awake;
}

bool World::BodyType(BodyHandle h, world::BodyType& t) const {
  const body* b = getBody(h);
  // Static is also what a stale handle yields, so only the return value tells the two apart.
  t = b ? b->typ : world::BodyType::Static;
  return b != nullptr;
}

bool World::BodyMass(BodyHandle h, float& mass, float& inertia, Vec2& lc) const {
  const body* b = getBody(h);
  mass = b ? b->mass : 0;
  inertia = b ? b->inertia : 0;
  lc = b ? b->localCenter : Vec2{};
  return b != nullptr;
}

bool World::BodyUserData(BodyHandle h, uint64_t& ud) const {
  // Asks the pool directly, without the dead test, so user data can still be read after the body
  // is destroyed, for as long as the pool resolves the handle.
  const body* b = bodies.get(h);
  ud = b ? b->userData : 0;
  return b != nullptr;
}

std::span<const ShapeHandle> World::BodyShapes(BodyHandle h) const {
  const body* b = getBody(h);
  if (!b) return {};
  return b->shapes;
}

bool World::ShapeBody(ShapeHandle h, BodyHandle& b) const {
  // Also skips the dead test: a removed shape still names its body while its slot is held.
  // ShapeUserData works the same way.
  const shape* s = shapes.get(h);
  b = s ? s->body : BodyHandle{};
  return s != nullptr;
}

bool World::ShapeUserData(ShapeHandle h, uint64_t& ud) const {
  const shape* s = shapes.get(h);
  ud = s ? s->userData : 0;
  return s != nullptr;
}

bool World::ShapeKind(ShapeHandle h, GeometryKind& k) const {
  const shape* s = getShape(h);
  k = s ? s->g.kind : GeometryKind::Circle;
  return s != nullptr;
}

bool World::ShapeTrigger(ShapeHandle h) const {
  const shape* s = getShape(h);
  return s && s->trigger;
}

bool World::ShapeAABB(ShapeHandle h, AABB2& box) const {
  box = {};
  const shape* s = getShape(h);
  // A shape without proxies has no box, so the call fails although the handle may be alive.
  if (!s || s->proxies.empty()) return false;
  box = prox[size_t(s->proxies[0])].tight;
  // A shape may own several proxies; the result encloses the tight box of each one.
  for (size_t i = 1; i < s->proxies.size(); ++i) box = boxUnion(box, prox[size_t(s->proxies[i])].tight);
  return true;
}

// ---- shapes ---------------------------------------------------------------------------------

errs::Result<ShapeHandle> World::AddShape(BodyHandle bh, const ShapeDef& d) {
  body* b = getBody(bh);
  if (!b) return stale();
  if (auto s = validShapeDef(d); !s) return std::unexpected(s.error());
  // The geometry is built in a local first, so a refused definition leaves no slot allocated and
  // no count changed.
  geom g;
  if (auto s = buildGeom(d.Geometry, d.Local, cfg.LinearSlop, g); !s) return std::unexpected(s.error());
  const uint32_t i = shapes.alloc();
  shape& s = shapes.items[i];
  s = shape{};
  s.body = bh;
  s.g = std::move(g);
  s.trigger = d.IsTrigger;
  s.friction = d.Friction;
  s.restitution = d.Restitution;
  s.density = d.Density;
  s.oneSided = d.OneSided;
  s.userData = d.UserData;
  const ShapeHandle h = shapes.handleAt<ShapeHandle>(i);
  liveShapes++;
  // The shape must be on the body's list before updateMass, which walks that list.
  b->shapes.push_back(h);
  createProxies(h, s, *b);
  updateMass(*b);
  wake(*b);
  VORN_VALIDATE(Validate());
  return h;
}

// Leaves mass and waking to the caller: RemoveShape does both, while DestroyBody skips them
// because the body is going too. The handle is taken by value, so it stays usable after its entry
// is erased from the list it may have come from.
void World::removeShape(ShapeHandle h, body& b) {
  shape& s = shapes.items[h.Index];
  dropShapeContacts(h);
  destroyProxies(s);
  s.dead = true;
  liveShapes--;
  auto it = std::find(b.shapes.begin(), b.shapes.end(), h);
  if (it != b.shapes.end()) b.shapes.erase(it);
  dyingS.push_back(h);
}

errs::Status World::RemoveShape(ShapeHandle h) {
  shape* s = getShape(h);
  if (!s) return stale();
  body& b = bodies.items[s->body.Index];
  removeShape(h, b);
  updateMass(b);
  wake(b);
  VORN_VALIDATE(Validate());
  return {};
}

errs::Status World::SetShape(ShapeHandle h, const ShapeDef& d) {
  shape* s = getShape(h);
  if (!s) return stale();
  if (auto st = validShapeDef(d); !st) return st;
  // Everything that can be refused is settled before the old contacts and proxies are dropped, so
  // a failed call leaves the shape as it was.
  geom g;
  if (auto st = buildGeom(d.Geometry, d.Local, cfg.LinearSlop, g); !st) return st;
  dropShapeContacts(h);
  destroyProxies(*s);
  s->g = std::move(g);
  s->trigger = d.IsTrigger;
  s->friction = d.Friction;
  s->restitution = d.Restitution;
  s->density = d.Density;
  s->oneSided = d.OneSided;
  s->userData = d.UserData;
  body& b = bodies.items[s->body.Index];
  // A disabled shape takes the new geometry but stays out of the tree until SetShapeEnabled
  // creates its proxies.
  if (!s->disabled) createProxies(h, *s, b);
  updateMass(b);
  wake(b);
  VORN_VALIDATE(Validate());
  return {};
}

errs::Status World::SetShapeEnabled(ShapeHandle h, bool enabled) {
  shape* s = getShape(h);
  if (!s) return stale();
  // Nothing changes, so the body is not woken either.
  if (s->disabled == !enabled) return {};
  body& b = bodies.items[s->body.Index];
  if (enabled) {
    s->disabled = false;
    createProxies(h, *s, b);
  } else {
    dropShapeContacts(h);
    destroyProxies(*s);
    s->disabled = true;
  }
  // Disabled shapes carry no mass, so switching one can move the body's center and change its
  // velocity there.
  updateMass(b);
  wake(b);
  VORN_VALIDATE(Validate());
  return {};
}

bool World::ShapeEnabled(ShapeHandle h) const {
  const shape* s = getShape(h);
  return s && !s->disabled;
}

// ---- body commands ---------------------------------------------------------------------------

body* World::dynamicBody(BodyHandle h, errs::Error& err) {
  body* b = getBody(h);
  // The error is written only when null is returned, so callers must test the pointer and not err.
  if (!b) {
    err = ErrStaleHandle;
    return nullptr;
  }
  if (b->typ != BodyType::Dynamic) {
    err = bad("body is " + std::string(String(b->typ)) + ", forces apply only to dynamic bodies");
    return nullptr;
  }
  return b;
}

void World::record(BodyHandle h, Vec2 p, Vec2 v, bool impulse) {
  // Recording is off unless DebugVectors is set, so forces does not grow in normal use.
  if (cfg.DebugVectors) forces.push_back({h, p, v, impulse});
}

errs::Status World::ApplyForce(BodyHandle h, Vec2 f) {
  errs::Error err;
  body* b = dynamicBody(h, err);
  if (!b) return std::unexpected(err);
  if (!finiteV(f)) return badU("force is not finite");
  // Forces add up on the body and do not touch its velocity here. Acting at the center of mass,
  // this one gives no torque.
  b->force = b->force.Add(f);
  record(h, b->center, f, false);
  wake(*b);
  return {};
}

errs::Status World::ApplyForceAtPoint(BodyHandle h, Vec2 f, Vec2 p) {
  errs::Error err;
  body* b = dynamicBody(h, err);
  if (!b) return std::unexpected(err);
  if (!finiteV(f) || !finiteV(p)) return badU("force or point is not finite");
  b->force = b->force.Add(f);
  // The lever arm runs from the center of mass, not from the body origin.
  b->torque += cross(p.Sub(b->center), f);
  record(h, p, f, false);
  wake(*b);
  return {};
}

errs::Status World::ApplyImpulse(BodyHandle h, Vec2 j) {
  errs::Error err;
  body* b = dynamicBody(h, err);
  if (!b) return std::unexpected(err);
  if (!finiteV(j)) return badU("impulse is not finite");
  // Takes effect immediately: an impulse of (4, 0) on a body of mass 2 adds (2, 0) to its
  // velocity.
  b->v = b->v.Add(j.Scale(b->invMass));
  record(h, b->center, j, true);
  wake(*b);
  return {};
}

errs::Status World::ApplyImpulseAtPoint(BodyHandle h, Vec2 j, Vec2 p) {
  errs::Error err;
  body* b = dynamicBody(h, err);
  if (!b) return std::unexpected(err);
  if (!finiteV(j) || !finiteV(p)) return badU("impulse or point is not finite");
  b->v = b->v.Add(j.Scale(b->invMass));
  // The inverse inertia is 0 with fixed rotation or no inertia, so only the linear part acts then.
  b->w += b->invI * cross(p.Sub(b->center), j);
  record(h, p, j, true);
  wake(*b);
  return {};
}

errs::Status World::ApplyTorque(BodyHandle h, float t) {
  errs::Error err;
  body* b = dynamicBody(h, err);
  if (!b) return std::unexpected(err);
  if (!std::isfinite(t)) return badU("torque is not finite");
  b->torque += t;
  wake(*b);
  return {};
}

errs::Status World::SetLinearVelocity(BodyHandle h, Vec2 v) {
  body* b = getBody(h);
  if (!b) return stale();
  if (!finiteV(v)) return badU("velocity is not finite");
  if (b->typ == BodyType::Static) return badU("static bodies have no velocity");
  b->v = v;
  // Setting zero velocity does not wake a sleeping body, nor does it put an awake one to sleep.
  if (v.Dot(v) > 0) wake(*b);
  return {};
}

errs::Status World::SetAngularVelocity(BodyHandle h, float w) {
  body* b = getBody(h);
  if (!b) return stale();
  if (!std::isfinite(w)) return badU("angular velocity is not finite");
  if (b->typ == BodyType::Static) return badU("static bodies have no velocity");
  // A fixed-rotation body accepts the call but keeps zero spin, and is therefore not woken.
  b->w = b->fixedRot ? 0 : w;
  if (b->w != 0) wake(*b);
  return {};
}

errs::Status World::MoveKinematic(BodyHandle h, Transform target, float step) {
  body* b = getBody(h);
  if (!b) return stale();
  if (b->typ != BodyType::Kinematic)
    return badU("MoveKinematic needs a kinematic body, got " + std::string(String(b->typ)));
  if (!finiteV(target.Position) || !std::isfinite(target.Angle) || !std::isfinite(step) || !(step > 0))
    return badU("kinematic target or step is not valid");
  // The velocity that covers the distance in one step: from x = 1 to x = 3 with step 0.5 gives 4.
  // The origin can stand for the center here because updateMass puts a kinematic body's center on
  // it.
  b->v = target.Position.Sub(b->xf.p).Scale(1.0f / step);
  // The difference is not wrapped, so going from angle 0 to 2π asks for a full turn and not for
  // rest.
  b->w = (target.Angle - b->angle) / step;
  wake(*b);
  return {};
}

errs::Status World::WakeUp(BodyHandle h) {
  body* b = getBody(h);
  if (!b) return stale();
  wake(*b);
  return {};
}

errs::Status World::Sleep(BodyHandle h) {
  body* b = getBody(h);
  if (!b) return stale();
  if (b->typ == BodyType::Static) return {};
  // The body stays in the awake list with its listed flag set; only awake changes.
  b->awake = false;
  b->sleepTime = 0;
  b->v = {};
  b->w = 0;
  // Pending force and torque are discarded, so they cannot act when the body is woken later.
  b->force = {};
  b->torque = 0;
  return {};
}

void World::SetDebugVectors(bool on) {
  cfg.DebugVectors = on;
  if (!on) {
    // Switching off drops both lists at once, so no old vectors remain to be read.
    forces.clear();
    lastForces.clear();
  }
}

// ---- invariants ------------------------------------------------------------------------------

bool World::Validate() const {
  if (!bodies.Validate() || !shapes.Validate() || !joints.Validate()) return false;
  if (!tr.Validate() || !pairs.Validate() || !touch.Validate()) return false;
  // Every live proxy is a leaf of its shape, and every shape's proxies are live leaves.
  for (size_t i = 0; i < prox.size(); ++i) {
    const proxyInfo& p = prox[i];
    if (!p.alive) continue;
    // Proxies and tree nodes share one index: prox[i] describes tr.nodes[i], which must be a leaf
    // at height 0.
    if (i >= tr.nodes.size() || !tr.nodes[i].leaf() || tr.nodes[i].height != 0) return false;
    const shape& s = shapes.items[p.shape.Index];
    if (size_t(p.child) >= s.proxies.size() || s.proxies[size_t(p.child)] != int32_t(i)) return false;
  }
  // Every live contact is filed under its key and listed once on both of its bodies.
  int64_t live = 0, touchingN = 0;
  for (size_t i = 0; i < contacts.size(); ++i) {
    const contact& c = contacts[i];
    if (!c.alive) continue;
    live++;
    touchingN += c.touching;
    int32_t v;
    // The pair table must lead from the contact's key back to this very slot, so a second live
    // contact with the same key fails here.
    if (!pairs.get(c.key, v) || v != int32_t(i)) return false;
    for (const BodyHandle bh : {c.bodyA, c.bodyB}) {
      const auto& list = bodies.items[bh.Index].contacts;
      if (std::count(list.begin(), list.end(), int32_t(i)) != 1) return false;
    }
  }
  // Equal totals also rule out table entries that have no live contact behind them, which the loop
  // above cannot see.
  if (live != pairs.live || touchingN != touching) return false;
  // A body is listed exactly when it stands in the awake list, once.
  int64_t listed = 0;
  for (size_t i = 0; i < bodies.items.size(); ++i)
    if (bodies.alive[i] && bodies.items[i].listed) listed++;
  // Comparing the counts catches a flagged body missing from the list; the loop after it catches
  // an entry whose body is not flagged.
  if (listed != int64_t(awake.size())) return false;
  for (int32_t a : awake)
    if (!bodies.items[size_t(a)].listed) return false;
  // A body's rotation is the rotation of its angle, bit for bit: the joint preparation
  // reads it instead of computing it again.
  for (size_t i = 0; i < bodies.items.size(); ++i) {
    if (!bodies.alive[i]) continue;
    const body& b = bodies.items[i];
    const Rot q = makeRot(b.angle);
    // Bits are compared because == would accept +0 for −0. Code that writes an angle must store
    // makeRot of that same angle beside it.
    if (std::bit_cast<uint32_t>(q.C) != std::bit_cast<uint32_t>(b.xf.q.C) ||
        std::bit_cast<uint32_t>(q.S) != std::bit_cast<uint32_t>(b.xf.q.S))
      return false;
  }
  return true;
}

}  // namespace vorn::modules::physics::world
