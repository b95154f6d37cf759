// The script surface of a component type: its typed script methods, the declaration of
// its signals and the methods bound by inspection. Included by a file that declares
// script methods or signals of its components (ComponentBuilder's Proc, Method,
// ScriptMethod with a function, Signal0/1/2); the rest of the module system needs none of
// the binding layer's codecs, and component.hpp leaves them out. The signal handles the
// declarations return are in signals.hpp, light enough for a module's own header.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/bind/reflect.hpp"

namespace vorn::engine::module {

// ---- the builder's script surface ------------------------------------------------------

namespace detail {

template <class T>
struct scriptSurface {
  using Names = std::vector<std::string>;

  // Records a method bound by inspection: f's signature is read here, its receiver
  // must be T (the bound method casts the scene's component to it).
  template <class F, class... O>
  static void reflected(componentCore& c, std::string name, F&& f, O&&... opts) {
    auto rf = script::bind::Reflect(std::forward<F>(f));
    using S = decltype(std::function{f});
    static_assert(std::is_same_v<typename script::bind::detail::reflectSig<S>::comp, T>,
                  "a component's script method takes that component as its receiver");
    bindAdapter bindFn;
    const bool has = bool(rf);
    if (has)
      bindFn = [name, rf = std::move(rf),
                os = std::vector<script::bind::Option>{script::bind::Option(std::forward<O>(opts))...}](
                   script::bind::Module& m, schema::TypeID typ) { rf.Bind(m, name, typ, os); };
    c.method(std::move(name), has, std::move(bindFn), true);
  }

  // Records a typed method whose adapter calls the binding layer's matching function.
  template <class R, class... As, class F, class... O>
  static void typed(componentCore& c, std::string name, F f, O&&... opts) {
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
    c.method(std::move(name), has, std::move(bindFn), false);
  }

  static module::Signal0 signal0(componentCore& c, std::string_view name, std::string_view doc) {
    return module::Signal0{c.signal(name, doc, {}, {})};
  }

  template <class A>
  static module::Signal1<A> signal1(componentCore& c, std::string_view name, std::string_view doc, Names names) {
    std::unique_ptr<script::bind::Registry> scratch;
    auto ea = script::bind::NewEncoder<A>(c.bindings(scratch));
    if (!ea) {
      c.codecFailed(name, ea.error());
      return {};
    }
    return {{c.signal(name, doc, std::move(names), {ea->Type()})}, *ea};
  }

  template <class A, class B>
  static module::Signal2<A, B> signal2(componentCore& c, std::string_view name, std::string_view doc,
                                       Names names) {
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
};

}  // namespace detail

}  // namespace vorn::engine::module
