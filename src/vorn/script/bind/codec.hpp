// Value codecs: which script type a host type presents, how many consecutive script
// values one host value occupies, and how it is read from and written to them. Codecs
// are built once per binding at registration, by compile-time branches over the host
// type, and never per call.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::bind {

// The codec of host type T. get reads a T from the first slots values of a window; put
// writes one there. The machine gives access to the script heap and may be absent for
// types that need none.
template <class T>
struct codec {
  abi::TypeRef ref;
  int64_t slots = 1;
  T (*get)(vm::Machine* m, std::span<const vm::Value> w) = nullptr;
  void (*put)(vm::Machine* m, std::span<vm::Value> w, const T& v) = nullptr;
};

namespace detail {

template <class T>
constexpr std::string_view prettyName() {
  std::string_view p = __PRETTY_FUNCTION__;
  size_t b = p.find("T = ");
  if (b == std::string_view::npos) return "?";
  b += 4;
  size_t e = p.find(';', b);
  if (e == std::string_view::npos) e = p.size() - 1;
  return p.substr(b, e - b);
}

// "vorn::core::mathx::Vec4" as "mathx.Vec4": the declaring namespace's last element, a
// point and the type's own name.
std::string shortTypeName(std::string_view pretty);
// The type's own name alone ("Vec4").
std::string_view bareTypeName(std::string_view pretty);

template <class T>
struct isVector : std::false_type {};
template <class E, class A>
struct isVector<std::vector<E, A>> : std::true_type {
  using elem = E;
};

}  // namespace detail

// The name of a host type as messages print it: "int32", "string", "[]float32",
// "*mathx.Vec2", "mathx.Vec4".
template <class T>
std::string hostTypeName() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<U, std::string>) {
    return "string";
  } else if constexpr (std::is_integral_v<U>) {
    return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(8 * sizeof(U));
  } else if constexpr (std::is_same_v<U, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<U, double>) {
    return "float64";
  } else if constexpr (std::is_pointer_v<U>) {
    return "*" + hostTypeName<std::remove_pointer_t<U>>();
  } else if constexpr (detail::isVector<U>::value) {
    return "[]" + hostTypeName<typename detail::isVector<U>::elem>();
  } else {
    return detail::shortTypeName(detail::prettyName<U>());
  }
}

namespace detail {

template <class T, T (*Of)(vm::Value), vm::Value (*Val)(T)>
struct lane {
  static T get(vm::Machine*, std::span<const vm::Value> w) { return Of(w[0]); }
  static void put(vm::Machine*, std::span<vm::Value> w, const T& v) { w[0] = Val(v); }
};

// An integer of host type T carried at width I: no range check either way, a script
// integer wraps to the host width.
template <class T, class I>
struct intCodec {
  static T get(vm::Machine*, std::span<const vm::Value> w) {
    return static_cast<T>(static_cast<I>(static_cast<int64_t>(w[0].A)));
  }
  static void put(vm::Machine*, std::span<vm::Value> w, const T& v) {
    // Signed widths sign-extend, unsigned ones zero-extend.
    w[0] = vm::Value{static_cast<uint64_t>(static_cast<std::conditional_t<std::is_signed_v<I>, int64_t, uint64_t>>(
                         static_cast<I>(v))),
                     0};
  }
};

inline bool getBool(vm::Machine*, std::span<const vm::Value> w) { return w[0].A != 0; }
inline void putBool(vm::Machine*, std::span<vm::Value> w, const bool& v) { w[0] = vm::Value{v ? 1u : 0u, 0}; }
inline float getF32(vm::Machine*, std::span<const vm::Value> w) { return w[0].Float(); }
inline void putF32(vm::Machine*, std::span<vm::Value> w, const float& v) { w[0] = vm::Float(v); }
// Scripts hold single precision: a double is rounded on the way in.
inline double getF64(vm::Machine*, std::span<const vm::Value> w) { return w[0].Float(); }
inline void putF64(vm::Machine*, std::span<vm::Value> w, const double& v) { w[0] = vm::Float(static_cast<float>(v)); }
// Any value that is not a string reads as the empty string. Without a machine there
// is no heap: strings read and write as empty.
std::string getString(vm::Machine* m, std::span<const vm::Value> w);
void putString(vm::Machine* m, std::span<vm::Value> w, const std::string& v);

core::errs::Error crossError(const std::string& type);
core::errs::Error enumError(const std::string& type);

template <class T>
constexpr bool carriedInt = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                            !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                            !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                            (std::is_signed_v<T> || sizeof(T) <= 4);

template <class T>
core::errs::Status scalarCodec(codec<T>& c) {
  if constexpr (std::is_same_v<T, bool>) {
    c.ref = abi::T(abi::Kind::Bool);
    c.get = &getBool;
    c.put = &putBool;
  } else if constexpr (carriedInt<T>) {
    c.ref = abi::T(abi::Kind::Int);
    c.get = &intCodec<T, T>::get;
    c.put = &intCodec<T, T>::put;
  } else if constexpr (std::is_enum_v<T>) {
    // Enumerations cross only once registered with the binding layer.
    return std::unexpected(enumError(hostTypeName<T>()));
  } else if constexpr (std::is_same_v<T, float>) {
    c.ref = abi::T(abi::Kind::Float);
    c.get = &getF32;
    c.put = &putF32;
  } else if constexpr (std::is_same_v<T, double>) {
    c.ref = abi::T(abi::Kind::Float);
    c.get = &getF64;
    c.put = &putF64;
  } else if constexpr (std::is_same_v<T, std::string>) {
    c.ref = abi::T(abi::Kind::String);
    c.get = &getString;
    c.put = &putString;
  } else {
    return std::unexpected(crossError(hostTypeName<T>()));
  }
  return {};
}

}  // namespace detail

// The codec of host type T, or why T cannot cross the script boundary. Built-in value
// types are recognised by identity, never by layout.
template <class T>
core::errs::Result<codec<std::remove_cvref_t<T>>> codecOf(Registry&) {
  using U = std::remove_cvref_t<T>;
  namespace mathx = core::mathx;
  codec<U> c;
  auto lanes = [&c](abi::Kind k, auto getter, auto putter) {
    c.ref = abi::T(k);
    c.get = getter;
    c.put = putter;
  };
  if constexpr (std::is_same_v<U, mathx::Vec2>) {
    lanes(abi::Kind::Vec2, &detail::lane<U, &Vec2Of, &Vec2Value>::get, &detail::lane<U, &Vec2Of, &Vec2Value>::put);
  } else if constexpr (std::is_same_v<U, mathx::Vec3>) {
    lanes(abi::Kind::Vec3, &detail::lane<U, &Vec3Of, &Vec3Value>::get, &detail::lane<U, &Vec3Of, &Vec3Value>::put);
  } else if constexpr (std::is_same_v<U, mathx::Color>) {
    lanes(abi::Kind::Color, &detail::lane<U, &ColorOf, &ColorValue>::get,
          &detail::lane<U, &ColorOf, &ColorValue>::put);
  } else if constexpr (std::is_same_v<U, mathx::Quat>) {
    lanes(abi::Kind::Quat, &detail::lane<U, &QuatOf, &QuatValue>::get, &detail::lane<U, &QuatOf, &QuatValue>::put);
  } else if constexpr (std::is_same_v<U, mathx::Rect>) {
    lanes(abi::Kind::Rect, &detail::lane<U, &RectOf, &RectValue>::get, &detail::lane<U, &RectOf, &RectValue>::put);
  } else if constexpr (std::is_same_v<U, scene::NodeHandle>) {
    lanes(abi::Kind::NodeRef, &detail::lane<U, &NodeOf, &NodeValue>::get,
          &detail::lane<U, &NodeOf, &NodeValue>::put);
  } else {
    if (auto st = detail::scalarCodec(c); !st) return std::unexpected(st.error());
  }
  return c;
}

// A codec handed to other packages, used without a machine: only for types that need
// no script heap (no strings).
template <class T>
class Encoder {
 public:
  Encoder() = default;
  explicit Encoder(codec<T> c) : c(std::move(c)) {}

  const abi::TypeRef& Type() const { return c.ref; }
  int64_t Slots() const { return c.slots; }
  // Reads a T from the start of w; the zero T from an empty encoder.
  T Get(std::span<const vm::Value> w) const { return c.get ? c.get(nullptr, w) : T{}; }
  // Writes v at the start of w; nothing from an empty encoder.
  void Put(std::span<vm::Value> w, const T& v) const {
    if (c.put) c.put(nullptr, w, v);
  }

 private:
  codec<T> c;
};

template <class T>
core::errs::Result<Encoder<T>> NewEncoder(Registry& r) {
  auto c = codecOf<T>(r);
  if (!c) return std::unexpected(c.error());
  return Encoder<T>(std::move(*c));
}

}  // namespace vorn::script::bind
