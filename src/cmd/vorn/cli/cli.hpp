// The command line of the vorn executable: the start-up sequence, the dispatcher of the
// first word and the commands. Every handler takes the words after its command word and
// returns the process exit code: 0 on success, 1 for a failure ("vorn: " and the error on
// standard error), 2 for a usage or option error and an unknown command. A game run ended
// by SIGINT, SIGTERM or SIGHUP closes like a game that quits (trace written, index lock
// released) and exits 0; one whose trace cannot be written exits 1.
//
// The handlers write through the streams they are given, so tests can run them in
// process; the executable hands them the process's standard streams. Child processes
// inherit the process's own descriptors, so the streams are flushed before one starts.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::asset::importers::script {
class Workspace;
}
namespace vorn::app {
using Workspace = asset::importers::script::Workspace;
struct Subsystems;
}
namespace vorn::app::flags {
class Set;
}

namespace vorn::cmd {

struct Stdio {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
  // The subsystems the commands are handed (see wire); null: all absent.
  const app::Subsystems* Systems = nullptr;
};

using Words = std::span<const std::string>;

// The start-up sequence: language, update guard, dispatch, the guard's finishing step.
// Returns the exit code for the operating system.
int main(int argc, char** argv, const Stdio& io);

// Sets the language of the process-wide message bundle from the environment.
void setLanguage();
// Runs the handler that the first word names.
int dispatch(Words words, const Stdio& io);
// The usage text: on standard output when asked for, on standard error after a mistake.
void usage(std::ostream& w);

// The project that contains the folder ("" is the current folder), loaded.
core::errs::Result<project::Project> openProject(std::string_view dir);
// The value of the first "--project" option in the words, or "".
std::string projectFlag(Words words);

int cmdAgent(Words words, const Stdio& io);
int cmdMcp(Words words, const Stdio& io);
int cmdRun(Words words, const Stdio& io);
int cmdEdit(Words words, const Stdio& io);
core::errs::Result<std::string> desktopFileArg(Words words);
int cmdTest(Words words, const Stdio& io);
int cmdDump(Words words, const Stdio& io);
int cmdNew(Words words, const Stdio& io);
int cmdBootstrap(Words words, const Stdio& io);
int cmdBuild(Words words, const Stdio& io);
int cmdImport(Words words, const Stdio& io);
int cmdCheck(Words words, const Stdio& io);
int cmdSourceRecovery(Words words, const Stdio& io);
// The subcommand of source-recovery, its output on out; a refusal (the usage included) is
// the error.
core::errs::Status runSourceRecovery(Words words, std::ostream& out);
int cmdDocs(Words words, const Stdio& io);
int cmdIcons(Words words, const Stdio& io);
// The option list of "test" on standard output (of the determinism pass when asked).
int testUsage(Words words, const Stdio& io);

// The English usage lines of the commands that write their own.
inline constexpr std::string_view dumpUsageText = "usage: vorn dump script <package|Type> [--func name] [--project dir]";
inline constexpr std::string_view sourceRecoveryUsageText = "usage: vorn source-recovery status [dir] | restore [dir] --confirm";
// The supervised run of a project with native modules: its program is built, run as a
// child with the words for the game, rebuilt and swapped when the native sources change.
int superviseNative(const project::Project& p, const std::vector<std::string>& words, const Stdio& io);
// The executable's own life cycle: updates, release keys and documents, the version.
int cmdUpdate(Words words, const Stdio& io);
int cmdRelease(Words words, const Stdio& io);
int cmdExport(Words words, const Stdio& io);
// The export command's usage with every flag, on standard output: its answer to a help request.
int exportHelp(const Stdio& io);
int cmdRemoteExamples(Words words, const Stdio& io);
int cmdVersion(const Stdio& io);
namespace lifecycledetail {
// The download progress of "update apply" on standard error: on a terminal one line
// rewritten in place at every new percent; into a file or pipe a line at every tenth,
// so a log is not filled with hundreds of updates.
class DownloadMeter {
 public:
  DownloadMeter(std::ostream& w, bool terminal) : w_(w), terminal_(terminal) {}
  void operator()(int64_t done, int64_t total);
  // Ends the line on a terminal (the lines elsewhere end themselves).
  void Finish();

 private:
  std::ostream& w_;
  bool terminal_;
  int64_t shown_ = -1;
};
}  // namespace lifecycledetail
// The user preferences folder (the user configuration folder joined with "vorn"), or "".
std::string prefsDir();
// The operating system, architecture and kind of a release file, and whether it is one.
std::tuple<std::string, std::string, std::string, bool> assetOf(std::string_view name);
// "vorn <version>" and the build's version-control stamp.
std::string versionLine();
// One script tool for an opened project, in this process or in the project's own
// executable when it carries native modules.
int scriptTool(const project::Project& p, Words words, const Stdio& io);

// The words with the trace file of "-trace"/"--trace" made absolute against the current
// folder, for a child that runs in the project root.
std::vector<std::string> absTraceArg(Words words, std::string_view trace);

// ---- shared by the handlers ---------------------------------------------------------------

// Parses a command's options: 0 when help was asked for (the option list went to standard
// output), 2 after a mistake (the message and the option list went to standard error),
// nothing when the command goes on.
std::optional<int> parseOptions(app::flags::Set& fs, Words words, const Stdio& io);
// Whether the words ask for help ("-h", "-help" or "--help" before any "--").
bool asksHelp(Words words);
// "vorn: " and the error's text on one line; returns 1.
int errorLine(const Stdio& io, const core::errs::Error& e);
// Takes the folder argument off the front of the words: the first word when it is not
// empty and does not begin with "-".
std::string takeFolder(Words& words);
// The folder of a command whose options were parsed by fs: the word taken before the
// options, else the first word after them. Any further word after the options is refused
// ("vorn: <command>: unexpected argument …" and false, exit code 2), so that a folder
// is never dropped in silence.
bool folderAfterOptions(std::string& dir, const app::flags::Set& fs, std::string_view command, const Stdio& io);
// The subsystems the commands were handed (none when the Stdio carries none).
const app::Subsystems& systems(const Stdio& io);
// Whether the project needs its native modules built.
bool needsNative(const Stdio& io, const project::Project& p);
// The project's script workspace bound to the built-in modules' script bindings; null
// when this build has no script workspace.
core::errs::Result<std::shared_ptr<app::Workspace>> scriptWorkspace(const app::Subsystems& sys,
                                                                   const project::Project& p, bool tests);
// The subsystems of this executable (with the project checks' services), for the caller
// (the composition root) to own and hand down.
app::Subsystems wire();
// Runs a program and waits: 0 on success, its exit status, -1 when a signal ended it, 1
// (with the error line) when it could not be started or awaited. The child's standard
// input is the null device or this process's own.
int runChild(const std::string& exe, const std::vector<std::string>& args, const std::string& dir, bool nullStdin,
             const Stdio& io);

}  // namespace vorn::cmd
