// The Animator component: its record, parameters, state commands and registration.
#include <cmath>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::animation {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;

// The last four fields are outputs that Service::apublish overwrites, hence transient and
// readonly. The names given here are the ones registerAnimator repeats in its FieldDoc and Runtime
// entries, so a rename has to be made in both.
void Animator::vorn_fields(schema::FieldList<Animator>& f) {
  VORN_FIELD(Controller, "controller");
  VORN_FIELD(PlayOnStart, "playOnStart");
  VORN_FIELD(Speed, "speed");
  VORN_FIELD(TimeDomain, "timeDomain");
  VORN_FIELD(RootMotion, "rootMotion");
  VORN_FIELD(RootFallback, "rootFallback");
  VORN_FIELD(RootScale, "rootScale");
  VORN_FIELD(State, "state,transient,readonly,category=Runtime");
  VORN_FIELD(Time, "time,transient,readonly,category=Runtime");
  VORN_FIELD(Progress, "progress,transient,readonly,category=Runtime");
  VORN_FIELD(Blending, "blending,transient,readonly,category=Runtime");
}

// Value initialisation zeroes the rest, which selects game time and no root motion. Speed and
// RootScale need explicit ones: a zero speed would hold time still and a zero scale would cancel
// all root motion.
Animator DefaultAnimator() {
  Animator a{};
  a.PlayOnStart = true;
  a.Speed = 1;
  a.RootScale = {1, 1};
  return a;
}

// Ties the runtime state to the controller now set on the component. The machine, any pending
// command and all parameter slots are discarded, because state and parameter indices mean
// something only within one controller. With a null entry the slots stay at 0.
void Service::resetFor(Animator& a, const ctrlEntry* e) {
  a.st.ctrl = a.Controller.ID;
  a.st.m = anim::Machine{};
  a.st.cmd = 0;
  for (double& p : a.st.params) p = 0;
  if (!e) return;
  // Triggers keep the 0 written above, so a controller never starts with one set. Parameters from
  // index 32 on have no slot and are skipped.
  for (size_t i = 0; i < e->g.Params.size() && i < size_t(kMaxParams); ++i)
    if (e->g.Params[i].Kind != anim::ParamTrigger) a.st.params[i] = e->g.Params[i].Default;
}

namespace {

// The prepared controller of an Animator called from a script, reset when it changed.
std::shared_ptr<const ctrlEntry> animCtrlFor(Module& m, bind::Ctx& c, Animator& a) {
  // The resolver comes from the scene, so a call without one is treated like a missing controller.
  if (!c.Scene) return nullptr;
  auto e = m.ctrl(c.Scene->Resolver(), a.Controller.ID);
  // Resetting before the caller touches the state means that a value or command it stores next
  // belongs to the new controller. While the controller cannot be had, the old state is left as it
  // is.
  if (e && a.Controller.ID != a.st.ctrl) Service::resetFor(a, e.get());
  return e;
}

// Turns a parameter name into its slot index. On failure it fails the script call and returns -1,
// so callers must test for i >= 0 before indexing params.
int32_t animParam(Module& m, bind::Ctx& c, Animator& a, const std::string& name) {
  auto e = animCtrlFor(m, c, a);
  std::string text;
  if (e) {
    // A parameter without a slot is reported as missing: index 31 is the last one accepted.
    if (auto it = e->params.find(name); it != e->params.end() && it->second < kMaxParams) return it->second;
    text = "the controller has no parameter " + name;
  } else {
    text = "the animator has no controller loaded";
  }
  // Keeps an error the call already carries instead of replacing it.
  if (!c.Failed()) c.Fail(text);
  return -1;
}

// Same contract as animParam, for state names: an index into the controller's States, or -1 with
// the script call failed. No slot limit applies here.
int32_t animStateOf(Module& m, bind::Ctx& c, Animator& a, const std::string& name) {
  auto e = animCtrlFor(m, c, a);
  std::string text;
  if (e) {
    if (auto it = e->states.find(name); it != e->states.end()) return it->second;
    text = "the controller has no state " + name;
  } else {
    text = "the animator has no controller loaded";
  }
  if (!c.Failed()) c.Fail(text);
  return -1;
}

}  // namespace

// Registers the root motion enum, then the component with its script methods and signals. The
// methods only edit the record: parameters and commands wait there until the service steps the
// animator.
errs::Status Module::registerAnimator(module::Registry& r) {
  // Comes before the component, which has a field of this type; a failure ends the registration at
  // once.
  if (auto ok = module::Enum<RootMotion>(r, "animation.RootMotion", {{"none", 0}, {"toMotion", 1}, {"toTransform", 2}});
      !ok)
    return ok;
  auto b = module::Component<Animator>(
      r, schema::Name("animation.Animator"),
      schema::Doc("Plays the states of an animation controller and blends between them when its parameters change. "
                  "The graph, the blends, root motion and gameplay events run on fixed steps, so replays match at "
                  "any frame rate."),
      schema::FieldDoc("controller", "Controller with the states, parameters and transitions."),
      schema::FieldDoc("playOnStart", "Enters the entry state when Play starts."),
      schema::FieldDoc("speed", "Multiplies the speed of every state; 1 is normal speed."),
      schema::FieldDoc("timeDomain", "game follows game time and pauses with it; unscaled runs in real time while "
                                     "paused, for presentation only."),
      schema::FieldDoc("rootMotion", "What the root track moves: none ignores it, toMotion moves the node through "
                                     "Motion 2D so walls stop it, toTransform sets its position."),
      schema::FieldDoc("rootFallback", "toMotion moves the transform instead when the node has no Motion 2D."),
      schema::FieldDoc("rootScale",
                       "Multiplies root motion in the node's parent space; set X to -1 while the character faces left."),
      schema::FieldDoc("state", "Current state."), schema::FieldDoc("time", "Seconds in the current state."),
      schema::FieldDoc("progress",
                       "Time in the current state divided by the length of its clip; 1 is one full clip."),
      schema::FieldDoc("blending", "Whether a transition is blending."),
      schema::Runtime("state", "time", "progress", "blending"));
  if (b.Descriptor()) b.Category("Animation").Display("Animator").Icon("animation.animator");
  b.Default(DefaultAnimator);
  b.Conflicts("animation.AnimationPlayer");
  // The script methods below capture the module by reference, so it has to outlive every binding
  // made here.
  Module& m = *this;
  b.Proc2<std::string, bool>(
       "SetBool",
       [&m](bind::Ctx& c, Animator* a, std::string name, bool v) {
         // All parameter kinds share one array of doubles, so a bool is kept as 1 or 0. The
         // setters check the name but not the declared kind.
         if (int32_t i = animParam(m, c, *a, name); i >= 0) a->st.params[i] = v ? 1 : 0;
       },
       bind::Doc("SetBool sets a bool parameter; transitions read it on the next fixed step."),
       bind::Params("name", "value"))
      .Proc2<std::string, int64_t>(
          "SetInt",
          [&m](bind::Ctx& c, Animator* a, std::string name, int64_t v) {
            // A double holds whole numbers exactly up to 2^53; larger ones may be rounded.
            if (int32_t i = animParam(m, c, *a, name); i >= 0) a->st.params[i] = double(v);
          },
          bind::Doc("SetInt sets an int parameter."), bind::Params("name", "value"))
      .Proc2<std::string, float>(
          "SetFloat",
          [&m](bind::Ctx& c, Animator* a, std::string name, float v) {
            if (int32_t i = animParam(m, c, *a, name); i >= 0) a->st.params[i] = double(v);
          },
          bind::Doc("SetFloat sets a float parameter."), bind::Params("name", "value"),
          bind::Example("anim.SetFloat(\"Speed\", math.Abs(motion.Velocity.X))"))
      .Proc1<std::string>(
          "SetTrigger",
          [&m](bind::Ctx& c, Animator* a, std::string name) {
            // Only raises the slot. Setting a trigger twice before a step is the same as setting
            // it once.
            if (int32_t i = animParam(m, c, *a, name); i >= 0) a->st.params[i] = 1;
          },
          bind::Doc("SetTrigger sets a trigger for the next fixed step; a transition that uses it, or the end of "
                    "that step, clears it."),
          bind::Params("name"))
      .Proc1<std::string>(
          "ResetTrigger",
          [&m](bind::Ctx& c, Animator* a, std::string name) {
            if (int32_t i = animParam(m, c, *a, name); i >= 0) a->st.params[i] = 0;
          },
          bind::Doc("ResetTrigger clears a trigger that has not fired yet."), bind::Params("name"))
      .Method1<std::string, bool>(
          "GetBool",
          [&m](bind::Ctx& c, Animator* a, std::string name) {
            const int32_t i = animParam(m, c, *a, name);
            // After a failed lookup the getters return false or 0, and the failure itself is
            // carried by the call context.
            return i >= 0 && a->st.params[i] != 0;
          },
          bind::Doc("GetBool reads a bool or trigger parameter."), bind::Params("name"))
      .Method1<std::string, int64_t>(
          "GetInt",
          [&m](bind::Ctx& c, Animator* a, std::string name) -> int64_t {
            const int32_t i = animParam(m, c, *a, name);
            // The slot may hold a double outside the int64 range, for which a plain cast would be
            // undefined behaviour.
            return i >= 0 ? core::strs::SatCast<int64_t>(a->st.params[i]) : 0;
          },
          bind::Doc("GetInt reads an int parameter."), bind::Params("name"))
      .Method1<std::string, float>(
          "GetFloat",
          [&m](bind::Ctx& c, Animator* a, std::string name) -> float {
            const int32_t i = animParam(m, c, *a, name);
            return i >= 0 ? float(a->st.params[i]) : 0.f;
          },
          bind::Doc("GetFloat reads a float parameter."), bind::Params("name"))
      .Proc1<std::string>(
          "Play",
          [&m](bind::Ctx& c, Animator* a, std::string state) {
            // The lookup has to come first: it may reset the animator for a new controller, which
            // clears cmd. There is one command slot, so of several Play and CrossFade calls before
            // a step the last one wins.
            if (int32_t s = animStateOf(m, c, *a, state); s >= 0) {
              a->st.cmd = 1;
              a->st.target = s;
            }
          },
          bind::Doc("Play switches to a state on the next fixed step, without a blend."), bind::Params("state"))
      .Proc2<std::string, float>(
          "CrossFade",
          [&m](bind::Ctx& c, Animator* a, std::string state, float seconds) {
            if (int32_t s = animStateOf(m, c, *a, state); s >= 0) {
              a->st.cmd = 2;
              a->st.target = s;
              // The comparison turns a negative time into 0, and NaN too, since NaN > 0 is false.
              a->st.fade = seconds > 0 ? seconds : 0.f;
            }
          },
          bind::Doc("CrossFade blends into a state over some seconds, starting on the next fixed step."),
          bind::Params("state", "seconds"))
      .Method1<std::string, bool>(
          "IsState",
          [&m](bind::Ctx& c, Animator* a, std::string state) {
            auto e = animCtrlFor(m, c, *a);
            // Before the machine has started, its State does not name a state being played. A
            // command that is still pending does not count either.
            if (!e || !a->st.m.Started) return false;
            // An unknown name gives false here without failing the script, unlike in Play and
            // CrossFade.
            auto it = e->states.find(state);
            return it != e->states.end() && it->second == a->st.m.State;
          },
          bind::Doc("IsState reports whether the animator is in a state; during a blend that is the state it "
                    "blends into."),
          bind::Params("state"))
      .Method1<int64_t, std::string>(
          "StateName",
          [&m](bind::Ctx& c, Animator* a, int64_t index) -> std::string {
            auto e = animCtrlFor(m, c, *a);
            // The bounds are checked in int64 before the cast to size_t, so a negative index
            // yields an empty name rather than a huge offset.
            if (!e || index < 0 || index >= int64_t(e->g.States.size())) return {};
            return e->g.States[size_t(index)].Name;
          },
          bind::Doc("StateName returns the name of a state index, as StateEntered and StateExited report it."),
          bind::Params("index"));
  // The signal handles are kept in asig, apart from the player's own set in sig.
  asig.entered = b.Signal1<int64_t>(
      "StateEntered", "StateEntered runs when the animator enters a state, at the start of the transition.",
      {"state"});
  asig.exited = b.Signal1<int64_t>(
      "StateExited", "StateExited runs when a state stops playing, at the end of the transition.", {"state"});
  asig.event = b.Signal2<int64_t, float>(
      "Event",
      "Event runs when a state reaches an event of its clip; during a blend the state's event policy decides which "
      "side reports.",
      {"id", "payload"});
  // The builder's error is checked once, after the whole chain of declarations.
  if (b.Err()) return std::unexpected(b.Err());
  return {};
}

// Native counterpart of the script setters. It reports a missing animator, controller or parameter
// by returning false and has no script call to fail. The value is stored as given, with no check
// against the parameter's kind.
bool Service::SetParam(NodeHandle n, std::string_view name, double v) {
  Animator* a = scene::Get<Animator>(*scene, n);
  if (!a) return false;
  auto e = m->ctrl(scene->Resolver(), a->Controller.ID);
  if (!e) return false;
  // Without this a value could land in a slot laid out for the previous controller.
  if (a->Controller.ID != a->st.ctrl) resetFor(*a, e.get());
  auto it = e->params.find(std::string(name));
  if (it == e->params.end() || it->second >= kMaxParams) return false;
  a->st.params[it->second] = v;
  return true;
}

// The flag tells a stored 0 from a parameter that could not be found. Reading is not free of side
// effects: after a controller change it resets the animator first, so the result is the new
// controller's default.
std::pair<double, bool> Service::Param(NodeHandle n, std::string_view name) {
  Animator* a = scene::Get<Animator>(*scene, n);
  if (!a) return {0, false};
  auto e = m->ctrl(scene->Resolver(), a->Controller.ID);
  if (!e) return {0, false};
  if (a->Controller.ID != a->st.ctrl) resetFor(*a, e.get());
  auto it = e->params.find(std::string(name));
  if (it == e->params.end() || it->second >= kMaxParams) return {0, false};
  return {a->st.params[it->second], true};
}

}  // namespace vorn::modules::animation
