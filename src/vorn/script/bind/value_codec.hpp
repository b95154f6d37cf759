// The codec record of a host type and the open extension point through which a type
// brings a fixed encoding of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "vorn/script/abi/abi.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::vm {
class Machine;
}

namespace vorn::script::bind {

// The codec of host type T: the script type it presents, how many consecutive script
// values one T occupies, and how a T is read from and written to the first slots values
// of a window. The machine gives access to the script heap and may be absent for types
// that need none. ctx holds what get and put read besides the window (a handle's key
// conversions, a struct's leaves, an element codec); a codec is copied into every
// binding that uses it, never looked up per call.
template <class T>
struct codec {
  using GetFn = T (*)(const void* ctx, vm::Machine* m, std::span<const vm::Value> w);
  using PutFn = void (*)(const void* ctx, vm::Machine* m, std::span<vm::Value> w, const T& v);

  abi::TypeRef ref;
  int64_t slots = 1;
  GetFn getFn = nullptr;
  PutFn putFn = nullptr;
  std::shared_ptr<const void> ctx;

  T get(vm::Machine* m, std::span<const vm::Value> w) const { return getFn(ctx.get(), m, w); }
  void put(vm::Machine* m, std::span<vm::Value> w, const T& v) const { putFn(ctx.get(), m, w, v); }
};

// A host type with an encoding of its own specialises ValueCodec beside its definition
// (or, for a type of a lower layer, in the binding layer), with
//   static abi::TypeRef Ref();          the script type
//   static constexpr int64_t Slots;      values one T occupies
//   static T Get(vm::Machine*, std::span<const vm::Value>);
//   static void Put(vm::Machine*, std::span<vm::Value>, const T&);
// The binding templates then carry T wherever it appears. The primary template is empty:
// a type without a specialisation is no such type.
template <class T>
struct ValueCodec {};

template <class T>
concept HasValueCodec = requires(vm::Machine* m, std::span<const vm::Value> r, std::span<vm::Value> w, const T& v) {
  { ValueCodec<T>::Ref() } -> std::same_as<abi::TypeRef>;
  { ValueCodec<T>::Slots } -> std::convertible_to<int64_t>;
  { ValueCodec<T>::Get(m, r) } -> std::same_as<T>;
  ValueCodec<T>::Put(m, w, v);
};

// A codec handed to other packages, used without a machine: only for types that need
// no script heap (the component builder's typed signals carry their arguments in it).
template <class T>
class Encoder {
 public:
  Encoder() = default;
  explicit Encoder(codec<T> c) : c_(std::move(c)) {}

  const abi::TypeRef& Type() const { return c_.ref; }
  int64_t Slots() const { return c_.slots; }
  // Reads a T from the start of w; the zero T from an empty encoder.
  T Get(std::span<const vm::Value> w) const { return c_.getFn ? c_.get(nullptr, w) : T{}; }
  // Writes v at the start of w; nothing from an empty encoder.
  void Put(std::span<vm::Value> w, const T& v) const {
    if (c_.putFn) c_.put(nullptr, w, v);
  }

 private:
  codec<T> c_;
};

}  // namespace vorn::script::bind
