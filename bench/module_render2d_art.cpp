// The pixel-art panel while a stroke is drawn on a 1024 × 1024 drawing: one whole panel
// frame (the stroke's next point, the canvas preview, the texture update, the frame's
// widgets and the status line) on the null device, alone and among the art docks,
// against the floor of the art session's own work for the same change alone (the
// stroke's next point and the preview of the changed frame). Both keep one stroke open
// and restart it, outside the timing, every few hundred points.
#include <benchmark/benchmark.h>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_rig_test.hpp"

namespace {

namespace r2e = vorn::modules::render2d::editor;
namespace art = vorn::art;

constexpr int64_t kArtSide = 1024;
constexpr int kStrokePoints = 400;

// A project with one 1024 × 1024 drawing open in its 1280 × 900 panel, on the null device.
struct artPanelRig : r2e::arttest::Rig {
  std::string why;
  artPanelRig() : r2e::arttest::Rig(1280, 900) {
    why = make("bench", kArtSide);
    if (why.empty()) why = open();
  }
};

// Draws a stroke across the drawing, one frame of frame() a point, restarting it outside
// the timing every few hundred points.
template <class F>
void artStrokeFrames(benchmark::State& state, artPanelRig& rig, F&& frame) {
  int step = 0;
  auto restart = [&] {
    rig.drv.Release();
    frame();
    rig.moveTo(10, 10);
    frame();
    rig.drv.Press();
    frame();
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
    frame();
  }
  rig.drv.Release();
  frame();
}

void BM_ArtPanelStrokeFrame(benchmark::State& state) {
  artPanelRig rig;
  if (!rig.why.empty()) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  artStrokeFrames(state, rig, [&] { rig.frame(); });
}
BENCHMARK(BM_ArtPanelStrokeFrame)->Unit(benchmark::kMillisecond);

// The same stroke in the layout of the "art" workspace: the canvas panel in the middle
// and around it the docks that workspace shows (tools, tool options, layers, palette,
// colour picker, timeline and the animation preview), all drawn in every frame.
void BM_ArtWorkspaceStrokeFrame(benchmark::State& state) {
  artPanelRig rig;
  if (!rig.why.empty()) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  struct place {
    const char* id;
    vorn::editor::core::workspace::Rect r;
  };
  const place docks[] = {{"art.tools", {0, 0, 180, 300}},          {"art.options", {0, 300, 180, 600}},
                         {"art.layers", {1060, 0, 220, 250}},      {"art.palette", {1060, 250, 220, 150}},
                         {"art.color", {1060, 400, 220, 300}},     {"art.preview", {1060, 700, 220, 200}},
                         {"art.timeline", {180, 700, 880, 200}}};
  for (const place& d : docks) rig.reg->ShowPanel(d.id);
  auto [panel, ok] = rig.workspace->Panel(rig.panel->ID());
  if (!ok) {
    state.SkipWithError("no panel");
    return;
  }
  auto frame = [&] {
    rig.drv.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, rig.drv.Time, true};
      panel->Draw(f, {180, 0, 880, 700});
      f.Focused = false;
      for (const place& d : docks) rig.workspace->Panel(d.id).first->Draw(f, d.r);
    });
    rig.reg->RunTicks();
  };
  frame();
  artStrokeFrames(state, rig, frame);
}
BENCHMARK(BM_ArtWorkspaceStrokeFrame)->Unit(benchmark::kMillisecond);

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
