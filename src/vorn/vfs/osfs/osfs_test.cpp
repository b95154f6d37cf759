/*
 * Runs the folder source on real temporary folders and checks both the returned values and what
 * remains on disk or open in the process. Writes are followed by a look at content, permission
 * bits and folder listings, since a leftover temporary file would show up only there. The helpers
 * read the error's path field, count descriptors through /proc and drain a file to its end. One
 * test changes a limit and a signal handler of the whole process and has to restore both before it
 * asserts anything.
 */
#include "vorn/vfs/osfs/osfs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "vorn/vfs/tempdir_test.hpp"

namespace errs = vorn::core::errs;
namespace vfs = vorn::vfs;
namespace osfs = vorn::vfs::osfs;
using vorn::vfs::testing::bytes;
using vorn::vfs::testing::TempDir;

namespace {

// Looks only at the error's own node, not at its causes. The bracketed texts make a failed
// comparison tell a wrong kind of error from a missing field.
std::string fieldPath(const errs::Error& e) {
  auto* c = dynamic_cast<errs::Coded*>(e.node().get());
  if (!c) return "<not coded>";
  for (const auto& f : c->Fields)
    if (f.Key == "path") return f.Val.str();
  return "<no path>";
}

// The listing itself holds a descriptor open while it counts, so only the difference between two
// calls means something.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The mask drops the file type and keeps the permission and special bits. EXPECT is used because
// ASSERT cannot return from a function with a result; after a failed stat the zeroed struct gives
// 0.
mode_t modeOf(const std::string& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The three-byte buffer forces several reads for longer content. Any error ends the loop, but one
// other than end of data also fails the test.
std::string readAll(vfs::File& f) {
  std::string out;
  uint8_t buf[3];
  for (;;) {
    auto n = f.Read(buf);
    if (!n) {
      EXPECT_TRUE(vfs::Is(n.error(), vfs::EndOfData())) << n.error().Text();
      return out;
    }
    out.append(reinterpret_cast<char*>(buf), *n);
  }
}

TEST(Dir, OpenReadsSeeksAndKeepsTheSizeSeenAtOpen) {
  TempDir t;
  t.put("a/b.txt", "hello world");
  osfs::Dir d{t.path()};
  EXPECT_EQ(d.Full("a/b.txt"), t / "a/b.txt");

  auto f = d.Open("a/b.txt");
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(f->Size(), 11);
  // Rewrites the same file in place, so the open descriptor sees the new 18 bytes while Size()
  // keeps the 11 recorded at opening.
  t.put("a/b.txt", "hello world, grown");
  EXPECT_EQ(f->Size(), 11);
  auto pos = f->Seek(6, vfs::SeekStart);
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, 6);
  // Reading goes past the recorded size, because Read asks the system and does not consult Size().
  EXPECT_EQ(readAll(*f), "world, grown");
  // The system measures from the current end: 18 - 5 = 13.
  EXPECT_EQ(*f->Seek(-5, vfs::SeekEnd), 13);
  EXPECT_FALSE(f->Seek(0, 7));

  EXPECT_TRUE(f->Close());
  auto again = f->Close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), vfs::Invalid());
}

TEST(Dir, OpenMissingIsNotFoundWithTheSystemErrorAsCause) {
  TempDir t;
  osfs::Dir d{t.path()};
  auto f = d.Open("a/missing.txt");
  ASSERT_FALSE(f);
  const errs::Error& e = f.error();
  EXPECT_EQ(e.Code(), "vfs.not_found");
  EXPECT_EQ(e.Msg(), "file not found");
  EXPECT_EQ(fieldPath(e), "a/missing.txt");
  auto* os = e.As<vfs::OSError>();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->Errno, ENOENT);
  // The relative path belongs to the outer error and the full system path to its cause, which
  // follows after the colon.
  EXPECT_EQ(e.Text(), "vfs.not_found: file not found path=a/missing.txt: open " + (t / "a/missing.txt") +
                          ": No such file or directory");
}

TEST(Dir, OpenFolderIsNotFoundAndLeavesNoHandle) {
  TempDir t;
  t.put("sub/x", "x");
  osfs::Dir d{t.path()};
  size_t before = openDescriptors();
  auto f = d.Open("sub");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Code(), "vfs.not_found");
  EXPECT_EQ(f.error().Msg(), "path is a directory");
  EXPECT_EQ(fieldPath(f.error()), "sub");
  // Opening a folder for reading succeeds at the system level, and only the later status check
  // reveals it, so that descriptor must be closed on the way out.
  EXPECT_EQ(openDescriptors(), before);
}

TEST(Dir, ExistsForFilesAndFolders) {
  TempDir t;
  t.put("sub/x.txt", "x");
  osfs::Dir d{t.path()};
  EXPECT_TRUE(d.Exists("sub"));
  EXPECT_TRUE(d.Exists("sub/x.txt"));
  EXPECT_FALSE(d.Exists("sub/y.txt"));
  // A file used as a folder makes the status call fail for another reason than a missing name, and
  // Exists answers false all the same.
  EXPECT_FALSE(d.Exists("sub/x.txt/z"));
}

TEST(Dir, PathsThatLeaveTheRootAreRefused) {
  TempDir t;
  // A real file next to the root: if a path got out, the open would succeed instead of failing
  // merely because nothing is there.
  t.put("outside.txt", "secret");
  t.put("root/inside.txt", "ok");
  osfs::Dir d{t / "root"};
  struct Case {
    std::string rel;
    std::string msg;
  };
  // The last path needs its explicit length: 10 bytes of name, the zero byte and 18 more make 29,
  // while the bare literal would end at the zero. It also contains "..", but the zero byte is
  // checked first and decides the message.
  const Case cases[] = {
      {"../outside.txt", "path escapes the mount"},
      {"a/../../outside.txt", "path escapes the mount"},
      {"..", "path escapes the mount"},
      {t / "outside.txt", "path escapes the mount"},
      {std::string("inside.txt\0/../../outside.txt", 29), "path contains forbidden characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto f = d.Open(c.rel);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().Code(), "vfs.bad_path");
    EXPECT_EQ(f.error().Msg(), c.msg);
    EXPECT_EQ(fieldPath(f.error()), c.rel);
    // Exists cannot return an error, so a refused path reads as absent even where the file is
    // there.
    EXPECT_FALSE(d.Exists(c.rel));
    auto w = d.WriteFile(c.rel, bytes("overwritten"));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Code(), "vfs.bad_path");
  }
  EXPECT_EQ(t.get("outside.txt"), "secret");
  EXPECT_EQ(t.list(), (std::vector<std::string>{"outside.txt", "root"}));
  // A name that only starts with two dots is an ordinary name.
  EXPECT_TRUE(d.WriteFile("..hidden", bytes("x")));
  EXPECT_TRUE(d.Exists("..hidden"));
}

TEST(Dir, SymbolicLinksInsideTheRootAreFollowed) {
  TempDir t;
  t.put("real/x.txt", "through the link");
  ASSERT_EQ(::symlink("real", (t / "link").c_str()), 0);
  osfs::Dir d{t.path()};
  // The path check looks only at the text of the relative path; the system resolves the link.
  EXPECT_TRUE(d.Exists("link/x.txt"));
  auto f = d.Open("link/x.txt");
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(readAll(*f), "through the link");
}

TEST(Dir, WriteFileCreatesFoldersAndReplacesInOneStep) {
  TempDir t;
  osfs::Dir d{t.path()};
  ASSERT_TRUE(d.WriteFile("a/b/c.txt", bytes("first")));
  // Neither folder existed before. A single name at each level also shows that no temporary file
  // stayed behind.
  EXPECT_EQ(t.list(), std::vector<std::string>{"a"});
  EXPECT_EQ(t.list("a"), std::vector<std::string>{"b"});
  EXPECT_EQ(t.list("a/b"), std::vector<std::string>{"c.txt"});
  EXPECT_EQ(t.get("a/b/c.txt"), "first");
  EXPECT_EQ(modeOf(t / "a/b/c.txt"), 0600u);

  // A reader holding the old file keeps reading the old content: the file was replaced,
  // not rewritten in place.
  auto old = d.Open("a/b/c.txt");
  ASSERT_TRUE(old);
  ASSERT_TRUE(d.WriteFile("a/b/c.txt", bytes("second, longer")));
  EXPECT_EQ(t.get("a/b/c.txt"), "second, longer");
  EXPECT_EQ(readAll(*old), "first");
  EXPECT_EQ(t.list("a/b"), std::vector<std::string>{"c.txt"});

  ASSERT_TRUE(d.WriteFile("empty", {}));
  EXPECT_EQ(t.get("empty"), "");
}

TEST(Dir, WriteFileKeepsTheModeOfTheFileItReplaces) {
  TempDir t;
  osfs::Dir d{t.path()};
  // The read-only mode can be replaced because a rename needs write permission on the folder, not
  // on the file. It stands last because put at the start of a further round would have to open
  // that read-only file for writing.
  for (mode_t mode : {mode_t(0640), mode_t(0755), mode_t(0444)}) {
    SCOPED_TRACE(mode);
    t.put("tool.sh", "old");
    // Set explicitly, because the mode a file gets at creation depends on the process's umask.
    ASSERT_EQ(::chmod((t / "tool.sh").c_str(), mode), 0);
    ASSERT_TRUE(d.WriteFile("tool.sh", bytes("new")));
    EXPECT_EQ(t.get("tool.sh"), "new");
    EXPECT_EQ(modeOf(t / "tool.sh"), mode);
  }
}

TEST(Dir, FailedRenameDeletesTheTemporaryFile) {
  TempDir t;
  t.put("target/keep.txt", "k");
  osfs::Dir d{t.path()};
  // The target is a folder, and a file cannot be renamed over a folder.
  auto w = d.WriteFile("target", bytes("data"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "vfs.io");
  EXPECT_EQ(w.error().Msg(), "file system error");
  EXPECT_EQ(fieldPath(w.error()), "target");
  ASSERT_NE(w.error().As<vfs::OSError>(), nullptr);
  // The temporary file is written beside its target, so this is the listing where a leftover would
  // appear.
  EXPECT_EQ(t.list(), std::vector<std::string>{"target"});
  EXPECT_EQ(t.list("target"), std::vector<std::string>{"keep.txt"});
}

TEST(Dir, FolderThatCannotBeCreatedFailsWithoutLeavingFiles) {
  TempDir t;
  t.put("plain", "a file, not a folder");
  osfs::Dir d{t.path()};
  // "plain" is a regular file, so no folder can be made below it. The system error is not a
  // missing file, hence "vfs.io".
  auto w = d.WriteFile("plain/sub/x.txt", bytes("data"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "vfs.io");
  EXPECT_EQ(t.list(), std::vector<std::string>{"plain"});
  EXPECT_EQ(t.get("plain"), "a file, not a folder");
}

// A write that fails part-way (here the file-size limit) must leave the old file whole
// and no temporary file behind.
TEST(Dir, FailedWriteKeepsTheOldFile) {
  TempDir t;
  t.put("save.dat", "good old content");
  osfs::Dir d{t.path()};

  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises this signal, whose default action ends the process; when it is
  // ignored, the write returns an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Four bytes are less than the 23 to be written. Only the soft limit is lowered, so it can be
  // raised again without privileges.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto w = d.WriteFile("save.dat", bytes("much longer new content"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  // Checked only after the limit and the handler are restored, since a failing ASSERT leaves the
  // test at once and later tests would inherit both.
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "vfs.io");
  auto* os = w.error().As<vfs::OSError>();
  ASSERT_NE(os, nullptr);
  // Shows that the failure came from the write step, not from creating or renaming the file.
  EXPECT_EQ(os->Op, "write");
  EXPECT_EQ(t.get("save.dat"), "good old content");
  EXPECT_EQ(t.list(), std::vector<std::string>{"save.dat"});
}

TEST(MapErr, NotExistBecomesNotFoundEverythingElseIO) {
  auto nf = osfs::mapErr(vfs::NewOSError("open", "/x/y", ENOENT), "y");
  EXPECT_EQ(nf.Code(), "vfs.not_found");
  EXPECT_EQ(nf.Msg(), "file not found");
  EXPECT_EQ(fieldPath(nf), "y");
  // Wrapped once more, the system error is still found.
  auto wrapped = errs::Wrap("x.outer", "outer", vfs::NewOSError("open", "/x/y", ENOENT));
  EXPECT_EQ(osfs::mapErr(wrapped, "y").Code(), "vfs.not_found");
  // Only a missing file becomes "vfs.not_found" here. EISDIR stays "vfs.io" as well, because
  // Dir::Open recognises a folder itself and does not pass it through mapErr.
  for (int e : {EACCES, EISDIR, EIO, ENOTDIR}) {
    auto io = osfs::mapErr(vfs::NewOSError("open", "/x/y", e), "y");
    EXPECT_EQ(io.Code(), "vfs.io");
    EXPECT_EQ(io.Msg(), "file system error");
  }
}

}  // namespace
