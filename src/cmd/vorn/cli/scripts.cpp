/*
 * Carries out the `test` and `dump script` commands on a project's scripts. A test run goes from
 * cmdTest through scriptTool, which runs the tool in this process or, for a project that needs
 * native code, in an executable built from it. A dump opens the project's script workspace here
 * through scriptWorkspace and prints from that.
 */
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/run/tools/tools.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace flags = vorn::app::flags;
namespace run = vorn::app::run;

// Has three outcomes: an error, a workspace, or a success holding a null pointer when the
// subsystems offer no way to open one. A caller has to test both the result and the pointer, as
// cmdDump does.
errs::Result<std::shared_ptr<app::Workspace>> scriptWorkspace(const app::Subsystems& sys, const project::Project& p,
                                                             bool tests) {
  if (!sys.OpenWorkspace) return std::shared_ptr<app::Workspace>();
  auto b = run::ScriptBindings(sys, 0, false, {});
  if (b.Err) return std::unexpected(b.Err);
  auto ws = run::tools::toolWorkspace(sys, p, *b.Registry, tests);
  if (!ws) return std::unexpected(ws.error());
  // The workspace reads the binding table it was opened with for its whole life.
  auto keep = std::make_shared<std::pair<run::Bindings, std::shared_ptr<app::Workspace>>>(std::move(b), *ws);
  // The returned pointer addresses the workspace but shares ownership of the whole pair, so the
  // bindings live as long as any copy of it. A pair destroys its second member first, so its hold
  // on the workspace is released before the bindings go.
  return std::shared_ptr<app::Workspace>(keep, keep->second.get());
}

int scriptTool(const project::Project& p, Words words, const Stdio& io) {
  if (needsNative(io, p)) {
    // The build is optional, and without it the command ends with an error instead of running the
    // scripts without their native part.
    const auto& build = systems(io).BuildNative;
    if (!build) return errorLine(io, app::Unavailable("the native build"));
    auto exe = build(p);
    if (!exe) return errorLine(io, exe.error());
    // The child gets the same words behind "--tool": `test a` becomes `--tool test a`.
    std::vector<std::string> args{"--tool"};
    args.insert(args.end(), words.begin(), words.end());
    return runChild(*exe, args, p.Root, false, io);
  }
  int code = run::tools::Tool(p, words, io.Out, io.Err, {}, io.Systems);
  io.Out.flush();
  io.Err.flush();
  return code;
}

int cmdTest(Words words, const Stdio& io) {
  std::string dir = takeFolder(words);
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());
  std::vector<std::string> tool{"test"};
  tool.insert(tool.end(), words.begin(), words.end());
  return scriptTool(*p, tool, io);
}

int testUsage(Words words, const Stdio& io) { return run::tools::TestUsage(words, io.Out); }

int cmdDump(Words words, const Stdio& io) {
  auto usageLine = [&] {
    io.Err << i18n::Lookup("cli.dump.usage", dumpUsageText) << '\n';
    return 2;
  };
  if (words.empty() || words.front() != "script") return usageLine();
  Words rest = words.subspan(1);
  std::string name = takeFolder(rest);
  flags::Set fs("dump script", io.Err);
  auto* fn = fs.String("func", "", "only print this function");
  auto* dir = fs.String("project", "", "project directory");
  if (auto code = parseOptions(fs, rest, io)) return *code;
  if (name.empty()) return usageLine();
  auto p = openProject(*dir);
  if (!p) return errorLine(io, p.error());
  auto ws = scriptWorkspace(systems(io), *p, false);
  // The null success becomes an error here, so the branch below handles both and the dereference
  // after it is valid.
  if (ws && !*ws) ws = std::unexpected(app::Unavailable("the script workspace"));
  if (!ws) {
    errorLine(io, ws.error());
    return 2;
  }
  return run::tools::Dump(**ws, name, *fn, io.Out, io.Err);
}

}  // namespace vorn::cmd
