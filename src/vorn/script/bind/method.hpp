// Component methods for scripts: a script calls them on a component reference, the
// engine function receives the component record itself, fetched from the calling
// context's scene by the receiver step. Codecs, argument offsets and the missing-component
// text are worked out once at registration; a call only reads registers, calls and writes.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::bind {

// The text of the fault raised when the receiver is gone: the method, then the
// component's own type name.
template <class T>
std::string missing(std::string_view name) {
  return std::string(name) + ": the " + std::string(detail::bareTypeName(detail::prettyName<T>())) +
         " reference is nil, its node is destroyed or the component was removed";
}

// The context and the receiver's component: register 0 holds the node handle.
template <class T>
core::errs::Result<std::pair<Ctx*, T*>> receiver(vm::Machine& m, std::span<const vm::Value> w, uint64_t typ,
                                                 const std::string& missingText) {
  auto c = ctxOf(m);
  if (!c) return std::unexpected(c.error());
  Ctx* ctx = *c;
  if (!ctx->Scene) return std::unexpected(core::errs::Plain("component method called without a scene"));
  const scene::NodeHandle h = NodeOf(w[0]);
  if (ctx->Scene->IsAlive(h)) {
    if (void* p = ctx->Scene->GetByType(h, typ)) {
      ctx->Recv = h;
      return std::pair{ctx, static_cast<T*>(p)};
    }
  }
  return std::unexpected(vm::NewFault("VNS6004", missingText));
}

namespace detail {

template <class T, class R, class... As>
void bindMethod(Module& m, std::string_view name, uint64_t typ, std::function<R(Ctx&, T*, As...)> fn,
                std::span<const Option> opts) {
  Registry& r = m.Registry();
  std::tuple<core::errs::Result<codec<As>>...> args{codecOf<As>(r)...};
  using RC = std::conditional_t<std::is_void_v<R>, int, codec<std::remove_cvref_t<R>>>;
  core::errs::Result<RC> res = RC{};
  if constexpr (!std::is_void_v<R>) res = codecOf<R>(r);
  if (!m.component(name)) return;
  std::vector<core::errs::Error> errs;
  std::apply([&](auto&... c) { (errs.push_back(c ? core::errs::Error() : c.error()), ...); }, args);
  errs.push_back(res ? core::errs::Error() : res.error());
  if (!m.valid(name, errs)) return;

  std::tuple<codec<As>...> cs = std::apply([](auto&... c) { return std::tuple<codec<As>...>{*c...}; }, args);
  // Register 0 is the receiver; the arguments follow it back to back.
  std::array<size_t, sizeof...(As)> offs{};
  {
    size_t at = 1, i = 0;
    std::apply([&](auto&... c) { ((offs[i++] = at, at += size_t(c.slots)), ...); }, cs);
  }
  std::vector<abi::TypeRef> params{abi::T(abi::Kind::NodeRef)};
  std::apply([&](auto&... c) { (params.push_back(c.ref), ...); }, cs);
  abi::TypeRef result = abi::T(abi::Kind::Void);
  RC rcodec = *res;
  if constexpr (!std::is_void_v<R>) result = rcodec.ref;

  vm::HostClosure host = [fn = std::move(fn), cs, offs, typ, rcodec, miss = missing<T>(name)](
                          vm::Machine& mc, std::span<vm::Value> w) -> core::errs::Status {
    auto rv = receiver<T>(mc, w, typ, miss);
    if (!rv) return std::unexpected(rv.error());
    auto [ctx, comp] = *rv;
    callScope scope(*ctx);
    auto call = [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
      return fn(*ctx, comp, std::get<I>(cs).get(&mc, w.subspan(offs[I]))...);
    };
    if constexpr (std::is_void_v<R>) {
      call(std::index_sequence_for<As...>{});
    } else {
      // The result is written even when the function recorded a failure.
      rcodec.put(&mc, w, call(std::index_sequence_for<As...>{}));
    }
    return ctx->finish();
  };
  m.addRecv(name, std::move(params), std::move(host), result, opts);
}

}  // namespace detail

// Binds a component method of T without arguments or result on a component-methods
// module; typ is T's type identity in the scene.
template <class T>
void MethodProc0(Module& m, std::string_view name, uint64_t typ, std::function<void(Ctx&, T*)> fn,
                 std::vector<Option> opts = {}) {
  detail::bindMethod<T, void>(m, name, typ, std::move(fn), opts);
}
template <class T, class A>
void MethodProc1(Module& m, std::string_view name, uint64_t typ, std::function<void(Ctx&, T*, A)> fn,
                 std::vector<Option> opts = {}) {
  detail::bindMethod<T, void, A>(m, name, typ, std::move(fn), opts);
}
template <class T, class A, class B>
void MethodProc2(Module& m, std::string_view name, uint64_t typ, std::function<void(Ctx&, T*, A, B)> fn,
                 std::vector<Option> opts = {}) {
  detail::bindMethod<T, void, A, B>(m, name, typ, std::move(fn), opts);
}
template <class T, class R>
void Method0(Module& m, std::string_view name, uint64_t typ, std::function<R(Ctx&, T*)> fn,
             std::vector<Option> opts = {}) {
  detail::bindMethod<T, R>(m, name, typ, std::move(fn), opts);
}
template <class T, class A, class R>
void Method1(Module& m, std::string_view name, uint64_t typ, std::function<R(Ctx&, T*, A)> fn,
             std::vector<Option> opts = {}) {
  detail::bindMethod<T, R, A>(m, name, typ, std::move(fn), opts);
}
template <class T, class A, class B, class R>
void Method2(Module& m, std::string_view name, uint64_t typ, std::function<R(Ctx&, T*, A, B)> fn,
             std::vector<Option> opts = {}) {
  detail::bindMethod<T, R, A, B>(m, name, typ, std::move(fn), opts);
}

// ---- methods bound by inspection ------------------------------------------------------

// A component method given as a plain callable rather than through the typed functions
// above. C++ cannot look into a callable at run time, so its signature is read once, when
// it is wrapped, and kept here in a form the scripting module can inspect before it binds:
// the receiver's type, to check it against the component the method is declared on, and a
// binder that goes through the same path as the typed functions. Empty when wrapped from a
// null function.
struct Reflected {
  const schema::NativeType* Recv = nullptr;  // the receiver's record type
  std::string RecvName;                      // as messages print it: "game.Mover"
  std::function<void(Module& m, std::string_view name, uint64_t typ, std::span<const Option> opts)> Bind;

  explicit operator bool() const { return static_cast<bool>(Bind); }
};

// Whether F's signature can be read: a function, a function pointer, a std::function, or an
// object with one call operator that is not a template.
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

// Binds f, whose receiver is C* or C&, through the typed path: arguments and result are
// carried by value, as the codecs give them.
template <class T, class R, class Recv, class... As>
Reflected reflect(std::function<R(Ctx&, Recv, As...)> f) {
  using RV = std::conditional_t<std::is_void_v<R>, void, std::remove_cvref_t<R>>;
  Reflected out;
  out.Recv = &schema::NativeOf<T>();
  out.RecvName = hostTypeName<T>();
  if (!f) return out;
  out.Bind = [f = std::move(f)](Module& m, std::string_view name, uint64_t typ, std::span<const Option> opts) {
    std::function<RV(Ctx&, T*, std::remove_cvref_t<As>...)> typed =
        [f](Ctx& c, T* comp, std::remove_cvref_t<As>... args) -> RV {
      if constexpr (std::is_pointer_v<Recv>)
        return f(c, comp, static_cast<As&&>(args)...);
      else
        return f(c, *comp, static_cast<As&&>(args)...);
    };
    bindMethod<T, RV, std::remove_cvref_t<As>...>(m, name, typ, std::move(typed), opts);
  };
  return out;
}

}  // namespace detail

// Wraps a component method for binding by inspection. It takes the binding context, then
// its component by pointer or reference, then its arguments, and returns a result or
// nothing; whether the arguments and result can reach scripts is found when it is bound.
template <Inspectable F>
Reflected Reflect(F&& f) {
  using S = decltype(std::function{f});
  using sig = detail::reflectSig<S>;
  static_assert(sig::value,
                "a script method takes the bind::Ctx&, then its component by pointer or reference, then its "
                "arguments");
  if constexpr (sig::value)
    return detail::reflect<typename sig::comp>(S(std::forward<F>(f)));
  else
    return {};
}

}  // namespace vorn::script::bind
