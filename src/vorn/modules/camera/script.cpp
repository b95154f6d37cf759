// "vorn/camera": the script surface of the world's camera service: active cameras, the
// override with blends and cuts, trauma, the main output's poses and conversions between
// output pixels and world units, and the awaitable Blend handle with its Completed signal.
#include "vorn/engine/world.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::modules::camera {

namespace bind = vorn::script::bind;
namespace abi = vorn::script::abi;

// Exposes the camera service to scripts. Nothing is cached here: each call finds the service of
// its own world through Of, so one binding serves every world. Without a service most calls answer
// with a neutral value or do nothing, while BlendTo and Cut, which go through force, fail. A Blend
// is only a 64-bit key, and the service decides whether it still runs.
void Pose::vorn_fields(schema::FieldList<Pose>& f) {
  VORN_FIELD(Position);
  VORN_FIELD(Rotation);
  VORN_FIELD(Zoom);
}

namespace camscript_detail {

// The host key of the script handle type Blend.
struct blendKey {
  // 0 is the nil handle: it stands for no blend, and waiting on it does not hold a script up.
  uint64_t V = 0;
};

// The world's camera service; records the failure of a call that needs one.
Service* need(bind::Ctx& c) {
  Service* s = Of(c.World);
  // Fail only records the error; the caller still gets null and has to return by itself.
  if (!s) c.Fail("cameras run only during Play");
  return s;
}

// Both a missing service and a refusal by BlendTo end as a script failure with a zero key. A zero
// key without a failure means that there is no blend to wait for.
blendKey force(bind::Ctx& c, NodeHandle v, float seconds, bool cut) {
  Service* s = need(c);
  if (!s) return {};
  auto k = s->BlendTo(v, seconds, cut);
  if (!k) {
    c.Fail(k.error().Text());
    return {};
  }
  return {*k};
}

}  // namespace camscript_detail

namespace csd = camscript_detail;

void installScript(bind::Module& b) {
  using csd::blendKey;
  bind::Struct<Pose>(
      b, "Pose",
      bind::Doc("Pose is a camera position in world units, a rotation in radians and a zoom in pixels per unit."));
  // The two lambdas wrap and unwrap the raw handle value without changing it, so a key from the
  // service comes back to it intact.
  bind::Handle<blendKey>(
      b, "Blend", true, [](uint64_t v) { return blendKey{v}; }, [](const blendKey& k) { return k.V; },
      bind::Doc("Blend is a running blend between virtual cameras. yield b waits until it ends; a nil blend is done."));

  // Without a service the zero handle is returned, which a script sees as nil.
  bind::Func0<NodeHandle>(
      b, "Active",
      [](bind::Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->Active("") : NodeHandle{};
      },
      bind::Doc("Active returns the virtual camera that drives the main output, or nil."));
  bind::Func1<std::string, NodeHandle>(
      b, "ActiveOn",
      [](bind::Ctx& c, std::string output) {
        Service* s = Of(c.World);
        return s ? s->Active(output) : NodeHandle{};
      },
      bind::Doc("ActiveOn returns the virtual camera that drives the named output."), bind::Params("output"));
  // Passes cut as false, so that 0 seconds can mean the camera's own Blend Time.
  bind::Func2<NodeHandle, float, blendKey>(
      b, "BlendTo", [](bind::Ctx& c, NodeHandle v, float seconds) { return csd::force(c, v, seconds, false); },
      bind::Doc("BlendTo makes vc active over priorities and blends to it; seconds 0 uses its Blend Time. Release "
                "hands control back to priorities."),
      bind::Params("camera", "seconds"), bind::Example("yield camera.BlendTo(BossCam, 1.5)"));
  // The same 0 seconds as a default blend, but cut is true and rules the blend out. The key is
  // dropped, as there is nothing to wait for; failures are still recorded by force.
  bind::Proc1<NodeHandle>(
      b, "Cut", [](bind::Ctx& c, NodeHandle v) { (void)csd::force(c, v, 0, true); },
      bind::Doc("Cut makes vc active at once, without a blend."), bind::Params("camera"));
  // Unlike BlendTo this does not fail without a service: the script gets key 0, which Done reports
  // as ended.
  bind::Func1<float, blendKey>(
      b, "Release",
      [](bind::Ctx& c, float seconds) {
        Service* s = Of(c.World);
        return blendKey{s ? s->Release("", seconds) : 0};
      },
      bind::Doc("Release ends BlendTo or Cut on the main output; priorities decide again, blending over seconds or "
                "the camera's Blend Time."),
      bind::Params("seconds"));
  bind::Proc1<float>(
      b, "Shake",
      [](bind::Ctx& c, float trauma) {
        if (Service* s = Of(c.World)) s->Shake("", trauma);
      },
      bind::Doc("Shake adds trauma to the main output; shake grows with trauma, which is capped at 1 and fades over "
                "time."),
      bind::Params("trauma"), bind::Example("camera.Shake(0.4)"));
  // The service makes an output of that name when there is none, so a shake can come before the
  // output's first camera.
  bind::Proc2<std::string, float>(
      b, "ShakeOn",
      [](bind::Ctx& c, std::string output, float trauma) {
        if (Service* s = Of(c.World)) s->Shake(output, trauma);
      },
      bind::Doc("ShakeOn adds trauma to the named output."), bind::Params("output", "trauma"));
  // Only looks the output up; asking does not make one.
  bind::Func0<float>(
      b, "Trauma",
      [](bind::Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->Trauma("") : 0.0f;
      },
      bind::Doc("Trauma returns the current trauma of the main output, 0 to 1."));
  bind::Func0<Pose>(
      b, "LogicalPose",
      [](bind::Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->Logical("") : Pose{};
      },
      bind::Doc("LogicalPose returns the pose of the main output without shake and pixel snapping."));
  bind::Func0<Pose>(
      b, "RenderPose",
      [](bind::Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->Render("") : Pose{};
      },
      bind::Doc("RenderPose returns the pose the main output was drawn with in the last frame."));
  // Without a service or a drawn view the point comes back unchanged: (1, 2) stays (1, 2). A
  // script that converts in Ready, before the first draw, gets its input back.
  bind::Func1<mathx::Vec2, mathx::Vec2>(
      b, "ScreenToWorld",
      [](bind::Ctx& c, mathx::Vec2 p) {
        Service* s = Of(c.World);
        if (!s) return p;
        auto [v, ok] = s->View("");
        return ok ? v.ScreenToWorld(p) : p;
      },
      bind::Doc("ScreenToWorld converts output pixels to world units with the last drawn view of the main output."),
      bind::Params("point"));
  // Falls back like ScreenToWorld, so a round trip through both is consistent even with no view.
  bind::Func1<mathx::Vec2, mathx::Vec2>(
      b, "WorldToScreen",
      [](bind::Ctx& c, mathx::Vec2 p) {
        Service* s = Of(c.World);
        if (!s) return p;
        auto [v, ok] = s->View("");
        return ok ? v.WorldToScreen(p) : p;
      },
      bind::Doc("WorldToScreen converts world units to output pixels with the last drawn view of the main output."),
      bind::Params("point"));

  // Must be the name that BlendTypeKey uses, since the hub's probe is registered under that key.
  bind::Module& h = b.Registry().HandleMethods("vorn/camera.Blend");
  // No service counts as ended, so a script that loops until Done does not hang; Running answers
  // false in the same case.
  bind::Func1<blendKey, bool>(
      h, "Done",
      [](bind::Ctx& c, blendKey k) {
        Service* s = Of(c.World);
        return !s || s->BlendDone(k.V);
      },
      bind::Doc("Done reports whether the blend ended, was replaced or is nil."));
  bind::Func1<blendKey, bool>(
      h, "Running",
      [](bind::Ctx& c, blendKey k) {
        Service* s = Of(c.World);
        return s && s->blendAlive(k.V);
      },
      bind::Doc("Running is the opposite of Done."));
  // Harmless on a blend that has already ended: Completed is not sent a second time.
  bind::Proc1<blendKey>(
      h, "Stop",
      [](bind::Ctx& c, blendKey k) {
        if (Service* s = Of(c.World)) s->StopBlend(k.V);
      },
      bind::Doc("Stop ends the blend at the target camera."));
  // The single Bool is the finished flag named in the parameters; type and name have to stay in
  // step.
  bind::Signal(h, "Completed", {abi::T(abi::Kind::Bool)},
               bind::Doc("Completed runs once when the blend ends: finished is false after Stop or when another "
                         "camera became active first."),
               bind::Params("finished"));
}

}  // namespace vorn::modules::camera
