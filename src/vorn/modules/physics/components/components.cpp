/*
 * Describes the physics components to the schema, supplies their default values and reads a
 * collider of any kind into one uniform record. The field functions pair each member with its name
 * in the schema and with limits or flags. Type checks go by identity, while lookups on a node go
 * by Kind and choose the matching component type. Read is the path from the separate collider
 * types to the common Collider, and it lends out point lists instead of copying them.
 */
#include "vorn/modules/physics/components/components.hpp"

#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::physics::components {

void Body2D::vorn_fields(schema::FieldList<Body2D>& f) {
  VORN_FIELD(Type, "type");
  VORN_FIELD(MassMode, "massMode");
  VORN_FIELD(Mass, "mass,min=0,hidden");
  VORN_FIELD(GravityScale, "gravityScale");
  VORN_FIELD(LinearDamping, "linearDamping,min=0");
  VORN_FIELD(AngularDamping, "angularDamping,min=0");
  VORN_FIELD(FixedRotation, "fixedRotation");
  VORN_FIELD(Bullet, "bullet");
  VORN_FIELD(AllowSleep, "allowSleep");
  VORN_FIELD(Interpolate, "interpolate");
  VORN_FIELD(Layer, "layer,min=0,max=31");
  // Has no lower limit, unlike the layer, because the default mask is the negative value -1.
  VORN_FIELD(Mask, "mask");
  // This and the next two are runtime results, hence transient and readonly; they are not settings
  // to edit.
  VORN_FIELD(Velocity, "velocity,transient,readonly,category=Runtime");
  VORN_FIELD(AngularVelocity, "angularVelocity,transient,readonly,category=Runtime");
  VORN_FIELD(Awake, "awake,transient,readonly,category=Runtime");
}

void ColliderCommon::vorn_fields(schema::FieldList<ColliderCommon>& f) {
  VORN_FIELD(Offset, "offset");
  VORN_FIELD(IsTrigger, "isTrigger");
  VORN_FIELD(Friction, "friction,min=0");
  VORN_FIELD(Restitution, "restitution,min=0");
  VORN_FIELD(Density, "density,min=0");
}

void BoxCollider2D::vorn_fields(schema::FieldList<BoxCollider2D>& f) {
  VORN_EMBED(Common);
  VORN_FIELD(Size, "size");
}
void CircleCollider2D::vorn_fields(schema::FieldList<CircleCollider2D>& f) {
  VORN_EMBED(Common);
  VORN_FIELD(Radius, "radius,min=0");
}
void CapsuleCollider2D::vorn_fields(schema::FieldList<CapsuleCollider2D>& f) {
  VORN_EMBED(Common);
  VORN_FIELD(Length, "length,min=0");
  VORN_FIELD(Radius, "radius,min=0");
}
void PolygonCollider2D::vorn_fields(schema::FieldList<PolygonCollider2D>& f) {
  VORN_EMBED(Common);
  VORN_FIELD(Points, "points");
}
void EdgeCollider2D::vorn_fields(schema::FieldList<EdgeCollider2D>& f) {
  VORN_EMBED(Common);
  VORN_FIELD(Points, "points");
  VORN_FIELD(Loop, "loop");
  VORN_FIELD(OneSided, "oneSided");
}
void DistanceJoint2D::vorn_fields(schema::FieldList<DistanceJoint2D>& f) {
  VORN_FIELD(Target, "target");
  VORN_FIELD(AnchorA, "anchorA");
  VORN_FIELD(AnchorB, "anchorB");
  VORN_FIELD(Length, "length,min=0");
  VORN_FIELD(MinLength, "minLength,min=0");
  VORN_FIELD(MaxLength, "maxLength,min=0");
  VORN_FIELD(Stiffness, "stiffness,min=0");
  VORN_FIELD(Damping, "damping,min=0");
  VORN_FIELD(CollideConnected, "collideConnected");
}
void RevoluteJoint2D::vorn_fields(schema::FieldList<RevoluteJoint2D>& f) {
  VORN_FIELD(Target, "target");
  VORN_FIELD(Anchor, "anchor");
  VORN_FIELD(EnableLimit, "enableLimit");
  VORN_FIELD(Lower, "lower");
  VORN_FIELD(Upper, "upper");
  VORN_FIELD(EnableMotor, "enableMotor");
  VORN_FIELD(Speed, "speed");
  VORN_FIELD(MaxTorque, "maxTorque,min=0");
  VORN_FIELD(CollideConnected, "collideConnected");
}

namespace {
// The shared start values of all five collider defaults; a change here alters each of them.
ColliderCommon physicsCommonDefault() {
  return ColliderCommon{.Offset = {0, 0}, .IsTrigger = false, .Friction = 0.6f, .Restitution = 0, .Density = 1};
}
}  // namespace

// Starts from zero, which would mean a static body without gravity that never sleeps, so those
// fields are set explicitly. A mask of -1 has all 64 bits set.
Body2D DefaultBody2D() {
  Body2D b{};
  b.Type = BodyDynamic;
  b.MassMode = MassAuto;
  b.GravityScale = 1;
  b.AllowSleep = true;
  b.Mask = -1;
  return b;
}
BoxCollider2D DefaultBox() { return BoxCollider2D{.Common = physicsCommonDefault(), .Size = {1, 1}}; }
CircleCollider2D DefaultCircle() { return CircleCollider2D{.Common = physicsCommonDefault(), .Radius = 0.5f}; }
// The length includes the caps, so the straight part between them is 1 - 2 * 0.25 = 0.5.
CapsuleCollider2D DefaultCapsule() {
  return CapsuleCollider2D{.Common = physicsCommonDefault(), .Length = 1, .Radius = 0.25f};
}
// A unit square round the origin, the same outline as the default box. The corners run
// counter-clockwise with Y up, giving a signed area of +1.
PolygonCollider2D DefaultPolygon() {
  return PolygonCollider2D{.Common = physicsCommonDefault(),
                           .Points = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}};
}
EdgeCollider2D DefaultEdge() {
  return EdgeCollider2D{.Common = physicsCommonDefault(), .Points = {{-2, 0}, {2, 0}}, .Loop = false, .OneSided = false};
}
DistanceJoint2D DefaultDistance() { return DistanceJoint2D{}; }
RevoluteJoint2D DefaultRevolute() { return RevoluteJoint2D{}; }

bool IsPhysicsType(schema::TypeID t) {
  if (t == Body2DTypeID || t == DistanceJoint2DTypeID || t == RevoluteJoint2DTypeID) return true;
  for (schema::TypeID c : ColliderTypeIDs)
    if (c == t) return true;
  return false;
}

// The remainder keeps the index inside the table, but a value outside the enum still yields a real
// type: 7 % 5 = 2 names the capsule. HasCollider and Read answer false for such a value.
schema::TypeID ColliderType(Kind k) { return ColliderTypeIDs[size_t(k) % kKinds]; }

bool HasCollider(scene::Scene& s, scene::NodeHandle n, Kind k) {
  switch (k) {
    case KindBox: return scene::Has<BoxCollider2D>(s, n);
    case KindCircle: return scene::Has<CircleCollider2D>(s, n);
    case KindCapsule: return scene::Has<CapsuleCollider2D>(s, n);
    case KindPolygon: return scene::Has<PolygonCollider2D>(s, n);
    case KindEdge: return scene::Has<EdgeCollider2D>(s, n);
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers that warn
  // about unhandled enumerators can point out a newly added kind.
  return false;
}

bool Read(scene::Scene& s, scene::NodeHandle n, Kind k, Collider& out) {
  // Clearing first matters when a caller reuses one record: a circle read after a polygon must not
  // keep the polygon's Points.
  out = Collider{};
  out.Kind = k;
  switch (k) {
    case KindBox:
      if (auto* c = scene::Get<BoxCollider2D>(s, n)) {
        out.Common = c->Common;
        out.Size = c->Size;
        return true;
      }
      return false;
    case KindCircle:
      if (auto* c = scene::Get<CircleCollider2D>(s, n)) {
        out.Common = c->Common;
        out.Radius = c->Radius;
        return true;
      }
      return false;
    case KindCapsule:
      if (auto* c = scene::Get<CapsuleCollider2D>(s, n)) {
        out.Common = c->Common;
        out.Length = c->Length;
        out.Radius = c->Radius;
        return true;
      }
      return false;
    case KindPolygon:
      if (auto* c = scene::Get<PolygonCollider2D>(s, n)) {
        out.Common = c->Common;
        // Borrowed from the component: the pointer holds only while that component stays in place,
        // and writing through it changes the component itself.
        out.Points = &c->Points;
        return true;
      }
      return false;
    case KindEdge:
      if (auto* c = scene::Get<EdgeCollider2D>(s, n)) {
        out.Common = c->Common;
        out.Points = &c->Points;
        out.Loop = c->Loop;
        out.OneSided = c->OneSided;
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace vorn::modules::physics::components
