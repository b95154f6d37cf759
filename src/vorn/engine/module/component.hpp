// How a module declares a component type while its Register runs: Component registers
// the record type in the scene type table and the schema, books it to the module and
// hands back a fluent builder for the rest of the type's description (hooks,
// requirements, node template, default, icon, labels) and its script surface (fields,
// methods, signals). The builder never fails on the spot; see builder.hpp.
//
//   auto b = module::Component<Mover>(r, schema::Doc("Moves its node"));
//   b.Requires("engine.Transform2D").Icon("mover").Template()
//    .Proc1<float>("Boost", [](script::bind::Ctx&, Mover* m, float by) { m->speed += by; });
//   jumped = b.Signal1<int32_t>("Jumped", "after a jump", {"count"});
#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/engine/module/builder.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/method.hpp"

namespace vorn::engine::module {

// ---- signal values --------------------------------------------------------------------

// A signal with one parameter of type A. Emit delivers only when a handler listens to the
// node's component; a refused declaration (index -1) never emits.
template <class A>
struct Signal1 : signalRef {
  script::bind::Encoder<A> a;

  void Emit(engine::World* w, scene::NodeHandle n, const A& va) const {
    auto [hub, src, deliver] = target(w, n);
    if (!deliver) return;
    const auto na = static_cast<size_t>(a.Slots());
    contracts::signals::ArgList& args = hub->Args(static_cast<int>(na));
    if (args.size() < na) return;
    a.Put(args, va);
    hub->Emit(src, index, args);
  }
};

// A signal with two parameters; B's values follow A's slots.
template <class A, class B>
struct Signal2 : signalRef {
  script::bind::Encoder<A> a;
  script::bind::Encoder<B> b;

  void Emit(engine::World* w, scene::NodeHandle n, const A& va, const B& vb) const {
    auto [hub, src, deliver] = target(w, n);
    if (!deliver) return;
    const auto na = static_cast<size_t>(a.Slots()), nb = static_cast<size_t>(b.Slots());
    contracts::signals::ArgList& args = hub->Args(static_cast<int>(na + nb));
    if (args.size() < na + nb) return;
    std::span<script::vm::Value> all(args);
    a.Put(all, va);
    b.Put(all.subspan(na), vb);
    hub->Emit(src, index, args);
  }
};

// ---- the builder ----------------------------------------------------------------------

template <class T>
class ComponentBuilder {
 public:
  template <class Fn>
  using fn = std::type_identity_t<std::function<Fn>>;
  using Names = std::vector<std::string>;

  // Registers T in the scene type table with the options; Component is the usual way.
  ComponentBuilder(Registry& r, std::vector<schema::Option> opts) : c(r) {
    c.declared(scene::RegisterComponent<T>(*r.Types(), std::move(opts)), schema::NativeOf<T>());
  }

  ComponentBuilder& Validate(fn<std::vector<problems::Diagnostic>(const ValidateContext&, T*)> f) {
    validateHook h;
    if (f)
      h.fn = [f = std::move(f)](scene::Scene& s, scene::NodeHandle n, const schema::TypeDescriptor& t, void* p) {
        return f(ValidateContext{&s, n, &t}, static_cast<T*>(p));
      };
    c.Validate(std::move(h));
    return *this;
  }
  ComponentBuilder& OnAdd(fn<void(const AddContext&, T*)> f) {
    c.OnAdd(addHook{wrap(std::move(f))});
    return *this;
  }
  ComponentBuilder& OnRemoving(fn<void(const AddContext&, T*)> f) {
    c.OnRemoving(removeHook{wrap(std::move(f))});
    return *this;
  }
  ComponentBuilder& OnChanged(fn<void(ChangeSet&)> f) {
    c.OnChanged(changedHook{std::move(f)});
    return *this;
  }
  ComponentBuilder& NodeIcon(int64_t priority) {
    c.NodeIcon(priority);
    return *this;
  }
  ComponentBuilder& Inspector(std::any v) {
    c.Inspector(std::move(v));
    return *this;
  }
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& Requires(S&&... names) {
    c.Requires(Names{std::string(std::forward<S>(names))...});
    return *this;
  }
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& RequiresOneOf(S&&... names) {
    c.RequiresOneOf(Names{std::string(std::forward<S>(names))...});
    return *this;
  }
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& Suggests(S&&... names) {
    c.Suggests(Names{std::string(std::forward<S>(names))...});
    return *this;
  }
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& Conflicts(S&&... names) {
    c.Conflicts(Names{std::string(std::forward<S>(names))...});
    return *this;
  }
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& SearchAliases(S&&... words) {
    c.SearchAliases(Names{std::string(std::forward<S>(words))...});
    return *this;
  }
  ComponentBuilder& SceneUnique() {
    c.SceneUnique();
    return *this;
  }
  // The node template; an empty name takes the type's short name.
  ComponentBuilder& Template(std::string name = {}, TemplateSetup setup = {}) {
    c.Template(std::move(name), std::move(setup));
    return *this;
  }
  ComponentBuilder& Default(fn<T()> f) {
    c.Default(defaultOf<T>(std::move(f)));
    return *this;
  }
  ComponentBuilder& Icon(std::string id) {
    c.Icon(std::move(id));
    return *this;
  }
  ComponentBuilder& Display(std::string text) {
    c.Display(std::move(text));
    return *this;
  }
  ComponentBuilder& Category(std::string text) {
    c.Category(std::move(text));
    return *this;
  }
  // Null after a failed registration.
  schema::TypeDescriptor* Descriptor() const { return c.Descriptor(); }
  core::errs::Error Err() const { return c.Err(); }

  // ---- script surface ----------------------------------------------------------------

  // Exactly these fields (named as scripts name them) are visible to scripts.
  template <class... S>
    requires(std::convertible_to<S, std::string> && ...)
  ComponentBuilder& Script(S&&... names) {
    c.Script(Names{std::string(std::forward<S>(names))...});
    return *this;
  }
  ComponentBuilder& ScriptNone() {
    c.ScriptNone();
    return *this;
  }
  // A method the scripting module binds by inspecting f; each option should hold a
  // binding Option. f's signature is read here and kept as a bind::Reflected, checked
  // against the component when the method is bound; a null function is refused.
  template <script::bind::Inspectable F, class... O>
  ComponentBuilder& ScriptMethod(std::string name, F&& f, O&&... opts) {
    auto rf = script::bind::Reflect(std::forward<F>(f));
    return ScriptMethod(std::move(name), rf ? std::any(std::move(rf)) : std::any(), std::forward<O>(opts)...);
  }
  template <class... O>
  ComponentBuilder& ScriptMethod(std::string name, std::nullptr_t, O&&... opts) {
    return ScriptMethod(std::move(name), std::any(), std::forward<O>(opts)...);
  }
  // Any other value is kept as it is; binding refuses it unless it holds a bind::Reflected.
  template <class... O>
  ComponentBuilder& ScriptMethod(std::string name, std::any f, O&&... opts) {
    c.ScriptMethod(std::move(name), std::move(f), std::vector<std::any>{std::any(std::forward<O>(opts))...});
    return *this;
  }
  template <class... O>
  ComponentBuilder& Proc0(std::string name, fn<void(script::bind::Ctx&, T*)> f, O&&... opts) {
    return typed<void>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }
  template <class A, class... O>
  ComponentBuilder& Proc1(std::string name, fn<void(script::bind::Ctx&, T*, A)> f, O&&... opts) {
    return typed<void, A>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }
  template <class A, class B, class... O>
  ComponentBuilder& Proc2(std::string name, fn<void(script::bind::Ctx&, T*, A, B)> f, O&&... opts) {
    return typed<void, A, B>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }
  template <class R, class... O>
  ComponentBuilder& Method0(std::string name, fn<R(script::bind::Ctx&, T*)> f, O&&... opts) {
    return typed<R>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }
  template <class A, class R, class... O>
  ComponentBuilder& Method1(std::string name, fn<R(script::bind::Ctx&, T*, A)> f, O&&... opts) {
    return typed<R, A>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }
  template <class A, class B, class R, class... O>
  ComponentBuilder& Method2(std::string name, fn<R(script::bind::Ctx&, T*, A, B)> f, O&&... opts) {
    return typed<R, A, B>(std::move(name), std::move(f), std::forward<O>(opts)...);
  }

  module::Signal0 Signal0(std::string_view name, std::string_view doc) {
    return module::Signal0{c.signal(name, doc, {}, {})};
  }
  template <class A>
  module::Signal1<A> Signal1(std::string_view name, std::string_view doc, Names names = {}) {
    std::unique_ptr<script::bind::Registry> scratch;
    auto ea = script::bind::NewEncoder<A>(c.bindings(scratch));
    if (!ea) {
      c.codecFailed(name, ea.error());
      return {};
    }
    return {{c.signal(name, doc, std::move(names), {ea->Type()})}, *ea};
  }
  template <class A, class B>
  module::Signal2<A, B> Signal2(std::string_view name, std::string_view doc, Names names = {}) {
    std::unique_ptr<script::bind::Registry> scratch;
    auto& table = c.bindings(scratch);
    auto ea = script::bind::NewEncoder<A>(table);
    auto eb = script::bind::NewEncoder<B>(table);
    if (!ea || !eb) {
      c.codecFailed(name,
                    core::errs::Join({ea ? core::errs::Error() : ea.error(), eb ? core::errs::Error() : eb.error()}));
      return {};
    }
    return {{c.signal(name, doc, std::move(names), {ea->Type(), eb->Type()})}, *ea, *eb};
  }

 private:
  static std::function<void(scene::Scene&, scene::NodeHandle, const VisualFn&, void*)> wrap(
      std::function<void(const AddContext&, T*)> f) {
    if (!f) return nullptr;
    return [f = std::move(f)](scene::Scene& s, scene::NodeHandle n, const VisualFn& visual, void* p) {
      f(AddContext{&s, n, visual}, static_cast<T*>(p));
    };
  }

  // Records a typed method whose adapter calls the binding layer's matching function.
  template <class R, class... As, class F, class... O>
  ComponentBuilder& typed(std::string name, F f, O&&... opts) {
    bool has = bool(f);
    bindAdapter bindFn;
    if (has)
      bindFn = [name, f = std::move(f),
                os = std::vector<script::bind::Option>{script::bind::Option(std::forward<O>(opts))...}](
                   script::bind::Module& m, schema::TypeID typ) {
        if constexpr (std::is_void_v<R>) {
          if constexpr (sizeof...(As) == 0)
            script::bind::MethodProc0<T>(m, name, typ, f, os);
          else if constexpr (sizeof...(As) == 1)
            script::bind::MethodProc1<T, As...>(m, name, typ, f, os);
          else
            script::bind::MethodProc2<T, As...>(m, name, typ, f, os);
        } else {
          if constexpr (sizeof...(As) == 0)
            script::bind::Method0<T, R>(m, name, typ, f, os);
          else if constexpr (sizeof...(As) == 1)
            script::bind::Method1<T, As..., R>(m, name, typ, f, os);
          else
            script::bind::Method2<T, As..., R>(m, name, typ, f, os);
        }
      };
    c.typed(std::move(name), has, std::move(bindFn));
    return *this;
  }

  componentCore c;
};

// Declares T as a component type of the module whose Register is running.
template <class T, class... O>
  requires(std::convertible_to<O, schema::Option> && ...)
ComponentBuilder<T> Component(Registry& r, O&&... opts) {
  return ComponentBuilder<T>(r, {schema::Option(std::forward<O>(opts))...});
}

}  // namespace vorn::engine::module
