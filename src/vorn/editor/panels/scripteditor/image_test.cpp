#include <gtest/gtest.h>

#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

using gpu::gl33::testing::GLContext;

inline const char* const kShownScript = R"(package game

// Mover walks and turns.
script Mover {
	var Speed float = 4.5

	func Turn(angle float, times int) float {
		return angle * float(times)
	}

	func Update(dt float) {
		if Speed > 1.0 {
			var a = Turn(0.5, 3)
			if a > 2.0 {
				Speed = (Speed + a) * dt
			}
		}
		missing = 3
	}
}
)";

// A panel with the minimap, rainbow guides, a diagnostic wave and parameter-name hints,
// drawn through the GL device under Mesa and compared with its reference picture.
TEST(ScriptEditorImage, PanelWithMinimapGuidesDiagnosticsAndHints) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  testing::Rig r;
  r.write("scripts/player.vns", kShownScript);
  r.Open();
  Panel* p = r.Show("scripts/player.vns", 14);
  ASSERT_NE(p, nullptr);
  r.drv.Time += 0.5;
  r.Frames(3);
  ASSERT_TRUE(p->Analysed());
  ASSERT_FALSE(p->Diagnostics().empty());
  constexpr int64_t W = 640, H = 330;
  const auto px = rig.Shoot(W, H, ui::theme::Editor(), [&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, r.drv.Time, true};
    p->Draw(f, {0, 0, float(W), float(H)});
  });
  ASSERT_EQ(px.size(), size_t(W * H * 4));
  // The hints were placed on the call's arguments.
  ASSERT_FALSE(p->inlays.empty());
  render::testing::CompareWithReference("src/vorn/editor/panels/scripteditor/testdata/panel.png", W, H, px, 40);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
