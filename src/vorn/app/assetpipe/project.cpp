#include "vorn/app/assetpipe/assetpipe.hpp"

#include "vorn/app/scripts/scripts.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/project/project.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::assetpipe {

namespace errs = vorn::core::errs;

errs::Result<ProjectEngine> AssembleProject(const project::Project& p, assembly::builtin::EngineOptions o) {
  auto e = assembly::builtin::Assemble(std::move(o));
  if (!e) return std::unexpected(e.error());
  // The project's scripts against the frozen binding table, and the importers a run has:
  // the modules' development hooks add the script, sound, data, mesh, clip and controller
  // importers, so scans import and keep every kind the run host does.
  script::workspace::Config cfg;
  cfg.Root = p.Root;
  cfg.Module = p.Module;
  cfg.Scripts = "scripts";
  cfg.Bindings = &e->Bindings->Table();
  auto ws = script::workspace::Open(cfg);
  if (!ws) return std::unexpected(ws.error());
  auto imps = DevRegistry(scripts::Over(*ws), *e->Modules);
  if (!imps) return std::unexpected(imps.error());
  return ProjectEngine{.Engine = std::move(*e), .Scripts = std::move(*ws), .Importers = std::move(*imps)};
}

}  // namespace vorn::app::assetpipe
