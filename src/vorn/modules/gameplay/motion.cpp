// Motion2D: the character controller's record, its defaults, requests, validation, the
// add hook that makes the body kinematic, and its registration with its script methods
// and signals.
#include <algorithm>
#include <cmath>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace bind = vorn::script::bind;

// The first string of each entry is the name by which registerMotion attaches docs and flags, and
// it can differ from the member, as JumpCut and jumpCutMultiplier do. Renaming one here means
// renaming it there too. The limits describe authored values; the solver guards slide count and
// margin again itself.
void Motion2D::vorn_fields(schema::FieldList<Motion2D>& f) {
  VORN_FIELD(Mode, "mode");
  VORN_FIELD(UpDirection, "upDirection");
  VORN_FIELD(MaxSpeed, "maxSpeed,min=0");
  VORN_FIELD(Accel, "accel,min=0");
  VORN_FIELD(Decel, "decel,min=0");
  // Scales both Accel and Decel in Service::platformer, so at 0 the horizontal speed in the air
  // stays as it was at takeoff.
  VORN_FIELD(AirControl, "airControl,min=0,max=1");
  VORN_FIELD(GravityScale, "gravityScale");
  VORN_FIELD(MaxFallSpeed, "maxFallSpeed,min=0");
  VORN_FIELD(JumpHeight, "jumpHeight,min=0");
  VORN_FIELD(JumpSpeed, "jumpSpeed,min=0");
  VORN_FIELD(JumpCut, "jumpCutMultiplier,min=0,max=1");
  VORN_FIELD(CoyoteTime, "coyoteTime,min=0");
  VORN_FIELD(JumpBuffer, "jumpBuffer,min=0");
  // Staying below 90 degrees keeps the cosine that Service::classify compares with above 0, so a
  // normal cannot count as floor and ceiling at once.
  VORN_FIELD(MaxSlope, "maxSlope,min=0,max=89");
  VORN_FIELD(StepHeight, "stepHeight,min=0");
  VORN_FIELD(SnapToGround, "snapToGround,min=0");
  // The lower limit equals the smallest margin stepOne works with.
  VORN_FIELD(SafeMargin, "safeMargin,min=0.001");
  VORN_FIELD(MaxSlides, "maxSlides,min=1,max=8");
  VORN_FIELD(CollisionMask, "collisionMask");
  VORN_FIELD(PushBodies, "pushBodies");
  VORN_FIELD(MovingPlatforms, "movingPlatforms");
  VORN_FIELD(PlatformOnLeave, "platformOnLeave");
  VORN_FIELD(FaceMovement, "faceMovement");
  // Gravity during a dash is taken off the fixed dash velocity afresh in each step, so it tilts
  // the dash but does not build up.
  VORN_FIELD(DashGravity, "dashGravity");
  VORN_FIELD(LedgeClimb, "ledgeClimb,min=0");
  VORN_FIELD(ClimbTime, "climbTime,min=0");
  // More than a display value: stepOne reads it back as the starting velocity of the next step, so
  // writing it changes the motion.
  VORN_FIELD(Velocity, "velocity,transient,readonly,category=Runtime");
  VORN_FIELD(Grounded, "grounded,transient,readonly,category=Runtime");
  // Service::finish compares this with the new contact to tell a first touch from a lasting one;
  // HitWall depends on it keeping the result of the previous step. OnCeiling works the same way
  // for HitCeiling.
  VORN_FIELD(OnWall, "onWall,transient,readonly,category=Runtime");
  VORN_FIELD(OnCeiling, "onCeiling,transient,readonly,category=Runtime");
  VORN_FIELD(WallNormal, "wallNormal,transient,readonly,category=Runtime");
  VORN_FIELD(FloorNormal, "floorNormal,transient,readonly,category=Runtime");
  VORN_FIELD(FloorAngle, "floorAngle,transient,readonly,category=Runtime");
  // A copy for readers. The solver follows its own st.ground when it looks for a moving platform.
  VORN_FIELD(GroundBody, "groundBody,transient,readonly,category=Runtime");
  // Derived from the remaining climb time at each step of a climb, and cleared when the climb is
  // broken off or the node teleports.
  VORN_FIELD(Climbing, "climbing,transient,readonly,category=Runtime");
}

// Starting values for a new component. Fields not assigned here keep what the empty braces give
// them. The templates test relies on the top speed of 6.
Motion2D DefaultMotion() {
  Motion2D m{};
  m.Mode = ModePlatformer;
  m.UpDirection = {0, -1};
  m.MaxSpeed = 6;
  // With a top speed of 6, an acceleration of 60 reaches it in 0.1 s, and a deceleration of 50
  // stops in 0.12 s.
  m.Accel = 60;
  m.Decel = 50;
  // In the air the rates become 36 and 30, so the same changes take about 0.17 s and 0.2 s.
  m.AirControl = 0.6f;
  m.GravityScale = 1;
  m.MaxFallSpeed = 20;
  m.JumpHeight = 2.2f;
  // Zero makes Service::jumpSpeed derive the speed from JumpHeight; a positive value here would
  // make JumpHeight meaningless.
  m.JumpSpeed = 0;
  m.JumpCut = 0.5f;
  m.CoyoteTime = 0.1f;
  m.JumpBuffer = 0.1f;
  m.MaxSlope = 45;
  m.StepHeight = 0.2f;
  m.SnapToGround = 0.2f;
  m.SafeMargin = 0.02f;
  m.MaxSlides = 4;
  // All bits are set. stepOne keeps the low 32 as the layer mask, so the character collides with
  // each layer.
  m.CollisionMask = -1;
  m.PushBodies = true;
  m.MovingPlatforms = true;
  m.PlatformOnLeave = LeaveKeep;
  m.ClimbTime = 0.3f;
  return m;
}

// Stores the input as X alone and clears Y. It is a state and not an event: the solver does not
// reset it, so a script has to call Move(0) to stop. Values beyond the range, infinities included,
// end at -1 or 1.
void Motion2D::Move(float x) {
  // NaN stays out of the input: it would reach the body through the velocity.
  st.move = {std::isnan(x) ? 0.f : std::clamp(x, -1.f, 1.f), 0};
}

// A vector with one bad component is dropped as a whole. The length is kept as given;
// Service::topDown shortens it when it exceeds 1.
void Motion2D::MoveDir(Vec2 dir) {
  if (!std::isfinite(dir.X) || !std::isfinite(dir.Y)) dir = {0, 0};
  st.move = dir;
}

// A new call replaces a running dash. Zero, a negative time and NaN all fail the comparison and
// store 0, which ends the dash.
void Motion2D::Dash(Vec2 velocity, float seconds) {
  st.dashVel = velocity;
  st.dashLeft = seconds > 0 ? seconds : 0;
}

// Calls add up until the next step takes the sum and clears it. A sum other than zero also breaks
// off a ledge climb.
void Motion2D::AddVelocity(Vec2 v) { st.addVel = st.addVel.Add(v); }
// Offsets add up as well. The sum is moved once and then cleared; a step that teleports, climbs or
// finds the node disabled discards it, so it cannot come out later as one large jump.
void Motion2D::AddDisplacement(Vec2 d) { st.disp = st.disp.Add(d); }

// Only a request: the body moves in the next stepOne, and of several calls before it the last one
// counts. That step also throws away other queued requests, such as a jump or a push, but keeps
// the move input.
void Motion2D::Teleport(Vec2 p) {
  st.teleport = true;
  st.teleportTo = p;
  // Cleared on each call so that a value left by an earlier request cannot carry the old velocity
  // to the new place.
  st.keepVel = false;
}

namespace {

// The body type's descriptor and its "type" field, looked up by name through the
// scene's registry (registered types, then script-defined ones).
struct motionBodyType {
  // Both pointers are set or both are null, which is why callers test the field alone.
  const schema::TypeDescriptor* type = nullptr;
  const schema::FieldDescriptor* field = nullptr;
};

// Gives an empty result when the scene, its registry, the type or the field is absent. Callers
// then leave the body alone, so a scene without the physics types is not an error here.
motionBodyType motionBody(scene::Scene* s) {
  if (!s || !s->Registry()) return {};
  const schema::TypeDescriptor* t = s->Registry()->ByName("physics.Body2D");
  if (!t) return {};
  const schema::FieldDescriptor* f = t->Field("type");
  if (!f) return {};
  return {t, f};
}

// Runs when the component is added and not afterwards. If the type is changed later, or the write
// below fails, the body stays as it is and validateMotion reports it.
void kinematicOnAdd(const module::AddContext& ctx, Motion2D*) {
  motionBodyType b = motionBody(ctx.Scene);
  // Both the type and the field are needed to address the property. The value written next, 1, is
  // the one validateMotion accepts as kinematic.
  if (!b.field) return;
  (void)ctx.Scene->SetProperty(ctx.Node, b.type->ID, b.field->ID, schema::Value{.Kind = schema::Kind::Enum, .I = 1});
}

}  // namespace

// Collects its findings independently, so one component can report both. The node's body type is
// read through the scene, the rest from the record itself.
std::vector<problems::Diagnostic> validateMotion(const module::ValidateContext& ctx, Motion2D* m) {
  std::vector<problems::Diagnostic> out;
  motionBodyType b = motionBody(ctx.Scene);
  if (b.field) {
    auto v = ctx.Scene->GetProperty(ctx.Node, b.type->ID, b.field->ID);
    // A property that cannot be read gives no finding; the complaint is about a body of the wrong
    // type, not about an absent one.
    if (v && v->I != 1)
      out.push_back(problems::Diagnostic{
          .Code = "GMP001",
          .Severity = problems::Error,
          .Message = "Motion 2D moves its body itself: set the Type of Rigid Body 2D to kinematic",
          .BlocksPlay = true});
  }
  // Service::jumpSpeed takes the root of 2 * g * scale * height, which is 0 for a scale of 0, so a
  // jump would start without upward speed. A height of 0 asks for no jump, and top-down mode has
  // none, so neither is reported.
  if (m->Mode == ModePlatformer && m->GravityScale == 0 && m->JumpSpeed == 0 && m->JumpHeight > 0)
    out.push_back(problems::Diagnostic{
        .Code = "GMP002",
        .Severity = problems::Error,
        .Message = "Motion 2D: with Gravity Scale 0 the jump speed cannot come from Jump Height, set Jump Speed"});
  return out;
}

// Registers in order: the two enums, the component with its docs, its hooks and script methods,
// and last the signals, whose handles go into mod.sig for the service.
errs::Status registerMotion(module::Registry& r, Module& mod) {
  {
    // Errors are collected first, so a failure of both enums is reported in one joined error. The
    // function then returns before the component is declared.
    std::vector<errs::Error> failed;
    if (auto ok = module::Enum<Mode>(r, "gameplay.MotionMode", {{"platformer", 0}, {"topDown", 1}}); !ok)
      failed.push_back(ok.error());
    // The numbers are tied to LeaveMode, on which Service::finish branches; renumbering one side
    // alone would change what a stored choice does.
    if (auto ok = module::Enum<LeaveMode>(r, "gameplay.PlatformLeave", {{"keep", 0}, {"drop", 1}, {"add", 2}}); !ok)
      failed.push_back(ok.error());
    if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  }
  // FieldDoc, Runtime and Bitset address fields by the names given in vorn_fields. The Runtime
  // list repeats the nine fields tagged category=Runtime there, so a new runtime field belongs in
  // both places.
  auto b = module::Component<Motion2D>(
      r, schema::Name("gameplay.Motion2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Moves a kinematic Body2D by casting its colliders: walking, jumping, slopes, steps and moving "
                  "platforms, or free top-down movement. Call Move and Jump from a script; the controller acts on the "
                  "next fixed step."),
      schema::FieldDoc("mode", "platformer walks on floors under gravity; topDown moves freely in the plane."),
      schema::FieldDoc("upDirection", "Up for floors, jumps and gravity. (0, -1) is up on screen."),
      schema::FieldDoc("maxSpeed", "Top speed in units per second."),
      schema::FieldDoc("accel", "How fast the speed grows towards the target, units per second squared."),
      schema::FieldDoc("decel", "How fast the speed falls without input, in units per second squared."),
      schema::FieldDoc("airControl",
                       "Share of Accel and Decel available in the air: 0 cannot steer, 1 steers as on the ground."),
      schema::FieldDoc("gravityScale", "Multiplies the physics gravity; 0 turns gravity off for the character."),
      schema::FieldDoc("maxFallSpeed", "Fastest fall in units per second. 0 is unlimited."),
      schema::FieldDoc("jumpHeight", "Height of a full jump in units; sets the jump speed unless Jump Speed is set."),
      schema::FieldDoc("jumpSpeed", "Upward speed of a jump. 0 derives it from Jump Height and gravity."),
      schema::FieldDoc("jumpCutMultiplier", "Upward speed is multiplied by this when the jump button is released early."),
      schema::FieldDoc("coyoteTime", "Seconds after leaving a ledge during which a jump still works."),
      schema::FieldDoc("jumpBuffer", "Seconds a jump pressed in the air is remembered until landing."),
      schema::FieldDoc("maxSlope", "Steepest floor in degrees; steeper surfaces are walls."),
      schema::FieldDoc("stepHeight",
                       "Steps up to this height, in units, are climbed without jumping. 0 never steps up."),
      schema::FieldDoc("snapToGround",
                       "Keeps the character on slopes and steps down by up to this distance, in units. 0 never snaps."),
      schema::FieldDoc("safeMargin", "Gap in units kept to surfaces so casts never start inside them."),
      schema::FieldDoc("maxSlides", "How many surfaces one step may slide along."),
      schema::FieldDoc("collisionMask", "Layers the character collides with."),
      schema::FieldDoc("pushBodies", "Moves through dynamic bodies and pushes them instead of stopping at them."),
      schema::FieldDoc("movingPlatforms", "Carries the character with the body it stands on."),
      schema::FieldDoc("platformOnLeave",
                       "keep keeps the platform's velocity after leaving it, drop loses it, add keeps only its "
                       "horizontal part."),
      schema::FieldDoc("faceMovement", "topDown: turns the node towards the movement."),
      schema::FieldDoc("dashGravity", "Applies gravity during a dash."),
      schema::FieldDoc("ledgeClimb",
                       "platformer: in the air, moving into a wall whose top is at most this far above the feet "
                       "climbs onto it. 0 never climbs."),
      schema::FieldDoc("climbTime", "Seconds a ledge climb takes: rising, then stepping onto the ledge."),
      schema::FieldDoc("velocity", "Velocity in units per second."),
      schema::FieldDoc("grounded", "Whether the character stands on a floor."),
      schema::FieldDoc("onWall", "Whether the character touched a wall in the last step."),
      schema::FieldDoc("onCeiling", "Whether the character touched a ceiling in the last step."),
      schema::FieldDoc("wallNormal", "Normal of the last wall touched."),
      schema::FieldDoc("floorNormal", "Normal of the floor under the character."),
      schema::FieldDoc("floorAngle", "Slope of the floor in degrees."),
      schema::FieldDoc("groundBody", "Body the character stands on."),
      schema::FieldDoc("climbing", "Whether the character is climbing onto a ledge."),
      schema::Runtime("velocity", "grounded", "onWall", "onCeiling", "wallNormal", "floorNormal", "floorAngle",
                      "groundBody", "climbing"),
      schema::Bitset("collisionMask", "physics", "layers"));
  // Body2D is required because the solver reads its pose and moves it; the colliders are a
  // suggestion, though they are what the casts sweep.
  b.Requires("physics.Body2D")
      .Suggests("physics.CapsuleCollider2D", "physics.BoxCollider2D")
      .Category("Gameplay")
      .Display("Motion 2D")
      .Icon("gameplay.motion")
      .NodeIcon(75)
      .Default(DefaultMotion)
      .Validate(validateMotion)
      .OnAdd(kinematicOnAdd);
  // The lambdas forward to the Motion2D method of the same name. Calls such as Move, Dash or
  // Teleport just fill the component's private state, which stepOne uses at the next fixed step,
  // so a script does not see the body move at once.
  b.Proc1<float>(
       "Move", [](bind::Ctx&, Motion2D* m, float x) { m->Move(x); },
       bind::Doc("Move sets the horizontal input, -1..1; it stays until the next Move."), bind::Params("x"))
      .Proc1<Vec2>(
          "MoveDir", [](bind::Ctx&, Motion2D* m, Vec2 d) { m->MoveDir(d); },
          bind::Doc("MoveDir sets the top-down input; a longer vector is cut to length 1."), bind::Params("dir"))
      .Proc0(
          "Jump", [](bind::Ctx&, Motion2D* m) { m->Jump(); },
          bind::Doc("Jump jumps on the next step if grounded, within coyote time or later within the jump buffer."))
      .Proc0(
          "JumpReleased", [](bind::Ctx&, Motion2D* m) { m->JumpReleased(); },
          bind::Doc("JumpReleased cuts a rising jump by Jump Cut Multiplier."))
      .Proc2<Vec2, float>(
          "Dash", [](bind::Ctx&, Motion2D* m, Vec2 v, float s) { m->Dash(v, s); },
          bind::Doc("Dash moves at a fixed velocity for some seconds."), bind::Params("velocity", "seconds"))
      .Proc1<Vec2>(
          "AddVelocity", [](bind::Ctx&, Motion2D* m, Vec2 v) { m->AddVelocity(v); },
          bind::Doc("AddVelocity adds a push once, for knockback."), bind::Params("velocity"))
      .Proc1<Vec2>(
          "AddDisplacement", [](bind::Ctx&, Motion2D* m, Vec2 d) { m->AddDisplacement(d); },
          bind::Doc("AddDisplacement moves by an offset in world units on the next step, through walls and slopes "
                    "like a move, without changing the velocity; root motion of an Animator uses it."),
          bind::Params("offset"))
      .Proc0(
          "Stop", [](bind::Ctx&, Motion2D* m) { m->Stop(); }, bind::Doc("Stop zeroes the velocity and ends a dash."))
      .Proc1<Vec2>(
          "Teleport", [](bind::Ctx&, Motion2D* m, Vec2 p) { m->Teleport(p); },
          bind::Doc("Teleport moves to a position on the next step and resets velocity and state."),
          bind::Params("position"));
  // The handles are shared pointers kept in mod.sig. Service::postOne uses all six without testing
  // them one by one, so a signal added there must also be created here. The speed passed on is
  // never negative.
  mod.sig.landed = std::make_shared<module::Signal1<float>>(b.template Signal1<float>(
      "Landed", "Landed fires when the character touches a floor, with the falling speed.", {"speed"}));
  mod.sig.left = std::make_shared<module::Signal0>(
      b.Signal0("LeftGround", "LeftGround fires when the character walks off a floor without jumping."));
  mod.sig.jumped = std::make_shared<module::Signal0>(b.Signal0("Jumped", "Jumped fires when a jump starts."));
  // Carries the wall's normal as it was at first touch; sliding on along the wall does not fire
  // again.
  mod.sig.wall = std::make_shared<module::Signal1<Vec2>>(
      b.template Signal1<Vec2>("HitWall", "HitWall fires when the character starts touching a wall.", {"normal"}));
  mod.sig.ceiling = std::make_shared<module::Signal0>(
      b.Signal0("HitCeiling", "HitCeiling fires when the character bumps into a ceiling."));
  mod.sig.climbed = std::make_shared<module::Signal0>(
      b.Signal0("Climbed", "Climbed fires when the character starts climbing onto a ledge."));
  // The builder's error is read after the last declaration, so mod.sig is already filled when
  // registration fails here.
  if (b.Err()) return std::unexpected(b.Err());
  return {};
}

}  // namespace vorn::modules::gameplay
