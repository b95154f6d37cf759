// The host interface table: everything the engine exposes to scripts. Filled once while
// engine modules register their script surface, then frozen under a SHA-256 hash of a
// canonical text that compiled modules and the bindings manifest carry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/abi/abi.hpp"

namespace vorn::script::abi {

using Digest = std::array<uint8_t, 32>;

// The read-only view of a table that the resolver, checker and compiler take. Lookups
// that find nothing give nullptr, nullopt, an empty list or false.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual const Signature* ComponentMethod(std::string_view comp, std::string_view name) const = 0;
  virtual std::vector<std::shared_ptr<const abi::Component>> Components(std::string_view name) const = 0;
  virtual const abi::Const* Const(std::string_view module, std::string_view name) const = 0;
  virtual std::shared_ptr<const EnumDef> Enum(std::string_view module, std::string_view name) const = 0;
  virtual std::optional<Signature> Event(std::string_view name) const = 0;
  virtual const Signature* Func(std::string_view module, std::string_view name) const = 0;
  virtual const HandleDef* Handle(std::string_view name) const = 0;
  virtual const Signature* HandleMethod(std::string_view handle, std::string_view name) const = 0;
  // The position of the first signal of that name in the handle's list and its record;
  // {-1, nullptr} when there is none.
  virtual std::pair<int, const SignalDef*> HandleSignal(std::string_view handle,
                                                        std::string_view name) const = 0;
  // Aborts (a Panic) on a table that is not frozen.
  virtual Digest Hash() const = 0;
  virtual const Signature* Method(Kind recv, std::string_view name) const = 0;
  virtual bool Module(std::string_view path) const = 0;
  virtual int Slots(const TypeRef& t) const = 0;
  virtual std::shared_ptr<const StructDef> Struct(std::string_view module, std::string_view name) const = 0;
};

// The error every Add operation returns on a frozen table; compare with ==.
const core::errs::Error& ErrFrozen();

class Table final : public Surface {
 public:
  // An empty, open table.
  Table() = default;

  // ---- registration (fails with ErrFrozen() once frozen; records nothing on failure) --
  core::errs::Status AddModule(std::string_view path);
  core::errs::Status AddFunc(std::string_view module, std::string_view name, Signature sig);
  core::errs::Status AddMethod(Kind recv, std::string_view name, Signature sig);
  core::errs::Status AddComponentMethod(std::string_view comp, std::string_view name, Signature sig);
  core::errs::Status AddHandleMethod(std::string_view handle, std::string_view name, Signature sig);
  core::errs::Status AddHandleSignal(std::string_view handle, std::string_view name,
                               const std::vector<TypeRef>& params);
  core::errs::Status AddHandle(std::string_view name, bool await);
  core::errs::Status AddConst(std::string_view module, std::string_view name, abi::Const c);
  core::errs::Status AddEnum(std::shared_ptr<const EnumDef> e);
  core::errs::Status AddStruct(std::shared_ptr<const StructDef> s);
  core::errs::Status AddEvent(std::string_view name, const std::vector<TypeRef>& params);
  // Fills in Short when it is empty (even when the component is then refused as a
  // duplicate), numbers the fields and the component.
  core::errs::Status AddComponent(std::shared_ptr<abi::Component> c);

  // Computes the hash and freezes the table; does nothing on a frozen table.
  void Freeze();
  bool Frozen() const { return frozen_; }

  // ---- lookups --------------------------------------------------------------------
  bool Module(std::string_view path) const override;
  const Signature* Func(std::string_view module, std::string_view name) const override;
  const Signature* Method(Kind recv, std::string_view name) const override;
  const Signature* ComponentMethod(std::string_view comp, std::string_view name) const override;
  const Signature* HandleMethod(std::string_view handle, std::string_view name) const override;
  const abi::Const* Const(std::string_view module, std::string_view name) const override;
  std::shared_ptr<const EnumDef> Enum(std::string_view module, std::string_view name) const override;
  std::shared_ptr<const StructDef> Struct(std::string_view module, std::string_view name) const override;
  std::optional<Signature> Event(std::string_view name) const override;
  std::optional<int> EventIndex(std::string_view name) const;
  // A registered struct's own slot count for a struct reference; else the reference's.
  int Slots(const TypeRef& t) const override;
  const HandleDef* Handle(std::string_view name) const override;
  // The handle's signals as stored; empty when it has none.
  const std::vector<SignalDef>& HandleSignals(std::string_view handle) const;
  std::pair<int, const SignalDef*> HandleSignal(std::string_view handle,
                                                std::string_view name) const override;
  // The component whose full name is name; else those whose short name is name, where a
  // project component hides built-in ones of the same short name.
  std::vector<std::shared_ptr<const abi::Component>> Components(std::string_view name) const override;
  // The table's own list in registration order; callers must not change it.
  const std::vector<std::shared_ptr<abi::Component>>& AllComponents() const { return comps_; }
  std::vector<ComponentMethodEntry> ComponentMethods(std::string_view comp) const;
  Digest Hash() const override;

  // ---- sorted lists ---------------------------------------------------------------
  std::vector<std::string> ModuleList() const;
  std::vector<FuncEntry> FuncList() const;
  std::vector<MethodEntry> MethodList() const;
  std::vector<ComponentMethodEntry> ComponentMethodList() const;
  std::vector<ConstEntry> ConstList() const;
  std::vector<std::shared_ptr<const EnumDef>> EnumList() const;
  std::vector<std::shared_ptr<const StructDef>> StructList() const;
  std::vector<EventDef> EventList() const { return events_; }
  std::vector<HandleDef> HandleList() const;
  std::vector<HandleMethodEntry> HandleMethodList() const;
  std::vector<HandleSignalEntry> HandleSignalList() const;

 private:
  bool hasHandleSignal(std::string_view handle, std::string_view name) const;

  template <class V>
  using Map = core::strs::StringMap<V>;

  // Function, method, constant and enum maps are keyed by two parts joined by a zero
  // byte; handles, signals, structs (qualified name) and events by one name.
  core::strs::StringSet modules_;
  Map<Signature> funcs_;
  Map<Signature> methods_;
  Map<Signature> cmethods_;
  Map<Signature> hmethods_;
  Map<std::vector<SignalDef>> hsignals_;
  Map<HandleDef> handles_;
  Map<abi::Const> consts_;
  Map<std::shared_ptr<const EnumDef>> enums_;
  Map<std::shared_ptr<const StructDef>> structs_;
  std::vector<EventDef> events_;
  Map<int> eventIdx_;
  std::vector<std::shared_ptr<abi::Component>> comps_;
  Digest hash_{};
  bool frozen_ = false;
};

inline std::shared_ptr<Table> NewTable() { return std::make_shared<Table>(); }

}  // namespace vorn::script::abi
