// Hot reload: compares a running program with a newly compiled one, decides how every
// field of every script moves into the new layout (Build), and drives a running script
// runtime's module swap so that its instances go on with the new code (Apply).
//
// Apply reaches the runtime only through Target and Swap below, which the script runtime
// implements; a plan whose application fails leaves the old program running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::schema {
class Registry;
}
namespace vorn::script::signal {
class Registry;
struct Conn;
}  // namespace vorn::script::signal

namespace vorn::script::reload {

// One compiled program.
struct Program {
  uint64_t ID = 0;  // the program's generation
  std::map<std::string, std::shared_ptr<const bytecode::Module>> Modules;  // by package
  std::map<std::string, bytecode::Hash> Hashes;  // build hash by package; equal: unchanged

  // The modules sorted by package name.
  std::vector<std::shared_ptr<const bytecode::Module>> Ordered() const;
};

enum class Conversion : uint8_t {
  ConvCopy = 0,          // same layout: the slots are copied
  ConvReset = 1,         // incompatible: the field keeps the new default
  ConvEnum = 2,          // the same enum with changed members: mapped by member name
  ConvStruct = 3,        // the same struct with another layout: converted field by field
  ConvSlice = 4,         // a slice whose element converts: a new slice, element by element
  ConvComponentRef = 5,  // a component reference of the same layout: copied
};

struct FieldMap {
  std::string Name;
  int OldSlot = 0;
  int NewSlot = 0;
  int OldSlots = 0;
  int NewSlots = 0;
  abi::TypeRef Old;
  abi::TypeRef New;
  Conversion Conv = Conversion::ConvCopy;
};

struct TypeChange {
  std::string Name;                         // the new script's full name
  const bytecode::ScriptDef* Old = nullptr;  // the old script it continues, if any
  const bytecode::ScriptDef* New = nullptr;
  std::vector<FieldMap> Fields;   // new fields with an old counterpart, in new order
  std::vector<std::string> Reset;
  std::vector<std::string> Removed;  // old fields without a counterpart, in old order
  bool Changed = true;
};

namespace detail {
// The named types of one program.
struct layout {
  std::unordered_map<std::string, const bytecode::StructDef*> structs;
  std::unordered_map<std::string, const std::vector<std::string>*> enums;
};
}  // namespace detail

// Moves field values of one instance between layouts.
class Converter {
 public:
  Converter(vm::Machine& m, const detail::layout& from, const detail::layout& to) : m_(m), from_(from), to_(to) {}
  // Converts an old value (its slots) into new (holding the new defaults); false: the
  // field resets.
  bool Value(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
             std::span<vm::Value> newV, int depth = 0);

 private:
  bool structValue(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
                   std::span<vm::Value> newV, int depth);
  bool sliceValue(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
                  std::span<vm::Value> newV, int depth);

  vm::Machine& m_;
  const detail::layout& from_;
  const detail::layout& to_;
};

class Plan {
 public:
  Program From, To;
  std::vector<TypeChange> Types;  // packages in name order, scripts in module order
  std::vector<diag::Diagnostic> Diags;

  // Whether the script of that (new) full name changed; true for a name the plan does
  // not know.
  bool changed(std::string_view name) const;
  // Moves one instance's fields from the old slot window into the new one (which holds
  // the new defaults); the number of fields left at their defaults.
  int migrate(Converter& c, std::string_view newName, std::span<const vm::Value> oldSlots,
              std::span<vm::Value> newSlots) const;
  const detail::layout& FromLayout() const { return from_; }
  const detail::layout& ToLayout() const { return to_; }

 private:
  friend core::errs::Result<Plan> Build(Program from, Program to);
  detail::layout from_, to_;
  std::unordered_map<std::string, size_t> byName_;  // into Types
};

// Compares two programs. Fails only on a field type that does not parse.
core::errs::Result<Plan> Build(Program from, Program to);

// ---- what Apply needs of a running script runtime ----

// One module swap in progress: load, migrate, then commit or abort.
class Swap {
 public:
  virtual ~Swap() = default;
  virtual core::errs::Status LoadModules(std::span<const std::shared_ptr<const bytecode::Module>> mods) = 0;
  // Moves every instance to its new type; carry moves the fields of one instance (old
  // type name, new type name, old slots, new slots holding the new defaults) and returns
  // the fields it reset.
  using Carry = std::function<int(std::string_view oldType, std::string_view newType, std::span<const vm::Value> oldSlots,
                                  std::span<vm::Value> newSlots)>;
  struct Migration {
    int Migrated = 0;
    int Carried = 0;  // the carry results added up
    int Killed = 0;
  };
  virtual core::errs::Result<Migration> Migrate(const Carry& carry) = 0;
  // Makes the new code current; the instances whose Reloaded method is to run.
  virtual core::errs::Result<std::vector<vm::InstanceID>> Commit(uint64_t gen,
                                                                 const std::function<bool(std::string_view)>& changed) = 0;
  virtual void Abort() = 0;
};

class Target {
 public:
  virtual ~Target() = default;
  // A swap of the runtime; reg, when absent, is the runtime's own type registry.
  virtual std::unique_ptr<Swap> BeginSwap(schema::Registry* reg) = 0;
  virtual vm::Machine* Machine() = 0;
  // Cancels the coroutines whose owner is gone or whose script type changed.
  virtual int CancelChanged(const std::function<bool(std::string_view)>& changed) = 0;
  // The runtime's signal connections, or nullptr; and its rebinding of one connection.
  virtual signal::Registry* Signals() = 0;
  virtual bool Rebind(signal::Conn& c) = 0;
  virtual void CallReloaded(std::span<const vm::InstanceID> ids) = 0;
};

struct Report {
  uint64_t From = 0, To = 0;
  int Migrated = 0;
  int Reset = 0;
  int Stopped = 0;
  int Canceled = 0;
  int Disconnected = 0;
  std::chrono::nanoseconds Elapsed{0};

  // "Hot reload 3 → 4: 12 migrated, 1 reset, 0 coroutines canceled, 2 handlers
  // disconnected, 1.5 ms" (", N stopped" after the reset count when any stopped).
  std::string String() const;
};

// Applies a plan to a running runtime: load, migrate, commit, then cancel changed
// coroutines, rebind connections and call Reloaded. A failure in the swap abandons it and
// comes back unchanged, with a report of only From and To.
std::pair<Report, core::errs::Error> Apply(Target& rt, schema::Registry* reg, const Plan& plan);

}  // namespace vorn::script::reload
