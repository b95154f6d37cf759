/*
 * Exercises the script helpers of the asset operations: turning type names into file names,
 * folders into qualified names and back, creating script files, and attaching declared types to
 * scene nodes. The tests share the Project fixture, whose editor, project settings and files they
 * set up before calling a helper. The last test runs the longest path: it registers types, writes
 * sources that declare them, lists the types found in each file and then attaches them to nodes
 * with undo and a question in between.
 */
#include <gtest/gtest.h>

#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace ops = vorn::editor::core::assetops;
namespace schema = vorn::schema;
using assetops_fixture::Project;
using edit_fixture::MsgOf;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

TEST(ScriptNames, FileStem) {
  // An underscore goes in where a capital follows a small letter or a digit, so "Enemy2Boss"
  // splits before the B. A run of capitals is not split ("HUDView" gives "hudview"), and an
  // underscore already present is not doubled.
  struct {
    const char* name;
    const char* stem;
  } cases[] = {{"PlayerController", "player_controller"}, {"HUDView", "hudview"}, {"Enemy2Boss", "enemy2_boss"},
               {"my_Thing", "my_thing"}, {"x", "x"}};
  for (const auto& c : cases) EXPECT_EQ(ops::FileStem(c.name), c.stem) << c.name;
}

using ScriptFiles = Project;

TEST_F(ScriptFiles, QualifiedNamesAndFoldersAreInverse) {
  struct {
    const char* module;
    const char* path;
    const char* prefix;
  } cases[] = {{"game", "scripts/enemies/elite/a.vns", "game.enemies.elite"},
               {"game", "scripts/a.vns", "game"},
               {"shared/game", "scripts/a/b/c.vns", "shared.game.a.b"},
               {"", "scripts/x/c.vns", "game.x"}};
  // A slash in the module turns into a dot and an empty module counts as "game". For "shared/game"
  // and scripts/a/b/c.vns the prefix is shared.game.a.b.
  for (const auto& c : cases) {
    proj_.Module = c.module;
    const std::string prefix = ops::ScriptPrefix(ed_, c.path);
    EXPECT_EQ(prefix, c.prefix) << c.path;
    // ScriptDir expects a full type name and drops its last part, so ".T" is appended before
    // mapping the prefix back to a folder.
    EXPECT_EQ(ops::ScriptDir(ed_, prefix + ".T"), vorn::core::strs::Dir(c.path)) << c.path;
  }
  // The last case left the module empty, so it is set again. A bare name without any prefix falls
  // back to the scripts root.
  proj_.Module = "game";
  EXPECT_EQ(ops::ScriptDir(ed_, "Player"), "scripts");
  EXPECT_EQ(ops::ScriptDir(ed_, "game.Player"), "scripts");
}

TEST_F(ScriptFiles, CreateScriptWritesThePackageAndDeclaration) {
  auto p = ops::CreateScript(ed_, "scripts/enemies", "Goblin");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(*p, "scripts/enemies/goblin.vns");
  // The package line holds only the last folder name, here "enemies"; directly under scripts it is
  // the module, "game".
  EXPECT_EQ(read(*p), "package enemies\n\nscript Goblin {\n}\n");
  auto top = ops::CreateScript(ed_, "scripts", "HeroMover");
  ASSERT_TRUE(top);
  EXPECT_EQ(read("scripts/hero_mover.vns"), "package game\n\nscript HeroMover {\n}\n");
  for (const char* bad : {"2Fast", "", "my-thing", "my thing"})
    EXPECT_EQ(MsgOf(ops::CreateScript(ed_, "scripts", bad).error()), std::string(bad) + " is not a valid script name");
  EXPECT_EQ(MsgOf(ops::CreateScript(ed_, "scripts/enemies", "Goblin").error()), "scripts/enemies/goblin.vns already exists");
}

TEST_F(ScriptFiles, DeclaredTypesAndAttachment) {
  auto reg = schema::NewRegistry();
  ASSERT_TRUE(reg->Freeze());
  std::vector<schema::TypeRef> layer;
  // Only Goblin and Orc get a registered type. Missing, declared in none.vns below, has none,
  // which is why that file yields an empty list.
  for (const char* n : {"game.enemies.Goblin", "game.enemies.Orc"}) layer.push_back(*schema::NewScriptType(n, {}, {}));
  ASSERT_TRUE(reg->SetDynamic(layer));
  ed_.Types = std::make_shared<vorn::scene::Types>(reg);

  put("scripts/enemies/two.vns", "package enemies\n\nscript Goblin {\n}\n// script Broken {}\nscript Orc{ }\n");
  put("scripts/enemies/none.vns", "package enemies\n\nscript Missing {}\n");
  reopen();
  EXPECT_EQ(ops::ScriptTypesIn(ed_, id("scripts/enemies/two.vns")),
            (std::vector<std::string>{"game.enemies.Goblin", "game.enemies.Orc"}));
  EXPECT_TRUE(ops::ScriptTypesIn(ed_, id("scripts/enemies/none.vns")).empty());
  EXPECT_TRUE(ops::ScriptTypesIn(ed_, AssetID{}).empty());

  // Attachment: one node already has the type; the other two get it in one step.
  auto doc = docs_->OpenData("scenes/s.vnscene", edit_fixture::kScene, false);
  ASSERT_TRUE(doc);
  auto* d = *doc;
  const NodeID player = *vorn::core::ids::ParseNodeID("11111111111111111111111111111111");
  const NodeID enemy = *vorn::core::ids::ParseNodeID("22222222222222222222222222222222");
  const NodeID boss = *vorn::core::ids::ParseNodeID("55555555555555555555555555555555");
  // Looks the component up anew on each call, so no pointer is held across an attach or an undo. A
  // node without the component and one with no attachments both count as 0.
  auto scripts = [&](NodeID n) {
    auto h = d->Scene()->Handle(n);
    auto* sc = static_cast<vorn::scene::scriptcomp::ScriptComponent*>(
        d->Scene()->GetByType(h, vorn::scene::scriptcomp::ScriptTypeID));
    return sc != nullptr && sc->Attachments ? sc->Attachments->size() : size_t(0);
  };
  // Enemy gets the type alone first, so the next call meets a node that already has it and must
  // leave its count at 1.
  const NodeID first[] = {enemy};
  ASSERT_TRUE(ops::AttachScript(ed_, first, "game.enemies.Goblin"));
  const NodeID three[] = {player, enemy, boss};
  ASSERT_TRUE(ops::AttachScript(ed_, three, "game.enemies.Goblin"));
  EXPECT_EQ(scripts(player), 1u);
  EXPECT_EQ(scripts(enemy), 1u);
  EXPECT_EQ(scripts(boss), 1u);
  // One undo takes the script from player and boss together, while enemy keeps the one from the
  // earlier step.
  ASSERT_TRUE(d->History.Undo());
  EXPECT_EQ(scripts(player), 0u);
  EXPECT_EQ(scripts(boss), 0u);
  EXPECT_EQ(scripts(enemy), 1u);

  // A file with two types asks which one; Cancel attaches nothing.
  ops::AttachScriptAsset(ed_, three, id("scripts/enemies/two.vns"));
  auto qs = ed_.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Buttons, (std::vector<std::string>{"Goblin", "Orc", "Cancel"}));
  // The argument is the index of the button: 2 is Cancel, 1 is Orc. Cancel is answered first,
  // while the player still has no script, so the count of 0 shows that nothing was attached.
  qs[0].Then(2);
  EXPECT_EQ(scripts(player), 0u);
  qs[0].Then(1);
  EXPECT_EQ(scripts(player), 1u);
  ops::AttachScriptAsset(ed_, three, id("scripts/enemies/none.vns"));
  EXPECT_EQ(lastNotice(), "The file has no compiled script types, fix its errors first");
}

}  // namespace
