// The camera components: records, new values, the editor's checks, their declarations in
// the type registry with the component script methods, and the "Follow Camera" template.
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::camera {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace bind = vorn::script::bind;

// Declares the camera components to the schema, the editor and scripts. The vorn_fields functions
// give the record members their names and limits, the Default functions supply starting values,
// and the validate functions return warnings about a node's setup. registerTypes joins these: it
// declares the enum, then the components with their texts, checks and script methods, then the
// "Follow Camera" template, and returns the components' errors together. Script methods keep no
// state of their own; they look up the world's Service and pass it the receiving node.
void VirtualCamera2D::vorn_fields(schema::FieldList<VirtualCamera2D>& f) {
  VORN_FIELD(Priority, "priority");
  VORN_FIELD(Output, "output");
  VORN_FIELD(Zoom, "zoom,min=0");
  VORN_FIELD(BlendTime, "blendTime,min=0");
  VORN_FIELD(BlendCurve, "blendCurve");
  VORN_FIELD(TimeDomain, "timeDomain");
  VORN_FIELD(UseBounds, "useBounds");
  VORN_FIELD(Bounds, "bounds");
  VORN_FIELD(SnapToPixels, "snapToPixels");
}

// The quoted names are also the keys of the FieldDoc texts in registerTypes, so a rename has to
// change both places. A minimum of 0 leaves 0 usable, which has a meaning of its own here:
// smoothing at once, never snapping.
void CameraFollow2D::vorn_fields(schema::FieldList<CameraFollow2D>& f) {
  VORN_FIELD(Target, "target");
  VORN_FIELD(Deadzone, "deadzone");
  VORN_FIELD(Damping, "damping");
  VORN_FIELD(Lookahead, "lookahead");
  VORN_FIELD(MaxLookahead, "maxLookahead");
  VORN_FIELD(LookaheadSmoothing, "lookaheadSmoothing,min=0");
  VORN_FIELD(SnapDistance, "snapDistance,min=0");
}

void CameraShake2D::vorn_fields(schema::FieldList<CameraShake2D>& f) {
  VORN_FIELD(Decay, "decay,min=0");
  VORN_FIELD(MaxOffset, "maxOffset");
  VORN_FIELD(MaxAngle, "maxAngle,min=0");
  VORN_FIELD(Frequency, "frequency,min=0");
  // A power below 1 would enlarge small hits instead of softening them: 0.25^0.5 is 0.5, while
  // 0.25^2 is 0.0625.
  VORN_FIELD(Exponent, "exponent,min=1");
}

void CameraZone2D::vorn_fields(schema::FieldList<CameraZone2D>& f) {
  VORN_FIELD(Target, "target");
  VORN_FIELD(Camera, "camera");
  VORN_FIELD(Priority, "priority");
  VORN_FIELD(Zoom, "zoom,min=0");
  VORN_FIELD(UseBounds, "useBounds");
  VORN_FIELD(Bounds, "bounds");
  VORN_FIELD(Area, "area");
}

void CameraBrain2D::vorn_fields(schema::FieldList<CameraBrain2D>& f) { VORN_FIELD(Output, "output"); }

// Members not set here keep their initial values. Zoom 0 therefore leaves the zoom of the Camera
// 2D in place, and the empty Output means the main output.
VirtualCamera2D DefaultVirtual() {
  VirtualCamera2D v{};
  v.BlendTime = 0.5f;
  v.BlendCurve.Ease = core::curve::Easing::InOutQuad;
  v.TimeDomain = TimeDomain::Unscaled;
  return v;
}

CameraFollow2D DefaultFollow() {
  CameraFollow2D f{};
  // Fractions of the view as x, y, width, height: a box from 0.4 to 0.6 on both axes, centred in
  // the view.
  f.Deadzone = {0.4f, 0.4f, 0.2f, 0.2f};
  f.Damping = {6, 6};
  // Seconds of velocity, so a target moving at 8 units per second is led by 2 units; the cap of 3
  // is reached at 12 units per second. The 0 turns vertical lookahead off.
  f.Lookahead = {0.25f, 0};
  f.MaxLookahead = {3, 1};
  f.LookaheadSmoothing = 3;
  f.SnapDistance = 20;
  return f;
}

CameraShake2D DefaultShake() {
  CameraShake2D s{};
  // Full trauma fades in 1 / 1.5, about 0.67 s.
  s.Decay = 1.5f;
  s.MaxOffset = {0.5f, 0.5f};
  s.MaxAngle = 0.05f;
  s.Frequency = 25;
  // With the square, trauma 0.5 gives a quarter of the maximum: at most 0.125 units of offset.
  s.Exponent = 2;
  return s;
}

CameraZone2D DefaultZone() {
  CameraZone2D z{};
  // Above the priority 0 a new virtual camera starts with, so a fresh zone can lift its camera
  // over those.
  z.Priority = 10;
  // Centred on the node: x from -4 to 4, y from -3 to 3.
  z.Area = {-4, -3, 8, 6};
  return z;
}

// ---- checks ---------------------------------------------------------------------------------

namespace {

problems::Diagnostic camWarn(const char* code, const char* msg) {
  return problems::Diagnostic{.Code = code, .Severity = problems::Warning, .Message = msg};
}

// Written as a negated "greater than" so that NaN counts as no area, along with zero and negative
// sides. A plain W <= 0 would let NaN through.
bool camNoArea(const mathx::Rect& r) { return !(r.W > 0) || !(r.H > 0); }

}  // namespace

// Bounds are checked only while UseBounds is on. The test agrees with vcPose, which skips the
// clamp unless both sides are positive.
std::vector<problems::Diagnostic> validateVirtual(scene::Scene&, NodeHandle, const VirtualCamera2D& c) {
  std::vector<problems::Diagnostic> out;
  if (c.UseBounds && camNoArea(c.Bounds))
    out.push_back(camWarn("CAM003", "Virtual Camera 2D: Bounds has no area, the camera is not clamped"));
  return out;
}

// n is the node that carries the record. The two checks are independent, so a new follow on a bare
// node reports both, CAM001 first.
std::vector<problems::Diagnostic> validateFollow(scene::Scene& s, NodeHandle n, const CameraFollow2D& c) {
  std::vector<problems::Diagnostic> out;
  if (!scene::Has<VirtualCamera2D>(s, n))
    out.push_back(camWarn("CAM001", "Camera Follow 2D needs a Virtual Camera 2D on the same node"));
  if (c.Target.IsZero()) out.push_back(camWarn("CAM004", "Camera Follow 2D has no Target"));
  return out;
}

// The record stays unnamed because its values do not matter here, just what else sits on the node.
std::vector<problems::Diagnostic> validateShake(scene::Scene& s, NodeHandle n, const CameraShake2D&) {
  std::vector<problems::Diagnostic> out;
  if (!scene::Has<VirtualCamera2D>(s, n))
    out.push_back(camWarn("CAM001", "Camera Shake 2D needs a Virtual Camera 2D on the same node"));
  return out;
}

std::vector<problems::Diagnostic> validateZone(scene::Scene& s, NodeHandle n, const CameraZone2D& c) {
  std::vector<problems::Diagnostic> out;
  // Either way of naming a camera is enough: the Camera reference, or a virtual camera beside the
  // zone.
  if (c.Camera.IsZero() && !scene::Has<VirtualCamera2D>(s, n))
    out.push_back(camWarn("CAM002", "Camera Zone 2D needs a Camera or a Virtual Camera 2D on the same node"));
  // CAM003 covers both rectangles of a zone, so one zone can report it twice; the message tells
  // them apart.
  if (camNoArea(c.Area)) out.push_back(camWarn("CAM003", "Camera Zone 2D: Area has no size, the zone never triggers"));
  if (c.UseBounds && camNoArea(c.Bounds)) out.push_back(camWarn("CAM003", "Camera Zone 2D: Bounds has no area"));
  return out;
}

// Setup step of the template. Types are looked up by name, and a name the registry does not know
// is skipped, so the node may end up with fewer components. A scene without a registry is left
// unchanged.
void followCamera(scene::Scene& s, NodeHandle n) {
  const schema::Registry* reg = s.Registry();
  if (!reg) return;
  // The virtual camera comes before the follow, which requires it.
  for (const char* name : {"engine.Camera2D", "camera.VirtualCamera2D", "camera.CameraFollow2D"})
    if (const schema::TypeDescriptor* t = reg->ByName(name)) module::Ensure(s, n, *t);
}

// ---- declarations -----------------------------------------------------------------------------

namespace {

// Adapts a typed check to the registry's callback. The lambda copies the function pointer, so it
// stays usable after camCheck returns. Without a scene it reports nothing, since the checks need
// one to look up neighbouring components; rec must point to a record.
template <class T>
auto camCheck(std::vector<problems::Diagnostic> (*fn)(scene::Scene&, NodeHandle, const T&)) {
  return [fn](const module::ValidateContext& c, T* rec) {
    return c.Scene ? fn(*c.Scene, c.Node, *rec) : std::vector<problems::Diagnostic>{};
  };
}

}  // namespace

errs::Status registerTypes(module::Registry& r) {
  // Declared ahead of VirtualCamera2D, which has a field of this type. A failure here ends
  // registration at once, unlike component errors, which are collected.
  if (auto ok = module::Enum<TimeDomain>(r, "camera.TimeDomain", {{"unscaled", 0}, {"game", 1}}); !ok) return ok;
  const auto space = schema::Space(schema::SpaceKind::TwoD);
  std::vector<errs::Error> failed;

  auto vc = module::Component<VirtualCamera2D>(
      r, schema::Name("camera.VirtualCamera2D"), space,
      schema::Doc("A camera pose the brain can pick. The highest priority wins; switching blends from the current "
                  "view."),
      schema::FieldDoc("priority", "The enabled virtual camera with the highest priority drives its output."),
      schema::FieldDoc("output", "Output this camera drives. Empty is the main output; a Camera 2D picks another one "
                                 "with Camera Output Selector 2D."),
      schema::FieldDoc("zoom", "Pixels per world unit while this camera is active. 0 keeps the zoom of the Camera 2D."),
      schema::FieldDoc("blendTime", "Seconds to blend into this camera when it becomes active. 0 cuts."),
      schema::FieldDoc("blendCurve", "Shape of the blend; its time range is stretched over Blend Time."),
      schema::FieldDoc("timeDomain", "unscaled blends and shakes in real time, also during hit-stop and pause; game "
                                     "follows the time scale."),
      schema::FieldDoc("useBounds", "Keeps the visible area inside Bounds."),
      schema::FieldDoc("bounds", "World rectangle the view stays inside. A smaller area centres the view on it."),
      schema::FieldDoc("snapToPixels",
                       "Rounds the final position to whole screen pixels. pixelPerfect cameras already do this."));
  // Follow is suggested and not required: a virtual camera without one takes its position from its
  // node.
  vc.Suggests("camera.CameraFollow2D").Category("Camera").Display("Virtual Camera 2D").Icon("comp.vcam");
  vc.NodeIcon(90).Default(DefaultVirtual).Validate(camCheck<VirtualCamera2D>(validateVirtual));
  vc.Method0<bool>(
      "IsActive",
      [](bind::Ctx& c, VirtualCamera2D*) {
        // Edit worlds have no camera service, so Of can return null and the method then answers
        // false.
        Service* s = Of(c.World);
        // The service works by node, so the receiver is passed on and the record pointer goes
        // unused.
        return s && s->IsActive(c.Recv);
      },
      bind::Doc("IsActive reports whether this virtual camera drives its output now."));

  auto fo = module::Component<CameraFollow2D>(
      r, schema::Name("camera.CameraFollow2D"), space,
      schema::Doc("Moves its virtual camera after Target, with a deadzone, damping and lookahead."),
      schema::FieldDoc("target", "Node to follow; its interpolated position is used."),
      schema::FieldDoc("deadzone", "Area of the view, in 0..1 of its width and height, where the target moves without "
                                   "moving the camera."),
      schema::FieldDoc("damping", "How fast the camera catches up, per second on each axis. 0 follows rigidly."),
      schema::FieldDoc("lookahead", "Seconds of target velocity the camera looks ahead on each axis."),
      schema::FieldDoc("maxLookahead", "Largest lookahead in world units on each axis. 0 is unlimited."),
      schema::FieldDoc("lookaheadSmoothing", "How fast the lookahead changes, per second. 0 changes at once."),
      schema::FieldDoc("snapDistance",
                       "A target jump longer than this, in world units, moves the camera at once. 0 never snaps."));
  fo.Requires("camera.VirtualCamera2D").Category("Camera").Display("Camera Follow 2D").Icon("comp.follow");
  fo.Default(DefaultFollow).Validate(camCheck<CameraFollow2D>(validateFollow));
  fo.Proc0(
      "Snap",
      [](bind::Ctx& c, CameraFollow2D*) {
        // Without a service the call does nothing, so scripts need no check of their own.
        if (Service* s = Of(c.World)) s->Snap(c.Recv);
      },
      bind::Doc("Snap moves the camera onto the target at once, for example after a teleport."));

  auto sh = module::Component<CameraShake2D>(
      r, schema::Name("camera.CameraShake2D"), space,
      schema::Doc("Tunes the shake of its virtual camera. Shake grows with trauma and fades over time."),
      schema::FieldDoc("decay", "Trauma lost per second."),
      schema::FieldDoc("maxOffset", "Largest offset in world units at full trauma."),
      schema::FieldDoc("maxAngle", "Largest rotation in radians at full trauma."),
      schema::FieldDoc("frequency", "How fast the shake changes, in noise steps per second."),
      schema::FieldDoc("exponent", "Shake is trauma to this power: 2 keeps small hits subtle."));
  sh.Requires("camera.VirtualCamera2D").Category("Camera").Display("Camera Shake 2D").Icon("comp.shake");
  sh.Default(DefaultShake).Validate(camCheck<CameraShake2D>(validateShake));
  sh.Proc1<float>(
      "Add",
      [](bind::Ctx& c, CameraShake2D*, float trauma) {
        // Trauma belongs to the output and not to this component, so cameras that share an output
        // share the shake as well.
        if (Service* s = Of(c.World)) s->ShakeNode(c.Recv, trauma);
      },
      bind::Doc("Add adds trauma to the output of this camera; trauma is capped at 1."), bind::Params("trauma"));

  auto zo = module::Component<CameraZone2D>(
      r, schema::Name("camera.CameraZone2D"), space,
      schema::Doc("While Target is inside Area, Camera gets Priority and the zone's zoom and bounds."),
      schema::FieldDoc("target", "Node that triggers the zone. Empty uses the follow target of the zone's camera."),
      schema::FieldDoc("camera", "Virtual camera the zone activates. Empty uses the one on this node."),
      schema::FieldDoc("priority", "Priority of the camera while the target is inside."),
      schema::FieldDoc("zoom", "Zoom while the zone is in effect. 0 keeps the camera's zoom."),
      schema::FieldDoc("useBounds", "Replaces the camera's bounds while the zone is in effect."),
      schema::FieldDoc("bounds", "World rectangle used instead of the camera's bounds."),
      schema::FieldDoc("area", "Trigger rectangle in this node's space."));
  // No Requires here: the zone may point to a virtual camera on another node. validateZone warns
  // when it has neither.
  zo.Category("Camera").Display("Camera Zone 2D").Icon("comp.zone");
  zo.Default(DefaultZone).Validate(camCheck<CameraZone2D>(validateZone));

  // No Default is set, so a new selector has an empty Output. That picks the main output, the same
  // as having no selector at all.
  auto br = module::Component<CameraBrain2D>(
      r, schema::Name("camera.CameraBrain2D"), space,
      schema::Doc("Picks which output of virtual cameras drives this Camera 2D. Without it the camera shows the main "
                  "output."),
      schema::FieldDoc("output", "Output name; virtual cameras with the same Output drive this camera."));
  br.Category("Camera").Display("Camera Output Selector 2D").SearchAliases("Camera Brain 2D", "Мозг камеры 2D");
  br.Icon("comp.camera2d");

  module::TemplateDesc t{};
  t.ID = "camera.follow";
  t.Name = "Follow Camera";
  t.Category = "Camera";
  t.Icon = "comp.follow";
  t.Space = schema::SpaceKind::TwoD;
  t.Setup = followCamera;
  r.Template(std::move(t));

  // The loop variable is a copy, since elements of an initializer list are const; the move empties
  // that copy. Collecting first lets one run report the errors of several components.
  for (errs::Error e : {vc.Err(), fo.Err(), sh.Err(), zo.Err(), br.Err()})
    if (e) failed.push_back(std::move(e));
  if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  return {};
}

}  // namespace vorn::modules::camera
