/*
 * Drives the renderer against a fake device that records what it is asked to do, and checks the
 * outcome through counters, log lines and the recorded objects, passes and draws rather than
 * through pixels. A test usually opens a frame, submits draws to a view, ends the view, which
 * issues its pass, and reads the statistics that EndFrame returns. The fixture supplies the
 * device, the files, the frame, a window view and a sample sprite. Options and device capabilities
 * take effect at construction, so tests that change them call make() afterwards. Pass sorting is
 * also tested alone, without a device.
 */
#include "vorn/render/renderer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "vorn/render/material/cache.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"

namespace vorn::render {
namespace {

namespace mathx = core::mathx;
using Fixture = testing::RendererFixture<>;

// ---- construction -------------------------------------------------------------------------

class Renderer_ : public Fixture {};

TEST_F(Renderer_, DefaultsAndBuiltinObjects) {
  EXPECT_EQ(r->Opts().MaxSprites, 8192);
  EXPECT_EQ(r->Opts().MaxSprites3D, 4096);
  EXPECT_EQ(r->Opts().MaxMeshes, 4096);
  EXPECT_EQ(r->Opts().MaxDebugVerts, 8192);
  EXPECT_EQ(r->Opts().UploadBudget, 4194304);
  std::map<std::string, int> pipes;
  for (const auto& [i, p] : dev.pipelines) ++pipes[p.Label];
  // Compares the whole map, so a pipeline added, removed or relabelled in the renderer has to be
  // changed here too. The buffer check below only looks for missing labels and lets extra buffers
  // pass.
  EXPECT_EQ(pipes, (std::map<std::string, int>{{"sprite", 3}, {"sprite3d", 3}, {"mesh", 6}, {"debug", 1}, {"debug.depth", 1}}));
  std::set<std::string> labels;
  for (const auto& [i, b] : dev.buffers) labels.insert(b.Label);
  for (const char* l : {"render.screen", "render.frame", "render.view", "render.draw", "render.debug_lines", "sprite.instances"})
    EXPECT_TRUE(labels.count(l)) << l;
  bool white = false;
  for (const auto& [i, t] : dev.textures) white = white || t.Label == "render.white";
  EXPECT_TRUE(white);
  EXPECT_NE(r->DebugFont(), nullptr);
  // Text and solid shapes share the font's white texel.
  EXPECT_EQ(r->White().Texture, r->DebugFont()->White.Texture);
  EXPECT_NE(r->UIFont(), nullptr);
  // Asking twice must give the same font object, not a second copy.
  EXPECT_EQ(r->UIFont(), r->UIFont());
  // The mesh pipelines: depth writes only when opaque; back faces culled unless double-sided.
  for (const auto& [i, p] : dev.pipelines) {
    if (p.Label != "mesh") continue;
    // The test stays on for blended meshes as well: they write no depth, but are still hidden by
    // opaque ones in front of them.
    EXPECT_TRUE(p.Depth.Test);
    EXPECT_EQ(p.Depth.Write, !p.Blend.Enabled);
  }
  // Samplers are created once per description.
  const gpu::Sampler a = r->Sampler(gpu::FilterLinear, gpu::FilterLinear, gpu::WrapRepeat, gpu::WrapClamp, false);
  EXPECT_EQ(r->Sampler(gpu::FilterLinear, gpu::FilterLinear, gpu::WrapRepeat, gpu::WrapClamp, false), a);

  // The fake device holds what has been created and not yet released, so empty maps mean that
  // Close gave everything back.
  r->Close();
  EXPECT_TRUE(dev.buffers.empty());
  EXPECT_TRUE(dev.textures.empty());
  EXPECT_TRUE(dev.pipelines.empty());
  EXPECT_TRUE(dev.shaders.empty());
  r->Close();  // twice: nothing
}

TEST_F(Renderer_, SpriteLimitsAndEsslFiles) {
  struct tc {
    int64_t max, limit, capacity;
  };
  // The capacity stays at the requested 100 whether the limit is below it (10) or far above it
  // (20000000).
  for (const tc& c : {tc{100, 10, 100}, tc{100, 20000000, 100}}) {
    Options o;
    o.MaxSprites = c.max;
    o.SpriteLimit = c.limit;
    make(o);
    EXPECT_EQ(r->Opts().MaxSprites, c.capacity);
  }
  // Has to be set before make(), since the shaders are created while the renderer is constructed.
  dev.caps.ESSL = true;
  make({});
  int es = 0;
  for (const auto& [i, s] : dev.shaders)
    for (const auto& src : s.Sources) es += src.Source.starts_with("#version 300 es\nprecision highp float;") ? 1 : 0;
  EXPECT_GE(es, 8);
}

TEST_F(Renderer_, FailedConstructionReleasesWhatWasMade) {
  // The fixture's own renderer must go first. Its objects live on the same device, and the empty
  // maps below would otherwise say nothing about the failed construction.
  r.reset();
  dev.failTexture = true;
  auto made = Renderer::New(dev, files.get(), nullptr, dev.caps, {});
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(dev.buffers.empty());
  EXPECT_TRUE(dev.pipelines.empty());
  EXPECT_TRUE(dev.shaders.empty());
  // Texture creation works again from here, so the next failure can only come from the absent
  // files.
  dev.failTexture = false;
  // Without the files the built-in shaders cannot be read.
  EXPECT_FALSE(Renderer::New(dev, nullptr, nullptr, dev.caps, {}).has_value());
}

// ---- pass order -------------------------------------------------------------------------------

struct countingPass final : Pass {
  // Borrowed from the test, whose vector must live for as long as the pass may run. As Execute
  // only appends the name, the vector ends up holding the order of execution.
  std::vector<std::string>* out;
  std::string name;
  countingPass(std::vector<std::string>* o, std::string n) : out(o), name(std::move(n)) {}
  void Execute(PassContext&) override { out->push_back(name); }
};

TEST(PassOrder, SortsByConstraintsInRegistrationOrder) {
  std::vector<std::string> ran;
  // Each description gets a real implementation, so the empty-id case fails because of its id
  // alone.
  auto p = [&](std::string id, std::vector<std::string> before, std::vector<std::string> after) {
    return PassDesc{id, std::move(before), std::move(after), std::make_shared<countingPass>(&ran, id)};
  };
  auto ids = [](const std::vector<PassDesc>& ps) {
    std::vector<std::string> out;
    for (const auto& x : ps) out.push_back(x.ID);
    return out;
  };
  // The constraint on c makes a wait for it, leaving b (index 1) and c (index 2) ready. The lower
  // index, b, goes first, then c, and that frees a.
  auto s = sortPasses({p("a", {}, {}), p("b", {}, {}), p("c", {"a"}, {})});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(ids(*s), (std::vector<std::string>{"b", "c", "a"}));  // the lowest ready index first
  struct tc {
    const char* name;
    std::vector<PassDesc> passes;
    const char* text;
  };
  // The texts are compared in full. The cycle message names only the passes that could not be
  // placed, a and c, and leaves out b. When a list has both a duplicate and an unknown dependency,
  // the duplicate is the one reported.
  const tc cases[] = {
      {"cycle", {p("a", {}, {"c"}), p("b", {}, {}), p("c", {}, {"a"})},
       "engine.system.cycle: render pass order has a cycle passes=a,c"},
      {"unknown", {p("a", {}, {"zz"})},
       "engine.system.unknown_dependency: unknown pass in ordering constraint pass=a dependency=zz"},
      {"duplicate before unknown", {p("a", {}, {"zz"}), p("a", {}, {})},
       "engine.system.duplicate: duplicate pass id pass=a"},
      {"empty id", {p("", {}, {})}, "engine.system.invalid: pass needs an id and an implementation pass="},
  };
  for (const tc& c : cases) {
    auto e = sortPasses(c.passes);
    ASSERT_FALSE(e.has_value()) << c.name;
    EXPECT_EQ(e.error().Text(), c.text) << c.name;
  }
}

TEST_F(Renderer_, CustomPassesFreezeAndCycleRetries) {
  std::vector<std::string> ran;
  ASSERT_FALSE(r->AddPass("late", {}, {"debug"}, std::make_shared<countingPass>(&ran, "late")));
  // AddPass accepts this, as the order is worked out only in BeginFrame. There mesh_opaque waits
  // for loop, loop for late, late for debug, and debug for the built-in passes that start with
  // mesh_opaque, so all seven are listed.
  ASSERT_FALSE(r->AddPass("loop", {"mesh_opaque"}, {"late"}, std::make_shared<countingPass>(&ran, "loop")));
  auto e = r->BeginFrame(frame(), 100, 100, 1);
  EXPECT_EQ(e.Text(), "engine.system.cycle: render pass order has a cycle passes=mesh_opaque,mesh_blend,sprites3d,sprites,debug,late,loop");
  r->EndFrame();
  // Still open: the next frame sorts again.
  make({});
  // make() has built a new renderer without custom passes, so late is registered again, this time
  // without loop.
  ASSERT_FALSE(r->AddPass("late", {}, {"debug"}, std::make_shared<countingPass>(&ran, "late")));
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  ViewFrame& vf = r->View(window());
  vf.End();
  // Checked before EndFrame: passes run when the view ends, once for the single view here.
  EXPECT_EQ(ran, std::vector<std::string>{"late"});
  r->EndFrame();
  EXPECT_EQ(r->AddPass("x", {}, {}, std::make_shared<countingPass>(&ran, "x")).Text(),
            "engine.registry.frozen: render passes are frozen after the first frame pass=x");
}

// ---- clock and uniform blocks --------------------------------------------------------------

TEST_F(Renderer_, ClockUploadsOnlyChanges) {
  r->SetClock(5, 1, 0.5f, 2);
  // The clock set before the frame is uploaded once, 16 bytes. Repeating the same values adds
  // nothing, and the two changes that follow add 16 each: 16 + 2 * 16 = 48.
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  EXPECT_EQ(r->Stats().FrameUBOBytes, 16u);
  r->SetClock(5, 1, 0.5f, 2);  // unchanged: no upload
  EXPECT_EQ(r->Stats().FrameUBOBytes, 16u);
  r->SetClock(6, 1, 0.5f, 2);
  r->SetClock(7, 1, 0.5f, 2);
  EXPECT_EQ(r->Stats().FrameUBOBytes, 48u);
  render::Clock pinned{9, 1, 9, 99};
  r->PinClock(&pinned);
  // A pinned clock wins over SetClock, so the frame number stays 99 instead of becoming 1.
  // Unpinning does not bring the ignored values back; 99 remains current until the clock is next
  // set.
  r->SetClock(100, 1, 1, 1);
  EXPECT_EQ(r->CurrentClock().Frame, 99u);
  r->PinClock(nullptr);
  EXPECT_EQ(r->CurrentClock().Frame, 99u);
  const Stats s = r->EndFrame();
  // Still 48: neither pinning nor the ignored SetClock uploaded anything within this frame.
  EXPECT_EQ(s.FrameUBOBytes, 48u);
}

TEST_F(Renderer_, ViewBlock) {
  struct tc {
    const char* name;
    bool target;
    bool bottomLeft;
    view::Projection proj;
    float sign;
    float zoom;
  };
  // The sign is positive only for an offscreen target on a bottom-left device, where the view is
  // flipped so that the texture's first row is the top of the image. The window and top-left
  // devices keep -1. In the perspective case the zoom is written as 0 although the camera has 2.
  const tc cases[] = {
      {"window", false, true, view::Projection2D, -1, 2},
      {"target on a bottom-left device", true, true, view::Projection2D, 1, 2},
      {"target on a top-left device", true, false, view::Projection2D, -1, 2},
      {"3D", false, false, view::ProjectionPerspective, -1, 0},
  };
  for (const tc& c : cases) {
    dev.caps.OriginBottomLeft = c.bottomLeft;
    make({});
    ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
    view::View v = window();
    v.Camera.Zoom = 2;
    v.Projection = c.proj;
    if (c.target) v.Target = gpu::Texture{999, 1};
    r->View(v).End();
    uint32_t viewBuf = 0;
    // The buffer is found by its label, as the renderer does not hand out the handle. This runs
    // once the view has ended and its block has been written.
    for (const auto& [i, b] : dev.buffers)
      if (b.Label == "render.view") viewBuf = i;
    const auto& bytes = dev.bufferData.at(viewBuf);
    float sign, zoom, ppu;
    // Byte offsets into the view block: pixels per unit at 84, zoom at 88, sign at 92. They and
    // the 112-byte size checked below follow the block's layout and must change with it.
    std::memcpy(&sign, bytes.data() + 92, 4);
    std::memcpy(&zoom, bytes.data() + 88, 4);
    std::memcpy(&ppu, bytes.data() + 84, 4);
    EXPECT_EQ(sign, c.sign) << c.name;
    EXPECT_EQ(zoom, c.zoom) << c.name;
    EXPECT_EQ(ppu, 1.0f) << c.name;
    EXPECT_EQ(r->EndFrame().ViewUBOBytes, 112u) << c.name;
  }
}

// ---- submission ----------------------------------------------------------------------------

TEST_F(Renderer_, CullingClipsAndCounts) {
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  ViewFrame& vf = r->View(window());
  vf.Sprite(sprite(50, 50));
  vf.Sprite(sprite(-5, 50));   // touches the left edge (maxX = 0): culled
  vf.Sprite(sprite(-4, 50));   // overlaps
  vf.Sprite(sprite(500, 50));  // outside
  sprite::Draw none = sprite(50, 50);
  none.Region.Texture = {};
  vf.Sprite(none);  // no texture: ignored, still submitted
  // Pushes clips numbered 0 to 16. After one pop the top clip is number 15, which spans x 15 to 65
  // and y 0 to 50, so a clip at (200, 200) has no overlap with it.
  for (int i = 0; i < 17; ++i) vf.PushClip(float(i), 0, 50, 50);
  vf.PopClip();  // removes level 16
  vf.PushClip(200, 200, 10, 10);  // outside the top clip: zero-sized
  vf.Sprite(sprite(50, 50));
  vf.End();
  vf.End();  // twice: drawn once
  const Stats s = r->EndFrame();
  // Six sprites went in: two were culled (at -5 and 500), one was ignored for its missing texture,
  // and three count as visible. The one under the empty clip is among those three, because culling
  // looks at the view and not at the clip.
  EXPECT_EQ(s.Submitted, 6u);
  EXPECT_EQ(s.Culled, 2u);
  EXPECT_EQ(s.Visible, 3u);
  EXPECT_EQ(s.Views, 1u);
  EXPECT_EQ(countOps("pass test"), 1);
  EXPECT_EQ(s.Instances, 3u);
  // The clipped sprite draws with a zero-sized scissor, not a negative one.
  bool zero = false;
  for (const auto& o : dev.ops) zero = zero || o == "scissor on 200 200 0 0";
  EXPECT_TRUE(zero);
}

TEST_F(Renderer_, BudgetsDropWithOneWarning) {
  Options o;
  o.MaxSprites = 2;
  o.MaxSprites3D = 1;
  make(o);
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  ViewFrame& vf = r->View(window());
  for (int i = 0; i < 5; ++i) vf.Sprite(sprite(50, 50));
  vf.End();
  view::View v3 = window();
  v3.Projection = view::ProjectionPerspective;
  ViewFrame& v = r->View(v3);
  sprite::Draw3D d;
  d.Region = texture::Whole(gpu::Texture{1, 1}, 4, 4);
  d.World = mathx::Mat4Identity();
  // Element 14 is the z translation. It puts the sprite five units in front of a camera that looks
  // along negative z.
  d.World.M[14] = -5;
  v.Sprite3D(d);
  v.Sprite3D(d);
  v.End();
  const Stats s = r->EndFrame();
  // Three of the five 2D sprites exceed the budget of 2, and one of the two 3D sprites exceeds the
  // budget of 1. Visible counts the 2D sprites only.
  EXPECT_EQ(s.Dropped, 4u);
  EXPECT_EQ(s.Visible, 2u);
  EXPECT_EQ(s.Sprites3D, 1u);
  EXPECT_EQ(countLogged("WARN sprite budget exceeded, extra sprites are dropped"), 1);
  EXPECT_FALSE(logged("WARN render budget exceeded"));  // the flag is shared
}

TEST_F(Renderer_, HeadlessViewsCullButDrawNothing) {
  // Without a device frame the renderer still culls and counts, but must not send the device a
  // single operation.
  ASSERT_FALSE(r->BeginFrame(nullptr, 100, 100, 1));
  ViewFrame& vf = r->View(window());
  vf.Sprite(sprite(50, 50));
  vf.Sprite(sprite(500, 50));
  // Neither text call may add glyphs, or Visible would be more than the one sprite inside the
  // view.
  vf.Text(nullptr, "x", 0, 0, 0, 0, 1, {1, 1, 1, 1});  // no font: nothing
  vf.Text(r->DebugFont(), "", 0, 0, 0, 0, 1, {1, 1, 1, 1});
  vf.End();
  const Stats s = r->EndFrame();
  EXPECT_EQ(s.Culled, 1u);
  EXPECT_EQ(s.Visible, 1u);
  EXPECT_TRUE(dev.ops.empty());
}

TEST_F(Renderer_, ViewsWithoutAreaOrWithNonFiniteCamerasDrawNothing) {
  struct tc {
    const char* name;
    int64_t fbW, fbH;
    void (*edit)(view::View&);
  };
  const tc cases[] = {
      {"zero-sized output", 0, 0, [](view::View& v) { v = view::View{}; }},
      {"minimised output", 0, 720, [](view::View& v) { v = view::View{}; }},
      {"NaN position", 100, 100, [](view::View& v) { v.Camera.Position.X = NAN; }},
      {"infinite zoom", 100, 100, [](view::View& v) { v.Camera.Zoom = INFINITY; }},
      {"NaN rotation", 100, 100, [](view::View& v) { v.Camera.Rotation = NAN; }},
      {"NaN eye", 100, 100,
       [](view::View& v) {
         v.Projection = view::ProjectionPerspective;
         v.Eye = mathx::Mat4Identity();
         v.Eye.M[12] = NAN;
       }},
  };
  for (const tc& c : cases) {
    // The device keeps its pass list from one frame to the next, so it is emptied for each case.
    dev.passDescs.clear();
    ASSERT_FALSE(r->BeginFrame(frame(), c.fbW, c.fbH, 1));
    view::View v = window();
    c.edit(v);
    ViewFrame& vf = r->View(v);
    vf.Sprite(sprite(50, 50));
    vf.End();
    const Stats s = r->EndFrame();
    EXPECT_TRUE(dev.passDescs.empty()) << c.name;
    EXPECT_EQ(s.Visible, 0u) << c.name;
    // A sprite sent to a view that cannot be drawn counts as culled, so the totals still account
    // for it.
    EXPECT_EQ(s.Culled, 1u) << c.name;
  }
  // Six such views in six frames, yet the warning is logged once.
  EXPECT_EQ(countLogged("WARN view cannot be drawn"), 1);
  // A view partly outside its target still draws.
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  view::View out = window();
  // Only x 0 to 50 and y 80 to 100 of this viewport lie on the 100x100 target, which is enough for
  // the view to be drawn.
  out.Viewport = {-50, 80, 100, 100};
  ViewFrame& vf = r->View(out);
  vf.Sprite(sprite(50, 50));
  vf.End();
  EXPECT_EQ(r->EndFrame().Visible, 1u);
}

// Follows one window depth buffer through a frame. The first perspective view clears it, the
// second keeps it so that both share the same depth, and the third clears again because it sets
// DoClear.
TEST_F(Renderer_, DepthClearedOncePerBufferAndFrame) {
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  view::View v = window();
  v.Projection = view::ProjectionPerspective;
  r->View(v).End();
  r->View(v).End();
  v.DoClear = true;
  r->View(v).End();
  v.DoClear = false;
  v.Target = gpu::Texture{7, 1};  // offscreen without depth: no depth at all
  r->View(v).End();
  r->EndFrame();
  ASSERT_EQ(dev.passDescs.size(), 4u);
  EXPECT_EQ(dev.passDescs[0].Depth, gpu::LoadClear);
  EXPECT_EQ(dev.passDescs[1].Depth, gpu::LoadKeep);
  EXPECT_EQ(dev.passDescs[2].Depth, gpu::LoadClear);
  EXPECT_EQ(dev.passDescs[3].Depth, gpu::LoadKeep);
}

// ---- the sprite pass ------------------------------------------------------------------------

TEST_F(Renderer_, MeshesInterleaveWithSpritesByKey) {
  mesh::Mesh m;
  m.VB = {1, 1};
  m.IB = {2, 1};
  m.Count = 6;
  // One unit each way around the origin. With the translation to (50, 50) below, the mesh lands
  // inside the 100x100 view and is not culled.
  m.Bounds = {{-1, -1, 0}, {1, 1, 0}};
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  ViewFrame& vf = r->View(window());
  vf.Sprite(sprite(40, 50));  // order 0
  mesh::Draw md;
  md.Mesh = &m;
  md.Is2D = true;
  md.World = mathx::Mat4Identity();
  md.World.M[12] = 50;
  md.World.M[13] = 50;
  md.Color = {1, 0.5f, 0, 0.5f};
  md.Blend = sprite::BlendMode(3);
  vf.Mesh(md);  // order 1: between the two sprites of one batch
  vf.Sprite(sprite(60, 50));  // order 2
  vf.End();
  const Stats s = r->EndFrame();
  // Without the mesh the two sprites would form one batch. Its place in the order splits them,
  // which gives one break and two batches.
  EXPECT_EQ(s.MeshBreaks, 1u);
  EXPECT_EQ(s.Batches, 2u);
  EXPECT_EQ(s.MeshDraws, 1u);
  std::vector<std::string> draws;
  for (const auto& o : dev.ops)
    if (o.starts_with("draw")) draws.push_back(o);
  EXPECT_EQ(draws, (std::vector<std::string>{"draw 4 x 1", "draw 6 x 1", "draw 4 x 1"}));
  // The per-draw block: tint premultiplied; a blend of 3 draws premultiplied.
  uint32_t drawBuf = 0;
  for (const auto& [i, b] : dev.buffers)
    if (b.Label == "render.draw") drawBuf = i;
  float tint[4];
  std::memcpy(tint, dev.bufferData.at(drawBuf).data() + 64, 16);
  // Colour times alpha: red 1 * 0.5 = 0.5, green 0.5 * 0.5 = 0.25, with alpha left at 0.5. The
  // tint starts 64 bytes into the block.
  EXPECT_EQ(tint[0], 0.5f);
  EXPECT_EQ(tint[1], 0.25f);
  EXPECT_EQ(tint[3], 0.5f);
  // Index 1 is the mesh, the second of the three draws listed above.
  const gpu::PipelineDesc& mp = dev.pipelines.at(dev.draws[1].pipeline.Index);
  EXPECT_EQ(mp.Label, "mesh");
  EXPECT_EQ(mp.Blend.DstRGB, gpu::BlendOneMinusSrcAlpha);
  EXPECT_EQ(mp.Cull, gpu::CullBack);
}

}  // namespace
}  // namespace vorn::render
