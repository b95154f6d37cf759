// The isolated copy of a playtest against copying the same files: a project of 1,000 source
// files (2 KiB each, spread over the four source folders and a few subfolders) with one
// unsaved script buffer laid over it. The subject walks, checks each entry, opens each
// file beneath the project without following links and creates each copy new; the floor
// is std::filesystem's recursive copy of the four folders. Each iteration copies into a
// fresh folder; removing it is left out of the timing.
//
//   scripts/bench-ratio.sh -t real build/default/bench/vorn_app_bench
//     BM_IsolatedPlayCopy BM_PlainCopyOfTheSources   (one command line)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "vorn/app/edit/agentbridge/bridge.hpp"

namespace fs = std::filesystem;

namespace {

const char* const kPlayCopySources[] = {"assets", "scenes", "scripts", "prefabs"};

struct playCopyProject {
  fs::path base, root;
  int n = 0;
  playCopyProject() {
    base = fs::temp_directory_path() / ("vorn-playcopy-bench-" + std::to_string(::getpid()));
    fs::remove_all(base);
    root = base / "game";
    const std::string body(2048, 'x');
    for (int i = 0; i < 1000; ++i) {
      const fs::path p = root / kPlayCopySources[i % 4] / ("sub" + std::to_string(i % 10)) / ("f" + std::to_string(i) + ".txt");
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << body;
    }
    std::ofstream(root / "project.vorn") << "project {}\n";
  }
  ~playCopyProject() { fs::remove_all(base); }
  fs::path fresh() { return base / ("copy-" + std::to_string(n++)); }
};

playCopyProject& playCopyFixture() {
  static playCopyProject p;
  return p;
}

void BM_IsolatedPlayCopy(benchmark::State& st) {
  auto& p = playCopyFixture();
  const std::map<std::string, std::string> overlay = {{"scripts/sub1/f1.txt", "the editor's unsaved buffer"},
                                                      {"project.vorn", "project {}\n"}};
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path t = p.fresh();
    fs::create_directories(t);
    st.ResumeTiming();
    auto ok = vorn::app::edit::agentbridge::materializePlay(p.root.string(), t.string(), overlay);
    if (!ok) st.SkipWithError(ok.error().Text().c_str());
    st.PauseTiming();
    fs::remove_all(t);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_IsolatedPlayCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopyOfTheSources(benchmark::State& st) {
  auto& p = playCopyFixture();
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path t = p.fresh();
    fs::create_directories(t);
    st.ResumeTiming();
    for (const char* s : kPlayCopySources) fs::copy(p.root / s, t / s, fs::copy_options::recursive);
    fs::copy_file(p.root / "project.vorn", t / "project.vorn");
    st.PauseTiming();
    fs::remove_all(t);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_PlainCopyOfTheSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
