// The binding registry: the engine's half of the script host interface. Engine modules
// register their script functions and component methods here; each registration adds
// the script-visible description to the host interface table and keeps the host
// function beside it for the loader. Registration errors are collected, not returned, so
// one faulty binding does not stop the others; Freeze hands them all back.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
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

class Registry;

// One script module of the registry: a library module (a script package path), or one
// of the methods modules whose path begins with "#": kind methods, component methods or
// handle methods. Shared: every lookup of a path gives the same module.
class Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const { return path; }
  bind::Registry& Registry() const { return *reg; }

  // The first check of every binding: the first present error is recorded as
  // "path.name: error" and the binding is refused.
  bool valid(std::string_view name, std::initializer_list<core::errs::Error> errs);
  bool valid(std::string_view name, std::span<const core::errs::Error> errs);
  // Component methods refuse a kind-methods module.
  bool component(std::string_view name);
  // Binds fn under name with the script parameters and result; recv marks a component
  // method whose first parameter is the node. Failures are recorded.
  void addFunc(std::string_view name, std::vector<abi::TypeRef> params, vm::HostClosure fn, bool isRecv,
               abi::TypeRef result, std::span<const Option> opts);
  void addRecv(std::string_view name, std::vector<abi::TypeRef> params, vm::HostClosure fn, abi::TypeRef result,
               std::span<const Option> opts) {
    addFunc(name, std::move(params), std::move(fn), true, std::move(result), opts);
  }

 private:
  friend class bind::Registry;
  Module(bind::Registry* r, std::string p) : reg(r), path(std::move(p)) {}

  bind::Registry* reg;
  std::string path;
  abi::Kind recv = abi::Kind::Void;  // kind-methods modules
  bool method = false;               // a kind-methods module
  std::string comp;                  // component-methods modules: the component's full name
  std::string handle;                // handle-methods modules: the handle type's name
};

class Registry {
 public:
  // An empty registry around a new host interface table.
  Registry();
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

  // Records a failure of a registration made elsewhere.
  void Fail(core::errs::Error err);
  // Freezes once and returns every recorded error joined (absent when there is none).
  core::errs::Status Freeze();
  bool Frozen() const { return frozen; }

  abi::Table& Table() { return *table; }
  const abi::Surface& Surface() const { return *table; }

  // The host function bound under path and name for an import of that signature. In a
  // "#" module the receiver (first parameter) is compared by kind only.
  const vm::HostClosure* Resolve(std::string_view path, std::string_view name, const abi::Signature& sig) const;
  // The documentation of a bound name; empty when none was recorded.
  bind::Info Info(std::string_view path, std::string_view name) const;

  // The recorded errors, in order.
  const std::vector<core::errs::Error>& Errors() const { return errs; }

 private:
  friend class bind::Module;
  friend core::errs::Error Guard(bind::Module& m, const std::function<void()>& fn);

  struct host {
    abi::Signature sig;
    vm::HostClosure fn;
  };

  bind::Module& methodsModule(std::string path, abi::Kind recv, bool method, std::string comp,
                              std::string handle);
  // Documents a new binding; n is the number of parameters scripts see (-1: none apply).
  core::errs::Status describe(std::string_view path, std::string_view name, std::span<const Option> opts,
                              int n);

  std::shared_ptr<abi::Table> table;
  std::unordered_map<std::string, host> hosts;
  std::unordered_map<std::string, std::unique_ptr<bind::Module>> mods;
  std::unordered_map<std::string, bind::Info> docs;
  std::vector<core::errs::Error> errs;
  bool frozen = false;
};

// Runs fn (registrations through modules of m's registry) and takes back the errors it
// recorded, joined; absent when it recorded none.
core::errs::Error Guard(Module& m, const std::function<void()>& fn);

// The key of a bound name: path, one zero byte, name.
std::string hostKey(std::string_view path, std::string_view name);

}  // namespace vorn::script::bind
