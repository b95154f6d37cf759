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

TEST(Res, FilesAreSortedAndReadable) {
  auto files = res::embedded();
  ASSERT_FALSE(files.empty());
  for (size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].first, files[i].first);
  auto json = res::Files().ReadFile("icons/icons.json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->front(), '{');
  // Binary files keep every byte.
  auto png = res::Files().ReadFile("icons/icons@1.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
}

TEST(Res, OpenThroughTheFileSystem) {
  auto v = mounted();
  auto f = v->Open("engine://shaders/sprite.vert");
  ASSERT_TRUE(f) << f.error().Text();
  auto want = res::Files().ReadFile("shaders/sprite.vert");
  ASSERT_TRUE(want);
  EXPECT_EQ((*f)->Size(), int64_t(want->size()));
  std::vector<uint8_t> buf(want->size() + 10);
  auto n = (*f)->Read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, want->size());
  EXPECT_TRUE(std::equal(want->begin(), want->end(), buf.begin()));
  auto end = (*f)->Read(buf);
  ASSERT_FALSE(end);
  EXPECT_TRUE(vfs::Is(end.error(), vfs::EndOfData()));
  EXPECT_TRUE((*f)->Close());
  EXPECT_TRUE((*f)->Close());

  // The file system cleans the path; a doubled slash still finds the file.
  EXPECT_TRUE(v->Open("engine://shaders//sprite.vert"));
  EXPECT_FALSE(res::Files().ReadFile("shaders//sprite.vert"));
}

TEST(Res, MissingFoldersAndWrites) {
  auto src = res::NewSource();
  auto missing = src->Open("shaders/none.vert");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
  EXPECT_EQ(missing.error().Text().rfind("vfs.not_found: embedded file not found path=shaders/none.vert: ", 0), 0u)
      << missing.error().Text();

  EXPECT_TRUE(src->Exists("shaders/es"));
  EXPECT_TRUE(src->Exists("shaders/es/sprite.frag"));
  EXPECT_FALSE(src->Exists("shaders/e"));
  auto dir = src->Open("shaders/es");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Code(), "vfs.not_found");

  auto entries = res::Files().ReadDir("shaders");
  ASSERT_TRUE(entries);
  ASSERT_GE(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Name, "es");
  EXPECT_TRUE((*entries)[0].IsDir);

  auto v = mounted();
  const uint8_t b[] = {1};
  auto w = v->WriteFile("engine://x.txt", b);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "vfs.read_only");
}

}  // namespace
