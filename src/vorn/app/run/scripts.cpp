/*
 * Builds importers and script bindings for a set of subsystems, each from its own assembly of the
 * built-in modules.
 */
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
  // Nothing is frozen here, as only the assembly's module list is used.
  auto e = assembly::builtin::Assemble({.Frozen = assembly::builtin::Freeze::None});
  if (!e) return std::unexpected(e.error());
  return DevImporters(sys, std::move(ws), *e->Modules);
}

Bindings ScriptBindings(const app::Subsystems& sys, uint64_t seed, bool testing, const SDKModules& extra) {
  Bindings out;
  // The bindings' freeze is the run's own (the scripting module's when it has one); its
  // failure still hands back what was made.
  auto e = assembly::builtin::Assemble({.Run = assembly::Options{.Seed = seed, .Testing = testing},
                                        .Extra = sdk::AdaptAll(extra),
                                        .Frozen = assembly::builtin::Freeze::Types});
  if (!e) {
    // Returns with the registries unset, so a caller must look at Err before using them.
    out.Err = e.error();
    return out;
  }
  const auto& freeze = sys.FreezeScripts;
  // The assembly froze the types but not the bindings, which leaves the bindings open for the
  // subsystem's own freeze, or for the plain one when the subsystems supply none.
  errs::Status frozen = freeze ? freeze(*e->Bindings, *e->Types->Schema()) : e->Bindings->Freeze();
  out.Registry = e->Bindings;
  out.Types = e->Types;
  out.Modules = e->Modules;
  if (!frozen) out.Err = frozen.error();
  return out;
}

}  // namespace vorn::app::run
