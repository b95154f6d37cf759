#include <filesystem>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

int cmdEdit(Words words, const Stdio& io) {
  vorn::app::flags::Set fs("edit", io.Err);
  auto* headless = fs.Bool("headless", false, i18n::Tr("cli.edit.flag.headless", "run the editor without a window"));
  auto* hidden = fs.Bool("hidden", false, i18n::Tr("cli.edit.flag.hidden", "create the editor window hidden"));
  auto* frames = fs.Int("frames", 0, i18n::Tr("cli.edit.flag.frames", "run a fixed number of frames, then quit"));
  auto* debug = fs.Bool("debug", false, i18n::Tr("cli.edit.flag.debug", "verbose logging and gpu debug output"));
  auto* profile =
      fs.String("profile", "", i18n::Tr("cli.edit.flag.profile", "player settings profile, default when empty"));
  auto* launcher = fs.String("launcher", "", i18n::Tr("cli.edit.flag.launcher", "open the project launcher on a tab"));
  std::string arg = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (!folderAfterOptions(arg, fs, "edit", io)) return 2;
  app::edit::StartOptions o;
  o.Arg = arg;
  o.Launcher = *launcher;
  o.Config.Headless = *headless;
  o.Config.Hidden = *hidden;
  o.Config.Frames = *frames;
  o.Config.Debug = *debug;
  o.Config.Profile = *profile;
  o.Config.Systems = io.Systems;
  io.Out.flush();
  io.Err.flush();
  if (auto err = app::edit::Start(std::move(o))) {
    // The supervisor starts the rebuilt editor when this one ends with code 3.
    if (const auto* c = err.As<vorn::core::errs::Coded>(); c != nullptr && c->Code == "editor.restart") return 3;
    return errorLine(io, err);
  }
  return 0;
}

}  // namespace vorn::cmd
