// The export command end to end through the built executable on the 2D template: the
// check report as JSON, a blocked project, and a host export that runs from a fresh
// folder with no engine tree and no home, giving the same data hash twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <nlohmann/json.hpp>
#include <regex>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/update/update.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// A new 2D template project in a temporary folder.
struct ExportProject {
  clitest::Dir d;
  std::string root = d.path + "/dash";
  ExportProject() {
    Captured made = clitest::Exec({"new", root}, d.path);
    EXPECT_EQ(made.code, 0) << made.err;
  }
};

// The value of a text field of a vntext document, "" when absent.
std::string exportField(const std::string& doc, const std::string& name) {
  std::smatch m;
  if (std::regex_search(doc, m, std::regex("\n  " + name + "=\"([^\"]*)\""))) return m[1];
  return "";
}

TEST(ExportEndToEnd, CheckReportsAsJSONAndABlockingErrorBuildsNothing) {
  ExportProject p;
  Captured ok = clitest::Exec({"export", p.root, "--check", "--json"}, p.d.path);
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.err, "");  // no progress lines with --json
  auto j = nlohmann::ordered_json::parse(ok.out);
  EXPECT_EQ(j["out"], p.root + "/exports/linux-amd64-development");
  j["out"] = "OUT";
  j["millis"] = 0;
  EXPECT_EQ(j.dump(), R"({"target":"linux/amd64","profile":"development","out":"OUT","binarySize":0,"data":null,)"
                      R"("dataSize":0,"artifacts":0,"modules":["engine","data","input","render2d","render3d","script",)"
                      R"("physics","debug","display","audio","accessibility","settings","tween","animation","camera",)"
                      R"("gameplay","spawn","save","update","art","particles"],"millis":0,"blocked":false,"issues":[]})");

  Captured text = clitest::Exec({"export", p.root, "--check"}, p.d.path);
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, "export check: ok\n");
  EXPECT_EQ(text.err, "export: checking the project\n");

  // A start scene that is not imported blocks the export.
  const std::string file = p.root + "/project.vorn";
  std::string doc = clitest::ReadFile(file);
  doc = std::regex_replace(doc, std::regex("mainScene=asset\\(\"[0-9a-f]+\"\\)"),
                           "mainScene=asset(\"00000000000000000000000000000abc\")");
  clitest::WriteFile(file, doc);
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine);
  Captured blocked = clitest::Exec({"export", p.root, "--engine", *engine}, p.d.path);
  EXPECT_EQ(blocked.code, 2) << blocked.err;
  EXPECT_EQ(blocked.out,
            "project.vorn: error EXP001: the start scene 00000000000000000000000000000abc is not an imported scene\n"
            "export: blocked by 1 problem(s)\n");
  EXPECT_FALSE(fs::exists(p.root + "/exports/linux-amd64-development"));
  Captured json = clitest::Exec({"export", p.root, "--check", "--json"}, p.d.path);
  EXPECT_EQ(json.code, 2);
  EXPECT_EQ(nlohmann::json::parse(json.out)["blocked"], true);
}

// A main scene whose .meta was damaged after an import is refused by run and export as
// check refuses it, in the check's words, though the import still holds the scene.
TEST(ExportEndToEnd, ADamagedMainSceneMetaStopsRunAndExportAsItFailsCheck) {
  ExportProject p;
  ASSERT_EQ(clitest::Exec({"import", p.root}, p.d.path).code, 0);
  const std::string meta = p.root + "/scenes/main.vnscene.meta";
  const std::string sound = clitest::ReadFile(meta);
  std::string newer = sound;
  newer.replace(newer.find("version=1"), 9, "version=9");
  for (const std::string& damaged : {newer, std::string("garbage {{{\n")}) {
    SCOPED_TRACE(damaged);
    clitest::WriteFile(meta, damaged);
    Captured check = clitest::Exec({"check", p.root}, p.d.path);
    ASSERT_EQ(check.code, 1) << check.out << check.err;
    const std::string all = check.out + check.err;
    const size_t at = all.find(meta);
    ASSERT_NE(at, std::string::npos) << all;
    const std::string line = all.substr(at, all.find('\n', at) - at);
    Captured run = clitest::Exec({"run", p.root, "--headless", "--frames", "1"}, p.d.path);
    EXPECT_NE(run.code, 0) << run.err;
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    Captured exp = clitest::Exec({"export", p.root, "--check"}, p.d.path);
    EXPECT_EQ(exp.code, 2) << exp.out << exp.err;
    EXPECT_NE(exp.out.find("project.vorn: error EXP001: " + line + "\n"), std::string::npos) << exp.out;
  }
  clitest::WriteFile(meta, sound);
  EXPECT_EQ(clitest::Exec({"run", p.root, "--headless", "--frames", "1"}, p.d.path).code, 0);
}

// The engine's fire effect, a drawing with albedo and emission, passes the export checks
// after an import and a forced one: its emission pairs are current.
TEST(ExportEndToEnd, AnEmissionDrawingPassesTheChecksAfterAnImport) {
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  ExportProject p;
  fs::copy_file(*engine + "/src/vorn/art/res/effects/fire.vnart", p.root + "/assets/fire.vnart");
  for (std::vector<std::string> import : {std::vector<std::string>{"import", p.root}, {"import", p.root, "--force"}}) {
    SCOPED_TRACE(import.back());
    Captured imported = clitest::Exec(import, p.d.path);
    ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
    Captured checked = clitest::Exec({"export", p.root, "--check"}, p.d.path);
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "export check: ok\n");
  }
}

// The process and everything it started, killed at once (the build's compilers with it).
void killTree(pid_t pid) {
  std::vector<pid_t> all{pid};
  for (size_t i = 0; i < all.size(); ++i) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(all[i]) + "/task", ec)) {
      std::istringstream children(clitest::ReadFile(task.path().string() + "/children"));
      for (pid_t c; children >> c;) all.push_back(c);
    }
  }
  for (pid_t p : all) ::kill(p, SIGKILL);
}

// Host exports killed at many points (checking, building, copying, packaging, putting the
// export in place): each kill leaves the previous export whole in the output folder, and
// the next export succeeds and leaves no staging folder beside it.
TEST(ExportEndToEnd, AKilledHostExportLeavesThePreviousOneWhole) {
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  ExportProject p;
  const std::vector<std::string> exportCmd{"export", p.root, "--engine", *engine};
  Captured first = clitest::Exec(exportCmd, p.d.path, {}, 1200);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const std::string out = p.root + "/exports/linux-amd64-development";
  const auto whole = [&] {
    return fs::exists(out + "/export.vntext") && !fs::exists(out + "/.vorn-export-partial") &&
           fs::exists(out + "/dash") && fs::exists(out + "/data/manifest.vntext") && fs::exists(out + "/README.txt");
  };
  ASSERT_TRUE(whole());
  for (int trial = 1; trial <= 12; ++trial) {
    SCOPED_TRACE("killed after " + std::to_string(trial * 250) + " ms");
    Captured killed = clitest::Exec(exportCmd, p.d.path, {}, 600, [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(trial * 250));
      killTree(pid);
    });
    EXPECT_TRUE(whole()) << killed.code << "\n" << killed.out << killed.err;
  }
  Captured next = clitest::Exec(exportCmd, p.d.path, {}, 600);
  ASSERT_EQ(next.code, 0) << next.out << next.err;
  EXPECT_TRUE(whole());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(p.root + "/exports")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"linux-amd64-development"});
}

TEST(ExportEndToEnd, AHostReleasePlaysFromAFreshFolderAndExportsAlike) {
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  ExportProject p;
  Captured first = clitest::Exec({"export", p.root, "--release", "--engine", *engine}, p.d.path, {}, 600);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Binary        dash ("), std::string::npos) << first.out;
  EXPECT_EQ(first.err.find("development profile"), std::string::npos) << "a release build needs no hint";
  const std::string out = p.root + "/exports/linux-amd64-release";
  // The template's icon reaches the export, and the desktop entry names it.
  EXPECT_TRUE(fs::exists(out + "/icon.png"));
  EXPECT_NE(clitest::ReadFile(out + "/dash.desktop").find("\nIcon=" + out + "/icon.png\n"), std::string::npos)
      << clitest::ReadFile(out + "/dash.desktop");
  // The notes say what a player's machine needs beyond the folder, read from the binary.
  const std::string notes = clitest::ReadFile(out + "/README.txt");
  for (const char* want : {"Start the game with ./dash", "GNU C library 2.", "libfmt.so.9 (libfmt9)", "(libssl3)",
                           "sudo apt-get install "})
    EXPECT_NE(notes.find(want), std::string::npos) << want << " in\n" << notes;
  const std::string manifest1 = clitest::ReadFile(out + "/export.vntext");
  const std::string hash1 = exportField(manifest1, "hash");
  EXPECT_EQ(hash1.size(), 64u) << manifest1;
  EXPECT_FALSE(fs::exists(out + "/.vorn-export-partial"));
  // desktop-file-utils is one of the test dependencies: a missing validator is a failure,
  // not a skipped check.
  ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null"), 0) << "desktop-file-validate is needed";
  EXPECT_EQ(std::system(("desktop-file-validate " + out + "/dash.desktop").c_str()), 0);

  // Copied elsewhere, the game runs with an empty environment: no engine tree, no home.
  clitest::Dir fresh;
  const std::string copy = fresh.path + "/game";
  fs::copy(out, copy, fs::copy_options::recursive);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir("/") != 0) ::_exit(127);
    const std::string bin = copy + "/dash";
    char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("--headless"), const_cast<char*>("--frames"),
                    const_cast<char*>("120"), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("HOME="), nullptr};
    ::execve(bin.c_str(), argv, envp);
    ::_exit(127);
  }
  EXPECT_EQ(clitest::WaitLimited(pid, 120), 0);

  // The same project exported again, packed as a signed release: the same data.
  Captured keys = clitest::Exec({"release", "keygen", "--out", fresh.path + "/rel"}, p.d.path);
  ASSERT_EQ(keys.code, 0) << keys.err;
  Captured second = clitest::Exec({"export", p.root, "--release", "--engine", *engine, "--release-json", "--base-url",
                                   "https://example.org/dl/", "--key-file", fresh.path + "/rel.key", "--channel", "beta"},
                                  p.d.path, {}, 600);
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(exportField(clitest::ReadFile(out + "/export.vntext"), "hash"), hash1);
  const std::string exports = p.root + "/exports";
  EXPECT_NE(second.out.find("release: dash-0.0.0-linux-amd64.tar.gz, release.json and release.json.sig; upload them "
                            "to https://example.org/dl/\n"),
            std::string::npos)
      << second.out;
  const std::string doc = clitest::ReadFile(exports + "/release.json");
  const std::string sig = clitest::ReadFile(exports + "/release.json.sig");
  auto pub = update::ParseKey(std::string(core::strs::TrimSpace(clitest::ReadFile(fresh.path + "/rel.pub"))));
  ASSERT_TRUE(pub);
  auto rel = update::Verify(std::span(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()),
                            std::span(reinterpret_cast<const uint8_t*>(sig.data()), sig.size()), *pub);
  ASSERT_TRUE(rel) << rel.error().Text();
  EXPECT_EQ(rel->Channel, "stable");
  ASSERT_EQ(rel->Assets.size(), 1u);
  EXPECT_EQ(rel->Assets[0].URL, "https://example.org/dl/dash-0.0.0-linux-amd64.tar.gz");
  auto [sum, err] = update::Sum(exports + "/dash-0.0.0-linux-amd64.tar.gz");
  ASSERT_FALSE(err);
  EXPECT_EQ(sum.SHA256, rel->Assets[0].SHA256);
  // The archive holds the export folder under the module's name, folders first.
  clitest::Dir unpack;
  ASSERT_EQ(std::system(("tar -tzf " + exports + "/dash-0.0.0-linux-amd64.tar.gz > " + unpack.path + "/list").c_str()), 0);
  const std::string list = clitest::ReadFile(unpack.path + "/list");
  EXPECT_TRUE(list.starts_with("dash/\ndash/README.txt\ndash/dash\ndash/dash.desktop\ndash/data/\n")) << list;
  EXPECT_EQ(list.find(".vorn-export-partial"), std::string::npos);
}

TEST(ExportEndToEnd, FlagMistakesAndBothProfilesExitTwo) {
  ExportProject p;
  Captured both = clitest::Exec({"export", p.root, "--release", "--development"}, p.d.path);
  EXPECT_EQ(both.code, 2);
  EXPECT_EQ(both.err, "vorn: --release and --development cannot be used together\n");
  Captured bad = clitest::Exec({"export", p.root, "--no-such-flag"}, p.d.path);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("usage: vorn export [dir] [flags]\n\n  --target host|"), std::string::npos) << bad.err;
  Captured target = clitest::Exec({"export", p.root, "--check", "--target", "vax"}, p.d.path);
  EXPECT_EQ(target.code, 1);
  EXPECT_EQ(target.err.rfind("vorn: engine.config: unknown export target vax", 0), 0u) << target.err;
  Captured jobs = clitest::Exec({"export", p.root, "--check", "--jobs", "-2"}, p.d.path);
  EXPECT_EQ(jobs.code, 2);
  EXPECT_EQ(jobs.err, "vorn: --jobs takes a number of compilers from 1 to 1024\n");
}

// The help of the command lists every flag and target word, and the exit codes.
TEST(ExportEndToEnd, HelpListsEveryFlagAndTheTargetWords) {
  for (const char* help : {"--help", "-h"}) {
    Captured h = clitest::Exec({"export", help}, "/");
    EXPECT_EQ(h.code, 0) << help;
    EXPECT_TRUE(h.out.starts_with("usage: vorn export [dir] [flags]\n")) << h.out;
    for (const char* word : {"|web", "js, wasm and js/wasm mean web", "--release-json", "--cc compiler", "--engine dir",
                             "--jobs n", "--key-file", "exit status: 0 exported, 1 the export failed, 2 "})
      EXPECT_NE(h.out.find(word), std::string::npos) << word << " in\n" << h.out;
  }
}

// A project with native modules: the web check gives the export's answer (blocked, exit 2),
// not a warning that promises a build the export refuses.
TEST(ExportEndToEnd, TheWebCheckRefusesANativeProjectAsTheExportDoes) {
  ExportProject p;
  const std::string file = p.root + "/project.vorn";
  std::string doc = clitest::ReadFile(file);
  doc = std::regex_replace(doc, std::regex("native=false"), "native=true");
  clitest::WriteFile(file, doc);
  clitest::WriteFile(p.root + "/native/module.cpp", "// the game's native module\n");
  Captured check = clitest::Exec({"export", p.root, "--target", "web", "--check"}, p.d.path);
  EXPECT_EQ(check.code, 2) << check.out << check.err;
  EXPECT_NE(check.out.find("native/: error EXP011: native modules cannot be built for the web yet"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("export: blocked by 1 problem(s)\n"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("export check: ok"), std::string::npos);
}

}  // namespace
}  // namespace vorn::cmd
