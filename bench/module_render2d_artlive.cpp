// The live-preview push of an unsaved drawing: a 1024 × 1024 drawing of 16 painted frames
// with unsaved changes, open in a real project (asset pipeline, document manager, the
// pixel-art plug-in), pushed to the working preview on the main thread (the snapshot's
// encoding and the queued preview request; the preview's import itself runs on a job and
// is not part of it), against encoding the same snapshot alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/render2d/editor/art_hub_test.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace r2e = vorn::modules::render2d::editor;
namespace art = vorn::art;
namespace pl = vorn::asset::pipeline;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
using vorn::core::ids::AssetID;

// The preview's job and its completion are kept, never run: the push ends with the request queued.
struct liveBenchRunner final : vorn::editor::core::services::PreviewRunner {
  // Jobs for the worker and for the main thread share one list. Keeping them here means the import
  // behind a preview never enters the measured time.
  std::vector<std::function<void()>> jobs;
  void Submit(std::function<void()> fn) override { jobs.push_back(std::move(fn)); }
  void OnMain(std::function<void()> fn) override { jobs.push_back(std::move(fn)); }
  std::pair<uint64_t, bool> Device() override { return {1, true}; }
};

// Stands in for the runtime loader: each call does nothing, and Swap answers with a default
// status, so no loading cost is added.
struct liveBenchLoader final : ctxns::Loader {
  void RejectSource(AssetID) override {}
  vorn::core::errs::Status Swap(const std::vector<AssetID>&) override { return {}; }
  void Drop(AssetID) override {}
};

// 16 frames of 1024 × 1024, each painted with its own lines.
std::string liveBenchDrawing() {
  auto d = art::New(1024, 1024, "rgba", {});
  const art::Info info = (*d)->GetInfo();
  std::vector<art::Operation> ops;
  for (int f = 0; f < 16; ++f) {
    // Frame 0 is the one a new drawing already has, so it is addressed by its real Id. Frames 1 to
    // 15 have none until the batch is applied: an add-frame operation names the new frame "f1",
    // and later operations in the same batch refer to it as "$f1".
    const std::string frame = "$f" + std::to_string(f);
    if (f > 0) {
      art::Operation add;
      add.Kind = "add-frame";
      add.DurationMS = 100;
      add.As = frame.substr(1);
      ops.push_back(add);
    }
    art::Brush b;
    b.Size = 3;
    // The colour is what differs between frames, and it stays within a byte: frame 15 gives red
    // 225, green 120 and blue 115.
    b.Paint.Color = {uint8_t(f * 15), uint8_t(255 - f * 9), uint8_t(f * 5 + 40), 255};
    for (int k = 0; k < 24; ++k) {
      art::Operation line;
      line.Kind = "line";
      line.Brush = b;
      line.Layer = info.Layers[0].Id;
      line.Frame = f == 0 ? info.Frames[0].Id : frame;
      line.Points = {{int64_t(k * 41 % 1024), 0}, {int64_t(1023 - k * 37 % 1024), 1023}};
      ops.push_back(line);
    }
  }
  // All 399 operations (15 added frames and 384 lines) go in as one change against the current
  // revision. If it is not applied the frames are missing too, which the frame count check in
  // liveBenchRig reports.
  auto p = (*d)->Propose(art::Background(), (*d)->Revision(), "paint", ops);
  if (p && p->Change) (void)p->Change->Apply();
  auto bytes = (*d)->Encode();
  return std::string(bytes->begin(), bytes->end());
}

// A project on disk with the drawing open and changed. A failed step leaves its reason in why, and
// the benchmarks skip on it.
struct liveBenchRig {
  std::string root, why;
  vorn::project::Project proj;
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<r2e::artfiles::hubPipeline> hub;
  ctxns::Editor ed;
  liveBenchRunner runner;
  liveBenchLoader loader;
  std::unique_ptr<vorn::editor::core::workspace::Workspace> workspace;
  std::unique_ptr<docns::Manager> docs;
  std::unique_ptr<vorn::editor::ext::Registry> reg;
  std::shared_ptr<r2e::artPluginState> plugin;
  std::shared_ptr<r2e::ArtModel> model;
  AssetID asset{};

  liveBenchRig() {
    // The process id keeps two runs at the same time from sharing, and deleting, one folder.
    root = (std::filesystem::temp_directory_path() / ("vorn-artlive-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(root + "/assets");
    // Static, so the drawing is painted and encoded once and both benchmarks write the same bytes.
    static const std::string bytes = liveBenchDrawing();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the pipeline scans the folder.
    std::ofstream(root + "/assets/hero.vnart", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    proj.Root = root;
    proj.Module = "game";
    auto importers = pl::NewImporterRegistry();
    (void)importers->Register(std::make_shared<vorn::asset::importers::artsource::Importer>());
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    if (!p) {
      why = p.error().Text();
      return;
    }
    pipe = *p;
    (void)pipe->Scan();
    (void)pipe->ImportAll();
    hub = std::make_unique<r2e::artfiles::hubPipeline>(*pipe);
    docns::Options o;
    o.Root = root;
    o.Types = vorn::scene::NewTypes(vorn::schema::NewRegistry());
    docs = std::make_unique<docns::Manager>(std::move(o));
    // The editor only borrows these objects through raw pointers; the rig owns them and has to
    // keep them alive while the editor is in use.
    ed.Docs = docs.get();
    ed.Sources = pipe.get();
    ed.Pipeline = hub.get();
    ed.Project = &proj;
    ed.Loader = &loader;
    ed.PreviewHost = &runner;
    workspace = vorn::editor::core::workspace::Workspace::New(root, nullptr);
    reg = std::make_unique<vorn::editor::ext::Registry>(
        vorn::editor::ext::Deps{&ed, workspace.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The plug-in is registered before the file is opened, because the drawing's model is taken
    // from the opened document's binding.
    auto st = r2e::artPlugin(*reg);
    if (!st) {
      why = st.error().Text();
      return;
    }
    plugin = *st;
    auto d = ed.OpenAssetPath("assets/hero.vnart");
    if (!d) {
      why = d.error().Text();
      return;
    }
    asset = (*d)->Asset;
    model = vorn::editor::core::artedit::FromBinding(**d);
    if (!model) {
      why = "no drawing";
      return;
    }
    // A short white line, run through the model and never saved. It gives the open drawing the
    // unsaved change that the preview push is about.
    art::Operation dot;
    dot.Kind = "line";
    dot.Brush.Size = 1;
    dot.Brush.Paint.Color = {255, 255, 255, 255};
    dot.Points = {{5, 5}, {6, 6}};
    if (auto r = model->Execute(art::Background(), dot); !r) why = r.error().Text();
    // Guards the measurement: a drawing with fewer frames would encode faster and make both
    // results meaningless.
    if (why.empty() && model->Session->Document->GetInfo().Frames.size() != 16) why = "the drawing has no 16 frames";
  }
  // Previews are closed while everything they may use still exists. Then the model, plug-in,
  // registry and workspace go, before the documents. The editor's pointer is cleared ahead of the
  // manager it points to, and the folder is removed only after the pipeline is closed. The check
  // on pipe covers a constructor that returned early.
  ~liveBenchRig() {
    ed.CloseAssetPreviews();
    model.reset();
    plugin.reset();
    reg.reset();
    workspace.reset();
    ed.Docs = nullptr;
    docs.reset();
    if (pipe) pipe->Close();
    std::filesystem::remove_all(root);
  }
};

void BM_ArtLivePreviewPush(benchmark::State& state) {
  liveBenchRig rig;
  if (!rig.why.empty()) return state.SkipWithError(rig.why.c_str());
  for (auto _ : state) {
    // Nothing edits the drawing between iterations, so each one pushes the same unsaved state.
    auto st = rig.ed.ApplyMetadataPreview(rig.asset);
    if (!st) return state.SkipWithError(st.error().Text().c_str());
  }
}
BENCHMARK(BM_ArtLivePreviewPush)->Unit(benchmark::kMillisecond);

void BM_ArtLiveSnapshotEncode(benchmark::State& state) {
  liveBenchRig rig;
  if (!rig.why.empty()) return state.SkipWithError(rig.why.c_str());
  for (auto _ : state) {
    // The snapshot is taken inside the loop, so its cost counts along with the encoding, as it
    // does in a push.
    auto snap = rig.model->Session->Document->TakeSnapshot();
    auto bytes = snap->Encode();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ArtLiveSnapshotEncode)->Unit(benchmark::kMillisecond);

}  // namespace
