/*
 * Drives Cache and VertexBinding against a recorder that implements both call interfaces and logs
 * each call as text. The tests check the returned flags together with the logged calls, so they
 * catch a redundant GL call as well as a missing one. Taking the log empties it, which splits a
 * test into independent steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn/gpu/internal/glstate/glstate.hpp"

namespace gs = vorn::gpu::internal::glstate;

namespace {

// Records each call as a line of text.
class recorder : public gs::API, public gs::VertexAPI {
 public:
  std::vector<std::string> calls;
  void BindFramebuffer(uint32_t n) override { calls.push_back(fmt::format("fbo {}", n)); }
  void BindSampler(int u, uint32_t n) override { calls.push_back(fmt::format("sampler {} {}", u, n)); }
  void BindTexture(int u, uint32_t n) override { calls.push_back(fmt::format("tex {} {}", u, n)); }
  void BindTextureTarget(int u, uint32_t t, uint32_t n) override {
    calls.push_back(fmt::format("texTarget {} {:#x} {}", u, t, n));
  }
  void BindUniformBuffer(int p, uint32_t n) override { calls.push_back(fmt::format("ubo {} {}", p, n)); }
  void BindVertexArray(uint32_t n) override { calls.push_back(fmt::format("vao {}", n)); }
  void FrontFace(bool cw) override { calls.push_back(fmt::format("front {}", cw)); }
  // Logs X and W alone, so a wrong Y or H would not show up in the text.
  void Scissor(bool on, gs::Rect r) override { calls.push_back(fmt::format("scissor {} {} {}", on, r.X, r.W)); }
  void SetBlend(gs::Blend b) override { calls.push_back(fmt::format("blend {} {}", b.Enabled, b.SrcRGB)); }
  void SetCull(gs::Cull c) override { calls.push_back(fmt::format("cull {} {}", c.Enabled, c.Face)); }
  void SetDepth(gs::Depth d) override { calls.push_back(fmt::format("depth {} {} {}", d.Test, d.Write, d.Func)); }
  void UseProgram(uint32_t n) override { calls.push_back(fmt::format("program {}", n)); }
  void Viewport(gs::Rect r) override { calls.push_back(fmt::format("viewport {} {} {} {}", r.X, r.Y, r.W, r.H)); }
  void AttribPointer(const gs::Attrib& a) override {
    calls.push_back(fmt::format("attrib {} {}", a.Location, a.Offset));
  }
  void BindArrayBuffer(uint32_t n) override { calls.push_back(fmt::format("array {}", n)); }
  void BindElementBuffer(uint32_t n) override { calls.push_back(fmt::format("element {}", n)); }

  // Hands over the log and leaves it empty, so the next expectation sees only calls made after
  // this one.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using V = std::vector<std::string>;

}  // namespace

TEST(GLStateCache, NamesReachGLOnlyOnChange) {
  recorder r;
  gs::Cache c(&r);
  // Program 0 still goes out on a fresh cache, because the slot starts as kForgotten rather than
  // 0.
  EXPECT_TRUE(c.UseProgram(0));
  EXPECT_FALSE(c.UseProgram(0));
  EXPECT_TRUE(c.BindVertexArray(4));
  EXPECT_TRUE(c.BindFramebuffer(0));
  EXPECT_FALSE(c.BindFramebuffer(0));
  // Units run from 0 to 15. Both bad indices must return false and leave no line in the log
  // checked below.
  EXPECT_FALSE(c.BindUniformBuffer(16, 1));
  EXPECT_FALSE(c.BindSampler(-1, 1));
  EXPECT_TRUE(c.BindTexture(3, 7));
  EXPECT_TRUE(c.BindTextureTarget(3, gs::kTexture2DArray, 7));  // same name, other target
  EXPECT_FALSE(c.BindTextureTarget(3, gs::kTexture2DArray, 7));
  EXPECT_EQ(r.take(), (V{"program 0", "vao 4", "fbo 0", "tex 3 7", "texTarget 3 0x8c1a 7"}));

  EXPECT_TRUE(c.UnbindTextures(5));  // forgotten, not 0: both unbinds go out
  EXPECT_FALSE(c.UnbindTextures(5));
  EXPECT_EQ(r.take(), (V{"tex 5 0", "texTarget 5 0x8c1a 0"}));

  // One name on two units, so that ForgetTexture has to clear both slots and both later binds go
  // out again.
  c.BindTexture(0, 9);
  c.BindTexture(4, 9);
  r.take();
  c.ForgetTexture(9);
  EXPECT_TRUE(c.BindTexture(0, 9));
  EXPECT_TRUE(c.BindTexture(4, 9));

  // Invalidate makes no GL call itself; the take after it discards the two rebinds above.
  c.Invalidate();
  r.take();
  EXPECT_TRUE(c.UseProgram(0));
  EXPECT_EQ(r.take(), (V{"program 0"}));
}

TEST(GLStateCache, ValuesCompareByMeaning) {
  recorder r;
  gs::Cache c(&r);
  EXPECT_TRUE(c.SetBlend({false, 1, 0, 1, 0}));
  EXPECT_FALSE(c.SetBlend({false, 2, 3, 2, 3}));  // every disabled blend is the same
  EXPECT_TRUE(c.SetBlend({true, 1, 0, 1, 0}));
  // The face is dropped while culling is off, so the next request, with another face, counts as
  // unchanged.
  EXPECT_TRUE(c.SetCull({false, 0x405}));
  EXPECT_FALSE(c.SetCull({false, 0x404}));
  EXPECT_TRUE(c.SetDepth({false, true, 0x201}));
  EXPECT_TRUE(c.SetDepth({false, true, 0x203}));  // the function counts with the test off
  EXPECT_TRUE(c.SetScissor(false, {1, 2, 3, 4}));
  EXPECT_FALSE(c.SetScissor(false, {5, 6, 7, 8}));
  // Goes out although the previous request had the same rectangle: the enabled flag differs, and
  // the disabled state was recorded with an empty rectangle.
  EXPECT_TRUE(c.SetScissor(true, {5, 6, 7, 8}));
  EXPECT_TRUE(c.SetViewport({0, 0, 10, 10}));
  EXPECT_FALSE(c.SetViewport({0, 0, 10, 10}));
  EXPECT_TRUE(c.SetFrontFace(true));
  EXPECT_FALSE(c.SetFrontFace(true));
  // Nine calls: two blend, one cull, two depth, two scissor, one viewport and one front face.
  EXPECT_EQ(r.take().size(), 9u);
}

TEST(GLStateCache, VertexBindingRespecifiesOnlyChangedSlots) {
  recorder r;
  gs::VertexBinding b;
  // Location 0 reads slot 0, while locations 1 and 2 read slot 2 at offsets 8 and 12. Binding slot
  // 2 must therefore leave location 0 alone.
  const std::vector<gs::Attrib> attrs = {
      {0, 0, 2, 0x1406, false, false, 16, 0},
      {1, 2, 4, 0x1401, true, false, 4, 8},
      {2, 2, 1, 0x1405, false, true, 4, 12},
  };
  // Three refusals in turn: slot 4 is out of range, generation 0 makes a zero key, and buffer name
  // 0 is no buffer.
  EXPECT_FALSE(b.BindSlot(r, 4, {1, 1, 0}, 5, 0, attrs));
  EXPECT_FALSE(b.BindSlot(r, 0, {1, 0, 0}, 5, 0, attrs));
  EXPECT_FALSE(b.BindSlot(r, 0, {1, 1, 0}, 0, 0, attrs));
  EXPECT_TRUE(r.take().empty());
  EXPECT_TRUE(b.BindSlot(r, 2, {3, 1, 0}, 7, 0, attrs));
  EXPECT_EQ(r.take(), (V{"array 7", "attrib 1 8", "attrib 2 12"}));
  // Repeating the binding still returns true, but sends nothing.
  EXPECT_TRUE(b.BindSlot(r, 2, {3, 1, 0}, 7, 0, attrs));
  EXPECT_TRUE(r.take().empty());
  // The new offset is added to each attribute's own: 8 + 64 = 72 and 12 + 64 = 76.
  EXPECT_TRUE(b.BindSlot(r, 2, {3, 1, 64}, 7, 64, attrs));
  EXPECT_EQ(r.take(), (V{"array 7", "attrib 1 72", "attrib 2 76"}));
  EXPECT_TRUE(b.BindSlot(r, 2, {3, 2, 64}, 7, 64, attrs));  // same slot, new generation
  EXPECT_EQ(r.take().size(), 3u);

  EXPECT_TRUE(b.BindIndex(r, {1, 1, 0}, 9));
  EXPECT_TRUE(b.BindIndex(r, {1, 1, 0}, 9));
  EXPECT_FALSE(b.BindIndex(r, {}, 9));
  EXPECT_EQ(r.take(), (V{"element 9"}));
  // After invalidation the same index key has to reach GL again.
  b.Invalidate();
  EXPECT_TRUE(b.BindIndex(r, {1, 1, 0}, 9));
  EXPECT_EQ(r.take(), (V{"element 9"}));
}
