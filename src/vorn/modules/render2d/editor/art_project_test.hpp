// A real project for the pixel-art files tests: a temporary folder with the art source and
// linked texture importers behind a real asset pipeline, the document manager, a workspace,
// the extension registry with a command registry, the pixel-art plug-in and a UI driver on
// the null device. A test fixture, not a user feature.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "vorn/art/art.hpp"
#include "vorn/asset/importers/animclip/animclip.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render2d/editor/art_hub_test.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::editor::artfiles {

namespace pl = vorn::asset::pipeline;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root + "/assets");
    std::filesystem::create_directories(root + "/.vorn");
    proj.Root = root;
    proj.Module = "game";
    ASSERT_TRUE(importers->Register(asset::importers::artsource::NewLinked(asset::importers::texture::New())));
    ASSERT_TRUE(importers->Register(std::make_shared<asset::importers::artsource::Importer>()));
    ASSERT_TRUE(importers->Register(std::make_shared<asset::importers::animclip::Importer>()));
    seed();
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe = *p;
    ASSERT_TRUE(pipe->Scan());
    ASSERT_TRUE(pipe->ImportAll());
    hub = std::make_unique<hubPipeline>(*pipe);
    docns::Options o;
    o.Root = root;
    o.Types = scene::NewTypes(schema::NewRegistry());
    docs = std::make_unique<docns::Manager>(std::move(o));
    ed.Docs = docs.get();
    ed.Sources = pipe.get();
    ed.Pipeline = hub.get();
    ed.Project = &proj;
    ed.UI = &drv.Ctx();
    namespace wsns = vorn::editor::core::workspace;
    workspace = wsns::Workspace::New(root, nullptr);
    wsns::StateFiles none;
    none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.LoadWorkspaces = none.LoadLayout;
    none.RemoveLayout = [](std::string_view) { return core::errs::Status{}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) { return core::errs::Status{}; };
    workspace->Files = none;
    workspace->Notices = &ed;
    wsns::Preset artPreset;
    artPreset.ID = "art";
    artPreset.Title = "Art";
    ASSERT_TRUE(workspace->RegisterPreset(std::move(artPreset)));
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    ASSERT_TRUE(v);
    files = std::move(*v);
    auto r = render::Renderer::New(device, files.get(), nullptr, device.Caps(), {});
    ASSERT_TRUE(r);
    renderer = std::move(*r);
    ed.Renderer = renderer.get();
    reg = std::make_unique<vorn::editor::ext::Registry>(vorn::editor::ext::Deps{
        &ed, workspace.get(), nullptr, nullptr, nullptr, nullptr, commands.get(), nullptr});
    auto st = artPlugin(*reg);
    ASSERT_TRUE(st) << st.error().Text();
    plugin = *st;
  }
  void TearDown() override {
    plugin.reset();
    reg.reset();
    workspace.reset();
    ed.Docs = nullptr;
    docs.reset();
    renderer.reset();
    if (pipe) pipe->Close();
  }
  // Files the project starts with (before the first scan).
  virtual void seed() {}

  void put(const std::string& rel, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string get(const std::string& rel) const {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }
  AssetID idOf(const std::string& rel) const { return pipe->Lookup(rel).first; }
  // A drawing's archive bytes.
  static std::string drawing(int64_t w, int64_t h, std::string_view mode = "rgba") {
    auto d = art::New(w, h, mode, {});
    EXPECT_TRUE(d);
    auto b = (*d)->Encode();
    return std::string(b->begin(), b->end());
  }
  // A 32 × 16 PNG, red on the left half and blue on the right.
  static std::string halvesPNG() {
    art::Image img = art::Image::Make(32, 16);
    for (int64_t x = 0; x < 32; ++x)
      for (int64_t y = 0; y < 16; ++y) {
        uint8_t* p = img.At(x, y);
        p[0] = x < 16 ? 255 : 0, p[2] = x < 16 ? 0 : 255, p[3] = 255;
      }
    auto png = art::EncodePNG(img);
    EXPECT_TRUE(png);
    return png ? std::string(png->begin(), png->end()) : std::string();
  }
  // A stand-in for the image viewer, the PNGs' own opener.
  void registerImageViewer() {
    docns::Handler h;
    h.ID = "test.image";
    h.Kinds = {"texture", "spriteregion"};
    h.Extensions = {".png"};
    h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditMetadata.Bits)};
    h.Open = [](docns::AssetDocument&) { return core::errs::Status{}; };
    ASSERT_TRUE(docs->Handlers().Register(std::move(h)));
  }
  // One undoable change of the drawing (a frame added).
  static void stroke(artPanel& p) {
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    p.execute(op);
  }
  // Hands a file changed on disk to the pipeline as the editor's file watcher does (a
  // scan finds new and removed files, not a changed .meta of a known one); why the pipeline
  // refused it, empty when it took it.
  std::string changed(const std::string& rel) {
    auto [batch, err] = pipe->ApplyChanges({pl::Change{.Path = rel, .Kind = pl::ChangeModified}});
    if (err) return err.Text();
    if (batch && !batch->Failed.empty()) return batch->Failed.begin()->second.Text();
    return "";
  }
  // Imports what changed on disk since the last scan.
  void rescan() {
    ASSERT_TRUE(pipe->Scan());
    ASSERT_TRUE(pipe->ImportAll());
  }
  std::string lastNotice() const {
    auto [n, ok] = ed.LastNotice();
    return ok ? n.Text : "";
  }
  // Answers the oldest queued question: Submit for the first button, Then with the index.
  void answer(int button, std::vector<std::string> values = {}) {
    auto qs = ed.TakeQuestions();
    ASSERT_FALSE(qs.empty());
    ctxns::Question q = std::move(qs.front());
    for (size_t i = 1; i < qs.size(); ++i) ed.Ask(std::move(qs[i]));
    if (values.empty()) values = q.Values;
    if (button == 0 && q.Submit) q.Submit(values);
    if (q.Then) q.Then(button);
  }
  // The panel of an open asset, drawn for one frame.
  std::shared_ptr<artPanel> openPanel(const std::string& rel) {
    auto d = ed.OpenAssetPath(rel);
    EXPECT_TRUE(d) << (d ? "" : d.error().Text());
    if (!d) return nullptr;
    auto p = plugin->docks->active;
    if (p) frame(*p);
    return p;
  }
  std::string frame(artPanel& p) {
    auto [wp, ok] = workspace->Panel(p.ID());
    if (!ok) return {};
    std::string out = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      wp->Draw(f, {0, 0, 800, 600});
    }));
    reg->RunTicks();
    return out;
  }

  vorn::vfs::testing::TempDir tmp;
  std::string root = tmp / "p";
  project::Project proj;
  std::shared_ptr<pl::ImporterRegistry> importers = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<hubPipeline> hub;
  ui::uitest::Driver drv{800, 600, 1};
  ctxns::Editor ed;
  std::unique_ptr<vorn::editor::core::command::Registry> commands = vorn::editor::core::command::Registry::New();
  std::unique_ptr<vorn::editor::core::workspace::Workspace> workspace;
  std::unique_ptr<docns::Manager> docs;
  gpu::null::Device device;
  std::unique_ptr<vfs::FS> files;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<vorn::editor::ext::Registry> reg;
  std::shared_ptr<artPluginState> plugin;
};

}  // namespace vorn::modules::render2d::editor::artfiles
