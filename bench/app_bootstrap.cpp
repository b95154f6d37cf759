// The content key of a native build over a native folder of 200 source files against
// reading the same files (the floor: the walk and the reads the key cannot do without).
// A rebuild that finds nothing to build costs one key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/project/project.hpp"

namespace fs = std::filesystem;

namespace {

// Times the cache key of a generated project against listing, sorting and reading the files it is
// made of. Both benchmarks take the project from keyFixture(), which writes it to a temporary
// folder on first use and deletes it at exit. Nothing is compiled here: the sources exist to be
// read.
struct keyProject {
  vorn::project::Project p;
  keyProject() {
    p.Root = (fs::temp_directory_path() / ("vorn-key-bench-" + std::to_string(::getpid()))).string();
    fs::remove_all(p.Root);
    p.Native = true;
    p.Module = "game";
    std::string body;
    for (int l = 0; l < 60; ++l) body += "int function_" + std::to_string(l) + "(int x) { return x * " + std::to_string(l) + "; }\n";
    for (int i = 0; i < 200; ++i) {
      // i / 50 spreads the files over four folders, part0 to part3: unit 120 lands in
      // native/part2/unit120.cpp.
      const fs::path f = fs::path(p.Root) / "native" / ("part" + std::to_string(i / 50)) / ("unit" + std::to_string(i) + ".cpp");
      fs::create_directories(f.parent_path());
      // The unit number makes each file's content different. The temporary stream closes at the
      // end of the statement, so the bytes are written out before a benchmark reads them.
      std::ofstream(f) << "// unit " << i << "\n" << body;
    }
    std::ofstream(fs::path(p.Root) / "CMakeLists.txt") << "add_library(native STATIC)\n";
  }
  ~keyProject() { fs::remove_all(p.Root); }
};

keyProject& keyFixture() {
  static keyProject k;
  return k;
}

void BM_NativeCacheKey(benchmark::State& state) {
  auto& k = keyFixture();
  for (auto _ : state) {
    auto key = vorn::app::bootstrap::CacheKey(k.p, "linux", "amd64", {}, "0.12.5");
    if (!key) state.SkipWithError(key.error().Text().c_str());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_NativeCacheKey)->Unit(benchmark::kMicrosecond);

void BM_NativeReadFiles(benchmark::State& state) {
  auto& k = keyFixture();
  for (auto _ : state) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(k.p.Root) / "native"))
      if (e.is_regular_file()) files.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting gives the reads the same order on every
    // pass.
    std::sort(files.begin(), files.end());
    size_t total = 0;
    for (const std::string& f : files) {
      auto bytes = vorn::project::ReadFile(f);
      total += bytes ? bytes->size() : 0;
    }
    // CMakeLists.txt lies beside native, outside the walk above.
    auto cmake = vorn::project::ReadFile(k.p.Root + "/CMakeLists.txt");
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(cmake);
  }
}
BENCHMARK(BM_NativeReadFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
