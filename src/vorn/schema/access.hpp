// The field accessors, made per native field type at compile time, and the native type
// descriptions that carry them. A scalar accessor is a load or store at the offset the
// descriptor holds: no type inspection and no allocation when it runs.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "vorn/schema/native.hpp"

namespace vorn::schema {

struct TypeDescriptor;
// A script-declared type as it is published and listed: shared, so whoever holds one
// keeps it alive after its layer is replaced.
using TypeRef = std::shared_ptr<const TypeDescriptor>;

namespace detail {

template <class T>
T Load(const void* rec, size_t off) {
  T v;
  std::memcpy(&v, static_cast<const char*>(rec) + off, sizeof v);
  return v;
}
template <class T>
void Store(void* rec, size_t off, const T& v) {
  std::memcpy(static_cast<char*>(rec) + off, &v, sizeof v);
}
template <class T>
const T& At(const void* rec, size_t off) {
  return *std::launder(reinterpret_cast<const T*>(static_cast<const char*>(rec) + off));
}
template <class T>
T& At(void* rec, size_t off) {
  return *std::launder(reinterpret_cast<T*>(static_cast<char*>(rec) + off));
}

// "schema.bad_value": a value of kind got given to a field of kind want.
core::errs::Error BadValue(std::string_view field, Kind got, Kind want);
// "schema.bad_value": an integer that the field's width cannot hold.
core::errs::Error OutOfRange(std::string_view field, const Value& v, Kind want);
// The same for the list element at index.
core::errs::Error OutOfRangeAt(std::string_view field, const Value& v, Kind want, size_t index);
core::errs::Error CannotAssignStruct();
core::errs::Error UnsupportedElement(Kind elem);

// AsInt of v as an I, or false when the value does not fit I (NaN never fits). Values
// that do not fit are refused rather than cut to their low bits, which would store a
// different number without a word.
template <class I>
bool FitInt(const Value& v, I& out) {
  using L = std::numeric_limits<I>;
  if (v.Kind == Kind::Float32 || v.Kind == Kind::Float64) {
    double t = std::trunc(v.F);
    constexpr double lo = double(L::min());           // 0 or -2^(n-1): exact
    constexpr double hi = double(L::max() / 2 + 1) * 2;  // 2^n or 2^(n-1): exact, excluded
    if (!(t >= lo && t < hi)) return false;
    out = static_cast<I>(t);
    return true;
  }
  int64_t i = v.I;
  if constexpr (std::is_signed_v<I>) {
    if (i < int64_t(L::min()) || i > int64_t(L::max())) return false;
  } else {
    if (i < 0 || uint64_t(i) > uint64_t(L::max())) return false;
  }
  out = static_cast<I>(i);
  return true;
}

// ---- scalar fields ---------------------------------------------------------

inline void GetBool(const FieldDescriptor& f, const void* rec, Value& out) {
  auto b = Load<unsigned char>(rec, f.Offset);
  out.Reset();
  out.Kind = Kind::Bool;
  out.I = b != 0;
}
inline core::errs::Status SetBool(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::Bool) return std::unexpected(BadValue(f.Name, v.Kind, Kind::Bool));
  Store<bool>(rec, f.Offset, v.I != 0);
  return {};
}

// Integers and enumerations: the value keeps the field's kind (int32, int64 or enum).
template <class I>
void GetInt(const FieldDescriptor& f, const void* rec, Value& out) {
  I x = Load<I>(rec, f.Offset);
  out.Reset();
  out.Kind = f.Kind;
  out.I = static_cast<int64_t>(x);
}
template <class I>
core::errs::Status SetInt(const FieldDescriptor& f, void* rec, const Value& v) {
  I x;
  if (!FitInt(v, x)) return std::unexpected(OutOfRange(f.Name, v, f.Kind));
  Store<I>(rec, f.Offset, x);
  return {};
}

template <class T>
void GetFloat(const FieldDescriptor& f, const void* rec, Value& out) {
  T x = Load<T>(rec, f.Offset);
  out.Reset();
  out.Kind = f.Kind;
  out.F = static_cast<double>(x);
}
template <class T>
core::errs::Status SetFloat(const FieldDescriptor& f, void* rec, const Value& v) {
  Store<T>(rec, f.Offset, static_cast<T>(v.AsFloat()));
  return {};
}

// Vectors, colours, rectangles, quaternions: one part of the value, same kind only.
template <class T, T Value::*Part>
void GetPart(const FieldDescriptor& f, const void* rec, Value& out) {
  T x = Load<T>(rec, f.Offset);
  out.Reset();
  out.Kind = f.Kind;
  out.*Part = x;
}
template <class T, T Value::*Part>
core::errs::Status SetPart(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != f.Kind) return std::unexpected(BadValue(f.Name, v.Kind, f.Kind));
  Store<T>(rec, f.Offset, v.*Part);
  return {};
}

void GetString(const FieldDescriptor& f, const void* rec, Value& out);
core::errs::Status SetString(const FieldDescriptor& f, void* rec, const Value& v);
void GetCurve(const FieldDescriptor& f, const void* rec, Value& out);
core::errs::Status SetCurve(const FieldDescriptor& f, void* rec, const Value& v);
void GetStruct(const FieldDescriptor& f, const void* rec, Value& out);
core::errs::Status SetStruct(const FieldDescriptor& f, void* rec, const Value& v);

template <class T>
void GetAsset(const FieldDescriptor& f, const void* rec, Value& out) {
  core::ids::AssetID id = At<T>(rec, f.Offset).AssetRefID();
  out.Reset();
  out.Kind = Kind::AssetRef;
  out.Asset = id;
}
template <class T>
core::errs::Status SetAsset(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::AssetRef) return std::unexpected(BadValue(f.Name, v.Kind, Kind::AssetRef));
  At<T>(rec, f.Offset).SetAssetRefID(v.Asset);
  return {};
}
template <class T>
void GetNode(const FieldDescriptor& f, const void* rec, Value& out) {
  core::ids::NodeID id = At<T>(rec, f.Offset).NodeRefID();
  out.Reset();
  out.Kind = Kind::NodeRef;
  out.Node = id;
}
template <class T>
core::errs::Status SetNode(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::NodeRef) return std::unexpected(BadValue(f.Name, v.Kind, Kind::NodeRef));
  At<T>(rec, f.Offset).SetNodeRefID(v.Node);
  return {};
}

// ---- records ---------------------------------------------------------------

// The registered record type of a struct field or list of records, or none.
const TypeDescriptor* StructType(const FieldDescriptor& f);
// A struct value read from the record of type t at addr; without an object when t is
// absent.
void ReadRecord(const TypeDescriptor* t, const void* addr, Value& out);
// Writes the object's field values into the record of type t at addr, by position.
core::errs::Status WriteRecord(const TypeDescriptor& t, void* addr, const Object& obj);

// ---- lists -----------------------------------------------------------------

template <class E>
constexpr bool IsPlainRecord = IsRecord<E> && !AssetRef<E> && !NodeRef<E>;

// One list element as a value of the field's element kind.
template <class E>
void ElemGet(const FieldDescriptor& f, const TypeDescriptor* nested, const E& e, Value& out) {
  namespace mx = core::mathx;
  if constexpr (IsPlainRecord<E>) {
    ReadRecord(nested, &e, out);
    return;
  }
  out.Kind = f.Elem;
  if constexpr (std::is_same_v<E, bool>) {
    out.I = e ? 1 : 0;
  } else if constexpr (std::is_enum_v<E>) {
    out.I = static_cast<int64_t>(static_cast<std::underlying_type_t<E>>(e));
  } else if constexpr (std::is_integral_v<E>) {
    out.I = static_cast<int64_t>(e);
  } else if constexpr (std::is_floating_point_v<E>) {
    out.F = static_cast<double>(e);
  } else if constexpr (std::is_same_v<E, mx::Vec2>) {
    out.V = e;
  } else if constexpr (std::is_same_v<E, mx::Vec3>) {
    out.V3 = e;
  } else if constexpr (std::is_same_v<E, mx::Vec4>) {
    out.V4 = e;
  } else if constexpr (std::is_same_v<E, mx::Quat>) {
    out.Q = e;
  } else if constexpr (std::is_same_v<E, mx::Color>) {
    out.C = e;
  } else if constexpr (std::is_same_v<E, mx::Rect>) {
    out.R = e;
  } else if constexpr (std::is_same_v<E, std::string>) {
    out.S = e;
  } else if constexpr (AssetRef<E>) {
    out.Asset = e.AssetRefID();
  } else if constexpr (NodeRef<E>) {
    out.Node = e.NodeRefID();
  } else if constexpr (std::is_same_v<E, core::curve::Curve>) {
    out.Cv = e;
  } else {
    out.Kind = Kind::Invalid;
  }
}

// Writes one value into a list element. Only record elements look at the value's kind;
// every other element takes its part of the value.
template <class E>
core::errs::Status ElemSet(const FieldDescriptor& f, const TypeDescriptor* nested, size_t index, E& e,
                           const Value& v) {
  namespace mx = core::mathx;
  if constexpr (std::is_enum_v<E>) {
    std::underlying_type_t<E> x;
    if (!FitInt(v, x)) return std::unexpected(OutOfRangeAt(f.Name, v, f.Elem, index));
    e = static_cast<E>(x);
  } else if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
    if (!FitInt(v, e)) return std::unexpected(OutOfRangeAt(f.Name, v, f.Elem, index));
  } else if constexpr (std::is_floating_point_v<E>) {
    e = static_cast<E>(v.AsFloat());
  } else if constexpr (std::is_same_v<E, mx::Vec2>) {
    e = v.V;
  } else if constexpr (std::is_same_v<E, mx::Vec3>) {
    e = v.V3;
  } else if constexpr (std::is_same_v<E, mx::Vec4>) {
    e = v.V4;
  } else if constexpr (std::is_same_v<E, mx::Quat>) {
    e = v.Q;
  } else if constexpr (std::is_same_v<E, mx::Color>) {
    e = v.C;
  } else if constexpr (std::is_same_v<E, mx::Rect>) {
    e = v.R;
  } else if constexpr (std::is_same_v<E, std::string>) {
    e = v.S;
  } else if constexpr (AssetRef<E>) {
    e.SetAssetRefID(v.Asset);
  } else if constexpr (NodeRef<E>) {
    e.SetNodeRefID(v.Node);
  } else if constexpr (std::is_same_v<E, core::curve::Curve>) {
    e = v.Cv;
    e.Fix();
  } else if constexpr (IsPlainRecord<E>) {
    if (!nested || !v.Obj) return std::unexpected(CannotAssignStruct());
    return WriteRecord(*nested, &e, *v.Obj);
  } else {
    return std::unexpected(UnsupportedElement(f.Elem));
  }
  return {};
}

template <class E>
void GetList(const FieldDescriptor& f, const void* rec, Value& out) {
  const auto& src = At<std::vector<E>>(rec, f.Offset);
  out.Reset();
  out.Kind = Kind::List;
  if (src.empty()) return;
  const TypeDescriptor* nested = nullptr;
  if constexpr (IsPlainRecord<E>) nested = StructType(f);
  auto list = std::make_shared<std::vector<Value>>(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if constexpr (std::is_same_v<E, bool>) {
      ElemGet<bool>(f, nullptr, bool(src[i]), (*list)[i]);
    } else {
      ElemGet<E>(f, nested, src[i], (*list)[i]);
    }
  }
  out.List = std::move(list);
}

// The field keeps its old list unless every element converts.
template <class E>
core::errs::Status SetList(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::List) return std::unexpected(BadValue(f.Name, v.Kind, Kind::List));
  std::span<const Value> items = v.Items();
  std::vector<E> next(items.size());
  const TypeDescriptor* nested = nullptr;
  if constexpr (IsPlainRecord<E>) nested = StructType(f);
  for (size_t i = 0; i < items.size(); ++i) {
    if constexpr (std::is_same_v<E, bool>) {
      next[i] = items[i].I != 0;
    } else if (auto st = ElemSet<E>(f, nested, i, next[i], items[i]); !st) {
      return st;
    }
  }
  At<std::vector<E>>(rec, f.Offset) = std::move(next);
  return {};
}

// ---- native type descriptions -------------------------------------------------

template <class T, template <class...> class Tmpl>
struct IsSpec : std::false_type {};
template <template <class...> class Tmpl, class... A>
struct IsSpec<Tmpl<A...>, Tmpl> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class E, size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};
template <class T>
struct IsSpan : std::false_type {};
template <class E, size_t N>
struct IsSpan<std::span<E, N>> : std::true_type {};

bool RecordRefs(RefsVisit& v, const NativeType& t);

// Whether a plain copy of a T shares something that can change with its source:
// pointers, smart pointers, callables and views do; containers do when their elements
// do; a record does when one of its listed members does.
template <class T>
bool RefsOf(RefsVisit& v) {
  if constexpr (IsRecord<T>) {
    return RecordRefs(v, NativeOf<T>());
  } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T> ||
                       IsSpec<T, std::shared_ptr>::value || IsSpec<T, std::weak_ptr>::value ||
                       IsSpec<T, std::unique_ptr>::value || IsSpec<T, std::function>::value ||
                       IsSpec<T, std::move_only_function>::value || IsSpan<T>::value ||
                       std::is_same_v<T, std::string_view>) {
    return true;
  } else if constexpr (IsSpec<T, std::vector>::value || IsSpec<T, std::optional>::value ||
                       IsSpec<T, std::set>::value || IsSpec<T, std::unordered_set>::value) {
    return RefsOf<std::remove_cv_t<typename T::value_type>>(v);
  } else if constexpr (IsStdArray<T>::value) {
    return std::tuple_size_v<T> > 0 && RefsOf<typename T::value_type>(v);
  } else if constexpr (std::is_array_v<T>) {
    return std::extent_v<T> > 0 && RefsOf<std::remove_cv_t<std::remove_extent_t<T>>>(v);
  } else if constexpr (IsSpec<T, std::map>::value || IsSpec<T, std::unordered_map>::value) {
    return RefsOf<typename T::key_type>(v) || RefsOf<typename T::mapped_type>(v);
  } else if constexpr (IsSpec<T, std::pair>::value) {
    return RefsOf<typename T::first_type>(v) || RefsOf<typename T::second_type>(v);
  } else {
    return false;
  }
}

template <class T>
std::vector<NativeField> ListFields() {
  FieldList<T> l;
  if constexpr (HasFields<T>) T::vorn_fields(l);
  return l.Take();
}
template <class T>
std::shared_ptr<void> NewOf() {
  return std::make_shared<T>();
}
template <class T>
void CopyOf(void* dst, const void* src) {
  *static_cast<T*>(dst) = *static_cast<const T*>(src);
}
template <class E>
ListSpan SpanOf(const void* list) {
  const auto& v = *static_cast<const std::vector<E>*>(list);
  if constexpr (std::is_same_v<E, bool>)
    return {nullptr, v.size()};
  else
    return {v.data(), v.size()};
}
inline bool BitOf(const void* list, size_t i) { return (*static_cast<const std::vector<bool>*>(list))[i]; }
template <class T>
core::ids::AssetID AssetIDOf(const void* ref) {
  return static_cast<const T*>(ref)->AssetRefID();
}
template <class T>
core::ids::NodeID NodeIDOf(const void* ref) {
  return static_cast<const T*>(ref)->NodeRefID();
}
template <class T>
std::string AssetKindOf() {
  T zero{};
  return std::string(zero.AssetKind());
}

// A reference type whose storage is exactly its identifier: one member of type ID.
template <class T, class ID>
constexpr bool IsDirect() {
  if constexpr (std::is_aggregate_v<T> && std::is_trivially_copyable_v<T> &&
                std::is_standard_layout_v<T> && sizeof(T) == sizeof(ID) &&
                requires { T{ID{}}; }) {
    return std::bit_cast<ID>(T{ID{1, 2}}) == ID{1, 2};
  } else {
    return false;
  }
}

template <class I>
constexpr NativeClass IntClass() {
  constexpr size_t i = std::bit_width(sizeof(I)) - 1;
  constexpr NativeClass s[] = {NativeClass::Int8, NativeClass::Int16, NativeClass::Int32, NativeClass::Int64};
  constexpr NativeClass u[] = {NativeClass::Uint8, NativeClass::Uint16, NativeClass::Uint32, NativeClass::Uint64};
  return std::is_signed_v<I> ? s[i] : u[i];
}

// The integer types an enumeration may be stored in: up to 32 bits either way, or
// signed 64 bits. An unsigned 64-bit number has no room in a value's signed integer.
template <class I>
constexpr bool IntAccessible = std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                               (sizeof(I) <= 4 || std::is_signed_v<I>);

template <class T, T Value::*Part>
constexpr void setPart(NativeType& n, NativeClass c) {
  n.Class = c;
  n.Get = &GetPart<T, Part>;
  n.Set = &SetPart<T, Part>;
}

template <class T>
constexpr NativeType Make() {
  namespace mx = core::mathx;
  NativeType n;
  n.Name = NameOf<T>();
  n.Size = sizeof(T);
  n.Trivial = std::is_trivially_copyable_v<T>;
  n.Refs = &RefsOf<T>;
  if constexpr (IsRecord<T>) {
    n.Class = NativeClass::Record;
    n.Record = true;
    n.Fields = &ListFields<T>;
    n.New = &NewOf<T>;
    if constexpr (std::is_copy_assignable_v<T>) n.Copy = &CopyOf<T>;
    n.Get = &GetStruct;
    n.Set = &SetStruct;
  }
  if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    n.Class = NativeClass::Enum;
    n.Elem = &NativeOf<U>;
    if constexpr (IntAccessible<U>) {
      n.Get = &GetInt<U>;
      n.Set = &SetInt<U>;
    }
  } else if constexpr (AssetRef<T>) {
    n.Class = NativeClass::AssetRef;
    n.Get = &GetAsset<T>;
    n.Set = &SetAsset<T>;
    n.RefKind = &AssetKindOf<T>;
    n.AssetOf = &AssetIDOf<T>;
    n.Direct = IsDirect<T, core::ids::AssetID>();
  } else if constexpr (NodeRef<T>) {
    n.Class = NativeClass::NodeRef;
    n.Get = &GetNode<T>;
    n.Set = &SetNode<T>;
    n.NodeOf = &NodeIDOf<T>;
    n.Direct = IsDirect<T, core::ids::NodeID>();
  } else if constexpr (std::is_same_v<T, mx::Vec2>) {
    setPart<mx::Vec2, &Value::V>(n, NativeClass::Vec2);
  } else if constexpr (std::is_same_v<T, mx::Vec3>) {
    setPart<mx::Vec3, &Value::V3>(n, NativeClass::Vec3);
  } else if constexpr (std::is_same_v<T, mx::Vec4>) {
    setPart<mx::Vec4, &Value::V4>(n, NativeClass::Vec4);
  } else if constexpr (std::is_same_v<T, mx::Quat>) {
    setPart<mx::Quat, &Value::Q>(n, NativeClass::Quat);
  } else if constexpr (std::is_same_v<T, mx::Color>) {
    setPart<mx::Color, &Value::C>(n, NativeClass::Color);
  } else if constexpr (std::is_same_v<T, mx::Rect>) {
    setPart<mx::Rect, &Value::R>(n, NativeClass::Rect);
  } else if constexpr (std::is_same_v<T, core::curve::Curve>) {
    n.Class = NativeClass::Curve;
    n.Get = &GetCurve;
    n.Set = &SetCurve;
  } else if constexpr (std::is_same_v<T, bool>) {
    n.Class = NativeClass::Bool;
    n.Get = &GetBool;
    n.Set = &SetBool;
  } else if constexpr (std::is_integral_v<T>) {
    n.Class = IntClass<T>();
    if constexpr (IntAccessible<T>) {
      n.Get = &GetInt<T>;
      n.Set = &SetInt<T>;
    }
  } else if constexpr (std::is_same_v<T, float>) {
    n.Class = NativeClass::Float32;
    n.Get = &GetFloat<float>;
    n.Set = &SetFloat<float>;
  } else if constexpr (std::is_same_v<T, double>) {
    n.Class = NativeClass::Float64;
    n.Get = &GetFloat<double>;
    n.Set = &SetFloat<double>;
  } else if constexpr (IsSpec<T, std::vector>::value) {
    using E = typename T::value_type;
    n.Class = NativeClass::List;
    n.Elem = &NativeOf<E>;
    n.Get = &GetList<E>;
    n.Set = &SetList<E>;
    n.Span = &SpanOf<E>;
    if constexpr (std::is_same_v<E, bool>) n.Bit = &BitOf;
  } else if constexpr (std::is_same_v<T, std::string>) {
    n.Class = NativeClass::String;
    n.Get = &GetString;
    n.Set = &SetString;
  }
  return n;
}

template <class T>
inline constexpr NativeType kNative = Make<T>();

}  // namespace detail

template <class T>
const NativeType& NativeOf() {
  return detail::kNative<std::remove_cv_t<T>>;
}

}  // namespace vorn::schema
