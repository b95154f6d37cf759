/*
 * Replays the method declarations recorded on each component type into the binding table. Methods
 * are bound one by one, so a failing one is noted and the rest are still bound.
 */
#include "vorn/modules/scripting/methods.hpp"

#include <string>
#include <vector>

#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::scripting {

namespace bind = vorn::script::bind;
namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

errs::Status bindMethods(module::Registry& r) {
  bind::Registry* table = r.Bindings();
  if (!table) return {};
  std::vector<errs::Error> failures;
  for (const schema::TypeDescriptor* d : r.Components()) {
    const module::ComponentHooks* hs = r.Hooks().At(r.Types()->IndexOf(d->ID));
    if (!hs) continue;
    for (const module::MethodDecl& sm : hs->Methods) {
      bind::Module& m = table->ComponentMethods(d->FullName);
      const std::string what = "script method " + d->FullName + "." + sm.Name;
      // Guard hands back a bind failure as an error value, which lets the loop go on to the next
      // method.
      errs::Error failure = bind::Guard(m, [&] { sm.Bind(m, d->ID); });
      // The warning waits for a successful bind: a reflected method that fails is reported as an
      // error alone.
      if (!failure && sm.Reflected)
        r.Warn(d->Owner, what + " uses the reflection fallback; declare it with Method0..2 or Proc0..2 for zero "
                                "allocations");
      if (failure)
        failures.push_back(errs::New("engine.module", what + " of module " + d->Owner + ": " + failure.Text(),
                                     errs::F("module", d->Owner)));
    }
  }
  // With no failures the joined error tests false, and the success return below is reached.
  if (auto joined = errs::Join(std::move(failures))) return std::unexpected(std::move(joined));
  return {};
}

}  // namespace vorn::modules::scripting
