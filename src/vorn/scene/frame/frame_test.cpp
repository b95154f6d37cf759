#include "vorn/scene/frame/frame.hpp"

#include <gtest/gtest.h>

#include "vorn/gpu/null/null.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace frame = vorn::scene::frame;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace ids = vorn::core::ids;

// A renderer that writes down what it is asked to do.
struct fakeRenderer final : frame::Renderer, frame::ViewFrame {
  struct viewRec {
    frame::View view;
    const frame::Plan* plan = nullptr;
    std::vector<std::string> passes;  // the plan's passes when it was given
    bool lit = false;
    bool hasEnv = false;
    float envExposure = 0;
    std::vector<std::string> draws;
  };
  std::vector<viewRec> views;
  std::vector<frame::ViewID> conflicts;
  uint64_t clockFrame = 0;

  frame::ViewFrame& View(const frame::View& v) override {
    viewRec r;
    r.view = v;
    views.push_back(std::move(r));
    return *this;
  }
  void PostProcessOwnerConflict(frame::ViewID out) override { conflicts.push_back(out); }
  void SetClock(uint64_t f, float, float, float) override { clockFrame = f; }
  void PostProcess(const frame::Plan* p) override {
    views.back().plan = p;
    if (p)
      for (const auto& pass : p->Passes) views.back().passes.push_back(pass.InstanceID);
  }
  void Lighting(const frame::LightingInput& in) override {
    views.back().lit = in.OutputLit;
    views.back().hasEnv = in.HasEnvironment;
    views.back().envExposure = in.Environment.Exposure;
  }
  void Submit(const frame::SpriteDraw&) override { views.back().draws.push_back("sprite"); }
  void SubmitMesh(const frame::MeshDraw&) override { views.back().draws.push_back("mesh"); }
  void Submit3D(const frame::Draw3D&) override { views.back().draws.push_back("3d"); }
  void End() override {}
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& v : views) out.emplace_back(v.view.Label);
    return out;
  }
};

frame::View camera(std::string_view label, ids::NodeID node, mathx::Rect vp = {0, 0, 100, 100}) {
  frame::View v{};
  v.ID = {0, node};
  v.Label = label;
  v.Viewport = vp;
  v.Camera.Zoom = 1;
  v.PixelsPerUnit = 1;
  return v;
}

struct RunnerFixture : ::testing::Test {
  std::unique_ptr<frame::Runner> r = frame::NewRunner();
  fakeRenderer rend;
  void SetUp() override { r->Bind(nullptr, &rend, nullptr); }
  frame::View cam(std::string_view label, uint64_t n) {
    frame::View v = camera(label, {0, n});
    v.ID.Scope = r->Identity();
    return v;
  }
};

TEST_F(RunnerFixture, IdentitiesAndEqualOrderKeys) {
  auto other = frame::NewRunner();
  EXPECT_GT(other->Identity(), r->Identity());
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(0, cam("B", 2));
  r->AddView(-1, cam("first", 3));
  EXPECT_EQ(r->Views()[0].OutputID, r->OutputID());
  r->Submit(&rend);
  EXPECT_EQ(rend.labels(), (std::vector<std::string>{"first", "A", "B"}));
  EXPECT_EQ(r->Stats().Views, 3);
  // The point lies in all three: the later view of the highest order wins.
  const frame::ScreenPoint p = r->ScreenToWorld(50, 50);
  EXPECT_TRUE(p.Inside);
  EXPECT_EQ(p.World, (mathx::Vec2{0, 0}));
}

TEST_F(RunnerFixture, OneOutputResolvesOnceAndRefusesTwoPostProcessOwners) {
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  frame::Plan pa{{{"fx.a", nullptr}}, {}}, pb{{{"fx.b", nullptr}}, {}};
  r->Bucket(0).PostProcessOwner = true;
  r->Bucket(0).PostProcess = &pa;
  r->Bucket(1).PostProcessOwner = true;
  r->Bucket(1).PostProcess = &pb;
  r->Submit(&rend);
  ASSERT_EQ(rend.views.size(), 2u);
  EXPECT_TRUE(rend.views[0].view.DeferResolve);
  EXPECT_FALSE(rend.views[1].view.DeferResolve);
  EXPECT_EQ(rend.views[0].plan, nullptr);
  EXPECT_EQ(rend.views[1].plan, nullptr);
  EXPECT_EQ(rend.conflicts.size(), 1u);

  // With one owner every view of the output carries its plan.
  rend = {};
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  r->Bucket(1).PostProcessOwner = true;
  r->Bucket(1).PostProcess = &pb;
  r->Submit(&rend);
  EXPECT_EQ(rend.views[0].plan, &pb);
  EXPECT_EQ(rend.views[1].plan, &pb);
  EXPECT_TRUE(rend.conflicts.empty());
}

TEST_F(RunnerFixture, LightingAndEnvironmentAreSharedByAnOutput) {
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  r->AddView(1, cam("B", 2));
  static const frame::Shader litShader{frame::FeatureLitForward2D};
  static const frame::Material lit{frame::BlendMode::Premultiplied, &litShader};
  frame::SpriteDraw d{};
  d.Material = &lit;
  r->Bucket(1).Sprites.push_back(d);
  r->Bucket(1).Lighting.HasEnvironment = true;
  r->Bucket(1).Lighting.Environment = frame::DefaultEnvironment;
  r->Bucket(1).Lighting.Environment.Exposure = 2;
  r->Submit(&rend);
  EXPECT_TRUE(rend.views[0].lit);
  EXPECT_TRUE(rend.views[1].lit);
  EXPECT_TRUE(rend.views[0].hasEnv);
  EXPECT_EQ(rend.views[0].envExposure, 2.0f);
  EXPECT_EQ(rend.views[1].draws, std::vector<std::string>{"sprite"});

  // Reused buckets start empty again, with the default environment.
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("A", 1));
  EXPECT_TRUE(r->Bucket(0).Sprites.empty());
  EXPECT_FALSE(r->Bucket(0).Lighting.HasEnvironment);
  EXPECT_EQ(r->Bucket(0).Lighting.Environment.ShadowResolution, 256);
}

TEST_F(RunnerFixture, ThreeDViewsDrawMeshesThenThreeDSprites) {
  r->Prepare(100, 100, 1);
  frame::View v = cam("3d", 1);
  v.Projection = 1;
  r->AddView(0, v);
  r->Bucket(0).Sprites.push_back({});
  r->Bucket(0).Sprites3D.push_back({});
  r->Bucket(0).Meshes.push_back({});
  r->Submit(&rend);
  EXPECT_EQ(rend.views[0].draws, (std::vector<std::string>{"mesh", "3d"}));
  // Only 3D views: no point maps.
  const frame::ScreenPoint p = r->ScreenToWorld(10, 10);
  EXPECT_FALSE(p.Inside);
  EXPECT_EQ(p.World, (mathx::Vec2{0, 0}));
}

TEST_F(RunnerFixture, RenderScaleDrawsIntoAPooledTarget) {
  vorn::gpu::null::Device dev;
  r->SetRenderScale(0.5f);
  r->scaleTarget(&dev, 1920, 1080, 2);
  r->Prepare(1920, 1080, 2);
  EXPECT_EQ(r->RenderScale(), 0.5f);
  EXPECT_EQ(r->PixelScale(), 1.0f);  // density 2 × 0.5
  const frame::TargetSize t = r->Target();
  EXPECT_EQ(t.W, 960);
  EXPECT_EQ(t.H, 576);  // 540 rounded up to the 64-pixel bucket
  const frame::Output out = r->Output();
  EXPECT_EQ(out.W, 1920);
  EXPECT_EQ(out.H, 1080);
  EXPECT_TRUE(out.Target.IsZero());
  // A camera clearing exactly the used region clears the whole texture.
  frame::View v = cam("cam", 1);
  v.Target = t.Target;
  v.DoClear = true;
  v.Clear = {0, 0, 0, 1};
  v.Viewport = {0, 0, 960, 540};
  r->AddView(0, v);
  EXPECT_TRUE(r->Views()[0].ClearWholeTarget);
  r->Present();
  ASSERT_EQ(rend.views.size(), 1u);
  EXPECT_EQ(rend.views[0].view.Label, "engine.present");
  EXPECT_EQ(rend.views[0].draws, std::vector<std::string>{"sprite"});

  // An external target turns scaling off at once and is not scaled.
  r->SetTarget(vorn::gpu::Texture{7, 1}, 300, 200);
  EXPECT_EQ(r->RenderScale(), 1.0f);
  r->scaleTarget(&dev, 1920, 1080, 1);
  EXPECT_EQ(r->Target().W, 300);
  r->ClearTarget();

  // A tiny scale still leaves one pixel.
  r->SetRenderScale(0.0001f);
  r->scaleTarget(&dev, 100, 100, 1);
  r->Prepare(100, 100, 1);
  EXPECT_EQ(r->Output().W, 100);
  EXPECT_EQ(r->Viewport({0, 0, 0, 0}).W, 1.0f);
  r->Close();
}

TEST_F(RunnerFixture, NoScalingWithoutAScaleASizeOrADevice) {
  vorn::gpu::null::Device dev;
  struct tc {
    float scale;
    int64_t w, h;
    bool device;
  };
  for (const tc& c : {tc{1, 800, 600, true}, tc{0, 800, 600, true}, tc{-1, 800, 600, true}, tc{0.5f, 0, 600, true},
                      tc{0.5f, 800, 600, false}}) {
    r->SetRenderScale(0.5f);
    r->scaleTarget(&dev, 800, 600, 1);  // scaling on
    ASSERT_EQ(r->RenderScale(), 0.5f);
    r->SetRenderScale(c.scale);
    r->scaleTarget(c.device ? &dev : nullptr, c.w, c.h, 1);
    EXPECT_EQ(r->RenderScale(), 1.0f) << c.scale << " " << c.w;
    EXPECT_TRUE(r->Target().Target.IsZero());
  }
  r->Close();
}

TEST_F(RunnerFixture, CaptureViewAndFixedViewWithABackdrop) {
  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
  r->Bind(s.get(), &rend, nullptr);
  r->SelectCaptureView(r->ViewIDOf({0, 2}));
  r->Prepare(100, 100, 1);
  r->AddView(0, cam("one", 1));
  r->AddView(0, cam("two", 2));
  ASSERT_EQ(r->Views().size(), 1u);
  EXPECT_EQ(r->Views()[0].Label, "two");

  frame::View fixed = cam("fixed", 9);
  fixed.DoClear = true;
  r->SetFixedView(fixed);
  int backdrops = 0;
  r->SetFixedBackdrop([&](frame::ViewFrame&) { backdrops++; });
  r->Prepare(100, 100, 1);  // pushes the fixed view, capture filter or not
  r->AddView(0, cam("two", 2));  // refused while the fixed view is in use
  ASSERT_EQ(r->Views().size(), 1u);
  r->Submit(&rend);
  EXPECT_EQ(backdrops, 1);
  ASSERT_EQ(rend.views.size(), 2u);
  EXPECT_EQ(rend.views[0].view.Label, "presentation.backdrop");
  EXPECT_TRUE(rend.views[0].view.DoClear);
  EXPECT_FALSE(rend.views[0].view.DeferResolve);
  EXPECT_FALSE(rend.views[1].view.DoClear);

  // An additive draw over a post-processed output routes the backdrop through it.
  rend = {};
  r->Prepare(100, 100, 1);
  frame::Plan plan{{{"fx", nullptr}}, {}};
  r->Bucket(0).PostProcessOwner = true;
  r->Bucket(0).PostProcess = &plan;
  frame::SpriteDraw d{};
  d.Blend = frame::BlendMode::Additive;
  r->Bucket(0).Sprites.push_back(d);
  r->Submit(&rend);
  EXPECT_TRUE(rend.views[0].view.DeferResolve);
  EXPECT_TRUE(rend.views[0].view.ClearWholeTarget);
  EXPECT_EQ(rend.views[0].plan, &plan);
  r->Close();
}

TEST_F(RunnerFixture, PostPreviewLeavesOnePassOut) {
  frame::Plan plan{{{"a", nullptr}, {"b", nullptr}, {"c", nullptr}}, {}};
  auto run = [&] {
    rend = {};
    r->Prepare(100, 100, 1);
    r->AddView(0, cam("cam", 5));
    r->Bucket(0).PostProcessOwner = true;
    r->Bucket(0).PostProcess = &plan;
    r->Submit(&rend);
    return rend.views[0].plan;
  };
  r->SetPostPreview({false, {0, 5}, "b"});
  int hooks = 0;
  r->SetPreviewExtract([&](frame::Runner&) { hooks++; });
  EXPECT_NE(run(), &plan);
  EXPECT_EQ(rend.views[0].passes, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(hooks, 1);
  r->SetPostPreview({false, {0, 6}, "b"});  // another camera
  EXPECT_EQ(run(), &plan);
  r->SetPostPreview({true, {0, 5}, ""});
  EXPECT_EQ(run(), nullptr);
}

TEST_F(RunnerFixture, SettingsAndPrepareFlushesTheScene) {
  r->SetLightingView(true, 5);
  EXPECT_TRUE(r->LightingView().Enabled);
  EXPECT_EQ(r->LightingView().Debug, 0);
  r->SetLightingView(false, 2);
  EXPECT_FALSE(r->LightingView().Enabled);
  EXPECT_EQ(r->LightingView().Debug, 2);
  EXPECT_FALSE(r->Hidden({1, 1}));
  r->SetHidden([](scene::NodeHandle h) { return h.Index == 1; });
  EXPECT_TRUE(r->Hidden({1, 1}));

  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
  const scene::NodeHandle n = s->Create({}, "n");
  s->SetPosition(n, {3, 0});
  s->Destroy(s->Create({}, "gone"));
  r->SetScene(s.get());
  r->SetViewportSize(40, 30);
  r->Prepare(800, 600, 2);
  EXPECT_EQ(s->Pending(), 0);
  EXPECT_FALSE(s->nodeFlags(n) & scene::flagWorldDirty);
  EXPECT_EQ(r->Output().W, 40);
  EXPECT_EQ(r->Viewport({0.5f, 0.5f, 0.5f, 0.5f}).X, 20.0f);
  r->Submit(nullptr);
  EXPECT_EQ(r->Stats().Views, 0);
}

TEST(Frame, RecordWritesSpawnsUntilStopped) {
  struct rec final : frame::Recorder {
    std::vector<std::string> lines;
    void Record(std::string_view kind, ids::NodeID, std::string_view name) override {
      lines.push_back(std::string(kind) + " " + std::string(name));
    }
  } recorder;
  auto s = scene::New(scene::NewTypes(schema::NewRegistry()));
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
  EXPECT_EQ(plain.got[1].Before, std::vector<std::string>{"app.render"});
  EXPECT_TRUE(plain.got[2].Before.empty());
  EXPECT_EQ(withEnd.got[2].Before, std::vector<std::string>{"render.end"});
  EXPECT_EQ(withEnd.got[3].After, std::vector<std::string>{"engine.present"});

  // The transform system prepares the runner its host names.
  struct host final : frame::Host {
    frame::Runner* r;
    frame::Runner* RunnerOf() override { return r; }
    vorn::gpu::Device* Device() override { return nullptr; }
    void Window(int64_t& w, int64_t& h, float& d) override {
      w = 640;
      h = 480;
      d = 1;
    }
    bool Clock(uint64_t& f, double&, double&, double&) override {
      f = 12;
      return true;
    }
  };
  auto runner = frame::NewRunner();
  fakeRenderer rend;
  runner->Bind(nullptr, &rend, nullptr);
  host h;
  h.r = runner.get();
  plain.got[0].Run(h);
  EXPECT_EQ(runner->Output().W, 640);
  plain.got[1].Run(h);
  EXPECT_EQ(rend.clockFrame, 12u);
  h.r = nullptr;
  for (const auto& s : plain.got) s.Run(h);  // no runner: nothing to do

  auto types = scene::NewTypes(schema::NewRegistry());
  ASSERT_TRUE(frame::RegisterTypes(*types));
  EXPECT_NE(types->Schema()->EnumOf(schema::NativeOf<frame::BlendMode>()), nullptr);
  EXPECT_EQ(types->Schema()->EnumOf(schema::NativeOf<vorn::gpu::FilterMode>())->name, "engine.FilterMode");
  EXPECT_FALSE(frame::RegisterTypes(*types));  // twice: refused by the schema
}

}  // namespace
