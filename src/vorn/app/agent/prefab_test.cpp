/*
 * Runs the prefab commands on the small project and checks both their replies and the project
 * files. One test goes from listing overrides through refusals and dry runs to a real apply; the
 * other creates a prefab, adds an instance and unpacks one. The steps of a test share one project,
 * so the checks that expect untouched files have to stay ahead of the commands that write.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {
struct PrefabCmds : agenttest::SessionTest {};
constexpr const char* kMain = "scenes/main.vnscene";
constexpr const char* kRed = "#10000000000000000000000000000003";    // crate instance with a red tint
constexpr const char* kPlain = "#10000000000000000000000000000006";  // crate instance without overrides
}  // namespace

TEST_F(PrefabCmds, OverridesRevertAndApply) {
  // This node lies inside a crate instance and is not its root, so the call also covers the climb
  // to the owning instance.
  auto [ov, e1] = run("prefab.overrides", A({{"file", kMain}, {"node", "#10000000000000000000000000000005"}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_NE(ov->Text.find("engine.SpriteRenderer.tint"), std::string::npos) << ov->Text;
  EXPECT_EQ(*ov->Value, Json(ov->Text));
  auto [plain, e2] = run("prefab.overrides", A({{"file", kMain}, {"node", "Player"}}));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Text(), "Player is not part of a prefab instance");

  // The unknown level is refused while the arguments are read, before a transaction is built.
  auto [badLevel, e3] = run("prefab.revert", A({{"file", kMain}, {"node", kRed}, {"level", "everything"}}));
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3.Text(), "level is property, component, node, all or orphan");
  // Orphan is a known level, so it passes the parsing and is refused by apply itself. This error
  // is made with a code, which its text shows in front; the one above is plain and has none.
  auto [orphanApply, e4] = run("prefab.apply", A({{"file", kMain}, {"node", kRed}, {"level", "orphan"}}));
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4.Text(), "editor.command: unused overrides cannot be applied");

  auto [dry, e5] = run("prefab.apply", A({{"file", kMain}, {"node", kRed}, {"dry-run", true}}));
  ASSERT_FALSE(e5) << e5.Text();
  EXPECT_EQ(dry->Notes, (std::vector<std::string>{"would write prefabs/crate.vnprefab", "would write scenes/main.vnscene"}));
  // The red tint is not in the prefab yet. The last check of this test looks for the same text, so
  // it proves that the real apply put it there.
  EXPECT_EQ(proj.get("prefabs/crate.vnprefab").find("#ff0000ff"), std::string::npos);
  // The plain instance overrides its name only, not the tint.
  auto [none, e6] = run("prefab.apply", A({{"file", kMain}, {"node", kPlain}, {"level", "property"},
                                           {"owner", "engine.SpriteRenderer"}, {"field", "tint"}, {"dry-run", true}}));
  ASSERT_FALSE(e6) << e6.Text();
  EXPECT_EQ(none->Notes, std::vector<std::string>{"nothing to apply"});

  // Reverting the one property, then again: the second finds nothing and is no error.
  const std::string before = proj.get(kMain);
  auto [rv, e7] = run("prefab.revert", A({{"file", kMain}, {"node", kRed}, {"level", "property"},
                                          {"owner", "engine.SpriteRenderer"}, {"field", "tint"}, {"dry-run", true}}));
  ASSERT_FALSE(e7) << e7.Text();
  EXPECT_TRUE(rv->DryRun);
  EXPECT_EQ(proj.get(kMain), before);
  // This goes to the plain crate, which has no tint override, and it is not a dry run. The red
  // crate keeps its override, because the revert above was only tried, and the apply below depends
  // on that.
  auto [again, e8] = run("prefab.revert", A({{"file", kMain}, {"node", kPlain}, {"level", "property"},
                                             {"owner", "engine.SpriteRenderer"}, {"field", "tint"}}));
  ASSERT_FALSE(e8) << e8.Text();
  EXPECT_EQ(again->Notes, std::vector<std::string>{"nothing to revert"});
  EXPECT_TRUE(again->OK);

  // No level is given, so "all" is used.
  auto [applied, e9] = run("prefab.apply", A({{"file", kMain}, {"node", kRed}}));
  ASSERT_FALSE(e9) << e9.Text();
  EXPECT_EQ(applied->Files, (std::vector<std::string>{"prefabs/crate.vnprefab", "scenes/main.vnscene"}));
  EXPECT_NE(proj.get("prefabs/crate.vnprefab").find("#ff0000ff"), std::string::npos) << proj.get("prefabs/crate.vnprefab");
}

TEST_F(PrefabCmds, CreateInstantiateUnpack) {
  struct refusal {
    std::string node, err;
  };
  // Each row holds a part of the expected message, searched for within the whole text.
  const refusal rows[] = {
      {"Root", "the scene root cannot become a prefab"},
      {kRed, "is already a prefab instance, use Create Variant"},
      {"#10000000000000000000000000000005", "belongs to a prefab instance, unpack it first"},
  };
  for (const auto& r : rows) {
    // A dry run is enough here, since it goes through the same CheckCreate before it reports what
    // it would do.
    auto [o, e] = run("prefab.create", A({{"file", kMain}, {"node", r.node}, {"out", "prefabs/x"}, {"dry-run", true}}));
    ASSERT_TRUE(e) << r.node;
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << e.Text();
  }
  // The out argument has no extension, so the expected names also check that ".vnprefab" is
  // appended.
  auto [dry, e0] = run("prefab.create", A({{"file", kMain}, {"node", "Player"}, {"out", "prefabs/hero"}, {"dry-run", true}}));
  ASSERT_FALSE(e0) << e0.Text();
  EXPECT_EQ(dry->Notes, (std::vector<std::string>{"would create prefabs/hero.vnprefab", "would write scenes/main.vnscene"}));
  EXPECT_FALSE(proj.has("prefabs/hero.vnprefab"));

  auto [made, e1] = run("prefab.create", A({{"file", kMain}, {"node", "Player"}, {"out", "prefabs/hero"}}));
  ASSERT_FALSE(e1) << e1.Text();
  ASSERT_EQ(made->Created.size(), 1u);
  EXPECT_EQ(made->Files, (std::vector<std::string>{"prefabs/hero.vnprefab", "scenes/main.vnscene"}));
  EXPECT_TRUE(proj.has("prefabs/hero.vnprefab"));
  // The scene links to the prefab by the id reported in Created, not by its path.
  EXPECT_NE(proj.get(kMain).find("prefab=asset(\"" + made->Created[0] + "\")"), std::string::npos);

  // The index is refused before the scene is changed, so the next call starts from the same scene.
  auto [bad, e2] = run("prefab.instantiate", A({{"file", kMain}, {"prefab", "prefabs/crate.vnprefab"}, {"index", "x"}}));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Text(), "index takes a whole number");
  auto [inst, e3] = run("prefab.instantiate",
                        A({{"file", kMain}, {"prefab", "prefabs/crate.vnprefab"}, {"name", "Box"}, {"index", 0}}));
  ASSERT_FALSE(e3) << e3.Text();
  ASSERT_EQ(inst->Created.size(), 1u);
  auto [tree, e4] = run("scene.tree", A({{"file", kMain}}));
  // Without a parent the instance goes under the root, so the tree should show it on a line
  // indented by two spaces, with its id after the name.
  EXPECT_NE(tree->Text.find("\n  Box  #"), std::string::npos) << tree->Text;

  auto [up, e5] = run("prefab.unpack", A({{"file", kMain}, {"node", kPlain}}));
  ASSERT_FALSE(e5) << e5.Text();
  // The node may stay under its id; what must be gone is the prefab link that follows the id in
  // the scene text.
  EXPECT_EQ(proj.get(kMain).find("node \"10000000000000000000000000000006\" prefab="), std::string::npos);
}
