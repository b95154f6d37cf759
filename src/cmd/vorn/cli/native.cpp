/*
 * Turns command-line words and a list of native modules into one call of the application layer,
 * and its result into an exit code. The game, player and editor entries share a sequence: set the
 * language, fetch the one shared Subsystems value, parse the options, fill a configuration, then
 * run. The icon and manifest helpers skip that setup and pass the adapted modules straight to
 * their builder. Errors end up on standard error, and a failed option parse exits with 2.
 */
#include "cmd/vorn/cli/native.hpp"

#include <iostream>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/runflags.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/run/tools/tools.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/runtime/player/player.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;

namespace nativedetail {

// The function-local static calls wire() on the first use only, so the pointers to it kept in
// Stdio and the configurations stay valid until the program exits.
const app::Subsystems& nativeSystems() {
  static const app::Subsystems s = wire();
  return s;
}

}  // namespace nativedetail

int GameMain(int argc, char** argv, NativeModules mods) {
  setLanguage();
  const app::Subsystems& sys = nativedetail::nativeSystems();
  Stdio io{std::cin, std::cout, std::cerr, &sys};
  // The min keeps the start of the range within argv when argc is 0. With argc 3 the program name
  // is skipped and two words remain.
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  auto p = openProject(".");
  if (!p) return errorLine(io, p.error());
  // Tested before the run options are defined, so a tool's own words never reach that parser. Only
  // the first word counts.
  if (!words.empty() && words.front() == "--tool") {
    const int code = app::run::tools::Tool(*p, std::span(words).subspan(1), std::cout, std::cerr, mods, &sys);
    std::cout.flush();
    return code;
  }
  app::flags::Set fs("game", std::cerr);
  auto* supervised = fs.Bool("supervised", false, "read the supervisor's commands on standard input");
  const RunOptions ro = DefineRunOptions(fs);
  if (!fs.Parse(words)) return 2;
  // The options hold their parsed values only after Parse, so the configuration is built here and
  // not earlier.
  app::run::Config cfg = ro.Config();
  cfg.Supervised = *supervised;
  cfg.Systems = &sys;
  if (auto err = app::run::Run(*p, mods, cfg)) return errorLine(io, err);
  return 0;
}

int PlayerMain(int argc, char** argv, NativeModules mods) {
  setLanguage();
  const app::Subsystems& sys = nativedetail::nativeSystems();
  Stdio io{std::cin, std::cout, std::cerr, &sys};
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  app::flags::Set fs("game", std::cerr);
  const RunOptions ro = DefineRunOptions(fs);
  // Parsing comes before Locate, so a bad option exits with 2 even when the game data cannot be
  // found.
  if (!fs.Parse(words)) return 2;
  auto where = runtime::player::Locate();
  if (!where) return errorLine(io, where.error());
  auto game = runtime::player::Load(where->Data, where->Root);
  if (!game) return errorLine(io, game.error());
  app::run::Config cfg = ro.Config();
  cfg.Systems = &sys;
  cfg.Bundle = game->Bundle;
  if (auto err = app::run::Run(game->Project, mods, cfg)) return errorLine(io, err);
  return 0;
}

int EditorMain(int argc, char** argv, NativeModules mods) {
  setLanguage();
  const app::Subsystems& sys = nativedetail::nativeSystems();
  Stdio io{std::cin, std::cout, std::cerr, &sys};
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  app::flags::Set fs("editor", std::cerr);
  auto* debug = fs.Bool("debug", false, i18n::Tr("cli.edit.flag.debug", "verbose logging and gpu debug output"));
  auto* hidden = fs.Bool("hidden", false, i18n::Tr("cli.edit.flag.hidden", "create the editor window hidden"));
  auto* cpu = fs.String("cpuprofile", "", "write a CPU profile to this file");
  auto* profile = fs.String("profile", "", i18n::Tr("cli.edit.flag.profile", "player settings profile, default when empty"));
  auto* open = fs.String("open", "", "the document to open at start");
  if (!fs.Parse(words)) return 2;
  app::edit::StartOptions o;
  o.Config.Debug = *debug;
  o.Config.Hidden = *hidden;
  o.Config.CPUProfile = *cpu;
  o.Config.Profile = *profile;
  o.Config.Systems = &sys;
  o.Config.Native = std::move(mods);
  o.Config.PrefsDir = prefsDir();
  // The last positional word wins, and without one the current folder is used.
  o.Arg = fs.Args().empty() ? std::string(".") : fs.Args().back();
  // Folder and document travel together in the single Arg string.
  if (!open->empty()) o.Arg = core::strs::Join({o.Arg, *open});
  if (auto err = app::edit::Start(std::move(o))) return errorLine(io, err);
  return 0;
}

int IconsMain(NativeModules mods) {
  auto rep = app::assembly::builtin::AuditIconsWith(std::nullopt, sdk::AdaptAll(mods));
  if (rep.Err) {
    std::cerr << rep.Err.Text() << '\n';
    return 2;
  }
  return rep.Report.Write(std::cout);
}

// Exits with 2 when the path is missing or the manifest cannot be built, and with 3 when only the
// writing fails.
int ManifestMain(int argc, char** argv, NativeModules mods) {
  if (argc < 2) {
    std::cerr << "usage: manifest <out>\n";
    return 2;
  }
  auto m = app::scripts::BuiltinManifest(sdk::AdaptAll(mods));
  if (!m) {
    std::cerr << m.error().Text() << '\n';
    return 2;
  }
  if (auto ok = project::WriteFile(argv[1], script::bind::manifest::Encode(**m), 0644); !ok) {
    std::cerr << ok.error().Text() << '\n';
    return 3;
  }
  return 0;
}

}  // namespace vorn::cmd
