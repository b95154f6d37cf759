/*
 * Tests the git provider in three ways. GitRepo builds real work trees in a temporary folder and
 * compares what Status, Show, Log and OpenGit answer with files and commits the test has just
 * made. FakeGit puts a shell script in git's place to produce failures, hangs and large outputs on
 * demand, and calls runGit directly. The GitParse tests feed fixed bytes to the two parsers and
 * need no process. Both fixtures remove their folder in TearDown.
 */
#include "vorn/editor/core/vcs/vcs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

namespace vorn::editor::core::vcs {
namespace {

namespace fs = std::filesystem;
using FS = FileStatus;

// Creates the parent folders and replaces the old content. The stream is a temporary, so the data
// is flushed and closed before the next statement runs git.
void vcsWrite(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// The git program of the search path.
std::string vcsTestGit() {
  // Three usual folders are tried in order; the bare name is the fallback.
  for (const auto& d : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(d) / "git")) return (fs::path(d) / "git").string();
  return "git";
}

// A temporary work tree with a home and configuration of its own, so the machine's git
// settings never reach the tests.
class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/vorn-vcs-XXXXXX";
    base_ = ::mkdtemp(tmpl);
    top_ = base_ / "tree";
    fs::create_directories(top_);
    fs::create_directories(base_ / "home");
    ::setenv("HOME", (base_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Ada", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "ada@example.org", 1);
    ::setenv("GIT_COMMITTER_NAME", "Ada", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "ada@example.org", 1);
    // Runs after the environment is set, because the child inherits it. The branch is named so
    // that a later checkout of main works whatever git's default is.
    git({"init", "-q", "-b", "main"});
  }
  void TearDown() override { fs::remove_all(base_); }

  // Goes through runGit, so the setup commands carry the same options as the provider's. With
  // mayFail set, an error is accepted, as for a merge that stops on conflicts.
  std::string git(std::vector<std::string> args, bool mayFail = false) {
    GitRun r = runGit(vcsTestGit(), top_.string(), args);
    if (!mayFail) EXPECT_FALSE(r.Err) << (r.Err ? r.Err.Text() : "");
    return r.Out;
  }
  // Fixes both dates through the environment, which makes commit times known to the test. "add -A"
  // stages deletions and new files too.
  void commit(const std::string& msg, const std::string& date) {
    ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
    ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
    git({"add", "-A"});
    git({"commit", "-q", "-m", msg});
  }

  fs::path base_, top_;
};

TEST_F(GitRepo, StatusOfAProjectInASubfolder) {
  const fs::path game = top_ / "game";
  for (const char* f : {"scenes/a.vnscene", "old.txt", "gone.txt", "both.txt", "copied.txt"})
    vcsWrite(game / f, std::string("content of ") + f + "\nwith enough lines\nfor copy detection\n");
  vcsWrite(top_ / "outside.txt", "x");
  commit("first", "2024-01-02T03:04:05Z");

  // Both branches change both.txt and add added-both.txt with different content, so the merge
  // cannot settle either file.
  git({"checkout", "-q", "-b", "other"});
  vcsWrite(game / "both.txt", "other side\n");
  vcsWrite(game / "added-both.txt", "other\n");
  commit("other side", "2024-01-03T00:00:00Z");
  git({"checkout", "-q", "main"});
  vcsWrite(game / "both.txt", "main side\n");
  vcsWrite(game / "added-both.txt", "main\n");
  commit("main side", "2024-01-04T00:00:00Z");
  git({"merge", "-q", "other"}, true);  // conflicts: UU both.txt, AA added-both.txt

  // From here one file is put into each remaining state: edited, renamed in the index, deleted on
  // disk, untracked in a new folder, and newly added. The change to outside.txt must not show up,
  // as it lies above the project.
  vcsWrite(game / "scenes/a.vnscene", "changed\n");
  git({"mv", "game/old.txt", "game/new.txt"});
  fs::remove(game / "gone.txt");
  vcsWrite(game / "fresh/deep/n.txt", "untracked\n");
  fs::copy_file(game / "copied.txt", game / "copy2.txt");
  git({"add", "game/copy2.txt"});
  vcsWrite(top_ / "outside.txt", "changed");

  auto p = OpenGit((game).string());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Name(), "git");
  // Compared in canonical form, since the temporary folder may be reached through a symbolic link.
  EXPECT_EQ(fs::canonical(p->Root()), fs::canonical(top_));
  auto st = p->Status();
  ASSERT_TRUE(st) << st.error().Text();
  const std::map<std::string, FS> want = {
      {"scenes/a.vnscene", FS::Modified}, {"new.txt", FS::Renamed},        {"gone.txt", FS::Deleted},
      {"both.txt", FS::Conflicted},       {"added-both.txt", FS::Conflicted}, {"fresh/deep/n.txt", FS::Untracked},
      {"copy2.txt", FS::Added},
  };
  EXPECT_EQ(*st, want);

  // A copy found by the repository's own setting skips its original path too.
  git({"config", "status.renames", "copies"});
  st = p->Status();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->contains("copied.txt"));
  EXPECT_FALSE(st->contains("old.txt"));
}

TEST_F(GitRepo, ShowAndLogAtRevisionsInASubfolder) {
  const fs::path f = top_ / "game" / "scenes" / "a.vnscene";
  vcsWrite(f, "one\n");
  commit("add the scene", "2024-01-02T03:04:05Z");
  // runGit returns the output untrimmed, so the newline after the hash is removed before it is
  // used as a revision.
  std::string first = git({"rev-parse", "HEAD"});
  while (!first.empty() && first.back() == '\n') first.pop_back();
  vcsWrite(f, "two\n");
  commit("change the scene\n\nbody text", "2024-02-02T03:04:05Z");
  // The file now has three contents: "one" in the first commit, "two" at HEAD and "working" on
  // disk. Each read below shows which one it took.
  vcsWrite(f, "working\n");

  auto p = OpenGit((top_ / "game").string());
  ASSERT_TRUE(p);
  // An empty revision stands for HEAD, and the leading slash is dropped before the prefix is
  // added.
  auto head = p->Show("", "/scenes/a.vnscene");
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(*head, "two\n");
  auto old = p->Show(first, "scenes/a.vnscene");
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, "one\n");
  EXPECT_EQ(*ReadWorking(f.string()), "working\n");
  EXPECT_EQ(*ReadWorking((top_ / "missing").string()), "");

  // A count of 0 becomes 50, so both commits are returned.
  auto log = p->Log("scenes/a.vnscene", 0);
  ASSERT_TRUE(log) << log.error().Text();
  ASSERT_EQ(log->size(), 2u);
  // Only the subject line is asked for; the body of the message is left out.
  EXPECT_EQ((*log)[0].Subject, "change the scene");
  EXPECT_EQ((*log)[1].Hash, first);
  EXPECT_TRUE(first.starts_with((*log)[1].Short));
  EXPECT_EQ((*log)[1].Author, "Ada");
  // 1704164645 is 2024-01-02T03:04:05Z, the date given to the first commit.
  EXPECT_EQ(std::chrono::system_clock::to_time_t((*log)[1].When), 1704164645);
  auto one = p->Log("/scenes/a.vnscene", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);

  // The file does not exist at HEAD, so git fails and its own "fatal:" text must reach the error.
  auto missing = p->Show("HEAD", "scenes/none.vnscene");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errs::Has(missing.error(), "editor.command"));
  EXPECT_TRUE(missing.error().Text().starts_with("editor.command: git show failed: fatal:")) << missing.error().Text();
}

TEST_F(GitRepo, ProjectAtTheTopAndOutsideAnyTree) {
  vcsWrite(top_ / "a.txt", "a");
  commit("first", "2024-01-02T03:04:05Z");
  vcsWrite(top_ / "a.txt", "b");
  // The file sits in an untracked folder; it must be listed itself and not as "sub/".
  vcsWrite(top_ / "sub/b.txt", "b");
  auto p = OpenGit(top_.string());
  ASSERT_TRUE(p);
  auto st = p->Status();
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, (std::map<std::string, FS>{{"a.txt", FS::Modified}, {"sub/b.txt", FS::Untracked}}));
  // This folder lies beside the work tree and not in it, so OpenGit must answer null.
  fs::create_directories(base_ / "plain");
  EXPECT_FALSE(OpenGit((base_ / "plain").string()));
}

// The repository cannot make the editor run commands or write files: its fsmonitor hook is
// ignored, and a revision that looks like an option is taken as a revision.
TEST_F(GitRepo, TheRepositoryCannotRunCommands) {
  vcsWrite(top_ / "a.txt", "a");
  commit("first", "2024-01-02T03:04:05Z");
  const fs::path marker = base_ / "ran";
  // The hook leaves a marker file, so the marker's existence shows whether git ran it.
  vcsWrite(base_ / "hook.sh", "#!/bin/sh\ntouch " + marker.string() + "\n");
  fs::permissions(base_ / "hook.sh", fs::perms::owner_all);
  git({"config", "core.fsmonitor", (base_ / "hook.sh").string()});
  auto p = OpenGit(top_.string());
  ASSERT_TRUE(p);
  vcsWrite(top_ / "a.txt", "b");
  ASSERT_TRUE(p->Status());
  EXPECT_FALSE(fs::exists(marker)) << "the fsmonitor hook ran";

  const fs::path out = base_ / "written";
  // Taken as an option, this text would make git write a file. As a revision it names nothing, so
  // the call must fail.
  auto r = p->Show("--output=" + out.string(), "a.txt");
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(out));
  // Here the text is a path after "--"; what matters is that no file appears, not what the log
  // answers.
  auto l = p->Log("--output=" + out.string(), 5);
  EXPECT_FALSE(fs::exists(out));
}

// Runs runGit against a shell script named git, which ignores its arguments and does just what the
// test's body says. Each call of script overwrites the same file, so a script must have finished
// its run before the next one is made.
class FakeGit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-fakegit-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string script(std::string_view body) {
    const fs::path p = dir_ / "git";
    vcsWrite(p, "#!/bin/sh\n" + std::string(body));
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  fs::path dir_;
};

TEST_F(FakeGit, FailuresTimeoutsAndFullPipes) {
  const std::string args[] = {"status"};
  // Both pipes are drained together: a child that fills standard error before it writes
  // its output would block on a reader of one pipe at a time.
  GitRun r = runGit(script("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero; exit 0\n"), dir_.string(), args);
  // 300000 bytes are more than the 64 KiB a Linux pipe holds by default, so the child can finish
  // only while both streams are being read. Text on standard error is no failure when the exit
  // code is 0.
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Out.size(), 300000u);

  r = runGit(script("echo '  nope  ' >&2; exit 3\n"), dir_.string(), args);
  ASSERT_TRUE(r.Err);
  // The message is trimmed, and the first argument names the command in the text.
  EXPECT_EQ(r.Err.Text(), "editor.command: git status failed: nope dir=" + dir_.string());

  r = runGit(script("exit 3\n"), dir_.string(), args);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err.Text().starts_with("editor.command: git status failed: exit status 3")) << r.Err.Text();

  // A child that hangs, with its streams closed or open, is killed and reaped.
  for (const char* body : {"exec sleep 30\n", "exec sleep 30 >/dev/null 2>&1\n"}) {
    const auto t0 = std::chrono::steady_clock::now();
    // With exec, sleep replaces the shell, so the kill reaches the process that hangs and no
    // grandchild keeps the pipes open.
    r = runGit(script(body), dir_.string(), args, std::chrono::milliseconds(200));
    ASSERT_TRUE(r.Err) << body;
    EXPECT_NE(r.Err.Text().find("killed"), std::string::npos) << r.Err.Text();
    // Well below the 30 seconds of the sleep, yet loose enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  }
  int st = 0;
  // waitpid answers -1 when the process has no children left; a child still running would give 0
  // and an unreaped one its process id.
  EXPECT_EQ(::waitpid(-1, &st, WNOHANG), -1) << "a child was left unreaped";
}

TEST(GitParse, StatusPieces) {
  using namespace std::string_literals;
  // The s suffix makes a string with its full length; as a plain C string it would end at the
  // first zero byte.
  const std::string out = " M game/a\0R  game/new\0game/old\0C  game/c2\0game/c1\0?? game/u\0UU game/x\0"
                          "AA game/y\0DD game/z\0 D game/d\0A  game/n\0M  other/q\0ab\0"s;
  // The copy is listed as Modified, "other/q" is outside the prefix, and "ab" is too short to be a
  // record.
  EXPECT_EQ(parseStatus(out, "game/"),
            (std::map<std::string, FS>{{"a", FS::Modified},
                                       {"new", FS::Renamed},
                                       {"c2", FS::Modified},
                                       {"u", FS::Untracked},
                                       {"x", FS::Conflicted},
                                       {"y", FS::Conflicted},
                                       {"z", FS::Conflicted},
                                       {"d", FS::Deleted},
                                       {"n", FS::Added}}));
}

TEST(GitParse, LogRecords) {
  // The literals are split because \x1f would take in a following hex digit, such as the A of Ann
  // or the 6 of 60. The input also holds a record with two fields and a blank one, and both must
  // be dropped.
  const auto cs = parseLog("h1\x1fs1\x1f" "Ann\x1f" "60\x1fone\x1e\nbad\x1fonly\x1e\n\x1e h2\x1fs2\x1f" "Bo\x1fnan\x1ftwo\x1e\n");
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].Subject, "one");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(cs[0].When), 60);
  EXPECT_EQ(cs[1].Hash, "h2");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(cs[1].When), 0) << "an unreadable time is the epoch";
}

}  // namespace
}  // namespace vorn::editor::core::vcs
