// The idle editor: the cost of one frame of the editor application (menu bar, toolbar,
// dock with the stand-in panels, status bar, periodic checks) on a headless engine, against
// the same engine stepping an application that does nothing (the floor); and the frames an
// idle editor draws per second with its pacing on (the idle rule's 66.7 ms budget, so
// about 15).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/project/project.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

class benchNoApp final : public engine::App {
 public:
  void Event(const platform::Event&) override {}
  void FixedUpdate(double) override {}
  core::errs::Status Init(engine::Engine&) override { return {}; }
  void Render(double) override {}
  void Shutdown() override {}
  void Update(double) override {}
};

struct benchRig {
  fs::path root;
  project::Project proj;
  std::unique_ptr<engine::Engine> eng;
  benchRig() {
    std::string t = (fs::temp_directory_path() / "vorn-shell-bench-XXXXXX").string();
    root = ::mkdtemp(t.data());
    proj.Root = root.string();
    proj.Name = "Bench";
    engine::Config c;
    c.Headless = true;
    c.HeadlessFrameTime = 1.0 / 60;
    c.LogLevel = core::log::Level::ERROR;
    eng = std::move(*engine::Builder(c).Build());
  }
  ~benchRig() {
    eng->Close();
    fs::remove_all(root);
  }
};

void BM_IdleEditorFrame(benchmark::State& st) {
  benchRig rig;
  auto app = std::make_shared<editor::shell::App>(editor::shell::Options{.Project = &rig.proj});
  for (int i = 0; i < 120; ++i) rig.eng->Step(app);  // warm: past the idle gap
  for (auto _ : st) benchmark::DoNotOptimize(rig.eng->Step(app));
}
BENCHMARK(BM_IdleEditorFrame);

void BM_EmptyAppFrame(benchmark::State& st) {
  benchRig rig;
  auto app = std::make_shared<benchNoApp>();
  for (int i = 0; i < 120; ++i) rig.eng->Step(app);
  for (auto _ : st) benchmark::DoNotOptimize(rig.eng->Step(app));
}
BENCHMARK(BM_EmptyAppFrame);

// Paced for one second of wall time after the idle gap: the frames drawn.
void BM_IdleEditorFramesPerSecond(benchmark::State& st) {
  benchRig rig;
  auto app = std::make_shared<editor::shell::App>(editor::shell::Options{.Project = &rig.proj, .Paced = true});
  for (int i = 0; i < 120; ++i) rig.eng->Step(app);
  double fps = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(1)) {
      rig.eng->Step(app);  // the engine paces through the application
      ++n;
    }
    fps = n;
  }
  st.counters["fps"] = fps;
  st.counters["idle"] = app->Idle() ? 1 : 0;
}
BENCHMARK(BM_IdleEditorFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
