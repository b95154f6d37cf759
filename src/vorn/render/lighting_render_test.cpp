// The renderer's lighting, lighting outputs, post-processing and inspection on the
// recording device.
#include <gtest/gtest.h>

#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"

namespace vorn::render {
namespace {

namespace mathx = core::mathx;

// Runs whole frames through the renderer on a fake device and checks what they leave behind: pass
// descriptions, buffer bytes, frame statistics and log lines. Lit builds lit sprites, draws them
// in one view and reads light-set blocks back from the device; PostProcess extends it with effect
// plans. A frame goes BeginFrame, View, Lighting or PostProcess, Sprite, End and then EndFrame,
// which returns the statistics. Many tests run several frames on one renderer, because uploads,
// shadow and cookie layers and logged messages carry over between them. A few tests need no device
// and check the region, background and grouping helpers directly.
gpu::TextureDesc litTestRGBA(int64_t w, int64_t h) {
  gpu::TextureDesc d;
  d.Width = w;
  d.Height = h;
  d.Format = gpu::FormatRGBA8;
  return d;
}

// White at intensity 1, so colour times intensity is 1 in each channel. Every layer bit is set,
// while the caster mask holds just bit 0, the bit that the occluder in the shadow test uses.
lighting::Light lamp(uint64_t id, mathx::Vec2 at, float range = 100) {
  lighting::Light l;
  l.ID = {0, id};
  l.Position = at;
  l.Color = {1, 1, 1, 1};
  l.Intensity = 1;
  l.Range = range;
  l.Layers = ~uint64_t(0);
  l.ShadowCasterMask = 1;
  return l;
}

// Fixture for lit drawing. It checks results from both sides: the statistics the renderer returns
// and the raw bytes or passes the fake device recorded.
class Lit : public testing::RendererFixture<testing::ContextFakeDevice> {
 protected:
  // The fixture owns the material because the draws carry the bare pointer from get(), which has
  // to stay valid until the frame has ended.
  material::MaterialRef litMat = testing::FakeMaterial(shader::FeatureLighting);
  sprite::Draw litSprite(float x, float y) {
    sprite::Draw d = sprite(x, y);
    d.Material = litMat.get();
    d.VisibilityLayers = ~uint64_t(0);
    return d;
  }
  // Gives the bytes of the n-th buffer labelled "lighting.set", counted in the iteration order of
  // dev.buffers. The renderer creates these buffers eight at a time, so an existing index does not
  // show that the set was used. An index past the end throws.
  std::vector<uint8_t> setBytes(size_t n) {
    std::vector<uint32_t> sets;
    for (const auto& [i, b] : dev.buffers)
      if (b.Label == "lighting.set") sets.push_back(i);
    return dev.bufferData.at(sets.at(n));
  }
  // Reads one float at a byte offset, not a float index. The copy avoids reading a float through a
  // byte pointer.
  static float at(const std::vector<uint8_t>& b, size_t off) {
    float f;
    std::memcpy(&f, b.data() + off, 4);
    return f;
  }
  // One frame of one lit view drawing the sprites.
  Stats litFrame(const lighting::Input& in, std::vector<sprite::Draw> sprites, view::View v = window()) {
    // An error converts to true when something failed, so EXPECT_FALSE on such a call means that
    // it succeeded.
    EXPECT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
    ViewFrame& vf = r->View(v);
    EXPECT_FALSE(vf.Lighting(&in));
    for (const auto& d : sprites) vf.Sprite(d);
    vf.End();
    return r->EndFrame();
  }
};

// Covers the layout of one light-set block and when it is uploaded. The lights are given in the
// order 3, 1, 2, so the checks also prove that slots follow the identifiers and not the input
// order.
TEST_F(Lit, LightSetBlocksAndUploads) {
  lighting::Input in;
  in.Lights = {lamp(3, {50, 50}), lamp(1, {40, 50}), lamp(2, {60, 50})};
  // Lights[1] has identifier 1 and ends up in slot 0; Lights[2] has identifier 2 and ends up in
  // slot 1. The offsets below depend on this.
  in.Lights[1].Direction = {0, 0};
  in.Lights[1].ShadowSoftness = 10;
  in.Lights[2].Direction = {0, 2};
  Stats s = litFrame(in, {litSprite(50, 50), litSprite(52, 50)});
  EXPECT_EQ(s.LightSets, 1u);  // same lights: one set
  EXPECT_EQ(s.SelectedLights, 3u);
  const auto b = setBytes(0);
  EXPECT_EQ(at(b, 12), 3.0f);  // light count
  EXPECT_EQ(at(b, 0), 1.0f);   // ambient × intensity
  // Lights ordered by identifier: 1, 2, 3.
  EXPECT_EQ(at(b, 16), 40.0f);
  EXPECT_EQ(at(b, 272), 1.0f);  // zero direction → (1, 0)
  // Directions start at byte 272 with 16 bytes a light, so this is the y value of slot 1: (0, 2)
  // divided by its length 2 gives 1.
  EXPECT_EQ(at(b, 272 + 16 + 4), 1.0f);  // (0, 2) normalised
  EXPECT_EQ(at(b, 400 + 12), 4.0f / 256);  // softness 10 capped at 4, over the resolution
  EXPECT_EQ(at(b, 400 + 8), -1.0f);       // no shadow layer
  // Positions fill bytes 16 to 143, eight slots of 16 bytes. Three lights use the bytes up to 63,
  // and the other five slots must be zero.
  for (size_t off = 16 + 3 * 16; off < 144; off += 4) EXPECT_EQ(at(b, off), 0.0f) << off;
  // One block is a 16-byte header and five arrays of eight 16-byte slots: 16 + 5 * 128 = 656.
  EXPECT_EQ(s.LightingUBOBytes, 656u);
  // The same static scene uploads nothing the next time.
  s = litFrame(in, {litSprite(50, 50), litSprite(52, 50)});
  EXPECT_EQ(s.LightingUBOBytes, 0u);
  // A new context generation uploads every block again.
  dev.generation = 1;
  s = litFrame(in, {litSprite(50, 50)});
  EXPECT_EQ(s.LightingUBOBytes, 656u);
}

// The mode value sits at byte 540. Disabled lighting without a debug view writes 3, and a debug
// view writes its own enumerator, which is 2 for shadows.
TEST_F(Lit, DisabledAndDebugViews) {
  lighting::Input in;
  in.Lights = {lamp(1, {50, 50})};
  in.Disabled = true;
  Stats s = litFrame(in, {litSprite(50, 50)});
  EXPECT_EQ(s.LightSets, 1u);  // the empty set is still numbered
  EXPECT_EQ(s.SelectedLights, 0u);
  auto b = setBytes(0);
  // Disabled lighting writes an ambient of 1 whatever the environment says, so the sprite keeps
  // its own colours.
  EXPECT_EQ(at(b, 0), 1.0f);
  EXPECT_EQ(at(b, 540), 3.0f);
  in.Disabled = false;
  in.Debug = lighting::DebugShadows;
  litFrame(in, {litSprite(50, 50)});
  // Index 0 is still the same buffer, rewritten in place, so its bytes have to be fetched again
  // after the second frame.
  b = setBytes(0);
  EXPECT_EQ(at(b, 540), 2.0f);
}

// Bad input is caught at two points. Lighting() itself refuses too many lights or a bad light,
// while a bad environment is found later, when the view is prepared.
TEST_F(Lit, InvalidInputsDrawNothing) {
  lighting::Input in;
  in.Lights.assign(1025, lamp(1, {0, 0}));
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  ViewFrame& vf = r->View(window());
  EXPECT_EQ(vf.Lighting(&in).Text(), "LGT004: lighting descriptor budget exceeded: 1025 lights, 0 occluders, 0 points");
  vf.Sprite(litSprite(50, 50));
  vf.End();
  // Identifier 0x10 shows that the message prints the identifier as 32 hexadecimal digits.
  in.Lights = {lamp(0x10, {0, 0})};
  in.Lights[0].Range = -1;
  ViewFrame& bad = r->View(window());
  EXPECT_EQ(bad.Lighting(&in).Text(),
            "light 00000000000000000000000000000010: LGT001: light energy, dimensions and softness must be nonnegative");
  bad.End();
  r->EndFrame();
  // Neither refused view opened a pass, not even the first one, which was given a sprite after the
  // refusal.
  EXPECT_TRUE(dev.passDescs.empty());

  // An environment with exposure 0: logged once, counted every frame.
  in.Lights = {lamp(1, {50, 50})};
  in.HasEnvironment = true;
  in.Environment.Exposure = 0;
  for (int f = 0; f < 2; ++f) {
    const Stats s = litFrame(in, {litSprite(50, 50)});
    EXPECT_EQ(s.LightingFailures, 1u);
  }
  // The log is silent while the text equals the last one logged, but the failure counter rises in
  // both frames.
  EXPECT_EQ(countLogged("WARN lighting resource unavailable reason=LGT003: invalid color mode or exposure"), 1);
  // The error is cleared when a frame begins, so after EndFrame it still describes the last frame.
  EXPECT_EQ(r->LightingError().Text(), "LGT003: invalid color mode or exposure");
}

// Follows shadow masks through four frames: first drawn, then reused, then cut by a smaller
// budget, and last with no budget at all.
TEST_F(Lit, ShadowLayersRankCacheAndDrop) {
  lighting::Input in;
  for (uint64_t i = 1; i <= 9; ++i) {
    in.Lights.push_back(lamp(i, {50, 50}));
    in.Lights.back().Shadows = true;
    // Light 9 has the highest priority, so the light that loses its place is one of the eight with
    // priority 0.
    in.Lights.back().Priority = int32_t(i == 9 ? 5 : 0);
  }
  // The occluder takes its two points from this shared list, which makes a segment from (40, 40)
  // to (60, 40).
  in.Points = {{40, 40}, {60, 40}};
  lighting::Occluder o;
  o.Count = 2;
  o.Layers = 1;
  in.Occluders = {o};
  view::View v = window();
  // An explicit ID lets the test ask for this view's record by name after the frame.
  v.ID = {1, {0, 1}};
  Stats s = litFrame(in, {litSprite(50, 50)}, v);
  // Eight lights per set: the ninth (by priority, the first) drops from the set.
  EXPECT_EQ(s.DroppedLightAssignments, 1u);
  EXPECT_EQ(s.DroppedLights, 1u);
  EXPECT_EQ(s.DirtyShadowMasks, 8u);
  EXPECT_EQ(s.ShadowDraws, 8u);
  EXPECT_EQ(r->LightingDropped(v.ID).size(), 1u);
  const Renderer::LightingResourceInfo info = r->LightingResources(v.ID);
  ASSERT_TRUE(info.Ok);
  EXPECT_EQ(info.Resolution, 256);
  EXPECT_EQ(info.Layers, 8);
  EXPECT_EQ(r->LightingShadowLayers(v.ID, {}).size(), 8u);
  // Nothing has changed since the first frame, so the eight masks are found in the cache and none
  // is redrawn.
  s = litFrame(in, {litSprite(50, 50)}, v);
  EXPECT_EQ(s.ShadowCacheHits, 8u);
  EXPECT_EQ(s.DirtyShadowMasks, 0u);
  EXPECT_GT(s.ShadowBytes, 0u);
  // Nine shadowed lights in the sets with room for eight: one is dropped.
  in.HasEnvironment = true;
  // Eight shadowed lights remain after the pop below, and four may have a mask: 8 - 4 = 4 are
  // dropped.
  in.Environment.MaxShadowedLights = 4;
  in.Lights.pop_back();
  s = litFrame(in, {litSprite(50, 50)}, v);
  EXPECT_EQ(s.DroppedShadowLights, 4u);
  // No shadow budget: no array.
  in.Environment.MaxShadowedLights = 0;
  view::View w = v;
  // View v already owns a shadow array from the frames above. A new ID gives an empty record,
  // which shows that no array is created for a budget of zero.
  w.ID = {1, {0, 2}};
  litFrame(in, {litSprite(50, 50)}, w);
  EXPECT_FALSE(r->LightingResources(w.ID).Ok);
}

// At most sixteen views keep lighting records: a new view evicts the one used longest ago.
TEST_F(Lit, SixteenViewRecordsEvictTheLeastRecentlyUsed) {
  // One shadowed light gives each view its own shadow array, so the total of shadow bytes tells
  // how many records are alive.
  lighting::Input in;
  in.Lights = {lamp(1, {50, 50})};
  in.Lights[0].Shadows = true;
  // Draws the views numbered first to last, both included, within a single frame. The number
  // becomes part of the view's ID, so the same number finds the same record in a later frame.
  auto frameOf = [&](uint64_t first, uint64_t last) {
    EXPECT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
    for (uint64_t n = first; n <= last; ++n) {
      view::View v = window();
      v.ID = {1, {0, n}};
      ViewFrame& vf = r->View(v);
      EXPECT_FALSE(vf.Lighting(&in));
      vf.Sprite(litSprite(50, 50));
      vf.End();
    }
    return r->EndFrame();
  };
  const Stats full = frameOf(1, 16);
  ASSERT_GT(full.ShadowBytes, 0u);
  // Views 2 to 16 again, then a seventeenth: view 1, the least recently used, goes.
  const Stats next = frameOf(2, 17);
  // Equal bytes mean there are still sixteen arrays: one was freed for the one that was added.
  EXPECT_EQ(next.ShadowBytes, full.ShadowBytes);
  EXPECT_TRUE(r->LightingResources({1, {0, 17}}).Ok);
  EXPECT_TRUE(r->LightingResources({1, {0, 2}}).Ok);
}

// Cookie images are copied into layers of one array per view. The test covers an unusable image,
// the reuse of copied layers and a shortage of layers.
TEST_F(Lit, CookieLayers) {
  lighting::Input in;
  for (uint64_t i = 1; i <= 8; ++i) {
    lighting::Light l = lamp(i, {50, 50});
    l.Type = lighting::TypeSprite;
    // The handle is written by hand and is not created on the device; the test counts copies and
    // does not look at pixels.
    l.Cookie = texture::Whole(gpu::Texture{500, 1}, 8, 8);
    in.Lights.push_back(l);
  }
  // Identifier 3 loses its image size. That light fails alone, and the other seven are still
  // copied.
  in.Lights[2].Cookie.W = 0;  // no mapping
  in.Lights[2].Cookie.H = 0;
  Stats s = litFrame(in, {litSprite(50, 50)});
  EXPECT_EQ(s.CookieCopies, 7u);
  EXPECT_EQ(s.LightingFailures, 1u);
  EXPECT_TRUE(logged("WARN lighting resource unavailable reason=LGT006: empty cookie mapping"));
  // The size is a fixed amount for a view that has a cookie array, so it does not depend on the
  // seven layers in use.
  EXPECT_EQ(s.CookieBytes, 2097152u);
  s = litFrame(in, {litSprite(50, 50)});
  EXPECT_EQ(s.CookieCopies, 0u);  // cached
  // 33 cookie lights with room for 32 layers (selection keeps eight lights a sprite, so
  // the small lights are spread along a row of sprites).
  in.Lights.clear();
  std::vector<sprite::Draw> sprites;
  for (uint64_t i = 1; i <= 33; ++i) {
    // Lights sit at x = 2, 5, up to 98, three apart with a range of 1, each on its own sprite and
    // inside the 100-wide window.
    lighting::Light l = lamp(i, {float(i) * 3 - 1, 50}, 1);
    l.Type = lighting::TypeSprite;
    l.Cookie = texture::Whole(gpu::Texture{501, 1}, 8, 8);  // another image: no layer is current
    in.Lights.push_back(l);
    sprites.push_back(litSprite(float(i) * 3 - 1, 50));
  }
  s = litFrame(in, sprites);
  EXPECT_EQ(s.DroppedCookieLights, 1u);
  // The 33 lights compete for 32 layers, so one is dropped and the other 32 are copied afresh.
  EXPECT_EQ(s.CookieCopies, 32u);
}

// ---- lighting outputs ------------------------------------------------------------------------

TEST_F(Lit, OutputFormatsAndRefusals) {
  // Goes through the choice between LDR and HDR and then three refusals: additive drawing without
  // effects, a linear output on the wrong target, and two cameras that disagree.
  lighting::Input in;
  in.Lights = {lamp(1, {50, 50})};
  view::View v = window();
  v.OutputID = {1, {0, 1}};
  litFrame(in, {litSprite(50, 50)}, v);
  auto out = r->LightingOutput(v.OutputID);
  ASSERT_TRUE(out.Ok);
  EXPECT_EQ(out.Info.Active, lighting::ColorLDR);
  EXPECT_EQ(out.Info.Reason, "RGBA16F render/draw/readback capability is unavailable; using LDR");
  // The output is as large as the window, with four bytes for each pixel.
  EXPECT_EQ(out.Info.Bytes, 100u * 100 * 4);
  EXPECT_EQ(dev.passDescs.back().Label, "lighting.resolve");

  // The capability is set before make({}), so that the renderer built there finds it.
  dev.caps.RGBA16FRenderable = true;
  make({});
  litFrame(in, {litSprite(50, 50)}, v);
  out = r->LightingOutput(v.OutputID);
  EXPECT_EQ(out.Info.Active, lighting::ColorHDR);
  EXPECT_EQ(out.Info.Format, gpu::FormatRGBA16F);
  EXPECT_EQ(out.Info.Reason, "");

  // Additive drawing into a transparent output without post-processing is refused.
  sprite::Draw add = litSprite(50, 50);
  add.Blend = sprite::BlendAdditive;
  const Stats s = litFrame(in, {add}, v);
  EXPECT_TRUE(logged("WARN lighting resource unavailable reason=LGT008: transparent display output with Additive"));
  // A refused lit view is left undrawn. It does not fall back to drawing straight into the target,
  // so no resolve is counted.
  EXPECT_EQ(s.ResolvePasses, 0u);

  // A linear output needs an RGBA16F target.
  view::View lin = v;
  lin.OutputPolicy = view::OutputLinear;
  // This target is RGBA8 on purpose, the format that a linear output has to refuse.
  lin.Target = *dev.CreateTexture(litTestRGBA(100, 100));
  litFrame(in, {litSprite(50, 50)}, lin);
  EXPECT_TRUE(logged("WARN lighting resource unavailable reason=LGT008: a linear lighting output requires an explicit RGBA16F target"));

  // Two cameras of one output with different environments.
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  lighting::Input other = in;
  other.HasEnvironment = true;
  other.Environment.Ambient = {0.5f, 0, 0, 1};
  view::View a = v, b = v;
  // The first camera leaves the resolve to the second, so both use the same output in one frame
  // and their environments can be compared.
  a.DeferResolve = true;
  ViewFrame& fa = r->View(a);
  fa.Lighting(&in);
  fa.Sprite(litSprite(50, 50));
  fa.End();
  ViewFrame& fb = r->View(b);
  fb.Lighting(&other);
  fb.Sprite(litSprite(50, 50));
  fb.End();
  r->EndFrame();
  EXPECT_TRUE(logged("WARN lighting resource unavailable reason=LGT003: cameras sharing a lighting output have different environments"));
}

// Uses outputs numbered 1 to 17 in one frame, one more than the limit, and checks when a view or
// output may be released.
TEST_F(Lit, SeventeenOutputsAndRelease) {
  lighting::Input in;
  in.Lights = {lamp(1, {50, 50})};
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  for (uint64_t i = 0; i < 17; ++i) {
    view::View v = window();
    v.OutputID = {2, {0, i + 1}};
    ViewFrame& vf = r->View(v);
    vf.Lighting(&in);
    vf.Sprite(litSprite(50, 50));
    if (i == 3) {
      // Both IDs are zero and match no record, yet the call fails, because the open view is
      // checked before any lookup.
      EXPECT_EQ(r->ReleaseLightingView({}, {}).Text(),
                "lighting resources cannot be released while a view is being prepared");
    }
    vf.End();
  }
  r->EndFrame();
  EXPECT_TRUE(logged("WARN lighting resource unavailable reason=LGT008: more than 16 active lighting outputs"));
  // The same call succeeds after the frame has ended, and the output can no longer be found.
  EXPECT_FALSE(r->ReleaseLightingView({}, {2, {0, 1}}));
  EXPECT_FALSE(r->LightingOutput({2, {0, 1}}).Ok);
}

// ---- post-processing -------------------------------------------------------------------------

class PostProcess : public Lit {
 protected:
  // The registry builds the plans and is kept for the whole test.
  std::unique_ptr<postfx::Registry> reg = postfx::NewRegistry();
  // Builds a plan from effect type names in order. The position is added to each instance name, so
  // a type listed twice still gets two names, such as "postfx.crt0" and "postfx.crt1".
  postfx::Plan plan(std::vector<std::string> types) {
    std::vector<postfx::Instance> stack;
    for (const auto& t : types) {
      auto in = reg->NewInstance(t, t + std::to_string(stack.size()));
      EXPECT_TRUE(in.has_value());
      stack.push_back(*in);
    }
    postfx::Plan p;
    EXPECT_FALSE(reg->Build(p, true, stack, {}));
    return p;
  }
  Stats fxFrame(const postfx::Plan& p, view::View v = window()) {
    // The clear is opaque, which the bloom test needs: its replaced clear depends on an opaque
    // output.
    v.DoClear = true;
    v.Clear = {0, 0, 0, 1};
    EXPECT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
    ViewFrame& vf = r->View(v);
    // The view is handed a pointer to the plan, so the caller's plan has to live until the frame
    // is over.
    vf.PostProcess(&p);
    vf.Sprite(sprite(50, 50));
    vf.End();
    return r->EndFrame();
  }
  std::vector<std::string> passLabels() const {
    std::vector<std::string> out;
    for (const auto& p : dev.passDescs) out.push_back(p.Label);
    return out;
  }
};

// A single effect reads the scene output and writes straight to the destination, so no target is
// needed in between.
TEST_F(PostProcess, OnePassUsesNoScratchTargets) {
  const postfx::Plan p = plan({"postfx.vignette"});
  const Stats s = fxFrame(p);
  EXPECT_EQ(s.PostFXTargets, 0u);
  EXPECT_EQ(s.PostFXPasses, 1u);
  EXPECT_EQ(s.ResolvePasses, 1u);
  EXPECT_EQ(passLabels(), (std::vector<std::string>{"lighting.output-initialize", "lighting.output-begin", "test",
                                                    "lighting.output-clear", "postfx.vignette"}));
  EXPECT_TRUE(dev.passDescs.back().Target.IsZero());  // into the window
}

// Four passes have three results in between, but two targets are enough, because a pass needs just
// the one before it: 0, 1, 0 and then the window.
TEST_F(PostProcess, PingPongTargets) {
  const postfx::Plan p = plan({"postfx.vignette", "postfx.crt", "postfx.pixelate", "postfx.chromatic-aberration"});
  const Stats s = fxFrame(p);
  EXPECT_EQ(s.PostFXTargets, 2u);
  EXPECT_EQ(s.PostFXPasses, 4u);
  std::vector<gpu::Texture> targets;
  for (const auto& pd : dev.passDescs)
    if (pd.Label.starts_with("postfx.")) targets.push_back(pd.Target);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0], targets[2]);  // the third pass reuses ping-pong 0
  EXPECT_NE(targets[0], targets[1]);
  EXPECT_TRUE(targets[3].IsZero());
  // Replacing the clear: bloom writes every pixel of the opaque, singly cleared output.
  const postfx::Plan b = plan({"postfx.bloom"});
  const Stats sb = fxFrame(b);
  EXPECT_EQ(sb.PostFXReplacedClears, 1u);
  EXPECT_EQ(sb.PostFXPasses, 4u);  // three half-resolution passes and the main one
  EXPECT_EQ(sb.PostFXTargets, 2u);
  EXPECT_GT(sb.PostFXAuxPixels, 0u);
}

TEST_F(PostProcess, FailuresBypassAndAreLoggedOnce) {
  postfx::Plan p = plan({"postfx.vignette"});
  // The pass is added by hand after Build, so the wrong order reaches the renderer's own check.
  p.Passes.push_back(plan({"postfx.bloom"}).Passes[0]);  // a scene effect after a display effect
  for (int f = 0; f < 2; ++f) {
    const Stats s = fxFrame(p);
    EXPECT_EQ(s.PostFXFailures, 1u);
    EXPECT_EQ(s.ResolvePasses, 1u);  // resolved without effects
  }
  EXPECT_EQ(countLogged("WARN post-processing bypassed reason=postfx.bloom: scene effect follows a display effect"), 1);
  postfx::Plan g = plan({"postfx.vignette"});
  // The handle was not created on the device and the size is 24. One message covers an unresolved
  // and an invalid LUT, so the test does not tell the two apart.
  g.Passes[0].LUTID = {1, 1};
  g.Passes[0].LUT = gpu::Texture{77, 1};
  g.Passes[0].LUTSize = 24;
  fxFrame(g);
  EXPECT_EQ(r->PostProcessError().Text(), "postfx.vignette: unresolved or invalid LUT");
  // This failure is reported from outside a frame and names the output by its ID.
  r->PostProcessOwnerConflict({3, {0, 1}});
  EXPECT_TRUE(logged("WARN post-processing bypassed reason=multiple PostProcess owners on output {3 00000000000000000000000000000001}"));
}

TEST_F(PostProcess, ARenderAttachmentCannotBeRead) {
  const postfx::Plan p = plan({"postfx.vignette", "postfx.crt"});
  view::View v = window();
  v.Target = *dev.CreateTexture(litTestRGBA(100, 100));
  postfx::Plan q = p;
  q.Passes[1].LUTID = {1, 1};
  // The second pass, index 1, is the last and writes to the view's target. Using that target as
  // its LUT makes it read what it is writing.
  q.Passes[1].LUT = v.Target;
  q.Passes[1].LUTSize = 16;
  fxFrame(q, v);
  EXPECT_EQ(r->PostProcessError().Text(), "post-processing pass 1 reads its render attachment");
  // A window destination is never the attachment of anything but its source.
  fxFrame(p);
  // The new frame clears the earlier error, and this plan has no LUT that could clash with the
  // destination.
  EXPECT_FALSE(r->PostProcessError());
}

// The bounding rectangle may grow over several viewports, while the regions must not overlap, or
// shared pixels would be processed twice.
TEST(PostProcessRegions, ViewportsCutIntoDisjointRegions) {
  lightingOutput o;
  o.includePostProcessRect(200, 100, {0, 0, 100, 100});
  o.includePostProcessRect(200, 100, {50, 0, 100, 100});
  EXPECT_EQ(o.fxRect, (mathx::Rect{0, 0, 150, 100}));
  ASSERT_EQ(o.fxRegions.size(), 2u);
  // The second viewport covers x from 50 to 150, and the part up to 100 is already taken, which
  // leaves 100 to 150.
  EXPECT_EQ(o.fxRegions[1], (mathx::Rect{100, 0, 50, 100}));
  o.includePostProcessRect(200, 100, {10, 10, 20, 20});  // inside: no region
  EXPECT_EQ(o.fxRegions.size(), 2u);
  EXPECT_EQ(o.fxRect, (mathx::Rect{0, 0, 150, 100}));
  lightingOutput p;
  p.includePostProcessRect(200, 100, {-20, 5, 50, 10});
  // The viewport runs from x = -20 to 30. The 20 pixels left of the output are cut off, so 30
  // remain.
  EXPECT_EQ(p.fxRegions[0], (mathx::Rect{0, 5, 30, 10}));
  p.includePostProcessRect(200, 100, {100, 5, 0.5f, 10});  // under a pixel wide: nothing
  EXPECT_EQ(p.fxRegions.size(), 1u);
}

TEST(ResolveBackground, ExactWindowColours) {
  backgroundColor b = resolveBackground({0, 0, 0, 1}, 1);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.c, (mathx::Color{0, 0, 0, 1}));
  // An alpha just below 1 is refused, and so is a second argument of 0 in the next check.
  EXPECT_FALSE(resolveBackground({0, 0, 0, 0.99f}, 1).ok);
  EXPECT_FALSE(resolveBackground({0, 0, 0, 1}, 0).ok);
  // A value whose 8-bit result flips within half-float rounding.
  bool someFlip = false;
  // Tries red values from 0.001 upwards and stops at the first one that is refused, so the test
  // does not depend on which value it is.
  for (int i = 1; i < 4000 && !someFlip; ++i) someFlip = !resolveBackground({float(i) / 1000, 0, 0, 1}, 1).ok;
  EXPECT_TRUE(someFlip);
  // The witness is an 8 by 8 block clear of the given rectangle, here in the top right corner: 100
  // - 8 = 92.
  EXPECT_EQ(backgroundWitness({0, 0, 10, 10}, 100, 50).r, (mathx::Rect{92, 0, 8, 8}));
  // An output seven pixels wide has no room for an 8 by 8 block.
  EXPECT_FALSE(backgroundWitness({50, 50, 1, 1}, 7, 100).ok);
}

// At most four boxes are kept. A fifth is merged into the box whose area grows least, so distant
// sprites do not end up in one large box.
TEST(SceneGroups, MergeWhereTheUnionGrowsLeast) {
  sceneGroups g;
  g.add(0, 0, 1, 1);
  g.add(10, 0, 11, 1);
  g.add(20, 0, 21, 1);
  g.add(30, 0, 31, 1);
  EXPECT_EQ(g.count, 4);
  // Joining box 1 stretches it from 10..11 to 10..13, an area of 3. Joining box 2 would give
  // 12..21, an area of 9.
  g.add(12, 0, 13, 1);  // the fifth joins its nearest box
  EXPECT_EQ(g.count, 4);
  EXPECT_EQ(g.box[1].Max.X, 13.0f);
  g.add(0.2f, 0.2f, 0.5f, 0.5f);  // inside a box: negative cost, merged
  EXPECT_EQ(g.box[0].Max.X, 1.0f);
}

// ---- inspection and preview ------------------------------------------------------------------

TEST_F(Lit, InspectionRecordsTheNextFrame) {
  // Timer support is switched on before the renderer is rebuilt, since the query count below needs
  // it.
  dev.caps.TimerQueries = true;
  make({});
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  r->View(window()).End();
  r->EndFrame();
  // The call both returns the samples and asks for new ones, so the first answer is empty.
  EXPECT_TRUE(r->InspectOutputPasses().empty());  // requested now: the next frame is inspected
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  // Earlier operations are cleared, so the queries counted below belong to the inspected frame.
  dev.ops.clear();
  for (int i = 0; i < 130; ++i) r->View(window()).End();
  r->EndFrame();
  const auto& samples = r->InspectOutputPasses();
  ASSERT_EQ(samples.size(), 130u);
  // These views have no ID, so they are recorded under a reserved first part and their number in
  // the frame, starting at 1.
  EXPECT_EQ(samples[0].Output, (view::ID{~uint64_t(0), {0, 1}}));
  EXPECT_EQ(samples[1].Output, (view::ID{~uint64_t(0), {0, 2}}));
  EXPECT_TRUE(samples[0].Window);
  EXPECT_EQ(samples[0].Width, 100);
  EXPECT_EQ(countOps("begin query"), 128);  // the last two are not timed
  // Without a request the frame is not wrapped and the list empties.
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  r->EndFrame();
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  r->EndFrame();
  EXPECT_TRUE(r->InspectOutputPasses().empty());
}

// Meets the refusals one after another: no frame, no record for the view, a layer out of range, an
// unused layer and an unsuitable target. The last call passes them all.
TEST_F(Lit, ShadowPreviewChecks) {
  EXPECT_EQ(r->PreviewShadowLayer({}, 0, {}, 192, 192).Text(), "shadow preview requires an active render frame");
  lighting::Input in;
  in.Lights = {lamp(1, {50, 50})};
  in.Lights[0].Shadows = true;
  view::View v = window();
  v.ID = {5, {0, 5}};
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  EXPECT_EQ(r->PreviewShadowLayer(v.ID, 0, {}, 192, 192).Text(), "this view has no prepared shadow masks");
  ViewFrame& vf = r->View(v);
  vf.Lighting(&in);
  vf.Sprite(litSprite(50, 50));
  vf.End();
  EXPECT_EQ(r->PreviewShadowLayer(v.ID, 8, {}, 192, 192).Text(), "shadow preview layer 8 is outside [0,8)");
  // One shadowed light fills layer 0. Layer 3 exists in the array of eight but holds no light.
  EXPECT_EQ(r->PreviewShadowLayer(v.ID, 3, {}, 192, 192).Text(), "shadow preview layer 3 is not active in the current view");
  const gpu::Texture wrong = *dev.CreateTexture(litTestRGBA(256, 256));
  EXPECT_EQ(r->PreviewShadowLayer(v.ID, 0, wrong, 192, 192).Text(),
            "shadow preview needs a valid RGBA8/SRGBA8 2D target matching 192x192");
  const gpu::Texture good = *dev.CreateTexture(litTestRGBA(192, 192));
  // The preview has to be drawn before EndFrame, because it needs an active frame and the view's
  // current masks.
  EXPECT_FALSE(r->PreviewShadowLayer(v.ID, 0, good, 192, 192));
  EXPECT_EQ(dev.passDescs.back().Label, "lighting.shadow-preview");
  r->EndFrame();
}

}  // namespace
}  // namespace vorn::render
