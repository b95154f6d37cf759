/*
 * Checks the undo list against real scene documents from the project fixture: the order of steps,
 * clicks that seek, refusal during an open edit, and scrolling. The panel gets its history through
 * a callback that reads hist_, so a test switches documents by assigning that pointer. Most checks
 * need a frame first, because the panel refreshes its steps and list position while drawing.
 */
#include "vorn/editor/panels/undohistory/undohistory.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::undohistory {
namespace {

using stage::NodeOf;
namespace ctxns = vorn::editor::core::context;

class UndoHistory : public docs_fixture::Project {
 protected:
  void SetUp() override {
    docs_fixture::Project::SetUp();
    put("scenes/a.vnscene", std::string(edit_fixture::kScene));
    put("scenes/b.vnscene", std::string(edit_fixture::kScene));
    docs_ = make();
    auto d = docs_->Open("scenes/a.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    doc_ = *d;
    panel_ = std::make_unique<Panel>(Deps{.History = [this] { return hist_; }, .Notices = &ed_});
  }
  // The panel goes first because it keeps a pointer to a history that belongs to a document.
  void TearDown() override {
    panel_.reset();
    docs_.reset();
    docs_fixture::Project::TearDown();
  }
  void frame() {
    drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv_.Time, true};
      panel_->Draw(f, {0, 0, 300, 200});
    });
  }
  // Aims at the middle of row i: with rows 24 high, row 3 is 84 below ListTop. This holds for an
  // unscrolled list that has been drawn once. The first frame handles the press and the second
  // draws the result.
  void clickRow(int i) {
    drv_.Move(50, panel_->ListTop() + drv_.Ctx().Theme.RowHeight * (float(i) + 0.5f)).Press().Release();
    frame();
    frame();
  }
  void steps(int n) {
    // Each rename adds one step, so after steps(3) the node is named P2, and seeking to 0 brings
    // back its first name.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(doc_->Props->Rename(nullptr, NodeOf('1'), "P" + std::to_string(i)));
  }

  ui::uitest::Driver drv_{300, 200};
  std::unique_ptr<core::document::Manager> docs_;
  core::document::SceneDocument* doc_ = nullptr;
  core::history::History* hist_ = nullptr;
  ctxns::Editor ed_;
  std::unique_ptr<Panel> panel_;
};

TEST_F(UndoHistory, ListsStepsInOrderAndClicksMoveTheDocument) {
  frame();
  EXPECT_TRUE(panel_->Steps().empty());
  hist_ = &doc_->History;
  frame();
  EXPECT_TRUE(panel_->Steps().empty());
  steps(3);
  // Leaves one step done and two undone, so the click on row 3 has to redo.
  ASSERT_TRUE(doc_->History.Seek(1));
  frame();
  // Redo steps follow the done ones, so the list reads in the order the steps were made.
  EXPECT_EQ(panel_->Steps(), (std::vector<std::string>{"Rename", "Rename", "Rename"}));
  clickRow(3);
  EXPECT_EQ(doc_->History.Cursor(), 3);
  EXPECT_EQ(doc_->Scene()->Name(doc_->Scene()->Handle(NodeOf('1'))), "P2");
  clickRow(0);
  EXPECT_EQ(doc_->History.Cursor(), 0);
  EXPECT_EQ(doc_->Scene()->Name(doc_->Scene()->Handle(NodeOf('1'))), "Player");
}

TEST_F(UndoHistory, AnOpenEditRefusesClicks) {
  hist_ = &doc_->History;
  steps(2);
  // Held open across the click, so that InTransaction makes the panel refuse it; the cursor stays
  // at 2.
  auto tx = doc_->History.Begin("Move");
  frame();
  clickRow(0);
  EXPECT_EQ(doc_->History.Cursor(), 2);
  ASSERT_TRUE(ed_.LastNotice().second);
  EXPECT_EQ(ed_.LastNotice().first.Text, "Finish the current edit first");
  EXPECT_EQ(ed_.LastNotice().first.Level, ctxns::LevelInfo);
  tx->Commit();
}

TEST_F(UndoHistory, AnotherDocumentScrollsBackToTheTopAndANewStepDoesNot) {
  hist_ = &doc_->History;
  steps(20);
  frame();
  drv_.Move(50, 150).Wheel(-10);
  frame();
  const float s = panel_->ScrollOffset();
  ASSERT_GT(s, 0);
  // This changes the version but not the history, the case in which the scroll offset must
  // survive.
  steps(1);
  frame();
  EXPECT_EQ(panel_->ScrollOffset(), s);
  auto other = docs_->Open("scenes/b.vnscene");
  ASSERT_TRUE(other);
  hist_ = &(*other)->History;
  frame();
  EXPECT_EQ(panel_->ScrollOffset(), 0);
}

}  // namespace
}  // namespace vorn::editor::panels::undohistory
