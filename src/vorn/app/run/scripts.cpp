#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;

errs::Result<std::shared_ptr<app::ImporterRegistry>> Importers(const app::Subsystems& sys,
                                                                std::shared_ptr<app::Workspace> ws) {
  auto types = engine::base::NewTypes();
  if (!types) return std::unexpected(types.error());
  auto m = assembly::builtin::Default().Load(*types, std::make_shared<script::bind::Registry>(),
                                             assembly::Options{.Seed = 0, .Testing = false});
  if (!m) return std::unexpected(m.error());
  return DevImporters(sys, std::move(ws), **m);
}

Bindings ScriptBindings(const app::Subsystems& sys, uint64_t seed, bool testing, const SDKModules& extra) {
  Bindings out;
  auto types = engine::base::NewTypes();
  if (!types) {
    out.Err = types.error();
    return out;
  }
  auto reg = std::make_shared<script::bind::Registry>();
  auto m = assembly::builtin::Default().Load(*types, reg, assembly::Options{.Seed = seed, .Testing = testing},
                                             sdk::AdaptAll(extra));
  if (!m) {
    out.Err = m.error();
    return out;
  }
  if (auto ok = (*types)->Schema()->Freeze(); !ok) {
    out.Err = ok.error();
    return out;
  }
  const auto& freeze = sys.FreezeScripts;
  errs::Status frozen = freeze ? freeze(*reg, *(*types)->Schema()) : reg->Freeze();
  out.Registry = reg;
  out.Types = *types;
  out.Modules = *m;
  if (!frozen) out.Err = frozen.error();
  return out;
}

}  // namespace vorn::app::run
