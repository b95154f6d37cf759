// The pixel-art panel while a stroke is drawn on a 1024 × 1024 drawing: one whole panel
// frame (the stroke's next point, the canvas preview, the texture update, the frame's
// widgets and the status line) on the null device, against the floor of the art
// session's own work for the same change alone (the stroke's next point and the preview
// of the changed frame). Both keep one stroke open and restart it, outside the timing,
// every few hundred points.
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
  rig.drv.Release();
  rig.frame();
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
