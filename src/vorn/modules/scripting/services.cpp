/*
 * Forwards calls on the published script services to the script runtime of one world, converting
 * contract references and values to the runtime's structs and back. The hub is the one adapter
 * with state between calls: an argument buffer, a stack of runtime argument windows and the
 * liveness probes. An emission runs in two steps: Args takes a window and hands out the buffer,
 * the emitter fills it, and Emit copies the values into the window before the runtime delivers
 * them. Field access copies a reference in and then copies its refreshed position back out.
 */
#include "vorn/modules/scripting/services.hpp"

#include <algorithm>

#include "vorn/engine/world.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::scripting {

namespace rt = vorn::script::runtime;
namespace sig = vorn::contracts::signals;
using systems::RuntimeOf;

// ---- caller ----

std::optional<contracts::scriptcall::Ref> caller::Method(contracts::NodeHandle node, std::string_view name, int params) {
  auto* r = RuntimeOf(w);
  if (!r) return std::nullopt;
  auto m = r->Method(node, name, params);
  if (!m) return std::nullopt;
  return contracts::scriptcall::Ref{m->Node, m->Instance, m->Index, m->Gen};
}

// Gen travels with the reference and has to match the runtime's: with a different one the call
// returns false, and the holder must resolve the method again through Method.
bool caller::Call(const contracts::scriptcall::Ref& ref, std::span<const Value> args) {
  auto* r = RuntimeOf(w);
  return r && r->CallMethod(rt::MethodRef{ref.Node, ref.Instance, ref.Index, ref.Gen}, args);
}

uint64_t caller::Generation() {
  auto* r = RuntimeOf(w);
  return r ? r->Generation() : 0;
}

// ---- sink ----

void sink::Emit(contracts::NodeHandle node, contracts::scriptevents::EventID ev, std::span<const Value> args) {
  if (auto* r = RuntimeOf(w)) r->Emit(node, ev, args);
}

void sink::Flush() {
  if (auto* r = RuntimeOf(w)) r->Flush();
}

bool sink::ListensOn(contracts::NodeHandle node, contracts::scriptevents::EventID ev) {
  auto* r = RuntimeOf(w);
  return r && r->ListensOn(node, ev);
}

void sink::Broadcast(contracts::scriptevents::EventID ev, std::span<const Value> args) {
  if (auto* r = RuntimeOf(w)) r->Broadcast(ev, args);
}

Value sink::Intern(std::string_view text) {
  auto* r = RuntimeOf(w);
  return r ? r->Intern(text) : Value{};
}

// ---- fields ----

namespace detail_services {

// Members are passed by position, so their order here must follow the declaration of rt::FieldRef;
// ResolveField depends in the same way on the order in scriptfields::Ref.
rt::FieldRef toRuntime(const contracts::scriptfields::Ref& f) {
  return rt::FieldRef{f.Node, f.Instance, f.Script, f.Field, f.Kind, f.Slot, f.Layout};
}

// A hot reload may have moved the field: the runtime updates its copy, handed back here.
void takeBack(contracts::scriptfields::Ref& to, const rt::FieldRef& from) {
  // Only the place of the field is handed back. Node, instance, names and kind say which field is
  // meant and stay as the caller had them.
  to.Slot = from.Slot;
  to.Layout = from.Layout;
}

}  // namespace detail_services

std::optional<contracts::scriptfields::Ref> fields::ResolveField(contracts::NodeHandle node, std::string_view script,
                                                                std::string_view field) {
  auto* r = RuntimeOf(w);
  if (!r) return std::nullopt;
  auto f = r->ResolveField(node, script, field);
  if (!f) return std::nullopt;
  return contracts::scriptfields::Ref{f->Node, f->Instance, f->Script, f->Field, f->Kind, f->Slot, f->Layout};
}

std::optional<Value> fields::LoadField(contracts::scriptfields::Ref& ref) {
  auto* r = RuntimeOf(w);
  if (!r) return std::nullopt;
  rt::FieldRef f = detail_services::toRuntime(ref);
  auto v = r->LoadField(f);
  // Runs whether or not the load gave a value, so a position the runtime refreshed reaches the
  // caller's reference even then.
  detail_services::takeBack(ref, f);
  return v;
}

bool fields::StoreField(contracts::scriptfields::Ref& ref, Value v) {
  auto* r = RuntimeOf(w);
  if (!r) return false;
  rt::FieldRef f = detail_services::toRuntime(ref);
  const bool ok = r->StoreField(f, v);
  detail_services::takeBack(ref, f);
  return ok;
}

// ---- waker ----

void waker::Complete(uint64_t a, uint64_t b) {
  if (auto* r = RuntimeOf(w)) r->Complete(a, b);
}

// ---- hub ----

bool hub::Wants(const sig::Source& src) {
  auto* r = RuntimeOf(w);
  return r && r->WantsSignal(src.Kind, src.A, src.B);
}

sig::ArgList& hub::Args(int n) {
  // A negative count is treated as zero: Args(-2) returns an empty buffer and asks the runtime for
  // a window of size 0.
  const size_t count = n > 0 ? size_t(n) : 0;
  // Clears what the last emission left and gives the caller its slots even without a runtime. The
  // same buffer is returned each time, so a second Args before Emit wipes values already filled
  // in.
  buf.assign(count, Value{});
  if (auto* r = RuntimeOf(w)) {
    auto span = r->SignalArgs(int(count));
    taken_.push_back({span.data(), span.size()});
  }
  return buf;
}

void hub::Emit(const sig::Source& src, int signal, sig::ArgList& args) {
  auto* r = RuntimeOf(w);
  if (!r) {
    // The remembered windows point into the stack of a runtime that is gone, so they must not be
    // matched with a later one.
    taken_.clear();
    return;
  }
  // Stays null with length 0 when no window was taken. Empty args then pass straight through, and
  // args of another size get a window below.
  taken t;
  if (!taken_.empty()) {
    // Popped before delivery starts, so a handler that itself calls Args and Emit pushes and pops
    // its own entry and leaves the outer ones in place.
    t = taken_.back();
    taken_.pop_back();
  }
  if (t.n != args.size()) {
    // An emitter that did not take its values from Args (or resized them): take a
    // window of the right size, so the runtime gives back exactly what it hands out. A
    // window left behind is dropped when the runtime resets its stack.
    auto span = r->SignalArgs(int(args.size()));
    t = {span.data(), span.size()};
  }
  std::copy(args.begin(), args.end(), t.at);
  // Set on each emission, since the world's recorder may have changed after the last one.
  r->SetRecorder(w ? w->Recorder : nullptr);
  r->EmitHost(src.Kind, src.A, src.B, signal, std::span<const Value>(t.at, t.n));
}

// A handle counts as dead only when a probe for its type says so; a type without a probe is taken
// as alive.
bool hub::HandleAlive(uint64_t typ, uint64_t handle) {
  auto it = probes.find(typ);
  return it == probes.end() || !it->second || it->second(handle);
}

void hub::Probe(uint64_t typ, sig::Liveness fn) {
  if (fn)
    probes[typ] = std::move(fn);
  else
    probes.erase(typ);
}

Value hub::Connect(const sig::Source& src, int signal, sig::Handler h) {
  if (!h) return {};
  // For Kind 2, B holds the handle's type and A the handle itself, hence the swapped order. The
  // test comes before the runtime lookup, so a dead handle is refused either way.
  if (src.Kind == 2 && !HandleAlive(src.B, src.A)) return {};
  auto* r = RuntimeOf(w);
  if (!r) return {};
  return r->ConnectHost(src.Kind, src.A, src.B, signal, std::move(h));
}

Value hub::ConnectScript(contracts::NodeHandle node, std::string_view script, std::string_view signal, sig::Handler h) {
  if (!h) return {};
  auto* r = RuntimeOf(w);
  return r ? r->ConnectScriptHost(node, script, signal, std::move(h)) : Value{};
}

bool hub::Connected(Value conn) {
  auto* r = RuntimeOf(w);
  return r && r->SignalConnected(conn);
}

void hub::Disconnect(Value conn) {
  // A failed Connect returns the zero value, so its result can be passed here unchecked.
  if (conn.IsZero()) return;
  if (auto* r = RuntimeOf(w)) r->DisconnectSignal(conn);
}

void hub::End(const sig::Source& src) {
  if (auto* r = RuntimeOf(w)) r->EndSource(src.Kind, src.A, src.B);
}

// ---- persist ----

void persist::Prepare() {
  if (auto* r = RuntimeOf(w)) r->Prepare();
}

std::vector<contracts::persistence::ScriptValue>& persist::Persisted(
    contracts::NodeHandle node, std::vector<contracts::persistence::ScriptValue>& out) {
  auto* r = RuntimeOf(w);
  if (!r) return out;
  std::vector<rt::ScriptValue> got;
  r->Persisted(node, got);
  // Entries already in out are kept and the new ones follow them: with 3 present and 2 found, room
  // is made for 5.
  out.reserve(out.size() + got.size());
  for (auto& v : got)
    out.push_back({std::move(v.Script), std::move(v.Field), v.Kind, v.Value, std::move(v.Text)});
  return out;
}

bool persist::RestoreField(contracts::NodeHandle node, const contracts::persistence::ScriptValue& v) {
  auto* r = RuntimeOf(w);
  return r && r->RestoreField(node, rt::ScriptValue{v.Script, v.Field, v.Kind, v.Value, v.Text});
}

// ---- lifecycle ----

bool lifecycle::Park(contracts::NodeHandle node) {
  // Without a runtime there are no script instances to park, so the answer is true and the caller
  // can go on. False comes only from the runtime, for example for a node whose scripts have no
  // instances yet.
  auto* r = RuntimeOf(w);
  return !r || r->ParkNode(node);
}

void lifecycle::Revive(contracts::NodeHandle node) {
  if (auto* r = RuntimeOf(w)) r->ReviveNode(node);
}

// ---- publishing ----

void PublishServices(engine::World& w) {
  // Each adapter keeps a plain pointer to the world, which must outlive it. Publishing again makes
  // a new hub, so probes registered on the earlier one are not carried over.
  w.SetView("script.events", engine::ServiceValue(std::make_shared<sink>(&w)));
  w.SetView("script.fields", engine::ServiceValue(std::make_shared<fields>(&w)));
  w.SetView("script.waker", engine::ServiceValue(std::make_shared<waker>(&w)));
  w.SetView("signal.hub", engine::ServiceValue(std::make_shared<hub>(&w)));
  w.SetView("script.pool", engine::ServiceValue(std::make_shared<lifecycle>(&w)));
  w.SetView("script.persist", engine::ServiceValue(std::make_shared<persist>(&w)));
  w.SetView("script.call", engine::ServiceValue(std::make_shared<caller>(&w)));
}

void RemoveServices(engine::World& w) {
  // Goes by ServiceIDs, so a service added to PublishServices must be listed there too or it stays
  // in the world after removal.
  for (const char* id : ServiceIDs) w.RemoveService(id);
}

}  // namespace vorn::modules::scripting
