// The built executable, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cmd/vorn/cli/testing_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// Exit code 2 stands for a usage mistake, 1 for a command that was understood but failed, and 0
// for success, with requested help on standard output instead of the error stream.
TEST(CliExec, ExitCodesAndMessages) {
  clitest::Dir d;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string errStart;
    std::string outStart = "";
  };
  // The text after start= is the folder the search began from: "." when none is given, or the
  // value of --project as typed, here "nowhere".
  const std::string notFound =
      "vorn: project.not_found: no project.vorn found in this directory or its parents start=";
  // An empty errStart or outStart matches whatever was printed, because each string starts with
  // the empty one. The --frames=many row therefore checks the exit code alone.
  const Case cases[] = {
      {{}, 2, "vorn <command> [flags]\n"},
      {{"help"}, 0, "", "vorn <command> [flags]\n"},
      {{"lint"}, 2, "unknown command \"lint\"\nvorn <command> [flags]\n"},
      {{"run", "--headless", "--frames", "1"}, 1, notFound + ".\n"},
      {{"check"}, 1, notFound + ".\n"},
      {{"--tool", "check"}, 1, notFound + ".\n"},
      {{"scene", "list"}, 1, notFound + ".\n"},
      {{"mcp", "--project", "nowhere"}, 1, notFound + "nowhere\n"},
      {{"run", "-h"}, 0, "", "Usage of run:\n"},
      {{"run", "--frames=many"}, 2, ""},
  };
  for (const auto& c : cases) {
    Captured r = clitest::Exec(c.args, d.path);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
    // The C++ runtime prints "terminate called" when an exception escapes, so this catches a crash
    // that the other expectations might not explain.
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  }
}

TEST(CliExec, RunsAProjectHeadlessForCountedFrames) {
  clitest::Dir d;
  clitest::WriteFile(d.path + "/game/project.vorn", clitest::kProjectFile);
  fs::create_directories(d.path + "/elsewhere");
  // A word after the flags is not a project folder: the project comes from the current
  // folder; the trace lands where it was asked for.
  Captured r = clitest::Exec({"run", "--headless", "--frames", "5", "--trace", d.path + "/t.json", "elsewhere"},
                             d.path + "/game");
  EXPECT_EQ(r.code, 0) << r.err;
  // traceEvents is the top-level key of the Chrome trace format, so finding it shows that a trace
  // was written and not just an empty file.
  EXPECT_NE(clitest::ReadFile(d.path + "/t.json").find("traceEvents"), std::string::npos);
  // Placed before the flags, the same kind of word is the project folder, so this run starts from
  // the parent folder.
  r = clitest::Exec({"run", "game", "--headless", "--frames", "2"}, d.path);
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(CliExec, NewCheckRunOfTheTemplate) {
  clitest::Dir d;
  Captured r = clitest::Exec({"new", "game"}, d.path);
  // The steps below need the created project, so a failure here ends the test instead of causing a
  // chain of misleading ones.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Created game (template 2d). Run: vorn edit game\n");
  r = clitest::Exec({"check", "game"}, d.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "check: ok\n");
  r = clitest::Exec({"run", "--headless", "--frames", "10"}, d.path + "/game");
  // Only this one message leads to a skip; another failure of the run still reaches the
  // expectation below and fails the test.
  if (r.code != 0 && r.err.find("main scene is not in the asset index") != std::string::npos)
    GTEST_SKIP() << "this build imports no assets, so the template's main scene cannot load";
  EXPECT_EQ(r.code, 0) << r.err;
}

// A named pipe with no writer makes an ordinary open wait for ever. Among the scripts, as
// a transaction file or named to a script command, every command refuses it at once.
TEST(CliExec, NamedPipesAreRefusedNotWaitedOn) {
  clitest::Dir d;
  ASSERT_EQ(clitest::Exec({"new", "game"}, d.path).code, 0);
  const std::string game = d.path + "/game";
  fs::create_directories(game + "/scripts");
  ASSERT_EQ(::mkfifo((game + "/scripts/stuck.vns").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((d.path + "/edit.tx").c_str(), 0600), 0);
  // The commands run inside the game folder, so ../edit.tx is the pipe made beside it. The first
  // three rows meet stuck.vns while going through the project; the last two are given a pipe by
  // name.
  const std::vector<std::string> rows[] = {
      {"check"},
      {"import"},
      {"run", "--headless", "--frames", "2"},
      {"script", "read", "scripts/stuck.vns"},
      {"scene", "apply", "scenes/main.vnscene", "--tx-file", "../edit.tx"},
  };
  for (const auto& args : rows) {
    // The 60 limits the wait, so a command that blocks on a pipe is killed and fails the test
    // instead of hanging the whole suite.
    Captured r = clitest::Exec(args, game, {}, 60);
    // A failure (1, or 2 where the scripts cannot be opened at all), not -9: killed after waiting.
    EXPECT_GT(r.code, 0) << testing::PrintToString(args) << r.out << r.err;
    // Both streams are joined because the commands may report the refusal on either one.
    EXPECT_NE((r.out + r.err).find("not a regular file"), std::string::npos) << testing::PrintToString(args) << r.out << r.err;
  }
}

TEST(CliExec, TestRunsTheProjectsScriptTests) {
  clitest::Dir d;
  clitest::WriteFile(d.path + "/game/project.vorn", clitest::kProjectFile);
  clitest::WriteFile(d.path + "/game/scripts/calc.vns", "package game\n\nfunc Add(a int, b int) int {\n\treturn a + b\n}\n");
  clitest::WriteFile(d.path + "/game/scripts/calc_test.vns",
                     "package game\n\nimport \"vorn/testing\"\n\nfunc TestAdd() {\n\ttesting.Equal(Add(1, 2), 3)\n}\n\n"
                     "func TestWrong() {\n\ttesting.EqualString(\"a\", \"b\")\n}\n");
  // After an import (which writes the scripts' .meta files) the check sees the testing
  // library the test scripts import.
  Captured r = clitest::Exec({"import", "game"}, d.path);
  EXPECT_EQ(r.code, 0) << r.err;
  r = clitest::Exec({"check", "game"}, d.path);
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  r = clitest::Exec({"test", "game"}, d.path);
  EXPECT_EQ(r.code, 1) << r.err;
  // TestAdd comes first in the file, yet the output begins with TestWrong: without -v a passing
  // test is counted but not listed.
  EXPECT_TRUE(r.out.starts_with("--- FAIL: game.TestWrong (")) << r.out;
  EXPECT_NE(r.out.find("    scripts/calc_test.vns:10: got \"a\", want \"b\" [VNS6010]\nFAIL\t1 passed, 1 failed ("),
            std::string::npos)
      << r.out;
  // The filter Add matches TestAdd and leaves out TestWrong, so the exit code turns to 0. With -v
  // the passing test is listed as well.
  r = clitest::Exec({"test", "-v", "-run", "Add"}, d.path + "/game");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("--- PASS: game.TestAdd (")) << r.out;
  EXPECT_NE(r.out.find("ok\t1 tests ("), std::string::npos) << r.out;
  // A script error stops before any test runs.
  clitest::WriteFile(d.path + "/game/scripts/calc.vns", "package game\n\nfunc Add(a int, b int) int {\n\treturn \"x\"\n}\n");
  r = clitest::Exec({"test", "game"}, d.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("scripts/calc.vns:4:"), std::string::npos) << r.err;
}

TEST(CliExec, RunPlaysTheProjectsScripts) {
  clitest::Dir d;
  Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string game = d.path + "/game";
  // Each Update moves the node by one and the message appears when x is exactly 5. From x=0 the
  // node stands at 4 after four frames and reaches 5 in the fifth, so the two runs below fall on
  // either side of that moment.
  clitest::WriteFile(game + "/scripts/game/mover.vns",
                     "package game\n\nimport \"vorn/log\"\n\nscript Mover {\n\tfunc Update(dt float) {\n"
                     "\t\tp := node.Position()\n\t\tnode.SetPosition(Vec2{p.X + 1, p.Y})\n"
                     "\t\tif node.Position().X == 5 {\n\t\t\tlog.Info(\"mover reached x=5\")\n\t\t}\n\t}\n}\n");
  // The template's sprite gets the script.
  std::string scene = clitest::ReadFile(game + "/scenes/main.vnscene");
  const std::string sprite = "component \"engine.SpriteRenderer\"";
  const size_t at = scene.find(sprite);
  // Inserting at npos would throw, so a template without the sprite component has to stop the test
  // here.
  ASSERT_NE(at, std::string::npos);
  // The position found lies after the indentation of the sprite component. The new component uses
  // that indentation, and the inserted text ends with four spaces to give the sprite its own
  // again.
  scene.insert(at, "component \"engine.Script\" version=7 {\n      script \"game.game.Mover\" { }\n    }\n    ");
  clitest::WriteFile(game + "/scenes/main.vnscene", scene);

  r = clitest::Exec({"run", "--headless", "--frames", "4"}, game);
  EXPECT_EQ(r.code, 0) << r.err;
  // The run of four frames is the counter-check: it proves that the message depends on the frames
  // played and is not logged at the start.
  EXPECT_EQ(r.err.find("mover reached x=5"), std::string::npos) << r.err;
  r = clitest::Exec({"run", "--headless", "--frames", "8"}, game);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO  [script] mover reached x=5"), std::string::npos) << r.err;
  // Repeated passes of the scripted scene hash the same.
  r = clitest::Exec({"test", "--determinism", "--frames", "10"}, game);
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("determinism: ok, 10 frames"), std::string::npos) << r.out;
}

// A headless run plays game time, a sixtieth of a second per frame whatever the machine:
// after 120 frames a falling body has had two seconds of fixed steps and gravity.
TEST(CliExec, AHeadlessRunPlaysASixtiethOfASecondPerFrame) {
  clitest::Dir d;
  Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string game = d.path + "/game";
  // The message needs all three conditions in frame 120 itself: enough fixed steps, and a y above
  // 10, which grows as the body falls. At 60 steps a second two seconds give 120 steps, so the
  // bound of 110 leaves some slack.
  clitest::WriteFile(game + "/scripts/game/faller.vns",
                     "package game\n\nimport \"vorn/log\"\n\nscript Faller {\n\tvar fixed int\n\tvar frames int\n"
                     "\tfunc FixedUpdate(dt float) {\n\t\tfixed++\n\t}\n"
                     "\tfunc Update(dt float) {\n\t\tframes++\n\t\tif frames == 120 && fixed >= 110 && "
                     "node.Position().Y > 10 {\n\t\t\tlog.Info(\"fell for two seconds\")\n\t\t}\n\t}\n}\n");
  clitest::AddToMainScene(game,
                          "  node \"a0000000000000000000000000000021\" name=\"Faller\" enabled=true layers=1 {\n"
                          "    component \"physics.Body2D\" version=1 {\n      type=dynamic\n    }\n"
                          "    component \"physics.CircleCollider2D\" version=1 {\n      radius=0.5\n    }\n"
                          "    component \"engine.Script\" version=7 {\n      script \"game.game.Faller\" { }\n    }\n"
                          "  }\n");
  // 120 frames are just enough, since the script tests its conditions only when its own counter
  // equals 120.
  r = clitest::Exec({"run", "--headless", "--frames", "120"}, game);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO  [script] fell for two seconds"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorn::cmd
