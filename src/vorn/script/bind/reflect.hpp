// Component methods given as plain callables rather than through the typed templates:
// the fallback the scripting module uses for methods a component declared without their
// argument types. C++ cannot look into a callable at run time, so Reflect reads its
// signature where it is declared and keeps it as a description (the host types of its
// parameters and result) with a type-erased caller; Method binds that description through
// dynamic codecs. Values cross between the two in Carried, a closed variant of the host
// types a dynamic codec exists for, so reading one as another form cannot compile. Every
// call allocates its argument list; the typed templates allocate nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/names.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::bind {

// A host value in transit between a dynamic codec and a reflected method. Integers and
// enumerations travel as the fixed-width integer of their representation, typed asset
// references as their identity; everything else as itself. uint64_t is here though no
// codec carries it, so that a method taking one still compiles and is refused when bound.
using Carried = std::variant<std::monostate, bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                             uint64_t, float, double, std::string, core::mathx::Vec2, core::mathx::Vec3,
                             core::mathx::Color, core::mathx::Quat, core::mathx::Rect, scene::NodeHandle,
                             scene::Transform2D, scene::Transform3D, core::ids::AssetID>;

// The dynamic codec of one host type.
struct dyn {
  abi::TypeRef ref;
  int slots = 1;
  std::function<Carried(vm::Machine* m, std::span<const vm::Value> w)> get;
  std::function<void(vm::Machine* m, std::span<vm::Value> w, const Carried& v)> put;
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
  std::function<Carried(Ctx& c, void* comp, std::vector<Carried>& args)> Invoke;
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

// The form in which a host type travels.
template <class U>
struct carriedAs : fixedOf<U> {};
template <class U>
  requires TypedAssetRef<U>
struct carriedAs<U> {
  using type = core::ids::AssetID;
};

template <class T, class V>
struct isCarried : std::false_type {};
template <class T, class... Ts>
struct isCarried<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
// Whether values of host type U can be carried; a method with any other type is refused
// when bound (no dynamic codec exists for it), so its caller is never reached.
template <class U>
inline constexpr bool carried = isCarried<typename carriedAs<U>::type, Carried>::value;

// Reached only if a refused method were called.
[[noreturn]] void notCarried();

// A host value of type A from its carried form.
template <class A>
std::remove_cvref_t<A> fromCarried(Carried& v) {
  using U = std::remove_cvref_t<A>;
  if constexpr (!carried<U>) {
    notCarried();
  } else {
    auto* p = std::get_if<typename carriedAs<U>::type>(&v);
    if (p == nullptr) notCarried();
    if constexpr (TypedAssetRef<U>) {
      U r{};
      r.SetAssetRefID(*p);
      return r;
    } else {
      return static_cast<U>(std::move(*p));
    }
  }
}

// The carried form of a host result.
template <class R>
Carried toCarried(R&& r) {
  using U = std::remove_cvref_t<R>;
  if constexpr (!carried<U>) {
    notCarried();
  } else if constexpr (TypedAssetRef<U>) {
    return Carried(r.AssetRefID());
  } else {
    return Carried(std::in_place_type<typename carriedAs<U>::type>,
                   static_cast<typename carriedAs<U>::type>(std::forward<R>(r)));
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
  out.Invoke = [f = std::move(f)](Ctx& c, void* comp, std::vector<Carried>& args) -> Carried {
    auto call = [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
      if constexpr (std::is_pointer_v<Recv>)
        return f(c, static_cast<T*>(comp), fromCarried<As>(args[I])...);
      else
        return f(c, *static_cast<T*>(comp), fromCarried<As>(args[I])...);
    };
    if constexpr (std::is_void_v<R>) {
      call(std::index_sequence_for<As...>{});
      return {};
    } else {
      return toCarried(call(std::index_sequence_for<As...>{}));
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
