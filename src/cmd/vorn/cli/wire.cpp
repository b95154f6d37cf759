#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/docs.hpp"
#include "vorn/app/agent/cli.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/run/tools/agentrun.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/app/supervise/supervise.hpp"
#include "vorn/app/updates/updates.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/version.hpp"
#include <iostream>
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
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
    namespace builtin = app::assembly::builtin;
    auto e = builtin::Assemble(
        {.Run = app::assembly::Options{.Seed = 1, .Testing = true},
         .Types = std::move(types),
         .Bindings = std::move(reg),
         .FreezeBindings = [](script::bind::Registry& b, schema::Registry& s) -> errs::Status {
           if (auto ok = modules::scripting::systems::Freeze(b, s); !ok)
             return std::unexpected(errs::Wrap("engine.module", "script bindings are invalid", ok.error()));
           return {};
         }});
    if (!e) return std::unexpected(e.error());
    return e->Modules;
  };
  // A native project's bindings come from its manifest helper, which logs INFO and above
  // on standard error.
  s.BuildManifest = [](const project::Project& p, std::string_view versionTag) -> errs::Result<std::string> {
    auto log = core::log::New({core::log::NewTextSink(std::cerr)});
    log->SetLevel(core::log::Level::INFO);
    return app::bootstrap::BuildManifest(p, versionTag, log);
  };
  s.DecodeManifest = [](std::string_view bytes) -> errs::Result<app::projects::Manifest> {
    auto m = script::bind::manifest::Decode(bytes);
    if (!m) return std::unexpected(m.error());
    auto t = m->Table();
    if (!t) return std::unexpected(t.error());
    return app::projects::Manifest{.Bindings = nullptr, .Decoded = *t};
  };
  app::Subsystems prov;
  prov.Checks = std::make_shared<const app::projects::Services>(std::move(s));
  // Native builds: the project's program for this system, keyed by its inputs.
  prov.NeedsNative = [](const project::Project& p) { return app::bootstrap::NeedsNative(p); };
  prov.GenerateNative = [](const project::Project& p, int kind) { return app::bootstrap::Generate(p, kind); };
  prov.BuildNative = [](const project::Project& p) {
    return app::bootstrap::Build(p, "linux", "amd64", {}, app::bootstrap::KindGame, engine::Version, nullptr);
  };
  prov.SuperviseEditor = [](const project::Project& p, const app::SuperviseOptions& o) {
    return app::supervise::Run(p, o, nullptr, nullptr);
  };

  // The asset pipeline and the core importers; the script workspace, test runner and
  // runtime.
  app::assetpipe::Fill(prov);
  app::scripts::Fill(prov);
  // The agent command kit: its group words reach the kit's command line.
  prov.AgentGroups = app::agent::Groups();
  prov.EditorHolds = [](const std::string& root) { return app::agent::EditorProxy(root).Found; };
  prov.AgentHelp = [](std::span<const std::string> words, std::ostream& out) { return app::agent::Help(words, out); };
  prov.McpUsage = [](std::ostream& out) { app::agent::mcp::Usage(out); };
  // The updater's start-up guard: a pending trial is carried on, a failed update rolled back.
  prov.UpdateGuard = [](std::span<const std::string> args) { return app::updates::Guard(args); };
  // The documentation: the docs tool and the check command's explanations.
  FillDocs(prov);
  // scene.run plays in process with the same providers as "vorn run"; the copy holds
  // everything but the kit's own entry points, which the play test never calls.
  auto played = std::make_shared<const app::Subsystems>(prov);
  auto kitOptions = [played] {
    auto run = app::run::tools::AgentRunner({}, played.get());
    return app::agent::Options{.Run = app::run::tools::KitRunner([run, played](const project::Project& p,
                                                                        const app::agent::RunRequest& r) {
      return run(p, r);
    })};
  };
  prov.AgentMain = [kitOptions](const project::Project& p, std::span<const std::string> words, std::ostream& out,
                                std::ostream& err) { return app::agent::Main(p, words, out, err, kitOptions()); };
  prov.McpMain = [kitOptions](const project::Project& p, std::span<const std::string> words, std::istream& in,
                              std::ostream& out, std::ostream& err) {
    return app::agent::mcp::Main(p, words, in, out, err, kitOptions(), McpDocs(p));
  };
  return prov;
}

}  // namespace vorn::cmd
