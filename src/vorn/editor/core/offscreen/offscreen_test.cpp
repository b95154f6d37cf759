#include "vorn/editor/core/offscreen/offscreen.hpp"

#include <gtest/gtest.h>

#include "vorn/render/rt/rt.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::editor::core::offscreen {
namespace {

TEST(OffscreenTarget, EachPreviewTakesAViewScopeOfItsOwnOnce) {
  Target a, b;
  EXPECT_FALSE(a.HasView());
  const render::view::ID va = a.View();
  EXPECT_TRUE(a.HasView());
  EXPECT_NE(va.Scope, 0u);
  EXPECT_EQ(a.View(), va);
  EXPECT_NE(b.View().Scope, va.Scope);
  a.Close(nullptr);
  EXPECT_EQ(a.View(), va);  // kept across Close
  EXPECT_FALSE(Drawing(nullptr));
}

// The pool follows the drawn size without spare targets, and a hook queued for one target
// does nothing once that target was replaced, the preview closed or destroyed.
TEST(OffscreenTarget, HooksRunOnlyForTheTargetTheyWereQueuedFor) {
  render::testing::FakeDevice dev;
  auto t = std::make_unique<Target>();
  ASSERT_TRUE(t->Ensure(dev, gpu::FormatRGBA8, "preview", 100, 50, false));
  render::rt::Target* first = t->Get();
  ASSERT_NE(first, nullptr);
  int ran = 0;
  auto hook = t->Guard([&] { ++ran; });
  hook();
  EXPECT_EQ(ran, 1);
  // The same buckets keep the target and its hooks.
  ASSERT_TRUE(t->Ensure(dev, gpu::FormatRGBA8, "preview", 110, 60, false));
  EXPECT_EQ(t->Get(), first);
  hook();
  EXPECT_EQ(ran, 2);
  // A larger size replaces it: the old target's texture goes and its hook is stale.
  const gpu::Texture oldTex = first->Texture;
  ASSERT_TRUE(t->Ensure(dev, gpu::FormatRGBA8, "preview", 300, 60, false));
  EXPECT_FALSE(dev.Alive(oldTex));
  hook();
  EXPECT_EQ(ran, 2);
  auto fresh = t->Guard([&] { ran += 10; });
  const uint64_t serial = t->Serial();
  t->Close(nullptr);
  EXPECT_NE(t->Serial(), serial);
  EXPECT_EQ(t->Get(), nullptr);
  fresh();
  EXPECT_EQ(ran, 2);
  ASSERT_TRUE(t->Ensure(dev, gpu::FormatRGBA8, "preview", 64, 64, true));
  EXPECT_TRUE(t->Get()->HasDepth());
  auto last = t->Guard([&] { ran += 100; });
  const gpu::Texture tex = t->Get()->Texture;
  t.reset();
  EXPECT_FALSE(dev.Alive(tex));
  last();
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace vorn::editor::core::offscreen
