// Project refactorings over a generated project of 2,000 scene documents, each with
// eight sprite nodes referring to textures (every scene refers to the texture "hero"):
// - reference search for "hero" (which documents, and where inside each), beside the
//   floor of reading and parsing the same 2,000 files, which a search cannot avoid;
// - the in-memory rewrites of replacing "hero" by another texture, beside the same floor;
// - a batch rename of the 2,000 documents (plan, the ordered moves, carrying them out)
//   and back, beside the floor of the bare file renames it makes (source and .meta).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refactor/moves.hpp"
#include "vorn/project/refactor/pipeline.hpp"
#include "vorn/project/refs/folder_test.hpp"
#include "vorn/project/refs/refs.hpp"
#include "vorn/project/rename/rename.hpp"

namespace benchproject {

namespace project = vorn::project;
namespace refs = vorn::project::refs;
namespace refactor = vorn::project::refactor;
namespace rename = vorn::project::rename;
namespace ids = vorn::core::ids;
namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;

constexpr int kScenes = 2000;
constexpr int kTextures = 20;
constexpr int kNodes = 8;

std::string sceneText(int s, const std::vector<ids::AssetID>& textures) {
  std::string out = "scene version=1 {\n";
  for (int n = 0; n < kNodes; ++n) {
    char node[33];
    std::snprintf(node, sizeof node, "a%015x%016x", s, n + 1);
    const ids::AssetID& tex = textures[n == 0 ? 0 : size_t(s + n) % textures.size()];
    out += "  node \"" + std::string(node) + "\" name=\"Sprite" + std::to_string(n) +
           "\" enabled=true layers=1 {\n"
           "    transform {\n      position=[" + std::to_string(n) + ", 0]\n      rotation=0\n      scale=[1, 1]\n    }\n"
           "    component \"engine.SpriteRenderer\" version=1 {\n"
           "      sprite=asset(\"" + tex.String() + "\")\n      tint=#e07b39ff\n      size=[1, 1]\n    }\n  }\n";
  }
  return out + "}\n";
}

// The generated project on disk with the asset database over it, made once.
struct Generated {
  std::string root;
  std::unique_ptr<project::Project> proj;
  std::unique_ptr<projfolder::Folder> db;
  std::vector<ids::AssetID> textures;
  std::vector<std::string> scenes;  // project-relative
  std::vector<ids::AssetID> sceneIDs;

  Generated() {
    char tmpl[] = "/tmp/vorn-bench-project-XXXXXX";
    root = ::mkdtemp(tmpl);
    for (int t = 0; t < kTextures; ++t) {
      const std::string abs = root + "/assets/tex/t" + std::to_string(t) + ".png";
      (void)project::MakeDirs(root + "/assets/tex");
      (void)project::WriteFile(abs, "png");
      textures.push_back(ids::NewAssetID());
      projfolder::writeMeta(abs, textures.back(), "texture");
    }
    (void)project::MakeDirs(root + "/scenes");
    for (int s = 0; s < kScenes; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "scenes/scene_%04d.vnscene", s);
      scenes.emplace_back(name);
      sceneIDs.push_back(ids::NewAssetID());
      (void)project::WriteFile(root + "/" + name, sceneText(s, textures));
      projfolder::writeMeta(root + "/" + name, sceneIDs.back(), "scene");
    }
    (void)project::WriteFile(root + "/project.vorn", "project version=1 {\n  name=\"bench\"\n  module=\"bench\"\n}\n");
    auto p = project::Load(root);
    if (!p) std::abort();
    proj = std::make_unique<project::Project>(std::move(*p));
    db = std::make_unique<projfolder::Folder>(root);
  }
  ~Generated() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Generated& gen() {
  static Generated g;
  return g;
}

// What a search must do at the least: read and parse every referring document.
void readAndParse(benchmark::State& state, const std::vector<std::string>& files) {
  const Generated& g = gen();
  for (auto _ : state) {
    size_t nodes = 0;
    for (const auto& rel : files) {
      auto text = project::ReadFile(g.root + "/" + rel);
      auto doc = vntext::Parse(*text, rel);
      nodes += doc->Blocks.size();
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["docs/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadParseFloor(benchmark::State& state) { readAndParse(state, gen().scenes); }
BENCHMARK(BM_ReadParseFloor)->Unit(benchmark::kMillisecond);

void BM_ReferenceSearch(benchmark::State& state) {
  Generated& g = gen();
  size_t docs = 0;
  for (auto _ : state) {
    auto hits = refs::Find(g.proj.get(), g.db.get(), g.textures[0]);
    docs = 0;
    for (const auto& h : hits) docs += h.Places.empty() ? 0 : 1;
    benchmark::DoNotOptimize(docs);
  }
  if (docs != size_t(kScenes)) state.SkipWithError("reference search missed documents");
  state.counters["docs/s"] = benchmark::Counter(double(kScenes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReferenceSearch)->Unit(benchmark::kMillisecond);

void BM_ReplaceReferences(benchmark::State& state) {
  Generated& g = gen();
  const refactor::PathFunc abs = [&](std::string_view rel) { return g.db->Abs(rel); };
  size_t edits = 0;
  for (auto _ : state) {
    auto plan = refactor::PlanReplace(g.proj.get(), *g.db, g.textures[0], g.textures[1]);
    auto e = plan->Edits(abs);
    edits = e ? e->size() : 0;
    benchmark::DoNotOptimize(edits);
  }
  if (edits != size_t(kScenes)) state.SkipWithError("replacement missed documents");
  state.counters["docs/s"] = benchmark::Counter(double(kScenes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplaceReferences)->Unit(benchmark::kMillisecond);

// The pipeline's part of a move reduced to the file renames, so that the measure is the
// rename's own work plus the file system's.
class renamePipeline final : public refactor::Pipeline {
 public:
  explicit renamePipeline(const Generated& g) : g_(g) {
    for (size_t i = 0; i < g.scenes.size(); ++i) paths_[g.sceneIDs[i]] = g.scenes[i];
  }
  std::string Abs(std::string_view rel) const override { return g_.root + "/" + std::string(rel); }
  std::vector<refs::AssetInfo> Assets() const override { return {}; }
  std::optional<vorn::asset::Entry> Entry(const ids::AssetID&) const override { return std::nullopt; }
  std::optional<refs::Grave> Grave(const ids::AssetID&) const override { return std::nullopt; }
  std::optional<ids::AssetID> Lookup(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> PathOf(const ids::AssetID& id) const override { return paths_.at(id); }
  refactor::ScanResult Scan() override { return {}; }
  refactor::BatchResult Import(const std::vector<ids::AssetID>&) override { return {}; }
  refactor::BatchResult Reimport(const std::vector<ids::AssetID>&) override { return {}; }
  refactor::BatchResult Delete(const ids::AssetID&) override { return {}; }
  errs::Status Move(const ids::AssetID& id, std::string_view path) override {
    std::string& from = paths_.at(id);
    if (::rename(Abs(from).c_str(), Abs(path).c_str()) != 0 ||
        ::rename((Abs(from) + ".meta").c_str(), (Abs(path) + ".meta").c_str()) != 0)
      return std::unexpected(errs::New("vfs.io", "cannot move the asset", errs::F("from", Abs(from)), errs::F("to", Abs(path))));
    from = std::string(path);
    return {};
  }

 private:
  const Generated& g_;
  std::map<ids::AssetID, std::string> paths_;
};

// Renames every scene by the pattern; the files and ids are the generated ones.
void renameAll(renamePipeline& pipe, const Generated& g, const std::string& pattern) {
  std::vector<rename::Item> items;
  std::vector<std::string> paths;
  items.reserve(g.sceneIDs.size());
  for (const auto& id : g.sceneIDs) {
    paths.push_back(*pipe.PathOf(id));
    std::string base = paths.back().substr(7);  // after "scenes/"
    items.push_back({base.substr(0, base.size() - 8), ".vnscene", "scenes"});
  }
  auto rows = rename::Plan(items, rename::Rule{.Pattern = pattern}, rename::ValidName, nullptr, true);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().Text().c_str());
    std::abort();
  }
  auto ops = refactor::RenameOps(paths, g.sceneIDs, *rows);
  if (auto ok = refactor::RunOps(pipe, ops); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().Text().c_str());
    std::abort();
  }
}

void BM_BatchRename(benchmark::State& state) {
  Generated& g = gen();
  renamePipeline pipe(g);
  for (auto _ : state) {
    renameAll(pipe, g, "level_{n:04}");
    renameAll(pipe, g, "scene_{n:04}");
  }
  state.counters["docs/s"] = benchmark::Counter(2.0 * kScenes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchRename)->Unit(benchmark::kMillisecond);

// The bare renames of the same files there and back: a source and its .meta file each.
void BM_BatchRenameFloor(benchmark::State& state) {
  Generated& g = gen();
  std::vector<std::string> there;
  for (int s = 0; s < kScenes; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "scenes/level_%04d.vnscene", s);
    there.push_back(g.root + "/" + name);
  }
  auto move = [](const std::string& a, const std::string& b) {
    if (::rename(a.c_str(), b.c_str()) != 0 || ::rename((a + ".meta").c_str(), (b + ".meta").c_str()) != 0)
      std::abort();
  };
  for (auto _ : state) {
    for (int s = 0; s < kScenes; ++s) move(g.root + "/" + g.scenes[size_t(s)], there[size_t(s)]);
    for (int s = 0; s < kScenes; ++s) move(there[size_t(s)], g.root + "/" + g.scenes[size_t(s)]);
  }
  state.counters["docs/s"] = benchmark::Counter(2.0 * kScenes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchRenameFloor)->Unit(benchmark::kMillisecond);

}  // namespace benchproject
