#include "vorn/render/res/res.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::res {
namespace {

// The source serves every embedded file as it is built in, copies none of them until one is
// opened (together they are some 2 MB), and refuses what it does not hold and any write.
TEST(RenderRes, SourceServesTheEmbeddedFilesWithoutCopyingThemAll) {
  size_t total = 0;
  for (const auto& f : Files()) total += f.Bytes.size();
  ASSERT_GT(total, size_t(1) << 20);

  const uint64_t before = core::stats::HeapAllocBytes();
  auto src = NewSource();
  EXPECT_LT(core::stats::HeapAllocBytes() - before, uint64_t(64) << 10);

  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = src}});
  ASSERT_TRUE(v);
  for (const auto& f : Files()) {
    ASSERT_TRUE(src->Exists(f.Path)) << f.Path;
    auto opened = (*v)->Open("engine://" + std::string(f.Path));
    ASSERT_TRUE(opened) << f.Path << ": " << opened.error().Text();
    ASSERT_EQ((*opened)->Size(), int64_t(f.Bytes.size())) << f.Path;
    if (f.Bytes.empty()) continue;
    std::vector<uint8_t> got(f.Bytes.size() + 1);
    auto n = (*opened)->Read(got);
    ASSERT_TRUE(n) << f.Path;
    ASSERT_EQ(size_t(*n), f.Bytes.size()) << f.Path;
    EXPECT_TRUE(std::equal(f.Bytes.begin(), f.Bytes.end(), got.begin())) << f.Path;
  }

  EXPECT_FALSE(src->Exists("shaders/none.glsl"));
  EXPECT_TRUE(src->TryOpen("shaders/none.glsl").Missing());
  auto missing = src->Open("shaders/none.glsl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
  auto write = src->WriteFile(Files().front().Path, {});
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().Code(), "vfs.read_only");
}

}  // namespace
}  // namespace vorn::render::res
