/*
 * Builds a small script project in a temporary directory, compiles it with its tests and checks
 * the runner's order, counts, filter and printed text. Suite owns the directory, the registry and
 * the built modules for one test, and its run() passes them to the runner with a fresh context.
 * printed() masks the times so that reports can be compared as fixed text. The naming rule is
 * checked apart from this, on hand-made vm::Func values.
 */
#include "vorn/script/harness/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/stdlib/stdlib.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::script::harness::harnesstest {

namespace fs = std::filesystem;

const char* const kCalc = "package calc\n\nfunc Add(a int, b int) int {\n\treturn a + b\n}\n";
const char* const kCalcTests = R"(package calc

import "vorn/testing"

func TestAdd() {
	testing.Equal(Add(2, 2), 4)
}

func check(n int) {
	testing.Equal(n, 5)
}

func TestBroken() {
	check(Add(1, 1))
}

func TestLoop() {
	n := 0
	for {
		n++
	}
}

func Testing() {
	testing.Fail("not a test")
}

func TestAfterLoop() {
	testing.True(Add(1, 2) == 3, "")
}
)";
const char* const kRootTests = "package game\n\nfunc TestRoot() {\n}\n";

// A test build of a small project against a frozen registry with the testing library.
struct Suite {
  fs::path root;
  // Declared before gen and so destroyed after it; the workspace that builds gen receives a
  // pointer to this registry's table.
  bind::Registry reg;
  std::shared_ptr<const workspace::Generation> gen;

  Suite() {
    std::string t = (fs::temp_directory_path() / "vorn-harness-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern sits in a writable
    // string.
    root = ::mkdtemp(t.data());
    write("scripts/calc/calc.vns", kCalc);
    write("scripts/calc/calc_test.vns", kCalcTests);
    write("scripts/main_test.vns", kRootTests);
    stdlib::InstallBase(reg, 1, true);
    stdlib::InstallTesting(reg);
    // The libraries are installed before the freeze, and the workspace is given the table after
    // it.
    auto st = reg.Freeze();
    EXPECT_TRUE(st) << st.error().Text();
    auto w = workspace::Open(workspace::Config{.Root = root.string(), .Module = "game", .Scripts = "scripts",
                                               .Bindings = &reg.Table(), .Docs = {}, .Debug = false, .Tests = true});
    EXPECT_TRUE(w) << w.error().Text();
    auto built = (*w)->BuildWith(true);
    for (const auto& d : built.Diagnostics) ADD_FAILURE() << d.Message;
    gen = built.Gen;
  }
  ~Suite() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  // The budget is far below the runner's default of 10,000,000, so TestLoop ends quickly.
  Report run(std::string_view filter, uint64_t budget = 100000) {
    bind::Ctx ctx;
    vm::Options o;
    o.Budget = budget;
    auto r = Run(gen->Modules, reg, &ctx, o, filter);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : Report{};
  }
};

// The printed report with every time written as 0.
std::string printed(const Report& r, bool verbose) {
  std::ostringstream out;
  r.Print(out, verbose);
  // Matches a parenthesised time with three decimals, so "(0.012s)" becomes "(T)".
  return std::regex_replace(out.str(), std::regex(R"(\(\d+\.\d{3}s\))"), "(T)");
}

// Package "game" sorts before "game/calc"; within a package the tests run in the order the script
// declares them. The counts follow from the script texts: TestRoot, TestAdd and TestAfterLoop
// pass, TestBroken and TestLoop fail.
TEST(Harness, RunsTestsInPackageAndFunctionOrderOnOneMachine) {
  Suite s;
  Report r = s.run("");
  EXPECT_EQ(r.Passed, 3);
  EXPECT_EQ(r.Failed, 2);
  EXPECT_EQ(printed(r, true),
            "--- PASS: game.TestRoot (T)\n"
            "--- PASS: game/calc.TestAdd (T)\n"
            "--- FAIL: game/calc.TestBroken (T)\n"
            "    scripts/calc/calc_test.vns:10: got 2, want 5 [VNS6010]\n"
            "        TestBroken scripts/calc/calc_test.vns:14\n"
            "--- FAIL: game/calc.TestLoop (T)\n"
            "    scripts/calc/calc_test.vns:20: instruction budget exceeded [VNS6001]\n"
            "--- PASS: game/calc.TestAfterLoop (T)\n"
            "FAIL\t3 passed, 2 failed (T)\n");
  // Without verbose only the failures and the summary.
  EXPECT_EQ(printed(r, false).find("PASS"), std::string::npos);
}

TEST(Harness, FilterAndEmptyRuns) {
  Suite s;
  Report only = s.run("Add");
  ASSERT_EQ(only.Results.size(), 1u);
  EXPECT_EQ(only.Results[0].Name, "TestAdd");
  EXPECT_EQ(printed(only, false), "ok\t1 tests (T)\n");

  // A filter that matches nothing is a successful run with an empty report, not an error.
  Report none = s.run("Nothing");
  EXPECT_TRUE(none.Results.empty());
  EXPECT_EQ(printed(none, true), "ok\t0 tests (T)\n");
}

// Each refused row breaks one condition alone, so a failure here points at the condition
// concerned.
TEST(Harness, IsTestFuncFollowsTheNamingRule) {
  struct Case {
    const char* name;
    const char* file;
    int params, results, script;
    bool want;
  } cases[] = {
      {"TestMove", "a_test.vns", 0, 0, -1, true},
      {"Test_1", "a_test.vns", 0, 0, -1, true},
      {"Test", "a_test.vns", 0, 0, -1, true},
      {"TestÉté", "a_test.vns", 0, 0, -1, true},
      {"Testing", "a_test.vns", 0, 0, -1, false},
      {"Testéa", "a_test.vns", 0, 0, -1, false},
      {"TestMove", "a.vns", 0, 0, -1, false},
      {"TestMove", "a_test.vns", 1, 0, -1, false},
      {"TestMove", "a_test.vns", 0, 1, -1, false},
      {"TestMove", "a_test.vns", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    vm::Func f;
    f.Name = c.name;
    f.File = c.file;
    f.Params = c.params;
    f.Results = c.results;
    f.Script = c.script;
    EXPECT_EQ(IsTestFunc(f), c.want) << c.name << " in " << c.file;
  }
}

}  // namespace vorn::script::harness::harnesstest
