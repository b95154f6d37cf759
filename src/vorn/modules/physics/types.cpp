// The physics enumerations and component types with their documentation, editor hints,
// defaults, the collider checks and the script methods of Body2D.
#include <fmt/format.h>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::physics {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
using namespace components;

namespace {

// The one diagnostic of a collider whose shape cannot be built, or none: the same code
// and message the bridge reports at Play, with the same linear slop.
std::vector<problems::Diagnostic> physicsColliderIssues(scene::Scene& s, scene::NodeHandle n, Kind k, float slop) {
  std::vector<problems::Diagnostic> out;
  // Nodes under a 3D parent get no shape check at all, so no shape error is reported for them
  // here.
  if (s.Under3D(n)) return out;
  Collider c{};
  // Read fails when there is no collider of this kind to examine, which counts as no issue.
  if (!Read(s, n, k, c)) return out;
  std::vector<Vec2> buf;
  // The shape is built from the collider and the transform that Relative gives for its node, so a
  // collider can fail because of its scale or placement as well as its own fields.
  systems::ShapeDefResult res = systems::ShapeDef(c, n, buf, systems::Relative(s, n));
  errs::Error err = res.Err;
  // The world's check runs only on a definition that could be built. It fills in the error text
  // but not the code: res.Code from ShapeDef is used for both kinds of failure.
  if (!err)
    if (auto ok = world::CheckShape(res.Def, slop); !ok) err = ok.error();
  if (!err) return out;
  problems::Diagnostic d;
  d.Code = std::string(res.Code);
  d.Severity = problems::Error;
  d.Message = std::string(ColliderTypeNames[k]) + ": " + err.Text();
  // The severity is an error in either case, but only PHY002 keeps the project from playing. Other
  // codes are shown without blocking it.
  d.BlocksPlay = res.Code == "PHY002";
  out.push_back(std::move(d));
  return out;
}

// Registers one collider type with what all five share: the common field texts, the category, the
// defaults and the shape check. The caller passes the type's own options, its name among them, and
// may pass a function that fits a new collider to the node's visual rectangle. A failure is
// appended to errs instead of being returned, so the caller can go on with the next type.
template <class T>
void physicsCollider(module::Registry& r, const Module* m, Kind k, std::vector<errs::Error>& errs,
                     std::vector<schema::Option> own, const char* display, const char* icon, T (*def)(),
                     void (*fit)(const module::AddContext&, T*) = nullptr) {
  std::vector<schema::Option> opts = {
      schema::Space(schema::SpaceKind::TwoD),
      schema::FieldDoc("offset", "Position of the shape in node space."),
      schema::FieldDoc("isTrigger", "Detects overlaps and sends trigger events without pushing bodies apart."),
      schema::FieldDoc("friction",
                       "Resistance to sliding along other shapes; 0 is ice. Two shapes use the square root of the "
                       "product."),
      schema::FieldDoc("restitution",
                       "Bounciness: 0 stops on impact, 1 bounces back at the same speed. Two shapes use the larger "
                       "value."),
      schema::FieldDoc("density", "Mass per square unit; gives the body its mass when Mass Mode is auto.")};
  // The own options join the list before the builder is made, because the builder takes all
  // options at once. The vector came in by value, so its entries can be moved out.
  for (auto& o : own) opts.push_back(std::move(o));
  module::ComponentBuilder<T> b(r, std::move(opts));
  b.Category("Physics").Display(display).Icon(icon).NodeIcon(70).Default(def);
  // Polygon and edge pass no fit function and keep their default points when added.
  if (fit) b.OnAdd(fit);
  // The check runs long after this function has returned, so it captures the module pointer and
  // the kind by value. The module has to live as long as the registered check can be called.
  b.Validate([m, k](const module::ValidateContext& ctx, T*) {
    // The slop is read at each validation, so a changed project setting counts from the next check
    // on. Without a module it is 0.
    const float slop = m ? m->Project()->Config().LinearSlop : 0;
    // Without a scene there is no node to read the collider from, and the result is an empty list.
    return ctx.Scene ? physicsColliderIssues(*ctx.Scene, ctx.Node, k, slop) : std::vector<problems::Diagnostic>{};
  });
  if (b.Err()) errs.push_back(b.Err());
}

// Handed to FullClone for the edge collider, the one component here with a copy function of its
// own. Points edited on a copy must not change those of the source.
void physicsCloneEdge(EdgeCollider2D& dst, const EdgeCollider2D& src) {
  dst = src;  // the vector copies its points into storage of its own
}

}  // namespace

// Registers the two enumerations first, then the body, the five colliders and the two joints. A
// failed enumeration ends the call at once, while failures of components are collected and
// returned together, so one run shows them all. The module pointer is only handed on to the
// collider checks and may be null.
errs::Status registerTypes(module::Registry& r, const Module* m) {
  if (auto ok = module::Enum<BodyType>(r, "physics.BodyType", {{"static", 0}, {"kinematic", 1}, {"dynamic", 2}}); !ok)
    return ok;
  if (auto ok = module::Enum<MassMode>(r, "physics.MassMode", {{"auto", 0}, {"override", 1}}); !ok) return ok;
  std::vector<errs::Error> errs;

  // The layer choices and the mask bits are drawn from the same "layers" source of the physics
  // module, so both fields offer the same names. Velocity, angular velocity and awake are marked
  // as runtime fields because the simulation writes them back from the world.
  auto body = module::Component<Body2D>(
      r, schema::Name("physics.Body2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Simulates the node as a rigid body. Colliders on the node and its children form its shape."),
      schema::FieldDoc("type", "static never moves, kinematic moves by velocity, dynamic reacts to forces and contacts."),
      schema::FieldDoc("massMode", "auto takes the mass from collider density, override uses Mass."),
      schema::FieldDoc("gravityScale", "Multiplier of the project gravity for this body; 0 makes it float."),
      schema::FieldDoc("interpolate",
                       "Draws the body between physics steps for smooth motion; scripts still see the exact pose."),
      schema::FieldDoc("layer", "Collision layer, see Project Settings \u2192 Physics."),
      schema::FieldDoc("mask", "Layers this body collides with."),
      schema::FieldDoc("mass", "Mass in kilograms when Mass Mode is override."),
      schema::FieldDoc("linearDamping", "Slows the movement every step, like air resistance; 0 keeps the speed."),
      schema::FieldDoc("angularDamping", "Slows the rotation every step; 0 keeps spinning."),
      schema::FieldDoc("fixedRotation", "Keeps the body upright: contacts and torque never rotate it."),
      schema::FieldDoc("bullet",
                       "Continuous collision against other dynamic bodies, so a fast body cannot pass through them. "
                       "Costs more."),
      schema::FieldDoc("allowSleep",
                       "Lets the body sleep after it comes to rest, which saves time; contacts and scripts wake it."),
      schema::FieldDoc("velocity", "Velocity in units per second."),
      schema::FieldDoc("angularVelocity", "Rotation speed in radians per second."),
      schema::FieldDoc("awake", "Whether the body is simulated this step or sleeping."),
      schema::ChoicesFrom("layer", "physics", "layers"), schema::Bitset("mask", "physics", "layers"),
      schema::Runtime("velocity", "angularVelocity", "awake"));
  body.Category("Physics").Display("Rigid Body 2D").Icon("comp.rigidbody").NodeIcon(80).Default(DefaultBody2D);
  // The script methods go onto the same builder as the fields, and Err is read only after that,
  // when the body's registration is complete.
  stdlib::BodyMethods(body);
  if (body.Err()) errs.push_back(body.Err());

  physicsCollider<BoxCollider2D>(
      r, m, KindBox, errs,
      {schema::Name("physics.BoxCollider2D"), schema::Doc("Box shape in node space."),
       schema::FieldDoc("size", "Width and height in units, before the node scale.")},
      "Box Collider 2D", "comp.box", DefaultBox, fitBox);
  // The scale must be uniform because a circle stretched along one axis would be an ellipse, which
  // this shape cannot represent.
  physicsCollider<CircleCollider2D>(
      r, m, KindCircle, errs,
      {schema::Name("physics.CircleCollider2D"), schema::Doc("Circle shape. Needs a uniform node scale."),
       schema::FieldDoc("radius", "Radius in units, before the node scale.")},
      "Circle Collider 2D", "comp.circle", DefaultCircle, fitCircle);
  // Since the length counts the caps, the straight part is the length less twice the radius:
  // length 3 and radius 0.5 leave 2.
  physicsCollider<CapsuleCollider2D>(
      r, m, KindCapsule, errs,
      {schema::Name("physics.CapsuleCollider2D"),
       schema::Doc("Capsule along the local X axis; Length is the full extent including the caps."),
       schema::FieldDoc("length", "Full length along the local X axis, caps included."),
       schema::FieldDoc("radius", "Radius of the caps and half the thickness.")},
      "Capsule Collider 2D", "comp.capsule", DefaultCapsule, fitCapsule);
  physicsCollider<PolygonCollider2D>(
      r, m, KindPolygon, errs,
      {schema::Name("physics.PolygonCollider2D"), schema::Doc("Convex polygon of 3 to 8 points."),
       schema::FieldDoc("points",
                        "Corners in node space, 3 to 8, forming a convex shape; edit them in the Scene View.")},
      "Polygon Collider 2D", "comp.polygon", DefaultPolygon);
  physicsCollider<EdgeCollider2D>(
      r, m, KindEdge, errs,
      {schema::Name("physics.EdgeCollider2D"), schema::FullClone<EdgeCollider2D>(physicsCloneEdge),
       schema::Doc("Polyline for level geometry. OneSided lets bodies pass from below."),
       schema::FieldDoc("points", "Points of the line in node space, at least 2; edit them in the Scene View."),
       schema::FieldDoc("loop", "Joins the last point to the first, for closed outlines; needs at least 3 points."),
       schema::FieldDoc("oneSided", "Collides only from above, so bodies can jump through from below, as on a platform.")},
      "Edge Collider 2D", "comp.edge", DefaultEdge);

  // Joints have no shape to build, so they are registered directly rather than through
  // physicsCollider and get neither the shape check nor a fit function. Length 4 with Min and Max
  // at 0 and no stiffness is a rod of 4 units, while Min 0 and Max 4 make a rope that may go
  // slack.
  auto dist = module::Component<DistanceJoint2D>(
      r, schema::Name("physics.DistanceJoint2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Keeps a distance between this body and the Target body. Length 0 uses the distance at start."),
      schema::FieldDoc("target", "The other body; both nodes need a Rigid Body 2D."),
      schema::FieldDoc("anchorA", "Attachment point on this node, in node space."),
      schema::FieldDoc("anchorB", "Attachment point on the Target node, in its node space."),
      schema::FieldDoc("length", "Rest length in units; 0 takes the distance between the anchors at start."),
      schema::FieldDoc("minLength",
                       "Shortest allowed length. With Min and Max both 0 the joint is a rigid rod, or a spring "
                       "without a lower limit when Stiffness is set."),
      schema::FieldDoc("maxLength", "Longest allowed length; a rope has Min 0 and Max at the rope length."),
      schema::FieldDoc("stiffness", "Spring stiffness in newtons per unit; 0 makes the length rigid within Min and Max."),
      schema::FieldDoc("damping", "Spring damping; 0 never damps, higher values stop the oscillation sooner."),
      schema::FieldDoc("collideConnected", "Lets the two connected bodies collide with each other."));
  dist.Category("Physics").Display("Distance Joint 2D").Icon("comp.joint_distance").Default(DefaultDistance);
  if (dist.Err()) errs.push_back(dist.Err());

  // The limits count from the angle at the start, not from zero: with Lower -0.5 and Upper 0.5, a
  // body that starts at 1.0 can turn between 0.5 and 1.5 while its target stands still.
  auto rev = module::Component<RevoluteJoint2D>(
      r, schema::Name("physics.RevoluteJoint2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Pins this body to the Target body at Anchor, with an optional limit and motor."),
      schema::FieldDoc("target", "The body this one turns around; both nodes need a Rigid Body 2D."),
      schema::FieldDoc("anchor", "Pivot point in this node's space; both bodies turn around it."),
      schema::FieldDoc("enableLimit", "Keeps the angle between Lower and Upper."),
      schema::FieldDoc("lower", "Smallest angle in radians, relative to the angle at start."),
      schema::FieldDoc("upper", "Largest angle in radians, relative to the angle at start."),
      schema::FieldDoc("enableMotor", "Drives the joint at Speed, up to Max Torque."),
      schema::FieldDoc("speed", "Motor speed in radians per second; negative turns the other way."),
      schema::FieldDoc("maxTorque", "Strongest torque the motor may apply; with 0 the motor does nothing."),
      schema::FieldDoc("collideConnected", "Lets the two connected bodies collide with each other."));
  rev.Category("Physics").Display("Revolute Joint 2D").Icon("comp.joint_revolute").Default(DefaultRevolute);
  if (rev.Err()) errs.push_back(rev.Err());

  // An empty list means that each component was registered. Otherwise the collected errors are
  // joined into the one error that the status can carry.
  if (errs.empty()) return {};
  return std::unexpected(errs::Join(std::move(errs)));
}

}  // namespace vorn::modules::physics
