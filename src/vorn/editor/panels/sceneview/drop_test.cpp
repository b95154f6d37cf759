// Nodes entering the scene through the view: an asset dragged onto it, files dropped from
// the desktop (imported first), and a pasted image saved as a numbered PNG, over a real
// asset pipeline, the editor's scene operations and the drag and drop state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/fixture_test.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::panels::sceneview {
namespace {

namespace fs = std::filesystem;
namespace pl = vorn::asset::pipeline;

// Takes images as textures and text as data, copying the bytes.
class dropImporter : public pl::Importer {
 public:
  asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".png", ".txt"}; }
  std::string ID() const override { return "drop"; }
  int64_t Version() const override { return 1; }
  vorn::core::errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& ctx) override {
    auto r = std::make_shared<pl::Result>();
    r->Kind = ctx.Path.ends_with(".png") ? "texture" : "data";
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

class Drops : public sceneview_fixture::SceneView {
 protected:
  void SetUp() override {
    SceneView::SetUp();
    if (HasFatalFailure()) return;
    proj.Root = root;
    proj.Module = "game";
    ASSERT_TRUE(importers->Register(std::make_shared<dropImporter>()));
    for (const char* d : {"assets", "scenes", "scripts", "prefabs"}) fs::create_directories(fs::path(root) / d);
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe = *p;
    ASSERT_TRUE(pipe->Scan());
    ASSERT_TRUE(pipe->ImportAll());
    hub.Sources = pipe.get();
    hub.Project = &proj;
    fileSvc = std::make_unique<core::assetfiles::Files>(&hub);
    sceneOps = std::make_unique<core::sceneops::Ops>(hub, &fileSvc->History());
    ASSERT_TRUE(reg.AddDrop("test", "texture", scene::Space::TwoD, [](scene::Scene&, scene::NodeHandle, ids::AssetID) {}));
    templates = &reg;
    ops = sceneOps.get();
    files = fileSvc.get();
    pipeline = pipe.get();
  }
  void TearDown() override {
    panel.reset();
    if (pipe) pipe->Close();
    SceneView::TearDown();
  }

  // The root's children other than those given, by name and position.
  struct placed {
    std::string name;
    Vec2 at;
  };
  std::vector<placed> newNodes(size_t before) {
    std::vector<placed> out;
    size_t i = 0;
    scene->Children(scene->Root(), [&](scene::NodeHandle n) {
      if (i++ >= before) out.push_back({std::string(scene->Name(n)), scene->Local(n).Position});
      return true;
    });
    return out;
  }
  size_t rootChildren() {
    size_t n = 0;
    scene->Children(scene->Root(), [&](scene::NodeHandle) {
      ++n;
      return true;
    });
    return n;
  }
  size_t steps() { return doc->History.Labels(100).first.size(); }
  std::string outside(const std::string& name, const std::string& bytes) {
    const fs::path p = fs::path(root).parent_path() / (fs::path(root).filename().string() + "-out") / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    made.push_back(p.parent_path());
    return p.string();
  }
  ~Drops() override {
    for (const auto& d : made) fs::remove_all(d);
  }

  project::Project proj;
  std::shared_ptr<pl::ImporterRegistry> importers = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<core::assetfiles::Files> fileSvc;
  std::unique_ptr<core::sceneops::Ops> sceneOps;
  core::templates::Registry reg;
  std::vector<fs::path> made;
};

// An asset whose kind has a 2D template becomes one node at the (snapped) drop point in
// one undo step; a kind without one is refused and nothing changes.
TEST_F(Drops, AnAssetBecomesOneNodeAtTheSnappedDropPoint) {
  make(true);
  if (IsSkipped()) return;
  hub.Settings.Snap = true;
  hub.Settings.SnapMove = 1;
  std::vector<std::string> events;
  dnd.Trace = [&](std::string_view ev, const ui::dnd::Payload&) { events.emplace_back(ev); };
  struct Row {
    const char* kind;
    bool placed;
  } rows[] = {{"texture", true}, {"audio", false}};
  doc->View.Camera.Zoom = 32;  // (3.4, 2.6) inside the view
  frame();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    events.clear();
    const size_t before = rootChildren(), stepsBefore = steps();
    const Vec2 p = at({3.4f, 2.6f});
    dnd.External("asset", "hero", core::context::AssetPayload{{1, 2}, r.kind, "art/hero.png/"}, p.X, p.Y);
    frame();
    const auto got = newNodes(before);
    if (!r.placed) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(steps(), stepsBefore);
      EXPECT_EQ(events, std::vector<std::string>{"drag cancelled, no target accepted it"});
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << (hub.Notices().empty() ? "" : hub.Notices().back().Text);
    EXPECT_EQ(got[0].name, "hero.png");
    EXPECT_NEAR(got[0].at.X, 3, 1e-4f);
    EXPECT_NEAR(got[0].at.Y, 3, 1e-4f);
    EXPECT_EQ(steps(), stepsBefore + 1);
    EXPECT_EQ(events, std::vector<std::string>{"dropped"});
  }
}

// Files from the desktop are imported into "assets" and the placeable ones placed half a
// unit apart by their place in the import order, even past one that is not placeable.
TEST_F(Drops, FilesFromTheDesktopAreImportedThenPlacedInOrder) {
  make(true);
  if (IsSkipped()) return;
  frame();
  const std::vector<std::string> paths = {outside("a.png", "a"), outside("b.txt", "n"), outside("c.png", "c")};
  const size_t before = rootChildren();
  const Vec2 p = at({1, 0});
  dnd.External("files", "files", paths, p.X, p.Y);
  frame();
  for (const char* f : {"assets/a.png", "assets/b.txt", "assets/c.png"})
    EXPECT_TRUE(pipe->Lookup(f).second) << f << " was not imported";
  const auto got = newNodes(before);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].at.X, 1, 1e-3f);
  EXPECT_NEAR(got[1].at.X, 2, 1e-3f) << "c.png is the third import";
  EXPECT_NEAR(got[1].at.Y, 0, 1e-3f);
}

// A pasted image is saved as the next numbered PNG under "assets/pasted" and placed at the
// view's centre while the mouse is away from the view; without a template for textures
// it is saved and a warning names it.
TEST_F(Drops, APastedImageIsSavedNumberedAndPlaced) {
  make(true);
  if (IsSkipped()) return;
  format::image::Image img(2, 2);
  const auto png = platform::clip::EncodePNG(img);
  ASSERT_FALSE(png.empty());
  ASSERT_TRUE(hub.Clipboard->SetData("image/png", png, ""));
  EXPECT_FALSE(panel->CanPasteImage()) << "the view was never drawn with a document";
  doc->View.Camera.Position = {5, -2};
  drv.Move(kW + 50, kH + 50);
  frame();
  ASSERT_TRUE(panel->CanPasteImage());
  const size_t before = rootChildren();
  ASSERT_TRUE(panel->PasteImage());
  ASSERT_TRUE(panel->PasteImage());
  EXPECT_TRUE(pipe->Lookup("assets/pasted/pasted-1.png").second);
  EXPECT_TRUE(pipe->Lookup("assets/pasted/pasted-2.png").second);
  const auto got = newNodes(before);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].at.X, 5, 1e-4f);
  EXPECT_NEAR(got[0].at.Y, -2, 1e-4f);

  reg.RemoveDrops("test");
  ASSERT_TRUE(panel->PasteImage());
  EXPECT_EQ(rootChildren(), before + 2);
  ASSERT_FALSE(hub.Notices().empty());
  EXPECT_EQ(hub.Notices().back().Text, "Saved assets/pasted/pasted-3.png, no template turns it into a node");
}

// In the 3D view an asset with a 3D template lands on the ground under the drop point as
// one step, a kind with only a 2D template is refused, and a pasted image without a 3D
// template is saved with a warning naming it.
TEST_F(Drops, TheThreeDViewPlacesAssetsWithA3DTemplate) {
  with3D = true;
  make(true);
  if (IsSkipped()) return;
  ASSERT_TRUE(reg.AddDrop("test", "mesh", scene::Space::ThreeD, [](scene::Scene&, scene::NodeHandle, ids::AssetID) {}));
  doc->View.Mode = docns::View3D;
  frame();
  ASSERT_EQ(panel->Mode(), Mode3DView);
  std::vector<std::string> events;
  dnd.Trace = [&](std::string_view ev, const ui::dnd::Payload&) { events.emplace_back(ev); };
  struct Row {
    const char* kind;
    bool placed;
  } rows[] = {{"mesh", true}, {"texture", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    events.clear();
    const size_t before = rootChildren(), stepsBefore = steps();
    dnd.External("asset", "crate", core::context::AssetPayload{{1, 3}, r.kind, "models/crate.glb"}, kW / 2, kH / 2 + 40);
    frame();
    EXPECT_EQ(rootChildren(), before + (r.placed ? 1 : 0));
    EXPECT_EQ(steps(), stepsBefore + (r.placed ? 1 : 0));
    EXPECT_EQ(events, std::vector<std::string>{r.placed ? "dropped" : "drag cancelled, no target accepted it"});
  }

  format::image::Image img(2, 2);
  ASSERT_TRUE(hub.Clipboard->SetData("image/png", platform::clip::EncodePNG(img), ""));
  const size_t before = rootChildren();
  ASSERT_TRUE(panel->PasteImage());
  EXPECT_EQ(rootChildren(), before);
  ASSERT_FALSE(hub.Notices().empty());
  EXPECT_EQ(hub.Notices().back().Text, "Saved assets/pasted/pasted-1.png, no 3D template turns it into a node");
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview
