// The binding templates of plain functions: FuncN binds an engine function of N typed
// arguments and a result, ProcN one without result. A template asks the codecs for its
// argument and result types once, checks them, and registers a host function whose call
// decodes the arguments from the register window, calls the engine function with the
// binding context, encodes the result and returns the context's recorded failure.
//
//   bind::Func2<mathx::Vec2, mathx::Vec2, mathx::Vec2>(m, "Add",
//       [](bind::Ctx&, mathx::Vec2 a, mathx::Vec2 b) { return a.Add(b); },
//       bind::Doc("The sum of two vectors."), bind::Params("a", "b"));
//
// The engine function must be callable with the context and the argument types and give
// the result type: a mismatch is a compile error. A type no codec carries is a
// registration error, recorded in the registry; nothing is decided when scripts run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::bind {

namespace detail {

struct noResult {};

// The codecs of a signature: its arguments with the register each begins at, its result,
// and the registers a call reads and writes (the window it needs).
template <class R, class... As>
struct sigCodecs {
  std::tuple<codec<As>...> args;
  std::conditional_t<std::is_void_v<R>, noResult, codec<R>> res;
  std::array<uint32_t, sizeof...(As)> offs{};
  uint32_t window = 0;

  // The script parameters; a component method's receiver node comes first.
  std::vector<abi::TypeRef> params(bool node) const {
    std::vector<abi::TypeRef> p;
    p.reserve(sizeof...(As) + 1);
    if (node) p.push_back(abi::T(abi::Kind::NodeRef));
    std::apply([&p](const auto&... c) { (p.push_back(c.ref), ...); }, args);
    return p;
  }
  abi::TypeRef result() const {
    if constexpr (std::is_void_v<R>)
      return abi::T(abi::Kind::Void);
    else
      return res.ref;
  }
};

template <class T>
void takeCodec(core::errs::Result<codec<T>>&& c, codec<T>& into, std::vector<core::errs::Error>& errs) {
  if (c)
    into = std::move(*c);
  else
    errs.push_back(std::move(c.error()));
}

// The codecs of the arguments, then of the result, in that order; every refusal goes to
// errs. The first argument begins at register first.
template <class R, class... As>
sigCodecs<R, As...> makeCodecs(const Registry& r, uint32_t first, std::vector<core::errs::Error>& errs) {
  sigCodecs<R, As...> s;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (takeCodec(codecOf<As>(r), std::get<I>(s.args), errs), ...);
  }(std::index_sequence_for<As...>{});
  if constexpr (!std::is_void_v<R>) takeCodec(codecOf<R>(r), s.res, errs);
  uint32_t at = first;
  size_t i = 0;
  std::apply([&](const auto&... c) { ((s.offs[i++] = at, at += uint32_t(c.slots)), ...); }, s.args);
  s.window = at;
  if constexpr (!std::is_void_v<R>) s.window = std::max<uint32_t>(s.window, uint32_t(s.res.slots));
  return s;
}

// The error of a call whose window is smaller than the binding reads or writes.
core::errs::Error windowError(size_t got, uint32_t need);

// Calls fn with the context and the arguments decoded from w, then encodes its result.
template <class F, class R, class... As, size_t... I>
void invokeWith(F& fn, const sigCodecs<R, As...>& s, Ctx& ctx, vm::Machine& m, std::span<vm::Value> w,
                std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    fn(ctx, std::get<I>(s.args).get(&m, w.subspan(s.offs[I]))...);
  } else {
    // The result is written even when the function recorded a failure.
    s.res.put(&m, w, fn(ctx, std::get<I>(s.args).get(&m, w.subspan(s.offs[I]))...));
  }
}

template <class F, class R, class... As>
struct funcBinding {
  F fn;
  sigCodecs<R, As...> sig;

  static core::errs::Status call(void* self, vm::Machine& m, std::span<vm::Value> w) {
    auto& b = *static_cast<funcBinding*>(self);
    Ctx* ctx = envCtx(m);
    if (!ctx) return std::unexpected(noContext());
    if (w.size() < b.sig.window) return std::unexpected(windowError(w.size(), b.sig.window));
    callScope scope(*ctx);
    invokeWith(b.fn, b.sig, *ctx, m, w, std::index_sequence_for<As...>{});
    return ctx->finish();
  }
};

template <class B>
hostFn hostOf(std::shared_ptr<B> b) {
  vm::HostFunc fn{&B::call, b.get()};
  return hostFn{fn, std::move(b)};
}

template <class R, class... As, class F>
void bindFunc(Module& m, const Name& name, F&& fn, std::span<const Option> opts) {
  using Fn = std::decay_t<F>;
  static_assert(std::is_invocable_r_v<R, Fn&, Ctx&, As...>,
                "the engine function must take the bind::Ctx& and the bound argument types, and give the result type");
  std::vector<core::errs::Error> errs;
  auto sig = makeCodecs<R, As...>(m.Registry(), 0, errs);
  if (!m.valid(name.Text, errs)) return;
  auto params = sig.params(false);
  auto result = sig.result();
  auto b = std::make_shared<funcBinding<Fn, R, As...>>(funcBinding<Fn, R, As...>{Fn(std::forward<F>(fn)), std::move(sig)});
  m.addFunc(name, std::move(params), hostOf(std::move(b)), false, std::move(result), opts);
}

template <class T>
using plain = std::remove_cvref_t<T>;

}  // namespace detail

// Binds a script procedure without parameters or result.
void Proc0(Module& m, const Name& name, std::function<void(Ctx&)> fn, std::span<const Option> opts);
template <class... O>
  requires(std::convertible_to<O, Option> && ...)
void Proc0(Module& m, const Name& name, std::function<void(Ctx&)> fn, O&&... opts) {
  Proc0(m, name, std::move(fn), detail::options(std::forward<O>(opts)...));
}

template <class R, class F, class... O>
void Func0(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>>(m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class A, class R, class F, class... O>
void Func1(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>, detail::plain<A>>(m, name, std::forward<F>(fn),
                                                       detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class R, class F, class... O>
void Func2(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>, detail::plain<A>, detail::plain<B>>(m, name, std::forward<F>(fn),
                                                                         detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class C, class R, class F, class... O>
void Func3(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>, detail::plain<A>, detail::plain<B>, detail::plain<C>>(
      m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class C, class D, class R, class F, class... O>
void Func4(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>, detail::plain<A>, detail::plain<B>, detail::plain<C>, detail::plain<D>>(
      m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class C, class D, class E, class R, class F, class... O>
void Func5(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<detail::plain<R>, detail::plain<A>, detail::plain<B>, detail::plain<C>, detail::plain<D>,
                   detail::plain<E>>(m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}

template <class A, class F, class... O>
void Proc1(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<void, detail::plain<A>>(m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class F, class... O>
void Proc2(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<void, detail::plain<A>, detail::plain<B>>(m, name, std::forward<F>(fn),
                                                             detail::options(std::forward<O>(opts)...));
}
template <class A, class B, class C, class F, class... O>
void Proc3(Module& m, const Name& name, F&& fn, O&&... opts) {
  detail::bindFunc<void, detail::plain<A>, detail::plain<B>, detail::plain<C>>(
      m, name, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}

}  // namespace vorn::script::bind
