/*
 * Checks the in-memory source at three levels: looking up files by key, moving the cursor of an
 * open file, and listing the folders that the keys imply. Small builders turn literals into files
 * or sources, so each expected number can be counted off the literal. The cursor tests are long
 * sequences on one file: an assertion depends on the position and the remembered character left by
 * the calls above it, so inserting or reordering a call changes what later lines should expect.
 */
#include "vorn/vfs/memfs/memfs.hpp"

#include <gtest/gtest.h>

#include "vorn/vfs/tempdir_test.hpp"

namespace errs = vorn::core::errs;
namespace vfs = vorn::vfs;
namespace memfs = vorn::vfs::memfs;
using vorn::vfs::testing::bytes;

namespace {

// Copies the text into a freshly shared buffer, so the returned file does not depend on the
// lifetime of s.
memfs::file fileOf(std::string_view s) {
  return memfs::file(std::make_shared<const vfs::Bytes>(bytes(s)));
}

bool isEOF(const errs::Error& e) { return vfs::Is(e, vfs::EndOfData()); }

TEST(MemSource, OpensByExactKeyAndRefusesWrites) {
  // Kept in a local variable because the source shares this very map: after the refused writes the
  // test looks into it directly.
  auto files = std::make_shared<memfs::Files>();
  (*files)["scenes/main.vnscene"] = bytes("scene");
  (*files)["empty"] = {};
  memfs::Source src = memfs::New(files);
  EXPECT_EQ(src.Len(), 2u);
  EXPECT_TRUE(src.Exists("scenes/main.vnscene"));
  EXPECT_FALSE(src.Exists("Scenes/main.vnscene"));

  auto f = src.Open("scenes/main.vnscene");
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ((*f)->Size(), 5);

  // "scenes" is the beginning of a stored key but not a key itself, so Open treats it like any
  // missing file.
  for (std::string_view p : {"Scenes/main.vnscene", "scenes/main.VNSCENE", "scenes", "missing"}) {
    auto miss = src.Open(p);
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error().Text(), "vfs.not_found: file is not in the game data path=" + std::string(p));
  }
  // One stored path and one new path, because the refusal must not depend on whether the key
  // exists.
  for (std::string_view p : {"scenes/main.vnscene", "new.txt"}) {
    auto w = src.WriteFile(p, bytes("x"));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Text(), "vfs.read_only: game data is read-only path=" + std::string(p));
  }
  EXPECT_EQ(files->at("scenes/main.vnscene"), bytes("scene"));

  auto e = src.Open("empty");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->Size(), 0);
  uint8_t b[1];
  EXPECT_TRUE(isEOF((*e)->Read(b).error()));
}

TEST(MemSource, OpenFileKeepsTheDataAlive) {
  std::unique_ptr<vfs::File> f;
  {
    // The map pointer and the source both end with this block, which leaves f as the only owner.
    // The map stores plain Bytes, so the file's share has to keep those stored bytes alive by
    // itself.
    auto files = std::make_shared<memfs::Files>();
    (*files)["a"] = bytes("abc");
    memfs::Source src(files);
    f = std::move(*src.Open("a"));
  }
  uint8_t buf[3];
  ASSERT_EQ(*f->Read(buf), 3u);
  EXPECT_EQ(std::string(buf, buf + 3), "abc");
}

TEST(MemSource, NullMapIsEmpty) {
  memfs::Source src(nullptr);
  EXPECT_EQ(src.Len(), 0u);
  EXPECT_FALSE(src.Exists("a"));
  EXPECT_EQ(src.Open("a").error().Code(), "vfs.not_found");
}

TEST(MemFile, ReadSeekLenSizeOnFiveBytes) {
  memfs::file f = fileOf("abcde");
  uint8_t buf[2];
  ASSERT_EQ(*f.Read(buf), 2u);
  EXPECT_EQ(f.Len(), 3);
  EXPECT_EQ(f.Size(), 5);

  // Beyond the end: the seek succeeds and reads give end-of-data.
  ASSERT_EQ(*f.Seek(10, vfs::SeekStart), 10);
  auto r = f.Read(buf);
  ASSERT_FALSE(r);
  EXPECT_TRUE(isEOF(r.error()));
  // Position 10 lies past the 5 bytes, so the remaining count stops at 0 instead of becoming 5 -
  // 10 = -5.
  EXPECT_EQ(f.Len(), 0);
  EXPECT_EQ(f.Size(), 5);

  // Counted from the end at 5, -6 would land on -1 and is refused, while -5 lands on 0, the lowest
  // valid position.
  EXPECT_FALSE(f.Seek(-6, vfs::SeekEnd));
  EXPECT_EQ(*f.Seek(-5, vfs::SeekEnd), 0);
  EXPECT_EQ(*f.Seek(3, vfs::SeekCurrent), 3);
  EXPECT_EQ(*f.Seek(-1, vfs::SeekCurrent), 2);
  EXPECT_FALSE(f.Seek(0, 3));
  EXPECT_FALSE(f.Seek(0, -1));
  // The position is 2 here, so this sum does not fit in 64 bits; it has to be refused rather than
  // wrap to a negative position.
  EXPECT_FALSE(f.Seek(INT64_MAX, vfs::SeekCurrent));
  // A step of zero reports the position, which shows that the failed seeks above left it at 2.
  EXPECT_EQ(*f.Seek(0, vfs::SeekCurrent), 2);

  // Reading fewer than asked at the tail, then end-of-data.
  uint8_t big[8];
  ASSERT_EQ(*f.Read(big), 3u);
  EXPECT_EQ(std::string(big, big + 3), "cde");
  EXPECT_TRUE(isEOF(f.Read(big).error()));

  EXPECT_TRUE(f.Close());
  // A repeated Close succeeds too, unlike the operating-system file, which answers the second one
  // with Invalid().
  EXPECT_TRUE(f.Close());
  ASSERT_EQ(*f.Seek(0, vfs::SeekStart), 0);
  EXPECT_EQ(*f.ReadByte(), 'a');
}

TEST(MemFile, ReadAtLeavesThePosition) {
  memfs::file f = fileOf("abcde");
  uint8_t one;
  // Moves the position to 1, so the last ReadByte gives 'b' only if no ReadAt in between moved it.
  ASSERT_TRUE(f.ReadByte());
  uint8_t buf[3];
  auto c = f.ReadAt(buf, 1);
  EXPECT_EQ(c.N, 3);
  EXPECT_FALSE(c.Err);
  EXPECT_EQ(std::string(buf, buf + 3), "bcd");
  // Only two bytes remain from offset 3, so the count and the end-of-data error arrive together,
  // and only the first two bytes of buf belong to this result.
  c = f.ReadAt(buf, 3);
  EXPECT_EQ(c.N, 2);
  EXPECT_TRUE(isEOF(c.Err));
  EXPECT_EQ(std::string(buf, buf + 2), "de");
  c = f.ReadAt(buf, 5);
  EXPECT_EQ(c.N, 0);
  EXPECT_TRUE(isEOF(c.Err));
  // A negative offset is a caller's mistake and must stay distinguishable from running out of
  // data.
  c = f.ReadAt(buf, -1);
  EXPECT_EQ(c.N, 0);
  ASSERT_TRUE(c.Err);
  EXPECT_FALSE(isEOF(c.Err));
  one = *f.ReadByte();
  EXPECT_EQ(one, 'b');
}

TEST(MemFile, RunesAndUnreading) {
  // "h", "é" (2 bytes), an invalid byte, "€" (3 bytes).
  memfs::file f = fileOf("h\xc3\xa9\xff\xe2\x82\xac");
  struct Want {
    char32_t r;
    int size;
  };
  // The characters start at 0, 1, 3 and 4. The invalid byte takes up exactly one position, so
  // decoding picks up again at the first byte of the last character.
  const Want wants[] = {{U'h', 1}, {U'é', 2}, {0xFFFD, 1}, {U'€', 3}};
  for (const auto& w : wants) {
    auto rr = f.ReadRune();
    EXPECT_FALSE(rr.Err);
    EXPECT_EQ(rr.R, w.r);
    EXPECT_EQ(rr.Size, w.size);
  }
  auto end = f.ReadRune();
  EXPECT_TRUE(isEOF(end.Err));
  EXPECT_EQ(end.Size, 0);
  // The end-of-data ReadRune remembers nothing.
  EXPECT_FALSE(f.UnreadRune());

  ASSERT_EQ(*f.Seek(1, vfs::SeekStart), 1);
  // Moves from 1 to 3; unreading must return to the remembered start 1, not just one byte back to
  // 2.
  ASSERT_EQ(f.ReadRune().R, U'é');
  ASSERT_TRUE(f.UnreadRune());
  EXPECT_EQ(*f.Seek(0, vfs::SeekCurrent), 1);
  // Only once, and not after a position-changing operation.
  EXPECT_FALSE(f.UnreadRune());
  // Reads the two-byte character again, then ReadByte takes the invalid byte at 3 and the
  // remembered start is dropped.
  f.ReadRune();
  ASSERT_TRUE(f.ReadByte());
  EXPECT_FALSE(f.UnreadRune());
  // Even a seek that ends where it began forgets the character.
  f.ReadRune();
  (void)f.Seek(0, vfs::SeekCurrent);
  EXPECT_FALSE(f.UnreadRune());
  // ReadAt, Len and Size in between keep the remembered start.
  ASSERT_EQ(*f.Seek(0, vfs::SeekStart), 0);
  f.ReadRune();
  uint8_t b[1];
  (void)f.ReadAt(b, 0);
  (void)f.Len();
  (void)f.Size();
  // Puts the position back to 0, which the next check needs in order to see UnreadByte fail.
  EXPECT_TRUE(f.UnreadRune());

  // UnreadByte fails only at the start and forgets the remembered character.
  EXPECT_FALSE(f.UnreadByte());
  f.ReadRune();
  f.ReadRune();
  // Two characters moved the position to 3, and one byte back is 2, in the middle of the second
  // character: UnreadByte pays no attention to character boundaries.
  ASSERT_TRUE(f.UnreadByte());
  EXPECT_EQ(*f.Seek(0, vfs::SeekCurrent), 2);
  EXPECT_FALSE(f.UnreadRune());
}

TEST(MemFile, UnreadRuneRightAfterReadByteFails) {
  memfs::file f = fileOf("abcde");
  ASSERT_TRUE(f.ReadByte());
  EXPECT_FALSE(f.UnreadRune());
  // Works only if the refused UnreadRune left the position at 1; this step uses up that one byte,
  // so the next call fails.
  ASSERT_TRUE(f.UnreadByte());
  EXPECT_FALSE(f.UnreadByte());
}

// A writer that accepts at most take bytes in each call, records them and returns err beside the
// count. Accepting less than offered with an empty err imitates a writer that falls short
// silently.
struct Sink final : vfs::Writer {
  int64_t take;
  errs::Error err;
  std::string got;
  Sink(int64_t take, errs::Error err = {}) : take(take), err(std::move(err)) {}
  vfs::Counted Write(std::span<const uint8_t> d) override {
    int64_t n = std::min<int64_t>(take, int64_t(d.size()));
    got.append(d.begin(), d.begin() + n);
    return {n, err};
  }
};

TEST(MemFile, WriteToHandsOverTheRestInOneCall) {
  memfs::file f = fileOf("abcde");
  ASSERT_TRUE(f.ReadByte());

  memfs::file whole = f;  // a copy is a second cursor at the same position
  Sink all(100);
  auto c = whole.WriteTo(all);
  EXPECT_EQ(c.N, 4);
  EXPECT_FALSE(c.Err);
  EXPECT_EQ(all.got, "bcde");
  EXPECT_EQ(whole.Len(), 0);
  EXPECT_EQ(f.Len(), 4);
  // With nothing left to hand over, WriteTo reports 0 and no error, where a read would report end
  // of data.
  Sink none(100);
  c = whole.WriteTo(none);
  EXPECT_EQ(c.N, 0);
  EXPECT_FALSE(c.Err);

  memfs::file shortFile = f;
  Sink two(2);
  // The sink takes 2 of 4 bytes without complaint, so WriteTo itself supplies the error. The
  // position goes from 1 to 3 and 2 bytes remain.
  c = shortFile.WriteTo(two);
  EXPECT_EQ(c.N, 2);
  EXPECT_EQ(c.Err, vfs::ShortWrite());
  EXPECT_EQ(shortFile.Len(), 2);

  errs::Error boom = errs::Plain("disk full");
  Sink failing(1, boom);
  // Here too fewer bytes are taken than offered, but the writer's own error wins over
  // ShortWrite(). The one accepted byte still counts: the position becomes 2, leaving 3.
  c = f.WriteTo(failing);
  EXPECT_EQ(c.N, 1);
  EXPECT_EQ(c.Err, boom);
  EXPECT_EQ(f.Len(), 3);
}

TEST(MemFile, ResetReadsTheNewBytesFromTheStart) {
  memfs::file f = fileOf("abc");
  // Starts away from 0 so that Reset has something to undo: a kept position of 2 would give a Len
  // of 3, not 5.
  ASSERT_TRUE(f.Seek(2, vfs::SeekStart));
  f.Reset(std::make_shared<const vfs::Bytes>(bytes("xyz12")));
  EXPECT_EQ(f.Size(), 5);
  EXPECT_EQ(f.Len(), 5);
  EXPECT_EQ(*f.ReadByte(), 'x');
  f.Reset(nullptr);
  EXPECT_EQ(f.Size(), 0);
  EXPECT_TRUE(isEOF(f.ReadByte().error()));
}

}  // namespace

namespace {

// Each file's content is its own path, so a read shows which entry was served.
memfs::Source treeOf(std::initializer_list<const char*> paths) {
  auto files = std::make_shared<memfs::Files>();
  for (const char* p : paths) (*files)[p] = bytes(p);
  return memfs::New(files);
}

// Marks folders with a trailing slash, so one comparison covers names, kinds and order.
std::vector<std::string> names(const std::vector<vfs::DirEntry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Name + (e.IsDir ? "/" : ""));
  return out;
}

TEST(MemTree, ListsFoldersByNameWithFoldersImpliedByPaths) {
  auto src = treeOf({"a/x.png", "a.txt", "a/y/z.png", "b", "a-b/c"});
  auto root = src.ReadDir("");
  ASSERT_TRUE(root) << root.error().Text();
  // Key order differs from this order: '-' and '.' sort before '/', so the keys run "a-b/c",
  // "a.txt", "a/x.png". Listing by name puts the folder "a" first, and its two files must yield
  // only one entry.
  EXPECT_EQ(names(*root), (std::vector<std::string>{"a/", "a-b/", "a.txt", "b"}));
  EXPECT_EQ(names(*src.ReadDir(".")), names(*root));
  EXPECT_EQ(names(*src.ReadDir("a")), (std::vector<std::string>{"x.png", "y/"}));
  EXPECT_EQ(src.ReadDir("nope").error().Code(), "vfs.not_found");
  EXPECT_EQ(src.ReadDir("b").error().Code(), "vfs.not_found");  // a file is not a folder
  EXPECT_EQ(vorn::vfs::testing::str(*src.ReadFile("a/y/z.png")), "a/y/z.png");
  EXPECT_EQ(src.ReadFile("a").error().Code(), "vfs.not_found");
}

TEST(MemTree, WalkVisitsFilesDepthFirstInNameOrder) {
  auto src = treeOf({"b.png", "a/y/z.png", "a/x.png", "a.txt"});
  std::vector<std::string> seen;
  auto ok = vfs::WalkFiles(src, "", [&](const std::string& p) {
    seen.push_back(p);
    return errs::Status{};
  });
  ASSERT_TRUE(ok);
  // The folder "a" sorts before "a.txt", so its files come first although the key "a.txt" is
  // smaller than "a/x.png".
  EXPECT_EQ(seen, (std::vector<std::string>{"a/x.png", "a/y/z.png", "a.txt", "b.png"}));

  seen.clear();
  ASSERT_TRUE(vfs::WalkFiles(src, "a", [&](const std::string& p) {
    seen.push_back(p);
    return errs::Status{};
  }));
  // Paths are still given from the root of the tree, not from the folder where the walk began.
  EXPECT_EQ(seen, (std::vector<std::string>{"a/x.png", "a/y/z.png"}));

  // The callback's error ends the walk; an unlistable root is the walk's error.
  int calls = 0;
  auto stop = vfs::WalkFiles(src, "", [&](const std::string&) -> errs::Status {
    ++calls;
    return std::unexpected(errs::New("x.stop", "stop"));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stop.error().Code(), "x.stop");
  EXPECT_EQ(vfs::WalkFiles(src, "missing", [](const std::string&) { return errs::Status{}; }).error().Code(),
            "vfs.not_found");
}

TEST(MemTree, EmptyTreeHasAnEmptyRoot) {
  memfs::Source src = memfs::New(nullptr);
  // The root exists even without files, whereas another folder exists only through the paths below
  // it.
  auto root = src.ReadDir("");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->empty());
}

}  // namespace
