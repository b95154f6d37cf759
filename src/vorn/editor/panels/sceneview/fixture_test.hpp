// A scene view over a real renderer on the tests' EGL context (Mesa's software
// rasteriser): a document manager holding one 2D scene of render2d sprites, the editor
// hub for documents, selection and notices, a viewport whose render stage runs the
// sprite extraction and the frame runner directly, and the UI test driver for input.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace sceneview_fixture {

namespace sv = vorn::editor::panels::sceneview;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace r2d = vorn::modules::render2d;
using vorn::core::mathx::Vec2;

class testViewport final : public sv::Viewport {
 public:
  vorn::ui::core::Context* ui = nullptr;
  vorn::gpu::Device* dev = nullptr;
  vorn::render::Renderer* rend = nullptr;
  std::unique_ptr<vorn::editor::core::shape::Registry> shapes = vorn::editor::core::shape::NewRegistry();
  ctxns::Overlays overlays;
  std::vector<std::function<void()>> hooks;

  vorn::ui::core::Context* UI() override { return ui; }
  vorn::gpu::Device* Device() override { return dev; }
  vorn::render::Renderer* Renderer() override { return rend; }
  vorn::editor::core::shape::Registry* Shapes() override { return shapes.get(); }
  ctxns::Overlays& Overlay() override { return overlays; }
  void OnRender(std::function<void()> fn) override { hooks.push_back(std::move(fn)); }
  void RenderWorld(vorn::engine::World& w) override {
    auto runner = vorn::engine::ServiceOf<vorn::scene::frame::Runner>(&w, "scene.runner");
    if (!runner) return;
    const auto t = runner->Target();
    runner->Prepare(t.W, t.H, 1);
    vorn::engine::Context ctx;
    ctx.World = &w;
    r2d::extract(nullptr).Run(ctx);
    runner->Submit(rend);
  }
};

class SceneView : public ::testing::Test {
 protected:
  static constexpr float kW = 320, kH = 240;

  void SetUp() override {
    auto t = vorn::engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    vorn::engine::module::Registry r(types, nullptr);
    ASSERT_TRUE(r.Add(std::make_shared<vorn::engine::base::Core>()));
    ASSERT_TRUE(r.Add(r2d::New()));
    ASSERT_TRUE(r.Build());
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-sceneview-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    docns::Options o;
    o.Root = root;
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    std::shared_ptr<vorn::scene::Scene> s = vorn::scene::New(types, &res);
    scene = s.get();
    auto d = docs->New("levels/intro.vnscene", s);
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    docs->SetActive(doc->ID);
    hub.Docs = docs.get();
    hub.Selection = &sel;
    hub.UI = &drv.Ctx();
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    view.ui = &drv.Ctx();
    // Sprites are measured as the editor measures them.
    ASSERT_TRUE(sv::RegisterDrawableBounds(*view.shapes, *types));
  }
  void TearDown() override {
    panel.reset();
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  // The panel, with the GPU when the EGL context is there (else drawing only).
  void make(bool gpu) {
    if (gpu) {
      if (!vorn::gpu::gl33::testing::GLContext::Get()) GTEST_SKIP() << vorn::gpu::gl33::testing::GLContext::Reason();
      ASSERT_EQ(rig.Make(), "");
      view.dev = rig.dev.get();
      view.rend = rig.r.get();
      drv.Ctx().SetFont(rig.font.get());
    }
    sv::Deps d;
    d.View = &view;
    d.Resolver = &res;
    d.Docs = &hub;
    d.Selection = &hub;
    d.Tools = &hub.Settings;
    d.Notices = &hub;
    d.Templates = templates;
    d.Scenes = ops;
    d.Files = files;
    d.Pipeline = pipeline;
    d.Presence = presence;
    d.AgentSel = agentSel;
    panel = std::make_unique<sv::Panel>(std::move(d), gizmos, with3D ? sv::NewView3D() : nullptr);
  }

  vorn::scene::NodeHandle sprite(const char* name, Vec2 at, Vec2 size, vorn::core::mathx::Color tint,
                                 vorn::scene::NodeHandle parent = {}) {
    auto n = scene->Create2D(parent.Index == 0 && parent.Gen == 0 ? scene->Root() : parent, name);
    scene->SetPosition(n, at);
    auto* s = vorn::scene::Add<r2d::SpriteRenderer>(*scene, n);
    *s = r2d::DefaultSpriteRenderer();
    s->Size = size;
    s->Tint = tint;
    return n;
  }

  // One UI frame of the panel over the whole driver, then its render stage.
  void frame() {
    drawn = &drv.Frame([&](vorn::ui::core::Context& c) {
      // The panel keeps the frame until its render hook has run, as the workspace's does.
      uiFrame = {&c, &dnd, drv.Time + timeShift, true};
      panel->Draw(uiFrame, {0, 0, kW, kH});
      dnd.Frame(c);
    });
    if (rig.dev) {
      vorn::gpu::Frame& gf = rig.dev->BeginFrame(int64_t(kW), int64_t(kH));
      EXPECT_FALSE(rig.r->BeginFrame(&gf, int64_t(kW), int64_t(kH), 1));
      for (auto& h : view.hooks) h();
      rig.r->EndFrame();
      rig.dev->EndFrame();
    }
    view.hooks.clear();
  }

  // The UI point of a world point in the panel.
  Vec2 at(Vec2 world) { return panel->ScreenAt(world.X, world.Y); }

  std::string root;
  std::shared_ptr<vorn::scene::Types> types;
  r2d::r2dtest::Resolver res;
  std::unique_ptr<docns::Manager> docs;
  docns::SceneDocument* doc = nullptr;
  vorn::scene::Scene* scene = nullptr;
  vorn::editor::core::selection::Service sel;
  ctxns::Editor hub;
  vorn::ui::uitest::Driver drv{kW, kH, 1};
  testViewport view;
  vorn::ui::uitest::PixelRig rig;
  std::unique_ptr<sv::Panel> panel;
  vorn::ui::dnd::State dnd;
  vorn::editor::core::services::Frame uiFrame;
  // The UI list of the last frame, and a shift of the frame time the panel is told.
  vorn::ui::draw::List* drawn = nullptr;
  double timeShift = 0;
  // The authoring services drops and pastes go through; absent unless a test sets them
  // before make.
  vorn::editor::core::templates::Registry* templates = nullptr;
  vorn::editor::core::services::SceneOps* ops = nullptr;
  vorn::editor::core::assetfiles::Files* files = nullptr;
  vorn::asset::pipeline::Pipeline* pipeline = nullptr;
  sv::Presence* presence = nullptr;
  sv::AgentSelection* agentSel = nullptr;
  bool with3D = false;  // the panel gets its 3D side
  // The component gizmos the panel offers besides its transform gizmo.
  std::shared_ptr<vorn::editor::core::gizmo::Registry> gizmos = std::make_shared<vorn::editor::core::gizmo::Registry>();
};

}  // namespace sceneview_fixture
