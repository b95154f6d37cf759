// The physics components of scene nodes: one rigid body, five colliders and two joints,
// their defaults, the uniform collider record the bridge reads any collider into, and
// the type identities by which scene events name them. The records carry no behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/noderef.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::modules::physics::components {

using core::mathx::Vec2;

// The numbering of the world's body types and mass modes, passed to it unchanged.
enum BodyType : uint8_t { BodyStatic = 0, BodyKinematic = 1, BodyDynamic = 2 };
enum MassMode : uint8_t { MassAuto = 0, MassOverride = 1 };

// The collider kinds, the order of every per-kind table of the bridge (the world's
// geometry kinds put the circle first).
enum Kind : uint8_t { KindBox = 0, KindCircle = 1, KindCapsule = 2, KindPolygon = 3, KindEdge = 4 };
inline constexpr int kKinds = 5;

// Makes the node a rigid body ("physics.Body2D").
struct Body2D {
  BodyType Type;
  components::MassMode MassMode;
  float Mass;
  float GravityScale;
  float LinearDamping;
  float AngularDamping;
  bool FixedRotation;
  bool Bullet;
  bool AllowSleep;
  bool Interpolate;
  int32_t Layer;
  int64_t Mask;
  // Runtime state the bridge writes after every step; never saved.
  Vec2 Velocity;
  float AngularVelocity;
  bool Awake;

  static void vorn_fields(schema::FieldList<Body2D>& f);
  friend bool operator==(const Body2D&, const Body2D&) = default;
};

// The settings every collider shares, embedded first in each collider.
struct ColliderCommon {
  Vec2 Offset;
  bool IsTrigger;
  float Friction;
  float Restitution;
  float Density;

  static void vorn_fields(schema::FieldList<ColliderCommon>& f);
  friend bool operator==(const ColliderCommon&, const ColliderCommon&) = default;
};

struct BoxCollider2D {
  ColliderCommon Common;
  Vec2 Size;
  static void vorn_fields(schema::FieldList<BoxCollider2D>& f);
};

struct CircleCollider2D {
  ColliderCommon Common;
  float Radius;
  static void vorn_fields(schema::FieldList<CircleCollider2D>& f);
};

struct CapsuleCollider2D {
  ColliderCommon Common;
  float Length;  // the whole length along the local X axis, caps included
  float Radius;
  static void vorn_fields(schema::FieldList<CapsuleCollider2D>& f);
};

struct PolygonCollider2D {
  ColliderCommon Common;
  std::vector<Vec2> Points;
  static void vorn_fields(schema::FieldList<PolygonCollider2D>& f);
};

struct EdgeCollider2D {
  ColliderCommon Common;
  std::vector<Vec2> Points;
  bool Loop;
  bool OneSided;
  static void vorn_fields(schema::FieldList<EdgeCollider2D>& f);
};

struct DistanceJoint2D {
  scene::NodeRef Target;
  Vec2 AnchorA;
  Vec2 AnchorB;
  float Length;
  float MinLength;
  float MaxLength;
  float Stiffness;
  float Damping;
  bool CollideConnected;
  static void vorn_fields(schema::FieldList<DistanceJoint2D>& f);
};

struct RevoluteJoint2D {
  scene::NodeRef Target;
  Vec2 Anchor;
  bool EnableLimit;
  float Lower;
  float Upper;
  bool EnableMotor;
  float Speed;
  float MaxTorque;
  bool CollideConnected;
  static void vorn_fields(schema::FieldList<RevoluteJoint2D>& f);
};

// One collider of any kind; the fields the kind does not use are zero. Points is the
// component's own list (see Read), not a copy.
struct Collider {
  components::Kind Kind;
  ColliderCommon Common;
  Vec2 Size;
  float Radius;
  float Length;
  std::vector<Vec2>* Points;
  bool Loop;
  bool OneSided;

  // The points, or an empty span.
  std::span<const Vec2> Pts() const {
    return Points ? std::span<const Vec2>(*Points) : std::span<const Vec2>();
  }
};

Body2D DefaultBody2D();
BoxCollider2D DefaultBox();
CircleCollider2D DefaultCircle();
CapsuleCollider2D DefaultCapsule();
PolygonCollider2D DefaultPolygon();
EdgeCollider2D DefaultEdge();
DistanceJoint2D DefaultDistance();
RevoluteJoint2D DefaultRevolute();

// The type names in files, in Kind order, and the identities derived from them.
inline constexpr std::array<std::string_view, kKinds> ColliderTypeNames = {
    "physics.BoxCollider2D", "physics.CircleCollider2D", "physics.CapsuleCollider2D", "physics.PolygonCollider2D",
    "physics.EdgeCollider2D"};
inline constexpr std::array<schema::TypeID, kKinds> ColliderTypeIDs = {
    schema::HashName(ColliderTypeNames[0]), schema::HashName(ColliderTypeNames[1]),
    schema::HashName(ColliderTypeNames[2]), schema::HashName(ColliderTypeNames[3]),
    schema::HashName(ColliderTypeNames[4])};
inline constexpr schema::TypeID Body2DTypeID = schema::HashName("physics.Body2D");
inline constexpr schema::TypeID DistanceJoint2DTypeID = schema::HashName("physics.DistanceJoint2D");
inline constexpr schema::TypeID RevoluteJoint2DTypeID = schema::HashName("physics.RevoluteJoint2D");

// Whether t is one of the eight physics component types.
bool IsPhysicsType(schema::TypeID t);

// The identity of a kind's collider type; defined for the five kinds only.
schema::TypeID ColliderType(Kind k);
// Whether the node carries the collider of the kind; false for any other kind.
bool HasCollider(scene::Scene& s, scene::NodeHandle n, Kind k);
// Clears out, sets its kind and fills it from the node's collider of that kind; false
// (out holding only the kind) when the node has none or the kind is unknown.
bool Read(scene::Scene& s, scene::NodeHandle n, Kind k, Collider& out);

}  // namespace vorn::modules::physics::components
