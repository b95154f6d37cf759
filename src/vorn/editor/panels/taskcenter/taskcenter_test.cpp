/*
 * Drives the task panel through a real queue and simulated mouse input, and checks the text dump
 * of each frame. Tasks run on worker threads and wait on a shared atomic flag, so a test decides
 * when they end; settle() then ticks the queue until it is idle. Clicks are aimed by repeating the
 * panel's layout sums, so a change of margins or button order in the panel must be made here too.
 */
#include "vorn/editor/panels/taskcenter/taskcenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::taskcenter {
namespace {

// A queue whose work runs on threads the test releases, its completions on Tick.
class TasksPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    q_ = tasks::Queue::New(tasks::Deps{.Workers = 2});
  }
  // The flag is set before the queue is destroyed, so that a task still waiting in blocking() can
  // leave its loop.
  void TearDown() override {
    release_ = true;
    q_.reset();
  }
  std::string frame(float w = 600, float h = 300) {
    return ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv_.Time, true};
      panel_.Draw(f, {0, 0, w, h});
    }));
  }
  // A task that waits until released or cancelled, reporting half its progress.
  tasks::TaskPtr blocking(std::string title) {
    return q_->Work({.Title = std::move(title), .Kind = "import", .Detail = "textures/a.png"}, [this](tasks::Task& t) {
      t.SetProgress(0.5f);
      while (!release_ && !t.Canceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The work returns success even when it was cancelled; the test below still expects
      // StateCanceled, which therefore can't come from this status.
      return vorn::core::errs::Status{};
    });
  }
  // Gives up after 2000 rounds of at least 1 ms each without reporting it, so a stuck task shows
  // up in the checks that follow and does not hang the test.
  void settle() {
    for (int i = 0; i < 2000 && q_->Busy(); ++i) {
      q_->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::unique_ptr<tasks::Queue> q_;
  std::atomic<bool> release_{false};
  // Starts without a queue because q_ is made in SetUp; each test assigns a new panel that points
  // at it.
  Panel panel_{nullptr};
  ui::uitest::Driver drv_{600, 300};
};

TEST_F(TasksPanel, EmptyQueue) {
  panel_ = Panel(q_.get());
  const std::string d = frame();
  EXPECT_NE(d.find("No background tasks"), std::string::npos);
  EXPECT_EQ(d.find("Cancel All"), std::string::npos);
  EXPECT_EQ(d.find("Clear Finished"), std::string::npos);
}

TEST_F(TasksPanel, CancelARunningTaskThenClearTheFinished) {
  panel_ = Panel(q_.get());
  auto a = blocking("Import hero");
  auto b = blocking("Import tiles");
  // Progress of 0.5 is set from inside the work, so reaching it proves that both tasks have
  // started before the frame is checked.
  for (int i = 0; i < 1000 && (a->Progress() < 0.5f || b->Progress() < 0.5f); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string d = frame();
  EXPECT_NE(d.find("2 running, 0 finished"), std::string::npos) << d;
  EXPECT_NE(d.find("Cancel All"), std::string::npos);
  EXPECT_NE(d.find("import \u00b7 worker"), std::string::npos);

  // The close button of the first row: at the row's right edge.
  const float rowMid = panel_.ListTop() + panel_.RowHeight() / 2;
  // The button is as wide as the row is high and ends at the row's right edge. With rows 28 high
  // it spans 572 to 600, and the pointer lands at 580.
  drv_.Move(600 - 6 - panel_.RowHeight() / 2, rowMid).Press().Release();
  frame();
  EXPECT_TRUE(a->Canceled());
  EXPECT_FALSE(b->Canceled());
  d = frame();
  EXPECT_NE(d.find("Import hero"), std::string::npos) << "a cancelled task keeps its row until the queue ends it";

  release_ = true;
  settle();
  d = frame();
  EXPECT_NE(d.find("0 running, 2 finished"), std::string::npos) << d;
  EXPECT_EQ(d.find("Cancel All"), std::string::npos);
  ASSERT_NE(d.find("Clear Finished"), std::string::npos);
  EXPECT_EQ(a->State(), tasks::StateCanceled);
  EXPECT_EQ(b->State(), tasks::StateDone);
  EXPECT_EQ(stateIcon(*a).Icon, "status.warning");
  EXPECT_EQ(stateIcon(*b).Icon, "status.ok");

  // Clear Finished stands where it would beside Cancel All: find it by its text's place.
  const auto& th = drv_.Ctx().Theme;
  const float cancelW = drv_.Ctx().TextSize("Cancel All").X + 16;
  const float clearW = drv_.Ctx().TextSize("Clear Finished").X + 16;
  const float x = 600 - th.Padding - 4 - cancelW - 4 - clearW / 2;
  // The header is the first row inside the region's padding, so its middle is half a row below
  // that padding.
  drv_.Move(x, th.Padding + th.RowHeight / 2).Press().Release();
  frame();
  EXPECT_TRUE(q_->Recent().empty());
  EXPECT_NE(frame().find("No background tasks"), std::string::npos);
}

TEST_F(TasksPanel, FailedTasksShowTheirErrorFirst) {
  panel_ = Panel(q_.get());
  auto t = q_->Work({.Title = "Bake", .Kind = "light", .Detail = "scenes/a.vnscene"},
                    [](tasks::Task&) -> vorn::core::errs::Status { return std::unexpected(vorn::core::errs::Plain("out of memory")); });
  settle();
  ASSERT_EQ(t->State(), tasks::StateFailed);
  EXPECT_EQ(stateIcon(*t).Icon, "log.error");
  frame();
  drv_.Move(100, panel_.ListTop() + panel_.RowHeight() / 2);
  frame();
  // The tooltip has a delay of 0.5, so a step of 1 in driver time passes it without a real wait.
  drv_.Time += 1;
  frame();
  drv_.Time += 1;
  const std::string later = frame();
  EXPECT_NE(later.find("out of memory"), std::string::npos) << later;
  EXPECT_LT(later.find("out of memory"), later.find("scenes/a.vnscene"));
}

}  // namespace
}  // namespace vorn::editor::panels::taskcenter
