// Component methods given as plain callables rather than through the typed templates:
// the fallback the scripting module uses for methods a component declared without their
// argument types. C++ cannot look into a callable at run time, so Reflect reads its
// signature where it is declared and keeps it as a description (the host types of its
// parameters and result) with a type-erased caller; Method binds that description through
// dynamic codecs. Every call allocates its argument list and one type-erased value per
// argument and result; the typed templates allocate nothing.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/names.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::bind {

// The dynamic codec of one host type: values pass as std::any. Integers and enumerations
// travel as the fixed-width integer of their representation, typed asset references as
// their identity; everything else as itself.
struct dyn {
  abi::TypeRef ref;
  int slots = 1;
  std::function<std::any(vm::Machine* m, std::span<const vm::Value> w)> get;
  std::function<void(vm::Machine* m, std::span<vm::Value> w, const std::any& v)> put;
};

// The dynamic codec of a host type: the engine's value types (vectors, colours,
// quaternions, rectangles, node handles, transforms, typed asset references of the
// engine's kinds) through their static codecs, else scalarDyn. Script structs, registered
// asset-reference types, curves, handle types and out-parameter lists have none.
core::errs::Result<dyn> dynFor(const Registry& r, const schema::NativeType& t);
// Booleans, integers and registered enums, floats and strings; "host type %s cannot
// cross the script boundary" for anything else.
core::errs::Result<dyn> scalarDyn(const Registry& r, const schema::NativeType& t);

// A component method as Reflect read it.
struct Reflected {
  const schema::NativeType* Recv = nullptr;  // the receiver's record type
  std::string RecvName;                      // as messages print it: "game.Mover"
  std::vector<const schema::NativeType*> Params;  // the arguments after the component
  const schema::NativeType* Result = nullptr;     // none without a result
  // Calls the function with the context, the component and the arguments (consumed);
  // gives its result, empty without one.
  std::function<std::any(Ctx& c, void* comp, std::vector<std::any>& args)> Invoke;
  // Binds the method with Method and records a refusal in the registry, so that a
  // declaration can keep what to bind and bind it later inside Guard.
  std::function<void(Module& m, std::string_view name, uint64_t typ, std::span<const Option> opts)> Bind;

  // Empty when read from a null function.
  explicit operator bool() const { return static_cast<bool>(Invoke); }
};

// Binds a reflected component method on a component-methods module: dynamic codecs for
// its arguments (from register 1 on) and result, the component of type typ as receiver.
// Returns the refusal instead of recording it: "%s is not a function" for an empty one,
// "%s: component methods cannot live in a method module", "%s: %w" for an argument or
// result no dynamic codec carries, or what the registration recorded (taken back).
core::errs::Error Method(Module& m, const Name& name, uint64_t typ, const Reflected& fn, std::span<const Option> opts);

// Whether F's signature can be read: a function, a function pointer, a std::function, or
// an object with one call operator that is not a template.
template <class F>
concept Inspectable = requires(F f) { std::function{f}; };

namespace detail {

template <class S>
struct reflectSig : std::false_type {};
template <class R, class C, class... As>
  requires std::is_class_v<C>
struct reflectSig<std::function<R(Ctx&, C*, As...)>> : std::true_type {
  using comp = std::remove_cv_t<C>;
};
template <class R, class C, class... As>
  requires std::is_class_v<C>
struct reflectSig<std::function<R(Ctx&, C&, As...)>> : std::true_type {
  using comp = std::remove_cv_t<C>;
};

template <class T>
struct fixedOf {
  using type = T;
};
template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
struct fixedOf<T> {
  using type = std::conditional_t<
      std::is_signed_v<T>,
      std::conditional_t<sizeof(T) == 1, int8_t,
                         std::conditional_t<sizeof(T) == 2, int16_t, std::conditional_t<sizeof(T) == 4, int32_t, int64_t>>>,
      std::conditional_t<sizeof(T) == 1, uint8_t,
                         std::conditional_t<sizeof(T) == 2, uint16_t,
                                            std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>>;
};
template <class T>
  requires std::is_enum_v<T>
struct fixedOf<T> : fixedOf<std::underlying_type_t<T>> {};

// A host value of type A from its dynamic form.
template <class A>
std::remove_cvref_t<A> fromAny(std::any& v) {
  using U = std::remove_cvref_t<A>;
  if constexpr (std::is_enum_v<U> || (std::is_integral_v<U> && !std::is_same_v<U, bool>)) {
    return static_cast<U>(std::any_cast<typename fixedOf<U>::type>(v));
  } else if constexpr (TypedAssetRef<U>) {
    U r{};
    r.SetAssetRefID(std::any_cast<core::ids::AssetID>(v));
    return r;
  } else {
    return std::any_cast<U>(std::move(v));
  }
}

// The dynamic form of a host result.
template <class R>
std::any toAny(R&& r) {
  using U = std::remove_cvref_t<R>;
  if constexpr (std::is_enum_v<U> || (std::is_integral_v<U> && !std::is_same_v<U, bool>)) {
    return std::any(static_cast<typename fixedOf<U>::type>(r));
  } else if constexpr (TypedAssetRef<U>) {
    return std::any(r.AssetRefID());
  } else {
    return std::any(U(std::forward<R>(r)));
  }
}

template <class T, class R, class Recv, class... As>
Reflected reflect(std::function<R(Ctx&, Recv, As...)> f) {
  Reflected out;
  out.Recv = &schema::NativeOf<T>();
  out.RecvName = hostTypeName<T>();
  (out.Params.push_back(&schema::NativeOf<std::remove_cvref_t<As>>()), ...);
  if constexpr (!std::is_void_v<R>) out.Result = &schema::NativeOf<std::remove_cvref_t<R>>();
  if (!f) return out;
  out.Invoke = [f = std::move(f)](Ctx& c, void* comp, std::vector<std::any>& args) -> std::any {
    auto call = [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
      if constexpr (std::is_pointer_v<Recv>)
        return f(c, static_cast<T*>(comp), fromAny<As>(args[I])...);
      else
        return f(c, *static_cast<T*>(comp), fromAny<As>(args[I])...);
    };
    if constexpr (std::is_void_v<R>) {
      call(std::index_sequence_for<As...>{});
      return {};
    } else {
      return toAny(call(std::index_sequence_for<As...>{}));
    }
  };
  auto shape = std::make_shared<const Reflected>(out);
  out.Bind = [shape](Module& m, std::string_view name, uint64_t typ, std::span<const Option> opts) {
    if (core::errs::Error e = Method(m, name, typ, *shape, opts)) m.Registry().Fail(std::move(e));
  };
  return out;
}

}  // namespace detail

// Reads a component method for binding by inspection. It takes the binding context, then
// its component by pointer or reference, then its arguments, and returns a result or
// nothing; whether the arguments and result can reach scripts is found when it is bound.
template <Inspectable F>
Reflected Reflect(F&& f) {
  using S = decltype(std::function{f});
  using sig = detail::reflectSig<S>;
  static_assert(sig::value,
                "a script method takes the bind::Ctx&, then its component by pointer or reference, then its "
                "arguments, and returns at most one result");
  if constexpr (sig::value)
    return detail::reflect<typename sig::comp>(S(std::forward<F>(f)));
  else
    return {};
}

}  // namespace vorn::script::bind
