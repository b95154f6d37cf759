/*
 * Gets the asset importer registry from the subsystems and, for development, passes it through the
 * dev hooks of a manifest. DevImporters chains CoreImporters and RunDevHooks and hands the
 * registry out only when both succeed. ScriptErrors stands apart and only reads a pipeline's
 * assets.
 */
#include <algorithm>
#include <set>

#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/engine/module/manifest.hpp"

namespace vorn::app {

namespace errs = vorn::core::errs;
using errs::F;

errs::Result<std::shared_ptr<app::ImporterRegistry>> CoreImporters(const Subsystems& sys) {
  const auto& make = sys.CoreImporters;
  if (!make) return std::unexpected(app::Unavailable("the asset importers"));
  return make();
}

errs::Status RunDevHooks(app::ImporterRegistry& reg, std::shared_ptr<app::Workspace> ws,
                         const engine::module::Manifest& m) {
  app::DevEnv env{.Workspace = std::move(ws)};
  for (const auto& hook : m.Dev()) {
    // The cast finds out whether the hook holds the function type called below; another type and
    // an empty function end in the same error.
    const auto* dev = dynamic_cast<const asset::importers::DevHook*>(hook.Fn.get());
    const auto* fn = dev ? &dev->Fn : nullptr;
    if (!fn || !*fn)
      return std::unexpected(errs::New("engine.module", "dev hook of " + hook.Owner + " has an unsupported type",
                                       F("module", hook.Owner)));
    // The first failure ends the loop, but what earlier hooks did to reg stays done.
    if (auto ok = (*fn)(reg, env); !ok)
      return std::unexpected(
          errs::Wrap("engine.module", "dev hook of " + hook.Owner + " failed", ok.error(), F("module", hook.Owner)));
  }
  return {};
}

errs::Result<std::shared_ptr<app::ImporterRegistry>> DevImporters(const Subsystems& sys, std::shared_ptr<app::Workspace> ws,
                                                                 const engine::module::Manifest& m) {
  auto reg = CoreImporters(sys);
  if (!reg) return reg;
  if (auto ok = RunDevHooks(**reg, std::move(ws), m); !ok) return std::unexpected(ok.error());
  return reg;
}

std::vector<std::string> ScriptErrors(const app::Pipeline& p) {
  // The set drops repeats and sorts, so a message shared by ten assets is returned once.
  std::set<std::string> distinct;
  for (const auto& a : p.Assets())
    if (a.Importer == "script" && !a.Error.empty()) distinct.insert(a.Error);
  return {distinct.begin(), distinct.end()};
}

}  // namespace vorn::app
