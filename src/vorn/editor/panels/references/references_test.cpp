/*
 * Checks both reference panels against a project with two textures and two scenes, where both
 * scenes use A and neither uses B. The fixture writes the files first and then builds the
 * reference service over them. Its Deps carry no task queue, so a replacement has finished when
 * the call returns and its results can be checked on the next line. Opening one scene lets a test
 * cover the live change and the rewrite on disk together.
 */
#include "vorn/editor/panels/references/references.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::references {
namespace {

using namespace authoring_fixture;

// Builds a scene with one node, whose id is the given digit repeated 32 times, so scenes made with
// different digits do not share a node id.
std::string refsSceneWith(const AssetID& tex, char node) {
  return "scene version=1 {\n  node \"" + std::string(32, node) +
         "\" name=\"Hero\" {\n    component \"stage.Sprite\" { order=1 texture=asset(\"" + tex.String() +
         "\") }\n  }\n}\n";
}

class ReferencesPanel : public Project {
 protected:
  // The constructor runs before SetUp, so Project::SetUp already sees the flag.
  ReferencesPanel() { importDeps = true; }
  void SetUp() override {
    Project::SetUp();
    put("assets/a.png", "A");
    put("assets/b.png", "B");
    // The scene text holds A's id, so the textures must be in the project before the scenes can be
    // written.
    A = idOf("assets/a.png");
    B = idOf("assets/b.png");
    put("scenes/one.vnscene", refsSceneWith(A, '1'));
    put("scenes/two.vnscene", refsSceneWith(A, '2'));
    refsvc = std::make_unique<core::refs::Service>(ed, svc.get());
  }
  Deps deps() {
    return Deps{.Refs = refsvc.get(),
                .Pipeline = pipe.get(),
                .Docs = &ed,
                .Selection = &ed,
                .Nav = &ed,
                .Notices = &ed,
                .Delete = [this](const std::vector<AssetID>& ids) { deleted = ids; }};
  }
  void frame(Panel& p) {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      p.Draw(f, {0, 0, 500, 300});
    });
  }
  AssetID A, B;
  std::unique_ptr<core::refs::Service> refsvc;
  std::vector<AssetID> deleted;
  ui::uitest::Driver drv{500, 300};
};

TEST(ReferencesLabels, APlaceShowsTheNodesNameOwnerAndField) {
  struct labelCase {
    prefs::Place place;
    const char* text;
    const char* tip;
  };
  for (const auto& [place, text, tip] :
       {labelCase{{.Path = "/Root/Hero", .Owner = "stage.Sprite", .Field = "texture"}, "Hero · stage.Sprite · texture",
                  "Root/Hero"},
        labelCase{{.Path = "", .Owner = "", .Field = "mainScene"}, "mainScene", ""}}) {
    auto [t, tp] = PlaceLabel(place);
    EXPECT_EQ(t, text);
    EXPECT_EQ(tp, tip);
  }
}

TEST_F(ReferencesPanel, ListsTheReferringDocumentsWithTheirPlaces) {
  auto* one = open("scenes/one.vnscene");
  ASSERT_NE(one, nullptr);
  Panel p(deps());
  frame(p);  // no target: only the hint
  p.Show(A, {});
  EXPECT_EQ(p.Kind(), "texture");
  EXPECT_EQ(p.name(), "assets/a.png");
  ASSERT_EQ(p.Hits().size(), 2u);
  EXPECT_EQ(p.Hits()[0].Ref.Path, "scenes/one.vnscene");
  EXPECT_TRUE(p.Hits()[0].Open);
  EXPECT_FALSE(p.Hits()[1].Open);
  ASSERT_EQ(p.Hits()[1].Places.size(), 1u);
  frame(p);
  // B is imported but unused, so the hits of A must give way to an empty list.
  p.Show(B, {});
  EXPECT_TRUE(p.Hits().empty());
}

TEST_F(ReferencesPanel, ClearingRewritesClosedFilesWithBackupsAndOpenOnesLive) {
  auto* one = open("scenes/one.vnscene");
  ASSERT_NE(one, nullptr);
  Panel p(deps());
  p.Show(A, {});
  runReplace(A, {}, "Clear references to a.png", [&] { p.refresh(); }, p.Dependencies());
  // The completion refreshed the list: the closed scene no longer refers to the asset, the
  // open one (unsaved) only on disk, with no place left in memory.
  for (const auto& h : p.Hits()) {
    EXPECT_EQ(h.Ref.Path, "scenes/one.vnscene");
    EXPECT_TRUE(h.Places.empty());
  }
  ASSERT_FALSE(ed.Notices().empty());
  const std::string note = ed.Notices().back().Text;
  // The count of 2 is one open document plus one rewritten file; the backup is named because the
  // closed scene was changed on disk.
  EXPECT_TRUE(note.starts_with("Clear references to a.png: 2 file(s) updated, originals in .vorn/recovery")) << note;
  EXPECT_TRUE(one->History.CanUndo()) << "the open scene changed through its history";
}

TEST_F(ReferencesPanel, ReplacingWithAnotherKindIsRefusedWithoutCallingBack) {
  put("scenes/other.vnscene", "scene version=1 {}\n");
  Panel p(deps());
  p.Show(A, {});
  bool called = false;
  // The replacement is a scene while A is a texture, so the job is refused before the rewrite.
  // That leaves an error notice, no callback and both hits in place.
  runReplace(A, idOf("scenes/other.vnscene"), "Replace", [&] { called = true; }, p.Dependencies());
  EXPECT_FALSE(called);
  ASSERT_FALSE(ed.Notices().empty());
  EXPECT_EQ(ed.Notices().back().Level, context::LevelError);
  EXPECT_EQ(p.Hits().size(), 2u);
}

TEST_F(ReferencesPanel, TheDeleteItWasShownForGoesThroughOnce) {
  Panel p(deps());
  p.Show(A, {A, B});
  EXPECT_EQ(p.Deleting().size(), 2u);
  p.deleteNow();
  EXPECT_EQ(deleted, (std::vector<AssetID>{A, B}));
  EXPECT_TRUE(p.Deleting().empty());
}

TEST_F(ReferencesPanel, AMissingAssetIsListedAndClearingItResolvesEveryReference) {
  // No file in the project carries this id, which makes the scene below the only one with a
  // missing asset.
  const AssetID gone{0x1234, 0x5678};
  put("scenes/broken.vnscene", refsSceneWith(gone, '3'));
  Missing m(deps());
  // The panel scans on its first draw, so one frame has to run before its lists hold anything.
  drv.Frame([&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, drv.Time, true};
    m.Draw(f, {0, 0, 500, 300});
  });
  ASSERT_EQ(m.Assets().size(), 1u);
  EXPECT_EQ(m.Assets()[0].ID, gone);
  EXPECT_EQ(m.Assets()[0].Refs.size(), 1u);
  EXPECT_EQ(m.Count(), 1);
  m.clearAsset(0);
  EXPECT_EQ(m.Count(), 0) << "the completion rescanned";
  // Checks the file on disk as well, since the count alone would not show that the text was
  // rewritten.
  EXPECT_EQ(get("scenes/broken.vnscene").find(gone.String()), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::references
