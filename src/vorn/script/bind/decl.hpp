// Declarations besides functions and methods: the signals of handle types, named
// constants, enumerations and opaque handle types. Each records its failures in the
// registry as "path.name: cause" and leaves the name unbound.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::bind {

// Declares a signal of the handle type whose methods module m is.
void Signal(Module& m, const Name& name, std::vector<abi::TypeRef> params, std::span<const Option> opts = {});
template <class... O>
  requires(sizeof...(O) > 0 && (std::convertible_to<O, Option> && ...))
void Signal(Module& m, const Name& name, std::vector<abi::TypeRef> params, O&&... opts) {
  Signal(m, name, std::move(params), detail::options(std::forward<O>(opts)...));
}

namespace detail {
// The constant of script type ref with its value already in the field its kind takes.
void addConst(Module& m, const Name& name, abi::Const c, std::span<const Option> opts);
void addEnum(Module& m, const Name& name, const schema::NativeType& t, bool named, bool integer,
             std::vector<abi::EnumMember> members);
core::errs::Error constKindError(const abi::TypeRef& ref);
// The registration of a handle type, the codec made by the caller once the checks pass.
bool handleChecks(Module& m, const Name& name, const schema::NativeType& key, bool converts, bool await);
void handleDone(Module& m, const Name& name, const schema::NativeType& key, erasedCodec c,
                std::span<const Option> opts);
}  // namespace detail

// A member of an enumeration: its name and its value widened to 64 bits.
template <class T>
abi::EnumMember Member(std::string name, T value) {
  if constexpr (std::is_enum_v<T>) {
    using I = std::underlying_type_t<T>;
    return {std::move(name), std::is_signed_v<I> ? int64_t(I(value)) : int64_t(uint64_t(I(value)))};
  } else {
    return {std::move(name), std::is_signed_v<T> ? int64_t(value) : int64_t(uint64_t(value))};
  }
}

// A script constant of module m; its host type decides the script type (bool, int, an
// enum, float or string).
template <class T, class... O>
void Const(Module& m, const Name& name, const T& value, O&&... opts) {
  using U = std::remove_cvref_t<T>;
  auto c = codecOf<U>(m.Registry());
  if (!m.valid(name.Text, {c ? core::errs::Error() : c.error()})) return;
  if (m.KindMethods()) {
    m.valid(name.Text, {core::errs::Plain("constants cannot live in a method module")});
    return;
  }
  abi::Const k;
  k.Type = c->ref;
  switch (c->ref.Kind) {
    case abi::Kind::Bool:
      if constexpr (std::is_same_v<U, bool>) k.Bool = value;
      break;
    case abi::Kind::Int:
    case abi::Kind::Enum:
      if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) k.Int = Member(std::string(), value).Value;
      break;
    case abi::Kind::Float:
      if constexpr (std::is_floating_point_v<U>) k.Float = double(value);
      break;
    case abi::Kind::String:
      if constexpr (std::is_same_v<U, std::string>) k.Str = value;
      break;
    default:
      m.valid(name.Text, {detail::constKindError(c->ref)});
      return;
  }
  detail::addConst(m, name, std::move(k), detail::options(std::forward<O>(opts)...));
}
template <class... O>
void Const(Module& m, const Name& name, const char* value, O&&... opts) {
  Const(m, name, std::string(value), std::forward<O>(opts)...);
}

// Registers the host type T as the script enumeration module.name with these members;
// values of T then cross as that enumeration. T must be an enumeration whose
// representation is a signed integer or an unsigned one of at most 32 bits.
template <class T>
void Enum(Module& m, const Name& name, std::vector<abi::EnumMember> members) {
  bool integer = false;
  if constexpr (std::is_enum_v<T>) {
    using I = std::underlying_type_t<T>;
    integer = detail::carriedInt<I>;
  }
  detail::addEnum(m, name, schema::NativeOf<T>(), std::is_enum_v<T>, integer, std::move(members));
}

namespace detail {

// The tag of a handle type in word B of its values: FNV-1a of "module.Name", never 0.
template <class K>
struct handleCtx {
  uint64_t tag = 0;
  std::function<K(uint64_t)> key;
  std::function<uint64_t(const K&)> id;
};

template <class K>
K handleGet(const void* ctx, vm::Machine*, std::span<const vm::Value> w) {
  const auto& h = *static_cast<const handleCtx<K>*>(ctx);
  // A handle of another type is the nil handle of this one.
  if (w[0].B != h.tag) return K{};
  return h.key(w[0].A);
}
template <class K>
void handlePut(const void* ctx, vm::Machine*, std::span<vm::Value> w, const K& k) {
  const auto& h = *static_cast<const handleCtx<K>*>(ctx);
  const uint64_t id = h.id(k);
  w[0] = id ? vm::Value{id, h.tag} : vm::Value{};
}

}  // namespace detail

// Declares the opaque handle type module.name over the host key type K, with the
// conversions between a key and its 64-bit identifier (0 names nothing). A handle type
// declared to await can be waited on by scripts: it must then bind the method "Done"
// (the handle, no arguments, a bool) on HandleMethods.
template <class K, class ToKey, class ToID, class... O>
void Handle(Module& m, const Name& name, bool await, ToKey&& toKey, ToID&& toID, O&&... opts) {
  std::function<K(uint64_t)> key(std::forward<ToKey>(toKey));
  std::function<uint64_t(const K&)> id(std::forward<ToID>(toID));
  const schema::NativeType& t = schema::NativeOf<K>();
  if (!detail::handleChecks(m, name, t, key && id, await)) return;
  auto ctx = std::make_shared<detail::handleCtx<K>>();
  ctx->tag = abi::HandleID(m.Path() + "." + std::string(name.Text));
  ctx->key = std::move(key);
  ctx->id = std::move(id);
  auto c = std::make_shared<codec<K>>();
  c->ref = abi::TypeRef{abi::Kind::Handle, m.Path() + "." + std::string(name.Text), nullptr};
  c->getFn = &detail::handleGet<K>;
  c->putFn = &detail::handlePut<K>;
  c->ctx = std::move(ctx);
  detail::handleDone(m, name, t, erasedCodec{&t, std::move(c)}, detail::options(std::forward<O>(opts)...));
}

}  // namespace vorn::script::bind
