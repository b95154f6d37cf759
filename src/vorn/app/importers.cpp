#include <algorithm>
#include <set>

#include "vorn/app/host.hpp"
#include "vorn/app/seams/seams.hpp"
#include "vorn/engine/module/manifest.hpp"

namespace vorn::app {

namespace errs = vorn::core::errs;
using errs::F;

errs::Result<std::shared_ptr<seams::ImporterRegistry>> CoreImporters() {
  const auto& make = seams::Get().CoreImporters;
  if (!make) return std::unexpected(seams::Unavailable("the asset importers"));
  return make();
}

errs::Result<std::shared_ptr<seams::ImporterRegistry>> DevImporters(std::shared_ptr<seams::Workspace> ws,
                                                                   const engine::module::Manifest& m) {
  auto reg = CoreImporters();
  if (!reg) return reg;
  seams::DevEnv env{.Workspace = std::move(ws)};
  for (const auto& hook : m.Dev()) {
    const auto* fn = std::any_cast<seams::DevHook>(&hook.Fn);
    if (!fn || !*fn)
      return std::unexpected(errs::New("engine.module", "dev hook of " + hook.Owner + " has an unsupported type",
                                       F("module", hook.Owner)));
    if (auto ok = (*fn)(**reg, env); !ok)
      return std::unexpected(
          errs::Wrap("engine.module", "dev hook of " + hook.Owner + " failed", ok.error(), F("module", hook.Owner)));
  }
  return reg;
}

std::vector<std::string> ScriptErrors(const seams::Pipeline& p) {
  std::set<std::string> distinct;
  for (const auto& a : p.Assets())
    if (a.Importer == "script" && !a.Error.empty()) distinct.insert(a.Error);
  return {distinct.begin(), distinct.end()};
}

}  // namespace vorn::app
