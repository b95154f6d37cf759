/*
 * Runs a project, either inside this process through run::Run or, when it needs native code, as a
 * separate program. cmdRun defines the shared options, takes the folder, parses, opens the project
 * and checks the main scene's .meta before it picks one of the two ways. The separate program
 * receives the option words again, with the trace path made absolute.
 */
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/runflags.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace flags = vorn::app::flags;
namespace run = vorn::app::run;

// The game may not start in the directory the user typed the command in, so a relative path could
// end up elsewhere. From /work, "--trace t.json" becomes "--trace /work/t.json" and
// "-trace=t.json" becomes "--trace=/work/t.json".
std::vector<std::string> absTraceArg(Words words, std::string_view trace) {
  auto abs = project::Absolute(trace);
  std::vector<std::string> out(words.begin(), words.end());
  // If the path cannot be resolved, the words are passed on unchanged.
  if (!abs) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    const std::string& w = out[i];
    if ((w == "-trace" || w == "--trace") && i + 1 < out.size()) {
      // Advancing i here also steps over the value, so it is not examined as an option itself.
      out[++i] = *abs;
    } else if (w.starts_with("-trace=") || w.starts_with("--trace=")) {
      out[i] = "--trace=" + *abs;
    }
  }
  return out;
}

// The returned pointers refer to the set's values, so they are read after parsing and while the
// set is alive.
RunOptions DefineRunOptions(flags::Set& fs) {
  RunOptions o;
  o.Headless = fs.Bool("headless", false, i18n::Tr("cli.run.flag.headless", "run without a window"));
  o.Frames = fs.Int("frames", 0, i18n::Tr("cli.run.flag.frames", "run a fixed number of frames"));
  o.Debug = fs.Bool("debug", false, i18n::Tr("cli.run.flag.debug", "verbose logging and gpu debug output"));
  o.Scene = fs.String("scene", "", i18n::Tr("cli.run.flag.scene", "load this scene file instead of the main scene"));
  o.Trace = fs.String("trace", "",
                      i18n::Tr("cli.run.flag.trace", "write a Chrome trace of the last 239 frames to this file on exit"));
  o.Profile = fs.String("profile", "", i18n::Tr("cli.run.flag.profile", "player settings profile, default when empty"));
  return o;
}

int cmdRun(Words words, const Stdio& io) {
  flags::Set fs("run", io.Err);
  const RunOptions ro = DefineRunOptions(fs);
  auto* headless = ro.Headless;
  auto* frames = ro.Frames;
  auto* trace = ro.Trace;

  std::string dir = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (!folderAfterOptions(dir, fs, "run", io)) return 2;
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());
  // The import keeps a main scene whose .meta was damaged since at its last good state;
  // the run refuses it as the check does.
  if (ro.Scene->empty())
    if (std::string problem = app::projects::MainSceneMetaProblem(*p); !problem.empty())
      return errorLine(io, errs::New("asset.bad_meta", "the main scene's .meta cannot be read:\n" + problem));

  if (needsNative(io, *p)) {
    // The game gets the options only: a folder given after them is this command's.
    std::vector<std::string> game(words.begin(), words.end() - std::ptrdiff_t(fs.Args().size()));
    if (!trace->empty()) game = absTraceArg(game, *trace);
    // An open-ended run with a window is supervised. With --headless or "--frames 120" the game is
    // built once and run as a child.
    if (!*headless && *frames <= 0) return superviseNative(*p, game, io);
    const auto& build = systems(io).BuildNative;
    if (!build) return errorLine(io, app::Unavailable("the native build"));
    auto exe = build(*p);
    if (!exe) return errorLine(io, exe.error());
    return runChild(*exe, game, p->Root, true, io);
  }

  run::Config cfg = ro.Config();
  cfg.Systems = io.Systems;
  // Flushing first keeps text already written ahead of what the game prints.
  io.Out.flush();
  if (auto err = run::Run(*p, {}, cfg)) return errorLine(io, err);
  return 0;
}

}  // namespace vorn::cmd
