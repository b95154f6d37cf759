#include <memory>

#include "vorn/app/seams/seams.hpp"
#include "vorn/asset/importers/script/script.hpp"
#include "vorn/modules/scripting/scripting.hpp"

namespace vorn::modules::scripting {

namespace errs = vorn::core::errs;

std::any DevHook() {
  return std::any(app::seams::DevHook([](app::seams::ImporterRegistry& reg, const app::seams::DevEnv& env) -> errs::Status {
    // The script importer compiles into the environment's workspace, or into none.
    std::shared_ptr<app::seams::Workspace> ws;
    if (const auto* w = std::any_cast<std::shared_ptr<app::seams::Workspace>>(&env.Workspace)) ws = *w;
    std::shared_ptr<asset::pipeline::Importer> imp = std::make_shared<asset::importers::script::Importer>(std::move(ws));
    return reg.Register(std::move(imp));
  }));
}

}  // namespace vorn::modules::scripting
