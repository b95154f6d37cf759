// 10,000 scene edits ("set" of one component field) through the undo history as
// mutations, then undo and redo of all of them, against the floor of applying the same
// operations on the mutation layer without history: each edit, then every inverse in
// reverse order, then every redo.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace cmds = vorn::editor::core::history::commands;
namespace hist = vorn::editor::core::history;
namespace mutate = vorn::scene::mutate;
namespace schema = vorn::schema;

// The scene's nodes each carry one of these. VORN_FIELD lists value by its name, which is how
// benchSceneDoc can look the field up with the string "value".
struct benchCounter {
  int32_t value;
  static void vorn_fields(schema::FieldList<benchCounter>& f) { VORN_FIELD(value); }
};

constexpr int kSceneEdits = 10000;
// Edits go round the nodes by k % 256, so 10,000 edits make 39 full rounds plus 16: nodes 0 to 15
// are set 40 times, the others 39.
constexpr size_t kSceneNodes = 256;

// Member order matters: types is built from reg by its initialiser, so reg has to be declared
// first. The constructor registers the component before it freezes the registry, and fills type
// and field before the nodes need them.
struct benchSceneDoc final : hist::Target {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<vorn::scene::Types> types = vorn::scene::NewTypes(reg);
  std::unique_ptr<vorn::scene::Scene> scene;
  const schema::TypeDescriptor* type = nullptr;
  const schema::FieldDescriptor* field = nullptr;
  std::vector<vorn::core::ids::NodeID> nodes;

  benchSceneDoc() {
    (void)vorn::scene::RegisterComponent<benchCounter>(*types, {schema::Name("bench.Counter")});
    (void)reg->Freeze();
    scene = vorn::scene::New(types);
    type = reg->ByNativeType<benchCounter>();
    field = type->Field("value");
    for (size_t i = 0; i < kSceneNodes; i++) {
      auto h = scene->Create(scene->Root(), "n");
      (void)scene->AddByType(h, type->ID);
      nodes.push_back(scene->ID(h));
    }
    scene->Flush();
  }
  vorn::scene::Scene* Scene() override { return scene.get(); }
  // Adding 1 makes the first edit write 1. Edits to the same node are 256 apart, so node 0 gets 1,
  // 257, 513 and so on, and no edit repeats the value of the one before it.
  schema::Value value(int k) const { return schema::Value{.Kind = schema::Kind::Int32, .I = k + 1}; }
};

int sceneEdits(const benchmark::State& st) { return st.range(0) > 0 ? int(st.range(0)) : kSceneEdits; }

}  // namespace

static void BM_SceneHistoryEditsUndoRedo(benchmark::State& st) {
  const int edits = sceneEdits(st);
  for (auto _ : st) {
    st.PauseTiming();
    benchSceneDoc d;
    st.ResumeTiming();
    hist::History h(&d, edits);
    // The mutation is built inside the timed loop, here and in the floor, so its cost is in both
    // figures. The two Seek calls then go back to before the first edit and forward again past the
    // last.
    for (int k = 0; k < edits; ++k)
      (void)h.Exec(cmds::SetField(*d.scene, d.nodes[size_t(k) % kSceneNodes], *d.type, *d.field, "Value", d.value(k)));
    (void)h.Seek(0);
    (void)h.Seek(edits);
    benchmark::DoNotOptimize(d.scene.get());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * edits);
}
BENCHMARK(BM_SceneHistoryEditsUndoRedo)->Arg(1000)->Arg(kSceneEdits)->Unit(benchmark::kMillisecond);

static void BM_SceneMutationsUndoRedo(benchmark::State& st) {
  const int edits = sceneEdits(st);
  for (auto _ : st) {
    st.PauseTiming();
    benchSceneDoc d;
    st.ResumeTiming();
    auto doc = mutate::Document::Wrap(*d.scene, "scene", false, cmds::EnvFor(*d.scene));
    std::vector<mutate::Tx> inv, redo;
    inv.reserve(size_t(edits));
    redo.reserve(size_t(edits));
    for (int k = 0; k < edits; ++k) {
      std::unique_ptr<cmds::Mutation> m =
          cmds::SetField(*d.scene, d.nodes[size_t(k) % kSceneNodes], *d.type, *d.field, "Value", d.value(k));
      auto r = doc->Apply(m->Tx.Label, m->Tx.Ops);
      inv.push_back(std::move(r->Inverse));
      redo.push_back(std::move(r->Redo));
    }
    // The test runs before the decrement, so 1000 edits visit 999 down to 0. Order matters because
    // nodes repeat: edit 256 wrote 257 over node 0's 1, so its inverse must run before that of
    // edit 0.
    for (int k = edits; k-- > 0;) (void)doc->Apply(inv[size_t(k)].Label, inv[size_t(k)].Ops);
    for (int k = 0; k < edits; ++k) (void)doc->Apply(redo[size_t(k)].Label, redo[size_t(k)].Ops);
    benchmark::DoNotOptimize(d.scene.get());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * edits);
}
BENCHMARK(BM_SceneMutationsUndoRedo)->Arg(1000)->Arg(kSceneEdits)->Unit(benchmark::kMillisecond);
