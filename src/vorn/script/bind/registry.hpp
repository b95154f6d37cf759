// The binding registry: the engine's half of the script host interface. Engine modules
// register their script functions, methods, constants, enumerations, structs, handle
// types, signals and events here; each registration adds the script-visible description
// to the host interface table and keeps the host function beside it for the loader.
// Registration errors are collected, not returned, so one faulty binding does not stop
// the others; Freeze hands them all back.
//
// Rules of this file:
//   1. A registry is open from construction to the first Freeze, then read-only: only
//      Resolve, Surface, Info and Events are used once worlds run, and nothing locks.
//   2. Host types are keyed by their schema::NativeType (one constant object per type),
//      so a struct field's type and a bound parameter's type meet in the same maps.
//   3. A host function is stored only when its table entry succeeded: a refused binding
//      leaves nothing resolvable behind.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::schema {
struct NativeType;
}

namespace vorn::script::bind {

// The documentation of one bound name.
struct Info {
  std::string Doc;
  std::vector<std::string> Params;  // parameter names, as scripts see them
  std::string Example;
  std::string Loc;  // the registering call's "file:line", when recorded

  bool Empty() const { return Doc.empty() && Params.empty() && Example.empty() && Loc.empty(); }
};

// A registration option: edits the documentation of the name being bound. Options apply
// in the order given, so a later one of the same kind wins.
using Option = std::function<void(Info&)>;

Option Doc(std::string text);
Option Example(std::string text);
Option Params(std::vector<std::string> names);
template <class... S>
  requires(std::convertible_to<S, std::string> && ...)
Option Params(S&&... names) {
  return Params(std::vector<std::string>{std::string(std::forward<S>(names))...});
}

// The name a registration binds, with the place of the registering call: converting a
// text to a Name at the call records where the call stands, which the documentation
// keeps when the registry records locations.
struct Name {
  Name(const char* s, std::source_location at = std::source_location::current()) : Text(s), Loc(at) {}
  Name(std::string_view s, std::source_location at = std::source_location::current()) : Text(s), Loc(at) {}
  Name(const std::string& s, std::source_location at = std::source_location::current()) : Text(s), Loc(at) {}

  std::string_view Text;
  std::source_location Loc;
};

class Registry;
struct StructDesc;

// A host function as the registry keeps it: the entry the machine calls and the object
// that entry's context points at.
struct hostFn {
  vm::HostFunc fn;
  std::shared_ptr<void> keep;
};

// An owned callable as a host function (intrinsics, tests, bindings built at run time).
hostFn closure(vm::HostClosure c);

// A codec kept by the registry for a host type, without its type: the codec<T> of the
// host type the entry is stored under.
struct erasedCodec {
  const schema::NativeType* type = nullptr;
  std::shared_ptr<const void> codec;
};

// One script module of the registry: a library module (a script package path), or one
// of the methods modules whose path begins with "#": kind methods, component methods or
// handle methods. Shared: every lookup of a path gives the same module.
class Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const { return path_; }
  bind::Registry& Registry() const { return *reg_; }

  // The first check of every binding: the first present error is recorded as
  // "path.name: error" and the binding is refused.
  bool valid(std::string_view name, std::initializer_list<core::errs::Error> errs);
  bool valid(std::string_view name, std::span<const core::errs::Error> errs);
  // Component methods refuse a kind-methods module.
  bool component(std::string_view name);
  // Binds fn under name with the script parameters and result; recv marks a component
  // method whose first parameter is the node. Failures are recorded.
  void addFunc(const Name& name, std::vector<abi::TypeRef> params, hostFn fn, bool recv, abi::TypeRef result,
               std::span<const Option> opts);
  void addFunc(const Name& name, std::vector<abi::TypeRef> params, vm::HostClosure fn, bool recv,
               abi::TypeRef result, std::span<const Option> opts) {
    addFunc(name, std::move(params), closure(std::move(fn)), recv, std::move(result), opts);
  }
  void addRecv(const Name& name, std::vector<abi::TypeRef> params, hostFn fn, abi::TypeRef result,
               std::span<const Option> opts) {
    addFunc(name, std::move(params), std::move(fn), true, std::move(result), opts);
  }

  // The sort of module: kind methods (with their receiver kind), component methods of a
  // component, handle methods of a handle type; a library module is none of them.
  bool KindMethods() const { return method_; }
  abi::Kind Receiver() const { return recv_; }
  const std::string& ComponentName() const { return comp_; }
  const std::string& HandleName() const { return handle_; }
  bool AnyMethods() const { return method_ || !comp_.empty() || !handle_.empty(); }

 private:
  friend class bind::Registry;
  Module(bind::Registry* r, std::string p) : reg_(r), path_(std::move(p)) {}

  bind::Registry* reg_;
  std::string path_;
  abi::Kind recv_ = abi::Kind::Void;  // kind-methods modules
  bool method_ = false;               // a kind-methods module
  std::string comp_;                  // component-methods modules: the component's full name
  std::string handle_;                // handle-methods modules: the handle type's name
};

class Registry {
 public:
  // An empty registry around a new host interface table.
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The library module of a path, made on first use. A path beginning with "#" is
  // reserved for the methods modules and records an error (the module is still given).
  bind::Module& Module(std::string_view path);
  // The kind-methods module "#" + the kind's name.
  bind::Module& Methods(abi::Kind k);
  // The component-methods module "#" + the component's full name.
  bind::Module& ComponentMethods(std::string_view comp);
  // The handle-methods module "#" + the handle type's name.
  bind::Module& HandleMethods(std::string_view handle);

  // Adds a component as scripts see it to the table; a refusal is recorded.
  void Component(abi::Component c);
  // Binds fn in the host functions only, with no table entry: callable from code the
  // compiler emits, invisible to the checker.
  void Intrinsic(std::string_view path, std::string_view name, hostFn fn, abi::Signature sig);
  void Intrinsic(std::string_view path, std::string_view name, vm::HostClosure fn, abi::Signature sig) {
    Intrinsic(path, name, closure(std::move(fn)), std::move(sig));
  }

  // Records a failure of a registration made elsewhere.
  void Fail(core::errs::Error err);
  // Freezes once and returns every recorded error joined (absent when there is none).
  core::errs::Status Freeze();
  bool Frozen() const { return frozen_; }
  // The frozen table's hash; a Panic before Freeze.
  abi::Digest ABIHash() const;

  abi::Table& Table() { return *table_; }
  const abi::Table& Table() const { return *table_; }
  const abi::Surface& Surface() const { return *table_; }

  // The host function bound under path and name for an import of that signature, with
  // the number of registers it reads and writes (what the loader checks the caller's
  // registers against). In a "#" module the receiver (first parameter) is compared by
  // kind only.
  std::optional<vm::HostEntry> Resolve(std::string_view path, std::string_view name, const abi::Signature& sig) const;
  // Resolve as the machine's loader takes it; valid while the registry lives.
  vm::Resolver Resolver() const;

  // Turns the recording of registering calls' locations in the documentation on or off.
  void Locate(bool on) { locate_ = on; }
  // The documentation of a bound name; empty when none was recorded.
  bind::Info Info(std::string_view path, std::string_view name) const;
  // Declares an engine event scripts can handle; errors are returned, not recorded.
  core::errs::Status Event(const Name& name, std::vector<abi::TypeRef> params, std::span<const Option> opts = {});
  template <class... O>
    requires(sizeof...(O) > 0 && (std::convertible_to<O, Option> && ...))
  core::errs::Status Event(const Name& name, std::vector<abi::TypeRef> params, O&&... opts) {
    const Option os[] = {Option(std::forward<O>(opts))...};
    return Event(name, std::move(params), std::span<const Option>(os));
  }
  // The declared events, in declaration order.
  std::vector<abi::EventDef> Events() const { return table_->EventList(); }

  // The recorded errors, in order.
  const std::vector<core::errs::Error>& Errors() const { return errs_; }

  // ---- what the binding templates read (keyed by host type) ----
  // "module.Name" of a host type registered as a script enum, or nullptr.
  const std::string* enumName(const schema::NativeType* t) const;
  // The script struct registered for a host type, or nullptr.
  const StructDesc* structOf(const schema::NativeType* t) const;
  // The codec of a host type registered as a handle or asset-reference type, or nullptr.
  const erasedCodec* handleCodec(const schema::NativeType* t) const;
  // The asset kind of a host type registered as an asset reference, or nullptr.
  const std::string* refKind(const schema::NativeType* t) const;

  // ---- what the registrations of this layer write ----
  void putEnum(const schema::NativeType* t, std::string name) { enums_[t] = std::move(name); }
  const StructDesc* putStruct(const schema::NativeType* t, std::unique_ptr<StructDesc> d);
  void putHandle(const schema::NativeType* t, erasedCodec c) { handles_[t] = std::move(c); }
  void putRef(const schema::NativeType* t, std::string kind) { refs_[t] = std::move(kind); }
  // Documents a new binding: n is the number of parameters scripts see (-1: none apply).
  // The record is stored only when it holds something.
  core::errs::Status describe(std::string_view path, std::string_view name, std::span<const Option> opts, int n,
                              const std::source_location& at);
  // Applies options to the record of a name, made empty when there is none.
  void redescribe(std::string_view path, std::string_view name, std::span<const Option> opts);
  // The registry's error list, for the take-back of Guard and of reflected methods.
  std::vector<core::errs::Error>& errList() { return errs_; }

 private:
  friend class bind::Module;

  struct host {
    abi::Signature sig;
    hostFn fn;
    int window = 0;
  };

  bind::Module& methodsModule(std::string path, abi::Kind recv, bool method, std::string comp,
                              std::string handle);
  void putHost(std::string_view path, std::string_view name, abi::Signature sig, hostFn fn);

  std::shared_ptr<abi::Table> table_;
  std::unordered_map<std::string, host> hosts_;
  std::unordered_map<std::string, std::unique_ptr<bind::Module>> mods_;
  std::unordered_map<const schema::NativeType*, std::string> enums_;
  std::unordered_map<const schema::NativeType*, std::unique_ptr<StructDesc>> structs_;
  std::unordered_map<const schema::NativeType*, erasedCodec> handles_;
  std::unordered_map<const schema::NativeType*, std::string> refs_;
  std::unordered_map<std::string, bind::Info> docs_;
  std::vector<core::errs::Error> errs_;
  bool frozen_ = false;
  bool locate_ = false;
};

// Runs fn (registrations through modules of m's registry) and takes back the errors it
// recorded, joined; absent when it recorded none. Freeze no longer reports them.
core::errs::Error Guard(Module& m, const std::function<void()>& fn);

// Adds documentation to a name bound earlier (made when there is none), without the
// parameter count check and without a location.
void Describe(Module& m, std::string_view name, std::span<const Option> opts);
template <class... O>
  requires(std::convertible_to<O, Option> && ...)
void Describe(Module& m, std::string_view name, O&&... opts) {
  const Option os[] = {Option(std::forward<O>(opts))..., Option()};
  Describe(m, name, std::span<const Option>(os, sizeof...(O)));
}

// The key of a bound name: path, one zero byte, name.
std::string hostKey(std::string_view path, std::string_view name);

namespace detail {
inline void addOpt(std::vector<Option>& v, Option o) { v.push_back(std::move(o)); }
inline void addOpt(std::vector<Option>& v, const std::vector<Option>& os) { v.insert(v.end(), os.begin(), os.end()); }
// The options of a registration as one list; a list given whole joins in place.
template <class... O>
std::vector<Option> options(O&&... o) {
  std::vector<Option> v;
  v.reserve(sizeof...(O));
  (addOpt(v, std::forward<O>(o)), ...);
  return v;
}
}  // namespace detail

}  // namespace vorn::script::bind
