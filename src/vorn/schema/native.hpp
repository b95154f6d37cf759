// How a native record tells the registry about itself. A registered record is a
// standard-layout aggregate without default member initialisers that lists its fields
// once, next to the members:
//
//   struct Health {
//     float max; float current; std::vector<float> shields;
//     static void vorn_fields(schema::FieldList<Health>& f) {
//       VORN_FIELD(max, "max,min=0");
//       VORN_FIELD(current, "current,transient");
//       VORN_FIELD(shields);            // no tag: the declared name, leading capitals lowered
//     }
//   };
//
// Members that are not listed are not described (like unexported fields); a listed member
// tagged "-" is not described either, but the registry still checks that a plain copy of
// it is a sound clone. VORN_EMBED lists a member record whose fields are flattened into
// the outer record's.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/schema/field.hpp"

namespace vorn::schema {

// A field type that refers to an asset: the registry reads and writes it through these.
template <class T>
concept AssetRef = requires(T& t, const T& c, core::ids::AssetID id) {
  { c.AssetKind() } -> std::convertible_to<std::string_view>;
  { c.AssetRefID() } -> std::same_as<core::ids::AssetID>;
  t.SetAssetRefID(id);
};

// A field type that refers to a scene node.
template <class T>
concept NodeRef = requires(T& t, const T& c, core::ids::NodeID id) {
  { c.NodeRefID() } -> std::same_as<core::ids::NodeID>;
  t.SetNodeRefID(id);
};

// What the registry needs to know about a native type.
enum class NativeClass : uint8_t {
  Other,
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  Uint8,
  Uint16,
  Uint32,
  Uint64,
  Float32,
  Float64,
  String,
  Enum,
  List,
  Record,
  AssetRef,
  NodeRef,
  Vec2,
  Vec3,
  Vec4,
  Quat,
  Color,
  Rect,
  Curve,
};

struct NativeType;

// One listed member of a record.
struct NativeField {
  std::string_view Name;  // the declared name
  std::string_view Tag;   // the tag text; empty without a tag
  size_t Offset = 0;      // byte position in the record
  const NativeType* Type = nullptr;
  bool Embedded = false;  // listed with VORN_EMBED
};

// The elements of a native list as stored: a list of bool has no addressable elements
// (Data is null; read them with NativeType::Bit).
struct ListSpan {
  const void* Data = nullptr;
  size_t Len = 0;
};

// The walk of the reference check: record types already visited.
struct RefsVisit {
  std::vector<const NativeType*> seen;
};

// The description of one native type. One constant object per type; its address is the
// type's identity (ByNativeType, the registry's enumerations).
struct NativeType {
  std::string_view Name;  // printable: "vorn::modules::camera::VirtualCamera2D", "int32"
  NativeClass Class = NativeClass::Other;
  size_t Size = 0;
  bool Record = false;   // lists its fields (or has none): can be registered
  bool Trivial = false;  // a memory copy is a full copy
  bool Direct = false;   // a reference whose storage is exactly its 128-bit identifier
  const NativeType& (*Elem)() = nullptr;  // list element; an enumeration's integer type
  std::vector<NativeField> (*Fields)() = nullptr;
  std::shared_ptr<void> (*New)() = nullptr;           // a new zero value
  void (*Copy)(void* dst, const void* src) = nullptr;  // plain copy
  bool (*Refs)(RefsVisit&) = nullptr;  // whether a copy shares something with its source
  std::string (*RefKind)() = nullptr;  // the asset kind a zero asset reference reports
  GetFn Get = nullptr;  // accessors of the type's natural kind; absent when it has none
  SetFn Set = nullptr;
  // Byte-level reads for the field plans, which never go through a Value.
  ListSpan (*Span)(const void* list) = nullptr;          // lists
  bool (*Bit)(const void* list, size_t i) = nullptr;      // lists of bool
  core::ids::AssetID (*AssetOf)(const void* ref) = nullptr;  // asset references
  core::ids::NodeID (*NodeOf)(const void* ref) = nullptr;    // node references
};

template <class T>
const NativeType& NativeOf();

namespace detail {

// A string that lives for the whole program: field names and tags are kept as views.
struct Literal {
  std::string_view s;
  consteval Literal() : s() {}
  template <size_t N>
  consteval Literal(const char (&a)[N]) : s(a, N - 1) {}
};

template <class T, class M>
size_t OffsetOf(M T::*member) {
  // A pointer to a data member is its byte offset in the Itanium C++ ABI; records are
  // standard layout, so the offset is that of the member in every instance.
  static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
  return static_cast<size_t>(std::bit_cast<std::ptrdiff_t>(member));
}

}  // namespace detail

// The list a record fills in its vorn_fields.
template <class T>
class FieldList {
 public:
  using Record = T;

  template <class M>
  void Field(detail::Literal name, M T::*member, detail::Literal tag = {}) {
    fields_.push_back({name.s, tag.s, detail::OffsetOf(member), &NativeOf<std::remove_cv_t<M>>(), false});
  }
  template <class M>
  void Embed(detail::Literal name, M T::*member, detail::Literal tag = {}) {
    fields_.push_back({name.s, tag.s, detail::OffsetOf(member), &NativeOf<std::remove_cv_t<M>>(), true});
  }
  std::vector<NativeField> Take() { return std::move(fields_); }

 private:
  std::vector<NativeField> fields_;
};

// Lists a member inside vorn_fields (whose parameter must be named f), with an optional tag.
#define VORN_FIELD(member, ...) \
  f.Field(#member, &std::remove_reference_t<decltype(f)>::Record::member __VA_OPT__(, ) __VA_ARGS__)
// Lists a member record whose fields are described as the outer record's own.
#define VORN_EMBED(member, ...) \
  f.Embed(#member, &std::remove_reference_t<decltype(f)>::Record::member __VA_OPT__(, ) __VA_ARGS__)

template <class T>
concept HasFields = requires(FieldList<T>& f) { T::vorn_fields(f); };

// A record the registry can describe: a class that lists its fields, or has none.
template <class T>
concept IsRecord = std::is_class_v<T> && (HasFields<T> || std::is_empty_v<T>);

namespace detail {

template <class T>
constexpr std::string_view PrettyName() {
  std::string_view p = __PRETTY_FUNCTION__;
  size_t b = p.find("T = ");
  if (b == std::string_view::npos) return "?";
  b += 4;
  size_t e = p.find(';', b);
  if (e == std::string_view::npos) e = p.size() - 1;  // before the closing ']'
  return p.substr(b, e - b);
}

}  // namespace detail

// The printable name of a type: short names for the numbers and strings, the qualified
// C++ name for everything else.
template <class T>
constexpr std::string_view NameOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_integral_v<T>) {
    constexpr std::array<std::string_view, 4> s = {"int8", "int16", "int32", "int64"};
    constexpr std::array<std::string_view, 4> u = {"uint8", "uint16", "uint32", "uint64"};
    constexpr size_t i = std::bit_width(sizeof(T)) - 1;
    return std::is_signed_v<T> ? s[i] : u[i];
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else {
    return detail::PrettyName<T>();
  }
}

// The declaring namespace of a printable name ("vorn::modules::camera"), anonymous
// namespaces left out; empty for a type at global scope or a built-in type.
std::string PackagePath(std::string_view printable);
// The name without its namespace ("VirtualCamera2D").
std::string_view BareName(std::string_view printable);

}  // namespace vorn::schema
