/*
 * Exercises the boot log, the profile paths and the player file store on real files, with a fresh
 * temporary folder for each test. The boot log's state belongs to the whole process, so the
 * fixture switches it off before its folder goes. The fatal path ends its process, so it runs in a
 * child, and the parent then reads the log the child left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace pf = vorn::platform;
namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/vorn-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Switching the log off first closes its file before the folder is removed and keeps an open log
  // from reaching the next test.
  void TearDown() override {
    (void)pf::StartBoot("", {});
    fs::remove_all(dir);
  }
  // Works on a log that is still open, since its lines go straight to the descriptor without a
  // buffer in the program. A file that cannot be opened reads as "".
  std::string read(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir;
};

using BootLog = TempDir;
using PlayerFiles = TempDir;

}  // namespace

// Takes one log through its life: lines, rotation, a name without ".log", switching off and a
// failed start. The steps build on each other, so their order matters.
TEST_F(BootLog, LinesAndPreviousRun) {
  const std::string path = dir + "/logs/deep/boot.log";
  ASSERT_TRUE(pf::StartBoot(path, {"vorn 1.0"}));
  pf::Boot("gl", "4.5 (llvmpipe)");
  const std::string first = read(path);
  // regex_match has to cover the whole text, so an extra line or a missing final newline fails
  // too.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d start: vorn 1\.0\n)"
                                                 R"(\d\d:\d\d:\d\d\.\d\d\d gl: 4\.5 \(llvmpipe\)\n)")))
      << first;
  EXPECT_EQ(pf::BootPath(), path);
  EXPECT_EQ(pf::FatalText("Vorn", "no GPU"), "Vorn cannot start: no GPU\n\nDetails: " + path);

  ASSERT_TRUE(pf::StartBoot(path, {}));
  EXPECT_EQ(read(dir + "/logs/deep/boot.prev.log"), first);
  EXPECT_EQ(read(path), "");

  const std::string run = dir + "/run";
  // The unnamed stream is closed at the end of this statement, so "old" is on disk before
  // StartBoot renames the file.
  std::ofstream(run) << "old";
  ASSERT_TRUE(pf::StartBoot(run, {}));
  EXPECT_EQ(read(dir + "/run.prev.log"), "old");

  ASSERT_TRUE(pf::StartBoot("", {}));
  EXPECT_EQ(pf::BootPath(), "");
  pf::Boot("x", "y");  // nothing open: nothing written
  // The StartBoot above created this file empty, so a stray line from Boot would show here.
  EXPECT_EQ(read(run), "");
  EXPECT_EQ(pf::FatalText("Vorn", "r"), "Vorn cannot start: r");

  // A plain file stands where the folder should be: mkdir answers EEXIST, which mkdirAll lets
  // pass, and its stat then gives ENOTDIR.
  std::ofstream(dir + "/file") << "x";
  EXPECT_FALSE(pf::StartBoot(dir + "/file/boot.log", {}));
  EXPECT_EQ(pf::BootPath(), "");
}

// EXPECT_EXIT runs the block in a child process, so the log opened there is not open in the
// parent; the two share just the file.
TEST_F(BootLog, RecoverFatalEndsWithStatusTwo) {
  const std::string path = dir + "/boot.log";
  EXPECT_EXIT(
      {
        (void)pf::StartBoot(path, {});
        pf::RecoverFatal("Vorn", [] { throw vorn::core::errs::Panic("window exploded"); });
      },
      ::testing::ExitedWithCode(2), "Vorn cannot start: window exploded\n\nDetails: .*boot.log");
  const std::string log = read(path);
  EXPECT_NE(log.find(" panic: window exploded\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" stack: "), std::string::npos) << log;

  // This call runs in the test process itself, so it also shows that a normal return does not end
  // the process.
  bool ran = false;
  pf::RecoverFatal("Vorn", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(PlayerFiles, ProfilePaths) {
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // want is the folder on success and the full error text on failure, so one comparison serves
  // both.
  struct Case {
    std::string module, profile, want;
  };
  // A module may contain a slash as long as it stays below the config folder, while a profile is a
  // single path segment: "studio/game" passes as a module and "a/b" fails as a profile.
  const std::vector<Case> cases = {
      {"game", "", dir + "/vorn/game/profiles/default"},
      {"game", "Player_2-b", dir + "/vorn/game/profiles/Player_2-b"},
      {"game", "two words", "platform.config: profile name may use letters, digits, - and _ profile=two words"},
      {"game", "../../etc", "platform.config: profile name may use letters, digits, - and _ profile=../../etc"},
      {"game", "a/b", "platform.config: profile name may use letters, digits, - and _ profile=a/b"},
      {"studio/game", "p", dir + "/vorn/studio/game/profiles/p"},
      {"../..", "p", "platform.config: module name leaves the user config directory module=../.."},
  };
  for (const Case& c : cases) {
    auto got = pf::ProfileDir(c.module, c.profile);
    EXPECT_EQ(got ? *got : got.error().Text(), c.want) << c.module << " " << c.profile;
  }
  EXPECT_EQ(*pf::ProfilePath("game", ""), dir + "/vorn/game/profiles/default/settings.vntext");

  // Copied into a string because the pointer from getenv may not survive unsetenv; HOME is put
  // back below for whatever runs later in this process.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  auto none = pf::ProfileDir("game", "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Msg(), "there is no user config directory");
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);

  auto missing = pf::ReadProfile(dir + "/nothing/settings.vntext");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  EXPECT_FALSE(pf::ReadProfile(dir));  // a folder is not a missing file
}

TEST_F(PlayerFiles, AtomicWritesAndListing) {
  pf::OSFiles files;
  // The saves folder does not exist yet, so the first write has to create it.
  const std::string target = dir + "/saves/slot.vntext";
  const std::vector<uint8_t> data = {'h', 'i'};
  ASSERT_TRUE(files.WriteFile(target, data));
  EXPECT_EQ(*files.ReadFile(target), data);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(files.WriteFile(dir + "/saves/a.vntext", {}));
  ASSERT_TRUE(fs::create_directory(dir + "/saves/sub"));
  auto list = files.List(dir + "/saves");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // The expected order is by name: "a.vntext", "slot.vntext", "sub".
  EXPECT_EQ((*list)[0].Name, "a.vntext");
  EXPECT_EQ((*list)[1].Name, "slot.vntext");
  EXPECT_EQ((*list)[1].Size, 2);
  EXPECT_TRUE((*list)[2].Dir);
  EXPECT_EQ(files.Stat(target)->Name, "slot.vntext");

  // A rename onto a folder fails: the temporary file goes, the folder stays.
  EXPECT_FALSE(files.WriteFile(dir + "/saves/sub", data));
  for (const auto& e : fs::directory_iterator(dir + "/saves")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".vorn-")) << e.path();
  }
  EXPECT_TRUE(fs::is_directory(dir + "/saves/sub"));

  // A missing folder is an error, while an existing empty one succeeds with no entries.
  EXPECT_FALSE(files.List(dir + "/missing"));
  ASSERT_TRUE(fs::create_directory(dir + "/empty"));
  EXPECT_TRUE(files.List(dir + "/empty")->empty());
  ASSERT_TRUE(files.Remove(target));
  EXPECT_FALSE(files.Stat(target));
  // Removing the same path a second time is an error, not a quiet success.
  EXPECT_FALSE(files.Remove(target));
}

// A game killed while it saves leaves the store's temporary file: the next listing or
// write of that folder removes those no live writer holds, and nothing else.
TEST_F(PlayerFiles, KilledWritersLeftoversGoAtTheNextOpen) {
  const std::string saves = dir + "/saves";
  fs::create_directories(saves);
  // An old file gets its time set back so it looks abandoned; a fresh one could still belong to a
  // running writer.
  auto put = [&](const std::string& name, bool old) {
    std::ofstream(saves + "/" + name) << "x";
    if (old) vorn::vfs::testing::WrittenAgo(saves + "/" + name, 600);
  };
  // The four files differ in one respect each: old with a six-character suffix, the same shape but
  // fresh, old with a five-character suffix, and an old save. The first alone is missing from the
  // expected list.
  put(".vorn-Ab3dE9", true);
  put(".vorn-Zz0000", false);
  put(".vorn-short", true);
  put("slot.vnsave", true);
  pf::OSFiles files;
  auto list = files.List(saves);
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& e : *list) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{".vorn-Zz0000", ".vorn-short", "slot.vnsave"}));
}
