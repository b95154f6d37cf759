// Scene and prefab documents: reading and writing a generated 10,000-node scene (bytes a
// second and heap allocations per node, beside the text format's own parse and write of
// the same document as the floor), expanding a prefab nested eight deep, and diffing an
// instance that overrides 1,000 fields.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/prefab/diff.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/schema/registry.hpp"

namespace benchdoc {

namespace schema = vorn::schema;
namespace scene = vorn::scene;
namespace sceneio = vorn::scene::sceneio;
namespace prefab = vorn::scene::prefab;
namespace mathx = vorn::core::mathx;
namespace ids = vorn::core::ids;

// Texts of several megabytes are made and freed every iteration. Left to itself, malloc
// serves them from fresh mappings (a page fault per 4 KiB, expensive on this kind of
// machine) or from its heap depending on what ran before, since its mapping threshold
// moves with every free: the floor's time moved 20-fold between two builds whose writer
// code was the same. Both sides get big blocks from the heap.
const bool kBigBlocksFromTheHeap = [] {
  return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
}();
namespace vntext = vorn::format::vntext;
namespace stats = vorn::core::stats;

struct TexRef {
  ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(ids::AssetID id) { ID = id; }
};

// A sprite-like component: the common case of a 2D scene.
struct Sprite {
  TexRef texture;
  mathx::Color tint;
  mathx::Vec2 offset;
  mathx::Rect region;
  int32_t order;
  float alpha;
  bool visible;
  std::string label;
  static void vorn_fields(schema::FieldList<Sprite>& f) {
    VORN_FIELD(texture);
    VORN_FIELD(tint);
    VORN_FIELD(offset);
    VORN_FIELD(region);
    VORN_FIELD(order);
    VORN_FIELD(alpha);
    VORN_FIELD(visible);
    VORN_FIELD(label);
  }
};

struct World {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  World() {
    (void)scene::RegisterComponent<Sprite>(*types);
    (void)sceneio::RegisterUnknown(*types);
    (void)reg->Freeze();
  }
};

World& Shared() {
  static World w;
  return w;
}

// 100 groups of 99 nodes (10,000 nodes with the groups), each with a transform and a
// sprite, written by the scene writer itself.
const std::string& SceneText() {
  static const std::string text = [] {
    auto s = scene::New(Shared().types);
    for (int g = 0; g < 100; g++) {
      const scene::NodeHandle group = s->Create({}, "Group" + std::to_string(g));
      for (int i = 0; i < 99; i++) {
        const scene::NodeHandle n = s->Create(group, "Tile" + std::to_string(i));
        s->SetLocal(n, {{float(i) * 1.5f, float(g) * 0.25f}, 0.1f * float(i), {1, 1}});
        Sprite* sp = scene::Add<Sprite>(*s, n);
        sp->texture.ID = ids::AssetID{0x1234, uint64_t(i)};
        sp->tint = {1, 0.5f, 0.25f, 1};
        sp->region = {0, 0, 16, 16};
        sp->order = i;
        sp->alpha = 1;
        sp->visible = true;
        sp->label = "tile";
      }
    }
    s->Flush();
    return sceneio::Save(*s);
  }();
  return text;
}

constexpr double kNodes = 10000;

// Both reads are timed alike: state.range(0) 1 counts freeing what the read made (the
// scene, the parsed document) in the time, 0 leaves it out.
void BM_SceneRead(benchmark::State& state) {
  const std::string& text = SceneText();
  const bool freeing = state.range(0) != 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = stats::HeapAllocObjects();
    auto r = sceneio::Load(text, "bench", Shared().types, nullptr, {.KeepIDs = true}, nullptr);
    allocs = stats::HeapAllocObjects() - before;
    benchmark::DoNotOptimize(r.Scene.get());
    if (!freeing) state.PauseTiming();
    r.Scene.reset();
    if (!freeing) state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
  state.counters["allocs_per_node"] = double(allocs) / kNodes;
}
BENCHMARK(BM_SceneRead)->Arg(1)->Arg(0)->ArgName("free")->Unit(benchmark::kMillisecond);

// The floor of reading: the text format's parse of the same document.
void BM_SceneParseFloor(benchmark::State& state) {
  const std::string& text = SceneText();
  const bool freeing = state.range(0) != 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = stats::HeapAllocObjects();
    auto doc = vntext::Parse(text, "bench");
    allocs = stats::HeapAllocObjects() - before;
    benchmark::DoNotOptimize(&doc);
    if (!freeing) state.PauseTiming();
    { auto gone = std::move(doc); }
    if (!freeing) state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
  state.counters["allocs_per_node"] = double(allocs) / kNodes;
}
BENCHMARK(BM_SceneParseFloor)->Arg(1)->Arg(0)->ArgName("free")->Unit(benchmark::kMillisecond);

void BM_SceneWrite(benchmark::State& state) {
  auto r = sceneio::Load(SceneText(), "bench", Shared().types, nullptr, {.KeepIDs = true}, nullptr);
  size_t bytes = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = stats::HeapAllocObjects();
    std::string out = sceneio::Save(*r.Scene);
    allocs = stats::HeapAllocObjects() - before;
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["allocs_per_node"] = double(allocs) / kNodes;
}
BENCHMARK(BM_SceneWrite)->Unit(benchmark::kMillisecond);

// The floor of writing: the text format's writer over the parsed document.
void BM_SceneWriteFloor(benchmark::State& state) {
  auto doc = vntext::Parse(SceneText(), "bench");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = vntext::Write(*doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_SceneWriteFloor)->Unit(benchmark::kMillisecond);

class Lib final : public prefab::Library {
 public:
  std::vector<std::shared_ptr<const prefab::Node>> trees;
  std::shared_ptr<const prefab::Node> Prefab(const ids::AssetID& id) override {
    return id.Lo < trees.size() ? trees[id.Lo] : nullptr;
  }
};

prefab::Node plainNode(uint64_t id, int children, int fields) {
  prefab::Node n = prefab::NewNode(ids::NodeID{1, id}, "N" + std::to_string(id), false);
  prefab::Comp c{"bench.R", prefab::CompKind::Registered, {}, nullptr};
  for (int f = 0; f < fields; f++)
    c.Fields.push_back({"f" + std::to_string(f), schema::Value{.Kind = schema::Kind::Float32, .F = double(f)}});
  n.Comps.push_back(std::move(c));
  for (int i = 0; i < children; i++) n.Children.push_back(prefab::NewNode(ids::NodeID{2, id * 100 + uint64_t(i)}, "C", false));
  return n;
}

// Prefab k (k = 0..8) is a root with three children and, below k = 8, an instance of
// prefab k + 1 that renames one of its nodes: expanding prefab 0 goes eight levels deep.
void BM_ExpandNested8(benchmark::State& state) {
  Lib lib;
  for (uint64_t k = 0; k <= 8; k++) {
    prefab::Node n = plainNode(k, 3, 4);
    if (k < 8) {
      prefab::Node inst;
      inst.Local = ids::NodeID{3, k};
      inst.Instance = std::make_shared<prefab::Instance>();
      inst.Instance->Prefab = ids::AssetID{0, k + 1};
      inst.Instance->Overrides.Props.push_back(
          {ids::NodeID{1, k + 1}.String(), {"node", "name"}, schema::Value{.Kind = schema::Kind::String, .S = "x"}, false});
      n.Children.push_back(std::move(inst));
    }
    lib.trees.push_back(std::make_shared<const prefab::Node>(std::move(n)));
  }
  size_t nodes = 0;
  for (auto _ : state) {
    auto e = prefab::Expand(&lib, *lib.trees[0], nullptr);
    if (!e) state.SkipWithError(e.error().Text().c_str());
    nodes = 0;
    e->Tree.Walk([&](const prefab::Node&, const prefab::Node*) { nodes++; });
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ExpandNested8)->Unit(benchmark::kMicrosecond);

// 100 nodes with a ten-field record each; the live copy changes all 1,000 fields.
void BM_Diff1000(benchmark::State& state) {
  prefab::Node base = plainNode(0, 0, 10);
  for (uint64_t i = 1; i < 100; i++) base.Children.push_back(plainNode(i, 0, 10));
  base.WalkMut([](prefab::Node& n, prefab::Node*) { n.Key = n.Local.String(); });
  prefab::Node live = base.Clone();
  live.WalkMut([](prefab::Node& n, prefab::Node*) {
    for (prefab::Field& f : n.CompOf("bench.R")->Fields) f.Value.F += 0.5;
  });
  size_t props = 0;
  for (auto _ : state) {
    prefab::Overrides o = prefab::Diff(live, base);
    props = o.Props.size();
    benchmark::DoNotOptimize(props);
  }
  state.counters["overrides"] = double(props);
}
BENCHMARK(BM_Diff1000)->Unit(benchmark::kMicrosecond);

}  // namespace benchdoc
