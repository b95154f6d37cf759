// A project with a native module, end to end through the built executable: it is built
// once and reused, and "vorn run" supervises its program in a window under a private Xvfb:
// editing the native source rebuilds it, the game saves its scene and the new build
// starts from it, and an interrupt ends the supervision with 130.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// The command lines of the processes whose parent is pid.
std::vector<std::string> ChildCommands(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string stat = clitest::ReadFile(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != pid) continue;
    std::string cmd = clitest::ReadFile(e.path().string() + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    out.push_back(cmd);
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(NativeProjectEndToEnd, BuildsOnceAndRunsSupervisedWithRebuildsAndAnInterrupt) {
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::Dir d;
  const std::string game = d.path + "/game";
  Captured made = clitest::Exec({"new", game, "--native", "--engine", *engine}, d.path);
  ASSERT_EQ(made.code, 0) << made.err;

  Captured b1 = clitest::Exec({"build", game}, d.path);
  ASSERT_EQ(b1.code, 0) << b1.err;
  const std::string exe = std::string(core::strs::TrimSpace(b1.out));
  ASSERT_TRUE(fs::exists(exe)) << b1.out;
  const auto built = fs::last_write_time(exe);
  // The same inputs: the same program, and no compiler is started.
  Captured b2 = clitest::Exec({"build", game}, d.path, {{"PATH", "/nonexistent"}});
  ASSERT_EQ(b2.code, 0) << b2.err;
  EXPECT_EQ(b2.out, b1.out);
  EXPECT_EQ(fs::last_write_time(exe), built);

  // The supervised run in a window.
  clitest::Dir home;
  const std::string outPath = home.path + "/out", errPath = home.path + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    clitest::ExecChild({"run", game}, d.path, home.path, ::open("/dev/null", O_RDONLY), outPath, errPath);
  }
  auto gameChild = [&](bool restored) {
    for (const std::string& c : ChildCommands(pid))
      if (c.find("/game --supervised") != std::string::npos &&
          (c.find("--scene " + game + "/.vorn/run-state.vnscene") != std::string::npos) == restored)
        return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil([&] { return gameChild(false); }, 60)) << clitest::ReadFile(errPath);
  EXPECT_TRUE(WaitUntil([&] { return clitest::ReadFile(errPath).find("vorn started") != std::string::npos; }, 60))
      << clitest::ReadFile(errPath);

  const std::string src = game + "/native/module.cpp";
  clitest::WriteFile(src, clitest::ReadFile(src) + "\n// changed while the game runs\n");
  EXPECT_TRUE(WaitUntil(
      [&] { return clitest::ReadFile(errPath).find("vorn: game restarted with the new build") != std::string::npos; },
      120))
      << clitest::ReadFile(errPath);
  const std::string err = clitest::ReadFile(errPath);
  EXPECT_NE(err.find("vorn: native sources changed, rebuilding\n"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(game + "/.vorn/run-state.vnscene")) << "the old game saved its scene";
  EXPECT_TRUE(WaitUntil([&] { return gameChild(true); }, 30)) << "the new game starts from it";

  ::kill(pid, SIGINT);
  EXPECT_EQ(clitest::WaitLimited(pid, 30), 130) << clitest::ReadFile(errPath);
  EXPECT_TRUE(ChildCommands(pid).empty());
  // At most three builds remain: the current one and the two newest others.
  int builds = 0;
  for (const auto& e : fs::directory_iterator(game + "/.vorn/build"))
    builds += e.is_directory() && e.path().filename().string().size() == 16;
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace vorn::cmd
