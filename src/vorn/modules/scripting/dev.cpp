// The web player carries no importers (VORN_NO_DEV_HOOKS): the hook is not built there.
#if !defined(VORN_NO_DEV_HOOKS)
#include <memory>

#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/importers/script/script.hpp"
#include "vorn/modules/scripting/scripting.hpp"

namespace vorn::modules::scripting {

namespace errs = vorn::core::errs;

std::shared_ptr<const engine::module::DevHook> DevHook() {
  return asset::importers::Dev([](asset::importers::ImporterRegistry& reg, const asset::importers::DevEnv& env) {
    // The script importer compiles into the environment's workspace, or into none.
    std::shared_ptr<asset::pipeline::Importer> imp = std::make_shared<asset::importers::script::Importer>(env.Workspace);
    return reg.Register(std::move(imp));
  });
}

}  // namespace vorn::modules::scripting
#endif
