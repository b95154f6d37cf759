// How a module declares a component type while its Register runs: Component registers
// the record type in the scene type table and the schema, books it to the module and
// hands back a fluent builder for the rest of the type's description (hooks,
// requirements, node template, default, icon, labels) and its script surface (fields,
// methods, signals). The builder never fails on the spot; see builder.hpp.
//
// Typed script methods and signals need the binding layer's codecs and the signal
// templates: their definitions live in script_surface.hpp, which only a file declaring
// script methods or signals includes. Without it, such a declaration fails to compile
// with an incomplete detail::scriptSurface<T>.
//
//   auto b = module::Component<Mover>(r, schema::Doc("Moves its node"));
//   b.Requires("engine.Transform2D").Icon("mover").Template()
//    .Proc1<float>("Boost", [](script::bind::Ctx&, Mover* m, float by) { m->speed += by; });
//   jumped = b.Signal1<int32_t>("Jumped", "after a jump", {"count"});
#pragma once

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
#include "vorn/engine/module/fwd.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/scene/register.hpp"

namespace vorn::script::bind {
struct Ctx;
}  // namespace vorn::script::bind

namespace vorn::engine::module {

namespace detail {
// The typed script surface of ComponentBuilder<T> (methods, signals, inspection);
// defined in script_surface.hpp.
template <class T>
struct scriptSurface;
}  // namespace detail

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
  ComponentBuilder& Inspector(std::shared_ptr<const module::Inspector> v) {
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
  // A method the scripting module binds by inspecting f: f takes the binding context,
  // then a T by pointer or reference, then its arguments; each option is a binding
  // Option. Any other receiver or option is a compile error; a null function is refused.
  template <class F, class... O>
    requires requires(F f) { std::function{f}; }
  ComponentBuilder& ScriptMethod(std::string name, F&& f, O&&... opts) {
    detail::scriptSurface<T>::reflected(c, std::move(name), std::forward<F>(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class... O>
  ComponentBuilder& ScriptMethod(std::string name, std::nullptr_t, O&&...) {
    c.method(std::move(name), false, nullptr, true);
    return *this;
  }
  template <class... O>
  ComponentBuilder& Proc0(std::string name, fn<void(script::bind::Ctx&, T*)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<void>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class A, class... O>
  ComponentBuilder& Proc1(std::string name, fn<void(script::bind::Ctx&, T*, A)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<void, A>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class A, class B, class... O>
  ComponentBuilder& Proc2(std::string name, fn<void(script::bind::Ctx&, T*, A, B)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<void, A, B>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class R, class... O>
  ComponentBuilder& Method0(std::string name, fn<R(script::bind::Ctx&, T*)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<R>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class A, class R, class... O>
  ComponentBuilder& Method1(std::string name, fn<R(script::bind::Ctx&, T*, A)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<R, A>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }
  template <class A, class B, class R, class... O>
  ComponentBuilder& Method2(std::string name, fn<R(script::bind::Ctx&, T*, A, B)> f, O&&... opts) {
    detail::scriptSurface<T>::template typed<R, A, B>(c, std::move(name), std::move(f), std::forward<O>(opts)...);
    return *this;
  }

  module::Signal0 Signal0(std::string_view name, std::string_view doc) {
    return detail::scriptSurface<T>::signal0(c, name, doc);
  }
  template <class A>
  module::Signal1<A> Signal1(std::string_view name, std::string_view doc, Names names = {}) {
    return detail::scriptSurface<T>::template signal1<A>(c, name, doc, std::move(names));
  }
  template <class A, class B>
  module::Signal2<A, B> Signal2(std::string_view name, std::string_view doc, Names names = {}) {
    return detail::scriptSurface<T>::template signal2<A, B>(c, name, doc, std::move(names));
  }

 private:
  static std::function<void(scene::Scene&, scene::NodeHandle, const VisualFn&, void*)> wrap(
      std::function<void(const AddContext&, T*)> f) {
    if (!f) return nullptr;
    return [f = std::move(f)](scene::Scene& s, scene::NodeHandle n, const VisualFn& visual, void* p) {
      f(AddContext{&s, n, visual}, static_cast<T*>(p));
    };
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
