/*
 * Checks how changes are grouped into lines, and drives a real dialog over a scene document
 * through a UI test driver. The fixture opens the scene, wires the dialog to an editor context and
 * runs frames; the tests then read the document, its history and the last notice. Some steps call
 * Apply directly, without going through the button.
 */
#include "vorn/editor/panels/playdiff/dialog.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::playdiff {
namespace {

using stage::NodeOf;
namespace document = vorn::editor::core::document;

// Before keeps its default, since the tests check only the value written. The node's character
// serves both as its id, through NodeOf, and as its name.
diff::Change change(char node, uint64_t type, uint64_t field, int64_t after, bool checked = true) {
  diff::Change c;
  c.Node = NodeOf(node);
  c.Name = std::string(1, node);
  c.Kind = diff::KindField;
  c.Type = type;
  c.Field = field;
  c.After = {.Kind = schema::Kind::Int32, .I = after};
  c.Checked = checked;
  return c;
}

// Node a returns after b and gets a second heading, which pins the grouping to runs of neighbours.
TEST(PlayDiffLines, ARunOfOneNodeGetsOneHeading) {
  diff::Result r;
  r.Changes = {change('a', 1, 1, 0), change('a', 1, 2, 0), change('b', 1, 1, 0), change('a', 1, 3, 0)};
  const auto lines = Lines(r);
  std::string shape;
  for (const Line& l : lines) shape += l.Header ? "H" + std::to_string(l.Last - l.First) + " " : "c ";
  EXPECT_EQ(shape, "H2 c c H1 c H1 c ");
}

class DialogTest : public docs_fixture::Project {
 protected:
  // The scene file must exist before the manager opens it. The type and field ids come from the
  // scene's own registry, so the tests do not depend on fixed numbers.
  void SetUp() override {
    Project::SetUp();
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
    m_ = make();
    auto d = m_->Open("scenes/main.vnscene");
    ASSERT_TRUE(d);
    doc_ = *d;
    ed_.Docs = m_.get();
    // The member all_ stands in for the stored setting: ShowAll reads it and SetShowAll writes it,
    // so a test can see the choice leave the dialog.
    dialog_ = std::make_unique<Dialog>(
        Deps{.Docs = &ed_, .Notices = &ed_, .ShowAll = [this] { return all_; }, .SetShowAll = [this](bool on) { all_ = on; }});
    sprite_ = doc_->Scene()->Registry()->ByNativeType<stage::Sprite>();
    order_ = sprite_->Field("order")->ID;
  }
  // Taken down in reverse order of SetUp: the dialog reaches the manager through ed_, so it goes
  // first.
  void TearDown() override {
    dialog_.reset();
    m_.reset();
    Project::TearDown();
  }
  void frame(const std::function<void(ui::core::Context&)>& before = {}) {
    drv_.Frame([&](ui::core::Context& c) {
      if (before) before(c);
      dialog_->Draw(c);
    });
  }
  // Opens the dialog over the user's and the full results.
  void open(diff::Result hist, diff::Result full = {}) {
    drv_.Frame([&](ui::core::Context& c) { dialog_->Open(c, doc_->ID, std::move(hist), std::move(full)); });
    frame();
  }
  int64_t orderOf(char node) { return doc_->Props->Get(NodeOf(node), sprite_->ID, order_)->I; }

  ui::uitest::Driver drv_{900, 700};
  std::unique_ptr<document::Manager> m_;
  document::SceneDocument* doc_ = nullptr;
  core::context::Editor ed_;
  std::unique_ptr<Dialog> dialog_;
  const schema::TypeDescriptor* sprite_ = nullptr;
  uint64_t order_ = 0;
  bool all_ = false;
};

TEST_F(DialogTest, ApplyMakesOneStepAndAFailureKeepsTheChanges) {
  diff::Result hist;
  hist.Changes = {change('1', sprite_->ID, order_, 8), change('9', sprite_->ID, order_, 1)};
  open(hist);
  ASSERT_TRUE(dialog_->Active());
  // The change of a node the scene does not have fails: nothing is applied and the
  // dialog, with its list, stays.
  EXPECT_FALSE(dialog_->Apply());
  EXPECT_TRUE(dialog_->Active());
  // Node 1's change could have been applied by itself, so the old value 3 shows that one failing
  // change undoes the whole step.
  EXPECT_EQ(orderOf('1'), 3);
  EXPECT_EQ(doc_->History.Cursor(), 0);
  ASSERT_EQ(dialog_->Shown().Changes.size(), 2u);
  dialog_->Shown().Changes[1].Checked = false;
  EXPECT_TRUE(dialog_->Apply());
  EXPECT_EQ(orderOf('1'), 8);
  EXPECT_EQ(doc_->History.Top().first, "Apply Play Changes");
  EXPECT_EQ(ed_.LastNotice().first.Text, "Applied 1 change(s) from Play, Undo reverts them");
}

// Opening behind another modal must neither take the screen nor lose the results. The key is sent
// in a later frame than the opening, because Draw ignores it in the opening frame.
TEST_F(DialogTest, WaitsForAnotherModalAndEscapeDiscards) {
  const uint64_t other = ui::core::IDOf("other");
  drv_.Frame([&](ui::core::Context& c) { c.OpenModal(other); });
  diff::Result hist;
  hist.Changes = {change('1', sprite_->ID, order_, 8)};
  drv_.Frame([&](ui::core::Context& c) { dialog_->Open(c, doc_->ID, hist, {}); });
  frame();
  EXPECT_TRUE(dialog_->Active());
  EXPECT_FALSE(drv_.Ctx().ModalOpen(dialog_->ModalID()));  // waiting
  frame([&](ui::core::Context& c) { c.CloseModal(); });
  frame();
  EXPECT_TRUE(drv_.Ctx().ModalOpen(dialog_->ModalID()));
  ASSERT_EQ(dialog_->Shown().Changes.size(), 1u);  // the results waited with it
  drv_.Key(41);
  frame();
  EXPECT_FALSE(dialog_->Active());
  EXPECT_EQ(orderOf('1'), 3);
}

TEST_F(DialogTest, ShowAllKeepsEachListsTicksAndTheScenesClose) {
  diff::Result hist, full;
  hist.Changes = {change('1', sprite_->ID, order_, 8)};
  full.Changes = {change('1', sprite_->ID, order_, 8), change('2', sprite_->ID, order_, 5, false)};
  open(hist, full);
  // Unticks the change in the user's list only; its twin in the full list must stay ticked, and
  // the untick must survive the switch there and back.
  dialog_->Shown().Changes[0].Checked = false;
  dialog_->SetShowingAll(true);
  EXPECT_TRUE(all_);
  EXPECT_TRUE(dialog_->Shown().Changes[0].Checked);
  dialog_->SetShowingAll(false);
  EXPECT_FALSE(dialog_->Shown().Changes[0].Checked);
  ASSERT_TRUE(m_->Close(doc_->ID, true));
  // The check for a closed scene comes before the ticks matter, so the notice appears although the
  // one change on show is unticked.
  EXPECT_TRUE(dialog_->Apply());
  EXPECT_EQ(ed_.LastNotice().first.Text, "The scene was closed, the changes are dropped");
}

}  // namespace
}  // namespace vorn::editor::panels::playdiff
