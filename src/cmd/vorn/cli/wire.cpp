#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/seams/seams.hpp"
#include "vorn/engine/module/manifest.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;

void wire() {
  app::projects::Services s;
  // Project checks load the module sections and the scripts' bindings through the same
  // built-in catalogue that runs the game.
  s.Catalog = [](std::shared_ptr<scene::Types> types, std::shared_ptr<script::bind::Registry> reg)
      -> errs::Result<std::shared_ptr<engine::module::Manifest>> {
    return app::assembly::builtin::Default().Load(std::move(types), std::move(reg),
                                                  app::assembly::Options{.Seed = 0, .Testing = false});
  };
  app::projects::Install(std::move(s));

  app::seams::Providers p = app::seams::Get();
  app::scripts::Fill(p);
  app::seams::Install(std::move(p));
}

}  // namespace vorn::cmd
