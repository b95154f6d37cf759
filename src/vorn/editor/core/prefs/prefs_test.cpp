/*
 * Checks preference files end to end: what loading gives for missing or odd input, how values are
 * read and written, and how updates share one file. The value cases go through decode, which wraps
 * a body in a prefs block and expects no error, while the file cases work in a TempDir of their
 * own. The last test forks a second process, so that two writers really compete for the same file.
 */
#include "vorn/editor/core/prefs/prefs.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::editor::core::prefs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A scratch folder holding one test's preferences file. It is emptied on creation as well as at
// the end, so files left by a crashed run cannot change a result. Tests that use the same name
// share the folder, so each needs its own.
struct TempDir {
  fs::path path;
  explicit TempDir(const char* name) : path(fs::path(::testing::TempDir()) / name) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string str() const { return path.string(); }
  void write(std::string_view text) const { std::ofstream(path / "prefs.vntext") << text; }
  // A file that cannot be opened reads as an empty string, because the stream then has nothing to
  // copy.
  std::string read() const {
    std::ifstream in(path / "prefs.vntext");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// The error check here covers each table case below: an unusable value must fall back quietly and
// not fail the document.
Prefs decode(std::string_view body) {
  auto got = Decode("prefs {\n" + std::string(body) + "\n}\n");
  EXPECT_FALSE(got.Err) << got.Err.Text();
  return got.Value;
}

TEST(Prefs, MissingFileAndEmptyFolderGiveDefaults) {
  TempDir d("prefs-missing");
  auto got = Load(d.str());
  EXPECT_FALSE(got.Err);
  EXPECT_EQ(got.Value, Default());
  EXPECT_EQ(got.Value.Language, "auto");
  EXPECT_EQ(got.Value.AgentResume, 30);
  EXPECT_EQ(got.Value.AgentBudgets, (Budgets{200, 8, 10, 400}));
  EXPECT_EQ(got.Value.Updates.Mode, "auto");
  EXPECT_TRUE(Save("", Default()));
  EXPECT_FALSE(Load("").Err);
}

// Negative numbers are raised to 0, while a value of the wrong kind leaves the default: 150.0 is
// no integer, so TreeNodes stays 200, and 1 is no boolean, so AgentFollow stays false.
TEST(Prefs, FieldReading) {
  struct Case {
    std::string body;
    std::function<bool(const Prefs&)> check;
  } cases[] = {
      {R"(theme="dark")", [](const Prefs& p) { return p.Theme == ui::theme::ModeDark; }},
      {"theme=Dark", [](const Prefs& p) { return p.Theme == ui::theme::ModeDark; }},
      {"theme=Sepia", [](const Prefs& p) { return p.Theme == ui::theme::ModeSystem; }},
      {R"(language="")", [](const Prefs& p) { return p.Language == "auto"; }},
      {"language=de", [](const Prefs& p) { return p.Language == "de"; }},
      {"agentTreeNodes=-5", [](const Prefs& p) { return p.AgentBudgets.TreeNodes == 0; }},
      {"agentTreeNodes=150.0", [](const Prefs& p) { return p.AgentBudgets.TreeNodes == 200; }},
      {"agentResume=-1", [](const Prefs& p) { return p.AgentResume == 0; }},
      {"agentResume=12.5", [](const Prefs& p) { return p.AgentResume == 12.5; }},
      {"agentFollow=1", [](const Prefs& p) { return !p.AgentFollow; }},
      {"updates {\n mode=sometimes\n channel=Nightly\n}", [](const Prefs& p) {
         // Theme names match in either case, but "Nightly" with a capital is not a known channel
         // and gives "stable".
         return p.Updates.Mode == "auto" && p.Updates.Channel == "stable";
       }},
      {"updates {\n mode=\"off\"\n skipped=[\"1.2\", \"\", \"1.3\"]\n}", [](const Prefs& p) {
         // The empty entry is dropped and the others keep their order.
         return p.Updates.Mode == "off" && p.Updates.Skipped == std::vector<std::string>{"1.2", "1.3"};
       }},
      {"updates {\n checked=\"2026-03-01T10:00:00.5+02:00\"\n}", [](const Prefs& p) {
         // 10:00:00.5 at +02:00 is 08:00:00.5 UTC, and the half second is cut because LastCheck
         // counts whole seconds.
         return p.Updates.LastCheck == sys_days(2026y / 3 / 1) + 8h;
       }},
      {"updates {\n checked=\"yesterday\"\n}", [](const Prefs& p) { return !p.Updates.LastCheck; }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check(decode(c.body))) << c.body;
  // A document without a prefs block is not an error and yields the defaults.
  auto other = Decode("editor {\n theme=Dark\n}\n");
  EXPECT_FALSE(other.Err);
  EXPECT_EQ(other.Value, Default());
}

TEST(Prefs, WritingAndRoundTrip) {
  Prefs p = Default();
  p.Language = "";
  const std::string text = Encode(p);
  EXPECT_NE(text.find("language=auto"), std::string::npos) << text;
  // The newline is part of the search, so "30.0" or "30.5" would fail it.
  EXPECT_NE(text.find("agentResume=30\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("checked"), std::string::npos) << text;

  p.Theme = ui::theme::ModeLight;
  p.Language = "ru";
  p.ProxyConfirm = true;
  p.AgentBudgets.DocResults = 3;
  p.Updates = {"ask", "nightly", {"2.0"}, sys_days(2025y / 12 / 31) + 23h + 59min + 58s};
  // The fields set above differ from their defaults, so one lost in writing or reading would come
  // back as the default and break the equality.
  auto back = Decode(Encode(p));
  EXPECT_FALSE(back.Err);
  EXPECT_EQ(back.Value, p) << Encode(p);
  EXPECT_NE(Encode(p).find("checked=\"2025-12-31T23:59:58Z\""), std::string::npos);
}

TEST(Prefs, UpdateChangesOnlyItsOwnKeys) {
  TempDir d("prefs-update");
  // Another writer's keys and blocks, unknown to this version, survive.
  d.write("prefs version=1 {\n theme=Dark\n futureKey=7\n updates {\n mode=ask\n }\n plugin {\n x=1\n }\n}\n");
  // The writer changes the language only: the theme it never read stays as the file has it.
  ASSERT_TRUE(Update(d.str(), [](Prefs& p) { p.Language = "fr"; }));
  auto now = Load(d.str()).Value;
  EXPECT_EQ(now.Theme, ui::theme::ModeDark);
  EXPECT_EQ(now.Language, "fr");
  EXPECT_EQ(now.Updates.Mode, "ask");
  const std::string text = d.read();
  EXPECT_NE(text.find("futureKey=7"), std::string::npos) << text;
  EXPECT_NE(text.find("plugin"), std::string::npos) << text;

  // A file that does not parse is left alone.
  d.write("prefs {");
  // The missing brace makes the parse fail, and the file must then stay byte for byte as it was.
  EXPECT_FALSE(Update(d.str(), [](Prefs& p) { p.AgentFollow = true; }));
  EXPECT_EQ(d.read(), "prefs {");
}

TEST(Prefs, ConcurrentWritersKeepEachOthersChanges) {
  TempDir d("prefs-race");
  ASSERT_TRUE(Save(d.str(), Default()));
  // Two processes each change their own key many times; the lock keeps every write based
  // on the file as it was just before.
  constexpr int kRounds = 40;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so neither the test framework's teardown nor TempDir's
  // destructor runs in it; the destructor would delete the folder while the parent still writes
  // there.
  if (child == 0) {
    for (int i = 1; i <= kRounds; ++i)
      if (!Update(d.str(), [i](Prefs& p) { p.AgentBudgets.TreeDepth = i; })) _exit(1);
    _exit(0);
  }
  for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(Update(d.str(), [i](Prefs& p) { p.AgentBudgets.ScriptLines = i; }));
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code is how the child reports a failed update, since an expectation failing in its
  // own memory would not reach the parent.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto got = Load(d.str()).Value;
  // Both keys must end at 40: a write based on a stale copy could put back an older number of the
  // other process.
  EXPECT_EQ(got.AgentBudgets.TreeDepth, kRounds);
  EXPECT_EQ(got.AgentBudgets.ScriptLines, kRounds);
}

}  // namespace
}  // namespace vorn::editor::core::prefs
