/*
 * Drives the Export panel headlessly through a fake exporter and reads back the text and
 * rectangles it drew. The task queue's Submit callback stores jobs instead of running them, so a
 * test decides when the worker's part happens, and it happens on the test's own thread. One run
 * therefore has three steps: a Tick hands the task over, the stored job calls the exporter, and a
 * second Tick brings the result to the panel. Tests stop between these steps to look at a task
 * that is queued, running or finished but not yet delivered.
 */
#include "vorn/editor/panels/export/export.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace exportpanel_test {

namespace ep = vorn::editor::panels::exportpanel;
namespace services = vorn::editor::core::services;
namespace tk = vorn::editor::core::tasks;
namespace pr = vorn::engine::problems;
namespace errs = vorn::core::errs;

// Without a file the panel shows the bare message; with one it puts the file and a colon in front.
pr::Diagnostic exDiag(pr::Severity s, std::string code, std::string msg, std::string file = {}) {
  pr::Diagnostic d;
  d.Severity = s;
  d.Code = std::move(code);
  d.Message = std::move(msg);
  d.Subject.File = std::move(file);
  return d;
}

// An exporter that answers what the test sets and counts its calls.
class fakeExporter : public services::Exporter {
 public:
  std::vector<pr::Diagnostic> diags;
  // The single "Files" line is the marker tests search for to tell whether the summary was drawn.
  services::ExportReport report{.Out = "/p/build/game-linux", .Lines = {{"Files", "12"}}};
  // Unset means success, because Export tests it as a boolean before it returns the report.
  errs::Error fail;
  int checks = 0, exports = 0, reveals = 0;
  std::function<void()> during{};  // called inside Export, on the worker
  services::ExportRequest last;

  std::vector<pr::Diagnostic> Check(const services::PreparedSnapshot&, std::string_view) override {
    ++checks;
    return diags;
  }
  errs::Result<services::ExportReport> Export(const services::PreparedSnapshot&, const services::ExportRequest& r,
                                              const std::function<void(float, std::string_view)>& progress) override {
    // The count and the request are recorded before the failure check, so a failing export still
    // leaves both for the test to inspect.
    ++exports;
    last = r;
    progress(0.5f, "packaging");
    if (during) during();
    if (fail) return std::unexpected(fail);
    return report;
  }
  std::string Out(std::string_view target, std::string_view) override {
    // "linux" gives "/p/build/game-linux"; "nowhere" gives an empty string and stands for a target
    // without a default folder.
    return target == "nowhere" ? std::string() : "/p/build/game-" + std::string(target);
  }
  services::PreparedSnapshot Prepare() override { return std::make_shared<int>(1); }
  errs::Status Reveal(std::string_view) override {
    ++reveals;
    return {};
  }
  std::vector<std::string> Targets() override { return {"host", "linux", "web"}; }
};

// The panel receives a plain services::Exporter pointer, so the Runner side has to be discovered
// from the object itself. Tests use this class against fakeExporter to see the Run button appear
// and stay away.
class runningExporter final : public fakeExporter, public ep::Runner {
 public:
  int runs = 0;
  errs::Status Run(std::string_view, std::string_view) override {
    ++runs;
    return {};
  }
};

// Searches the layers in order and returns the origin of the first text command equal to the whole
// string, so "Run" does not match a longer label that contains it. The position is zero when
// nothing matches, so check the flag before using it.
std::pair<vorn::core::mathx::Vec2, bool> exDrawn(vorn::ui::draw::List& l, std::string_view text) {
  for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == text) return {{c.rect.X, c.rect.Y}, true};
  return {{}, false};
}

class ExportPanel : public ::testing::Test {
 protected:
  void make(services::Exporter* ex, bool pick = false) {
    ep::Deps d{.Exporter = ex, .Tasks = [this] { return queue.get(); }};
    if (pick) d.PickFolder = [this](std::string start, std::function<void(std::string)> done) {
      picked = start;
      // Answers at once, inside the panel's own call, so the chosen folder is already in place
      // when that frame ends.
      done("/tmp/builds");
    };
    panel = std::make_unique<ep::Panel>(std::move(d));
  }
  vorn::ui::draw::List& frame(float w = 800, float h = 400) {
    // The width and height set just the panel's rectangle; the driver stays at 800 by 400, which
    // lets the layout tests ask for a panel 2000 wide.
    return drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, w, h});
    });
  }
  // Starts what the queue handed to its workers, then delivers the results.
  void work() {
    queue->Tick();
    // The list is taken out before it is run, so a job submitted meanwhile would land in the
    // member and wait for the next round.
    auto run = std::move(jobs);
    jobs.clear();
    for (auto& j : run) j();
    queue->Tick();
  }
  void click(std::string_view text) {
    // Draws first to find where the text is now; the small offset moves the click from the text's
    // corner into the widget. The frame after the click lets the panel react before the test
    // asserts.
    auto [at, found] = exDrawn(frame(), text);
    ASSERT_TRUE(found) << text;
    drv.Click(at.X + 2, at.Y + 4);
    frame();
  }

  // Declared before the queue, whose Submit callback writes here, so it is destroyed after the
  // queue. The panel comes after both and goes first.
  std::vector<std::function<void()>> jobs;
  std::unique_ptr<tk::Queue> queue = tk::Queue::New({.Submit = [this](std::function<void()> fn) { jobs.push_back(std::move(fn)); },
                                                     .Workers = 1});
  std::unique_ptr<ep::Panel> panel;
  std::string picked;
  vorn::ui::uitest::Driver drv{800, 400};
};

TEST_F(ExportPanel, ChecksReportReadinessWarningsAndBlockingErrors) {
  fakeExporter ex;
  make(&ex);
  struct checkCase {
    std::vector<pr::Diagnostic> diags;
    const char* msg;
    const char* header;
  };
  // The third case has one error and three warnings: message and header then count the error
  // alone. It must stay last, since the checks after the loop read the report it leaves behind.
  const checkCase cases[] = {
      {{}, "Ready to export", "Report"},
      {{exDiag(pr::Warning, "W1", "a"), exDiag(pr::Warning, "W2", "b")}, "Ready to export, 2 warnings",
       "Report \u00b7 2 warnings"},
      {{exDiag(pr::Error, "E1", "missing scene", "scenes/a.vnscene"), exDiag(pr::Warning, "W1", "a"),
        exDiag(pr::Warning, "W2", "b"), exDiag(pr::Warning, "W3", "c")},
       "1 problem(s) block the export", "Report \u00b7 1 error"},
  };
  for (const auto& c : cases) {
    ex.diags = c.diags;
    panel->StartCheck();
    EXPECT_TRUE(panel->Running());
    work();
    EXPECT_FALSE(panel->Running());
    EXPECT_EQ(panel->Message(), c.msg);
    auto& l = frame();
    EXPECT_TRUE(exDrawn(l, c.header).second) << c.header;
  }
  auto& l = frame();
  EXPECT_TRUE(exDrawn(l, "scenes/a.vnscene: missing scene").second) << "a diagnostic with a file names it";
  EXPECT_TRUE(exDrawn(l, "E1").second) << "the code stands right";
  EXPECT_FALSE(exDrawn(l, "Open Folder").second);
}

TEST_F(ExportPanel, AFinishedExportOffersTheFolderAndRunOnlyWhereTheExporterCan) {
  for (bool runs : {false, true}) {
    runningExporter rex;
    fakeExporter plain;
    fakeExporter& ex = runs ? static_cast<fakeExporter&>(rex) : plain;
    make(&ex);
    panel->Target = "linux";
    panel->StartExport();
    // The worker has reported half way; its end has not reached the main thread yet.
    queue->Tick();
    // The exchange empties the member first, and the taken list lives until the loop ends. Calling
    // work() here would also deliver the result and skip the half-way state.
    for (auto& j : std::exchange(jobs, {})) j();
    auto& mid = frame();
    EXPECT_TRUE(panel->Running());
    EXPECT_TRUE(exDrawn(mid, "50%  packaging").second) << "the progress row shows the fraction and the stage";
    EXPECT_FALSE(exDrawn(mid, "Open Folder").second);
    queue->Tick();
    EXPECT_EQ(ex.last.Out, "/p/build/game-linux");
    EXPECT_EQ(panel->Message(), "Exported to game-linux");
    auto& l = frame();
    EXPECT_TRUE(exDrawn(l, "Files").second) << "the summary lines";
    EXPECT_TRUE(exDrawn(l, "Open Folder").second);
    EXPECT_EQ(exDrawn(l, "Run").second, runs);
    click("Open Folder");
    EXPECT_EQ(ex.reveals, 1);
    if (runs) {
      click("Run");
      EXPECT_EQ(rex.runs, 1);
    }
    // A check afterwards drops the export report and its buttons.
    panel->StartCheck();
    work();
    auto& after = frame();
    EXPECT_FALSE(exDrawn(after, "Open Folder").second);
    EXPECT_FALSE(exDrawn(after, "Run").second);
  }
}

TEST_F(ExportPanel, AFailedOrBlockedExportShowsNoSummaryAndNoFolder) {
  fakeExporter ex;
  make(&ex);
  ex.fail = errs::New("export.io", "disk full");
  panel->StartExport();
  work();
  EXPECT_EQ(panel->Message(), "Export failed: export.io: disk full");
  auto& l = frame();
  EXPECT_FALSE(exDrawn(l, "Files").second);
  EXPECT_FALSE(exDrawn(l, "Open Folder").second);
  bool errorIcon = false;
  // Finds the status text, not an icon, and compares its red and green with the theme's error
  // colour.
  for (const auto& c : l.Stream(0))
    if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == "Export failed: export.io: disk full")
      errorIcon = c.color.R == drv.Ctx().Theme.Error.R && c.color.G == drv.Ctx().Theme.Error.G;
  EXPECT_TRUE(errorIcon) << "the status is drawn in the error colour";

  // Export returns the error before it looks at the report, so the blocked report is reached only
  // once this is cleared.
  ex.fail = {};
  ex.report.Blocked = true;
  ex.report.Issues = {exDiag(pr::Error, "E1", "no main scene"), exDiag(pr::Error, "E2", "bad icon")};
  panel->StartExport();
  work();
  EXPECT_EQ(panel->Message(), "Export is blocked by 2 problems");
  auto& b = frame();
  EXPECT_FALSE(exDrawn(b, "Files").second);
  EXPECT_TRUE(exDrawn(b, "no main scene").second);
  EXPECT_FALSE(exDrawn(b, "Open Folder").second);
}

TEST_F(ExportPanel, CancelBeforeTheStartAndDuring) {
  fakeExporter ex;
  make(&ex);
  panel->StartCheck();
  // Canceled before any Tick, so the queue has not yet handed the task to a worker.
  panel->Job()->Cancel();
  work();
  EXPECT_EQ(ex.checks, 0) << "a task canceled before it starts never runs";
  EXPECT_EQ(panel->Message(), "Check canceled");

  panel->StartExport();
  EXPECT_EQ(ex.exports, 0);
  // Running: the segments ignore clicks, the cancel button stops the job.
  queue->Tick();
  auto [web, found] = exDrawn(frame(), "Web");
  ASSERT_TRUE(found);
  drv.Click(web.X + 2, web.Y + 4);
  frame();
  // The test never assigned a target, so "host" is the panel's own choice, and the click on "Web"
  // left it alone.
  EXPECT_EQ(panel->Target, "host");
  // Cancels from inside Export, after the job has started. The fake still returns a good report,
  // which shows that dropping it is decided at delivery.
  ex.during = [this] { panel->Job()->Cancel(); };
  auto run = std::move(jobs);
  for (auto& j : run) j();
  queue->Tick();
  EXPECT_EQ(ex.exports, 1) << "a running job runs to its end";
  EXPECT_EQ(panel->Message(), "Export canceled");
  EXPECT_FALSE(panel->Report().has_value()) << "its result is thrown away";
}

TEST_F(ExportPanel, TheLayoutAndTheOutputFolder) {
  fakeExporter ex;
  make(&ex, true);
  const float P = drv.Ctx().Theme.Padding;
  struct layoutCase {
    float w;
    bool line;
    float settings;
  };
  // The settings column takes 55% of the width up to 560: 760 gives 418, and 2000 would give 1100
  // but is capped. Below 760 the one-pixel separator is gone because the columns no longer stand
  // side by side.
  for (const auto& c : {layoutCase{760, true, 418}, layoutCase{759, false, 0}, layoutCase{2000, true, 560}}) {
    auto& l = frame(c.w, 400);
    bool found = false;
    for (const auto& cmd : l.Stream(0))
      if (cmd.kind == vorn::ui::draw::cmdRect && cmd.rect.W == 1 && std::abs(cmd.rect.X - (P + c.settings + P)) < 0.5f)
        found = true;
    EXPECT_EQ(found, c.line) << c.w;
  }
  panel->Target = "linux";
  EXPECT_EQ(panel->Output(), "/p/build/game-linux");
  // The folder button, right of the output box on the third row, starts at the output's
  // parent and takes the chosen folder; the reset button then appears and clears it.
  const float rowH = drv.Ctx().Theme.RowHeight + 4, sw = 440;
  const float boxW = sw - 96 - (rowH + 4);
  const float y = P + 2 * (rowH + 6) + rowH / 2;
  // The last frame drawn was 2000 wide, so the layout is brought back to 800 before a click is
  // aimed at it.
  frame();
  drv.Click(P + 96 + boxW + 4 + rowH / 2, y);
  frame();
  EXPECT_EQ(picked, "/p/build");
  EXPECT_EQ(panel->Out, "/tmp/builds");
  // The reset button exists only after a folder is set, and it narrows the box by another button
  // width. This frame lays out both buttons; the reset is the second one.
  frame();
  drv.Click(P + 96 + (sw - 96 - 2 * (rowH + 4)) + 4 + rowH + 4 + rowH / 2, y);
  frame();
  EXPECT_EQ(panel->Out, "") << "back to the default folder";
  panel->Out = "/tmp/builds";
  EXPECT_EQ(panel->Output(), "/tmp/builds/game-linux");
  panel->Target = "nowhere";
  EXPECT_EQ(panel->Output(), "/tmp/builds") << "an unknown target gives no default folder to join";

  auto& c = drv.Ctx();
  const std::string path = "/home/user/projects/game/build/game-linux";
  const float cw = c.TextSize("x").X;
  EXPECT_EQ(panel->Shown(path, 1000, c), path);
  const std::string tight = panel->Shown(path, cw * 11, c);
  // The ellipsis takes three bytes in UTF-8, so the rest of the result must equal that many bytes
  // from the end of the path.
  EXPECT_EQ(tight, "\u2026" + path.substr(path.size() - (tight.size() - 3)));
  EXPECT_LE(c.TextSize(tight).X, cw * 11);
  EXPECT_EQ(panel->Shown(path, 1, c), "\u2026x") << "too narrow: the ellipsis and the last character";
}

TEST_F(ExportPanel, TheProfileNoteShowsOnlyWhereItFits) {
  fakeExporter ex;
  make(&ex);
  panel->Profile = "release";
  EXPECT_TRUE(exDrawn(frame(1200), "Optimized and stripped, for players.").second);
  EXPECT_FALSE(exDrawn(frame(400), "Optimized and stripped, for players.").second) << "left out, not clipped";
}

}  // namespace exportpanel_test
