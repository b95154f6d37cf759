// The pixel-art panel while a stroke is drawn on a 1024 × 1024 drawing: one whole panel
// frame (the stroke's next point, the canvas preview, the texture update, the frame's
// widgets and the status line) on the null device, against the floor of the art
// session's own work for the same change alone (the stroke's next point and the preview
// of the changed frame). Both keep one stroke open and restart it, outside the timing,
// every few hundred points.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/vfs.hpp"

namespace {

namespace fs = std::filesystem;
namespace r2e = vorn::modules::render2d::editor;
namespace docns = vorn::editor::core::document;
namespace wsns = vorn::editor::core::workspace;
namespace art = vorn::art;

constexpr int64_t kArtSide = 1024;
constexpr int kStrokePoints = 400;

// A project with one 1024 × 1024 drawing open in its panel, on the null device.
struct artPanelRig {
  fs::path root;
  vorn::ui::uitest::Driver drv{1280, 900, 1};
  vorn::editor::core::context::Editor ed;
  std::unique_ptr<wsns::Workspace> workspace;
  std::unique_ptr<docns::Manager> docs;
  vorn::gpu::null::Device device;
  std::unique_ptr<vorn::vfs::FS> files;
  std::unique_ptr<vorn::render::Renderer> renderer;
  std::unique_ptr<vorn::editor::ext::Registry> reg;
  std::shared_ptr<r2e::artPluginState> plugin;
  std::shared_ptr<r2e::artPanel> panel;
  std::string why;

  artPanelRig() {
    root = fs::temp_directory_path() / ("vorn-art-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "assets");
    auto d = art::New(kArtSide, kArtSide, "rgba", {});
    auto bytes = (*d)->Encode();
    std::ofstream(root / "assets/big.vnart", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    workspace = wsns::Workspace::New(root.string(), nullptr);
    wsns::StateFiles none;
    none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.LoadWorkspaces = none.LoadLayout;
    none.RemoveLayout = [](std::string_view) { return vorn::core::errs::Status{}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) { return vorn::core::errs::Status{}; };
    workspace->Files = none;
    workspace->Notices = &ed;
    docns::Options o;
    o.Root = root.string();
    o.Types = vorn::scene::NewTypes(vorn::schema::NewRegistry());
    docs = std::make_unique<docns::Manager>(std::move(o));
    ed.Docs = docs.get();
    ed.UI = &drv.Ctx();
    auto v = vorn::vfs::New(
        {vorn::vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = vorn::render::res::NewSource()}});
    files = std::move(*v);
    auto r = vorn::render::Renderer::New(device, files.get(), nullptr, device.Caps(), {});
    if (!r) {
      why = r.error().Text();
      return;
    }
    renderer = std::move(*r);
    ed.Renderer = renderer.get();
    reg = std::make_unique<vorn::editor::ext::Registry>(
        vorn::editor::ext::Deps{&ed, workspace.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    auto st = r2e::artPlugin(*reg);
    if (!st) {
      why = st.error().Text();
      return;
    }
    plugin = *st;
    docns::AssetRequest req;
    req.Asset = {9, 9};
    req.Path = "assets/big.vnart";
    req.Kind = "texture";
    auto [doc, err] = docs->OpenAsset(req);
    if (err) {
      why = err.Text();
      return;
    }
    panel = plugin->active;
    frame();
  }
  ~artPanelRig() {
    panel.reset();
    plugin.reset();
    reg.reset();
    workspace.reset();
    docs.reset();
    renderer.reset();
    fs::remove_all(root);
  }
  void frame() {
    auto [p, ok] = workspace->Panel(panel->ID());
    drv.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      p->Draw(f, {0, 0, 1280, 900});
    });
  }
  // The screen point over canvas pixel (x, y).
  void moveTo(double x, double y) {
    const r2e::artView& v = *panel->view;
    const auto& r = v.canvasRect;
    drv.Move(float((x + 0.5 - v.viewport.Center.X) * v.viewport.Zoom) + r[0] + r[2] / 2,
             float((y + 0.5 - v.viewport.Center.Y) * v.viewport.Zoom) + r[1] + r[3] / 2);
  }
};

void BM_ArtPanelStrokeFrame(benchmark::State& state) {
  artPanelRig rig;
  if (!rig.why.empty()) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  int step = 0;
  auto restart = [&] {
    rig.drv.Release();
    rig.frame();
    rig.moveTo(10, 10);
    rig.frame();
    rig.drv.Press();
    rig.frame();
    step = 0;
  };
  restart();
  for (auto _ : state) {
    if (step == kStrokePoints) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    ++step;
    rig.moveTo(double(10 + step * 2), double(10 + step));
    rig.frame();
  }
  state.PauseTiming();
  rig.drv.Release();
  rig.frame();
  state.ResumeTiming();
}
BENCHMARK(BM_ArtPanelStrokeFrame)->Unit(benchmark::kMillisecond);

// The floor: the session's next stroke point and the preview of the changed frame.
void BM_ArtSessionStrokePreview(benchmark::State& state) {
  artPanelRig rig;
  if (!rig.why.empty()) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  art::Session& s = *rig.panel->model->Session;
  const art::Brush brush = rig.panel->currentBrush();
  int step = 0;
  auto restart = [&] {
    (void)s.EndGesture();
    (void)s.BeginGesture("pencil", {10, 10}, false, brush);
    (void)s.Preview("", false, true);
    step = 0;
  };
  restart();
  for (auto _ : state) {
    if (step == kStrokePoints) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    ++step;
    const art::Point p{10 + step * 2, 10 + step};
    (void)s.MoveGesture(std::span(&p, 1));
    auto img = s.Preview("", false, true);
    benchmark::DoNotOptimize(img);
  }
  (void)s.EndGesture();
}
BENCHMARK(BM_ArtSessionStrokePreview)->Unit(benchmark::kMillisecond);

}  // namespace
