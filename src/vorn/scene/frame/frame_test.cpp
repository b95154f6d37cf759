/*
 * Drives the frame runner as a host does, one frame at a time: Prepare fixes the sizes and empties
 * the list of views, AddView adds a view with its bucket, the test fills the buckets, and Submit
 * hands them to the renderer. The fixture uses a real renderer on a fake device, so the runner is
 * judged by recorded pass labels, renderer statistics and captured log lines. Buckets must be
 * filled after AddView, because adding a view resets the bucket at its index. Render scaling needs
 * scaleTarget before Prepare. The plain tests at the end cover spawn recording and the
 * registration of systems and types.
 */
#include "vorn/scene/frame/frame.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "vorn/gpu/null/null.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace frame = vorn::scene::frame;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace ids = vorn::core::ids;
namespace testing = vorn::render::testing;

// The default viewport matches the 100 by 100 frame that submit() opens. With zoom 1 and one pixel
// per unit, the viewport's centre (50, 50) maps to the world origin, which the picking checks rely
// on.
frame::View camera(std::string_view label, ids::NodeID node, mathx::Rect vp = {0, 0, 100, 100}) {
  frame::View v{};
  v.ID = {0, node};
  v.Label = label;
  v.Viewport = vp;
  v.Camera.Zoom = 1;
  v.PixelsPerUnit = 1;
  return v;
}

// The runner over a real renderer on the recording device: what it asked for shows in
// the device's passes and the renderer's statistics.
struct RunnerFixture : ::testing::Test {
  // Declared first and so destroyed last, after the renderer and the device. That works because
  // the runner's destructor only calls Close, which does not use the bound renderer.
  std::unique_ptr<frame::Runner> r = frame::NewRunner();
  testing::FakeDevice dev;
  std::unique_ptr<vorn::vfs::VFS> files = testing::EngineFiles();
  std::vector<std::string> log;
  // Declared after the device, the files and the log it was made from, so that it is destroyed
  // before them.
  std::unique_ptr<frame::Renderer> rend;
  std::unique_ptr<vorn::render::postfx::Registry> fx = vorn::render::postfx::NewRegistry();

  void SetUp() override {
    auto made = frame::Renderer::New(dev, files.get(), testing::CaptureLog(log), dev.caps, {});
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    rend = std::move(*made);
    // No scene is bound, so Prepare stops after setting the sizes and emptying the views. Tests
    // that need a flush or a fixed view bind a scene themselves.
    r->Bind(nullptr, rend.get(), nullptr);
  }
  // A camera clearing its viewport opaquely (effects such as the CRT need that).
  frame::View cam(std::string_view label, uint64_t n) {
    frame::View v = camera(label, {0, n});
    // The scope must be the runner's identity for the ID to equal what ViewIDOf gives; the capture
    // filter compares whole IDs.
    v.ID.Scope = r->Identity();
    v.DoClear = true;
    v.Clear = {0, 0, 0, 1};
    return v;
  }
  // A plan of built-in effects whose instances are named by their IDs.
  frame::Plan plan(std::vector<std::pair<std::string, std::string>> effects) {
    std::vector<vorn::render::postfx::Instance> stack;
    // The result is dereferenced unchecked, so the type must be one the registry knows.
    for (const auto& [type, id] : effects) stack.push_back(*fx->NewInstance(type, id));
    frame::Plan p;
    EXPECT_FALSE(fx->Build(p, true, stack, {}));
    return p;
  }
  // One renderer frame around the runner's submission.
  vorn::render::Stats submit() {
    // Passes pile up on the device, so they are dropped here and passes() then shows the latest
    // submission only. The recorded ops are not cleared.
    dev.passDescs.clear();
    EXPECT_FALSE(rend->BeginFrame(&dev.BeginFrame(100, 100), 100, 100, 1));
    r->Submit(rend.get());
    return rend->EndFrame();
  }
  // Labels come back in the order the passes were recorded; the empty default prefix matches every
  // label.
  std::vector<std::string> passes(std::string_view prefix = "") const {
    std::vector<std::string> out;
    for (const auto& p : dev.passDescs)
      if (p.Label.starts_with(prefix)) out.push_back(p.Label);
    return out;
  }
  // Matches from the start of the line, so the prefix has to include the level, as in "WARN ...".
  int logged(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : log) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }
};

// Orders 0, 0 and -1 must be drawn as "first", "A", "B": the lowest key goes first, and the two
// equal keys keep the order in which they were added.
TEST_F(RunnerFixture, IdentitiesAndEqualOrderKeys) {
  auto other = frame::NewRunner();
  // Identities come from a counter that goes up by one per runner, so a runner made later has a
  // larger one.
  EXPECT_GT(other->Identity(), r->Identity());
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(0, cam("B", 2));
  r->AddView(-1, cam("first", 3));
  // cam() leaves OutputID zero, and the runner fills in its own when the view is added.
  EXPECT_EQ(r->Views()[0].OutputID, r->OutputID());
  const vorn::render::Stats s = submit();
  EXPECT_EQ(passes(), (std::vector<std::string>{"first", "A", "B"}));
  EXPECT_EQ(s.Views, 3u);
  EXPECT_EQ(r->Stats().Views, 3);
  // The point lies in all three: the later view of the highest order wins.
  const frame::ScreenPoint p = r->ScreenToWorld(50, 50);
  EXPECT_TRUE(p.Inside);
  EXPECT_EQ(p.World, (mathx::Vec2{0, 0}));
}

// Two owners on one output cancel each other, so no plan runs. The runner reports the conflict
// only for the view that resolves the output: A defers to B, so two views give one failure and one
// log line.
TEST_F(RunnerFixture, OneOutputResolvesOnceAndRefusesTwoPostProcessOwners) {
  const frame::Plan pa = plan({{"postfx.vignette", "fx.a"}}), pb = plan({{"postfx.crt", "fx.b"}});
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  r->Bucket(0).PostProcessOwner = true;
  r->Bucket(0).PostProcess = &pa;
  r->Bucket(1).PostProcessOwner = true;
  r->Bucket(1).PostProcess = &pb;
  vorn::render::Stats s = submit();
  EXPECT_TRUE(passes("postfx.").empty());  // neither plan is used
  EXPECT_EQ(s.PostFXFailures, 1u);
  EXPECT_EQ(logged("WARN post-processing bypassed reason=multiple PostProcess owners on output {"), 1);

  // With one owner every view of the output carries its plan, and the output resolves once.
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  // Only the later view owns a plan. Its single pass shows that A, although it carries the same
  // plan, leaves the resolve to B.
  r->Bucket(1).PostProcessOwner = true;
  r->Bucket(1).PostProcess = &pb;
  s = submit();
  EXPECT_EQ(passes("postfx."), std::vector<std::string>{"postfx.crt"});
  EXPECT_EQ(s.PostFXFailures, 0u);
}

TEST_F(RunnerFixture, LightingAndEnvironmentAreSharedByAnOutput) {
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  // The material has to outlive submit(), since the draw holds a plain pointer to it.
  auto lit = testing::FakeMaterial(vorn::render::shader::FeatureLighting);
  frame::SpriteDraw d = testing::SpriteAt(0, 0);
  d.Material = lit.get();
  // Only the second bucket gets a lit sprite and an environment. The first view must pick up both
  // from it during Submit, or the two views would ask for different outputs.
  r->Bucket(1).Sprites.push_back(d);
  r->Bucket(1).Lighting.HasEnvironment = true;
  r->Bucket(1).Lighting.Environment.Exposure = 2;
  submit();
  // Both views draw into the shared lit output (one begins it, the last resolves it), under
  // one environment: no refusal for different environments.
  EXPECT_EQ(passes("lighting.output-begin").size(), 1u);
  EXPECT_EQ(passes("lighting.resolve").size(), 1u);
  EXPECT_EQ(logged("WARN lighting resource unavailable"), 0);
  // Starts at 0, so a resolve buffer that was never made fails the check below. The exposure is
  // read from the first four bytes of that buffer.
  float exposure = 0;
  for (const auto& [i, b] : dev.buffers)
    if (b.Label == "lighting.resolve") std::memcpy(&exposure, dev.bufferData.at(i).data(), 4);
  EXPECT_EQ(exposure, 2.0f);

  // Reused buckets start empty again, with the default environment.
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  EXPECT_TRUE(r->Bucket(0).Sprites.empty());
  EXPECT_FALSE(r->Bucket(0).Lighting.HasEnvironment);
  EXPECT_EQ(r->Bucket(0).Lighting.Environment.ShadowResolution, 256);
}

// A 3D view takes meshes and 3D sprites from its bucket and leaves the 2D sprites alone, so the
// bucket is given one of each kind.
TEST_F(RunnerFixture, ThreeDViewsDrawMeshesThenThreeDSprites) {
  vorn::render::mesh::Mesh m;
  m.VB = {1, 1};
  m.IB = {2, 1};
  m.Count = 3;
  m.Bounds = {{-1, -1, -1}, {1, 1, 1}};
  r->Prepare(100, 100, 1);
  frame::View v = cam("3d", 1);
  v.Projection = vorn::render::view::ProjectionPerspective;
  r->AddView(0, v);
  r->Bucket(0).Sprites.push_back(testing::SpriteAt(0, 0));
  frame::Draw3D s3{};
  s3.Region = vorn::render::texture::Whole(vorn::gpu::Texture{1, 1}, 4, 4);
  s3.World = mathx::Mat4Identity();
  // The sprite and the mesh get the same matrix, so their order in the recording comes from the
  // runner's calls and not from depth.
  s3.World.M[14] = -5;
  r->Bucket(0).Sprites3D.push_back(s3);
  frame::MeshDraw md{};
  md.Mesh = &m;
  md.World = mathx::Mat4Identity();
  md.World.M[14] = -5;
  r->Bucket(0).Meshes.push_back(md);
  const vorn::render::Stats s = submit();
  EXPECT_EQ(s.Submitted, 0u);  // 2D sprites are not drawn by 3D views
  EXPECT_EQ(s.MeshDraws, 1u);
  EXPECT_EQ(s.Sprites3D, 1u);
  std::vector<std::string> draws;
  for (const auto& o : dev.ops)
    if (o.starts_with("draw")) draws.push_back(o);
  // The mesh has three indices and gives "draw 3"; the sprite's quad follows as "draw 4".
  EXPECT_EQ(draws, (std::vector<std::string>{"draw 3 x 1", "draw 4 x 1"}));
  // Only 3D views: no point maps.
  const frame::ScreenPoint p = r->ScreenToWorld(10, 10);
  EXPECT_FALSE(p.Inside);
  EXPECT_EQ(p.World, (mathx::Vec2{0, 0}));
}

// Follows one scaled frame through its sizes: an output of 1920 by 1080 at scale 0.5 uses 960 by
// 540 pixels of a texture of 960 by 576.
TEST_F(RunnerFixture, RenderScaleDrawsIntoAPooledTarget) {
  vorn::gpu::null::Device nd;
  r->SetRenderScale(0.5f);
  // Must come before Prepare, which takes the pixel size and the scale factor from what this call
  // sets.
  r->scaleTarget(&nd, 1920, 1080, 2);
  r->Prepare(1920, 1080, 2);
  EXPECT_EQ(r->RenderScale(), 0.5f);
  EXPECT_EQ(r->PixelScale(), 1.0f);  // density 2 × 0.5
  const frame::TargetSize t = r->Target();
  EXPECT_EQ(t.W, 960);
  EXPECT_EQ(t.H, 576);  // 540 rounded up to the 64-pixel bucket
  // The output is still reported at full size with no target of its own, so callers see the window
  // and not the smaller texture.
  const frame::Output out = r->Output();
  EXPECT_EQ(out.W, 1920);
  EXPECT_EQ(out.H, 1080);
  EXPECT_TRUE(out.Target.IsZero());
  // A camera clearing exactly the used region clears the whole texture.
  frame::View v = cam("cam", 1);
  v.Target = t.Target;
  v.DoClear = true;
  v.Clear = {0, 0, 0, 1};
  // This is the used region, not the full 960 by 576 of the texture. The runner compares the
  // viewport with exactly this size before it widens the clear.
  v.Viewport = {0, 0, 960, 540};
  r->AddView(0, v);
  EXPECT_TRUE(r->Views()[0].ClearWholeTarget);
  dev.passDescs.clear();
  ASSERT_FALSE(rend->BeginFrame(&dev.BeginFrame(1920, 1080), 1920, 1080, 2));
  // Present draws the scaled texture as a single sprite in a view of its own, which explains the
  // one pass and the one visible sprite.
  r->Present();
  const vorn::render::Stats s = rend->EndFrame();
  EXPECT_EQ(passes(), std::vector<std::string>{"engine.present"});
  EXPECT_EQ(s.Visible, 1u);

  // An external target turns scaling off at once and is not scaled.
  r->SetTarget(vorn::gpu::Texture{7, 1}, 300, 200);
  EXPECT_EQ(r->RenderScale(), 1.0f);
  // The scale is still set, but an external target keeps scaleTarget from replacing it, so the
  // width stays 300.
  r->scaleTarget(&nd, 1920, 1080, 1);
  EXPECT_EQ(r->Target().W, 300);
  // Lifts the external mark, without which the next scaleTarget would not scale.
  r->ClearTarget();

  // A tiny scale still leaves one pixel.
  r->SetRenderScale(0.0001f);
  // 100 × 0.0001 rounds to 0 and is raised to 1. An empty viewport then stands for the whole
  // target, one pixel wide.
  r->scaleTarget(&nd, 100, 100, 1);
  r->Prepare(100, 100, 1);
  EXPECT_EQ(r->Output().W, 100);
  EXPECT_EQ(r->Viewport({0, 0, 0, 0}).W, 1.0f);
  // The device is local to the test and goes away before the fixture's runner, so the pool has to
  // give up its textures here.
  r->Close();
}

// Each case differs from a working setup in one way: a scale of 1, 0 or -1, a width of 0, or no
// device. All of them must end scaling that was already on.
TEST_F(RunnerFixture, NoScalingWithoutAScaleASizeOrADevice) {
  vorn::gpu::null::Device nd;
  struct tc {
    float scale;
    int64_t w, h;
    bool device;
  };
  for (const tc& c : {tc{1, 800, 600, true}, tc{0, 800, 600, true}, tc{-1, 800, 600, true}, tc{0.5f, 0, 600, true},
                      tc{0.5f, 800, 600, false}}) {
    r->SetRenderScale(0.5f);
    // Turning scaling on again in every round makes the case prove the way out of scaling, not
    // just that it never began.
    r->scaleTarget(&nd, 800, 600, 1);  // scaling on
    ASSERT_EQ(r->RenderScale(), 0.5f);
    r->SetRenderScale(c.scale);
    r->scaleTarget(c.device ? &nd : nullptr, c.w, c.h, 1);
    EXPECT_EQ(r->RenderScale(), 1.0f) << c.scale << " " << c.w;
    EXPECT_TRUE(r->Target().Target.IsZero());
  }
  r->Close();
}

TEST_F(RunnerFixture, CaptureViewAndFixedViewWithABackdrop) {
  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
  r->Bind(s.get(), rend.get(), nullptr);
  // From here on AddView lets only this view through; "one" is dropped and gets no bucket.
  r->SelectCaptureView(r->ViewIDOf({0, 2}));
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("one", 1));
  r->AddView(0, cam("two", 2));
  ASSERT_EQ(r->Views().size(), 1u);
  EXPECT_EQ(r->Views()[0].Label, "two");

  frame::View fixed = cam("fixed", 9);
  fixed.DoClear = true;
  // Takes effect at the next Prepare, which adds the fixed view itself and needs the scene bound
  // above to get that far.
  r->SetFixedView(fixed);
  int backdrops = 0;
  r->SetFixedBackdrop([&](frame::ViewFrame&) { backdrops++; });
  r->Prepare(100, 100, 1);  // pushes the fixed view, capture filter or not
  r->AddView(0, cam("two", 2));  // refused while the fixed view is in use
  ASSERT_EQ(r->Views().size(), 1u);
  submit();
  // The backdrop runs once per submitted view, and the fixed view is the only one.
  EXPECT_EQ(backdrops, 1);
  ASSERT_EQ(passes(), (std::vector<std::string>{"presentation.backdrop", "fixed"}));
  EXPECT_EQ(dev.passDescs[0].Color, vorn::gpu::LoadClear);
  EXPECT_EQ(dev.passDescs[1].Color, vorn::gpu::LoadKeep);  // the backdrop cleared the target

  // An additive draw over a post-processed output routes the backdrop through it: it
  // draws into the output (clearing the whole target) and defers its resolve.
  r->Prepare(100, 100, 1);
  const frame::Plan p = plan({{"postfx.vignette", "fx"}});
  // Set after Prepare, because adding the fixed view resets its bucket.
  r->Bucket(0).PostProcessOwner = true;
  r->Bucket(0).PostProcess = &p;
  frame::SpriteDraw d = testing::SpriteAt(0, 0);
  // Both conditions are needed for the routing: a plan with passes on the output, and something
  // additive in the bucket.
  d.Blend = vorn::render::sprite::BlendAdditive;
  r->Bucket(0).Sprites.push_back(d);
  submit();
  const auto labels = passes();
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[1], "lighting.output-begin");
  EXPECT_EQ(labels[2], "presentation.backdrop");
  EXPECT_EQ(dev.passDescs[2].ClearRect, (mathx::Rect{0, 0, 100, 100}));
  EXPECT_EQ(passes("postfx.").size(), 1u);  // resolved once, by the camera's view
  // Drops the backdrop callback, which refers to a counter local to this test.
  r->Close();
}

// The preview names a camera and an effect instance; the runner then submits a copy of the plan
// without that instance's pass.
TEST_F(RunnerFixture, PostPreviewLeavesOnePassOut) {
  const frame::Plan p = plan({{"postfx.vignette", "a"}, {"postfx.crt", "b"}, {"postfx.pixelate", "c"}});
  // One whole frame, returning only the labels of its effect passes. The owner is camera 5, which
  // the preview has to name to apply.
  auto run = [&] {
    r->Prepare(100, 100, 1);
    r->AddView(0, cam("cam", 5));
    r->Bucket(0).PostProcessOwner = true;
    r->Bucket(0).PostProcess = &p;
    submit();
    return passes("postfx.");
  };
  r->SetPostPreview({false, {0, 5}, "b"});
  int hooks = 0;
  // The hook has to run once during the submission that follows.
  r->SetPreviewExtract([&](frame::Runner&) { hooks++; });
  EXPECT_EQ(run(), (std::vector<std::string>{"postfx.vignette", "postfx.pixelate"}));
  EXPECT_EQ(hooks, 1);
  r->SetPostPreview({false, {0, 6}, "b"});  // another camera
  EXPECT_EQ(run().size(), 3u);
  // Bypass drops the whole plan of the runner's output, whichever camera is named.
  r->SetPostPreview({true, {0, 5}, ""});
  EXPECT_TRUE(run().empty());
}

TEST_F(RunnerFixture, SettingsAndPrepareFlushesTheScene) {
  // Debug values from 3 up fall back to 0, so 5 reads as 0 while 2 is kept below.
  r->SetLightingView(true, 5);
  EXPECT_TRUE(r->LightingView().Enabled);
  EXPECT_EQ(r->LightingView().Debug, 0);
  r->SetLightingView(false, 2);
  EXPECT_FALSE(r->LightingView().Enabled);
  EXPECT_EQ(r->LightingView().Debug, 2);
  EXPECT_FALSE(r->Hidden({1, 1}));
  // Before a predicate is set, nothing is hidden.
  r->SetHidden([](scene::NodeHandle h) { return h.Index == 1; });
  EXPECT_TRUE(r->Hidden({1, 1}));

  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
  const scene::NodeHandle n = s->Create({}, "n");
  s->SetPosition(n, {3, 0});
  // Leaves a destroyed node behind, so that the zero count of pending work below shows the flush
  // in Prepare.
  s->Destroy(s->Create({}, "gone"));
  r->SetScene(s.get());
  // An explicit viewport size wins over the 800 by 600 given to Prepare, so a fraction of 0.5 maps
  // to 20 pixels.
  r->SetViewportSize(40, 30);
  r->Prepare(800, 600, 2);
  EXPECT_EQ(s->Pending(), 0);
  EXPECT_FALSE(s->nodeFlags(n) & scene::flagWorldDirty);
  EXPECT_EQ(r->Output().W, 40);
  EXPECT_EQ(r->Viewport({0.5f, 0.5f, 0.5f, 0.5f}).X, 20.0f);
  // Without a renderer Submit still sets the view count, here 0 because no view was added, and
  // then returns.
  r->Submit(nullptr);
  EXPECT_EQ(r->Stats().Views, 0);
}

// No flush happens here, so both lines have to come from Create and Destroy directly, and the
// node's name must still be readable when it is destroyed.
TEST(Frame, RecordWritesSpawnsUntilStopped) {
  struct rec final : frame::Recorder {
    std::vector<std::string> lines;
    void Record(std::string_view kind, ids::NodeID, std::string_view name) override {
      lines.push_back(std::string(kind) + " " + std::string(name));
    }
  } recorder;
  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
  // With no recorder the result must still be a function that can be called.
  frame::Record(s.get(), nullptr)();
  auto stop = frame::Record(s.get(), &recorder);
  const scene::NodeHandle a = s->Create({}, "a");
  s->Destroy(a);
  stop();
  s->Create({}, "b");
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"spawn a", "despawn a"}));
}

TEST(Frame, RegistrationOfSystemsAndTypes) {
  struct sink final : frame::SystemSink {
    bool renderEnd = false;
    std::vector<frame::SystemSpec> got;
    // Lets a test choose whether the host already has "render.end", since the registration asks
    // for it before ordering against it.
    bool Has(std::string_view id) const override { return renderEnd && id == "render.end"; }
    vorn::core::errs::Status Add(frame::SystemSpec s) override {
      got.push_back(std::move(s));
      return {};
    }
  };
  sink plain, withEnd;
  withEnd.renderEnd = true;
  ASSERT_TRUE(frame::Register(plain));
  ASSERT_TRUE(frame::Register(withEnd));
  ASSERT_EQ(plain.got.size(), 4u);
  std::vector<std::string> ids;
  for (const auto& s : plain.got) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"engine.transform", "engine.views_submit", "engine.present",
                                           "engine.overlays"}));
  // Order constraints are names of other systems: submission goes before "app.render", and
  // presenting goes before "render.end" only when the sink has that system.
  EXPECT_EQ(plain.got[1].Before, std::vector<std::string>{"app.render"});
  EXPECT_TRUE(plain.got[2].Before.empty());
  EXPECT_EQ(withEnd.got[2].Before, std::vector<std::string>{"render.end"});
  EXPECT_EQ(withEnd.got[3].After, std::vector<std::string>{"engine.present"});

  // The transform system prepares the runner its host names.
  struct host final : frame::Host {
    frame::Runner* r;
    frame::Runner* RunnerOf() override { return r; }
    // No device means scaleTarget cannot scale, so the output keeps the window's size.
    vorn::gpu::Device* Device() override { return nullptr; }
    void Window(int64_t& w, int64_t& h, float& d) override {
      w = 640;
      h = 480;
      d = 1;
    }
    // Only the frame number is written; the other values stay as the caller set them.
    bool Clock(uint64_t& f, double&, double&, double&) override {
      f = 12;
      return true;
    }
  };
  auto runner = frame::NewRunner();
  testing::FakeDevice dev;
  auto files = testing::EngineFiles();
  auto rend = frame::Renderer::New(dev, files.get(), nullptr, dev.caps, {});
  ASSERT_TRUE(rend.has_value());
  runner->Bind(nullptr, rend->get(), nullptr);
  host h;
  h.r = runner.get();
  // The list order checked above makes index 0 the transform system and index 1 the submission.
  plain.got[0].Run(h);
  EXPECT_EQ(runner->Output().W, 640);
  plain.got[1].Run(h);
  // The submission passes the host's clock on to the renderer, so the frame number arrives there.
  EXPECT_EQ((*rend)->CurrentClock().Frame, 12u);
  h.r = nullptr;
  for (const auto& s : plain.got) s.Run(h);  // no runner: nothing to do

  auto types = scene::NewTypes(schema::NewRegistry());
  ASSERT_TRUE(frame::RegisterTypes(*types));
  EXPECT_NE(types->Schema()->EnumOf(schema::NativeOf<frame::BlendMode>()), nullptr);
  EXPECT_EQ(types->Schema()->EnumOf(schema::NativeOf<vorn::gpu::FilterMode>())->name, "engine.FilterMode");
  EXPECT_FALSE(frame::RegisterTypes(*types));  // twice: refused by the schema
}

}  // namespace
