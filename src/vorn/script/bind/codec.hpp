// Value codecs: which script type a host type presents, how many consecutive script
// values one host value occupies, and how it is read from and written to them. codecOf
// builds the codec of a host type at registration, once per binding, from compile-time
// branches over the type and the registry's tables; nothing is decided per call.
//
// The order in which a type is claimed:
//   1. a type that supplies its own codec (a static outCodec, as the out-parameter list);
//   2. a type registered as a handle or asset-reference type;
//   3. a type with a ValueCodec (the vectors, colours, quaternions, rectangles, node
//      handles, transforms, curves and typed asset references of the engine, and any type
//      that specialises it beside its definition);
//   4. a record registered as a script struct;
//   5. the scalars: booleans, integers and registered enums, floats, strings.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "vorn/core/errs/errs.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/bind/names.hpp"
#include "vorn/script/bind/narrow.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/structs.hpp"
#include "vorn/script/bind/value_codec.hpp"
#include "vorn/script/bind/values.hpp"

namespace vorn::script::bind {

// A type that supplies its own codec: static Result<codec<T>> outCodec(const Registry&).
template <class T>
concept OwnCodec = requires(const Registry& r) {
  { T::outCodec(r) } -> std::same_as<core::errs::Result<codec<T>>>;
};

namespace detail {

// An integer of host type T carried at width I: no range check either way, a script
// integer wraps to the host width; signed widths sign-extend, unsigned ones zero-extend.
template <class T, class I>
struct intCodec {
  static T get(const void*, vm::Machine*, std::span<const vm::Value> w) {
    return static_cast<T>(static_cast<I>(static_cast<int64_t>(w[0].A)));
  }
  static void put(const void*, vm::Machine*, std::span<vm::Value> w, const T& v) {
    using wide = std::conditional_t<std::is_signed_v<I>, int64_t, uint64_t>;
    w[0] = vm::Value{static_cast<uint64_t>(static_cast<wide>(static_cast<I>(v))), 0};
  }
};

bool getBool(const void*, vm::Machine*, std::span<const vm::Value> w);
void putBool(const void*, vm::Machine*, std::span<vm::Value> w, const bool& v);
float getF32(const void*, vm::Machine*, std::span<const vm::Value> w);
void putF32(const void*, vm::Machine*, std::span<vm::Value> w, const float& v);
double getF64(const void*, vm::Machine*, std::span<const vm::Value> w);
void putF64(const void*, vm::Machine*, std::span<vm::Value> w, const double& v);
// Any value that is not a live string reads as the empty string; a non-empty string is
// written as a new heap string every time. Without a machine there is no heap: strings
// read and write as empty.
std::string getString(const void*, vm::Machine* m, std::span<const vm::Value> w);
void putString(const void*, vm::Machine* m, std::span<vm::Value> w, const std::string& v);

core::errs::Error crossError(const std::string& type);
core::errs::Error enumError(const std::string& type);
// A type-erased codec stored under another type than the one asked for.
[[noreturn]] void codecMismatch(const std::string& type);

// The integer types that cross as script integers: signed of any width, unsigned up to
// 32 bits; characters and bool are no integers here.
template <class T>
constexpr bool carriedInt = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                            !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                            !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                            (std::is_signed_v<T> || sizeof(T) <= 4);

template <class T>
T valueGet(const void*, vm::Machine* m, std::span<const vm::Value> w) {
  return ValueCodec<T>::Get(m, w);
}
template <class T>
void valuePut(const void*, vm::Machine* m, std::span<vm::Value> w, const T& v) {
  ValueCodec<T>::Put(m, w, v);
}

template <class T>
T structGet(const void* leaves, vm::Machine*, std::span<const vm::Value> w) {
  T v{};
  decodeLeaves(&v, *static_cast<const std::vector<leaf>*>(leaves), w);
  return v;
}
template <class T>
void structPut(const void* leaves, vm::Machine*, std::span<vm::Value> w, const T& v) {
  encodeLeaves(&v, *static_cast<const std::vector<leaf>*>(leaves), w);
}

template <class T>
core::errs::Status scalarCodec(const Registry& r, codec<T>& c) {
  if constexpr (std::is_same_v<T, bool>) {
    c.ref = abi::T(abi::Kind::Bool);
    c.getFn = &getBool;
    c.putFn = &putBool;
  } else if constexpr (carriedInt<T>) {
    c.ref = abi::T(abi::Kind::Int);
    c.getFn = &intCodec<T, T>::get;
    c.putFn = &intCodec<T, T>::put;
  } else if constexpr (std::is_enum_v<T>) {
    // An enumeration crosses once registered with the binding layer, at the width of
    // its representation.
    using I = std::underlying_type_t<T>;
    const std::string* name = r.enumName(&schema::NativeOf<T>());
    if (!name || !carriedInt<I>) return std::unexpected(enumError(hostTypeName<T>()));
    c.ref = abi::TypeRef{abi::Kind::Enum, *name, nullptr};
    c.getFn = &intCodec<T, I>::get;
    c.putFn = &intCodec<T, I>::put;
  } else if constexpr (std::is_same_v<T, float>) {
    c.ref = abi::T(abi::Kind::Float);
    c.getFn = &getF32;
    c.putFn = &putF32;
  } else if constexpr (std::is_same_v<T, double>) {
    c.ref = abi::T(abi::Kind::Float);
    c.getFn = &getF64;
    c.putFn = &putF64;
  } else if constexpr (std::is_same_v<T, std::string>) {
    c.ref = abi::T(abi::Kind::String);
    c.getFn = &getString;
    c.putFn = &putString;
  } else {
    return std::unexpected(crossError(hostTypeName<T>()));
  }
  return {};
}

}  // namespace detail

// The codec of host type T, or why T cannot cross the script boundary. Built-in value
// types are recognised by identity, never by layout.
template <class T>
core::errs::Result<codec<std::remove_cvref_t<T>>> codecOf(const Registry& r) {
  using U = std::remove_cvref_t<T>;
  if constexpr (OwnCodec<U>) {
    return U::outCodec(r);
  } else {
    const schema::NativeType* nt = &schema::NativeOf<U>();
    if (const erasedCodec* e = r.handleCodec(nt)) {
      if (e->type != nt) detail::codecMismatch(hostTypeName<U>());
      return *static_cast<const codec<U>*>(e->codec.get());
    }
    codec<U> c;
    if constexpr (HasValueCodec<U>) {
      c.ref = ValueCodec<U>::Ref();
      c.slots = ValueCodec<U>::Slots;
      c.getFn = &detail::valueGet<U>;
      c.putFn = &detail::valuePut<U>;
      if constexpr (TypedAssetRef<U>) {
        // References of the engine's own asset kinds cross as they are; any other kind
        // only once registered (rule 2).
        if (!BuiltinAssetKind(c.ref.Name)) return std::unexpected(detail::crossError(hostTypeName<U>()));
      }
      return c;
    } else {
      if constexpr (std::is_class_v<U>) {
        if (const StructDesc* d = r.structOf(nt)) {
          c.ref = abi::TypeRef{abi::Kind::Struct, d->Qualified(), nullptr};
          c.slots = d->Slots;
          c.getFn = &detail::structGet<U>;
          c.putFn = &detail::structPut<U>;
          // The registry keeps the description for as long as bindings use it.
          c.ctx = std::shared_ptr<const void>(std::shared_ptr<const void>(), &d->leaves);
          return c;
        }
      }
      if (auto st = detail::scalarCodec(r, c); !st) return std::unexpected(st.error());
      return c;
    }
  }
}

// The encoder of T (value_codec.hpp) from its codec.
template <class T>
core::errs::Result<Encoder<T>> NewEncoder(const Registry& r) {
  auto c = codecOf<T>(r);
  if (!c) return std::unexpected(c.error());
  return Encoder<T>(std::move(*c));
}

}  // namespace vorn::script::bind
