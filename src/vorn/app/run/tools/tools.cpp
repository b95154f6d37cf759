/*
 * Runs the tools behind "--tool" and prints the disassembly for a dump. Tool picks by the first
 * word: check and the script tests run here, the rest goes to functions of the subsystems, the
 * determinism pass or the play test runner. Check and test share a path: script bindings, a
 * workspace bound to their registry, then the diagnostics. Dump builds the workspace it is given,
 * finds the module with resolveDump and trims the text with filterFuncs. The statuses set here are
 * 0 for success, 1 for failed work and 2 for a wrong command line or missing bindings.
 */
#include "vorn/app/run/tools/tools.hpp"

#include <iostream>
#include <sstream>

#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/tools/agentrun.hpp"
#include "vorn/app/run/tools/probe.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/sdk/sdk.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bytecode/disasm.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::app::run::tools {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace diag = vorn::script::diag;

namespace toolsdetail {

// Returns 1 so that callers can report and leave in one statement; where the bindings are missing,
// the result is dropped and 2 returned instead.
int errorLine(std::ostream& err, const errs::Error& e) {
  err << "vorn: " << e.Text() << '\n';
  return 1;
}

// Warnings and other severities do not count, so they are printed but leave the exit status at 0.
int64_t countErrors(std::span<const diag::Diagnostic> ds) {
  int64_t n = 0;
  for (const auto& d : ds) n += d.Severity == diag::Severity::Error;
  return n;
}

}  // namespace toolsdetail

errs::Result<std::shared_ptr<app::Workspace>> toolWorkspace(const app::Subsystems& sys, const project::Project& p,
                                                            script::bind::Registry& reg, bool tests) {
  const auto& open = sys.OpenWorkspace;
  if (!open) return std::unexpected(app::Unavailable("the script workspace"));
  app::WorkspaceConfig cfg;
  cfg.Root = p.Root;
  cfg.Module = p.Module;
  cfg.Scripts = strs::Join({p.Root, "scripts"});
  // A pointer into the registry, not a copy. The callers here declare the bindings before the
  // workspace, so the registry is destroyed after their handle to it.
  cfg.Bindings = &reg.Table();
  cfg.Debug = false;
  cfg.Tests = tests;
  return open(cfg);
}

int toolCheck(const app::Subsystems& sys, const project::Project& p, std::span<const std::string>, std::ostream&,
              std::ostream& err, const SDKModules& extra) {
  auto b = ScriptBindings(sys, 1, true, extra);
  if (b.Err || !b.Registry) {
    toolsdetail::errorLine(err, b.Err ? b.Err : app::Unavailable("the script bindings"));
    return 2;
  }
  auto ws = toolWorkspace(sys, p, *b.Registry, true);
  if (!ws) return toolsdetail::errorLine(err, ws.error());
  // Kept in a local because Print receives a bare pointer to the sources that the snapshot holds.
  auto snap = (*ws)->Snapshot();
  diag::Print(err, snap.Sources.get(), snap.Diagnostics);
  int64_t n = toolsdetail::countErrors(snap.Diagnostics);
  if (n == 0) return 0;
  err << "scripts: " << n << " error(s)\n";
  return 1;
}

namespace toolsdetail {

// Pointers, because the options are defined before the command line is parsed; toolTest reads them
// only after Parse. The order of the members matters: toolTest unpacks them by position, and
// swapping budget and seed would still compile, as both have the same type.
struct testOptions {
  std::string* run;
  bool* verbose;
  uint64_t* budget;
  uint64_t* seed;
};

// Used by both toolTest and TestUsage, so the printed options match the parsed ones.
testOptions defineTest(flags::Set& fs) {
  testOptions o{};
  o.run = fs.String("run", "", "only run tests whose name contains this");
  o.verbose = fs.Bool("v", false, "list passing tests too");
  o.budget = fs.Uint("budget", 10000000, "instruction budget per test");
  o.seed = fs.Uint("seed", 1, "seed for vorn/rand");
  return o;
}

}  // namespace toolsdetail

int TestUsage(std::span<const std::string> words, std::ostream& out) {
  if (WantsDeterminism(words)) {
    DeterminismUsage(out);
    return 0;
  }
  flags::Set fs("test", out);
  toolsdetail::defineTest(fs);
  fs.Usage();
  // Added by hand because this option is not in the set: Tool looks for it with WantsDeterminism
  // before toolTest parses anything.
  out << "  -determinism\n    \t"
      << i18n::Lookup("cli.test.flag.determinism",
                      "run the game twice and compare state hashes (vorn test --determinism --help)")
      << '\n';
  return 0;
}

int toolTest(const app::Subsystems& sys, const project::Project& p, std::span<const std::string> args,
             std::ostream& out, std::ostream& err, const SDKModules& extra) {
  flags::Set fs("test", err);
  const auto [run, verbose, budget, seed] = toolsdetail::defineTest(fs);
  fs.HelpTo(out);
  // A request for help ends with 0 and prints to out; a wrong option ends with 2.
  if (auto r = fs.Parse(args); !r) return r.Outcome == flags::Outcome::help ? 0 : 2;

  // The seed goes in twice: into the bindings here and into the random source passed to the
  // harness below.
  auto b = ScriptBindings(sys, *seed, true, extra);
  if (b.Err || !b.Registry) {
    toolsdetail::errorLine(err, b.Err ? b.Err : app::Unavailable("the script bindings"));
    return 2;
  }
  auto ws = toolWorkspace(sys, p, *b.Registry, true);
  if (!ws) return toolsdetail::errorLine(err, ws.error());
  auto built = (*ws)->BuildWith(true);
  diag::Print(err, built.Gen ? built.Gen->Sources.get() : nullptr, built.Diagnostics);
  // A build without a generation ends here even when no error was counted, since the code below
  // dereferences it.
  if (toolsdetail::countErrors(built.Diagnostics) > 0 || !built.Gen) return 1;

  // Looked up only after the build, so script errors are printed even when there is no harness.
  const auto& runTests = sys.RunTests;
  if (!runTests) return toolsdetail::errorLine(err, app::Unavailable("the script test harness"));
  auto logger = core::log::New({core::log::NewTextSink(err)});
  // The options hold its address, so it must live until runTests returns.
  core::rng::Source random(*seed);
  app::TestOptions opt;
  opt.Budget = *budget;
  opt.Filter = *run;
  opt.Log = logger;
  opt.Channel = "script";
  opt.Random = &random;
  auto report = runTests(*built.Gen, *b.Registry, opt);
  if (!report) return toolsdetail::errorLine(err, report.error());
  (*report)->Print(out, *verbose);
  return (*report)->Failed() > 0 ? 1 : 0;
}

// Tries the exact key, then the last part of a key, then script names; the first hit in key order
// wins. With a key "game/player", the name "player" gives that key and no type, meaning the whole
// package. If that package has a script "game.Player", the name "Player" gives the key and the
// type "Player". Two empty strings mean no match.
std::pair<std::string, std::string> resolveDump(const CompiledModules& mods, std::string_view name) {
  if (mods.contains(std::string(name))) return {std::string(name), ""};
  // The map keeps its keys in ascending byte order.
  std::string suffix = "/" + std::string(name);
  for (const auto& [key, m] : mods)
    if (key.ends_with(suffix)) return {key, ""};
  std::string dotted = "." + std::string(name);
  for (const auto& [key, m] : mods) {
    if (!m) continue;
    for (const auto& s : m->Scripts) {
      if (s.FullName == name || s.FullName.ends_with(dotted)) {
        // Only the part after the last dot is returned, because filterFuncs compares it with the
        // start of a function's name.
        size_t dot = s.FullName.rfind('.');
        return {key, dot == std::string::npos ? s.FullName : s.FullName.substr(dot + 1)};
      }
    }
  }
  return {};
}

// Cuts the text before each line that starts with "func "; the first piece is the header and is
// always kept. A function whose second word after "func" is "Player.Jump" stays for type "Player",
// and for fn "Jump" or "Player.Jump". When both are given, both must match. The dot in the prefix
// keeps type "Play" from matching "Player.Jump".
std::string filterFuncs(std::string_view text, std::string_view type, std::string_view fn) {
  if (type.empty() && fn.empty()) return std::string(text);
  constexpr std::string_view sep = "\nfunc ";
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  std::string out(pieces[0]);
  std::string typePrefix = std::string(type) + ".";
  std::string fnSuffix = "." + std::string(fn);
  for (size_t i = 1; i < pieces.size(); ++i) {
    auto w = words(pieces[i]);
    if (w.size() < 2) continue;
    std::string_view name = w[1];
    if (!type.empty() && !name.starts_with(typePrefix)) continue;
    if (!fn.empty() && name != fn && !name.ends_with(fnSuffix)) continue;
    // The search consumed the separator, so it is put back to keep the line break and the keyword.
    out += sep;
    out += pieces[i];
  }
  return out;
}

// Errors in the build do not stop the dump by themselves; what counts is whether the named module
// was compiled. Diagnostics go to err, so out carries the disassembly alone.
int Dump(app::Workspace& ws, std::string_view name, std::string_view fn, std::ostream& out, std::ostream& err) {
  auto built = ws.BuildWith(false);
  const script::source::Manager* sources = built.Gen ? built.Gen->Sources.get() : nullptr;
  diag::Print(err, sources, built.Diagnostics);
  std::shared_ptr<const script::bytecode::Module> mod;
  std::string type;
  if (built.Gen) {
    auto [pkg, t] = resolveDump(built.Gen->Modules, name);
    if (auto it = built.Gen->Modules.find(pkg); !pkg.empty() && it != built.Gen->Modules.end()) mod = it->second;
    type = std::move(t);
  }
  // Reached for an unknown name, for a build without a generation and for a key whose module is
  // null.
  if (!mod) {
    err << "vorn: no compiled package or script named " << strs::Quote(name) << '\n';
    return 1;
  }
  std::ostringstream text;
  // Sources may be null or lack the path; an empty line is returned then, and the disassembly goes
  // on. The captured pointer stays valid because built outlives the call.
  script::bytecode::DisassembleSource(text, *mod, [sources](std::string_view path, int line) -> std::string {
    if (!sources) return {};
    auto [id, ok] = sources->Lookup(path);
    return ok ? sources->Line(id, line) : std::string();
  });
  out << filterFuncs(text.str(), type, fn);
  return 0;
}

int Tool(const project::Project& p, std::span<const std::string> args, std::ostream& out, std::ostream& err,
         const SDKModules& extra, const app::Subsystems* sys) {
  // Must come first: front and subspan below need at least one word.
  if (args.empty()) {
    err << "usage: --tool check | test [-run name] [-v] [-budget n] [-seed n] | docs export|check\n";
    return 2;
  }
  const std::string& word = args.front();
  auto rest = args.subspan(1);
  const auto& s = SubsystemsOf(sys);
  if (word == "check") return toolCheck(s, p, rest, out, err, extra);
  if (word == "test") {
    // Decided before toolTest, whose option set does not define the determinism option. The pass
    // receives sys itself, not the resolved subsystems.
    if (WantsDeterminism(rest)) return determinismTool(p, rest, out, err, extra, sys);
    return toolTest(s, p, rest, out, err, extra);
  }
  if (word == "docs") {
    // A known tool whose subsystem is absent ends with 1, whereas an unknown word ends with 2.
    if (!s.DocsTool) return toolsdetail::errorLine(err, app::Unavailable("the documentation tool"));
    return s.DocsTool(&p, rest, out, err, sdk::AdaptAll(extra));
  }
  if (word == "agent") {
    if (!s.AgentMain) return toolsdetail::errorLine(err, app::Unavailable("the agent command kit"));
    return s.AgentMain(p, rest, out, err);
  }
  if (word == "mcp") {
    if (!s.McpMain) return toolsdetail::errorLine(err, app::Unavailable("the MCP server"));
    return s.McpMain(p, rest, std::cin, out, err);
  }
  if (word == "agent-run") return agentRunTool(p, rest, std::cin, out, err, AgentRunner(extra, sys));
  err << "unknown tool " << strs::Quote(word) << '\n';
  return 2;
}

}  // namespace vorn::app::run::tools
