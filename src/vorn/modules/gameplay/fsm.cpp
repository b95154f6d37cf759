// StateMachine: named states whose Enter, Exit, Fixed and Update hooks are script
// methods found by name on the node; transitions are queued by Go and applied at fixed
// points of the two passes.
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace bind = vorn::script::bind;
namespace scriptcall = vorn::contracts::scriptcall;

// The four Runtime fields are written by the passes below and are marked transient. The
// bookkeeping in st (queue, start flag, bound hooks) is not listed as a field.
void StateMachine::vorn_fields(schema::FieldList<StateMachine>& f) {
  VORN_FIELD(States, "states");
  VORN_FIELD(Initial, "initial");
  VORN_FIELD(Current, "current,transient,readonly,category=Runtime");
  VORN_FIELD(Previous, "previous,transient,readonly,category=Runtime");
  VORN_FIELD(Time, "time,transient,readonly,category=Runtime");
  VORN_FIELD(Index, "index,transient,readonly,category=Runtime");
}

// One state that is also Initial, so a new component passes validateFSM without a warning.
StateMachine DefaultStateMachine() {
  StateMachine m{};
  m.States = {"Idle"};
  m.Initial = "Idle";
  return m;
}

// Only queues the change; applyQueued carries it out later. A second call before then replaces the
// first, while an unknown name returns false and leaves an earlier request in place.
bool StateMachine::Go(std::string_view state) {
  for (size_t i = 0; i < States.size(); ++i)
    if (States[i] == state) {
      // Stored as index plus one so that 0 can mean no request: with states Idle and Run,
      // Go("Run") stores 2 and applyQueued turns it back into index 1.
      st.queued = int32_t(i) + 1;
      return true;
    }
  return false;
}

// Empty lists, empty names and duplicates end the check at the first one found, so such a machine
// gets a single warning. Initial is checked only for a sound list.
std::vector<problems::Diagnostic> validateFSM(const module::ValidateContext&, StateMachine* m) {
  std::vector<problems::Diagnostic> out;
  auto report = [&](std::string text) {
    out.push_back(problems::Diagnostic{
        .Code = "GMP005", .Severity = problems::Warning, .Message = "State Machine: " + std::move(text)});
  };
  if (m->States.empty()) {
    report("has no states");
    return out;
  }
  for (size_t i = 0; i < m->States.size(); ++i) {
    const std::string& s = m->States[i];
    if (s.empty()) {
      report("a state has no name");
      return out;
    }
    // Compares with earlier entries only, so a repeated name is reported at its second place. Go
    // and startFSM take the first match, which makes a later duplicate unreachable by name.
    for (size_t j = 0; j < i; ++j)
      if (m->States[j] == s) {
        report("state " + s + " is listed twice");
        return out;
      }
  }
  // An empty Initial is valid and means the first state.
  bool known = m->Initial.empty();
  for (const std::string& s : m->States) known = known || s == m->Initial;
  if (!known) report("Initial " + m->Initial + " is not one of the states");
  return out;
}

// Looks the script caller up on first need and caches it. While the service is absent each call
// tries again, so scripting may arrive after this service.
scriptcall::Caller* Service::caller() {
  if (call || !world) return call;
  if (auto v = world->ServiceAny("script.call")) {
    call = v->Ptr<scriptcall::Caller>();
    if (call) callKeep = v->As<scriptcall::Caller>();
  }
  return call;
}

// Looks up the four hooks of each state by name and keeps them in the same order as States, so a
// state index is also a hook index. Does nothing until there is a script caller.
void Service::bindHooks(NodeHandle h, StateMachine& m) {
  scriptcall::Caller* c = caller();
  if (!c) return;
  const uint64_t gen = c->Generation();
  // Method lookup by name is skipped while the caller's generation and the number of states are
  // unchanged. A new generation makes the old references stale, so everything is bound again.
  if (gen == m.st.gen && m.st.hooks.size() == m.States.size()) return;
  m.st.gen = gen;
  m.st.hooks.clear();
  std::string name;
  for (size_t i = 0; i < m.States.size(); ++i) {
    fsmHooks e{};
    // For the state Run this looks for EnterRun with no parameters and FixedRun with one. A
    // missing method leaves its flag false, and the run functions then skip it.
    auto look = [&](std::string_view prefix, int params, scriptcall::Ref& ref, bool& has) {
      name.assign(prefix);
      name += m.States[i];
      if (auto r = c->Method(h, name, params)) {
        ref = *r;
        has = true;
      }
    };
    look("Enter", 0, e.enter, e.hasEnter);
    look("Exit", 0, e.exit, e.hasExit);
    look("Fixed", 1, e.fixed, e.hasFixed);
    look("Update", 1, e.update, e.hasUpdate);
    m.st.hooks.push_back(e);
  }
}

// The step goes through the args member, and the call's result is dropped, so a failing hook does
// not stop the pass.
void Service::runDt(const scriptcall::Ref& r, bool has, float step) {
  if (!has || !call) return;
  args[0] = script::vm::Float(step);
  (void)call->Call(r, std::span<const script::vm::Value>(args, 1));
}

void Service::runHook(const scriptcall::Ref& r, bool has) {
  if (!has || !call) return;
  (void)call->Call(r, {});
}

// Hooks run scripts that may add components of this type: the machine is fetched again
// after every hook call rather than held across it.
namespace {
StateMachine* gameplayFSM(scene::Scene& s, NodeHandle h) { return scene::Get<StateMachine>(s, h); }
}  // namespace

// Enters the first state: no Exit runs, and neither a record nor the Changed signal is made for
// it.
void Service::startFSM(NodeHandle h, StateMachine& m0) {
  m0.st.started = true;
  if (m0.States.empty()) return;
  // Index 0 stays when Initial is empty or unknown. With states Idle and Run, Initial "Run" gives
  // 1.
  size_t i = 0;
  for (size_t j = 0; j < m0.States.size(); ++j)
    if (m0.States[j] == m0.Initial) {
      i = j;
      break;
    }
  m0.Index = int32_t(i);
  m0.Current = m0.States[i];
  m0.Previous.clear();
  m0.Time = 0;
  if (i < m0.st.hooks.size()) {
    // Copied by value, because the script may cause the component and its hook list to move during
    // the call.
    const fsmHooks hk = m0.st.hooks[i];
    runHook(hk.enter, hk.hasEnter);
  }
  // A Go made inside Enter, or before the machine started, takes effect now, after the initial
  // state has been entered.
  if (StateMachine* m = gameplayFSM(*scene, h)) applyQueued(h, *m);
}

// Carries out queued changes until none is left. Exit runs while Current is still the old state,
// Enter once Current, Previous, Index and Time describe the new one, and the signal comes last.
void Service::applyQueued(NodeHandle h, StateMachine& m0) {
  StateMachine* m = &m0;
  // The limit of eight rounds ends a loop of states whose Enter hooks keep calling Go; a request
  // still queued then waits for the next call.
  for (int it = 0; it < 8; ++it) {
    if (m->st.queued <= 0) return;
    const int32_t t = m->st.queued - 1;
    // Cleared before any hook runs, so a Go from Exit or Enter queues a further change for the
    // next round and does not cancel this one.
    m->st.queued = 0;
    // Going to the current state does nothing: no Exit, no Enter, and Time keeps running.
    if (t == m->Index || size_t(t) >= m->States.size()) continue;
    const int32_t from = m->Index;
    if (from >= 0 && size_t(from) < m->st.hooks.size()) {
      const fsmHooks hk = m->st.hooks[size_t(from)];
      runHook(hk.exit, hk.hasExit);
      m = gameplayFSM(*scene, h);
      if (!m) return;
      // The Exit script may have changed the list of states, so the target is checked again before
      // it is used as an index.
      if (size_t(t) >= m->States.size()) continue;
    }
    m->Previous = m->Current;
    m->Current = m->States[size_t(t)];
    m->Index = t;
    m->Time = 0;
    if (size_t(t) < m->st.hooks.size()) {
      const fsmHooks hk = m->st.hooks[size_t(t)];
      runHook(hk.enter, hk.hasEnter);
      m = gameplayFSM(*scene, h);
      if (!m) return;
    }
    record(h, "state", m->Current);
    if (world && sig) {
      sig->changed->Emit(world, h, int64_t(from), int64_t(t));
      // Listeners may run scripts as well, so the pointer is stale after Emit.
      m = gameplayFSM(*scene, h);
      if (!m) return;
    }
  }
}

// Waits for fsmUpdate to start the machine. Disabled nodes are skipped, so their Time stands still
// and their requests stay queued.
void Service::fsmFixed(NodeHandle h, StateMachine& m0) {
  if (!m0.st.started) return;
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  bindHooks(h, m0);
  // Requests made since the last pass are applied first, so the Fixed hook belongs to the new
  // state. Time is added after that: a state entered here with a step of 0.02 shows 0.02 in its
  // first Fixed.
  applyQueued(h, m0);
  StateMachine* m = gameplayFSM(*scene, h);
  if (!m) return;
  m->Time += dt;
  if (m->Index >= 0 && size_t(m->Index) < m->st.hooks.size()) {
    const fsmHooks hk = m->st.hooks[size_t(m->Index)];
    runDt(hk.fixed, hk.hasFixed, dt);
  }
  // A Go from the Fixed hook is applied in the same pass.
  if ((m = gameplayFSM(*scene, h))) applyQueued(h, *m);
}

void Service::fsmUpdate(NodeHandle h, StateMachine& m0) {
  if (!scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  // Hooks must be bound before the start, or the first state's Enter would be missed.
  bindHooks(h, m0);
  if (!m0.st.started) {
    startFSM(h, m0);
    // The starting pass runs Enter but no Update hook; Update first runs on the next pass.
    return;
  }
  applyQueued(h, m0);
  StateMachine* m = gameplayFSM(*scene, h);
  if (!m) return;
  if (m->Index >= 0 && size_t(m->Index) < m->st.hooks.size()) {
    const fsmHooks hk = m->st.hooks[size_t(m->Index)];
    runDt(hk.update, hk.hasUpdate, fdt);
  }
  if ((m = gameplayFSM(*scene, h))) applyQueued(h, *m);
}

void Service::FSMFixed(float step) {
  // Kept apart from fdt, so the fixed and the frame pass do not overwrite each other's step.
  dt = step;
  auto* st = scene::storeOf<StateMachine>(*scene);
  if (!st) return;
  // Machines added by a hook wait for the scene's flush; the walk keeps its records, and
  // each record is fetched again by node after a call.
  st->Each([&](NodeHandle h, StateMachine* m) { fsmFixed(h, *m); });
}

void Service::FSMUpdate(float step) {
  fdt = step;
  if (auto* st = scene::storeOf<StateMachine>(*scene)) st->Each([&](NodeHandle h, StateMachine* m) { fsmUpdate(h, *m); });
}

errs::Status registerFSM(module::Registry& r, Module& mod) {
  auto b = module::Component<StateMachine>(
      r, schema::Name("gameplay.StateMachine"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Named states with Enter, Exit, Fixed and Update hooks found by name on the node's scripts: "
                  "EnterRun(), ExitRun(), FixedRun(dt), UpdateRun(dt). Scripts change the state with Go."),
      schema::FieldDoc("states", "State names, also the suffix of the hook methods."),
      schema::FieldDoc("initial", "State entered when the node starts, after the scripts' Ready. Empty uses the first state."),
      schema::FieldDoc("current", "State now."), schema::FieldDoc("previous", "State before the last change."),
      schema::FieldDoc("time", "Seconds of fixed steps spent in the current state."),
      schema::FieldDoc("index", "Index of the current state in States."),
      schema::Runtime("current", "previous", "time", "index"));
  b.Category("Gameplay").Display("State Machine").Icon("gameplay.fsm").Default(DefaultStateMachine).Validate(validateFSM);
  b.Method1<std::string, bool>(
       "Go", [](bind::Ctx&, StateMachine* m, std::string s) { return m->Go(s); },
       bind::Doc("Go switches to a state after the current hook returns; Exit of the old state and Enter of the new one "
                 "run in between. Returns false for an unknown state."),
       bind::Params("state"))
      .Method1<std::string, bool>(
          "Is", [](bind::Ctx&, StateMachine* m, std::string s) { return m->Is(s); },
          bind::Doc("Is reports whether the machine is in a state."), bind::Params("state"))
      .Method0<float>(
          "TimeIn", [](bind::Ctx&, StateMachine* m) { return m->Time; },
          bind::Doc("TimeIn returns the seconds spent in the current state."));
  // Kept in the module so that applyQueued can emit it; from and to are indices into States, not
  // names.
  mod.sig.changed = std::make_shared<module::Signal2<int64_t, int64_t>>(b.template Signal2<int64_t, int64_t>(
      "Changed", "Changed fires after a state change with the indices of the old and the new state.", {"from", "to"}));
  // The builder gathers errors from the calls above, so one check at the end covers them.
  if (b.Err()) return std::unexpected(b.Err());
  return {};
}

}  // namespace vorn::modules::gameplay
