// The asset pipeline and the core importers behind the hosts' pipeline interfaces: the
// executable fills its subsystems with them at start-up, and the project checks open
// the pipeline through CheckOpener; and a project's whole engine with its script
// workspace and importers, as the agent kit and the exporter assemble it.
#pragma once

#include <memory>
#include <string>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::pipeline {
class ImporterRegistry;
class Pipeline;
}
namespace vorn::asset::importers::script {
class Workspace;
}
namespace vorn::engine::module {
class Manifest;
}
namespace vorn::script::workspace {
class Workspace;
}
namespace vorn::asset::importers {
class ImporterRegistry;
}
namespace vorn::app {
struct Subsystems;
using ImporterRegistry = asset::importers::ImporterRegistry;
using Workspace = asset::importers::script::Workspace;
}

namespace vorn::app::assetpipe {

// A new registry with the core importers, in their fixed order.
core::errs::Result<std::shared_ptr<asset::pipeline::ImporterRegistry>> CoreRegistry();

// The core importers and those the modules' development hooks add, over the script
// workspace given (may be null): the importers a run of the project has.
core::errs::Result<std::shared_ptr<asset::pipeline::ImporterRegistry>> DevRegistry(
    std::shared_ptr<app::Workspace> ws, const engine::module::Manifest& m);

// A project's engine assembled whole: the built-in engine (options as Assemble takes
// them; by default seed 0, not testing, frozen), the project's script workspace over its
// "scripts" folder against that engine's binding table, and the importers a run of the
// project has over the workspace (DevRegistry). The workspace reads the binding table:
// the engine must live as long as it.
struct ProjectEngine {
  assembly::builtin::Engine Engine;
  std::shared_ptr<script::workspace::Workspace> Scripts;
  std::shared_ptr<asset::pipeline::ImporterRegistry> Importers;
};
core::errs::Result<ProjectEngine> AssembleProject(const project::Project& p, assembly::builtin::EngineOptions o = {});

// Sets CoreImporters, OpenPipeline, Audit and TakeIndexLock.
void Fill(app::Subsystems& p);

// An open pipeline as the project checks and refactorings use it (root: the project's
// absolute folder).
std::unique_ptr<projects::AssetPipeline> Wrap(std::shared_ptr<asset::pipeline::Pipeline> p, std::string root);

// Opens a project's pipeline for the project checks with the importers of the registry
// given (one of OpenPipeline's), the script importer left out; with none, the core
// importers.
projects::PipelineOpener CheckOpener(std::shared_ptr<app::ImporterRegistry> importers = nullptr);

}  // namespace vorn::app::assetpipe
