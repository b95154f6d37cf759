/*
 * Tests the opener with a shell script in place of the desktop program, and the pickers with a
 * fake dialog provider. The script records its arguments in a file that the test waits for, since
 * Open returns before the opener has finished. The fake provider keeps the completion, so the test
 * itself decides what the user chose.
 */
#include "vorn/editor/core/sysopen/sysopen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vorn::editor::core::sysopen {
namespace {

// A stand-in opener that writes its arguments, one a line, into a file.
struct FakeOpener {
  // The process id keeps test processes that run at the same time apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorn-open-" + std::to_string(::getpid()));
  std::string saved = OpenerProgram;
  FakeOpener() {
    std::filesystem::create_directories(dir);
    std::ofstream s(dir / "opener");
    // The list is written to out.tmp and then renamed, so once "out" exists it is complete.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "out.tmp").string() << "\"\nmv \""
      << (dir / "out.tmp").string() << "\" \"" << (dir / "out").string() << "\"\n";
    // Must be closed before the script is started: the text has to reach the file, and Linux
    // refuses to run a file that is open for writing.
    s.close();
    std::filesystem::permissions(dir / "opener", std::filesystem::perms::owner_all);
    OpenerProgram = (dir / "opener").string();
  }
  ~FakeOpener() {
    OpenerProgram = saved;
    std::filesystem::remove_all(dir);
  }
  // Waits up to 500 times 10 ms, about 5 seconds, for the script's result. Removing the file
  // afterwards makes the next call wait for its own result instead of reading this one.
  std::string args() {
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "out"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "out");
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(dir / "out");
    return ss.str();
  }
};

TEST(SysOpen, OneArgumentNoShell) {
  FakeOpener o;
  struct Case {
    bool reveal;
    std::string in, want;
  } cases[] = {
      {false, "https://example.com/a?b=1&c=$(x) y", "https://example.com/a?b=1&c=$(x) y\n"},
      {true, "/a/b/c.txt", "/a/b\n"},
      {true, "c.txt", ".\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.reveal ? Reveal(c.in) : Open(c.in));
    EXPECT_EQ(o.args(), c.want) << c.in;
  }
  // A program that does not exist must make Open itself return the error.
  OpenerProgram = (o.dir / "no-such-opener").string();
  EXPECT_FALSE(Open("x"));
  EXPECT_EQ(RevealLabel(), "Show in Files");
}

class FakeWindowDialogs : public platform::FileDialogs {
 public:
  platform::Status ShowFileDialog(const platform::FileDialog& d, platform::DialogCompletion done) override {
    last = d;
    pending = std::move(done);
    return {};
  }
  platform::FileDialog last;
  platform::DialogCompletion pending;
};

TEST(SysOpen, PickerCallsBackOnlyForAChoice) {
  EXPECT_EQ(Picker(nullptr, platform::DialogKind::OpenFolder, "", ""), nullptr);
  FakeWindowDialogs w;
  auto pick = PickerOn(&w, platform::DialogKind::OpenFile, "Projects", "vorn");
  ASSERT_NE(pick, nullptr);
  std::vector<std::string> got;
  // A real choice, a choice with an empty path and a cancelled dialog; only the first may reach
  // the callback.
  for (auto [path, picked] : {std::pair{std::string("/p/project.vorn"), true}, {std::string(""), true},
                              {std::string("/x"), false}}) {
    pick("/start", [&](std::string_view p) { got.emplace_back(p); });
    EXPECT_EQ(w.last.Start, "/start");
    EXPECT_EQ(w.last.Filter, "Projects");
    EXPECT_EQ(w.last.Pattern, "vorn");
    // Plays the user's answer, after the picker has already returned.
    w.pending(path, picked);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"/p/project.vorn"})) << "an empty or cancelled choice calls nothing";
}

}  // namespace
}  // namespace vorn::editor::core::sysopen
