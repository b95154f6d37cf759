// The import pipeline on a project of 5,000 sources (2,000 PNG textures, 1,500 scenes and
// 1,500 scripts): a cold scan and import (empty cache, .meta files already written), and
// a warm scan and import after one source changed, against the floor of reading the same
// source files from disk with open and read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/asset/importers/scenefile/scenefile.hpp"
#include "vorn/asset/importers/script/script.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/format/image/png.hpp"
#include "vorn/project/project.hpp"

namespace pl = vorn::asset::pipeline;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> png(uint8_t shade) {
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + shade);
  return vorn::format::image::EncodePNG(px, 16, 16).value_or(std::vector<uint8_t>{});
}

std::string scene(int i) {
  return "scene version=1 {\n  node \"a0000000000000000000000000" + std::to_string(100000 + i) +
         "\" name=\"Node\" enabled=true layers=1 {\n    transform {\n      position=[" + std::to_string(i) +
         ", 0]\n      rotation=0\n      scale=[1, 1]\n    }\n  }\n}\n";
}

std::string script(int i) {
  return "package game\n\nfunc value" + std::to_string(i) + "() int {\n  return " + std::to_string(i) + "\n}\n";
}

void put(const fs::path& p, const void* data, size_t n) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
}

std::shared_ptr<pl::ImporterRegistry> registry() {
  auto reg = pl::NewImporterRegistry();
  (void)reg->Register(vorn::asset::importers::texture::New());
  (void)reg->Register(vorn::asset::importers::scenefile::NewScene());
  (void)reg->Register(std::make_shared<vorn::asset::importers::script::Importer>(nullptr));
  return reg;
}

// The project, written once; its .meta files are written by a first scan.
struct project {
  fs::path dir;
  vorn::project::Project proj;
  std::vector<std::string> files;
  int changes = 0;  // edits of the changed scene so far

  project() {
    dir = fs::temp_directory_path() / ("vorn-pipeline-bench-" + std::to_string(::getpid()));
    proj.Root = dir.string();
    for (int i = 0; i < 2000; ++i) {
      auto b = png(uint8_t(i));
      files.push_back("assets/tex/t" + std::to_string(i) + ".png");
      put(dir / files.back(), b.data(), b.size());
    }
    for (int i = 0; i < 1500; ++i) {
      std::string s = scene(i);
      files.push_back("scenes/s" + std::to_string(i) + ".vnscene");
      put(dir / files.back(), s.data(), s.size());
      s = script(i);
      files.push_back("scripts/game/f" + std::to_string(i) + ".vns");
      put(dir / files.back(), s.data(), s.size());
    }
    auto p = pl::Open(&proj, registry(), nullptr);
    (void)(*p)->Scan();
    (*p)->Close();
  }
  ~project() { fs::remove_all(dir); }

  void dropCache() const { fs::remove_all(dir / ".vorn/cache"); }
};

project& theProject() {
  static project p;
  return p;
}

// Reads every source with open and read: what any import has to do at least.
void BM_ReadSourcesFloor(benchmark::State& state) {
  auto& p = theProject();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& f : p.files) {
      int fd = ::open((p.dir / f).c_str(), O_RDONLY | O_CLOEXEC);
      for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += size_t(n);
      ::close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["sources"] = double(p.files.size());
}

// Opening the pipeline on an empty cache, scanning and importing everything.
void BM_ScanImportCold(benchmark::State& state) {
  auto& p = theProject();
  for (auto _ : state) {
    state.PauseTiming();
    p.dropCache();
    state.ResumeTiming();
    auto pipe = pl::Open(&p.proj, registry(), nullptr);
    (void)(*pipe)->Scan();
    auto b = (*pipe)->ImportAll();
    if (!b || b->Imported.size() < 3500) state.SkipWithError("import failed");
    (*pipe)->Close();
  }
}

// A pipeline with a full cache; one source changes, then scan and import.
void BM_ScanImportOneChanged(benchmark::State& state) {
  auto& p = theProject();
  p.dropCache();
  auto pipe = pl::Open(&p.proj, registry(), nullptr);
  (void)(*pipe)->Scan();
  (void)(*pipe)->ImportAll();
  for (auto _ : state) {
    state.PauseTiming();
    // The count lives with the project: the benchmark function runs more than once, and a
    // later run must not write the content an earlier one left (nothing would change).
    std::string s = scene(100000 + p.changes++);
    put(p.dir / "scenes/s7.vnscene", s.data(), s.size());
    state.ResumeTiming();
    (void)(*pipe)->Scan();
    auto b = (*pipe)->ImportAll();
    if (!b || b->Imported.empty()) state.SkipWithError("the changed scene was not imported");
  }
  (*pipe)->Close();
}

}  // namespace

BENCHMARK(BM_ReadSourcesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanImportCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanImportOneChanged)->Unit(benchmark::kMillisecond);
