// A game killed at random points while it writes its slots: every slot left behind loads
// and holds one whole save, never parts of two. The writer is this test executable run
// again as a child, selecting the writing test by name.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "vorn/modules/savegame/fixture_test.hpp"
#include "vorn/scene/store.hpp"

extern char** environ;

namespace vorn::modules::savegame::testing {
namespace {

namespace vntext = vorn::format::vntext;
constexpr int kPad = 40;

// Each save stores its number three times: a global, the padding's length and the
// Player's x position. A slot that mixed two saves would disagree with itself.
TEST(SaveKill, ChildWritesTwoHundredSaves) {
  const char* dir = ::getenv("VORN_SAVE_KILL_DIR");
  if (!dir) GTEST_SKIP() << "run as the child of SaveKill.EverySlotHoldsOneWholeSave";
  Game g;
  g.storeDir = dir;
  g.build = [](scene::Scene& s) {
    const H p = s.CreateWithID(s.Root(), "Player", *core::ids::ParseNodeID(std::string(31, '1') + "2"));
    scene::Add<Persist>(s, p);
  };
  ASSERT_NO_FATAL_FAILURE(g.Open());
  for (int i = 1; i <= 100; ++i) {
    g.save->SetGlobal("n", vntext::Int(i));
    g.save->SetGlobal("pad", vntext::String(std::string(size_t(i) * kPad, 'x')));
    g.s().SetPosition(g.find("Player"), {float(i), 0});
    ASSERT_TRUE(g.svc().Save("a"));
    ASSERT_TRUE(g.svc().Save("b"));
    ASSERT_NO_FATAL_FAILURE(g.Settle(2));
  }
}

TEST(SaveKill, EverySlotHoldsOneWholeSave) {
  std::string t = (std::filesystem::temp_directory_path() / "vorn-kill-XXXXXX").string();
  const std::string dir = ::mkdtemp(t.data());
  std::mt19937 rng(std::random_device{}());
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string filter = "--gtest_filter=SaveKill.ChildWritesTwoHundredSaves";
  std::string env = "VORN_SAVE_KILL_DIR=" + dir;
  std::vector<char*> envp{env.data()};
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  save::Store st(dir, std::make_shared<platform::OSFiles>());
  int seen = 0;
  for (int trial = 0; trial < 8; ++trial) {
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&pid, exe, &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The last trial runs to the end.
    if (trial < 7) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 900)(rng)));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (trial == 7) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const char* slot : {"a", "b"}) {
      if (!st.Exists(slot)) continue;
      seen++;
      auto d = st.Load(slot);
      ASSERT_TRUE(d) << "trial " << trial << " slot " << slot << ": " << d.error().Text();
      int64_t num = -1;
      size_t pad = 0;
      for (const auto& f : d->Global) {
        if (f.Name == "n") num = f.Value.Int();
        if (f.Name == "pad") pad = f.Value.Str().size();
      }
      ASSERT_GE(num, 1) << slot;
      EXPECT_EQ(pad, size_t(num) * kPad) << slot;
      ASSERT_EQ(d->Nodes.size(), 1u);
      save::Reader r(&d->Nodes[0], nullptr);
      EXPECT_EQ(r.Block("transform", "").Vec2("position", {}).X, float(num)) << slot;
    }
  }
  EXPECT_GT(seen, 0) << "no trial wrote a slot";
  // The killed writers' temporary files go when the folder is next opened, once they have
  // not been written for two seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  (void)st.List();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".vorn-")) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " temporary files left, the first " << (left.empty() ? "" : left[0]);
  auto last = st.Load("a");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Global[0].Value.Int(), 100) << "the uninterrupted run ends with its last save";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::modules::savegame::testing
