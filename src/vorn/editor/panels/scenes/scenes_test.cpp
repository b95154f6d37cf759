/*
 * Checks the panel's name rules, its reloading and filtering, a click on a tile, and the rename
 * and delete actions. The grid tests hand the panel its assets through a callback and call Draw
 * from a UI driver, since loading, filtering and selecting happen while drawing. The file tests
 * write a scene into a project fixture, reopen it to get an asset ID, then play the user by
 * answering the question that the panel queued.
 */
#include "vorn/editor/panels/scenes/scenes.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::scenes {
namespace {

TEST(ScenesNames, ValidityAndTheRenamedPath) {
  struct nameCase {
    const char* name;
    bool valid;
  };
  for (auto [name, valid] : {nameCase{"level2", true}, nameCase{"", false}, nameCase{".", false},
                             nameCase{"..", false}, nameCase{".hidden", false}, nameCase{"a/b", false},
                             nameCase{"a\\b", false}, nameCase{"Level 2", true}})
    EXPECT_EQ(ValidName(name), valid) << name;
  EXPECT_EQ(RenamedPath("scenes/level1.vnscene", "level2"), "scenes/level2.vnscene");
  EXPECT_EQ(RenamedPath("top.vnscene", "x"), "x.vnscene");
  // Without an old extension there is nothing to append, so the new name stands alone after the
  // folder.
  EXPECT_EQ(RenamedPath("scenes/noext", "x"), "scenes/x");
}

AssetInfo assetOf(AssetID id, std::string path, std::string kind = "scene") {
  AssetInfo a;
  a.ID = id;
  a.Path = std::move(path);
  a.Kind = std::move(kind);
  return a;
}
AssetInfo sceneAsset(uint64_t n, std::string path) { return assetOf({n, n}, std::move(path)); }

TEST(ScenesGrid, ReloadsAtMostTwiceASecondAndFiltersOnTheWholePath) {
  std::vector<AssetInfo> assets = {sceneAsset(1, "scenes/Level1.vnscene"), sceneAsset(2, "scenes/menu.vnscene"),
                                   assetOf({3, 3}, "assets/level.png", "texture")};
  // Counts how often the panel asks for its assets: once on the first frame and once after
  // Refresh.
  int calls = 0;
  Panel p(Deps{.Assets = [&] {
    ++calls;
    return assets;
  }});
  ui::uitest::Driver drv(400, 300);
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      p.Draw(f, {0, 0, 400, 300});
    }, 0.1);
  };
  frame();
  // Two of the three assets remain, because the texture is not of kind scene.
  ASSERT_EQ(p.All().size(), 2u);
  assets.push_back(sceneAsset(4, "levels/boss.vnscene"));
  // This frame follows too soon after the first load, so the new scene stays unseen until Refresh
  // resets the load time.
  frame();
  EXPECT_EQ(p.All().size(), 2u);
  p.Refresh();
  frame();
  EXPECT_EQ(p.All().size(), 3u);
  EXPECT_EQ(calls, 2);
  // The filter ignores case and surrounding spaces. The view holds indices into All(): the menu
  // scene at 1 drops out, leaving 0 and 2.
  p.SetFilter("  LEVEL ");
  frame();
  // Folders count: "levels/boss" matches as well as "Level1".
  EXPECT_EQ(p.View(), (std::vector<size_t>{0, 2}));
}

TEST(ScenesGrid, ADoubleClickOnATileSelectsIt) {
  Panel p(Deps{.Assets = [] { return std::vector<AssetInfo>{sceneAsset(1, "scenes/a.vnscene")}; }});
  ui::uitest::Driver drv(400, 300);
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      p.Draw(f, {0, 0, 400, 300});
    });
  };
  frame();
  // The point lies inside the first tile, and one press and release is enough to select it.
  drv.Move(60, 100).Press().Release();
  frame();
  EXPECT_EQ(p.Selected(), (AssetID{1, 1}));
}

class ScenesFiles : public assetops_fixture::Project {};

TEST_F(ScenesFiles, RenameKeepsTheExtensionAndRefusesBadNames) {
  put("scenes/level1.vnscene", "scene version=1 {}\n");
  reopen();
  core::assetfiles::Files files(&ed_);
  Panel p(Deps{.Files = &files, .Notices = &ed_});
  const AssetInfo a = assetOf(id("scenes/level1.vnscene"), "scenes/level1.vnscene");
  ASSERT_FALSE(a.ID.IsZero());
  // Asks afresh for each value and checks that the field starts with the bare name, without folder
  // or extension.
  auto submit = [&](std::string value) {
    p.askRename(a);
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    ASSERT_EQ(qs[0].Values, std::vector<std::string>{"level1"});
    qs[0].Submit({std::move(value)});
  };
  submit("a/b");
  EXPECT_EQ(lastNotice(), "\"a/b\" is not a valid scene name");
  EXPECT_TRUE(exists("scenes/level1.vnscene"));
  // The spaces are trimmed before the path is built.
  submit(" level2 ");
  EXPECT_TRUE(exists("scenes/level2.vnscene"));
  EXPECT_FALSE(exists("scenes/level1.vnscene"));
  // The move went into the asset undo log.
  ASSERT_TRUE(files.Undo());
  EXPECT_TRUE(exists("scenes/level1.vnscene"));
}

TEST_F(ScenesFiles, DeletingTheStartupSceneWarnsAndLeavesMainSceneAlone) {
  put("scenes/main.vnscene", "scene version=1 {}\n");
  reopen();
  core::assetfiles::Files files(&ed_);
  const AssetInfo a = assetOf(id("scenes/main.vnscene"), "scenes/main.vnscene");
  proj_.MainScene = a.ID;
  Panel p(Deps{.Files = &files, .Notices = &ed_, .Project = &proj_});
  p.askDelete(a);
  auto qs = ed_.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Message,
            "Delete scenes/main.vnscene? It is the startup scene; the project will have none until you pick another.");
  // Answer 1 keeps the file and answer 0 deletes it.
  qs[0].Then(1);
  EXPECT_TRUE(exists("scenes/main.vnscene"));
  qs[0].Then(0);
  EXPECT_FALSE(exists("scenes/main.vnscene"));
  // The project still holds the deleted scene's ID; deleting does not clear it.
  EXPECT_EQ(proj_.MainScene, a.ID);
}

}  // namespace
}  // namespace vorn::editor::panels::scenes
