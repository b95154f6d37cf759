// Collider components as world shapes under the node scale, and joint components as
// world joints.
#include <cmath>

#include <fmt/format.h>

#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics::systems {

errs::Error scaleErr(float sx, float sy) {
  return errs::Plain(
      fmt::format("non-uniform scale {:.3g} \u00d7 {:.3g}, circles and capsules need a uniform scale", sx, sy));
}

namespace {

// The tolerance is a thousandth of the larger scale: 2 and 2.001 pass, as 0.001 is below 0.002001,
// while 1 and 1.01 fail. Both arguments are axis lengths and so not negative.
bool physicsUniform(float sx, float sy) {
  return std::fabs(sx - sy) <= 0.001f * std::max(sx, sy);  // a NaN fails the test
}

// The matrix is stored by columns: elements 0 and 1 are the x axis, 3 and 4 the y axis, 6 and 7
// the translation. A quarter turn moved by (5, 0) takes (2, 0) to (5, 2).
Vec2 physicsApply(const Mat3& r, float x, float y) {
  return {r.M[0] * x + r.M[3] * y + r.M[6], r.M[1] * x + r.M[4] * y + r.M[7]};
}

}  // namespace

// Builds the world's description of a collider, with r leading from the collider's node to the
// body. Err is set when the collider cannot be built, and Def is then not to be used. The code
// PHY002 is set in advance, so it also covers a refusal by the world later in buildShape.
ShapeDefResult ShapeDef(const comp::Collider& c, NodeHandle node, std::vector<Vec2>& buf, const Mat3& r) {
  ShapeDefResult res{};
  res.Code = "PHY002";
  // Scale is the length of each axis, so a mirrored axis still gives a positive size.
  const float sx = std::sqrt(r.M[0] * r.M[0] + r.M[1] * r.M[1]);
  const float sy = std::sqrt(r.M[3] * r.M[3] + r.M[4] * r.M[4]);
  const bool uniform = physicsUniform(sx, sy);
  const Vec2 o = c.Common.Offset;
  world::ShapeDef& d = res.Def;
  // These three kinds keep their dimensions and are placed by position and angle. Polygons and
  // edges have r applied to every point instead, so their local placement must stay untouched or
  // it would count twice.
  if (c.Kind == comp::KindBox || c.Kind == comp::KindCircle || c.Kind == comp::KindCapsule) {
    d.Local.Position = physicsApply(r, o.X, o.Y);
    d.Local.Angle = float(std::atan2(double(r.M[1]), double(r.M[0])));
  }
  switch (c.Kind) {
    case comp::KindBox: d.Geometry = world::Box{{c.Size.X * 0.5f * sx, c.Size.Y * 0.5f * sy}}; break;
    case comp::KindCircle:
      if (!uniform) {
        res.Code = "PHY001";
        res.Err = scaleErr(sx, sy);
        return res;
      }
      d.Geometry = world::Circle{c.Radius * sx};
      break;
    case comp::KindCapsule:
      if (!uniform) {
        res.Code = "PHY001";
        res.Err = scaleErr(sx, sy);
        return res;
      }
      // Length runs from tip to tip, caps included, so the half segment is half the length less
      // the radius. Length 2, radius 0.5 and scale 2 give a half segment of 1 and a radius of 1,
      // which is 4 from tip to tip.
      d.Geometry = world::Capsule{(c.Length * 0.5f - c.Radius) * sx, c.Radius * sx};
      break;
    case comp::KindPolygon: {
      auto pts = c.Pts();
      // Checked before copying, because the loop below writes into the polygon's point array
      // without a bound of its own.
      if (pts.size() > 8) {
        res.Err = errs::Plain(fmt::format("polygon has {} points, the limit is {}", pts.size(), 8));
        return res;
      }
      world::Polygon p{};
      p.N = int64_t(pts.size());
      for (size_t i = 0; i < pts.size(); ++i) p.Pts[i] = physicsApply(r, o.X + pts[i].X, o.Y + pts[i].Y);
      d.Geometry = p;
      break;
    }
    case comp::KindEdge: {
      auto pts = c.Pts();
      buf.resize(pts.size());
      for (size_t i = 0; i < pts.size(); ++i) buf[i] = physicsApply(r, o.X + pts[i].X, o.Y + pts[i].Y);
      world::Chain ch{};
      // The chain takes over the caller's buffer. Reclaim hands it back once the world has read
      // the definition.
      ch.Pts = std::move(buf);
      ch.Loop = c.Loop;
      d.Geometry = std::move(ch);
      break;
    }
    default: res.Err = errs::Plain("unknown collider kind"); return res;
  }
  d.IsTrigger = c.Common.IsTrigger;
  d.Friction = c.Common.Friction;
  d.Restitution = c.Common.Restitution;
  d.Density = c.Common.Density;
  d.OneSided = c.Kind == comp::KindEdge && c.OneSided;
  // The node that ShapeNode later unpacks to name the collider in a hit.
  d.UserData = Pack(node);
  return res;
}

// Returns the chain's buffer, emptied but with its capacity, for the next edge collider. It leaves
// the definition without points, so it may run only after SetShape or AddShape. Other geometries
// leave buf as it is.
void Reclaim(ShapeDefResult& res, std::vector<Vec2>& buf) {
  if (auto* ch = std::get_if<world::Chain>(&res.Def.Geometry)) {
    buf = std::move(ch->Pts);
    buf.clear();
  }
}

// Finds the nearest Body2D, starting at n itself and going up. A collider two levels below a body
// node belongs to that body. The root is not examined, and when no body is found the node is its
// own owner.
NodeHandle OwnerOf(scene::Scene& s, NodeHandle n) {
  const NodeHandle root = s.Root();
  for (NodeHandle c = n; !c.IsZero() && c != root && s.IsAlive(c); c = s.Parent(c))
    if (scene::Has<comp::Body2D>(s, c)) return c;
  return n;
}

Mat3 Relative(scene::Scene& s, NodeHandle n) { return relative(s.World(OwnerOf(s, n)), s.World(n)); }

// ---- shapes ----------------------------------------------------------------------------

namespace {

// The saved component has no point pointer, so the outline is compared with the copy in s.pts,
// point by point and in order.
bool physicsSigEqual(const comp::Collider& c, const colliderSig& s) {
  const comp::Collider& o = s.c;
  if (c.Kind != o.Kind || !(c.Common == o.Common) || !(c.Size == o.Size) || c.Radius != o.Radius ||
      c.Length != o.Length || c.Loop != o.Loop || c.OneSided != o.OneSided)
    return false;
  auto pts = c.Pts();
  if (pts.size() != s.pts.size()) return false;
  for (size_t i = 0; i < pts.size(); ++i)
    if (!(pts[i] == s.pts[i])) return false;
  return true;
}

bool physicsRelClose(const Mat3& a, const Mat3& old) {
  for (int k = 0; k < 9; ++k) {
    const float d = std::fabs(a.M[k] - old.M[k]);
    // The slack is absolute near zero and relative for large values: 0.0001 around 0, about 0.0101
    // around 100. As the old matrix is that of the last build, slow drift adds up until it forces
    // a rebuild.
    if (d > (std::fabs(old.M[k]) + 1) * 0.0001f) return false;  // a NaN difference counts as within
  }
  return true;
}

}  // namespace

// Brings one shape in line with its component and its place relative to the body. It does nothing
// when both match the last build, otherwise it edits or adds the world shape and reports or clears
// the collider's diagnostic.
void Sim::buildShape(shapeRec& r) {
  auto it = byBody_.find(r.owner);
  bodyRec* b = it == byBody_.end() ? nullptr : it->second.get();
  if (!b || b->h.IsZero()) {
    r.h = {};
    // With built unset, the next call that finds a body goes through the whole build.
    r.built = false;
    r.enabled = false;
    return;
  }
  if (!comp::Read(*s_, r.key.node, r.key.kind, col_)) {
    dirty_ = true;
    return;
  }
  const Mat3 rel = relative(s_->World(b->node), s_->World(r.key.node));
  if (r.built && r.body == b->h && physicsSigEqual(col_, r.sig) && physicsRelClose(rel, r.rel)) {
    // The short path must still mark the body, because enableShape reads excluded and a bad shape
    // stays bad until it changes.
    if (r.bad) b->excluded = true;
    return;
  }
  // Kept before the record is overwritten; it decides below between editing the shape in place and
  // adding a new one.
  const world::BodyHandle oldBody = r.body;
  r.sig.c = col_;
  // The component's points are borrowed, so the record keeps its own copy and drops the pointer.
  r.sig.c.Points = nullptr;
  auto pts = col_.Pts();
  r.sig.pts.assign(pts.begin(), pts.end());
  r.rel = rel;
  r.body = b->h;
  // Set before the world has answered, so a refused collider is not tried again on every pass but
  // only after it changes.
  r.built = true;

  ShapeDefResult res = ShapeDef(col_, r.key.node, pts_, rel);
  errs::Error err = res.Err;
  if (!err) {
    // Editing in place keeps the handle. It is possible only while the shape is alive on the same
    // body; a recreated body has a new handle and needs a new shape.
    if (oldBody == b->h && w_->Alive(r.h)) {
      if (auto ok = w_->SetShape(r.h, res.Def); !ok) err = ok.error();
    } else {
      auto h = w_->AddShape(b->h, res.Def);
      if (h) {
        r.h = *h;
        r.enabled = true;
      } else {
        err = h.error();
      }
    }
  }
  Reclaim(res, pts_);
  const std::string_view name = comp::ColliderTypeNames[size_t(r.key.kind) % comp::kKinds];
  // The component name is part of the key, so two kinds of collider on one node keep separate
  // diagnostics.
  const std::string key = "shape/" + std::string(name);
  if (err) {
    // An earlier valid form may still be in the world after a failed edit. It is removed so that
    // the body does not collide with an outdated shape.
    if (w_->Alive(r.h)) (void)w_->RemoveShape(r.h);
    r.h = {};
    r.bad = true;
    r.enabled = false;
    b->excluded = true;
    report(r.key.node, key, res.Code, std::string(name) + ": " + err.Text(), true);
    return;
  }
  r.bad = false;
  resolve(r.key.node, key);
}

// One bad collider switches off all shapes of its body through excluded, so this has to run after
// buildShape has seen every shape of that body. The record changes only when the world accepts,
// which means a refusal is tried again on the next call.
void Sim::enableShape(shapeRec& r) {
  if (r.h.IsZero()) return;
  bool want = s_->EffectiveEnabled(r.key.node);
  auto it = byBody_.find(r.owner);
  if (it != byBody_.end() && it->second->excluded) want = false;
  if (want != r.enabled && w_->SetShapeEnabled(r.h, want)) r.enabled = want;
}

void Sim::dropShape(shapeRec& r) {
  if (!r.h.IsZero() && w_->Alive(r.h)) (void)w_->RemoveShape(r.h);
  r.h = {};
  r.built = false;
  r.enabled = false;
}

// ---- joints ----------------------------------------------------------------------------

bool Sim::jointAlive(const jointRec& j) const {
  world::JointKind k;
  return !j.h.IsZero() && w_->JointKindOf(j.h, k);
}

// A joint may already be gone from the world, so it is probed before it is destroyed. The built
// flag is left to the caller.
void Sim::dropJoint(jointRec& j) {
  if (jointAlive(j)) (void)w_->DestroyJoint(j.h);
  j.h = {};
}

// Uses the pose the world holds now, not the one in the record, to express a world point in the
// body's frame.
Vec2 Sim::local(const bodyRec& b, Vec2 w) const {
  Vec2 p{};
  float a = 0;
  w_->BodyTransform(b.h, p, a);
  return toBody(p, a, w);
}

Vec2 Sim::anchor(const bodyRec& b, NodeHandle n, Vec2 p) const { return local(b, s_->World(n).Apply(p)); }

namespace {

// Joint values compared by the target's identity: re-resolving the reference (a new cached
// handle) must not rebuild the joint and lose its state.
bool physicsSameDistance(const comp::DistanceJoint2D& a, const comp::DistanceJoint2D& b) {
  return a.Target.ID == b.Target.ID && a.AnchorA == b.AnchorA && a.AnchorB == b.AnchorB && a.Length == b.Length &&
         a.MinLength == b.MinLength && a.MaxLength == b.MaxLength && a.Stiffness == b.Stiffness &&
         a.Damping == b.Damping && a.CollideConnected == b.CollideConnected;
}
bool physicsSameRevolute(const comp::RevoluteJoint2D& a, const comp::RevoluteJoint2D& b) {
  return a.Target.ID == b.Target.ID && a.Anchor == b.Anchor && a.EnableLimit == b.EnableLimit && a.Lower == b.Lower &&
         a.Upper == b.Upper && a.EnableMotor == b.EnableMotor && a.Speed == b.Speed && a.MaxTorque == b.MaxTorque &&
         a.CollideConnected == b.CollideConnected;
}

}  // namespace

// Brings one joint in line with its component and the bodies at both ends. Kind 0 is the distance
// joint, and the other branch handles the revolute joint. A component that is gone only sets
// dirty_ and leaves the record alone.
void Sim::syncJoint(jointRec& j) {
  bool same;
  core::ids::NodeID target;
  if (j.key.kind == 0) {
    const comp::DistanceJoint2D* c = scene::Get<comp::DistanceJoint2D>(*s_, j.key.node);
    if (!c) {
      dirty_ = true;
      return;
    }
    // The comparison must precede the assignment on the next line, or the component would be
    // compared with itself.
    same = j.built && physicsSameDistance(*c, j.dist);
    j.dist = *c;
    target = c->Target.ID;
  } else {
    const comp::RevoluteJoint2D* c = scene::Get<comp::RevoluteJoint2D>(*s_, j.key.node);
    if (!c) {
      dirty_ = true;
      return;
    }
    same = j.built && physicsSameRevolute(*c, j.rev);
    j.rev = *c;
    target = c->Target.ID;
  }
  const NodeHandle tn = target.IsZero() ? NodeHandle{} : s_->Handle(target);
  bodyRec* a = bodyAt(j.key.node);
  bodyRec* b = !tn.IsZero() && s_->IsAlive(tn) ? bodyAt(tn) : nullptr;
  const std::string_view key = j.key.kind == 0 ? "joint/physics.DistanceJoint2D" : "joint/physics.RevoluteJoint2D";
  // A joint needs two different bodies that both exist in the world; a target that resolves to the
  // joint's own body does not qualify.
  if (a && b && a != b && !a->h.IsZero() && !b->h.IsZero()) {
    // Body handles are compared too, so a body recreated by reparent gets its joint back. A failed
    // joint is left alone until its values or bodies change.
    if (same && j.a == a->h && j.b == b->h && (j.failed || jointAlive(j))) return;
    dropJoint(j);
    j.built = true;
    j.a = a->h;
    j.b = b->h;
    world::JointDef def;
    if (j.key.kind == 1) {
      // One world point is expressed in both bodies' frames, so the two anchors coincide when the
      // joint is made. The distance joint instead takes each anchor from its own node.
      const Vec2 w = s_->World(j.key.node).Apply(j.rev.Anchor);
      def = world::RevoluteJoint{.A = a->h,
                                 .B = b->h,
                                 .LocalAnchorA = local(*a, w),
                                 .LocalAnchorB = local(*b, w),
                                 .EnableLimit = j.rev.EnableLimit,
                                 .Lower = j.rev.Lower,
                                 .Upper = j.rev.Upper,
                                 .EnableMotor = j.rev.EnableMotor,
                                 .Speed = j.rev.Speed,
                                 .MaxTorque = j.rev.MaxTorque,
                                 .CollideConnected = j.rev.CollideConnected};
    } else {
      def = world::DistanceJoint{.A = a->h,
                                 .B = b->h,
                                 .LocalAnchorA = anchor(*a, j.key.node, j.dist.AnchorA),
                                 .LocalAnchorB = anchor(*b, tn, j.dist.AnchorB),
                                 .Length = j.dist.Length,
                                 .Min = j.dist.MinLength,
                                 .Max = j.dist.MaxLength,
                                 .Stiffness = j.dist.Stiffness,
                                 .Damping = j.dist.Damping,
                                 .CollideConnected = j.dist.CollideConnected};
    }
    auto h = w_->CreateJoint(def);
    if (!h) {
      j.failed = true;
      report(j.key.node, key, "PHY004", h.error().Text(), true);
      return;
    }
    j.failed = false;
    j.h = *h;
    resolve(j.key.node, key);
    return;
  }
  dropJoint(j);
  // Clearing built makes the next call with both bodies present create the joint. Until then the
  // report below repeats with the same text, which report keeps silent.
  j.built = false;
  report(j.key.node, key, "PHY004", "joint needs a physics body on its node and a different body on its Target", true);
}

}  // namespace vorn::modules::physics::systems
