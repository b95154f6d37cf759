// The asset pipeline and the core importers behind the hosts' pipeline seams: the
// executable fills the providers with them at start-up, and the project checks open
// the pipeline through CheckOpener.
#pragma once

#include <memory>

#include "vorn/app/projects/checks.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::pipeline {
class ImporterRegistry;
}
namespace vorn::app::seams {
struct Providers;
}

namespace vorn::app::assetpipe {

// A new registry with the core importers, in their fixed order.
core::errs::Result<std::shared_ptr<asset::pipeline::ImporterRegistry>> CoreRegistry();

// Sets CoreImporters, OpenPipeline, Audit and TakeIndexLock.
void Fill(seams::Providers& p);

// Opens a project's pipeline with the core importers for the project checks.
projects::PipelineOpener CheckOpener();

}  // namespace vorn::app::assetpipe
