/*
 * Runs the reference and asset commands by name against a fixture project and checks their JSON,
 * notes and error texts, and what happened to the files. The first three tests cover lookups,
 * refusals and dry runs, plus one real reference fix with its backup. The last test moves, renames
 * and deletes one asset in sequence, so each of its steps depends on the file the step before left
 * behind.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {
struct RefsCmds : agenttest::SessionTest {};
}  // namespace

TEST_F(RefsCmds, FindAndMissing) {
  auto [main, e1] = run("refs.find", A({{"asset", "scenes/main.vnscene"}}));
  ASSERT_FALSE(e1) << e1.Text();
  ASSERT_FALSE(main->Value->empty());
  // Comparing the first element whole also fixes the order: the project's own reference comes
  // ahead of those in files.
  EXPECT_EQ((*main->Value)[0], Json::parse(R"({"path":"project.vorn","project":true,"places":["mainScene"]})"));

  auto [hero, e2] = run("refs.find", A({{"asset", "assets/hero.png"}}));
  ASSERT_FALSE(e2) << e2.Text();
  // The scene is searched for among the hits, so the test does not depend on where it stands in
  // the list.
  bool inMain = false;
  for (const auto& h : *hero->Value)
    if (h["path"] == "scenes/main.vnscene") {
      inMain = true;
      EXPECT_FALSE(h["places"].empty());
    }
  EXPECT_TRUE(inMain) << hero->Value->dump(2);

  // An existing asset without users must give an empty array, while the unknown path below must
  // fail. The two cases must not be confused.
  auto [nobody, e3] = run("refs.find", A({{"asset", "scenes/level2.vnscene"}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_EQ(*nobody->Value, Json::array());
  auto [bad, e4] = run("refs.find", A({{"asset", "assets/none.png"}}));
  ASSERT_TRUE(e4);
  EXPECT_NE(e4.Text().find("no asset with this id or path"), std::string::npos);

  auto [miss, e5] = run("refs.missing", A({}));
  ASSERT_FALSE(e5) << e5.Text();
  ASSERT_TRUE((*miss->Value).contains("assets"));
  // The fixture holds a reference to a node id that no scene contains, and it must come back as
  // the target with a leading #.
  bool dead = false;
  for (const auto& n : (*miss->Value)["nodes"])
    dead = dead || n["target"] == "#dead0000000000000000000000000001";
  EXPECT_TRUE(dead) << miss->Value->dump(2);
  EXPECT_FALSE(miss->Problems.empty());
}

TEST_F(RefsCmds, FixWithBackupsAndDryRun) {
  // Kept as the reference text for two checks: the dry run must leave the scene equal to it, and
  // the backup must hold exactly this content.
  const std::string main = proj.get("scenes/main.vnscene");
  auto [self, e0] = run("refs.fix", A({{"from", "assets/hero.png"}, {"to", "assets/hero.png"}}));
  ASSERT_TRUE(e0);
  EXPECT_NE(e0.Text().find("an asset cannot replace itself"), std::string::npos);

  // An empty replacement clears the references.
  auto [dry, e1] = run("refs.fix", A({{"from", "assets/hero.png"}, {"dry-run", true}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_TRUE(dry->DryRun);
  EXPECT_NE(std::find(dry->Notes.begin(), dry->Notes.end(), "would write scenes/main.vnscene"), dry->Notes.end());
  EXPECT_EQ(proj.get("scenes/main.vnscene"), main);
  // A dry run must not even create the recovery folder.
  EXPECT_FALSE(proj.has(".vorn/recovery"));

  auto [fix, e2] = run("refs.fix", A({{"from", "assets/hero.png"}, {"to", ""}}));
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_NE(std::find(fix->Files.begin(), fix->Files.end(), "scenes/main.vnscene"), fix->Files.end());
  EXPECT_TRUE(fix->Notes.back().starts_with("originals in .vorn/recovery/refs-")) << fix->Notes.back();
  // Clearing must not leave an asset call with an all-zero id in the scene text.
  EXPECT_NE(proj.get("scenes/main.vnscene").find("asset(\"00000000000000000000000000000000\")"), std::string::npos);
  // The prefix "originals in " is 13 characters long, so the rest of the note is the backup
  // folder, which mirrors the project's paths below it.
  EXPECT_EQ(proj.get(fix->Notes.back().substr(13) + "/scenes/main.vnscene"), main);
}

TEST_F(RefsCmds, AssetFiles) {
  auto [all, e1] = run("asset.list", A({}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_GT(all->Value->size(), 3u);
  auto [scenes, e2] = run("asset.list", A({{"kind", "scene"}}));
  ASSERT_FALSE(e2);
  for (const auto& v : *scenes->Value) EXPECT_EQ(v["kind"], "scene");
  EXPECT_NE(scenes->Text.find("  scene  scenes/main.vnscene\n"), std::string::npos) << scenes->Text;
  auto [none, e3] = run("asset.list", A({{"kind", "nothing"}}));
  EXPECT_EQ(*none->Value, Json::array());
  EXPECT_EQ(none->Text, "");

  // Covers a subfolder, a climb out of the project and a backslash, which must be refused even
  // where it is a legal file name character.
  for (const char* name : {"a/b", "../../x", "a\\b"}) {
    auto [sep, e4] = run("asset.rename", A({{"asset", "assets/hero.png"}, {"name", name}}));
    ASSERT_TRUE(e4) << name;
    EXPECT_EQ(e4.Code(), "vfs.bad_path") << name;
    EXPECT_EQ(e4.Msg(), "a name cannot contain a path separator, use asset move");
  }
  auto [dry, e5] = run("asset.rename", A({{"asset", "assets/hero.png"}, {"name", "player"}, {"dry-run", true}}));
  ASSERT_FALSE(e5) << e5.Text();
  EXPECT_EQ(dry->Notes, std::vector<std::string>{"would move assets/hero.png to assets/player.png"});
  // The destination is taken in the fixture, and the dry run has to notice that by itself.
  auto [taken, e6] = run("asset.move", A({{"asset", "assets/hero.png"}, {"to", "assets/crate.png"}, {"dry-run", true}}));
  ASSERT_TRUE(e6);
  EXPECT_EQ(e6.Text(), "assets/crate.png already exists");

  // A dry run alone does not get past the reference check; with force added, the same call only
  // describes the deletion.
  auto [used, e7] = run("asset.delete", A({{"asset", "assets/hero.png"}, {"dry-run", true}}));
  ASSERT_TRUE(e7);
  EXPECT_TRUE(e7.Text().starts_with("assets/hero.png is referenced by ")) << e7.Text();
  EXPECT_TRUE(e7.Text().ends_with("; pass --force to delete it anyway")) << e7.Text();
  auto [forced, e8] = run("asset.delete", A({{"asset", "assets/hero.png"}, {"dry-run", true}, {"force", true}}));
  ASSERT_FALSE(e8) << e8.Text();
  EXPECT_EQ(forced->Notes, std::vector<std::string>{"would delete assets/hero.png"});
}

// The dry runs above stop before the pipeline; these go through it and must change the files.
TEST_F(RefsCmds, MoveAndDeleteChangeTheProject) {
  auto [moved, e1] = run("asset.move", A({{"asset", "assets/hero.png"}, {"to", "assets/chars/hero.png"}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_TRUE(proj.has("assets/chars/hero.png"));
  EXPECT_FALSE(proj.has("assets/hero.png"));
  // References hold the asset's id, so the scene still finds it at its new place.
  auto [refs, e2] = run("refs.find", A({{"asset", "assets/chars/hero.png"}}));
  ASSERT_FALSE(e2) << e2.Text();
  bool inMain = false;
  for (const auto& h : *refs->Value) inMain = inMain || h["path"] == "scenes/main.vnscene";
  EXPECT_TRUE(inMain) << refs->Value->dump(2);

  auto [renamed, e3] = run("asset.rename", A({{"asset", "assets/chars/hero.png"}, {"name", "player"}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_TRUE(proj.has("assets/chars/player.png"));
  EXPECT_FALSE(proj.has("assets/chars/hero.png"));

  // Force is needed because the main scene still references the asset after both renames of its
  // path.
  auto [deleted, e4] = run("asset.delete", A({{"asset", "assets/chars/player.png"}, {"force", true}}));
  ASSERT_FALSE(e4) << e4.Text();
  EXPECT_FALSE(proj.has("assets/chars/player.png"));
  // The deleted file's path must no longer resolve to an asset, so this lookup fails instead of
  // returning an empty list.
  auto [gone, e5] = run("refs.find", A({{"asset", "assets/chars/player.png"}}));
  EXPECT_TRUE(e5);
}
