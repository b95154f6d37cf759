/*
 * Drives the panel against real bundle folders in a temporary directory, with a recording
 * navigation and a fake clipboard in place of the editor's own. Time is passed in by hand, so the
 * two-second refresh is tested without waiting, and drawn output is checked through a text dump of
 * the frame.
 */
#include "vorn/editor/panels/crashes/crashes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::crashes {
namespace {

namespace fs = std::filesystem;

class recordingNav final : public services::Navigation {
 public:
  void Open(const core::context::Location& l) override { opened.push_back(l); }
  std::vector<core::context::Location> opened;
};

class CrashPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-crashpanel-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why tmpl is a writable array and not a
    // literal pointer.
    root_ = ::mkdtemp(tmpl);
    drv_.Ctx().Clipboard = &clip_;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Without a stack no script.stack is written, and the report then has no script path to open.
  void bundle(const std::string& name, const std::string& kind, const std::string& stack) {
    const fs::path d = root_ / ".vorn/crash" / name;
    fs::create_directories(d);
    std::ofstream(d / "info.vntext") << "crash {\n  kind=\"" << kind << "\"\n  where=\"editor\"\n  message=\"boom\"\n}\n";
    if (!stack.empty()) std::ofstream(d / "script.stack") << stack;
  }
  std::string frame(double now) {
    return ui::uitest::DumpLayer(drv_.Frame([&](ui::core::Context& c) {
                                   services::Frame f{&c, nullptr, now, true};
                                   panel_.Draw(f, {0, 0, 500, 200});
                                 }),
                                 0);
  }
  void click(int row, double now) {
    // ListTop is set only by a draw that found reports, so such a frame must come first. The extra
    // half row aims at the middle: row 1 is pressed 1.5 row heights below the top.
    drv_.Move(100, panel_.ListTop() + drv_.Ctx().Theme.RowHeight * (float(row) + 0.5f)).Press().Release();
    frame(now);
    frame(now);
  }

  fs::path root_;
  recordingNav nav_;
  Panel panel_{"", &nav_};
  ui::uitest::Driver drv_{500, 200};
  ui::uitest::FakeClipboard clip_;
};

TEST_F(CrashPanel, ListsOpensCopiesAndRereadsEveryTwoSeconds) {
  // The temporary folder exists only since SetUp, so the panel is replaced by one with the real
  // root; this also puts its last read time back to the start.
  panel_ = Panel(root_.string(), &nav_);
  EXPECT_NE(frame(0).find("No crash reports in .vorn/crash"), std::string::npos) << "the first draw reads at once";
  bundle("2026-12-01_10-00-00.000", "script", "scripts/player.vns:42 in update\n");
  bundle("2026-12-02_10-00-00.000", "spike", "");
  frame(1.5);
  EXPECT_TRUE(panel_.List().empty()) << "within two seconds the list stays";
  // The last read was at 0, and 2.5 is the first draw more than two seconds later. The clicks at
  // 2.6 and 2.7 then work on this same list.
  const std::string d = frame(2.5);
  ASSERT_EQ(panel_.List().size(), 2u);
  EXPECT_NE(d.find("2 report(s)"), std::string::npos);
  // The later bundle is listed first, so row 0 is the spike without a stack and row 1 the script
  // fault.
  EXPECT_EQ(panel_.List()[0].Kind, "spike");

  click(1, 2.6);
  ASSERT_EQ(nav_.opened.size(), 1u);
  EXPECT_EQ(nav_.opened[0].Path, "scripts/player.vns");
  EXPECT_EQ(nav_.opened[0].Line, 42);
  EXPECT_EQ(nav_.opened[0].Col, 1);
  click(0, 2.7);
  EXPECT_EQ(clip_.Value, (root_ / ".vorn/crash/2026-12-02_10-00-00.000").string());
  EXPECT_EQ(nav_.opened.size(), 1u);

  // A spike is drawn in the warning colour, anything else in the error colour.
  const std::string rows = frame(2.8);
  // Draws a letter in the colour and cuts the '#' and the eight characters after it from the dump,
  // so the test need not know how the dump writes colours.
  const auto hex = [&](vorn::core::mathx::Color col) {
    const std::string line = ui::uitest::DumpLayer(drv_.Frame([&](ui::core::Context& c) { c.Text("x", 0, 0, col); }), 0);
    return line.substr(line.find('#'), 9);
  };
  EXPECT_NE(rows.find(hex(drv_.Ctx().Theme.Warn)), std::string::npos);
  EXPECT_NE(rows.find(hex(drv_.Ctx().Theme.Error)), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::crashes
