/*
 * Runs the project commands that read, set and validate, and compares their outputs with
 * project.vorn on disk. Where a request is a dry run or is refused, the whole file text must stay
 * equal. Changes that are really made are confirmed by a second read, through the command or by
 * loading the project again.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

struct ProjectCmds : agenttest::SessionTest {};

}  // namespace

// The steps share one session and one file, so their order counts: pixelsPerUnit goes from its
// default 64 to 32 and back by a reset, and each expected Before is what the step ahead left.
TEST_F(ProjectCmds, GetAndSetSectionFields) {
  auto [all, e1] = run("project.get", A({}));
  ASSERT_FALSE(e1) << e1.Text();
  // Sections the project file leaves out show their defaults.
  ASSERT_TRUE(all->Value->contains("render2d")) << all->Value->dump(2);
  // The value maps a section's name to its text form, closing newline included, not to a JSON
  // object of fields.
  EXPECT_EQ((*all->Value)["render2d"], "render2d {\n  pixelsPerUnit=64\n}\n");
  EXPECT_TRUE(all->Text.ends_with("\n"));
  auto [phys, e2] = run("project.get", A({{"section", "render2d"}}));
  ASSERT_FALSE(e2);
  // Naming a section narrows the result to that single entry.
  EXPECT_EQ(phys->Value->size(), 1u);
  auto [none, e3] = run("project.get", A({{"section", "nope"}}));
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3.Text(), "no project section nope");

  const std::string file = proj.get("project.vorn");
  auto [same, e4] = run("project.set", A({{"section", "render2d"}, {"field", "pixelsPerUnit"}, {"value", "64"}, {"dry-run", true}}));
  ASSERT_FALSE(e4) << e4.Text();
  EXPECT_EQ(same->Notes, std::vector<std::string>{"render2d.pixelsPerUnit already has this value"});
  // Setting 64 over 64 is answered with a note. The output is not marked as a dry run even though
  // one was asked for, since there was no change to hold back.
  EXPECT_FALSE(same->DryRun);
  EXPECT_TRUE(same->Changes.empty());

  auto [dry, e5] = run("project.set", A({{"section", "render2d"}, {"field", "pixelsPerUnit"}, {"value", "32"}, {"dry-run", true}}));
  ASSERT_FALSE(e5) << e5.Text();
  EXPECT_TRUE(dry->DryRun);
  ASSERT_EQ(dry->Changes.size(), 1u);
  // Before and After hold the text of the one field, unlike project.input-action, which reports
  // the whole section.
  EXPECT_EQ(dry->Changes[0].Before, "64");
  EXPECT_EQ(dry->Changes[0].After, "32");
  EXPECT_EQ(proj.get("project.vorn"), file);

  auto [set, e6] = run("project.set", A({{"section", "render2d"}, {"field", "pixelsPerUnit"}, {"value", "32"}}));
  ASSERT_FALSE(e6) << e6.Text();
  EXPECT_EQ(set->Files, std::vector<std::string>{"project.vorn"});
  EXPECT_NE(proj.get("project.vorn").find("32"), std::string::npos) << proj.get("project.vorn");
  auto [again, e7] = run("project.get", A({{"section", "render2d"}}));
  EXPECT_NE((*again->Value)["render2d"].get<std::string>().find("pixelsPerUnit=32"), std::string::npos);

  struct failing {
    Json args;
    std::string err;
  };
  const failing rows[] = {
      {{{"section", "nope"}, {"field", "x"}, {"value", "1"}}, "no project section nope; project.get lists them"},
      {{{"section", "render2d"}, {"field", "pixelsPerUnit"}}, "project.set needs a value, or reset"},
      {{{"section", "render2d"}, {"field", "pixelsPerUnit"}, {"value", "1 2"}}, ""},
  };
  for (const auto& r : rows) {
    // Read afresh for each row, because the file already holds the 32 written above and no longer
    // equals the text saved at the start.
    const std::string before = proj.get("project.vorn");
    auto [o, e] = run("project.set", agent::Args(r.args));
    ASSERT_TRUE(e) << r.args.dump();
    // Rows that give a message must match it in full; a row that gives none only has to fail and
    // leave the file alone.
    if (!r.err.empty()) {
      EXPECT_EQ(e.Text(), r.err);
    }
    EXPECT_EQ(proj.get("project.vorn"), before);
  }

  // Resetting wins over a value and brings the default back.
  auto [reset, e8] = run("project.set", A({{"section", "render2d"}, {"field", "pixelsPerUnit"}, {"value", "16"}, {"reset", true}}));
  ASSERT_FALSE(e8) << e8.Text();
  ASSERT_EQ(reset->Changes.size(), 1u);
  // Before is 32 and not 16, so the value passed along with reset was not stored on the way.
  EXPECT_EQ(reset->Changes[0].Before, "32");
  // The number must be gone from the whole file, which works as a check only while nothing else in
  // the fixture's project file contains 32.
  EXPECT_EQ(proj.get("project.vorn").find("32"), std::string::npos);
}

// Goes from no change, through refusals and a dry run, to a real set; the file must equal its
// first text until that last step.
TEST_F(ProjectCmds, MainScene) {
  const std::string file = proj.get("project.vorn");
  auto [same, e1] = run("project.main-scene", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_FALSE(e1) << e1.Text();
  // The fixture's project already starts with this scene, so naming it again reports no change.
  EXPECT_TRUE(same->Changes.empty());
  struct failing {
    std::string file, err;
  };
  // The two rows keep apart an asset that is not a scene and a path that has no asset.
  const failing rows[] = {{"prefabs/crate.vnprefab", "main scene must be a valid imported scene"},
                          {"scenes/none.vnscene", "scene asset not found: scenes/none.vnscene"}};
  for (const auto& r : rows) {
    auto [o, e] = run("project.main-scene", A({{"file", r.file}}));
    ASSERT_TRUE(e) << r.file;
    EXPECT_EQ(e.Text(), r.err);
  }
  auto [dry, e2] = run("project.main-scene", A({{"file", "scenes/level2.vnscene"}, {"dry-run", true}}));
  ASSERT_FALSE(e2) << e2.Text();
  ASSERT_EQ(dry->Changes.size(), 1u);
  EXPECT_EQ(dry->Changes[0].Before, "scenes/main.vnscene");
  EXPECT_EQ(dry->Changes[0].After, "scenes/level2.vnscene");
  EXPECT_EQ(proj.get("project.vorn"), file);
  auto [set, e3] = run("project.main-scene", A({{"file", "scenes/level2.vnscene"}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_NE(proj.get("project.vorn"), file);
  auto reloaded = vorn::project::Load(proj.root);
  ASSERT_TRUE(reloaded.has_value());
  // The project is loaded anew from disk, so this checks what was saved and not what the session
  // remembers. The label turns the stored main scene back into its path.
  EXPECT_EQ(ses->label(reloaded->MainScene), "scenes/level2.vnscene");
}

// Finding errors is not a failure of the command: err stays empty, the findings are in Problems,
// and OK turns false.
TEST_F(ProjectCmds, ValidateCountsErrorsAndWarnings) {
  auto [o, err] = run("project.validate", A({}));
  ASSERT_FALSE(err) << err.Text();
  // A flag is used because neither the order of the problems nor the presence of others is fixed
  // by this test.
  bool dangling = false;
  for (const auto& p : o->Problems)
    if (p.Error && p.Message.ends_with(" references a node that is not in the scene")) dangling = true;
  EXPECT_TRUE(dangling) << o->ToJSON().dump(2);
  EXPECT_FALSE(o->OK);
  // The single note is the summary; its start and end are checked but not the counts, so the
  // fixture may gain problems.
  ASSERT_EQ(o->Notes.size(), 1u);
  EXPECT_TRUE(o->Notes[0].starts_with("project: ")) << o->Notes[0];
  EXPECT_TRUE(o->Notes[0].ends_with(" warning(s)")) << o->Notes[0];
}
