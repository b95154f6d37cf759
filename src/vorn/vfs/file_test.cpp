#include "vorn/vfs/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vorn/vfs/osfs/osfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vfs = vorn::vfs;
namespace osfs = vorn::vfs::osfs;
using vorn::vfs::testing::TempDir;

namespace {

// Ends the test process if a read waits on something that never comes (a named pipe with
// no writer): the failure is then a quick abort instead of a test that never returns.
struct regularWatchdog {
  regularWatchdog() { ::alarm(60); }
  ~regularWatchdog() { ::alarm(0); }
};

// A folder holding one of each kind of entry a reader may meet.
struct regularKinds {
  TempDir t;
  regularKinds() {
    t.put("plain.txt", "hello");
    t.put("empty.txt", "");
    std::filesystem::create_directories(t / "folder");
    EXPECT_EQ(::mkfifo((t / "pipe.vns").c_str(), 0600), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string sock = t / "sock";
    if (sock.size() < sizeof a.sun_path) {
      std::memcpy(a.sun_path, sock.c_str(), sock.size() + 1);
      EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ::close(s);
  }
};

}  // namespace

TEST(RegularFiles, OnlyRegularFilesAreReadAndNothingWaits) {
  regularWatchdog guard;
  regularKinds k;
  struct row {
    std::string path;
    std::string text;  // the content, or the error's code
    bool ok;
  };
  const row rows[] = {
      {k.t / "plain.txt", "hello", true},
      {k.t / "empty.txt", "", true},
      {k.t / "pipe.vns", "vfs.bad_path", false},
      {k.t / "folder", "vfs.bad_path", false},
      {"/dev/null", "vfs.bad_path", false},
      {k.t / "missing.txt", "", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    auto got = vfs::ReadRegular(r.path);
    ASSERT_EQ(got.has_value(), r.ok) << (got ? "" : got.error().Text());
    if (r.ok) {
      EXPECT_EQ(*got, r.text);
    } else if (!r.text.empty()) {
      EXPECT_EQ(got.error().Code(), r.text);
      EXPECT_EQ(got.error().Msg(), r.path + " is not a regular file");
    } else {
      EXPECT_TRUE(vfs::IsMissing(got.error()));
    }
  }
  if (std::filesystem::exists(k.t / "sock")) {
    // Opening a socket fails at once (no such device): refused all the same.
    EXPECT_FALSE(vfs::ReadRegular(k.t / "sock"));
  }
  auto capped = vfs::ReadRegular(k.t / "plain.txt", 4);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().Code(), "vfs.io");
  // A descriptor handed back is blocking again.
  auto fd = vfs::OpenRegular(k.t / "plain.txt");
  ASSERT_TRUE(fd);
  EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(*fd);
}

// The engine's folder source opens project files: a named pipe among them is refused at
// once, as the source's other failures are, not waited on.
TEST(RegularFiles, FolderSourceRefusesANamedPipe) {
  regularWatchdog guard;
  regularKinds k;
  osfs::Dir d{k.t.path()};
  auto f = d.Open("pipe.vns");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Code(), "vfs.bad_path");
  auto tried = d.TryOpen("pipe.vns");
  EXPECT_FALSE(tried.File);
  EXPECT_TRUE(tried.Err);
  EXPECT_TRUE(d.Open("plain.txt").has_value());
}


// The next open of a folder removes what killed writers left there, and nothing else: not
// a live writer's file, not one just made, not other names, folders or links.
TEST(WriterTemps, AnOpenRemovesWhatDeadWritersLeftAndNothingElse) {
  TempDir t;
  const std::string dir = t.path();
  t.put(".vorn-dead.tmp", "half a file");
  t.put(".vorn-fresh.tmp", "being written");
  t.put(".vorn-note.txt", "not a temporary file");
  t.put("scene.tmp", "not a writer's name");
  t.put("target", "kept");
  std::filesystem::create_directories(t / ".vorn-dir.tmp");
  std::filesystem::create_symlink(t / "target", t / ".vorn-link.tmp");
  for (const char* old : {".vorn-dead.tmp", ".vorn-note.txt", "scene.tmp", "target", ".vorn-dir.tmp", ".vorn-link.tmp"})
    vorn::vfs::testing::WrittenAgo(t / old, 3600);

  // A writer in another process, alive, holding its file; then killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string live = t / ".vorn-live.tmp";
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    vfs::WriterTempHold hold(fd);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  vorn::vfs::testing::WrittenAgo(live, 3600);

  EXPECT_EQ(vfs::RemoveDeadWriterTemps(dir), 1);
  struct row {
    const char* name;
    bool kept;
  };
  const row rows[] = {{".vorn-dead.tmp", false}, {".vorn-fresh.tmp", true}, {".vorn-live.tmp", true},
                      {".vorn-note.txt", true},  {"scene.tmp", true},        {".vorn-dir.tmp", true},
                      {".vorn-link.tmp", true},  {"target", true}};
  for (const row& r : rows) EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(t / r.name)), r.kept) << r.name;

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(vfs::RemoveDeadWriterTemps(dir), 1) << "the killed writer's file";
  EXPECT_FALSE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(t / ".vorn-fresh.tmp"));
}

namespace {

mode_t atomicModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> atomicTempsIn(const TempDir& tmp, std::string_view dir) {
  std::vector<std::string> out;
  for (const auto& n : tmp.list(dir))
    if (n.rfind(".vorn-", 0) == 0) out.push_back(n);
  return out;
}

TEST(AtomicWrite, ModesOfNewAndReplacedFiles) {
  TempDir tmp;
  const mode_t old = ::umask(077);
  const std::string fresh = tmp / "a/b/new.txt";
  auto ok = vfs::WriteAtomic(fresh, "one");
  ::umask(old);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(tmp.get("a/b/new.txt"), "one");
  EXPECT_EQ(atomicModeOf(fresh), 0644u);  // exact, whatever the creation mask

  // A private file stays private when it is replaced; a new lock file can be made private.
  ASSERT_EQ(::chmod(fresh.c_str(), 0600), 0);
  ASSERT_TRUE(vfs::WriteAtomic(fresh, "two"));
  EXPECT_EQ(tmp.get("a/b/new.txt"), "two");
  EXPECT_EQ(atomicModeOf(fresh), 0600u);
  const std::string lock = tmp / "a/lock";
  ASSERT_TRUE(vfs::WriteAtomic(lock, "token=secret", 0600));
  EXPECT_EQ(atomicModeOf(lock), 0600u);
  ASSERT_TRUE(vfs::WriteAtomic(lock, "token=other"));
  EXPECT_EQ(atomicModeOf(lock), 0600u);
  EXPECT_TRUE(atomicTempsIn(tmp, "a/b").empty());
  EXPECT_TRUE(atomicTempsIn(tmp, "a").empty());
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir tmp;
  // The target is a folder with content: the rename fails.
  tmp.put("dir/target/keep.txt", "x");
  auto r = vfs::WriteAtomic(tmp / "dir/target", "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(tmp.get("dir/target/keep.txt"), "x");
  EXPECT_TRUE(atomicTempsIn(tmp, "dir").empty());
  // The folder cannot be made below a file.
  tmp.put("file", "x");
  EXPECT_FALSE(vfs::WriteAtomic(tmp / "file/sub/x", "data"));
  EXPECT_EQ(tmp.get("file"), "x");
}

}  // namespace
