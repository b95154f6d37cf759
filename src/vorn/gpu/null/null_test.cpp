/*
 * Exercises the null graphics backend without a GPU: resources are created, used and destroyed
 * through the public device interface, and the handles, statistics and error texts that come back
 * are compared with literals. Each test gets its own device from the fixture, so slot numbers and
 * counts start fresh. Frame-related tests go through BeginFrame, BeginPass, the draw calls and
 * EndFrame in that order, because destruction and readback depend on whether a frame is open.
 * Error texts are compared whole, so rewording a message in the backend breaks a test here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vorn/gpu/null/null.hpp"

namespace gpu = vorn::gpu;

namespace {

// Fields not set here keep their defaults, which gives a plain 2D texture with a single level.
// Tests that need layers or mips change the returned copy.
gpu::TextureDesc tex(int64_t w, int64_t h, gpu::TextureFormat f = gpu::FormatRGBA8) {
  gpu::TextureDesc d;
  d.Width = w;
  d.Height = h;
  d.Format = f;
  return d;
}

// GoogleTest builds a new fixture object for each test, so the device starts with no resources.
// The literal handles and resource counts below rely on that.
class NullDevice : public ::testing::Test {
 protected:
  gpu::null::Device dev;

  // Uses EXPECT because the ASSERT macros only work in functions returning void. On a failed
  // creation the test is marked failed and goes on with a zero handle.
  gpu::Texture mustTexture(const gpu::TextureDesc& d) {
    auto t = dev.CreateTexture(d);
    EXPECT_TRUE(t) << t.error().Text();
    return t.value_or(gpu::Texture{});
  }
  // The shader has to exist first, since a pipeline whose shader handle is not live is refused, as
  // CreationRefusals checks.
  gpu::Pipeline mustPipeline(gpu::Primitive prim) {
    auto s = dev.CreateShader({{{gpu::StageVertex, ""}}, "s"});
    gpu::PipelineDesc pd;
    pd.Shader = *s;
    pd.Primitive = prim;
    return *dev.CreatePipeline(pd);
  }
};

}  // namespace

TEST_F(NullDevice, HandlesAreGenerational) {
  auto b = dev.CreateBuffer({gpu::BufferVertex, 16, false, gpu::IndexUint16, {}, "b"});
  ASSERT_TRUE(b);
  // The first buffer takes index 0 with generation 1.
  EXPECT_EQ(*b, (gpu::Buffer{0, 1}));
  dev.DestroyBuffer(*b);
  auto b2 = dev.CreateBuffer({gpu::BufferVertex, 16, false, gpu::IndexUint16, {}, "b"});
  // With no frame open the destroy took effect at once, so slot 0 is reused. Its generation rises
  // from 1 to 2, which keeps the old handle {0, 1} from naming the new buffer.
  EXPECT_EQ(*b2, (gpu::Buffer{0, 2}));
  EXPECT_EQ(dev.ResourceStats().Buffers, 1);

  const std::vector<uint8_t> twelve(12);
  // A size of 0 is accepted here because 12 bytes of data come with it. The next case has neither
  // a positive size nor data and is refused.
  auto fromData = dev.CreateBuffer({gpu::BufferVertex, 0, false, gpu::IndexUint16, twelve, ""});
  EXPECT_TRUE(fromData);
  auto bad = dev.CreateBuffer({gpu::BufferVertex, -5, false, gpu::IndexUint16, {}, "vb"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "gpu.resource: buffer size must be positive label=vb");
}

TEST_F(NullDevice, DestroyInsideFrameWaitsForEndFrame) {
  const gpu::Texture t = mustTexture(tex(4, 4));
  dev.BeginFrame(640, 480);
  dev.DestroyTexture(t);
  // Destroying the same texture twice in one frame must release it once: the count goes from 1 to
  // 0 at EndFrame.
  dev.DestroyTexture(t);
  // Inside the frame the handle still resolves and the texture is still counted, so work recorded
  // earlier in the frame can keep referring to it.
  EXPECT_TRUE(dev.TextureInfo(t));
  EXPECT_EQ(dev.ResourceStats().Textures, 1);
  dev.EndFrame();
  EXPECT_FALSE(dev.TextureInfo(t));
  EXPECT_EQ(dev.ResourceStats().Textures, 0);
}

TEST_F(NullDevice, CloseDropsWaitingDestroysAndEveryHandle) {
  const gpu::Texture a = mustTexture(tex(4, 4));
  dev.BeginFrame(1, 1);
  dev.DestroyTexture(a);
  dev.Close();
  // Close came while a destroy was waiting. This EndFrame must cope with a queue whose handles are
  // already gone.
  dev.EndFrame();
  const gpu::Texture b = mustTexture(tex(4, 4));
  // Both handles have the same index, so only the generation can make the lookup of a fail while
  // the lookup of b succeeds.
  EXPECT_EQ(b.Index, a.Index);
  EXPECT_FALSE(dev.TextureInfo(a));
  EXPECT_TRUE(dev.TextureInfo(b));
}

TEST_F(NullDevice, PassTargets) {
  const gpu::Texture color = mustTexture(tex(640, 360));
  const gpu::Texture depthBig = mustTexture(tex(1280, 720, gpu::FormatDepth));
  const gpu::Texture notDepth = mustTexture(tex(640, 360));
  // Validation text and drawing are separate expectations: validation is the message of
  // ValidateRenderTarget, or empty on success, and active tells whether a draw in that pass is
  // counted.
  struct Case {
    const char* name;
    gpu::Texture target, depth;
    int64_t depthMip;
    bool active;
    std::string validation;
  };
  // The first case reports an error and still draws, because BeginPass drops a depth texture of
  // the wrong size and renders without it. That leniency ends with a non-zero depth mip or a
  // colour format used as depth, where the pass becomes inactive. A zero target means the
  // backbuffer, for which the depth attachment is not checked at all.
  const std::vector<Case> cases = {
      {"mismatched depth renders without", color, depthBig, 0, true,
       "gpu.resource: render target: depth dimensions mismatch"},
      {"mismatched depth at mip 1", color, depthBig, 1, false, "gpu.resource: render target: depth dimensions mismatch"},
      {"colour format as depth", color, notDepth, 0, false, "gpu.resource: render target: invalid depth attachment"},
      {"backbuffer with any depth", gpu::Texture{}, notDepth, 0, true, ""},
      {"dead target", gpu::Texture{7, 3}, gpu::Texture{}, 0, false,
       "gpu.handle.invalid: render target: invalid texture handle"},
  };
  for (const Case& c : cases) {
    gpu::PassDesc pd;
    pd.Target = c.target;
    pd.DepthTarget = c.depth;
    pd.DepthSubresource.Mip = c.depthMip;
    auto v = dev.ValidateRenderTarget(pd);
    EXPECT_EQ(v ? "" : v.error().Text(), c.validation) << c.name;
    // A new frame per case starts the statistics at zero, so the expected count is 1 or 0 and
    // never a running total.
    gpu::Frame& f = dev.BeginFrame(1, 1);
    gpu::Pass& p = f.BeginPass(pd);
    p.Draw(0, 3);
    EXPECT_EQ(f.Stats().DrawCalls, c.active ? 1u : 0u) << c.name;
    dev.EndFrame();
  }
}

TEST_F(NullDevice, CountsDrawsAndSwitches) {
  const gpu::Pipeline strip = mustPipeline(gpu::PrimitiveTriangleStrip);
  const gpu::Pipeline lines = mustPipeline(gpu::PrimitiveLines);
  gpu::Frame& f = dev.BeginFrame(1, 1);
  gpu::Pass& p = f.BeginPass({});
  p.SetPipeline(gpu::Pipeline{});  // zero right after BeginPass: no switch
  p.Draw(0, 7);                    // without a pipeline: a triangle list
  // The fields run draw calls, vertices, triangles, texture switches, pipeline switches. Seven
  // vertices as a list give 7 / 3 = 2 whole triangles.
  EXPECT_EQ(f.Stats(), (gpu::FrameStats{1, 7, 2, 0, 0}));
  p.SetPipeline(strip);
  p.SetPipeline(strip);
  p.DrawIndexedInstanced(6, 0, 10);
  p.SetPipeline(lines);
  p.DrawIndexedInstanced(6, 0, 10);
  // Vertices are 7 + 6 * 10 + 6 * 10 = 127. Triangles are 2 from the first draw, (6 - 2) * 10 = 40
  // from the strip and none from the lines, 42 in all. Setting strip twice counts as one switch,
  // so strip and lines make two.
  EXPECT_EQ(f.Stats(), (gpu::FrameStats{3, 127, 42, 0, 2}));
  p.SetTexture(15, gpu::Texture{1, 1}, {});
  p.SetTexture(15, gpu::Texture{1, 1}, {});
  p.SetTexture(16, gpu::Texture{1, 1}, {});
  p.SetTexture(-1, gpu::Texture{1, 1}, {});
  // Only the first bind to unit 15 counts: the second repeats the same texture, and units 16 and
  // -1 are out of range. The handle {1, 1} was never created on this device, so counting does not
  // depend on a live texture.
  EXPECT_EQ(f.Stats().TexSwitches, 1u);
  p.End();
  p.Draw(0, 3);
  p.SetPipeline(strip);  // switches still count on an inactive pass
  // The draw after End is ignored, while going from lines back to strip raises the pipeline
  // switches from 2 to 3.
  EXPECT_EQ(f.Stats().DrawCalls, 3u);
  EXPECT_EQ(f.Stats().PipelineSwitches, 3u);
  dev.EndFrame();
}

TEST_F(NullDevice, ReadBacks) {
  const gpu::Texture rgba = mustTexture(tex(4, 4));
  const gpu::Texture half = mustTexture(tex(4, 4, gpu::FormatRGBA16F));
  const gpu::Texture depth = mustTexture(tex(4, 4, gpu::FormatDepth));
  // A 2 x 2 region of RGBA8 takes 16 bytes. The seventeenth is a sentinel that shows whether the
  // copy runs past the region, and the non-zero fill shows that the zeros were really written.
  std::vector<uint8_t> bytes(17, 0xAB);
  ASSERT_TRUE(dev.ReadTexturePixels(rgba, {}, 1, 1, 2, 2, bytes));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(bytes[16], 0xAB);  // only the region is written

  // Four pixels of four components need 16 floats.
  std::vector<float> floats(16, 1.0f);
  EXPECT_TRUE(dev.ReadTexturePixelsFloat(half, {}, 0, 0, 2, 2, floats));
  std::vector<uint8_t> fifteen(15);
  struct Case {
    const char* name;
    gpu::Status s;
    std::string want;
  };
  // The reads run while this list is built, before any frame is open, and only their statuses are
  // kept for the loop. The region case starts at x 3 with width 2 in a texture 4 wide, and the mip
  // case asks for level 1 of a texture that has only level 0.
  const std::vector<Case> cases = {
      {"small destination", dev.ReadPixels(rgba, 0, 0, 2, 2, fifteen), "read pixels: destination too small"},
      {"bytes of RGBA16F", dev.ReadPixels(half, 0, 0, 1, 1, bytes),
       "read pixels: RGBA16F requires float readback; normalized targets require byte readback"},
      {"floats of RGBA8", dev.ReadTexturePixelsFloat(rgba, {}, 0, 0, 1, 1, floats),
       "read pixels: RGBA16F requires float readback; normalized targets require byte readback"},
      {"depth", dev.ReadPixels(depth, 0, 0, 1, 1, bytes), "read pixels: depth textures are not readable"},
      {"region", dev.ReadPixels(rgba, 3, 0, 2, 1, bytes), "read pixels: invalid region or subresource"},
      {"mip", dev.ReadTexturePixels(rgba, {0, 1}, 0, 0, 1, 1, bytes), "read pixels: invalid region or subresource"},
      {"dead", dev.ReadPixels(gpu::Texture{}, 0, 0, 1, 1, bytes), "read pixels: invalid texture handle"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.s) << c.name;
    // Msg() is compared here, which lacks the code prefix that Text() carries in the other tests.
    EXPECT_EQ(c.s.error().Msg(), c.want) << c.name;
  }
  dev.BeginFrame(1, 1);
  auto inFrame = dev.ReadPixels(rgba, 0, 0, 1, 1, bytes);
  EXPECT_EQ(inFrame.error().Msg(), "read pixels: must be called after EndFrame");
  dev.EndFrame();
}

TEST_F(NullDevice, CreationRefusals) {
  auto wide = dev.CreateTexture(tex(20000, 1));
  EXPECT_EQ(wide.error().Text(), "gpu.resource: create texture: invalid texture dimensions");
  gpu::TextureDesc arr = tex(4, 4);
  arr.Dimension = gpu::Texture2DArray;
  arr.Layers = 2049;
  EXPECT_EQ(dev.CreateTexture(arr).error().Text(),
            "gpu.resource: create texture: texture array exceeds device layer capabilities");

  gpu::PipelineDesc pd;
  pd.Layout.Strides = {4, 0, 0, 0};
  // The shader handle is unset as well, so getting the attribute count error shows that the layout
  // is checked before the shader.
  for (uint8_t i = 0; i < 17; i++) pd.Layout.Attrs.push_back({i, 0, gpu::VertexFloat32, 0});
  EXPECT_EQ(dev.CreatePipeline(pd).error().Text(), "SHD004: 17 vertex attributes exceed device limit 16");
  // One float at offset 0 fits the stride of 4, so the layout now passes and the shader handle is
  // the next thing to fail.
  pd.Layout.Attrs.resize(1);
  pd.Label = "p";
  EXPECT_EQ(dev.CreatePipeline(pd).error().Text(), "gpu.handle.invalid: pipeline shader handle is invalid label=p");
  EXPECT_EQ(dev.CreateShader({{}, "s"}).error().Text(), "gpu.shader.link: shader has no stages label=s");
  EXPECT_EQ(dev.CreateQuery().error().Text(), "gpu.resource: null backend does not support timer queries");

  const gpu::Texture t = mustTexture(tex(4, 4));
  dev.DestroyTexture(t);
  const std::vector<uint8_t> px(4);
  EXPECT_EQ(dev.UpdateTextureRegion(t, {{}, 0, 0, 1, 1, px}).error().Text(),
            "gpu.handle.invalid: texture update: invalid texture handle");
  const gpu::Texture u = mustTexture(tex(4, 4));
  // The 4 bytes would also be too few for 5 x 1 pixels, but the region is tested before the data
  // size.
  EXPECT_EQ(dev.UpdateTextureRegion(u, {{}, 0, 0, 5, 1, px}).error().Text(),
            "gpu.resource: texture update: texture update region is out of range");

  gpu::TextureDesc mipped = tex(4, 4);
  mipped.Mips = true;
  mustTexture(mipped);
  // The mipped texture takes 64 + 16 + 4 = 84 bytes and u takes 64. The destroyed t and the
  // refused creations add nothing.
  EXPECT_EQ(dev.ResourceStats().TextureStorageBytes, 84u + 64u);
}
