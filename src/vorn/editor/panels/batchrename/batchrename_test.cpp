/*
 * Drives the batch rename dialog against a project fixture. A test opens the dialog on asset or
 * node IDs, edits the rule through Rule(), has Replan compute the rows of new names and conflicts,
 * and calls Apply if CanApply allows it. Asset renames reach Files through the Move callback and
 * are undone there, while node renames are undone through the history of the open document.
 */
#include "vorn/editor/panels/batchrename/batchrename.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::batchrename {
namespace {

namespace fs = std::filesystem;

// The IDs are one character repeated 32 times, so that node() below can rebuild them from that
// character.
constexpr std::string_view kBatchScene = R"(scene version=1 {
  node "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" name="bat" {}
  node "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" name="cat" {}
  node "cccccccccccccccccccccccccccccccc" name="owl" {}
}
)";

class BatchRename : public assetops_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    files_ = std::make_unique<core::assetfiles::Files>(&ed_);
  }
  // The callbacks capture the fixture and Move uses files_, so a dialog built from these must not
  // outlive the test body.
  Deps deps() {
    return Deps{.Pipeline = pipe_.get(),
                .Docs = &ed_,
                .Exists = [this](std::string_view p) { return exists(std::string(p)); },
                .Move = [this](std::vector<core::assetops::FileOp> ops) { return files_->Apply(std::move(ops)); },
                .Notices = &ed_};
  }
  NodeID node(char c) {
    auto id = vorn::core::ids::ParseNodeID(std::string(32, c));
    return id ? *id : NodeID{};
  }
  std::unique_ptr<core::assetfiles::Files> files_;
  ui::uitest::Driver drv_{800, 600};
};

TEST_F(BatchRename, SwappingTwoAssetNamesGoesThroughAsOneUndoStep) {
  put("assets/x1.txt", "one");
  put("assets/x2.txt", "two");
  reopen();
  Dialog dlg(deps());
  const AssetID a = id("assets/x1.txt"), b = id("assets/x2.txt");
  const AssetID ids[] = {a, b};
  dlg.OpenAssets(drv_.Ctx(), ids);
  ASSERT_TRUE(dlg.Active());
  dlg.Replan();
  EXPECT_FALSE(dlg.CanApply()) << "the default rule changes nothing";
  dlg.Rule().Pattern = "x{n}";
  // Numbers start at 2 and step by -1, so "x{n}" gives x2 to x1.txt and x1 to x2.txt. Both targets
  // are names still in use, by files that are themselves being renamed, and this must not count as
  // a conflict.
  dlg.SetNumbers(2, -1);
  dlg.Replan();
  ASSERT_EQ(dlg.Rows().size(), 2u);
  EXPECT_EQ(dlg.Rows()[0].To, "x2");
  EXPECT_EQ(dlg.Rows()[1].To, "x1");
  ASSERT_TRUE(dlg.CanApply()) << dlg.Rows()[0].Conflict;
  ASSERT_TRUE(dlg.Apply());
  EXPECT_EQ(read("assets/x2.txt"), "one");
  EXPECT_EQ(read("assets/x1.txt"), "two");
  EXPECT_EQ(pipe_->PathOf(a).first, "assets/x2.txt") << "the identity went with the file";
  ASSERT_TRUE(files_->Undo());
  EXPECT_EQ(read("assets/x1.txt"), "one");
}

TEST_F(BatchRename, ConflictsAndABadExpressionBlockTheRename) {
  put("assets/a.txt", "x");
  put("assets/b.txt", "x");
  put("assets/taken.txt", "x");
  reopen();
  Dialog dlg(deps());
  const AssetID ids[] = {id("assets/a.txt"), id("assets/b.txt")};
  dlg.OpenAssets(drv_.Ctx(), ids);
  struct ruleCase {
    const char* pattern;
    const char* find;
    bool regex;
    const char* conflict;  // of the first row; "" none
  };
  // "same" gives both rows one name, "taken" meets the third file, which is not selected, and the
  // slash in "{parent}/{name}" cannot be part of a name. The last case leaves a regex group open.
  for (auto [pattern, find, regex, conflict] :
       {ruleCase{"same", "", false, "same name as b"}, ruleCase{"taken", "", false, "already exists"},
        ruleCase{"{parent}/{name}", "", false, "not a valid name"}, ruleCase{"{name}", "(", true, ""}}) {
    SCOPED_TRACE(pattern);
    dlg.Rule().Pattern = pattern;
    dlg.Rule().Find = find;
    dlg.Rule().Regex = regex;
    // The fields were written through a reference, which calls nothing in the dialog, so Changed
    // reports the edit before Replan.
    dlg.Changed();
    dlg.Replan();
    EXPECT_FALSE(dlg.CanApply());
    if (std::string(conflict).empty()) {
      // A bad expression fails the rule as a whole: the message is in Err and there are no rows to
      // carry a conflict.
      EXPECT_NE(dlg.Err().find("not a valid regular expression"), std::string::npos) << dlg.Err();
      EXPECT_TRUE(dlg.Rows().empty());
    } else {
      ASSERT_FALSE(dlg.Rows().empty());
      EXPECT_TRUE(dlg.Rows()[0].Conflict.starts_with(conflict)) << dlg.Rows()[0].Conflict;
    }
  }
}

TEST_F(BatchRename, NodesAreRenamedInOneStepByTheIdentityTheyWerePlannedFor) {
  put("scenes/a.vnscene", std::string(kBatchScene));
  reopen();
  auto opened = docs_->Open("scenes/a.vnscene");
  ASSERT_TRUE(opened) << opened.error().Text();
  auto* doc = *opened;
  scene::Scene& s = *doc->Scene();
  Dialog dlg(deps());
  const NodeID nodes[] = {node('a'), node('b'), node('c')};
  dlg.OpenNodes(drv_.Ctx(), doc->ID, nodes);
  // {n:03} pads the number to three digits, so the second node, cat, becomes cat_002.
  dlg.Rule().Pattern = "{name}_{n:03}";
  dlg.Changed();
  dlg.Replan();
  ASSERT_TRUE(dlg.CanApply());
  EXPECT_EQ(dlg.Rows()[1].To, "cat_002");
  // The middle node dies between the preview and the rename (as in a running game): the
  // others must not take its planned name.
  s.Destroy(s.Handle(node('b')));
  ASSERT_TRUE(dlg.Apply());
  EXPECT_EQ(s.Name(s.Handle(node('a'))), "bat_001");
  // Numbers are counted again over the nodes still alive: owl was third of three in the preview
  // and is now second, so it gets 002 with its own name in front.
  EXPECT_EQ(s.Name(s.Handle(node('c'))), "owl_002");
  ASSERT_TRUE(doc->History.CanUndo());
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(s.Name(s.Handle(node('a'))), "bat");
  EXPECT_EQ(s.Name(s.Handle(node('c'))), "owl");
}

TEST_F(BatchRename, NothingToRenameLeavesItClosed) {
  Dialog dlg(deps());
  // No asset was put into the project, so this ID resolves to nothing; the empty node span below
  // must end the same way.
  const AssetID unknown[] = {AssetID{9, 9}};
  dlg.OpenAssets(drv_.Ctx(), unknown);
  EXPECT_FALSE(dlg.Active());
  dlg.OpenNodes(drv_.Ctx(), 0, std::span<const NodeID>());
  EXPECT_FALSE(dlg.Active());
}

TEST_F(BatchRename, TheDialogDrawsItsRowsAndEscapeClosesIt) {
  put("assets/a.txt", "x");
  reopen();
  Dialog dlg(deps());
  const AssetID ids[] = {id("assets/a.txt")};
  drv_.Frame([&](ui::core::Context& c) { dlg.OpenAssets(c, ids); });
  drv_.Frame([&](ui::core::Context& c) { dlg.Draw(c); });
  ASSERT_TRUE(dlg.Active());
  // Replan is not called here: opening and drawing are enough to fill the rows.
  ASSERT_EQ(dlg.Rows().size(), 1u);
  EXPECT_EQ(dlg.Rows()[0].To, "a");
  drv_.Key(41);
  // The key press takes effect when the dialog is next drawn, and closing this way leaves the file
  // alone.
  drv_.Frame([&](ui::core::Context& c) { dlg.Draw(c); });
  EXPECT_FALSE(dlg.Active());
  EXPECT_TRUE(exists("assets/a.txt"));
}

}  // namespace
}  // namespace vorn::editor::panels::batchrename
