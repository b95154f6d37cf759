// A 10,000-sprite 2D scene drawn by the scene view (its UI frame, then its render hook:
// grid backdrop, the scene through the frame runner with the editor's fixed view, the
// selection outlines of 100 nodes and the move gizmo) against the floor of the game's own
// render of the same scene (a 2D camera, the camera and sprite systems, the runner's
// submission), both into a 640 × 480 offscreen target through the GL device on an EGL
// context (Mesa's software rasteriser where there is no GPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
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
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

namespace sv = vorn::editor::panels::sceneview;
namespace r2d = vorn::modules::render2d;
namespace docns = vorn::editor::core::document;
using vorn::core::mathx::Vec2;

constexpr int kSceneViewSide = 100;  // 100 × 100 sprites
constexpr float kSceneViewW = 640, kSceneViewH = 480;

// Stands in for the workspace around the panel. The raw pointers are borrowed from benchSceneView,
// which sets them before it creates the panel; only the shape registry, overlays, hooks and
// extract system live here.
class benchViewport final : public sv::Viewport {
 public:
  vorn::ui::core::Context* ui = nullptr;
  vorn::gpu::Device* dev = nullptr;
  vorn::render::Renderer* rend = nullptr;
  std::unique_ptr<vorn::editor::core::shape::Registry> shapes = vorn::editor::core::shape::NewRegistry();
  vorn::editor::core::context::Overlays overlays;
  std::vector<std::function<void()>> hooks;
  r2d::extract ex{nullptr};

  vorn::ui::core::Context* UI() override { return ui; }
  vorn::gpu::Device* Device() override { return dev; }
  vorn::render::Renderer* Renderer() override { return rend; }
  vorn::editor::core::shape::Registry* Shapes() override { return shapes.get(); }
  vorn::editor::core::context::Overlays& Overlay() override { return overlays; }
  // Only queues the function. It is called while the UI frame is being built, before a GPU frame
  // is open, so benchSceneView::frame runs the queue later.
  void OnRender(std::function<void()> fn) override { hooks.push_back(std::move(fn)); }
  // Draws the world through the runner it holds as a service, at the size of that runner's current
  // target. The order is the one BM_GameRender10k uses, Prepare, extract, Submit, but no camera
  // system runs, as the view is the editor's fixed one.
  void RenderWorld(vorn::engine::World& w) override {
    auto* runner = vorn::engine::ServiceOf<vorn::scene::frame::Runner>(&w, "scene.runner").get();
    const auto t = runner->Target();
    runner->Prepare(t.W, t.H, 1);
    vorn::engine::Context ctx;
    ctx.World = &w;
    ex.Run(ctx);
    runner->Submit(rend);
  }
};

struct benchSceneView {
  vorn::ui::uitest::PixelRig rig;
  std::shared_ptr<vorn::scene::Types> types;
  r2d::r2dtest::Resolver res;
  std::unique_ptr<docns::Manager> docs;
  std::shared_ptr<vorn::scene::Scene> scene;
  vorn::editor::core::selection::Service sel;
  vorn::editor::core::context::Editor hub;
  vorn::ui::uitest::Driver drv{kSceneViewW, kSceneViewH, 1};
  benchViewport view;
  std::unique_ptr<sv::Panel> panel;
  // Stays empty on success. When it is set, the constructor returned early and panel, docs and
  // scene may be null, so callers must check it before they call frame().
  std::string err;

  benchSceneView() {
    if (!vorn::gpu::gl33::testing::GLContext::Get()) {
      err = "no EGL context";
      return;
    }
    err = rig.Make();
    if (!err.empty()) return;
    types = *vorn::engine::base::NewTypes();
    // This registry is local to the constructor, and types is what lives on. The modules are added
    // and built before the scene is created from types and given sprite components.
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(r2d::New());
    (void)r.Build();
    docns::Options o;
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    scene = vorn::scene::New(types, &res);
    std::vector<vorn::core::ids::NodeID> picked;
    // Positions run from -5.0 to 4.9 on both axes in steps of 0.1, since x - 50 goes from -50 to
    // 49. With sprites 0.08 wide, a gap of 0.02 stays between neighbours, and none overlap.
    for (int y = 0; y < kSceneViewSide; ++y)
      for (int x = 0; x < kSceneViewSide; ++x) {
        auto n = scene->Create2D(scene->Root(), "s");
        scene->SetPosition(n, {float(x - kSceneViewSide / 2) * 0.1f, float(y - kSceneViewSide / 2) * 0.1f});
        auto* s = vorn::scene::Add<r2d::SpriteRenderer>(*scene, n);
        *s = r2d::DefaultSpriteRenderer();
        s->Size = {0.08f, 0.08f};
        // Red follows the column and green the row, so every sprite has its own tint: column 25,
        // row 50 gives 0.25, 0.5, 0.5.
        s->Tint = {float(x) / kSceneViewSide, float(y) / kSceneViewSide, 0.5f, 1};
        // Every tenth column of every tenth row is picked, 10 × 10, which gives the 100 selected
        // nodes.
        if (x % 10 == 0 && y % 10 == 0) picked.push_back(scene->ID(n));
      }
    // The document shares the scene with this struct through the shared pointer. It is made
    // active, and the hub gets its document manager and selection service, before hub.Select is
    // called below.
    auto d = docs->New("levels/big.vnscene", scene);
    docs->SetActive((*d)->ID);
    (*d)->View.Camera.Zoom = 64;
    hub.Docs = docs.get();
    hub.Selection = &sel;
    hub.Settings.Tool = 1;
    hub.UI = &drv.Ctx();
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    drv.Ctx().SetFont(rig.font.get());
    view.ui = &drv.Ctx();
    view.dev = rig.dev.get();
    view.rend = rig.r.get();
    (void)sv::RegisterDrawableBounds(*view.shapes, *types);
    hub.Select(picked);
    // The hub fills three roles for the panel: documents, selection and notices. Tools points at
    // the hub's own settings, not at a copy, so the panel sees the Tool value set above. All of
    // these are borrowed and must outlive the panel.
    sv::Deps deps;
    deps.View = &view;
    deps.Resolver = &res;
    deps.Docs = &hub;
    deps.Selection = &hub;
    deps.Tools = &hub.Settings;
    deps.Notices = &hub;
    panel = std::make_unique<sv::Panel>(std::move(deps), std::make_shared<vorn::editor::core::gizmo::Registry>(),
                                        nullptr);
  }
  // uiFrame is declared after panel and would otherwise be destroyed before it. Resetting here
  // lets the panel go while everything it was given still exists; after a failed set-up the
  // pointer is null and this does nothing.
  ~benchSceneView() { panel.reset(); }

  vorn::editor::core::services::Frame uiFrame;

  // One frame in two steps: the panel draws its UI and queues render hooks, then the hooks run
  // inside a GPU frame. The draw list that drv.Frame returns is not flushed, so the figure holds
  // the cost of building the UI but not of drawing it on the GPU.
  void frame() {
    drv.Frame([&](vorn::ui::core::Context& c) {
      // Kept until the render hooks have run, as the workspace keeps its frame.
      uiFrame = {&c, nullptr, drv.Time, true};
      panel->Draw(uiFrame, {0, 0, kSceneViewW, kSceneViewH});
    });
    vorn::gpu::Frame& gf = rig.dev->BeginFrame(int64_t(kSceneViewW), int64_t(kSceneViewH));
    (void)rig.r->BeginFrame(&gf, int64_t(kSceneViewW), int64_t(kSceneViewH), 1);
    // The hooks need both the device's and the renderer's frame open, so they run between the
    // BeginFrame and EndFrame pairs, which close in reverse order.
    for (auto& h : view.hooks) h();
    rig.r->EndFrame();
    rig.dev->EndFrame();
    // A hook lasts for one frame. Without this, those of earlier frames would run again, and each
    // frame would cost more than the last.
    view.hooks.clear();
  }
};

void BM_SceneViewFrame10k(benchmark::State& state) {
  benchSceneView b;
  if (!b.err.empty()) {
    state.SkipWithError(b.err.c_str());
    return;
  }
  // Three frames outside the timed loop, so that first-use work stays out of the figure.
  for (int i = 0; i < 3; ++i) b.frame();
  for (auto _ : state) b.frame();
  // An item is one sprite, 10,000 a frame, which makes the rate comparable with the floor's.
  state.SetItemsProcessed(state.iterations() * kSceneViewSide * kSceneViewSide);
}
BENCHMARK(BM_SceneViewFrame10k)->Unit(benchmark::kMillisecond);

// The floor: the same scene drawn as the game draws it, by a 2D camera through the same
// runner systems into a target of the same size.
void BM_GameRender10k(benchmark::State& state) {
  // The same set-up as the scene view's, panel included, but frame() is never called, so the panel
  // draws nothing here. The camera added below goes into this benchmark's own scene.
  benchSceneView b;
  if (!b.err.empty()) {
    state.SkipWithError(b.err.c_str());
    return;
  }
  auto target = *b.rig.dev->CreateTexture({.Width = int64_t(kSceneViewW), .Height = int64_t(kSceneViewH),
                                           .Format = vorn::gpu::FormatRGBA8, .Data = std::nullopt,
                                           .Label = "bench.game"});
  auto cam = b.scene->Create2D(b.scene->Root(), "camera");
  auto* c = vorn::scene::Add<r2d::Camera2D>(*b.scene, cam);
  *c = r2d::DefaultCamera2D();
  // The same zoom as the document's view camera, so both benchmarks draw the sprites at the same
  // scale.
  c->Zoom = 64;
  auto world = vorn::engine::NewWorld("game");
  auto runner = std::shared_ptr<vorn::scene::frame::Runner>(vorn::scene::frame::NewRunner());
  runner->Bind(b.scene.get(), b.rig.r.get(), &b.res);
  runner->SetTarget(target, int64_t(kSceneViewW), int64_t(kSceneViewH));
  // The systems below are handed only ctx, in which nothing but World is set, so the runner goes
  // into the world under the same name that benchViewport::RenderWorld looks up.
  world->SetService("scene.runner", runner);
  vorn::engine::Context ctx;
  ctx.World = world.get();
  r2d::cameras cams;
  r2d::extract ex(nullptr);
  // Unlike RenderWorld, this runs the camera system, after Prepare and before the sprites are
  // extracted. Submit comes last, while the renderer's frame is still open.
  auto draw = [&] {
    vorn::gpu::Frame& gf = b.rig.dev->BeginFrame(int64_t(kSceneViewW), int64_t(kSceneViewH));
    (void)b.rig.r->BeginFrame(&gf, int64_t(kSceneViewW), int64_t(kSceneViewH), 1);
    runner->Prepare(int64_t(kSceneViewW), int64_t(kSceneViewH), 1);
    cams.Run(ctx);
    ex.Run(ctx);
    runner->Submit(b.rig.r.get());
    b.rig.r->EndFrame();
    b.rig.dev->EndFrame();
  };
  for (int i = 0; i < 3; ++i) draw();
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * kSceneViewSide * kSceneViewSide);
  // ctx.World is a raw pointer to this world, so draw must not be called after this point.
  world.reset();
}
BENCHMARK(BM_GameRender10k)->Unit(benchmark::kMillisecond);

}  // namespace
