// Component methods for scripts: a script calls them on a component reference, the
// engine function receives the component record itself, fetched from the calling
// context's scene by the receiver step. Codecs, argument offsets and the missing-component
// text are worked out once at registration; a call only reads registers, calls and writes.
//
//   bind::Method1<Mover, float, float>(mods.ComponentMethods("game.Mover"), "Boost", typ,
//       [](bind::Ctx&, Mover* m, float by) { return m->speed += by; });
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/names.hpp"
#include "vorn/script/bind/reflect.hpp"

namespace vorn::script::bind {

// The text of the fault raised when a receiver is gone: the method, then the component's
// own type name.
std::string missingText(std::string_view method, std::string_view component);
template <class T>
std::string missing(std::string_view name) {
  return missingText(name, detail::bareTypeName(detail::prettyName<T>()));
}

// The receiver step: the component of type typ on the node that register value node
// names, in the context's scene, with the context's Recv set to that node. Without a
// scene "component method called without a scene"; a dead node, a null reference or a
// missing component fault VNS6004 with the missing text.
core::errs::Result<void*> receiver(Ctx& ctx, vm::Value node, uint64_t typ, const std::string& missing);
// The errors of the receiver step.
core::errs::Error noReceiverScene();
core::errs::Error receiverGone(const std::string& missing);

// The receiver step of a typed method: the same, with the component found through the
// scene's store of T's component index, as typed C++ access finds it (no hash lookup,
// no virtual call).
template <class T>
core::errs::Result<T*> receiverOf(Ctx& ctx, vm::Value node, const std::string& missing) {
  if (!ctx.Scene) return std::unexpected(noReceiverScene());
  const scene::NodeHandle h = NodeOf(node);
  if (ctx.Scene->IsAlive(h)) {
    if (T* p = scene::Get<T>(*ctx.Scene, h)) {
      ctx.Recv = h;
      return p;
    }
  }
  return std::unexpected(receiverGone(missing));
}

namespace detail {

template <class T, class F, class R, class... As>
struct methodBinding {
  F fn;
  sigCodecs<R, As...> sig;
  uint64_t typ = 0;
  std::string missing;

  static core::errs::Status call(void* self, vm::Machine& m, std::span<vm::Value> w) {
    auto& b = *static_cast<methodBinding*>(self);
    Ctx* ctx = envCtx(m);
    if (!ctx) return std::unexpected(noContext());
    if (w.size() < b.sig.window) return std::unexpected(windowError(w.size(), b.sig.window));
    auto comp = receiverOf<T>(*ctx, w[0], b.missing);
    if (!comp) return std::unexpected(comp.error());
    T* rec = *comp;
    callScope scope(*ctx);
    auto on = [&b, rec](Ctx& c, auto&&... args) -> decltype(auto) {
      return b.fn(c, rec, std::forward<decltype(args)>(args)...);
    };
    invokeWith(on, b.sig, *ctx, m, w, std::index_sequence_for<As...>{});
    return ctx->finish();
  }
};

template <class T, class R, class... As, class F>
void bindMethod(Module& m, const Name& name, uint64_t typ, F&& fn, std::span<const Option> opts) {
  using Fn = std::decay_t<F>;
  static_assert(std::is_invocable_r_v<R, Fn&, Ctx&, T*, As...>,
                "the engine function must take the bind::Ctx&, the component pointer and the bound argument types, "
                "and give the result type");
  std::vector<core::errs::Error> errs;
  // The receiver takes register 0; the arguments follow it back to back.
  auto sig = makeCodecs<R, As...>(m.Registry(), 1, errs);
  if (!m.component(name.Text)) return;
  if (!m.valid(name.Text, errs)) return;
  auto params = sig.params(true);
  auto result = sig.result();
  using B = methodBinding<T, Fn, R, As...>;
  auto b = std::make_shared<B>(B{Fn(std::forward<F>(fn)), std::move(sig), typ, missing<T>(name.Text)});
  m.addRecv(name, std::move(params), hostOf(std::move(b)), std::move(result), opts);
}

}  // namespace detail

// Binds a component method of T on a component-methods module; typ is T's type identity
// in the scene. The engine function takes the context and the component, then the
// arguments, and works on the component in place.
template <class T, class F, class... O>
void MethodProc0(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, void>(m, name, typ, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class T, class A, class F, class... O>
void MethodProc1(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, void, detail::plain<A>>(m, name, typ, std::forward<F>(fn),
                                                detail::options(std::forward<O>(opts)...));
}
template <class T, class A, class B, class F, class... O>
void MethodProc2(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, void, detail::plain<A>, detail::plain<B>>(m, name, typ, std::forward<F>(fn),
                                                                  detail::options(std::forward<O>(opts)...));
}
template <class T, class R, class F, class... O>
void Method0(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, detail::plain<R>>(m, name, typ, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}
template <class T, class A, class R, class F, class... O>
void Method1(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, detail::plain<R>, detail::plain<A>>(m, name, typ, std::forward<F>(fn),
                                                            detail::options(std::forward<O>(opts)...));
}
template <class T, class A, class B, class R, class F, class... O>
void Method2(Module& m, const Name& name, uint64_t typ, F&& fn, O&&... opts) {
  detail::bindMethod<T, detail::plain<R>, detail::plain<A>, detail::plain<B>>(
      m, name, typ, std::forward<F>(fn), detail::options(std::forward<O>(opts)...));
}

}  // namespace vorn::script::bind
