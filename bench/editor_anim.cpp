// Two figures of the animation editing service. One preview tick on a clip of 200 tracks (one node
// each, position keys), against the floor of the animation module's own sampling of the
// same clip at the same times. The tick's extra work is the service's: the playhead
// rules, the pose composed per node and handed to the scene's presentation transforms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "vorn/anim/sample.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace ae = vorn::editor::core::animedit;
namespace docns = vorn::editor::core::document;

constexpr const char* kRig = "11111111111111111111111111111111";

std::string benchClipText(int tracks) {
  std::string s = "anim version=1 length=2 loop=loop {\n";
  for (int i = 0; i < tracks; ++i) {
    s += "  track \"N" + std::to_string(i) + "\" prop=\"transform.position\" kind=vec2 {\n";
    for (int k = 0; k <= 8; ++k)
      s += "    key t=" + std::to_string(k * 0.25) + " v=[" + std::to_string(i + k) + ", " + std::to_string(k) + "] {}\n";
    s += "  }\n";
  }
  return s + "}\n";
}

struct benchAnimFiles final : ae::Files {
  std::string clip;
  vorn::core::errs::Result<std::string> Read(std::string_view) override { return clip; }
  vorn::core::errs::Status Write(std::string_view, std::string_view data) override {
    clip = std::string(data);
    return {};
  }
};

struct benchAnimRig {
  std::shared_ptr<vorn::schema::Registry> reg = vorn::schema::NewRegistry();
  std::shared_ptr<vorn::scene::Types> types = vorn::scene::NewTypes(reg);
  std::unique_ptr<docns::Manager> docs;
  docns::SceneDocument* doc = nullptr;
  benchAnimFiles files;
  std::vector<ae::CopiedKey> board;
  std::unique_ptr<ae::Service> svc;

  explicit benchAnimRig(int tracks) {
    (void)reg->Freeze();
    std::string text = "scene version=1 {\n  node \"" + std::string(kRig) + "\" name=\"Rig\" {\n";
    for (int i = 0; i < tracks; ++i) text += "    node name=\"N" + std::to_string(i) + "\" {}\n";
    text += "  }\n}\n";
    docns::Options o;
    o.Root = "/nonexistent-bench-project";
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    doc = *docs->OpenData("scenes/rig.vnscene", text, false);
    files.clip = benchClipText(tracks);
    svc = std::make_unique<ae::Service>(doc, &files, &board);
    (void)svc->SetClip("assets/rig.vnanim");
    svc->SetTarget(*vorn::core::ids::ParseNodeID(kRig));
    svc->Play();
  }
};

}  // namespace

static void BM_AnimPreviewTick(benchmark::State& st) {
  benchAnimRig rig(int(st.range(0)));
  if (rig.svc->Skipped().size() != 0 || !rig.svc->Applied()) {
    st.SkipWithError("the clip did not bind");
    return;
  }
  for (auto _ : st) {
    rig.svc->Tick(1.f / 60);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_AnimPreviewTick)->Arg(200);

static void BM_AnimSampleClip(benchmark::State& st) {
  benchAnimRig rig(int(st.range(0)));
  const vorn::anim::Clip& clip = *rig.svc->Clip();
  vorn::anim::Sampler samp;
  samp.Reset(clip);
  std::vector<vorn::anim::Value> out(clip.Tracks.size());
  float t = 0;
  for (auto _ : st) {
    t += 1.f / 60;
    if (t >= clip.Length) t -= clip.Length;
    samp.Sample(clip, out.data(), clip.Local(clip.Loop, double(t)).T);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_AnimSampleClip)->Arg(200);

// A "Record Key" step of a clip of 1,000 keys, as recording makes it (the key operation on
// the clip text, the file written atomically and imported, the clip decoded again and the
// pose put back), against the floor of writing the same bytes atomically and importing them.
// Importing is what the clip importer does with a text: parse, decode, marshal.
namespace {

void benchImportClip(std::string_view text) {
  auto node = vorn::format::vntext::Parse(text, "bench.vnanim");
  if (!node) return;
  auto clip = vorn::anim::Decode(&*node);
  if (!clip) return;
  auto bytes = vorn::anim::Marshal(*clip);
  benchmark::DoNotOptimize(bytes.data());
}

std::string benchKeysClip(int keys) {
  std::string s = "anim version=1 length=1000 loop=loop {\n  track \"N0\" prop=\"transform.position\" kind=vec2 {\n";
  for (int k = 0; k < keys; ++k) s += "    key t=" + std::to_string(k) + " v=[" + std::to_string(k) + ", 1] {}\n";
  return s + "  }\n}\n";
}

std::string benchTempFile() {
  char dir[] = "/tmp/vorn-anim-bench-XXXXXX";
  const char* d = ::mkdtemp(dir);
  return std::string(d != nullptr ? d : "/tmp") + "/clip.vnanim";
}

struct benchDiskAnimFiles final : ae::Files {
  std::string path = benchTempFile();
  std::string clip;
  vorn::core::errs::Result<std::string> Read(std::string_view) override { return clip; }
  vorn::core::errs::Status Write(std::string_view, std::string_view data) override {
    if (auto w = vorn::project::WriteAtomic(path, data); !w) return w;
    clip = std::string(data);
    benchImportClip(clip);
    return {};
  }
};

}  // namespace

static void BM_AnimRecordKeyStep(benchmark::State& st) {
  benchAnimRig rig(1);
  benchDiskAnimFiles disk;
  disk.clip = benchKeysClip(int(st.range(0)));
  ae::Service svc(rig.doc, &disk, &rig.board);
  (void)svc.SetClip("assets/keys.vnanim");
  svc.SetTarget(*vorn::core::ids::ParseNodeID(kRig));
  svc.SetMode(ae::ModePreview);
  int i = 0;
  for (auto _ : st) {
    // The service's own key step, as recording makes it.
    vorn::scene::mutate::Op op;
    op.Kind = "anim-key-set";
    op.Node = "N0";
    op.Path = "transform.position";
    op.Key = std::to_string(500 + (i % 7));
    op.Text = "[" + std::to_string(i % 3) + ", 2]";
    if (auto s = svc.EditClip("Record Key", {op}); !s) {
      st.SkipWithError(s.error().Text().c_str());
      return;
    }
    ++i;
  }
}
BENCHMARK(BM_AnimRecordKeyStep)->Arg(1000);

static void BM_AnimWriteImportFloor(benchmark::State& st) {
  benchDiskAnimFiles disk;
  const std::string text = benchKeysClip(int(st.range(0)));
  for (auto _ : st) {
    (void)vorn::project::WriteAtomic(disk.path, text);
    benchImportClip(text);
  }
}
BENCHMARK(BM_AnimWriteImportFloor)->Arg(1000);
