// The type registry: one descriptor per component, plain record, data-asset and
// script-declared type of an engine, built from the records' tagged field lists. Filled
// on one thread while an engine is assembled, then frozen and read without locks; only
// the layer of script-declared types changes afterwards, replaced whole.
//
// Rules:
//  1. Lookups hand out plain pointers. Native descriptors live as long as the registry.
//  2. The script layer is published through an atomic plain pointer to an immutable
//     layer. A replaced layer is not freed at once: Retire, which the frame loop calls at
//     every frame boundary, frees the layers replaced before the previous boundary. So a
//     script descriptor found by a lookup stays valid for the rest of the frame in which
//     it was found and the whole next one; to keep one longer, hold the shared pointer it
//     was published with (or the one Scripts gives).
//  3. SetDynamic, Retire and Subscribe run on one thread (the main thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {

class Plan;

enum class TypeKind : uint8_t {
  Component = 0,
  Struct = 1,  // a plain record: a field type and list element
  Data = 2,    // a data-asset type
  Script = 3,  // declared by a script
};

enum class SpaceKind : uint8_t {
  Any = 0,
  TwoD = 1,
  ThreeD = 2,
};

// "any", "2d" or "3d"; any value other than 1 and 2 reads "any".
std::string_view String(SpaceKind s);
// True when either space is Any, else when they are equal.
constexpr bool Allows(SpaceKind a, SpaceKind b) { return a == SpaceKind::Any || b == SpaceKind::Any || a == b; }

// FNV-1a 64 of a name: the identity of a type.
constexpr TypeID HashName(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}
// The identity of a field: its type's identity and its file name.
constexpr FieldID HashField(TypeID type, std::string_view name) {
  uint64_t h = (type ^ 0x5bf03635ull) * 0x100000001b3ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// A node template offered in creation menus (filled by the component builder; the
// module registry keeps what it runs).
struct TemplateDesc {
  std::string ID, Name, Node, Category, Menu, Icon;
  SpaceKind Space{};
  std::string Owner;
  bool Builtin = false;
};

// A script-callable method of a component (named by the component builder; the module
// registry keeps how it is bound).
struct ScriptMethod {
  std::string Name;
};

// A script signal of a component (filled by the component builder).
struct SignalDesc {
  std::string Name;
  std::vector<std::string> Params;
  std::vector<std::string> Names;
  std::string Doc;
};

namespace detail {
// The message keys and English title of one type.
struct TypeLabels {
  std::string title;  // title key
  std::string doc;    // documentation key
  std::string en;     // English title
};
}  // namespace detail

// A registered type. Fields marked "builder" are filled after registration by the
// component builder, the module registry or the registering code; registration leaves
// them empty. Never changed after the freeze.
struct TypeDescriptor {
  TypeID ID = 0;
  std::string FullName;             // "camera.VirtualCamera2D": the name used in files
  std::vector<std::string> Former;  // earlier full names, accepted after the freeze
  uint32_t Version = 1;
  size_t Size = 0;                  // byte size of one instance
  TypeKind Kind{};
  SpaceKind Space{};
  std::string Doc;

  bool Hidden = false;                    // builder
  std::string DisplayName;                // builder
  std::vector<std::string> SearchAliases;  // builder
  std::string Category;                   // builder
  std::string Icon;                       // builder
  int64_t NodeIcon = 0;                   // builder
  std::string Owner;                      // module registry
  bool Builtin = false;                   // module registry
  bool SceneUnique = false;               // builder
  std::vector<std::string> Requires;      // builder
  std::vector<std::vector<std::string>> RequiresAny;  // builder
  std::vector<std::string> Suggests;      // builder
  std::vector<std::string> Conflicts;     // builder
  std::function<std::shared_ptr<void>()> Default;  // builder: a fresh default instance
  std::optional<TemplateDesc> Template;   // builder
  // builder: absent, the script flag of each field decides; present (even empty), exactly
  // these fields are seen by scripts.
  std::optional<std::vector<FieldID>> ScriptFields;
  std::vector<ScriptMethod> ScriptMethods;  // builder
  std::vector<SignalDesc> Signals;          // builder

  std::vector<FieldDescriptor> Fields;  // collection order
  core::strs::StringMap<size_t> index;  // file names; former names too after the freeze
  std::unordered_map<FieldID, size_t> byID;  // current fields only

  std::shared_ptr<void> (*New)() = nullptr;           // a new zero value
  void (*Copy)(void* dst, const void* src) = nullptr;  // plain copy
  bool Flat = false;  // a memory copy is a full clone
  std::function<void(void* dst, const void* src)> CloneInto;
  bool CheckedLiterals = false;
  const NativeType* native = nullptr;  // the record type it was made from
  const schema::Plan* plan = nullptr;  // the field plan: native types, built by Freeze

  // The field of a file name (former names after the freeze; for script types always).
  const FieldDescriptor* Field(std::string_view name) const;
  // The current field of an identity.
  const FieldDescriptor* FieldByID(FieldID id) const;
  // Whether scripts see the field.
  bool Scripted(const FieldDescriptor& f) const;
  // Calls fn for every serialised field in field order.
  template <class Fn>
  void Serializable(Fn&& fn) const {
    for (const auto& f : Fields)
      if (f.Flags.Has(FlagSerialized)) fn(f);
  }

  detail::Lazy<detail::TypeLabels> labels;  // filled by the label functions
};

// The settings of one registration, adjusted by its options (registry_internal.hpp:
// only the registry reads them).
struct RegOptions;

using Option = std::function<void(RegOptions&)>;

// The type's full name instead of the default name.
Option Name(std::string name);
// Earlier full names.
Option FormerName(std::vector<std::string> names);
template <class... S>
  requires(std::convertible_to<S, std::string> && ...)
Option FormerName(S&&... names) {
  return FormerName(std::vector<std::string>{std::string(std::forward<S>(names))...});
}
Option Doc(std::string text);
Option Space(SpaceKind s);
Option FieldDoc(std::string field, std::string text);
// The field's integer picks one entry of a project list.
Option ChoicesFrom(std::string field, std::string section, std::string list);
// The field's integer bits select entries of a project list.
Option Bitset(std::string field, std::string section, std::string list);
// Run-time state: read-only in the editor.
Option Runtime(std::vector<std::string> fields);
template <class... S>
  requires(std::convertible_to<S, std::string> && ...)
Option Runtime(S&&... fields) {
  return Runtime(std::vector<std::string>{std::string(std::forward<S>(fields))...});
}
// Saved with the game: the named fields, or every serialised field when none is named.
Option Persist(std::vector<std::string> fields);
template <class... S>
  requires(std::convertible_to<S, std::string> && ...)
Option Persist(S&&... fields) {
  return Persist(std::vector<std::string>{std::string(std::forward<S>(fields))...});
}
Option CheckedLiterals();

namespace detail {
// The option that sets the clone function; full: it alone makes the copy.
Option cloneOption(std::function<void(void* dst, const void* src)> fn, bool full);
}  // namespace detail

// A clone step run after the plain copy of a T.
template <class T, class Fn>
Option Clone(Fn fn) {
  return detail::cloneOption(
      [fn = std::move(fn)](void* dst, const void* src) { fn(*static_cast<T*>(dst), *static_cast<const T*>(src)); },
      false);
}
// A clone function that alone makes the copy of a T.
template <class T, class Fn>
Option FullClone(Fn fn) {
  return detail::cloneOption(
      [fn = std::move(fn)](void* dst, const void* src) { fn(*static_cast<T*>(dst), *static_cast<const T*>(src)); },
      true);
}

class Registry;

// The registered types whose names are nearest to a name that names none, for an
// unknown-type error to offer: component and script types, or data types when data is
// set; at most `most` full names, nearest first.
std::vector<std::string> NearestTypes(const Registry& r, std::string_view name, bool data = false, size_t most = 3);

class Registry {
 public:
  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry();

  // ---- registration --------------------------------------------------------

  // Registers a native record type. Refused when frozen, not a record, named or
  // registered before, or any field cannot be described; a refused registration leaves
  // the registry as it was.
  core::errs::Result<TypeDescriptor*> RegisterNative(const NativeType& t, TypeKind kind,
                                                     std::span<const Option> opts);
  // Records an enumeration's name and values under its native type.
  core::errs::Status RegisterEnumNative(const NativeType& t, std::string name, std::vector<EnumValue> values);
  // Turns former names into aliases, checks every record field's type, builds the field
  // plans and closes the registry. A second call does nothing.
  core::errs::Status Freeze();
  bool Frozen() const { return frozen_; }

  // ---- lookups ---------------------------------------------------------------

  // Native types first (former names after the freeze), then the script layer. Null
  // when nothing matches.
  const TypeDescriptor* ByID(TypeID id) const;
  const TypeDescriptor* ByName(std::string_view name) const;
  // Native types only.
  const TypeDescriptor* ByNativeType(const NativeType& t) const;
  TypeDescriptor* ByNativeType(const NativeType& t);
  template <class T>
  const TypeDescriptor* ByNativeType() const {
    return ByNativeType(NativeOf<T>());
  }
  // The field of a type found as by ByID.
  const FieldDescriptor* Field(TypeID type, std::string_view name) const;
  // Native types in registration order.
  template <class Fn>
  void Each(Fn&& fn) const {
    for (const auto& d : order_) fn(static_cast<const TypeDescriptor&>(*d));
  }
  std::vector<const TypeDescriptor*> Components() const;
  std::vector<const TypeDescriptor*> DataTypes() const;
  int64_t Len() const { return static_cast<int64_t>(order_.size()); }
  // The component whose short name is name: the one project component, else the one
  // built-in component; none when either is ambiguous.
  const TypeDescriptor* ComponentNamed(std::string_view name) const;
  // The enumeration registered for a native type, or null.
  struct EnumInfo {
    std::string name;
    std::vector<EnumValue> values;
  };
  const EnumInfo* EnumOf(const NativeType& t) const;

  // ---- script-declared types --------------------------------------------------

  // The set's validation without publishing it.
  core::errs::Status CheckDynamic(std::span<const TypeRef> types) const;
  // Validates the set, publishes it as the script layer and tells the subscribers. A
  // refused set changes nothing.
  core::errs::Status SetDynamic(std::span<const TypeRef> types);
  // The current layer's types in their published order.
  std::vector<TypeRef> Scripts() const;
  // Calls fn after every publication; the result cancels the subscription. Main thread
  // only, and not from inside a notification.
  std::function<void()> Subscribe(std::function<void()> fn);
  // Frees the script layers replaced before the previous call. The frame loop calls it
  // once at every frame boundary, on the main thread.
  void Retire();

 private:
  // The lookup tables, the script layers and the subscriptions (registry_internal.hpp):
  // only the registry's own files use them.
  struct Layer;
  struct Sub;
  struct State;

  core::errs::Status collect(TypeDescriptor& d, const NativeType& t, size_t base, const RegOptions& o);
  core::errs::Result<FieldDescriptor> buildField(const TypeDescriptor& d, const NativeField& nf,
                                                 ParsedTag tag, size_t offset);
  struct KindChoice {
    schema::Kind kind{};
    schema::Kind elem{};
    TypeID structID = 0;
    const TypeDescriptor* nested = nullptr;
  };
  core::errs::Result<KindChoice> chooseKind(const TypeDescriptor& d, const std::string& field,
                                            const NativeType& t) const;
  core::errs::Result<std::unique_ptr<const Layer>> validate(std::span<const TypeRef> types) const;
  const TypeDescriptor* componentNamedScan(std::string_view name) const;
  void buildPlans();

  bool frozen_ = false;
  std::vector<std::unique_ptr<TypeDescriptor>> order_;
  std::unique_ptr<State> st_;
};

// Describes a script-declared type: its fields (Name, Former, Kind, flags, limits,
// hints, documentation and default filled in) get identities and the accessors of a
// PropertyBag. Touches no registry.
core::errs::Result<std::shared_ptr<TypeDescriptor>> NewScriptType(std::string fullName,
                                                                  std::vector<std::string> former,
                                                                  std::vector<FieldDescriptor> fields);

// An empty, unfrozen registry.
std::shared_ptr<Registry> NewRegistry();

// The default full name of a native type: the last segment of its namespace, a point and
// its bare name ("camera.VirtualCamera2D"); the bare name alone at global scope.
std::string defaultName(const NativeType& t);
// The text after the last "." of a full name; the whole name without one.
std::string_view ShortName(std::string_view full);
// Only the project (non-built-in) types when the list mixes both kinds.
std::vector<const TypeDescriptor*> PreferProject(std::vector<const TypeDescriptor*> types);

// ---- generic registration ------------------------------------------------------

namespace detail {
template <class T>
core::errs::Result<TypeDescriptor*> registerAs(Registry& r, TypeKind kind, std::span<const Option> opts) {
  static_assert(!std::is_class_v<T> || IsRecord<T>,
                "a registered record lists its fields in static void vorn_fields(schema::FieldList<T>&)");
  if constexpr (std::is_class_v<T>) {
    static_assert(std::is_standard_layout_v<T>, "a registered record must be standard layout");
    static_assert(std::is_copy_assignable_v<T>, "a registered record must be copyable");
  }
  return r.RegisterNative(NativeOf<T>(), kind, opts);
}
}  // namespace detail

// Registers T as a component type.
template <class T>
core::errs::Result<TypeDescriptor*> Register(Registry& r, std::vector<Option> opts = {}) {
  return detail::registerAs<T>(r, TypeKind::Component, opts);
}
// Registers T as a plain record type.
template <class T>
core::errs::Result<TypeDescriptor*> RegisterStruct(Registry& r, std::vector<Option> opts = {}) {
  return detail::registerAs<T>(r, TypeKind::Struct, opts);
}
// Registers T as a data-asset type.
template <class T>
core::errs::Result<TypeDescriptor*> RegisterData(Registry& r, std::vector<Option> opts = {}) {
  return detail::registerAs<T>(r, TypeKind::Data, opts);
}
// Registers the enumeration T with its name and values.
// T is an enum type: a plain integer type would turn every field of that integer type
// into the enumeration.
template <class T>
  requires std::is_enum_v<T>
core::errs::Status RegisterEnum(Registry& r, std::string name, std::vector<EnumValue> values) {
  return r.RegisterEnumNative(NativeOf<T>(), std::move(name), std::move(values));
}

}  // namespace vorn::schema
