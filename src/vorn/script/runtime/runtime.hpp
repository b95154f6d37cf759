// The script runtime of one world: it links compiled script modules into a machine with
// its coroutine scheduler and signal registry, keeps one script instance per enabled
// script attachment of the bound scene, runs their life-cycle methods from the
// scripting module's frame systems, queues and delivers engine events, connects and
// emits signals, lets other modules reach script fields and methods, swaps code on hot
// reload, and takes part in rewind and the state hash.
//
// Rules of this file:
//   1. Main thread only, except Defer, which any thread may call.
//   2. A script type's instance slots live in blocks that never move once made (see
//      slotPool), so a call running on an instance keeps a valid view of its slots while
//      host code creates more instances.
//   3. Orders that scripts can observe come from identifiers, list positions and scene
//      order, never from hash-map iteration.
//   4. Script faults never leave the runtime: they stop one instance, are recorded,
//      reported to OnFault and logged on channel "script".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/coroutine/scheduler.hpp"
#include "vorn/script/reload/reload.hpp"
#include "vorn/script/signal/registry.hpp"
#include "vorn/script/vm/machine.hpp"
#include "vorn/script/vm/state.hpp"

namespace vorn::engine {
struct Context;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::scene {
class Scene;
struct Event;
}  // namespace vorn::scene
namespace vorn::schema {
class Registry;
struct TypeDescriptor;
struct FieldDescriptor;
struct PropertyBag;
struct Value;
}  // namespace vorn::schema
namespace vorn::script::abi {
class Surface;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::bytecode {
struct Module;
struct ScriptDef;
}  // namespace vorn::script::bytecode

namespace vorn::script::runtime {

// The state of a script instance.
enum State : uint8_t {
  StateRunning = 0,
  StateFaulted = 1,
  StateParked = 2,
  StateDead = 3,
};

// One reported script fault.
struct FaultReport {
  std::string Type;          // the script type's full name
  core::ids::NodeID Node{};  // zero when the node is no longer alive
  std::string Path;          // empty when the node is no longer alive
  core::errs::Error Fault;   // holds the machine's vm::Fault
};

struct Options {
  bind::Registry* Bindings = nullptr;  // required by Link
  schema::Registry* Schema = nullptr;  // may be absent
  std::shared_ptr<core::log::Logger> Log;  // may be absent
  vm::Options VM;
  bool Profile = false;  // measure the wall time of every call into a script
  std::function<void(const FaultReport&)> OnFault;
  // A host signal handler that threw: the label, what was thrown, the host stack.
  std::function<void(std::string_view label, std::string_view panic, std::string_view stack)> OnPanic;
};

struct TypeStats {
  std::string Name;
  int64_t Instances = 0;
  uint64_t Calls = 0;
  std::chrono::nanoseconds Time{0};
  int64_t Faults = 0;
};

struct Stats {
  int64_t Instances = 0;
  int64_t Update = 0;
  int64_t Fixed = 0;
  uint64_t Instructions = 0;
  uint64_t HostCalls = 0;
  int64_t HeapObjects = 0;
  int64_t HeapBytes = 0;
  uint64_t GCRuns = 0;
  std::chrono::nanoseconds GCTime{0};
  int64_t Faults = 0;
  uint64_t BudgetAborts = 0;
  int64_t Coroutines = 0;
  int64_t Sleeping = 0;
  uint64_t Resumes = 0;
  uint64_t CoCanceled = 0;
  int64_t Connections = 0;
  uint64_t Emits = 0;
  uint64_t Handlers = 0;
  std::vector<TypeStats> Types;
};

// A resolved script field (the field-reference contract's record).
struct FieldRef {
  scene::NodeHandle Node{};
  vm::InstanceID Instance = 0;
  std::string Script;
  std::string Field;
  abi::Kind Kind = abi::Kind::Void;
  int Slot = 0;
  const void* Layout = nullptr;  // the script type record Slot belongs to
};

// A resolved script method (the script-call contract's record).
struct MethodRef {
  scene::NodeHandle Node{};
  vm::InstanceID Instance = 0;
  int32_t Index = 0;
  uint64_t Gen = 0;
};

// One persisted script field (the persistence contract's record).
struct ScriptValue {
  std::string Script;
  std::string Field;
  abi::Kind Kind = abi::Kind::Void;
  vm::Value Value;
  std::string Text;
};

// A field's watch form.
struct Watch {
  std::string Text;
  bool Numeric = false;
  bool Found = false;
  double Number = 0;
};

// The value blocks of one script type: fixed chunks of whole blocks, so a block's
// address never changes while the pool grows.
class slotPool {
 public:
  slotPool() = default;
  explicit slotPool(int slots) : slots_(slots < 1 ? 1 : slots) {}
  slotPool(slotPool&&) = default;
  slotPool& operator=(slotPool&&) = default;

  vm::Value* at(int64_t base) {
    const int64_t per = perChunk();
    return chunks_[size_t(base / per)].get() + base % per;
  }
  const vm::Value* at(int64_t base) const { return const_cast<slotPool*>(this)->at(base); }
  std::span<vm::Value> block(int64_t base) { return {at(base), size_t(slots_)}; }
  int64_t size() const { return n_; }
  // Appends one block holding init (cut or padded with zeros to the block size).
  int64_t append(std::span<const vm::Value> init);
  void clear() { n_ = 0; }
  // Sets the pool's length to n values (a multiple of the block size), taking the
  // values from src.
  void assign(std::span<const vm::Value> src);
  void copyTo(std::vector<vm::Value>& dst) const;

 private:
  int64_t perChunk() const { return int64_t(slots_) * 64; }
  int slots_ = 1;
  int64_t n_ = 0;
  std::vector<std::unique_ptr<vm::Value[]>> chunks_;
};

namespace detail {

// One exported field's initialiser.
struct fieldInit {
  std::string name;
  int slot = 0;
  abi::Kind kind = abi::Kind::Void;
  std::string comp;
};

struct scriptType {
  std::string name;
  std::vector<std::string> former;
  std::string prefix;
  const bytecode::ScriptDef* def = nullptr;
  int slots = 1;
  std::vector<uint16_t> heap;
  std::vector<vm::Value> init;
  std::vector<fieldInit> fields;
  std::vector<const vm::Func*> methods;
  const vm::Func* ready = nullptr;
  const vm::Func* fixed = nullptr;
  const vm::Func* update = nullptr;
  const vm::Func* reloaded = nullptr;
  std::vector<const vm::Func*> events;
  uint8_t pause = 0;
  slotPool vals;
  std::vector<int64_t> free;
  int64_t live = 0;
  uint64_t calls = 0;
  std::chrono::nanoseconds time{0};
  int64_t faults = 0;

  // Whether f may be called by host code or be a signal handler.
  bool callable(const vm::Func* f) const;
  // The position of the first method named prefix + name, or -1.
  int method(std::string_view name) const;
};

struct instance {
  scriptType* typ = nullptr;
  int64_t base = -1;
  scene::NodeHandle node{};
  State state = StateRunning;
};

struct compInfo {
  uint64_t typ = 0;
  std::string name;
  std::vector<const schema::FieldDescriptor*> fields;
  std::vector<abi::SignalDef> sigs;
  const schema::TypeDescriptor* desc = nullptr;
};

struct hostHandle {
  std::string name;
  std::vector<abi::SignalDef> sigs;
};

struct queued {
  scene::NodeHandle node{};
  uint16_t ev = 0;
  int32_t off = 0;
  int32_t n = 0;
};

using typeList = std::vector<std::shared_ptr<scriptType>>;
using typeMap = std::unordered_map<std::string, scriptType*>;

}  // namespace detail

class Runtime;

// The machine's Scripts and Signals hooks.
class bridge final : public vm::Scripts, public vm::Signals {
 public:
  explicit bridge(Runtime& r) : r(r) {}
  core::errs::Result<vm::Value> Find(vm::Value node, std::string_view script) override;
  vm::InstanceView Instance(vm::Value ref, std::string_view script) override;
  core::errs::Result<vm::Value> Connect(vm::Value source, vm::Value target, const vm::Connect& c) override;
  bool Connected(vm::Value conn) override;
  void Disconnect(vm::Value conn) override;
  core::errs::Status Emit(vm::InstanceID owner, int signal, std::span<const vm::Value> args) override;

  Runtime& r;
};

class Swap;

class Runtime final : public vm::Components,
                      public bind::CurveSource,
                      public vm::Roots,
                      public reload::Target,
                      public core::rewind::Keyframer {
 public:
  explicit Runtime(Options opt);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // ---- construction and linking ----
  core::errs::Status Link(std::span<const std::shared_ptr<const bytecode::Module>> modules);
  std::vector<std::string> Linked() const;
  void Reset();
  void Close();
  vm::Machine* Machine() override { return m_.get(); }
  uint64_t Generation() const { return gen_; }
  coroutine::Scheduler* Scheduler() { return co_.get(); }

  // ---- instances ----
  core::errs::Status Instantiate(scene::Scene& s);
  void OnNodeDestroyed(scene::NodeHandle node);
  void OnAttachmentAdded(scene::NodeHandle node);
  void OnAttachmentRemoved(scene::NodeHandle node, std::string_view script);
  const std::vector<FaultReport>& Faults() const { return faults_; }
  // The state of an instance; StateDead for an identifier that names none.
  State StateOf(vm::InstanceID id) const;
  // The instance's slot window; empty when the identifier is not live.
  std::span<vm::Value> Slots(vm::InstanceID id);

  // ---- host signals ----
  std::span<vm::Value> SignalArgs(int n);
  void EmitHost(uint8_t kind, uint64_t a, uint64_t b, int sig, std::span<const vm::Value> args);
  bool WantsSignal(uint8_t kind, uint64_t a, uint64_t b) const;
  void EndSource(uint8_t kind, uint64_t a, uint64_t b);
  vm::Value ConnectHost(uint8_t kind, uint64_t a, uint64_t b, int sig, signal::Handler handler);
  vm::Value ConnectScriptHost(scene::NodeHandle node, std::string_view script, std::string_view signal,
                              signal::Handler handler);
  void DisconnectSignal(vm::Value conn);
  bool SignalConnected(vm::Value conn) const;
  void SetRecorder(engine::recorder::Recorder* rec) { rec_ = rec; }

  // ---- hot swap and deferred calls ----
  std::unique_ptr<reload::Swap> BeginSwap(schema::Registry* reg) override;
  void CallReloaded(std::span<const vm::InstanceID> ids) override;
  void Defer(std::function<void()> fn);
  void RunDeferred();

  // ---- lookup and watch ----
  std::optional<vm::InstanceID> InstanceOf(scene::NodeHandle node, std::string_view script) const;
  std::optional<vm::Value> Field(vm::InstanceID id, std::string_view field) const;
  Watch WatchField(scene::NodeHandle node, std::string_view script, std::string_view field, int lane) const;

  // ---- frame entry points ----
  void FixedUpdate(const engine::Context& ctx);
  void Update(const engine::Context& ctx);
  void UpdateAlways(const engine::Context& ctx);
  void UpdatePaused(const engine::Context& ctx);
  void MarkRoots(vm::Marker& m) override;
  Stats GetStats() const { return stats_; }

  // ---- engine events ----
  void Emit(scene::NodeHandle node, uint16_t ev, std::span<const vm::Value> args);
  void Flush();
  void DispatchEvents(const engine::Context& ctx);
  void Broadcast(uint16_t ev, std::span<const vm::Value> args);
  bool Listens(uint16_t ev) const { return ev < listen_.size() && listen_[ev]; }
  bool ListensOn(scene::NodeHandle node, uint16_t ev) const;
  vm::Value Intern(std::string_view text);
  int64_t Pending() const { return int64_t(evq_.size()); }
  uint64_t EventCalls() const { return evCount_; }

  // ---- component fields ----
  core::errs::Status GetField(vm::Value ref, int col, vm::Value& out) override;
  core::errs::Status SetField(vm::Value ref, int col, vm::Value v) override;
  core::errs::Result<const core::curve::Curve*> CurveOf(vm::Value v) override;

  // ---- coroutines, host calls, signal bridge ----
  void Coroutines(const engine::Context& ctx);
  void CoroutinesUnscaled(const engine::Context& ctx);
  void Complete(uint64_t typ, uint64_t id);
  coroutine::Stats CoStats() const;
  int CancelChanged(const std::function<bool(std::string_view)>& changed) override;
  int RebindSignals();
  signal::Registry* Signals() override { return sig_.get(); }
  bool Rebind(signal::Conn& c) override { return rebind(c); }
  std::optional<MethodRef> Method(scene::NodeHandle node, std::string_view name, int count) const;
  bool CallMethod(const MethodRef& ref, std::span<const vm::Value> args);

  // ---- field references, persisted fields, pooled nodes ----
  std::optional<FieldRef> ResolveField(scene::NodeHandle node, std::string_view script, std::string_view field) const;
  std::optional<vm::Value> LoadField(FieldRef& ref) const;
  bool StoreField(FieldRef& ref, vm::Value v);
  void Prepare();
  std::vector<ScriptValue>& Persisted(scene::NodeHandle node, std::vector<ScriptValue>& out) const;
  bool RestoreField(scene::NodeHandle node, const ScriptValue& v);
  bool ParkNode(scene::NodeHandle node);
  void ReviveNode(scene::NodeHandle node);

  // ---- keyframes ----
  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // The binding context host functions receive.
  bind::Ctx& Context() { return ctx_; }

  // The body of the signal connect intrinsics (kind 1 component, 2 host handle): finds
  // the runtime through the machine's signal hook.
  static core::errs::Status connectIntrinsic(uint8_t kind, vm::Machine& m, std::span<vm::Value> w);

 private:
  friend class bridge;
  friend class runtime::Swap;
  using scriptType = detail::scriptType;
  using instance = detail::instance;

  // linking
  void buildTypes(std::span<vm::Module* const> loaded, detail::typeList& types, detail::typeMap& byName);
  std::shared_ptr<scriptType> newType(vm::Module* mod, int k);
  void setListen();
  void linkEvents();
  void linkComponents();
  void linkHandles();
  void resetTypeStats();
  // instances
  void onEvent(const scene::Event& e);
  void propertyChanged(scene::NodeHandle node, schema::TypeID type, schema::FieldID field);
  void spawnNode(scene::NodeHandle node);
  vm::InstanceID create(scriptType* t, scene::NodeHandle node, const schema::PropertyBag* props);
  void applyProps(scriptType* t, std::span<vm::Value> block, scene::NodeHandle node, const schema::PropertyBag& props);
  vm::Value convert(const scriptType& t, const detail::fieldInit& f, const schema::Value& v, scene::NodeHandle owner);
  std::optional<int> componentRef(scene::NodeHandle node, std::string_view comp) const;
  void retire(vm::InstanceID id);
  void killNode(scene::NodeHandle node);
  void compact();
  void flush();
  void call(vm::InstanceID id, const vm::Func* f, std::span<const vm::Value> args);
  void fault(vm::InstanceID id, const core::errs::Error& err);
  void warnOnce(const std::string& key, std::string_view msg, std::vector<core::log::Field> fields);
  bool live(vm::InstanceID id) const {
    return id != 0 && id <= inst_.size() && inst_[id - 1].state != StateDead && inst_[id - 1].base >= 0;
  }
  std::span<vm::Value> window(vm::InstanceID id) {
    const instance& in = inst_[id - 1];
    return in.typ->vals.block(in.base);
  }
  std::string pathOf(scene::NodeHandle h) const;
  // frames
  bool begin(const engine::Context& ctx);
  void rollFrame();
  void runList(std::vector<vm::InstanceID>& list, const vm::Func* scriptType::*pick, float step);
  void collectCheck();
  // host signals
  struct hostSrc {
    signal::Source src;
    std::string name;
    std::vector<abi::TypeRef> params;
  };
  core::errs::Result<hostSrc> hostSource(uint8_t kind, vm::Value v, int sig) const;
  const abi::SignalDef* signalDef(uint8_t kind, uint64_t a, uint64_t b, int sig) const;
  core::errs::Status connectScript(uint8_t kind, vm::Machine& m, std::span<vm::Value> w);
  bool handleAlive(uint64_t a, uint64_t b) const;
  bool callHost(std::span<const vm::Value> args, const signal::Conn& c);
  void recordHost(const signal::Source& src, int sig);
  void releaseArgs(int n);
  // signal bridge
  signal::Delivery deliver(const signal::Conn& c, std::span<const vm::Value> args);
  bool rebind(signal::Conn& c);
  std::pair<std::span<vm::Value>, bool> selfOf(vm::InstanceID id);
  vm::InstanceID resolveRef(vm::Value ref, std::string_view name) const;
  // events
  void record(scene::NodeHandle node, uint16_t ev, std::span<const vm::Value> args, bool deliver);
  void dropEvents(size_t k);
  // component fields
  struct located {
    void* rec = nullptr;
    const schema::FieldDescriptor* f = nullptr;
  };
  core::errs::Result<located> locate(uint64_t node, uint64_t row, uint64_t pos) const;
  // field references
  std::pair<std::span<vm::Value>, bool> fieldSlot(FieldRef& ref) const;

  Options opt_;
  core::log::ChannelLogger log_;
  std::unique_ptr<vm::Machine> m_;
  std::unique_ptr<coroutine::Scheduler> co_;
  std::unique_ptr<signal::Registry> sig_;
  signal::Deliver deliverFn_;
  bind::Ctx ctx_;
  bridge bridge_{*this};
  detail::typeList types_;
  detail::typeMap byName_;
  std::vector<detail::compInfo> comps_;
  std::unordered_map<uint64_t, int> compByType_;
  std::unordered_map<uint64_t, detail::hostHandle> handles_;
  struct argChunk {
    int64_t start = 0;
    std::vector<vm::Value> data;  // never resized after creation
  };
  std::vector<argChunk> argStack_;
  int64_t argTop_ = 0;

  std::vector<instance> inst_;
  std::vector<vm::InstanceID> instFree_;
  std::unordered_map<uint64_t, std::vector<vm::InstanceID>> byNode_;
  std::vector<vm::InstanceID> update_, always_, whenPaused_, fixed_, ready_, readyRun_;
  std::vector<scene::NodeHandle> spawn_;
  bool dirty_ = false;

  scene::Scene* scene_ = nullptr;
  std::function<void()> unsub_;
  uint64_t scriptType_ = 0;
  std::vector<FaultReport> faults_;
  std::unordered_set<std::string> warned_;

  vm::Value arg_[1];
  Stats stats_;
  uint64_t frame_ = 0, instrMark_ = 0, hostMark_ = 0, resumeMark_ = 0;
  uint64_t budgetAborts_ = 0, emits_ = 0, handlers_ = 0;
  double elapsed_ = 0;
  uint64_t gen_ = 0;

  std::mutex dmu_;
  std::vector<std::function<void()>> deferred_;

  std::unordered_map<std::string, uint16_t> evIndex_;
  std::vector<int> evSlots_;
  std::vector<bool> listen_;
  std::vector<detail::queued> evq_;
  std::vector<vm::Value> evargs_;
  bool evWarned_ = false;
  std::vector<std::string> evNames_;
  std::vector<bool> evRef_;
  engine::recorder::Recorder* rec_ = nullptr;
  std::vector<vm::Value> listBuf_;
  uint64_t evCount_ = 0;
};

// ---- component bindings ----

// Registers every component type of types for scripts (fields, signals, Get<T> and Has<T>
// on node references) and the signal connect intrinsics. Failures are recorded in the
// binding registry.
void BindComponents(bind::Registry& bindings, const schema::Registry& types);
// The fields of a component type that scripts see.
std::vector<const schema::FieldDescriptor*> ComponentFields(const schema::TypeDescriptor& t);

// ---- publishing script types ----

// The exported fields of the modules' scripts as dynamic type descriptors.
core::errs::Result<std::vector<std::shared_ptr<const schema::TypeDescriptor>>> Describe(
    std::span<const std::shared_ptr<const bytecode::Module>> modules, const abi::Surface* surface);
// Describes the modules and sets the result as the registry's dynamic layer.
core::errs::Status Publish(schema::Registry& types, std::span<const std::shared_ptr<const bytecode::Module>> modules,
                           const abi::Surface* surface);
// Decodes compiled module files, in ascending package order.
core::errs::Result<std::vector<std::shared_ptr<const bytecode::Module>>> DecodeAll(
    const std::unordered_map<std::string, std::vector<uint8_t>>& files);

}  // namespace vorn::script::runtime
