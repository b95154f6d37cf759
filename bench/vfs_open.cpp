// Opening a file that only the oldest of a scheme's mounts holds: every newer mount
// misses first.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vfs = vorn::vfs;
namespace memfs = vorn::vfs::memfs;

namespace {

// Measures the cost of a VFS open that has to fall through newer mounts before it finds the file.
// Each benchmark mounts its sources oldest first under one scheme, with the file in the first,
// then hands the VFS to openLoop for timing and allocation counting. Setup failures abort, so no
// figure comes from a broken setup.
std::shared_ptr<memfs::Source> memSource(std::string path) {
  auto files = std::make_shared<memfs::Files>();
  // An empty path gives a source without files, which serves as a mount that misses.
  if (!path.empty()) (*files)[path] = vfs::Bytes{1, 2, 3};
  return std::make_shared<memfs::Source>(files);
}

// Reports allocations per open as the growth of the heap counter over the whole loop divided by
// the iterations.
void openLoop(benchmark::State& st, vfs::VFS& v, const char* path) {
  uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    auto f = v.Open(path);
    if (!f) std::abort();
    benchmark::DoNotOptimize(f);
  }
  // The floor of 1 keeps the division defined when no iteration ran.
  st.counters["allocs"] =
      double(vorn::core::stats::HeapAllocObjects() - before) / double(std::max<int64_t>(st.iterations(), 1));
}

}  // namespace

// Three memory mounts; the file is in the oldest.
static void BM_VFSOpenMemoryTwoMisses(benchmark::State& st) {
  vfs::VFS v;
  if (!v.Mount({.Scheme = "res", .Source = memSource("sprites/hero.png")}) ||
      !v.Mount({.Scheme = "res", .Source = memSource("")}) || !v.Mount({.Scheme = "res", .Source = memSource("")}))
    std::abort();
  openLoop(st, v, "res://sprites/hero.png");
}
BENCHMARK(BM_VFSOpenMemoryTwoMisses);

// Two folder mounts; the file is in the older one.
static void BM_VFSOpenFolderOneMiss(benchmark::State& st) {
  std::string base = std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX";
  // mkdtemp writes the unique name over the X characters in place, so base is the real folder from
  // here on.
  if (!::mkdtemp(base.data())) std::abort();
  std::filesystem::create_directories(base + "/old/sprites");
  std::filesystem::create_directories(base + "/new");
  std::ofstream(base + "/old/sprites/hero.png") << "png";
  {
    // The inner scope destroys the VFS before its folders are deleted.
    vfs::VFS v;
    if (!v.Mount({.Scheme = "res", .Root = base + "/old", .ReadOnly = true}) ||
        !v.Mount({.Scheme = "res", .Root = base + "/new", .ReadOnly = true}))
      std::abort();
    openLoop(st, v, "res://sprites/hero.png");
  }
  std::filesystem::remove_all(base);
}
BENCHMARK(BM_VFSOpenFolderOneMiss);
