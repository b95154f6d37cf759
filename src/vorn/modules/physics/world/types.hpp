// Public value types of the 2D physics world: handles, enumerations, configuration,
// definitions, geometry, manifolds, events, statistics, query records and debug drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/handle/handle.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::modules::physics::world {

namespace errs = vorn::core::errs;
using core::mathx::AABB2;
using core::mathx::Color;
using core::mathx::Vec2;

// Record kinds that type the world's handles.
struct body;
struct shape;
struct joint;
using BodyHandle = core::handle::Handle<body>;
using ShapeHandle = core::handle::Handle<shape>;
using JointHandle = core::handle::Handle<joint>;

// The two error values of the world. Every refused definition wraps the second.
extern const errs::Error ErrStaleHandle;
extern const errs::Error ErrInvalidDefinition;
// Whether err is, or wraps, target (compared by identity along the unwrap chain).
bool ErrorIs(const errs::Error& err, const errs::Error& target);

enum class BodyType : uint8_t { Static = 0, Kinematic = 1, Dynamic = 2 };
enum class MassMode : uint8_t { Auto = 0, Override = 1 };
enum class EventKind : uint8_t { BeginContact = 0, EndContact = 1, BeginTrigger = 2, EndTrigger = 3 };
enum class GeometryKind : uint8_t { Circle = 0, Box = 1, Capsule = 2, Polygon = 3, Chain = 4 };
enum class JointKind : uint8_t { Distance = 0, Revolute = 1 };

std::string_view String(BodyType t);
std::string_view String(EventKind k);
std::string_view String(GeometryKind k);

// ---- configuration -----------------------------------------------------------

struct Config {
  Vec2 Gravity;
  int64_t Substeps;
  int64_t VelocityIterations;
  int64_t RelaxIterations;
  float LinearSlop;
  float ContactOffset;
  float ContactHertz;
  float ContactDampingRatio;
  float ContactPushVelocity;
  float RestitutionThreshold;
  float MaxTranslationPerStep;
  float MaxRotationPerStep;
  float SleepLinear;
  float SleepAngular;
  float SleepTime;
  int64_t InitialBodies;
  int64_t InitialShapes;
  int64_t InitialContacts;
  bool DebugVectors;

  // A copy with every zero field replaced by its default (gravity and DebugVectors stay).
  Config WithDefaults() const;
  // The first rule the record breaks, as a definition error; defaults are not filled.
  errs::Status Validate() const;
};

// Gravity (0, 9.81) and every default.
Config DefaultConfig();

// ---- definitions ---------------------------------------------------------------

struct BodyDef {
  BodyType Type;
  Vec2 Position;
  float Angle;
  Vec2 LinearVelocity;
  float AngularVelocity;
  world::MassMode MassMode;
  float Mass;
  float GravityScale;
  float LinearDamping;
  float AngularDamping;
  bool FixedRotation;
  bool Bullet;
  bool AllowSleep;
  uint8_t Layer;
  uint32_t Mask;
  uint64_t UserData;
};

struct Transform {
  Vec2 Position;
  float Angle;
};

struct Circle {
  float R;
};
struct Box {
  Vec2 Half;
};
struct Capsule {
  float HalfLen;
  float R;
};
struct Polygon {
  std::array<Vec2, 8> Pts;
  int64_t N;
};
struct Chain {
  std::vector<Vec2> Pts;
  bool Loop;
  Vec2 GhostPrev;
  Vec2 GhostNext;
};

// One of the five geometry kinds; the empty alternative is "no geometry".
using Geometry = std::variant<std::monostate, Circle, Box, Capsule, Polygon, Chain>;
// The kind of a geometry value (circle for the empty one, which no shape ever holds).
GeometryKind Kind(const Geometry& g);

struct ShapeDef {
  world::Geometry Geometry;
  Transform Local;
  bool IsTrigger;
  float Friction;
  float Restitution;
  float Density;
  bool OneSided;
  uint64_t UserData;
};

// Validates a shape definition as AddShape would in a world with this linear slop
// (a slop that is not above 0 counts as the default 0.005).
errs::Status CheckShape(const ShapeDef& def, float linearSlop);

struct DistanceJoint {
  BodyHandle A;
  BodyHandle B;
  Vec2 LocalAnchorA;
  Vec2 LocalAnchorB;
  float Length;
  float Min;
  float Max;
  float Stiffness;
  float Damping;
  bool CollideConnected;
};

struct RevoluteJoint {
  BodyHandle A;
  BodyHandle B;
  Vec2 LocalAnchorA;
  Vec2 LocalAnchorB;
  bool EnableLimit;
  float Lower;
  float Upper;
  bool EnableMotor;
  float Speed;
  float MaxTorque;
  bool CollideConnected;
};

// A joint definition; the empty alternative is refused as an unknown definition.
using JointDef = std::variant<std::monostate, DistanceJoint, RevoluteJoint>;

// ---- contacts and events -----------------------------------------------------------

struct ManifoldPoint {
  Vec2 Point;
  Vec2 AnchorA;
  Vec2 AnchorB;
  float Separation;
  float NormalImpulse;
  float TangentImpulse;
  float TotalNormalImpulse;
  uint16_t ID;
  bool Persisted;
};

struct Manifold {
  Vec2 Normal;
  std::array<ManifoldPoint, 2> Points;
  int64_t Count;

  // The smallest separation of the used points; 1e30 for an empty manifold.
  float minSeparation() const;
};

struct ContactEvent {
  EventKind Kind;
  ShapeHandle ShapeA;
  ShapeHandle ShapeB;
  BodyHandle BodyA;
  BodyHandle BodyB;
  Vec2 Point;
  Vec2 Normal;
  float NormalImpulse;
  Vec2 RelativeVelocity;
};

struct Events {
  const std::vector<ContactEvent>& Contacts;
};

struct Contact {
  ShapeHandle ShapeA;
  ShapeHandle ShapeB;
  BodyHandle BodyA;
  BodyHandle BodyB;
  bool Trigger;
  bool Touching;
  world::Manifold Manifold;
};

struct StageTimes {
  int64_t Sync;
  int64_t Broad;
  int64_t Narrow;
  int64_t Solve;
  int64_t Integrate;
  int64_t Events;
};

struct Stats {
  int64_t Bodies;
  int64_t Active;
  int64_t Sleeping;
  int64_t Shapes;
  int64_t BroadphaseCandidates;
  int64_t TouchingPairs;
  int64_t Manifolds;
  int64_t ContactPoints;
  int64_t Joints;
  int64_t Islands;
  uint64_t Steps;
  StageTimes Time;
};

struct ForceRecord {
  BodyHandle Body;
  Vec2 Point;
  Vec2 Vector;
  bool Impulse;
};

// ---- queries -------------------------------------------------------------------------

struct QueryFilter {
  uint32_t LayerMask;
  bool IncludeTriggers;
  bool SkipDynamic;
  BodyHandle ExcludeBody;
};

struct RayHit {
  Vec2 Point;
  Vec2 Normal;
  float Distance;
  float Fraction;
  ShapeHandle Shape;
  BodyHandle Body;
};

struct CastHit {
  Vec2 Point;
  Vec2 Normal;
  float Fraction;
  float Depth;
  ShapeHandle Shape;
  BodyHandle Body;
  bool Initial;
};

// ---- debug drawing -------------------------------------------------------------------

class Drawer {
 public:
  virtual ~Drawer() = default;
  virtual void Circle(Vec2 center, float radius, int segments, Color color) = 0;
  virtual void Line(Vec2 a, Vec2 b, Color color) = 0;
};

using DebugFlags = uint32_t;
inline constexpr DebugFlags DrawShapes = 1;
inline constexpr DebugFlags DrawAABBs = 2;
inline constexpr DebugFlags DrawContacts = 4;
inline constexpr DebugFlags DrawVelocities = 8;
inline constexpr DebugFlags DrawIslands = 16;
inline constexpr DebugFlags DrawJoints = 32;
inline constexpr DebugFlags DrawCenters = 64;

}  // namespace vorn::modules::physics::world
