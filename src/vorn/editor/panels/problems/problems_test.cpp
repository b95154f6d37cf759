/*
 * Tests the problems panel against a stub problem source and a navigation stub that records where
 * it was sent. The fixture draws the panel in a 600 by 400 test window, and each test edits the
 * source's list, draws a frame and then checks the row order, the text dump or the recorded
 * places. A change to the list, the filter or the time shows only after another frame, so the
 * order of edit, frame and check matters.
 */
#include "vorn/editor/panels/problems/problems.hpp"

#include <gtest/gtest.h>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::problems {
namespace {

namespace ids = vorn::core::ids;
namespace ctx = vorn::editor::core::context;

class listSource final : public services::Problems {
 public:
  First FirstError(std::string_view) override { return {}; }
  // The caller's buffer is overwritten with a copy of the test's list. The second value is 1 on
  // every call, even after a test has edited the list.
  std::pair<std::vector<Problem>, uint64_t> ScriptProblems(std::vector<Problem> dst) override {
    dst = items;
    return {std::move(dst), 1};
  }
  std::vector<Problem> items;
};

class recordingNav final : public services::Navigation {
 public:
  void Open(const ctx::Location& l) override { opened.push_back(l); }
  std::vector<ctx::Location> opened;
};

// A non-zero node character is repeated 32 times to form the ID, so 'a' gives an ID of 32 a's. The
// parse result is dereferenced unchecked, so the character must yield a valid ID.
Problem prob(std::string path, int64_t line, std::string code, bool err = true, std::string msg = "bad", char node = 0) {
  Problem p;
  p.Path = std::move(path);
  p.Line = line;
  p.Code = std::move(code);
  p.Error = err;
  p.Message = std::move(msg);
  p.Package = "game";
  if (node) p.Node = *ids::ParseNodeID(std::string(32, node));
  return p;
}

class ProblemsPanel : public ::testing::Test {
 protected:
  std::string frame() {
    return ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv_.Time, true};
      panel_.Draw(f, {0, 0, 600, 400});
    }));
  }
  // A click, then a frame that sees its effect.
  std::string click(float x, float y) {
    drv_.Move(x, y).Press().Release();
    frame();
    return frame();
  }
  // Vertical centre of a list row, with file headers counted as rows: row 3 lies 3.5 row heights
  // below the list top.
  float rowY(int row) { return panel_.ListTop() + drv_.Ctx().Theme.RowHeight * (float(row) + 0.5f); }
  // The rows as one string, a header as path with errors/warnings and a problem as its code, so
  // one comparison checks grouping, order and counts.
  std::string shape() {
    std::string out;
    for (const auto& r : panel_.Rows())
      out += r.File ? "[" + r.Path + " " + std::to_string(r.Errs) + "/" + std::to_string(r.Warns) + "] "
                    : panel_.ViewList()[size_t(r.Index)].Code + " ";
    return out;
  }

  // The two stubs must stay above the panel, which takes their addresses when it is constructed.
  listSource src_;
  recordingNav nav_;
  Panel panel_{&src_, &nav_};
  ui::uitest::Driver drv_{600, 400};
};

TEST_F(ProblemsPanel, GroupsByFileInLineAndNodeOrder) {
  src_.items = {prob("scripts/b.vns", 10, "VNS010"), prob("scripts/b.vns", 2, "VNS002", false),
                prob("scenes/a.vnscene", 0, "SCN002", true, "x", 'b'), prob("scenes/a.vnscene", 0, "SCN001", true, "x", 'a'),
                prob("scripts/b.vns", 2, "VNS003", false)};
  frame();
  EXPECT_EQ(shape(), "[scenes/a.vnscene 2/0] SCN001 SCN002 [scripts/b.vns 1/2] VNS002 VNS003 VNS010 ");
  EXPECT_EQ(where(src_.items[3]), "node aaaaaaaa");
  EXPECT_EQ(where(prob("a", 0, "X")), "");
  Problem lc = prob("a", 4, "X");
  lc.Col = 7;
  EXPECT_EQ(where(lc), "4:7");

  // Collapsing a file keeps its header with the counts, and survives the file going away.
  click(100, rowY(3));
  // Row 3 was the header of b.vns, after the scene's header and its two problems.
  EXPECT_EQ(shape(), "[scenes/a.vnscene 2/0] SCN001 SCN002 [scripts/b.vns 1/2] ");
  auto keep = src_.items;
  // A frame with no problems at all removes both headers, so the collapsed state has to outlive
  // the rows.
  src_.items.resize(0);
  frame();
  src_.items = keep;
  frame();
  EXPECT_EQ(shape(), "[scenes/a.vnscene 2/0] SCN001 SCN002 [scripts/b.vns 1/2] ");
}

TEST_F(ProblemsPanel, FiltersAndEmptyTexts) {
  EXPECT_NE(frame().find("No problems"), std::string::npos);
  src_.items = {prob("scripts/a.vns", 1, "VNS001"), prob("scripts/b.vns", 1, "VNS002", false)};
  src_.items[1].Package = "enemies";
  // The spaces and capitals check that the filter is trimmed and ignores case.
  panel_.Filter() = " ENEMIES ";
  frame();
  EXPECT_EQ(shape(), "[scripts/b.vns 0/1] VNS002 ") << "a package name matches";
  panel_.Filter().clear();
  frame();
  // Both toggles off: nothing matches while the toolbar still counts everything.
  click(20, drv_.Ctx().Theme.Padding + 5);
  const std::string d = click(150, drv_.Ctx().Theme.Padding + 5);
  EXPECT_TRUE(panel_.Rows().empty());
  EXPECT_NE(d.find("No problems match the filter"), std::string::npos);
  EXPECT_NE(d.find("Errors 1"), std::string::npos);
  EXPECT_NE(d.find("Warnings 1"), std::string::npos);
}

TEST_F(ProblemsPanel, ClickOpensThePlaceAndSelectionFollowsTheKey) {
  src_.items = {prob("scripts/a.vns", 0, "VNS001", true, "no line"), prob("scenes/s.vnscene", 0, "SCN001", true, "gone", 'c'),
                prob("scripts/a.vns", 7, "VNS002")};
  src_.items[2].Col = 3;
  frame();
  ASSERT_EQ(shape(), "[scenes/s.vnscene 1/0] SCN001 [scripts/a.vns 2/0] VNS001 VNS002 ");
  // Headers take rows 0 and 2, so row 1 is SCN001, row 3 VNS001 and row 4 VNS002.
  std::string d = click(200, rowY(1));
  ASSERT_EQ(nav_.opened.size(), 1u);
  EXPECT_EQ(nav_.opened[0].Node, *ids::ParseNodeID(std::string(32, 'c')));
  EXPECT_EQ(nav_.opened[0].Line, 0);
  EXPECT_EQ(panel_.Opened, 1);
  ASSERT_NE(panel_.Selected(), nullptr);
  EXPECT_NE(d.find("node cccccccc"), std::string::npos) << "a node in a scene that is not open shows its id";

  click(200, rowY(4));
  ASSERT_EQ(nav_.opened.size(), 2u);
  EXPECT_EQ(nav_.opened[1].Line, 7);
  EXPECT_EQ(nav_.opened[1].Col, 3);
  EXPECT_EQ(nav_.opened[1].Offset, -1);

  d = click(200, rowY(3));
  EXPECT_NE(d.find("scripts/a.vns:   package game"), std::string::npos) << "a script problem without a line";

  // Row 3 was clicked last, so items[0] is the selected problem. Its line is part of what
  // identifies it.
  src_.items[0].Line = 9;  // the selected problem moves: its key is gone
  frame();
  EXPECT_EQ(panel_.Selected(), nullptr);
}

TEST_F(ProblemsPanel, NewProblemsAfterMarkStandOut) {
  src_.items = {prob("a.vns", 1, "VNS001")};
  frame();
  panel_.Mark(drv_.Time);
  drv_.Time += 2;
  src_.items.push_back(prob("a.vns", 2, "VNS002"));
  const std::string tinted = frame();
  // Now four seconds past the mark and two past the problem's arrival. The list is unchanged, so
  // only the tint can make the dumps differ.
  drv_.Time += 2;
  const std::string faded = frame();
  EXPECT_NE(tinted, faded) << "tinted for one more second only";
}

}  // namespace
}  // namespace vorn::editor::panels::problems
