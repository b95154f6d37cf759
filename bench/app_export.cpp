// A host export of the 2D template with a warm player cache (the player's main compiled
// once, so an export relinks it and writes the data) against copying the same output
// folder (the floor: the bytes an export cannot avoid writing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "vorn/app/export/export.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/project/project.hpp"

namespace fs = std::filesystem;
namespace exporter = vorn::app::exporter;

namespace {

struct exportProject {
  std::string base, engine, error;
  vorn::project::Project p;
  exportProject() {
    // One fixed folder: its player stays warm in the engine tree's cache between runs.
    base = (fs::temp_directory_path() / "vorn-export-bench").string();
    fs::remove_all(base);
    fs::create_directories(base);
    auto root = vorn::app::projects::EngineRoot("");
    if (!root) {
      error = root.error().Text();
      return;
    }
    engine = *root;
    auto made = vorn::app::projects::Create({.Dir = base + "/game", .Template = "2d"});
    if (!made) {
      error = made.error().Text();
      return;
    }
    p = *made;
    // The first export builds the player's main: later ones find it built.
    if (auto [r, err] = run(); err) error = err.Text();
  }
  ~exportProject() { fs::remove_all(base); }
  std::pair<std::shared_ptr<exporter::Report>, vorn::core::errs::Error> run() {
    exporter::Options o;
    o.Project = &p;
    o.Engine = engine;
    o.Profile = "release";
    o.Out = base + "/out";
    return exporter::Export(o);
  }
};

exportProject& exportFixture() {
  static exportProject e;
  return e;
}

void BM_HostExport(benchmark::State& state) {
  auto& e = exportFixture();
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto [r, err] = e.run();
    if (err) state.SkipWithError(err.Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HostExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CopyExportFolder(benchmark::State& state) {
  auto& e = exportFixture();
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  const std::string to = e.base + "/copy";
  for (auto _ : state) {
    fs::remove_all(to);
    fs::copy(e.base + "/out", to, fs::copy_options::recursive);
  }
}
BENCHMARK(BM_CopyExportFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
