/*
 * Checks how paths are split and how a VFS picks a mount for reading, writing and existence
 * checks. Real folders and in-memory files supply ordinary content, while scripted sources return
 * chosen errors, count calls or report a wrong size. Mount lists are written oldest first, so the
 * last source of a scheme is the one asked first. Error texts are mostly compared whole, which
 * fixes code, message, fields and cause together. The last two tests cover locking: mounting
 * during an open, and mounting while other threads read.
 */
#include "vorn/vfs/vfs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace errs = vorn::core::errs;
namespace vfs = vorn::vfs;
namespace memfs = vorn::vfs::memfs;
using vorn::vfs::testing::bytes;
using vorn::vfs::testing::str;
using vorn::vfs::testing::TempDir;

namespace {

// Builds an in-memory source from name and content pairs. An empty list gives a source without
// files, which is enough where only the mount itself matters.
std::shared_ptr<memfs::Source> mem(std::initializer_list<std::pair<const std::string, std::string>> files) {
  auto m = std::make_shared<memfs::Files>();
  for (const auto& [k, v] : files) (*m)[k] = bytes(v);
  return std::make_shared<memfs::Source>(m);
}

// Folds content and failure into one string, so a single comparison covers both and a failed read
// shows its error text in the test output.
std::string read(vfs::FS& fs, std::string_view path) {
  auto r = fs.ReadFile(path);
  return r ? str(*r) : "error: " + r.error().Text();
}

// A source that answers with set results and counts calls.
struct FakeSource final : vfs::Source {
  // Open has no success path and returns this error each time, so a test sets it before a search
  // reaches the source.
  errs::Error openErr;
  errs::Error writeErr;
  std::atomic<int> opens{0};
  std::atomic<int> writes{0};
  // Runs inside Open on the caller's thread, which lets a test act while a VFS search is under
  // way.
  std::function<void()> onOpen;
  bool Exists(std::string_view) override { return false; }
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view) override {
    ++opens;
    if (onOpen) onOpen();
    return std::unexpected(openErr);
  }
  errs::Status WriteFile(std::string_view, std::span<const uint8_t>) override {
    ++writes;
    if (writeErr) return std::unexpected(writeErr);
    return {};
  }
};

TEST(Split, SchemesAndCleanedPaths) {
  struct Case {
    std::string in, scheme, rel;
  };
  const Case cases[] = {
      {"res://a/b.png", "res", "a/b.png"},
      {"res:///a//b/./c/", "res", "a/b/c"},
      {"res://../a", "res", "a"},
      {"res://x/../../a", "res", "a"},
      {"res://../../notes.txt", "res", "notes.txt"},
      {"res://", "res", ""},
      {"res://.", "res", ""},
      {"a:b://c://d", "a:b", "c:/d"},
      {"Res://X", "Res", "X"},
      {"res://a/", "res", "a"},
      {"res://a/..", "res", ""},
      {"res://./a", "res", "a"},
      {"res://.a/b./..c", "res", ".a/b./..c"},  // names that only start or end with dots
  };
  for (const auto& c : cases) {
    auto s = vfs::Split(c.in);
    ASSERT_TRUE(s) << c.in << ": " << s.error().Text();
    EXPECT_EQ(s->Scheme, c.scheme) << c.in;
    EXPECT_EQ(s->Rel, c.rel) << c.in;
  }
}

TEST(Split, MalformedPaths) {
  struct Case {
    std::string in, text;
  };
  // "://x" has its separator at position 0, so an empty scheme fails like a missing one. The last
  // row passes lengths, 9 and 63 bytes, because a string built from a plain literal would stop at
  // the embedded zero byte.
  const Case cases[] = {
      {"res:x", "vfs.bad_path: path must be scheme://path path=res:x"},
      {"://x", "vfs.bad_path: path must be scheme://path path=://x"},
      {"res", "vfs.bad_path: path must be scheme://path path=res"},
      {"", "vfs.bad_path: path must be scheme://path path="},
      {"res://a\\b", "vfs.bad_path: path contains forbidden characters path=res://a\\b"},
      {std::string("res://a\0b", 9), std::string("vfs.bad_path: path contains forbidden characters path=res://a\0b", 63)},
  };
  for (const auto& c : cases) {
    auto s = vfs::Split(c.in);
    ASSERT_FALSE(s) << c.in;
    EXPECT_EQ(s.error().Text(), c.text);
  }
}

TEST(VFS, LookupFailures) {
  auto v = vfs::New({{.Scheme = "res", .Source = mem({{"notes.txt", "top"}})}});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;

  EXPECT_EQ(read(fs, "res://../../notes.txt"), "top");
  auto empty = fs.Open("res://");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "vfs.bad_path: empty path path=res://");
  auto unknown = fs.Open("nosuch://a");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "vfs.unknown_scheme: no mount for scheme scheme=nosuch path=nosuch://a");
  auto missing = fs.Open("res://other.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "vfs.not_found: file not found path=res://other.txt");
  // The search drops each source's own miss and makes a new error at the end, so there is no cause
  // to unwrap.
  EXPECT_FALSE(missing.error().Unwrap());

  // Exists has no way to report an error: malformed paths, an empty relative path and unknown
  // schemes all come back as false, just like a missing file.
  for (std::string_view p : {"res:x", "res://", "res://a\\b", "nosuch://a", "res://other.txt"})
    EXPECT_FALSE(fs.Exists(p)) << p;
  EXPECT_TRUE(fs.Exists("res://./notes.txt"));
  EXPECT_EQ(fs.WriteFile("nosuch://a", bytes("x")).error().Code(), "vfs.unknown_scheme");
  // ReadFile hands on the error from Open as it is; only failures while reading are wrapped as
  // "vfs.io".
  EXPECT_EQ(fs.ReadFile("res:x").error().Code(), "vfs.bad_path");
}

TEST(VFS, OverlayReadsNewestFirstAndFallsBackOnNotFound) {
  TempDir a, b;
  a.put("both.txt", "from A");
  a.put("onlyA.txt", "only A");
  // The same name is a file in the older mount and a folder in the newer one. A folder counts as
  // missing when opened, so the search goes on and finds the older file.
  a.put("dirInB", "file in A");
  b.put("both.txt", "from B");
  b.put("dirInB/x", "x");
  auto v = vfs::New({{.Scheme = "res", .Root = a.path(), .ReadOnly = true},
                     {.Scheme = "res", .Root = b.path(), .ReadOnly = true}});
  ASSERT_TRUE(v) << v.error().Text();
  vfs::VFS& fs = **v;
  EXPECT_EQ(read(fs, "res://both.txt"), "from B");
  EXPECT_EQ(read(fs, "res://onlyA.txt"), "only A");
  EXPECT_EQ(read(fs, "res://dirInB"), "file in A");
  EXPECT_TRUE(fs.Exists("res://onlyA.txt"));
  EXPECT_TRUE(fs.Exists("res://dirInB/x"));
  EXPECT_FALSE(fs.Exists("res://none"));

  auto f = fs.Open("res://both.txt");
  ASSERT_TRUE(f);
  // Six bytes is the length of "from B".
  EXPECT_EQ((*f)->Size(), 6);
  EXPECT_EQ(fs.ReadFile("res://none").error().Text(), "vfs.not_found: file not found path=res://none");
}

TEST(VFS, SourceErrorsOtherThanNotFoundEndTheSearch) {
  auto failing = std::make_shared<FakeSource>();
  failing->openErr = errs::New("vfs.io", "file system error", errs::F("path", "a.txt"));
  auto older = mem({{"a.txt", "older"}});
  // The failing source is the newer mount, so it is asked before the one that has the file.
  auto v = vfs::New({{.Scheme = "res", .Source = older}, {.Scheme = "res", .Source = failing}});
  ASSERT_TRUE(v);
  auto f = (*v)->Open("res://a.txt");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), failing->openErr);  // unchanged, not wrapped

  // A not-found wrapped deeper in the chain still lets the search go on.
  failing->openErr = errs::Wrap("x.custom", "custom source", errs::New("vfs.not_found", "nope"));
  EXPECT_EQ(read(**v, "res://a.txt"), "older");
  // One call came from the direct Open and one from the read, which opens the file through the
  // same search.
  EXPECT_EQ(failing->opens.load(), 2);
}

// The search through a scheme's mounts asks each source with TryOpen, which tells a
// missing file apart without making an error; a source whose own Open still fails with
// "vfs.not_found" (any outside source) is read the same way by the default TryOpen.
TEST(VFS, TryOpenTellsMissingFromFailing) {
  TempDir t;
  t.put("dir/a.txt", "a");
  t.put("dir/sub/b.txt", "b");
  auto folder = std::make_shared<vfs::dirSource>(vorn::vfs::osfs::Dir{t / "dir"});
  auto memory = mem({{"a.txt", "a"}});
  auto fake = std::make_shared<FakeSource>();
  // Each case must end in exactly one of these: a file, a miss without an error, or an error.
  enum Want { File, Missing, Failed };
  struct Case {
    const char* what;
    vfs::Source* src;
    errs::Error fakeErr;
    const char* path;
    Want want;
  };
  const Case cases[] = {
      {"folder file", folder.get(), {}, "a.txt", File},
      {"folder nothing there", folder.get(), {}, "none.txt", Missing},
      {"folder is a folder", folder.get(), {}, "sub", Missing},
      {"folder path escapes", folder.get(), {}, "../x", Failed},
      {"folder under a file", folder.get(), {}, "a.txt/x", Failed},  // ENOTDIR is an input/output failure
      {"memory file", memory.get(), {}, "a.txt", File},
      {"memory nothing there", memory.get(), {}, "b.txt", Missing},
      {"outside not found", fake.get(), errs::Wrap("x.custom", "c", errs::New("vfs.not_found", "n")), "a", Missing},
      {"outside failure", fake.get(), errs::New("vfs.io", "broken"), "a", Failed},
  };
  for (const auto& c : cases) {
    // Only the rows that use the fake source depend on this; the folder and memory sources never
    // see it.
    fake->openErr = c.fakeErr;
    vfs::Opened o = c.src->TryOpen(c.path);
    // All three properties are checked for every row, so a result that carries both a file and an
    // error, or a miss that still carries an error, fails the test.
    EXPECT_EQ(bool(o.File), c.want == File) << c.what;
    EXPECT_EQ(o.Missing(), c.want == Missing) << c.what;
    EXPECT_EQ(bool(o.Err), c.want == Failed) << c.what;
  }
  // The plain Open keeps its errors for the same misses.
  EXPECT_EQ(folder->Open("sub").error().Text(), "vfs.not_found: path is a directory path=sub");
  EXPECT_TRUE(errs::Has(folder->Open("none.txt").error(), "vfs.not_found"));
  EXPECT_EQ(memory->Open("b.txt").error().Text(), "vfs.not_found: file is not in the game data path=b.txt");
}

TEST(VFS, MountRules) {
  TempDir t;
  auto v = vfs::New({});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;
  EXPECT_TRUE(fs.Schemes().empty());

  auto noScheme = fs.Mount({.Root = t.path()});
  ASSERT_FALSE(noScheme);
  EXPECT_EQ(noScheme.error().Text(), "vfs.mount: mount needs a scheme");

  t.put("first/a.txt", "first");
  t.put("second/a.txt", "second");
  ASSERT_TRUE(fs.Mount({.Scheme = "user", .Root = t / "first"}));
  // "user" is not an overlay scheme, so the second mount is refused before the list is touched.
  // The read below still finds the first folder's file.
  auto twice = fs.Mount({.Scheme = "user", .Root = t / "second"});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(),
            "vfs.mount: scheme does not support overlay mounts scheme=user root=" + (t / "second"));
  EXPECT_EQ(read(fs, "user://a.txt"), "first");

  // Unmounting has no result to check: the repeated call and the unknown scheme must simply do
  // nothing.
  fs.Unmount("user");
  fs.Unmount("user");
  fs.Unmount("never");
  EXPECT_TRUE(fs.Schemes().empty());
  EXPECT_EQ(fs.Open("user://a.txt").error().Code(), "vfs.unknown_scheme");
  // The refusal depends on the scheme having an entry at that moment, so once it is unmounted the
  // scheme accepts a mount again.
  ASSERT_TRUE(fs.Mount({.Scheme = "user", .Root = t / "second"}));
  EXPECT_EQ(read(fs, "user://a.txt"), "second");

  ASSERT_TRUE(fs.Mount({.Scheme = "engine", .Source = mem({})}));
  ASSERT_TRUE(fs.Mount({.Scheme = "engine", .Source = mem({})}));
  ASSERT_TRUE(fs.Mount({.Scheme = "res", .Root = t.path(), .ReadOnly = true}));
  // "engine" was mounted twice but is listed once, since the schemes are the keys of the mount
  // table.
  EXPECT_EQ(fs.Schemes(), (std::vector<std::string>{"engine", "res", "user"}));

  // A failing mount in the list discards the whole VFS.
  auto bad = vfs::New({{.Scheme = "cache", .Root = t.path()}, {.Scheme = "cache", .Root = t.path()}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Msg(), "scheme does not support overlay mounts");
}

TEST(VFS, WriteGoesToTheNewestWritableMount) {
  TempDir older, newer;
  // The newer "res" mount is read-only, so a write has to pass over it and land in the older
  // folder.
  auto v = vfs::New({{.Scheme = "res", .Root = older.path()},
                     {.Scheme = "res", .Root = newer.path(), .ReadOnly = true},
                     {.Scheme = "engine", .Root = older.path(), .ReadOnly = true}});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;
  // The path is cleaned before the source sees it, so the file is written as "out.txt" and no
  // folder "sub" is involved.
  ASSERT_TRUE(fs.WriteFile("res://sub/../out.txt", bytes("written")));
  EXPECT_EQ(older.get("out.txt"), "written");
  EXPECT_TRUE(newer.list().empty());
  // Reading still starts at the newer folder, misses there and falls back to the older one that
  // took the write.
  EXPECT_EQ(read(fs, "res://out.txt"), "written");

  auto ro = fs.WriteFile("engine://x.txt", bytes("x"));
  ASSERT_FALSE(ro);
  EXPECT_EQ(ro.error().Text(), "vfs.read_only: no writable mount for path path=engine://x.txt");

  // The newest writable source's failure is returned as it is: no fallback.
  auto a = std::make_shared<FakeSource>();
  auto b = std::make_shared<FakeSource>();
  b->writeErr = errs::New("vfs.io", "file system error");
  // b is the newest and is writable, so it alone is asked. The zero count on a shows that the
  // failed write was not tried again there.
  auto w = vfs::New({{.Scheme = "res", .Source = a}, {.Scheme = "res", .Source = b}});
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->WriteFile("res://x", bytes("x")).error(), b->writeErr);
  EXPECT_EQ(a->writes.load(), 0);
}

// A file whose reported size and content disagree, recording whether it was closed.
struct LyingFile final : vfs::File {
  // What Size reports, set independently of content so that a test can make it too small or too
  // large.
  int64_t size;
  std::string content;
  errs::Error readErr;
  // Not owned: it points at the flag in the LyingSource, which must therefore outlive the file.
  bool* closed;
  size_t pos = 0;
  // Records the call and then fails, so a successful ReadFile also proves that the close error was
  // dropped.
  errs::Status Close() override {
    *closed = true;
    return std::unexpected(errs::Plain("close failed"));
  }
  errs::Result<size_t> Read(std::span<uint8_t> buf) override {
    // A set error comes before any content, so even the first read fails.
    if (readErr) return std::unexpected(readErr);
    if (pos >= content.size()) return std::unexpected(vfs::EndOfData());
    size_t n = std::min(buf.size(), content.size() - pos);
    std::copy_n(content.data() + pos, n, buf.data());
    pos += n;
    return n;
  }
  errs::Result<int64_t> Seek(int64_t, int) override { return 0; }
  int64_t Size() const override { return size; }
};

// Open copies the current settings into a new file, so a test can change them between reads. It
// also clears the closed flag, so a true value afterwards belongs to the latest file and not to an
// earlier one.
struct LyingSource final : vfs::Source {
  int64_t size;
  std::string content;
  errs::Error readErr;
  bool closed = false;
  bool Exists(std::string_view) override { return true; }
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view) override {
    closed = false;
    auto f = std::make_unique<LyingFile>();
    f->size = size;
    f->content = content;
    f->readErr = readErr;
    f->closed = &closed;
    return f;
  }
  errs::Status WriteFile(std::string_view, std::span<const uint8_t>) override { return {}; }
};

TEST(VFS, ReadFileReadsExactlyTheReportedSize) {
  auto src = std::make_shared<LyingSource>();
  auto v = vfs::New({{.Scheme = "x", .Source = src}});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;

  // Bytes past the size reported at open are not read; a failing close is not reported.
  src->size = 3;
  src->content = "abcdef";
  EXPECT_EQ(read(fs, "x://f"), "abc");
  EXPECT_TRUE(src->closed);

  // With a size of 0 the read loop does not run at all, so the content left over from above is
  // never asked for.
  src->size = 0;
  auto empty = fs.ReadFile("x://f");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The first read delivers 4 of 10 bytes and the second reports the end of data. As some bytes
  // had already arrived, ReadFile turns that into the unexpected end seen in the text.
  src->size = 10;
  src->content = "abcd";
  auto shortRead = fs.ReadFile("x://f");
  ASSERT_FALSE(shortRead);
  EXPECT_EQ(shortRead.error().Text(), "vfs.io: read failed path=x://f: unexpected EOF");
  EXPECT_TRUE(src->closed);

  // The size is still 10, so a read is attempted. This error is not an end of data, so it stays
  // the cause unchanged.
  src->readErr = errs::Plain("device gone");
  auto failed = fs.ReadFile("x://f");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "vfs.io: read failed path=x://f: device gone");
  EXPECT_TRUE(src->closed);
}

TEST(VFS, ReadFileOfEmptyFolderFile) {
  TempDir t;
  t.put("zero.bin", "");
  auto v = vfs::New({{.Scheme = "user", .Root = t.path()}});
  ASSERT_TRUE(v);
  auto r = (*v)->ReadFile("user://zero.bin");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->empty());
}

// Sources run outside the lock: a mount made while a source is inside Open completes
// without waiting for that Open, and is not seen by it.
TEST(VFS, SourcesAreCalledOutsideTheLock) {
  auto v = vfs::New({});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;
  auto slow = std::make_shared<FakeSource>();
  slow->openErr = errs::New("vfs.not_found", "not here");
  bool mountedInTime = false;
  // Mount and Unmount take the lock exclusively, and Unmount does so even for a scheme without
  // mounts. They run on a second thread while the opening thread waits here, so they can finish
  // only if the search holds no lock.
  slow->onOpen = [&] {
    auto done = std::async(std::launch::async, [&] {
      auto ok = fs.Mount({.Scheme = "res", .Source = mem({{"a", "new"}})});
      fs.Unmount("other");
      return bool(ok);
    });
    mountedInTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready && done.get();
  };
  ASSERT_TRUE(fs.Mount({.Scheme = "res", .Source = slow}));
  auto f = fs.Open("res://a");
  EXPECT_TRUE(mountedInTime);
  // The source mounted during the call does have "a", but this search walks the list it took
  // before calling any source, so the result is a miss.
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Code(), "vfs.not_found");
  slow->onOpen = nullptr;
  // A new lookup takes the replaced list, where the in-memory source is the newest and answers
  // first.
  EXPECT_EQ(read(fs, "res://a"), "new");
}

TEST(VFS, ConcurrentMountsAndReads) {
  TempDir t;
  t.put("a.txt", "A");
  auto v = vfs::New({{.Scheme = "res", .Root = t.path(), .ReadOnly = true}});
  ASSERT_TRUE(v);
  vfs::VFS& fs = **v;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // The "res" mount stays in place for the whole test, so each read must give "A" whatever
        // happens to "user" meanwhile.
        if (read(fs, "res://a.txt") != "A") ++bad;
        (void)fs.Exists("user://x");
        (void)fs.Schemes();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // "user" takes a single mount, so this would fail if the Unmount of the previous pass had left
    // anything behind.
    ASSERT_TRUE(fs.Mount({.Scheme = "user", .Root = t.path()}));
    fs.Unmount("user");
  }
  stop = true;
  // Destroying the threads joins them, so the count is final before it is checked. The flag has to
  // be set first, as the loops end on nothing else.
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
