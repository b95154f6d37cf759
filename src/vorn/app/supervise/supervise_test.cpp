/*
 * Drives the supervision with a fake builder that writes shell scripts in place of compiled
 * editors, so that builds, restarts and the fallback run as real child processes without a
 * compiler. The scripts append to a log in the project, and the tests compare that log and the
 * supervisor's messages as whole texts, which pins the order of events. The source scan and the
 * generated entry program are tested on their own with small source files.
 */
#include "vorn/app/supervise/supervise.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn/app/supervise/internal.hpp"

namespace vorn::app::supervise {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;

void SupWrite(const fs::path& p, std::string_view text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}
std::string SupRead(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A temporary project with one native source that exports one module function. The source is
// needed because the scan returns an error when it finds no module function.
struct SuperviseFixture : ::testing::Test {
  fs::path root;
  project::Project p;
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so the template is a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/vorn-supervise-XXXXXX";
    root = ::mkdtemp(tmpl);
    p.Root = root.string();
    p.Native = true;
    SupWrite(root / "native/module.cpp",
             "#include \"vorn/sdk/sdk.hpp\"\nnamespace native {\n"
             "std::vector<std::shared_ptr<vorn::sdk::Module>> Modules() { return {}; }\n}\n");
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST(SuperviseEntries, ScansTheModuleFunctionsOfNamespaceNative) {
  char tmpl[] = "/tmp/vorn-entries-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  project::Project p;
  p.Root = root.string();
  // Two functions here count, Extra and Modules. The others each break one condition: inside a
  // comment, inside a string literal, a lower-case first letter, a parameter, a class member, a
  // nested namespace, and outside namespace native.
  SupWrite(root / "native/b.cpp",
           "#include \"vorn/sdk/sdk.hpp\"\n"
           "namespace native {\n"
           "// std::shared_ptr<sdk::Module> Commented() { return nullptr; }\n"
           "const char* s = \"std::shared_ptr<sdk::Module> Quoted()\";\n"
           "std::vector<std::shared_ptr<sdk::Module>> Modules() { return {}; }\n"
           "std::shared_ptr<vorn::sdk::Module> Extra() { return nullptr; }\n"
           "std::shared_ptr<sdk::Module> lower() { return nullptr; }\n"
           "std::shared_ptr<sdk::Module> WithArg(int) { return nullptr; }\n"
           "struct Game { std::shared_ptr<sdk::Module> Method() { return nullptr; } };\n"
           "namespace inner { std::shared_ptr<sdk::Module> Nested() { return nullptr; } }\n"
           "}\n"
           "std::shared_ptr<sdk::Module> Outside() { return nullptr; }\n");
  // Two files whose functions must not appear: a.cpp lacks the SDK include, and c_test.cpp has it
  // but is named as a test.
  SupWrite(root / "native/a.cpp", "namespace native { std::shared_ptr<sdk::Module> NoInclude(); }\n");
  SupWrite(root / "native/c_test.cpp", "#include \"vorn/sdk/sdk.hpp\"\nnamespace native { std::shared_ptr<sdk::Module> T(); }\n");
  auto e = internal::entryCalls(p);
  ASSERT_TRUE(e) << e.error().Text();
  // The order is by name and not by declaration: Extra stands second in the source and comes first
  // here. The flag is true for Modules because it returns a vector.
  EXPECT_EQ(*e, (std::vector<internal::entry>{{"Extra", false}, {"Modules", true}}));
  const std::string main = internal::mainSource(*e);
  // A function returning a single module becomes one push_back, while one returning a list becomes
  // a loop over its result. The calls keep the order of the entries.
  EXPECT_LT(main.find("mods.push_back(native::Extra());"), main.find("for (auto& m : native::Modules())"));
  EXPECT_NE(main.find("return vorn::cmd::EditorMain(argc, argv, std::move(mods));"), std::string::npos);

  // a.cpp and c_test.cpp stay behind, so this checks that sources without a usable function give
  // an error and not an empty list.
  fs::remove(root / "native/b.cpp");
  auto none = internal::entryCalls(p);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Text().starts_with("native package exports no module: ")) << none.error().Text();
  fs::remove_all(root);
}

// The stub editor of one build: it prints its build number and arguments, then acts as
// the build's plan says.
std::string StubEditor(int n, const fs::path& log, const std::string& plan) {
  return "#!/bin/sh\necho \"editor " + std::to_string(n) + " $VORN_SUPERVISED $*\" >> '" + log.string() + "'\n" + plan;
}

// Three starts come from two builds. Build 1 runs until the restart request and exits with 3,
// build 2 exits with 1 at once, and build 1 is started again and exits with 0, which ends the
// supervision without an error. The scripts use relative paths for their counter and the request
// file, so they depend on the child running in the project's root.
TEST_F(SuperviseFixture, RestartsIntoTheNewBuildAndFallsBackFromOneThatDies) {
  const fs::path log = root / "editor.log";
  std::atomic<int> builds{0};
  // Build 1 waits for the restart request and exits 3 on its first run, 0 on its second;
  // build 2 dies at once.
  const std::string waitRestart =
      "n=$(cat count 2>/dev/null || echo 0); n=$((n+1)); echo $n > count\n"
      "if [ $n -ge 2 ]; then exit 0; fi\n"
      "i=0; while [ ! -f .vorn/session/restart ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\nexit 3\n";
  // Stands for the compiler: it checks that the entry program was written before the build began,
  // then puts an executable script at the requested path. The default ToolRun it returns counts as
  // a successful build.
  internal::Builder b = [&](const project::Project&, const std::string& dir, const std::string& exe) {
    const int n = ++builds;
    EXPECT_TRUE(fs::exists(fs::path(dir) / "main.cpp"));
    SupWrite(exe, StubEditor(n, log, n == 1 ? waitRestart : "exit 1\n"), fs::perms(0755));
    return bootstrap::ToolRun{};
  };
  // Changes the source while the supervision blocks the test's own thread. It first waits for the
  // log to have text, at most 200 times 50 ms or 10 seconds, because a change made before the
  // first editor runs would not exercise the restart. The added line is a comment, so the exported
  // functions stay the same.
  std::thread edit([&] {
    for (int i = 0; i < 200 && SupRead(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SupWrite(root / "native/module.cpp", SupRead(root / "native/module.cpp") + "// changed\n");
  });
  std::ostringstream err;
  SuperviseOptions o;
  o.Debug = true;
  o.Open = "scenes/main.vnscene";
  errs::Error e = internal::runWith(p, o, nullptr, &err, b);
  edit.join();
  EXPECT_FALSE(e) << e.Text();
  // The fallback starts build 1's existing executable again and does not build a third time.
  EXPECT_EQ(builds, 2);
  const std::string root_ = root.string();
  // The 1 after the build number is the value of VORN_SUPERVISED. The scene to open is passed to
  // the first start alone, while -debug and the project's root are passed to all three.
  EXPECT_EQ(SupRead(log), "editor 1 1 -debug -open scenes/main.vnscene " + root_ + "\neditor 2 1 -debug " + root_ +
                              "\neditor 1 1 -debug " + root_ + "\n");
  EXPECT_EQ(err.str(),
            "vorn: building the editor with native modules\nvorn: native code changed, rebuilding the editor\n"
            "vorn: the rebuilt editor exited with code 1, starting the previous build\n");
  // The status tells how the build went, not how its editor fared: build 2 was built successfully
  // although its editor died.
  EXPECT_TRUE(SupRead(root / ".vorn/session/build.status").starts_with("ok\n"));
  // The stub takes the file's mere existence as the request, so a file left behind would look like
  // a new request to a later editor.
  EXPECT_FALSE(fs::exists(root / ".vorn/session/restart"));
  EXPECT_TRUE(fs::exists(root / ".vorn/build/editor/vorn-editor-1"));
  EXPECT_TRUE(fs::exists(root / ".vorn/build/editor/main.cpp"));
}

// With no earlier build to fall back to, both a failed build and a failing editor end the run with
// an error. The first carries the builder's output in its text, the second the editor's exit code.
TEST_F(SuperviseFixture, FailuresOfTheFirstBuildAndOfTheEditorEndTheSupervision) {
  internal::Builder broken = [](const project::Project&, const std::string&, const std::string&) {
    bootstrap::ToolRun r;
    r.Status = 1;
    r.Output = "main.cpp:1: error: nope";
    return r;
  };
  std::ostringstream err;
  errs::Error e = internal::runWith(p, SuperviseOptions{}, nullptr, &err, broken);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "native editor build failed:\nmain.cpp:1: error: nope");

  internal::Builder failing = [&](const project::Project&, const std::string&, const std::string& exe) {
    SupWrite(exe, "#!/bin/sh\necho oops >&2\nexit 1\n", fs::perms(0755));
    return bootstrap::ToolRun{};
  };
  std::ostringstream err2;
  e = internal::runWith(p, SuperviseOptions{}, nullptr, &err2, failing);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "editor exited with code 1");
  // The child's own error output arrives in the same writer, after the supervisor's line.
  EXPECT_EQ(err2.str(), "vorn: building the editor with native modules\noops\n");
}

}  // namespace
}  // namespace vorn::app::supervise
