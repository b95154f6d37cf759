#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/panels/scripteditor/fixture_test.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

// An unchanged frame of a focused, analysed code panel (diagnostics, semantic colours,
// hints, guides, minimap, caret) allocates nothing once warm.
TEST(ScriptEditorFrames, AnUnchangedFrameAllocatesNothing) {
  testing::Rig r;
  std::string text = "package game\n\nscript Mover {\n\tvar Speed float = 4.5\n\n";
  text += "\tfunc Turn(angle float, times int) float {\n\t\treturn angle * float(times)\n\t}\n\n";
  text += "\tfunc Update(dt float) {\n";
  for (int i = 0; i < 200; ++i) text += "\t\tif Speed > 1.0 {\n\t\t\tSpeed = Turn(0.5, 3) * dt\n\t\t}\n";
  text += "\t\tmissing = 3\n\t}\n}\n";
  r.write("scripts/player.vns", text);
  r.Open();
  Panel* p = r.Show("scripts/player.vns", 20);
  ASSERT_NE(p, nullptr);
  r.drv.Time += 0.5;
  r.Frames(3);
  ASSERT_TRUE(p->Analysed());
  ASSERT_FALSE(p->Diagnostics().empty());
  r.drv.Ctx().SetFocus(p->FocusID());
  // The pointer rests over the text, so the hover path runs too.
  r.drv.Move(p->Area().X + 200, p->Area().Y + 100);
  const Rect area{0, 0, r.drv.Width, r.drv.Height};
  auto frame = [&] {
    r.drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, r.drv.Time, true};
      p->Draw(f, area);
    });
  };
  // Past the half second after which the hover looks its text up once.
  for (int i = 0; i < 60; ++i) frame();
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  // The counter does see allocations.
  const uint64_t mark = vorn::core::stats::HeapAllocObjects();
  auto probe = std::make_unique<std::string>(100, 'x');
  EXPECT_GT(vorn::core::stats::HeapAllocObjects(), mark);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
