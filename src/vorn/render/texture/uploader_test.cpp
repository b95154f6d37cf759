/*
 * Tests the uploader against a fake device that records texture descriptions and bytes, so results
 * can be compared with what reached the device. Draining runs on the test's own thread; only the
 * last test enqueues from other threads.
 */
#include "vorn/render/texture/uploader.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::texture {
namespace {

// Red 255 with alpha 128 makes premultiplication visible: in a linear format one pass turns red
// into 128, and a second would give 64.
std::shared_ptr<Data> data(int64_t w, int64_t h, gpu::TextureFormat f = gpu::FormatRGBA8) {
  auto d = std::make_shared<Data>(New(w, h, f));
  for (size_t i = 0; i < d->Pixels.size(); i += 4) d->Pixels[i + 3] = 128, d->Pixels[i] = 255;
  return d;
}

TEST(TextureUploader, UploadPremultipliesOnceAndDescribes) {
  testing::FakeDevice dev;
  Uploader up(dev);
  auto d = data(2, 1);
  auto t = up.Upload(*d, {.Mips = true, .Label = "render.white"});
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(d->Premultiplied);
  EXPECT_EQ(d->Pixels[0], 128);
  const auto& desc = dev.textures.at(t->Index);
  EXPECT_EQ(desc.Width, 2);
  EXPECT_TRUE(desc.Mips);
  EXPECT_EQ(desc.Label, "render.white");
  EXPECT_EQ(dev.textureData.at(t->Index), d->Pixels);
  ASSERT_TRUE(up.Upload(*d, {}).has_value());
  EXPECT_EQ(d->Pixels[0], 128);  // not premultiplied twice

  auto r8 = data(2, 1, gpu::FormatR8);
  auto t8 = up.Upload(*r8, {});
  ASSERT_TRUE(t8.has_value());
  EXPECT_FALSE(r8->Premultiplied);
  // FormatR8 takes the red byte of each pixel unscaled, so eight bytes in Data become two on the
  // device.
  EXPECT_EQ(dev.textureData.at(t8->Index), (std::vector<uint8_t>{255, 255}));
}

TEST(TextureUploader, UploadErrors) {
  testing::FakeDevice dev;
  Uploader up(dev);
  Data bad = New(0, 4, gpu::FormatRGBA8);
  auto r = up.Upload(bad, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Msg(), "texture data has non-positive size");
  dev.failTexture = true;
  auto d = data(1, 1);
  r = up.Upload(*d, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Msg(), "create texture");
}

TEST(TextureUploader, DrainKeepsOrderAndBudget) {
  testing::FakeDevice dev;
  Uploader up(dev);
  EXPECT_EQ(up.Drain(100), 0);
  auto big = up.Enqueue(data(1000, 1), {.Mips = false, .Label = "big"});  // 4,000 bytes
  auto small = up.Enqueue(data(1, 2, gpu::FormatRGBA8), {.Mips = false, .Label = "small"});  // 8 bytes
  EXPECT_EQ(up.Pending(), 2);
  EXPECT_EQ(big.Ready().second, false);
  EXPECT_EQ(up.Drain(100), 4000);  // the first job always runs
  // The 4000 bytes used up the budget of 100, so the second job waits for the next call.
  EXPECT_EQ(up.Pending(), 1);
  EXPECT_TRUE(big.Ready().second);
  EXPECT_FALSE(big.Ready().first.IsZero());
  EXPECT_FALSE(small.Ready().second);
  EXPECT_EQ(up.Drain(100), 8);
  EXPECT_TRUE(small.Ready().second);
  EXPECT_FALSE(small.Err());
}

TEST(TextureUploader, FailedJobsKeepTheirError) {
  testing::FakeDevice dev;
  Uploader up(dev);
  auto empty = up.Enqueue(data(0, 4), {});
  // Budget 0 selects the default limit. The job has no pixels, so it adds 0 bytes yet still
  // finishes.
  EXPECT_EQ(up.Drain(0), 0);
  EXPECT_EQ(empty.Ready(), (std::pair<gpu::Texture, bool>{gpu::Texture{}, true}));
  ASSERT_TRUE(empty.Err());
  EXPECT_EQ(empty.Err().Msg(), "texture data has non-positive size");
  EXPECT_EQ(up.Pending(), 0);
  Pending zero;
  EXPECT_EQ(zero.Ready().second, false);
  EXPECT_FALSE(zero.Err());
}

TEST(TextureUploader, EnqueueFromOtherThreads) {
  testing::FakeDevice dev;
  Uploader up(dev);
  // The vector is sized beforehand and each thread writes its own 16 slots, so only the uploader
  // needs locking.
  std::vector<Pending> ps(64);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 16; ++i) ps[size_t(t * 16 + i)] = up.Enqueue(data(2, 2), {});
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(up.Pending(), 64);
  // A negative budget also means the default limit, so one call empties the queue: 64 jobs of 2 ×
  // 2 × 4 = 16 bytes.
  EXPECT_EQ(up.Drain(-5), 64 * 16);
  for (const auto& p : ps) EXPECT_TRUE(p.Ready().second);
}

}  // namespace
}  // namespace vorn::render::texture
