/*
 * Tests the health panel by drawing it through a UI driver with a fake asset source, then reading
 * both the dumped text and the panel's accessors. One test leaves out the task queue and clicks
 * through the list. The other gives the panel a one-worker queue and holds the export work open
 * with an atomic flag, so the state during a scan can be examined for as long as needed.
 */
#include "vorn/editor/panels/health/health.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::health {
namespace {

namespace ids = vorn::core::ids;

// 250 unused textures and nothing else: one finding with 250 paths.
class manyUnused final : public checks::Source {
 public:
  // Adding 1000 gives the names four digits, t1001 to t1250, so sorting by text keeps the numeric
  // order.
  std::vector<asset::pipeline::AssetInfo> Assets() const override {
    std::vector<asset::pipeline::AssetInfo> out;
    for (uint64_t i = 1; i <= 250; ++i) {
      asset::pipeline::AssetInfo a;
      a.ID = ids::AssetID{9, i};
      a.Path = "textures/t" + std::to_string(1000 + i) + ".png";
      a.Kind = "texture";
      out.push_back(a);
    }
    return out;
  }
  std::optional<asset::Entry> Entry(const ids::AssetID&) const override { return std::nullopt; }
  std::optional<asset::SourceMeta> MetaOf(const ids::AssetID&) const override { return std::nullopt; }
  vorn::core::errs::Result<std::vector<uint8_t>> ReadArtifact(std::string_view) const override {
    return std::unexpected(vorn::core::errs::Plain("none"));
  }
};

class HealthPanel : public ::testing::Test {
 protected:
  std::string frame() {
    return ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv_.Time, true};
      panel_->Draw(f, {0, 0, 600, 400});
    }));
  }
  // Draws twice because the panel builds its lines before it handles a row's click: the first
  // frame toggles the finding, the second has the new line count.
  void click(float x, float y) {
    drv_.Move(x, y).Press().Release();
    frame();
    frame();
  }
  manyUnused src_;
  std::unique_ptr<Panel> panel_;
  ui::uitest::Driver drv_{600, 400};
};

TEST_F(HealthPanel, QuickChecksWithoutAQueueAndOpeningAFinding) {
  int shown = 0;
  // Without Tasks, Run returns after the quick checks. The two missing references and the unused
  // textures give one finding each.
  panel_ = std::make_unique<Panel>(Deps{.Pipeline = &src_, .Missing = [] { return int64_t(2); }, .ShowMissing = [&] { ++shown; }});
  std::string d = frame();
  ASSERT_EQ(panel_->Items().size(), 2u) << "the first draw runs the checks";
  EXPECT_EQ(panel_->Items()[0].Code, "HLT003");
  EXPECT_EQ(panel_->Items()[1].Code, "HLT004");
  EXPECT_EQ(d.find("scanning"), std::string::npos) << "no queue: no scan";
  EXPECT_FALSE(panel_->Scanning());
  EXPECT_EQ(panel_->Lines(), 2u);

  const float R = panel_->RowHeight();
  // Half a row height is the middle of the first line; 1.5 below is the middle of the second.
  click(100, panel_->ListTop() + R / 2);  // the finding without paths does not open
  EXPECT_EQ(panel_->Lines(), 2u);
  click(100, panel_->ListTop() + R * 1.5f);
  EXPECT_EQ(panel_->Lines(), 2u + 200u) << "at most 200 paths of an open finding";
  // Its Resolve… button shows the missing references.
  const float bw = drv_.Ctx().TextSize("Resolve\u2026").X + 16;
  // Aims at the button's middle, with the same width formula as Draw: text width plus 16. The
  // first finding has not moved, because the opened paths are listed below it.
  click(600 - drv_.Ctx().Theme.Padding - bw / 2, panel_->ListTop() + R / 2);
  EXPECT_EQ(shown, 1);
}

TEST_F(HealthPanel, OneBackgroundScanAtATime) {
  auto q = core::tasks::Queue::New(core::tasks::Deps{.Workers = 1});
  std::atomic<bool> go{false};
  panel_ = std::make_unique<Panel>(Deps{.Pipeline = &src_,
                                        .Tasks = [&] { return q.get(); },
                                        .Export = [&]() -> std::function<std::vector<checks::Item>()> {
                                          // The outer function is called during Run on this
                                          // thread. The inner one runs on the worker and waits for
                                          // go, which keeps the scan unfinished.
                                          return [&] {
                                            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                            return std::vector<checks::Item>{{.Code = "EXP001", .Title = "export"}};
                                          };
                                        }});
  // Draw calls Run before it composes the status, so even the first frame mentions the scan.
  EXPECT_NE(frame().find("scanning textures"), std::string::npos);
  EXPECT_TRUE(panel_->Scanning());
  panel_->Run();
  EXPECT_EQ(q->Tasks().size(), 1u) << "a second run starts no second scan";
  go = true;
  // Tick is called on this thread, where the continuation has to run. The limit of 2000 rounds
  // ends the loop if the scan does not finish, and the expectations below then fail.
  for (int i = 0; i < 2000 && q->Busy(); ++i) {
    q->Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(panel_->Scanning());
  // The texture and scene scan finds nothing in this source, so the export item stands alone.
  ASSERT_EQ(panel_->Extra().size(), 1u);
  EXPECT_EQ(panel_->Extra()[0].Code, "EXP001");
  EXPECT_NE(frame().find("EXP001"), std::string::npos);
  // The panel's callbacks refer to locals of this test, while panel_ is a fixture member that
  // would outlive them.
  panel_.reset();
}

}  // namespace
}  // namespace vorn::editor::panels::health
