/*
 * Drives the command-line tools with prepared results and checks their exit codes and printed
 * text. Name resolution, function filtering and the determinism flag are tested as plain
 * functions, the dump command on a bare workspace, and the other commands through a fixture. The
 * fixture supplies a workspace and a test runner whose results a test sets beforehand, and it
 * records the configuration and options the tools passed in. Its provider callbacks capture the
 * fixture's address, so the fixture has to stay in place and outlive the subsystems made from it.
 */
#include "vorn/app/run/tools/tools.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "vorn/app/fakes_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::app::run::tools {
namespace {

namespace errs = vorn::core::errs;
namespace fakes = vorn::app::fakes;
namespace bc = vorn::script::bytecode;
namespace diag = vorn::script::diag;

// Builds a module from names alone. A function gets one register and one default instruction, so
// it has a body to disassemble without the test having to care what the body does.
std::shared_ptr<bc::Module> toolsModule(std::string pkg, std::vector<std::string> scripts,
                                        std::vector<std::string> funcs) {
  auto m = std::make_shared<bc::Module>();
  m->Package = std::move(pkg);
  for (auto& s : scripts) {
    bc::ScriptDef d;
    d.FullName = s;
    m->Scripts.push_back(std::move(d));
  }
  for (auto& f : funcs) {
    bc::Function fn;
    fn.Name = f;
    fn.Registers = 1;
    fn.Code.push_back(bc::Instr{});
    m->Functions.push_back(std::move(fn));
  }
  return m;
}

// The expected pair is a package key and a script type: an empty type stands for the whole
// package, and two empty strings mean that nothing matched. "Player" could match both the key
// "game/b/Player" and the script "game/a.Player", which pins the order of the two lookups.
TEST(ToolsDump, ResolvesPackagesBeforeScripts) {
  CompiledModules mods;
  // The module's own package name differs from its map key here and in the two below. The cases
  // expect the key, so a result built from the Package field would fail.
  mods["game/b/Player"] = toolsModule("Player", {}, {});
  mods["game/a"] = toolsModule("a", {"game/a.Player", "game/a.Enemy"}, {});
  mods["game/c"] = toolsModule("c", {"Boss"}, {});
  struct Case {
    std::string name, pkg, type;
  };
  const Case cases[] = {
      {"game/a", "game/a", ""},          // an exact key
      {"Player", "game/b/Player", ""},   // a key ending in "/Player" wins over a script
      {"Enemy", "game/a", "Enemy"},      // a script ending in ".Enemy"
      {"game/a.Enemy", "game/a", "Enemy"},
      {"Boss", "game/c", "Boss"},        // a full name without a package part
      {"Nobody", "", ""},
  };
  for (const auto& c : cases) {
    auto [pkg, type] = resolveDump(mods, c.name);
    EXPECT_EQ(pkg, c.pkg) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

// A type filter matches the part of a function's name before the dot, a function filter the part
// after it or the whole name when there is no dot. So "update" alone keeps f0, f2 and f3, and
// adding "Player" leaves f0. The nameless f5 survives only when no filter is given, and the module
// header stays even if no function does.
TEST(ToolsDump, FiltersFunctions) {
  const std::string text =
      "module game\nimports x\n"
      "func f0 Player.update params=0\n  RET\n"
      "func f1 Player.ready params=0\n  RET\n"
      "func f2 Enemy.update params=0\n  RET\n"
      "func f3 update params=0\n  RET\n"
      "func f4 helper params=0\n  RET\n"
      "func f5\n";
  struct Case {
    std::string type, fn;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"", "", {"f0", "f1", "f2", "f3", "f4", "f5"}},
      {"Player", "", {"f0", "f1"}},
      {"", "update", {"f0", "f2", "f3"}},
      {"Player", "update", {"f0"}},
      {"Boss", "", {}},
  };
  for (const auto& c : cases) {
    std::string got = filterFuncs(text, c.type, c.fn);
    EXPECT_TRUE(got.starts_with("module game\nimports x")) << got;
    std::vector<std::string> kept;
    // The marker "\nfunc " is six characters long, so at + 6 is where the id starts. The id ends
    // at a space or, for the nameless f5, at the line break. If the text stops right after the id,
    // end is npos and substr takes the rest.
    for (size_t at = got.find("\nfunc "); at != std::string::npos; at = got.find("\nfunc ", at + 1)) {
      size_t end = got.find_first_of(" \n", at + 6);
      kept.push_back(got.substr(at + 6, end - at - 6));
    }
    EXPECT_EQ(kept, c.kept) << c.type << "/" << c.fn;
  }
}

// A workspace whose builds and snapshots are given.
class toolsWorkspace final : public app::Workspace {
 public:
  app::BuildResult build;
  app::Analysis analysis;
  std::vector<bool> builds;  // the tests flag of every build
  app::BuildResult BuildWith(bool tests) override {
    builds.push_back(tests);
    return build;
  }
  // Hands out the same generation as a build does, and null until a test has set one.
  std::shared_ptr<const app::Generation> Committed() const override { return build.Gen; }
  app::Analysis Snapshot() override { return analysis; }
  void SetBindings(const script::abi::Table*) override {}
  void SetDocs(std::shared_ptr<const ::vorn::script::bind::manifest::Manifest>) override {}
};

// Its output depends on nothing but the verbose flag and the failure count, so the printed text
// shows whether both reached the report.
class toolsReport final : public app::TestReport {
 public:
  int64_t failed = 0;
  int64_t Failed() const override { return failed; }
  void Print(std::ostream& out, bool verbose) const override {
    out << (verbose ? "--- PASS: TestJump\n" : "") << (failed ? "FAIL\n" : "ok\n");
  }
};

// The code is the same for all of them; tests tell diagnostics apart by message and severity.
diag::Diagnostic toolsDiag(diag::Severity s, std::string msg) {
  diag::Diagnostic d;
  d.Code = "VNS0001";
  d.Severity = s;
  d.Message = std::move(msg);
  return d;
}

struct toolsFixture {
  fakes::TempProject proj;
  std::shared_ptr<toolsWorkspace> ws = std::make_shared<toolsWorkspace>();
  // This and the options below keep the arguments of the latest provider call. They stay at their
  // defaults when the provider was not called, which a test can use as proof.
  app::WorkspaceConfig opened;
  app::TestOptions ran;
  int64_t failed = 0;
  std::ostringstream out, err;
  // Null until a test sets it, and the tools then run without any providers.
  const app::Subsystems* sys = nullptr;  // the subsystems the tools are handed

  // The callbacks read ws and failed when they are called, not when they are made, so a test can
  // change the prepared results between two runs without asking for new providers.
  app::Subsystems providers() {
    app::Subsystems p;
    p.OpenWorkspace = [this](const app::WorkspaceConfig& c) -> errs::Result<std::shared_ptr<app::Workspace>> {
      opened = c;
      return ws;
    };
    p.RunTests = [this](const app::Generation&, script::bind::Registry&,
                        const app::TestOptions& o) -> errs::Result<std::shared_ptr<app::TestReport>> {
      ran = o;
      auto r = std::make_shared<toolsReport>();
      r->failed = failed;
      return r;
    };
    return p;
  }
  // Clears both streams first, so the text a test compares comes from this run alone.
  int tool(std::vector<std::string> words) {
    out.str("");
    err.str("");
    return Tool(proj.p, words, out, err, {}, sys);
  }
};

// Exit code 2 stands for words the tools do not understand, 1 for a known tool that could not do
// its work.
TEST(ToolsTable, UsageAndUnknownTools) {
  toolsFixture f;
  const app::Subsystems sys = f.providers();
  f.sys = &sys;
  EXPECT_EQ(f.tool({}), 2);
  EXPECT_EQ(f.err.str(), "usage: --tool check | test [-run name] [-v] [-budget n] [-seed n] | docs export|check\n");
  EXPECT_EQ(f.tool({"lint", "x"}), 2);
  EXPECT_EQ(f.err.str(), "unknown tool \"lint\"\n");
  EXPECT_EQ(f.tool({"Check"}), 2);  // case-sensitive
  // The words are valid, but the fixture's providers fill in just the workspace and the test
  // runner, so this fails as unavailable with 1 instead of as wrong usage with 2.
  EXPECT_EQ(f.tool({"docs", "export"}), 1);
  EXPECT_EQ(f.err.str(), "vorn: app.unavailable: the documentation tool is not part of this build\n");
}

// One or two dashes, an optional value and any position among the words are accepted. A word
// without a dash is not a flag, and an explicit false turns the request off.
TEST(ToolsTable, DeterminismIsAskedForByItsFlag) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"--determinism"}, true},        {{"-determinism=true"}, true}, {{"-v", "-determinism=1"}, true},
      {{"-determinism=false"}, false},  {{"-v"}, false},               {{"determinism"}, false},
      {{"--determinism=false"}, false},
  };
  for (const auto& [words, want] : cases) EXPECT_EQ(WantsDeterminism(words), want) << words.front();
}

TEST(ToolsCheck, CountsScriptErrorsOnly) {
  toolsFixture f;
  const app::Subsystems sys = f.providers();
  f.sys = &sys;
  // Set on the snapshot rather than on the build, because that is where the check tool takes its
  // diagnostics from. Two errors and a warning must give a count of 2, with the warning still
  // printed.
  f.ws->analysis.Diagnostics = {toolsDiag(diag::Severity::Error, "first"), toolsDiag(diag::Severity::Warning, "w"),
                                toolsDiag(diag::Severity::Error, "second")};
  EXPECT_EQ(f.tool({"check", "ignored"}), 1);
  EXPECT_NE(f.err.str().find("first"), std::string::npos);
  EXPECT_NE(f.err.str().find("w"), std::string::npos);
  EXPECT_TRUE(f.err.str().ends_with("scripts: 2 error(s)\n")) << f.err.str();
  EXPECT_EQ(f.opened.Root, f.proj.p.Root);
  EXPECT_EQ(f.opened.Scripts, f.proj.p.Root + "/scripts");
  EXPECT_EQ(f.opened.Module, "game");
  EXPECT_TRUE(f.opened.Tests);
  EXPECT_NE(f.opened.Bindings, nullptr);

  // With warnings alone the tool succeeds and leaves out the summary line.
  f.ws->analysis.Diagnostics = {toolsDiag(diag::Severity::Warning, "only a warning")};
  EXPECT_EQ(f.tool({"check"}), 0);
  EXPECT_EQ(f.err.str().find("scripts:"), std::string::npos);
}

TEST(ToolsTest, RunsTheHarnessWithItsFlags) {
  toolsFixture f;
  const app::Subsystems sys = f.providers();
  f.sys = &sys;
  f.ws->build.Gen = std::make_shared<app::Generation>();
  // A budget of 0 must arrive as 0 and not be taken for a missing flag, which would give the
  // default of 10000000 checked further down.
  EXPECT_EQ(f.tool({"test", "-run", "Jump", "-v", "-budget", "0", "-seed", "7"}), 0);
  EXPECT_EQ(f.out.str(), "--- PASS: TestJump\nok\n");
  EXPECT_EQ(f.ran.Filter, "Jump");
  EXPECT_EQ(f.ran.Budget, 0u);
  EXPECT_EQ(f.ran.Channel, "script");
  ASSERT_NE(f.ran.Random, nullptr);
  // One build, with the tests flag on; without it the package's test files would not be part of
  // what the harness gets.
  EXPECT_EQ(f.ws->builds, std::vector<bool>{true});

  f.failed = 1;
  EXPECT_EQ(f.tool({"test"}), 1);
  EXPECT_EQ(f.ran.Budget, 10000000u);
  EXPECT_EQ(f.out.str(), "FAIL\n");

  EXPECT_EQ(f.tool({"test", "-nope"}), 2);
  EXPECT_NE(f.err.str().find("-nope"), std::string::npos);

  // Compile errors stop before the harness.
  f.ws->build.Diagnostics = {toolsDiag(diag::Severity::Error, "broken")};
  // Resetting the recorded options makes the empty channel below proof that the runner was not
  // called, since a call would have set it to "script". The exit code cannot show this: failed is
  // still 1 from above, so a run would return 1 as well.
  f.ran = {};
  EXPECT_EQ(f.tool({"test"}), 1);
  EXPECT_EQ(f.ran.Channel, "");
}

// The fixture's sys stays null, so there is no provider that could open a workspace.
TEST(ToolsTest, AMissingWorkspaceIsAFailure) {
  toolsFixture f;
  EXPECT_EQ(f.tool({"test"}), 1);
  EXPECT_EQ(f.err.str(), "vorn: app.unavailable: the script workspace is not part of this build\n");
}

// "Player" is no package key here, so it resolves through the script "game/actors.Player" to that
// package and the type Player. The function filter then leaves one of the three functions.
TEST(ToolsDump, PrintsTheResolvedScriptsFunctions) {
  toolsWorkspace ws;
  auto gen = std::make_shared<app::Generation>();
  gen->Modules["game/actors"] =
      toolsModule("game/actors", {"game/actors.Player"}, {"Player.update", "Player.ready", "helper"});
  ws.build.Gen = gen;
  std::ostringstream out, err;
  EXPECT_EQ(Dump(ws, "Player", "update", out, err), 0);
  EXPECT_NE(out.str().find(" Player.update "), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Player.ready"), std::string::npos);
  EXPECT_EQ(out.str().find("helper"), std::string::npos);
  // Dumping builds once and without tests.
  EXPECT_EQ(ws.builds, std::vector<bool>{false});

  out.str("");
  // An unresolved name fails before anything is printed. The exact match on err also shows that
  // the successful dump above wrote nothing there.
  EXPECT_EQ(Dump(ws, "Ghost", "", out, err), 1);
  EXPECT_EQ(err.str(), "vorn: no compiled package or script named \"Ghost\"\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vorn::app::run::tools
