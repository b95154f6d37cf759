// The script machine: one register machine with its heap, static strings, value stack,
// call frames, instruction budget, pending fault, coroutine records and counters. It
// reaches the engine only through the environment slot, four hooks its owner fills and
// the roots handed to each collection.
//
// Rules of this file:
//   1. Calling order: construct, set Env and the hooks, Load every module, Link them
//      once, then call. A hot swap may Load and Link further modules beside the old ones;
//      modules and functions live as long as the machine (pointers to them stay valid).
//   2. Every entry (CallAs, Call, Invoke, Start, Resume) returns results or a fault, never
//      throws: failures raised by host code or hooks become faults at the entry.
//   3. The value stack never moves: it is reserved once for MaxCallDepth frames of the
//      largest register window (255 values) and filled in as frames reach it. A host
//      function's window, a CallAs result view and an Emit argument view therefore stay
//      put while host code re-enters the machine.
//   4. Host code may run while a call is running (host functions, hooks); it may then
//      only use Invoke to enter the machine again, and it sees the heap limit armed.
//   5. Text views handed out by Str stay valid until the string's object is freed by a
//      collection or replaced by Restore; texts of static strings live as long as the
//      machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/handle/handle.hpp"
#include "vorn/script/vm/heap.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::core::rewind {
class Hasher;
}
namespace vorn::script::abi {
struct Signature;
}
namespace vorn::script::bytecode {
struct Module;
struct Function;
struct ScriptDef;
}  // namespace vorn::script::bytecode

namespace vorn::script::vm {

class Machine;
class Module;
struct State;

// A script instance identifier: 1-based, 0 names no instance.
using InstanceID = uint32_t;
// The wait kind of a yield (operand C of YIELD), passed to the scheduler unchanged.
using WaitKind = uint8_t;

// The state of a coroutine record. Finished, cancelled and faulted are seen only through
// CoHooks::Ended: the record is freed at once.
enum class CoState : uint8_t {
  Running = 0,
  Suspended = 1,
  Finished = 2,
  Canceled = 3,
  Faulted = 4,
};

struct coTag {};
// A coroutine: its record's index and generation; generation 0 names none.
using CoHandle = core::handle::Handle<coTag>;
// A coroutine as a script value: index in the low, generation in the high half of A.
inline Value CoValue(CoHandle h) { return Value{uint64_t(h.Index) | uint64_t(h.Gen) << 32, 0}; }
inline CoHandle CoOf(Value v) { return CoHandle{uint32_t(v.A), uint32_t(v.A >> 32)}; }

// The machine's limits. A zero field (zero or negative for the signed ones) takes the
// default at construction.
struct Options {
  int64_t MaxCallDepth = 0;  // most frames at once; 256
  uint64_t Budget = 0;       // instructions per host entry; 1,000,000
  int64_t InitialStack = 0;  // values of the stack touched up front; 4096
  int64_t GCThreshold = 0;   // bytes since the last collection that make one due; 1 MiB
  // Heap limit in bytes while a call runs: 0 takes the default (kDefaultMaxHeap), a
  // negative value means no limit.
  int64_t MaxHeap = 0;
};

// The heap limit when the owner sets none: far above what a game's scripts keep alive,
// far below what a runaway allocation loop would take from the process.
inline constexpr int64_t kDefaultMaxHeap = int64_t(256) << 20;

struct Stats {
  uint64_t Instructions = 0;
  uint64_t Calls = 0;
  uint64_t HostCalls = 0;
  uint64_t Faults = 0;
  uint64_t BudgetAborts = 0;
  uint64_t GCRuns = 0;
  std::chrono::nanoseconds GCTime{0};
  int64_t HeapObjects = 0;
  int64_t HeapBytes = 0;
  int64_t Coroutines = 0;
};

// A host function: a plain function pointer and the context it is bound with. It gets
// the machine and the caller's register window (arguments in, results out from its
// first register) and returns an error or nothing.
struct HostFunc {
  using Fn = core::errs::Status (*)(void* ctx, Machine& m, std::span<Value> window);
  Fn Call = nullptr;
  void* Ctx = nullptr;

  explicit operator bool() const { return Call != nullptr; }
};

// A host function as an owned callable, for owners that build host functions at run
// time (the binding registry keeps these and hands the machine their HostFunc).
using HostClosure = std::function<core::errs::Status(Machine&, std::span<Value>)>;
// The pointer form of a closure; valid while the closure lives and stays in place.
HostFunc Bind(const HostClosure& c);

// What the owner's resolver gives for a host import: the function and the number of
// register slots it reads and writes as the host lays out the signature (-1: the host
// does not say, and the module's own count stands).
struct HostEntry {
  HostFunc Fn;
  int Window = -1;
};
// Finds the host function for an import's module, name and signature.
using Resolver =
    std::function<std::optional<HostEntry>(std::string_view module, std::string_view name, const abi::Signature& sig)>;

// One loaded function.
struct Func {
  // What the interpreter reads on every call first, together.
  const uint32_t* code = nullptr;  // the words run: xcode's
  const Value* kvals = nullptr;    // consts' values
  int Params = 0;
  int Results = 0;
  int Regs = 0;
  int Script = -1;  // owning script's index in the module; negative for a package function
  bool Coroutine = false;
  vm::Module* mod = nullptr;

  std::string Name;  // a script method: its script's short name, ".", the method
  std::string File;

  vm::Module* Module() const { return mod; }
  const bytecode::Function& Source() const { return *src; }

  std::vector<uint32_t> xcode;  // the compiled words with fused sequences marked
  std::vector<Value> consts;
  const bytecode::Function* src = nullptr;
};

// A signal connection bound by Link: the emitting script and signal, and the handler.
struct Connect {
  std::string Source;
  int Signal = 0;
  std::string SignalName;
  std::string Target;
  const Func* Handler = nullptr;
};

// One loaded module.
class Module {
 public:
  std::string Package;
  // The functions in the compiled module's order; CALL and START index it.
  std::vector<vm::Func> Funcs;

  const bytecode::Module& Source() const { return *src; }
  // The first function named exactly name, or nullptr.
  const vm::Func* Func(std::string_view name) const;
  // Method name of script k (by the naming rule), or nullptr.
  const vm::Func* ScriptMethod(int k, std::string_view name) const;
  // The bound signal connections, in record order (filled by Link).
  const std::vector<vm::Connect>& Connects() const { return connects; }

 private:
  friend class Machine;
  struct sliceType {
    int width = 1;
    uint32_t mask = 0;
  };
  struct xfield {
    std::string script;  // empty until linked
    int slot = 0;
    int width = 0;
  };
  struct xmethod {
    std::string script;
    const vm::Func* fn = nullptr;  // nullptr until linked
  };

  std::shared_ptr<const bytecode::Module> src;
  std::vector<HostFunc> hosts;
  std::vector<int> windows;
  std::vector<const vm::Func*> externs;  // nullptr until linked
  std::vector<sliceType> types;
  std::vector<std::vector<int>> sigSlots;
  std::vector<xfield> xfields;
  std::vector<xmethod> xmethods;
  std::vector<vm::Connect> connects;
};

// The hooks an owner implements. Each is called on the machine's thread from inside an
// instruction; each may be absent.
class Components {
 public:
  virtual ~Components() = default;
  // Writes field `field` of the referenced component into dst.
  virtual core::errs::Status GetField(Value ref, int field, Value& dst) = 0;
  virtual core::errs::Status SetField(Value ref, int field, Value v) = 0;
};

// A script instance as the Scripts hook finds it: its slots (a view that writes
// through), its identifier and whether it was found.
struct InstanceView {
  std::span<Value> Slots;
  InstanceID ID = 0;
  bool Found = false;
};

class Scripts {
 public:
  virtual ~Scripts() = default;
  // The script reference of the named script on a node (zero when it has none).
  virtual core::errs::Result<Value> Find(Value node, std::string_view script) = 0;
  // The instance a script reference names, if it is of the named script.
  virtual InstanceView Instance(Value ref, std::string_view script) = 0;
};

class Signals {
 public:
  virtual ~Signals() = default;
  virtual core::errs::Result<Value> Connect(Value source, Value target, const vm::Connect& c) = 0;
  virtual bool Connected(Value conn) = 0;
  virtual void Disconnect(Value conn) = 0;
  // Delivers signal `signal` of instance `owner`'s script. The arguments are registers of
  // the emitting frame: read them, do not keep the view.
  virtual core::errs::Status Emit(InstanceID owner, int signal, std::span<const Value> args) = 0;
};

// The scheduler's side of coroutines; called synchronously, must not enter the machine.
class CoHooks {
 public:
  virtual ~CoHooks() = default;
  virtual void Ended(CoHandle h, CoState final) = 0;
  virtual void Yielded(CoHandle h, WaitKind kind, Value wait) = 0;
};

// What an owner keeps alive outside the machine; called by each collection.
class Roots {
 public:
  virtual ~Roots() = default;
  virtual void MarkRoots(Marker& m) = 0;
};

// The outcome of Resume: whether the coroutine is no longer suspended, and the fault.
struct ResumeResult {
  bool Done = false;
  core::errs::Error Fault;
};

class Machine {
 public:
  explicit Machine(vm::Options opt = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The owner's context for its host functions (the binding context); untyped.
  void* Env = nullptr;
  Components* Comps = nullptr;
  vm::Scripts* Scripts = nullptr;
  vm::Signals* Signals = nullptr;
  CoHooks* Co = nullptr;

  const vm::Options& Options() const { return opt_; }
  // The counters, with the heap and coroutine figures filled.
  vm::Stats Stats() const;
  // Whether a call is running (any frame exists).
  bool Busy() const { return frames_.n != 0; }

  // ---- modules ----
  // Verifies a compiled module, resolves its host imports and loads it. A failed load
  // changes nothing. The module is kept (shared) for as long as the machine lives.
  core::errs::Result<vm::Module*> Load(std::shared_ptr<const bytecode::Module> m, const Resolver& resolve);
  core::errs::Result<vm::Module*> Load(const bytecode::Module& m, const Resolver& resolve);
  // Links a program's modules to each other: externs, cross-script fields, methods and
  // connections. Stops at the first failure (the owner then drops the machine).
  core::errs::Status Link(std::span<vm::Module* const> mods);

  // ---- strings and slices ----
  // The text of a string value: the zero value is the empty text; a static string or a
  // live heap string gives its text; anything else "" and false. See rule 5 above.
  std::pair<std::string_view, bool> Str(Value v) const;
  // The static string of a text (made once, never freed); "" gives the zero value.
  Value Intern(std::string_view s);
  // A new heap string; "" gives the zero value.
  Value NewString(std::string_view s);
  // A heap string for a text host code hands to scripts often: one of the 16 most recent
  // host strings with that text when still live, else a new one.
  Value HostString(std::string_view s);
  // A new slice of elements `width` values wide (0 or less: 1) from a flat list; values
  // that do not fill a whole element are ignored. Never nil.
  Value MakeSlice(int width, uint32_t mask, std::span<const Value> flat);
  // The stored values of a slice value (cut to its length) and its width. The zero value
  // gives empty, 0, true; a stale reference or a string gives empty, 0, false. The view
  // aliases the slice: writes change it; it is valid until the slice grows or is freed.
  struct SliceView {
    std::span<Value> Data;
    int Width = 0;
    bool Ok = false;
  };
  SliceView SliceData(Value v);

  // ---- collection ----
  // One full collection; false (doing nothing) while a call runs.
  bool Collect(Roots* roots);
  // Collect when the bytes allocated since the last collection reached GCThreshold.
  bool MaybeCollect(Roots* roots);
  // Bytes allocated since the last collection.
  int64_t Since() const { return heap_.since; }
  // Empty when the heap's records and counters agree (Heap::Validate), else what is
  // wrong. Checked builds run it after each collection, restore and table growth.
  std::string ValidateHeap() const { return heap_.Validate(); }

  // ---- entries ----
  // Calls f from an idle machine; the results view is valid until the next entry.
  core::errs::Result<std::span<const Value>> CallAs(const Func* f, std::span<Value> self, std::span<const Value> args,
                                                    InstanceID owner);
  core::errs::Result<std::span<const Value>> Call(const Func* f, std::span<const Value> args) {
    return CallAs(f, {}, args, 0);
  }
  // Calls a handler, also from host code running inside a call (above the running
  // window, on what is left of the running entry's budget). Results are discarded.
  core::errs::Status Invoke(const Func* f, std::span<Value> self, std::span<const Value> args, InstanceID owner);

  // Calls a host function behind the failure boundary: an error it returns comes back
  // unchanged; a throw becomes a VNS6002 fault ("native binding panicked: " and what
  // was thrown, the host stack in Detail), and the heap limit's throw VNS6001.
  core::errs::Status CallHost(const HostFunc& fn, std::span<Value> window);
  core::errs::Status CallHost(const HostClosure& fn, std::span<Value> window) { return CallHost(Bind(fn), window); }

  // ---- coroutines ----
  core::errs::Result<CoHandle> Start(const Func* f, std::span<Value> self, std::span<const Value> args,
                                     InstanceID owner);
  ResumeResult Resume(CoHandle h, std::span<Value> self);
  void Cancel(CoHandle h);
  // The state (a stale handle: Finished, false; one flagged for cancellation: Canceled).
  std::pair<CoState, bool> CoStateOf(CoHandle h) const;
  std::pair<InstanceID, bool> CoOwner(CoHandle h) const;
  // Whether a coroutine value names a live record that is not flagged for cancellation.
  bool CoRunning(Value v) const;

  // ---- keyframes ----
  // Copies the state that lives between calls into st, reusing its lists.
  void Capture(State& st) const;
  // Puts a captured state back; the machine must be idle and the one that captured it.
  void Restore(const State& st);
  // Writes the machine's state into the hasher.
  void Hash(core::rewind::Hasher& h) const;

 private:
  struct frame {
    const Func* f = nullptr;
    const uint32_t* ip = nullptr;  // the next instruction; saved when the frame calls out
    Value* R = nullptr;            // register 0
    Value* ret = nullptr;          // where the results or the coroutine value go; none: nullptr
    Value* self = nullptr;
    size_t selfLen = 0;
    InstanceID owner = 0;
    uint32_t co = 0;  // coroutine record index + 1 for a coroutine body
    int64_t pc() const { return ip - f->code; }
  };
  struct coroutine {
    uint32_t gen = 0;
    bool live = false;
    bool canceled = false;
    CoState state = CoState::Running;
    InstanceID owner = 0;
    int64_t pc = 0;
    const Func* fn = nullptr;
    std::vector<Value> regs;
  };
  friend struct State;

  // interpreter (interp.cpp)
  void run(size_t depth);
  bool slow(uint32_t w, size_t depth);
  bool fault(std::string_view code, std::string_view message);
  bool enter(size_t caller, const uint32_t* resume, const Func* f, Value* R, Value* ret, Value* self, size_t selfLen,
             InstanceID owner);
  // entries and faults (entry.cpp)
  core::errs::Error finish();
  void exec(size_t depth);
  void recoverHost();
  void raise(std::string_view code, std::string message);
  void trapErr(size_t frame, const uint32_t* resume, const core::errs::Error& err);
  void unwind(size_t depth);
  core::errs::Error takeFault();
  // coroutines (coro.cpp)
  CoHandle newCo(const Func* f, InstanceID owner);
  void endCo(uint32_t index, CoState st);
  const coroutine* coLookup(CoHandle h) const;
  // Whether two strings have equal texts: 1 or 0; -1 when either is not a valid string.
  int eqStr(Value x, Value y);
  // The interpreter's call-free forms (interp.cpp): the text of a valid string value
  // (false when it is not one), and eqStr when the hashes decide it (-1 when they do not
  // or a value is not a valid string: eqStr then decides or reports it).
  inline bool quickText(Value v, std::string_view& s) const;
  inline int quickEq(Value x, Value y) const;

  vm::Options opt_;
  Heap heap_;
  std::deque<std::string> statics_;  // a deque keeps the texts in place as it grows
  // Each static text and its ShortHash, in a dense array the interpreter reads without
  // a call.
  struct staticStr {
    std::string_view text;
    uint32_t hash = 0;
  };
  std::vector<staticStr> staticStrs_;
  std::unordered_map<std::string_view, Value> interned_;
  Value true_, false_;
  // The texts of the integers 0 to kSmallInts-1 as static strings, made with the
  // machine: converting a small integer to a string then allocates nothing.
  static constexpr uint64_t kSmallInts = 256;
  Value smallInts_[kSmallInts] = {};

  Value* stack_ = nullptr;
  int64_t stackCap_ = 0;  // values reserved
  // The call frames, innermost last: a fixed array of MaxCallDepth, so that a push is a
  // few stores and frame addresses never change.
  struct frameStack {
    std::unique_ptr<frame[]> data;
    size_t n = 0;
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    frame& back() { return data[n - 1]; }
    frame& operator[](size_t i) { return data[i]; }
    const frame& operator[](size_t i) const { return data[i]; }
    void push_back(const frame& f) { data[n++] = f; }
    void pop_back() { n--; }
    void clear() { n = 0; }
  };
  frameStack frames_;
  uint64_t left_ = 0;
  core::errs::Error fault_;
  Marker marker_;
  vm::Stats stats_;

  std::vector<coroutine> cos_;
  std::vector<uint32_t> cofree_;
  int64_t colive_ = 0;

  Value hostStrings_[16] = {};
  uint8_t hostNext_ = 0;

  std::vector<std::unique_ptr<vm::Module>> mods_;
  std::string scratch_;  // text building of ITOS and FTOS
};

// The error of an allocation over the heap limit while a call runs. It unwinds host code
// to the entry, which reports it as fault VNS6001 with the same text.
class HeapFull : public std::exception {
 public:
  explicit HeapFull(int64_t limit);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The VNS6001 message of a heap limit: "the script heap is over its N MB limit".
std::string HeapMessage(int64_t limit);

}  // namespace vorn::script::vm
