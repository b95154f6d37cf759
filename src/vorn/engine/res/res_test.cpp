/*
 * Checks the embedded resources at three levels: the tree itself, the source used directly, and
 * the source mounted in a file system. embedded() serves as the reference for the tree, and the
 * tree in turn for what the file system reads. The tests need docs/extensions.md and
 * docs/extensions.ru.md among the embedded files.
 */
#include "vorn/engine/res/res.hpp"

#include <gtest/gtest.h>

#include "vorn/vfs/tree.hpp"
#include "vorn/vfs/vfs.hpp"

namespace res = vorn::engine::res;
namespace vfs = vorn::vfs;

namespace {

std::unique_ptr<vfs::VFS> mounted() {
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "engine", .ReadOnly = true, .Source = res::NewSource()}});
  EXPECT_TRUE(v);
  return std::move(*v);
}

TEST(Res, FilesAreReadable) {
  auto files = res::embedded();
  ASSERT_FALSE(files.empty());
  for (const auto& [path, bytes] : files) {
    auto read = res::Files().ReadFile(path);
    ASSERT_TRUE(read) << path;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(read->data()), read->size()), bytes) << path;
  }
  auto md = res::Files().ReadFile("docs/extensions.md");
  ASSERT_TRUE(md);
  // Checks real content, which the loop above cannot do, as it only compares the tree with its own
  // input.
  EXPECT_EQ(std::string(md->begin(), md->begin() + 3), "---");
}

TEST(Res, OpenThroughTheFileSystem) {
  auto v = mounted();
  auto f = v->Open("engine://docs/extensions.md");
  ASSERT_TRUE(f) << f.error().Text();
  auto want = res::Files().ReadFile("docs/extensions.md");
  ASSERT_TRUE(want);
  EXPECT_EQ((*f)->Size(), int64_t(want->size()));
  // Ten bytes more than the file, so Read has to report the file's size and not the buffer's.
  std::vector<uint8_t> buf(want->size() + 10);
  auto n = (*f)->Read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, want->size());
  EXPECT_TRUE(std::equal(want->begin(), want->end(), buf.begin()));
  // With everything consumed, a further read is an error that matches EndOfData, not a count of
  // zero.
  auto end = (*f)->Read(buf);
  ASSERT_FALSE(end);
  EXPECT_TRUE(vfs::Is(end.error(), vfs::EndOfData()));
  EXPECT_TRUE((*f)->Close());
  // Closing a second time is no error.
  EXPECT_TRUE((*f)->Close());

  // The file system cleans the path; a doubled slash still finds the file.
  EXPECT_TRUE(v->Open("engine://docs//extensions.md"));
  // The tree takes the path as given, which shows that the cleaning happens in the file system.
  EXPECT_FALSE(res::Files().ReadFile("docs//extensions.md"));
}

TEST(Res, MissingFoldersAndWrites) {
  auto src = res::NewSource();
  auto missing = src->Open("docs/none.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
  // rfind from position 0 tests for a prefix; the wrapped cause after the last colon is left open.
  EXPECT_EQ(missing.error().Text().rfind("vfs.not_found: embedded file not found path=docs/none.md: ", 0), 0u)
      << missing.error().Text();

  EXPECT_TRUE(src->Exists("docs"));
  EXPECT_TRUE(src->Exists("docs/extensions.ru.md"));
  // A prefix of the text "docs" but not a whole folder name, so it must not match.
  EXPECT_FALSE(src->Exists("doc"));
  // The folder exists, yet opening it fails just as a missing file does.
  auto dir = src->Open("docs");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Code(), "vfs.not_found");

  auto entries = res::Files().ReadDir("");
  ASSERT_TRUE(entries);
  ASSERT_FALSE(entries->empty());
  EXPECT_EQ((*entries)[0].Name, "docs");
  EXPECT_TRUE((*entries)[0].IsDir);
  auto pages = res::Files().ReadDir("docs");
  ASSERT_TRUE(pages);
  // Strictly less, so this rules out repeated names as well as wrong order.
  for (size_t i = 1; i < pages->size(); ++i) EXPECT_LT((*pages)[i - 1].Name, (*pages)[i].Name);

  auto v = mounted();
  const uint8_t b[] = {1};
  auto w = v->WriteFile("engine://x.txt", b);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "vfs.read_only");
}

}  // namespace
