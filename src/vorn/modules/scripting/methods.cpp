#include "vorn/modules/scripting/methods.hpp"

#include <cxxabi.h>

#include <any>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vorn/engine/module/builder.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::scripting {

namespace bind = vorn::script::bind;
namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace {

// The printable name of the type a value holds ("int", "std::nullptr_t").
std::string methodHeldType(const std::any& v) {
  if (!v.has_value()) return "empty";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(::abi::__cxa_demangle(v.type().name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(v.type().name());
}

// Checks a method given as a plain callable and binds it; the failure, if any.
errs::Error inspectScriptMethod(const schema::TypeDescriptor& d, const schema::ScriptMethod& sm, bind::Module& m) {
  const auto* fn = std::any_cast<bind::Reflected>(&sm.Fn);
  if (!fn || !*fn) return errs::Plain("function is " + methodHeldType(sm.Fn) + ", not an inspectable callable");
  std::vector<bind::Option> opts;
  opts.reserve(sm.Opts.size());
  for (size_t i = 0; i < sm.Opts.size(); ++i) {
    const auto* o = std::any_cast<bind::Option>(&sm.Opts[i]);
    if (!o) return errs::Plain("option " + std::to_string(i) + " is " + methodHeldType(sm.Opts[i]) + ", not a bind.Option");
    opts.push_back(*o);
  }
  // The bound method casts the scene's component to the receiver's type: only the
  // component's own type is sound.
  if (!d.native || fn->Recv != d.native) return errs::Plain("receiver " + fn->RecvName + " is not " + d.FullName);
  return bind::Guard(m, [&] { fn->Bind(m, sm.Name, d.ID, opts); });
}

}  // namespace

errs::Status bindMethods(module::Registry& r) {
  bind::Registry* table = r.Bindings();
  if (!table) return {};
  std::vector<errs::Error> failures;
  for (const schema::TypeDescriptor* d : r.Components()) {
    for (const auto& sm : d->ScriptMethods) {
      bind::Module& m = table->ComponentMethods(d->FullName);
      const std::string what = "script method " + d->FullName + "." + sm.Name;
      errs::Error failure;
      if (const auto* adapter = std::any_cast<module::bindAdapter>(&sm.Bind); adapter && *adapter) {
        failure = bind::Guard(m, [&] { (*adapter)(m, d->ID); });
      } else {
        failure = inspectScriptMethod(*d, sm, m);
        if (!failure)
          r.Warn(d->Owner, what + " uses the reflection fallback; declare it with Method0..2 or Proc0..2 for zero "
                                  "allocations");
      }
      if (failure)
        failures.push_back(errs::New("engine.module", what + " of module " + d->Owner + ": " + failure.Text(),
                                     errs::F("module", d->Owner)));
    }
  }
  if (auto joined = errs::Join(std::move(failures))) return std::unexpected(std::move(joined));
  return {};
}

}  // namespace vorn::modules::scripting
