// The script libraries vorn/tween, vorn/timer and vorn/action: thin layers over the
// world's tween Service. Creating calls fault outside Play; handle methods answer as for
// a finished object when there is no service.
#include <string>

#include "vorn/engine/world.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::tween {

namespace bind = vorn::script::bind;
namespace abi = vorn::script::abi;
namespace errs = vorn::core::errs;
namespace cv = vorn::core::curve;
using bind::Ctx;
using bind::Doc;
using bind::Example;
using bind::Params;

namespace tweenscript {

// The host key types of the three handle types: one host type per script handle type.
struct timerRef {
  // Both numbers are zero by default; that empty reference is what the creating functions return
  // after a fault.
  uint32_t Index = 0;
  uint32_t Gen = 0;
  Handle h() const { return Handle{Index, Gen}; }
};
// It has the same fields as timerRef but is a separate C++ type, so the bindings can tell an
// action from a timer at compile time. h() turns it back into the plain Handle that the Service
// takes.
struct actionRef {
  uint32_t Index = 0;
  uint32_t Gen = 0;
  Handle h() const { return Handle{Index, Gen}; }
};
timerRef timerOf(Handle h) { return timerRef{h.Index, h.Gen}; }
actionRef actionOf(Handle h) { return actionRef{h.Index, h.Gen}; }

// Used by the functions that create something. Fail records the fault but callers still go on, so
// they have to test for null and return an empty handle. Methods on existing handles call Of
// directly and raise no fault when the service is absent.
Service* scriptService(Ctx& c) {
  Service* s = Of(c.World);
  if (!s) c.Fail("tweens and timers run only during Play");
  return s;
}

// Turns a refusal by the service into a script fault with the same text. The script gets an empty
// handle in that case.
Handle made(Ctx& c, const errs::Result<Handle>& r) {
  if (r) return *r;
  c.Fail(r.error().Text());
  return Handle{};
}

// The counterpart of made for calls that return just a status; the action methods use it for each
// step they add.
void added(Ctx& c, const errs::Status& st) {
  if (!st) c.Fail(st.error().Text());
}

// Keeps the low 32 bits instead of clamping. Small counts and -1, the mark for endless repeats,
// pass unchanged, while 4294967297 becomes 1 and 3000000000 becomes -1294967296.
int32_t low32(int64_t n) { return int32_t(uint32_t(uint64_t(n))); }

// A creating function of vorn/tween for a target of type V.
template <class V>
void to(bind::Module& m, const char* name,
        errs::Result<Handle> (Service::*op)(NodeHandle, std::string_view, V, float, const Options&), const char* doc,
        const char* example) {
  // V picks the Service overload and the script parameter type together. The lambda copies the
  // member pointer op, because it runs long after this function has returned.
  bind::Func5<NodeHandle, std::string, V, float, cv::Easing, Handle>(
      m, name,
      [op](Ctx& c, NodeHandle n, std::string path, V to, float dur, cv::Easing ease) {
        Service* s = scriptService(c);
        if (!s) return Handle{};
        // The service receives path as a view of the lambda's own string, which is valid only
        // during this call.
        return made(c, (s->*op)(n, path, to, dur, Options{.Ease = ease}));
      },
      Doc(doc), Params("node", "path", "to", "duration", "ease"), Example(example));
}

}  // namespace tweenscript

using tweenscript::actionRef;
using tweenscript::timerRef;

void installTween(bind::Module& m) {
  using namespace tweenscript;
  // Scripts hold a tween as one 64-bit key. The two lambdas convert between that key and the
  // Handle, and each has to undo the other.
  bind::Handle<Handle>(
      m, "Tween", true, [](uint64_t k) { return HandleOf(k); }, [](const Handle& h) { return h.Key(); },
      Doc("Tween animates one property of a node. A finished, stopped or nil tween reads as done; yield t waits until "
          "it ends."));
  // Each of these calls names its value type explicitly, and this must match the parameter of the
  // Service method that is passed.
  to<float>(m, "ToFloat", &Service::ToFloat,
            "ToFloat animates a float or int property, or one lane of a vector or color.\nPaths: Component.Field, "
            "Component.Field.a, transform.rotation, script/Name.Field.",
            "tween.ToFloat(node, \"SpriteRenderer.Tint.a\", 0, 0.3, curve.OutQuad)");
  to<Vec2>(m, "ToVec2", &Service::ToVec2, "ToVec2 animates a Vec2 property.",
           "tween.ToVec2(node, \"transform.scale\", Vec2{1.2, 1.2}, 0.1, curve.OutBack)");
  to<Vec3>(m, "ToVec3", &Service::ToVec3, "ToVec3 animates a Vec3 property, such as the position of a 3D node.",
           "tween.ToVec3(node, \"transform.position\", Vec3{0, 2, 0}, 1, curve.InOutSine)");
  to<core::mathx::Color>(m, "ToColor", &Service::ToColor, "ToColor animates a Color property.",
                         "tween.ToColor(node, \"SpriteRenderer.Tint\", HitTint, 0.2, curve.Linear)");
  to<core::mathx::Quat>(m, "ToQuat", &Service::ToQuat, "ToQuat turns a rotation along the short arc.",
                        "tween.ToQuat(node, \"transform.rotation\", math.QuatEuler(0, 1.57, 0), 0.5, curve.InOutCubic)");
  // Written out instead of using the to helper, since the property is fixed and there is no path
  // parameter.
  bind::Func4<NodeHandle, Vec2, float, cv::Easing, Handle>(
      m, "Position",
      [](Ctx& c, NodeHandle n, Vec2 to, float dur, cv::Easing ease) {
        Service* s = scriptService(c);
        if (!s) return Handle{};
        return made(c, s->Position(n, to, dur, Options{.Ease = ease}));
      },
      Doc("Position moves a 2D node to a local position."), Params("node", "to", "duration", "ease"),
      Example("yield tween.Position(node, Vec2{4, 0}, 0.5, curve.OutCubic)"));

  // The name joins the module path and the handle type registered above. The methods below are
  // bound to that type, with the tween as their first argument.
  bind::Module& h = m.Registry().HandleMethods("vorn/tween.Tween");
  bind::Func1<Handle, bool>(
      h, "Done",
      [](Ctx& c, Handle t) {
        Service* s = Of(c.World);
        // Without a service the answer is true, so script code that waits for the end of a tween
        // does not wait for something that cannot run.
        return !s || s->Done(t);
      },
      Doc("Done reports whether the tween finished, was stopped or is nil."));
  bind::Func1<Handle, bool>(
      h, "Running",
      [](Ctx& c, Handle t) {
        Service* s = Of(c.World);
        // Checks the service first, so that without one the result is false and remains the
        // opposite of Done.
        return s && s->Running(t);
      },
      Doc("Running is the opposite of Done."));
  bind::Proc1<Handle>(
      h, "Stop",
      [](Ctx& c, Handle t) {
        if (Service* s = Of(c.World)) s->Stop(t);
      },
      Doc("Stop ends the tween where it is; the property keeps its current value."));
  bind::Func2<Handle, float, Handle>(
      h, "Delay",
      [](Ctx& c, Handle t, float sec) {
        if (Service* s = Of(c.World)) s->SetDelay(t, sec);
        // The same handle goes back to the script, which is what allows chains such as
        // ToFloat(...).Delay(0.5).Loop(2).
        return t;
      },
      Doc("Delay waits before the tween starts; the start value is read when the delay ends. Call it right after "
          "creating the tween."),
      Params("seconds"), Example("tween.ToFloat(node, \"Light.Range\", 4, 1, curve.Linear).Delay(0.5)"));
  bind::Func2<Handle, int64_t, Handle>(
      h, "Loop",
      [](Ctx& c, Handle t, int64_t n) {
        // Loop and PingPong share SetLegs; the last argument tells whether the legs alternate. The
        // count goes through low32, so -1 arrives as -1.
        if (Service* s = Of(c.World)) s->SetLegs(t, low32(n), false);
        return t;
      },
      Doc("Loop plays the tween n times from the start; -1 repeats until Stop."), Params("count"));
  bind::Func2<Handle, int64_t, Handle>(
      h, "PingPong",
      [](Ctx& c, Handle t, int64_t n) {
        if (Service* s = Of(c.World)) s->SetLegs(t, low32(n), true);
        return t;
      },
      Doc("PingPong plays n legs, every second one backwards; 2 goes there and back, -1 repeats until Stop."),
      Params("legs"));
  bind::Func1<Handle, Handle>(
      h, "Unscaled",
      [](Ctx& c, Handle t) {
        if (Service* s = Of(c.World)) s->SetUnscaled(t, true);
        return t;
      },
      Doc("Unscaled runs the tween in real time, also while the game is paused."));
  bind::Func2<Handle, bind::Curve, Handle>(
      h, "Curve",
      [](Ctx& c, Handle t, bind::Curve cvv) {
        // The curve is resolved before the service is looked up, so a curve that cannot be
        // resolved faults even outside Play. The tween then keeps the easing it had.
        auto r = cvv.Resolve();
        if (!r) {
          c.FailErr(r.error());
          return t;
        }
        if (Service* s = Of(c.World)) s->SetCurve(t, *r);
        return t;
      },
      Doc("Curve replaces the easing with a curve field; its time range is stretched over the duration."),
      Params("curve"));
  // The one Bool in the type list is the finished argument, and a connected script function must
  // accept it.
  bind::Signal(h, "Completed", {abi::T(abi::Kind::Bool)},
               Doc("Completed runs once when the tween ends. Its finished parameter is true at the natural end, false "
                   "after Stop, when a new tween on the same property replaced it, or when its node or target is gone."),
               Params("finished"));
}

void installTimer(bind::Module& m) {
  using namespace tweenscript;
  bind::Handle<timerRef>(
      m, "Timer", true, [](uint64_t k) { return timerOf(HandleOf(k)); },
      [](const timerRef& r) { return r.h().Key(); },
      Doc("Timer counts down and fires. yield t waits for the next fire or the end; a timer dies with the node of the "
          "script that made it."));
  // Start and New differ only in the keep flag. The outer lambda may capture by reference because
  // it is used right here, but the bound function outlives installTimer and so copies keep.
  auto make = [&](const char* name, bool keep, const char* doc, const char* example) {
    bind::Func1<float, timerRef>(
        m, name,
        [keep](Ctx& c, float sec) {
          Service* s = scriptService(c);
          if (!s) return timerRef{};
          // The node of the calling script becomes the owner, which ties the timer to that node.
          // If the service refuses the duration, for example -1, made raises the fault and the
          // result is an empty timerRef.
          return timerOf(made(c, s->StartTimer(sec, TimerOptions{.Keep = keep, .Owner = c.Node})));
        },
        Doc(doc), Params("seconds"), Example(example));
  };
  make("Start", false, "Start makes a one-shot timer that frees itself when it fires.", "yield timer.Start(0.5)");
  make("New", true, "New makes a timer that stays after it ends, so Restart can run it again.",
       "spawn = timer.New(3).Repeat(-1)");
  // Calls its own Service method, not StartTimer, and leaves Keep at its default.
  bind::Func1<float, timerRef>(
      m, "Cooldown",
      [](Ctx& c, float sec) {
        Service* s = scriptService(c);
        if (!s) return timerRef{};
        return timerOf(made(c, s->Cooldown(sec, TimerOptions{.Owner = c.Node})));
      },
      Doc("Cooldown makes a timer that starts ready; Use takes it and starts the wait."), Params("seconds"),
      Example("if attack.Use() {\n\tfire()\n}"));

  bind::Module& h = m.Registry().HandleMethods("vorn/timer.Timer");
  bind::Func1<timerRef, bool>(
      h, "Done",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        return !s || s->TimerDone(t.h());
      },
      Doc("Done reports whether the timer ended, was cancelled or is nil."));
  bind::Func1<timerRef, float>(
      h, "Remaining",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        // Zero stands for no time left, which agrees with Done being true when there is no
        // service.
        return s ? s->Remaining(t.h()) : 0.0f;
      },
      Doc("Remaining returns the seconds left until the next fire."));
  bind::Func1<timerRef, int64_t>(
      h, "Count",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        return s ? int64_t(s->Fired(t.h())) : int64_t(0);
      },
      Doc("Count returns how many times the timer has fired."));
  // Binds the methods that take just a timer and return nothing. The member pointer is copied into
  // the bound function for the same reason as in to.
  auto proc = [&](const char* name, const char* doc, void (Service::*op)(Handle)) {
    bind::Proc1<timerRef>(
        h, name,
        [op](Ctx& c, timerRef t) {
          if (Service* s = Of(c.World)) (s->*op)(t.h());
        },
        Doc(doc));
  };
  proc("Pause", "Pause stops the countdown.", &Service::Pause);
  proc("Resume", "Resume continues a paused countdown.", &Service::Resume);
  bind::Func1<timerRef, bool>(
      h, "Restart",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        // The result is passed on to the script, so it can tell whether the restart took place;
        // without a service it is false.
        return s && s->Restart(t.h());
      },
      Doc("Restart starts the countdown again; it does nothing on a one-shot timer that already fired."));
  proc("Cancel", "Cancel ends the timer without firing.", &Service::Cancel);
  bind::Func2<timerRef, int64_t, timerRef>(
      h, "Repeat",
      [](Ctx& c, timerRef t, int64_t n) {
        // The count is cut to 32 bits as in Loop. Returning the timer allows
        // timer.New(3).Repeat(-1) in one expression.
        if (Service* s = Of(c.World)) s->SetRepeat(t.h(), low32(n));
        return t;
      },
      Doc("Repeat makes the timer fire n times; -1 repeats until Cancel."), Params("count"));
  bind::Func1<timerRef, timerRef>(
      h, "Unscaled",
      [](Ctx& c, timerRef t) {
        if (Service* s = Of(c.World)) s->SetTimerUnscaled(t.h(), true);
        return t;
      },
      Doc("Unscaled counts real time, also while the game is paused."));
  bind::Func1<timerRef, bool>(
      h, "Ready",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        // Ready and Use answer false without a service, so a script that guards an attack with
        // them does not go ahead outside Play.
        return s && s->Ready(t.h());
      },
      Doc("Ready reports whether a cooldown can be used."));
  bind::Func1<timerRef, bool>(
      h, "Use",
      [](Ctx& c, timerRef t) {
        Service* s = Of(c.World);
        return s && s->Use(t.h());
      },
      Doc("Use takes a ready cooldown and starts its wait; it returns false while the cooldown runs."));
  // The argument is an Int here, not a Bool as in the Completed signals: a timer can fire many
  // times and passes its running count.
  bind::Signal(h, "Fired", {abi::T(abi::Kind::Int)},
               Doc("Fired runs on every fire of the timer; count is the number of fires so far."), Params("count"));
}

void installAction(bind::Module& m) {
  using namespace tweenscript;
  // The key conversion goes through actionRef, so a tween or timer handle does not fit where an
  // action is expected.
  bind::Handle<actionRef>(
      m, "Action", true, [](uint64_t k) { return actionOf(HandleOf(k)); },
      [](const actionRef& r) { return r.h().Key(); },
      Doc("Action runs tweens, timers and other actions one after another or together; yield a waits until it "
          "ends."));
  bind::Func0<actionRef>(
      m, "Sequence",
      [](Ctx& c) {
        Service* s = scriptService(c);
        // Sequence and Parallel give back a plain handle and no Result, so there is no error to
        // pass through made. The calling script's node becomes the owner.
        return s ? actionOf(s->Sequence(c.Node)) : actionRef{};
      },
      Doc("Sequence makes an action that runs its steps one after another, starting at the next tween update."),
      Example("yield action.Sequence().Then(tween.Position(node, Vec2{4, 0}, 0.5, curve.OutCubic)).Wait(0.2).Then("
              "tween.ToFloat(node, \"SpriteRenderer.Tint.a\", 0, 0.3, curve.Linear))"));
  bind::Func0<actionRef>(
      m, "Parallel",
      [](Ctx& c) {
        Service* s = scriptService(c);
        return s ? actionOf(s->Parallel(c.Node)) : actionRef{};
      },
      Doc("Parallel makes an action that runs all its steps at once and ends after the last one."));

  bind::Module& h = m.Registry().HandleMethods("vorn/action.Action");
  bind::Func2<actionRef, Handle, actionRef>(
      h, "Then",
      [](Ctx& c, actionRef a, Handle t) {
        // A refused step raises a fault through added, and the action is still returned. Adding
        // the same tween twice, as in Then(t).Then(t), is refused on the second call.
        if (Service* s = Of(c.World)) added(c, s->ThenTween(a.h(), t));
        return a;
      },
      Doc("Then adds a tween created in this frame; it waits for its turn."), Params("tween"));
  bind::Func2<actionRef, timerRef, actionRef>(
      h, "ThenTimer",
      [](Ctx& c, actionRef a, timerRef t) {
        // The timerRef parameter keeps timers and tweens apart in the script, although both reach
        // the service as a plain Handle.
        if (Service* s = Of(c.World)) added(c, s->ThenTimer(a.h(), t.h()));
        return a;
      },
      Doc("ThenTimer adds a timer created in this frame; the step ends when the timer ends."), Params("timer"));
  bind::Func2<actionRef, actionRef, actionRef>(
      h, "ThenAction",
      [](Ctx& c, actionRef a, actionRef in) {
        // The receiver a is the outer action and in becomes its step; swapping the two would nest
        // them the wrong way round.
        if (Service* s = Of(c.World)) added(c, s->ThenAction(a.h(), in.h()));
        return a;
      },
      Doc("ThenAction adds another action that has not started."), Params("action"));
  bind::Func2<actionRef, float, actionRef>(
      h, "Wait",
      [](Ctx& c, actionRef a, float sec) {
        // Wait needs no timer from the script: the service gets just the seconds, and a refusal
        // faults as for the other steps.
        if (Service* s = Of(c.World)) added(c, s->Wait(a.h(), sec));
        return a;
      },
      Doc("Wait adds a pause in game seconds."), Params("seconds"));
  bind::Func1<actionRef, bool>(
      h, "Done",
      [](Ctx& c, actionRef a) {
        Service* s = Of(c.World);
        return !s || s->ActionDone(a.h());
      },
      Doc("Done reports whether the action ended, was stopped or is nil."));
  bind::Func1<actionRef, bool>(
      h, "Running",
      [](Ctx& c, actionRef a) {
        Service* s = Of(c.World);
        // Derived from ActionDone, so for a world with a service Done and Running cannot disagree.
        return s && !s->ActionDone(a.h());
      },
      Doc("Running is the opposite of Done."));
  bind::Proc1<actionRef>(
      h, "Stop",
      [](Ctx& c, actionRef a) {
        if (Service* s = Of(c.World)) s->StopAction(a.h());
      },
      Doc("Stop stops every unfinished step; the properties keep their current values."));
  bind::Signal(h, "Completed", {abi::T(abi::Kind::Bool)},
               Doc("Completed runs once when the action ends; finished is false after Stop or when the node of its "
                   "script died."),
               Params("finished"));
}

}  // namespace vorn::modules::tween
