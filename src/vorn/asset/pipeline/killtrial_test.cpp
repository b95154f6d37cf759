// Kill trials: a child process runs source transactions, recovery, lock taking or .meta
// creation and is killed at a named step or at a random moment; afterwards every file
// holds either its whole content from before or its whole committed content, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "vorn/asset/pipeline/fixture_test.hpp"

namespace vorn::asset::pipeline::pipetest {
namespace {

namespace fs = std::filesystem;
using Content = std::optional<std::string>;

Content readOpt(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The files a generation consists of: three edited sources and one that exists in every
// other generation (created, then deleted), each with its .meta.
const std::vector<std::string> kFiles = {"assets/a.txt", "assets/b.txt", "scenes/c.txt", "assets/d.txt"};

std::map<std::string, Content> generation(int g) {
  std::map<std::string, Content> out;
  for (const auto& f : kFiles) out[f] = f + " generation " + std::to_string(g);
  if (g % 2 == 1) out["assets/d.txt"] = std::nullopt;
  return out;
}

// Runs fn in a child process that is killed by SIGKILL when fn reaches a step for which
// stop says so, or after delay (when set). Returns whether the child was killed.
template <class Fn>
bool inChild(Fn&& fn, std::optional<std::chrono::microseconds> delay) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    fn();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  (void)::read(ready[0], &c, 1);
  ::close(ready[0]);
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

// The trials' projects live on a memory file system when there is one: a kill, unlike a
// power cut, does not depend on what reached the disk, and flushing hundreds of
// transactions to a shared disk would only make the trials slow.
struct MemoryTemp {
  std::string old;
  bool had = false;
  MemoryTemp() {
    if (const char* t = std::getenv("TMPDIR")) {
      had = true;
      old = t;
    }
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  ~MemoryTemp() {
    if (had)
      ::setenv("TMPDIR", old.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

void killAt(const std::string& want, int& count, std::string_view step, std::string_view) {
  if (step == want && --count == 0) ::raise(SIGKILL);
}

struct Trials {
  MemoryTemp mem;
  Project p;
  int gen = 0;       // the generation on disk
  int committed = 0;
  int restored = 0;

  Trials() {
    for (const auto& [f, c] : generation(0))
      if (c) p.dir.put(f, *c);
    auto pl = p.Open();
    EXPECT_TRUE(pl->Scan());
    EXPECT_TRUE(pl->ImportAll());
    pl->Close();
  }

  // The edits from generation gen to the next; fail makes one source fail its import.
  std::vector<SourceEdit> edits(bool fail) const {
    auto from = generation(gen), to = generation(gen + 1);
    if (fail) to["assets/b.txt"] = "fail on import";
    std::vector<SourceEdit> out;
    for (const auto& f : kFiles) out.push_back(SourceEdit{.Path = f, .Before = from[f], .After = to[f]});
    // A deleted source takes its .meta along; a created one gets a new .meta from the
    // transaction itself.
    if (!to["assets/d.txt"])
      out.push_back(SourceEdit{.Path = "assets/d.txt.meta", .Before = readOpt(p.dir / "assets/d.txt.meta"), .After = std::nullopt});
    return out;
  }

  // Every file matches one whole generation: the one before or the one after.
  void expectWhole(int trial, bool mayAdvance) {
    auto matches = [&](int g) {
      for (const auto& [f, c] : generation(g)) {
        if (readOpt(p.dir / f) != c) return false;
        // A present source has a complete .meta beside it; an absent one none.
        auto meta = readOpt(p.dir / (f + ".meta"));
        if (c.has_value() != meta.has_value()) return false;
        if (meta && !ParseSourceMeta(*meta, f + ".meta")) return false;
      }
      return true;
    };
    if (matches(gen)) {
      ++restored;
      return;
    }
    if (mayAdvance && matches(gen + 1)) {
      ++gen;
      ++committed;
      return;
    }
    ADD_FAILURE() << "trial " << trial << ": files are neither generation " << gen << " nor " << gen + 1;
    for (const auto& f : kFiles) ADD_FAILURE() << f << " = " << readOpt(p.dir / f).value_or("<absent>");
  }

  void recover(int trial) {
    if (!p.Exists(".vorn/source-transactions/active")) return;
    auto ok = RestoreSourceRecovery(&p.proj);
    EXPECT_TRUE(ok) << "trial " << trial << ": " << ok.error().Text();
  }

  // One transaction in a child, killed at the count-th step named want (or after delay).
  void run(int trial, const std::string& want, int count, bool fail, std::optional<std::chrono::microseconds> delay) {
    auto list = edits(fail);
    inChild(
        [&] {
          auto pl = pipeline::Open(&p.proj, p.reg, nullptr);
          if (!pl) ::_exit(4);
          int left = count;
          (*pl)->SetSourceCheckpoint([&](std::string_view s, std::string_view path) { killAt(want, left, s, path); });
          (void)(*pl)->Scan();
          (void)(*pl)->ApplySources(list, false);
          (*pl)->Close();
        },
        delay);
    recover(trial);
    expectWhole(trial, !fail);
  }
};

// Each named step of a transaction, every file's publication, the commit and the
// rollback, and random moments.
TEST(PipelineKillTrials, SourceTransactions) {
  Trials t;
  struct point {
    std::string step;
    int count;
    bool fail;
  };
  std::vector<point> points{{"prepared", 1, false}, {"committed", 1, false}, {"restored", 1, true},
                            {"none", 1, false},     {"none", 1, true}};
  for (int i = 1; i <= 5; ++i) points.push_back({"published", i, i % 2 == 0});
  int trial = 0;
  for (int round = 0; round < 26; ++round)
    for (const auto& pt : points) t.run(trial++, pt.step, pt.count, pt.fail, std::nullopt);
  std::mt19937 rng(42);
  for (int i = 0; i < 250; ++i)
    t.run(trial++, "none", 1, i % 5 == 0, std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
  EXPECT_GE(trial, 500);
  EXPECT_GT(t.committed, 0);
  EXPECT_GT(t.restored, 0);
}

// Recovery itself killed at each of its steps and at random moments, then run again.
TEST(PipelineKillTrials, Recovery) {
  Trials t;
  int trial = 0;
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    auto list = t.edits(false);
    // Leave a transaction with every file published but not committed.
    inChild(
        [&] {
          auto pl = pipeline::Open(&t.p.proj, t.p.reg, nullptr);
          if (!pl) ::_exit(4);
          int pubs = 5;
          (*pl)->SetSourceCheckpoint([&](std::string_view s, std::string_view path) { killAt("published", pubs, s, path); });
          (void)(*pl)->Scan();
          (void)(*pl)->ApplySources(list, false);
        },
        std::nullopt);
    static const char* steps[] = {"recovery-validated", "recovery-restored", "restored", "none"};
    const std::string want = steps[i % 4];
    const int count = want == "recovery-restored" ? 1 + i % 3 : 1;
    std::optional<std::chrono::microseconds> delay;
    if (want == "none") delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(rng));
    inChild(
        [&] {
          int left = count;
          (void)RestoreSourceRecovery(&t.p.proj, [&](std::string_view s, std::string_view path) { killAt(want, left, s, path); });
        },
        delay);
    t.recover(trial);
    t.expectWhole(trial++, false);
  }
}

// A process killed while taking the index lock never leaves a lock nobody can take.
TEST(PipelineKillTrials, IndexLock) {
  MemoryTemp mem;
  vfs::testing::TempDir d;
  std::mt19937 rng(3);
  for (int i = 0; i < 500; ++i) {
    inChild(
        [&] {
          for (;;) AcquireIndexLock(d.path()).first();
        },
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    auto [release, owned] = AcquireIndexLock(d.path());
    EXPECT_TRUE(owned) << "trial " << i;
    release();
  }
}

// A scan killed while it writes new .meta files leaves each one whole or absent.
TEST(PipelineKillTrials, NewMetaFiles) {
  MemoryTemp mem;
  Project p;
  for (int i = 0; i < 40; ++i) p.dir.put("assets/m" + std::to_string(i) + ".txt", "x");
  std::mt19937 rng(5);
  for (int trial = 0; trial < 500; ++trial) {
    for (const auto& n : p.dir.list("assets"))
      if (n.ends_with(".meta")) fs::remove(p.dir / ("assets/" + n));
    inChild(
        [&] {
          auto pl = pipeline::Open(&p.proj, p.reg, nullptr);
          if (pl) (void)(*pl)->Scan();
        },
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 6000)(rng)));
    for (const auto& n : p.dir.list("assets")) {
      if (!n.ends_with(".meta")) continue;
      auto bytes = readOpt(p.dir / ("assets/" + n));
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(ParseSourceMeta(*bytes, n)) << "trial " << trial << ": " << n << " = " << *bytes;
    }
  }
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest
