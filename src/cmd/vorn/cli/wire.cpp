#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/agent/cli.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/app/updates/updates.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;

app::Subsystems wire() {
  app::projects::Services s;
  // Project checks load the module sections and the scripts' bindings through the same
  // built-in catalogue that runs the game, as the bindings manifest describes it: with the
  // testing library (checks include the test scripts) and the components' script surface.
  s.Catalog = [](std::shared_ptr<scene::Types> types, std::shared_ptr<script::bind::Registry> reg)
      -> errs::Result<std::shared_ptr<engine::module::Manifest>> {
    auto m = app::assembly::builtin::Default().Load(types, reg, app::assembly::Options{.Seed = 1, .Testing = true});
    if (!m) return m;
    if (auto ok = types->Schema()->Freeze(); !ok) return std::unexpected(ok.error());
    if (auto ok = modules::scripting::systems::Freeze(*reg, *types->Schema()); !ok)
      return std::unexpected(errs::Wrap("engine.module", "script bindings are invalid", ok.error()));
    return m;
  };
  app::Subsystems prov;
  prov.Checks = std::make_shared<const app::projects::Services>(std::move(s));

  // The asset pipeline and the core importers; the script workspace, test runner and
  // runtime.
  app::assetpipe::Fill(prov);
  app::scripts::Fill(prov);
  // The agent command kit: its group words reach the kit's command line.
  prov.AgentGroups = app::agent::Groups();
  prov.EditorHolds = [](const std::string& root) { return app::agent::EditorProxy(root).Found; };
  prov.AgentMain = [](const project::Project& p, std::span<const std::string> words, std::ostream& out,
                      std::ostream& err) { return app::agent::Main(p, words, out, err, app::agent::Options{}); };
  prov.AgentHelp = [](std::span<const std::string> words, std::ostream& out) { return app::agent::Help(words, out); };
  prov.McpUsage = [](std::ostream& out) { app::agent::mcp::Usage(out); };
  prov.McpMain = [](const project::Project& p, std::span<const std::string> words, std::istream& in, std::ostream& out,
                    std::ostream& err) { return app::agent::mcp::Main(p, words, in, out, err, app::agent::Options{}); };
  // The updater's start-up guard: a pending trial is carried on, a failed update rolled back.
  prov.UpdateGuard = [](std::span<const std::string> args) { return app::updates::Guard(args); };
  return prov;
}

}  // namespace vorn::cmd
