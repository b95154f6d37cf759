#include <gtest/gtest.h>

#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/hover.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/minimap.hpp"
#include "vorn/editor/panels/scripteditor/text.hpp"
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

// The editor's uploader for the minimap, on the pixel rig's renderer and device.
void scriptEditorImageUploads(testing::Rig& r, ui::uitest::PixelRig& rig) {
  r.host->In().d.Upload = [&rig](render::texture::Data& img) {
    return rig.r->Textures().Upload(img, {.Label = "code.minimap"});
  };
  r.host->In().d.Destroy = [&rig](gpu::Texture t) { rig.dev->DestroyTexture(t); };
}

// A panel with the minimap (its picture a texture, as in the editor, with the problem
// bands and ticks, the caret line and the outlined view), rainbow guides, a diagnostic
// wave and parameter-name hints, drawn through the GL device under Mesa and compared
// with its reference picture.
TEST(ScriptEditorImage, PanelWithMinimapGuidesDiagnosticsAndHints) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  testing::Rig r;
  r.write("scripts/player.vns", kShownScript);
  r.Open();
  scriptEditorImageUploads(r, rig);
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
  // The hints were placed on the call's arguments, and the minimap went to a texture.
  ASSERT_FALSE(p->In().text().Inlays().empty());
  ASSERT_FALSE(p->In().minimap().State().tex.IsZero());
  render::testing::CompareWithReference("src/vorn/editor/panels/scripteditor/testdata/panel.png", W, H, px, 40);

  // Without an uploader the strip is drawn as rectangles: the same picture.
  r.host->In().d.Upload = nullptr;
  r.host->In().d.Destroy = nullptr;
  rig.dev->DestroyTexture(p->In().minimap().ReleaseTexture());
  const auto rects = rig.Shoot(W, H, ui::theme::Editor(), [&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, r.drv.Time, true};
    p->Draw(f, {0, 0, float(W), float(H)});
  });
  ASSERT_EQ(rects.size(), px.size());
  ASSERT_TRUE(p->In().minimap().State().tex.IsZero());
  int64_t off = 0;
  int worst = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const int d = std::abs(int(px[i]) - int(rects[i]));
    off += d > 3;
    worst = std::max(worst, d);
  }
  EXPECT_LE(off, 0) << "worst " << worst;
}

// The hover box over a redeclared local: the diagnostic's line in the error colour, its
// note, the help and its fix, a free row, the declaration.
TEST(ScriptEditorImage, HoverBoxOfADiagnosticAndADeclaration) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  testing::Rig r;
  r.write("scripts/player.vns",
          "package game\n\nfunc f() int {\n\tvar count int = 1\n\tvar count int = 2\n\treturn count\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "count int = 2", -12);
  ASSERT_NE(p, nullptr);
  // The hover state the pointer's rest would look up at the caret.
  hoverState h;
  h.off = p->CaretOffset();
  h.done = true;
  std::tie(h.dg, h.hasDiag) = p->In().analysis().DiagAt(h.off);
  ASSERT_TRUE(h.hasDiag);
  auto [fileID, ok] = p->In().analysis().File();
  auto [at, mapped] = p->In().analysis().SnapOffset();
  ASSERT_TRUE(ok && mapped);
  auto info = r.lang->HoverIn(p->In().analysis().Snapshot(), fileID, uint32_t(at));
  ASSERT_TRUE(info);
  h.info = *info;
  h.ok = true;
  constexpr int64_t W = 640, H = 200;
  const auto px = rig.Shoot(W, H, ui::theme::Editor(), [&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, r.drv.Time, true};
    p->Draw(f, {0, 0, float(W), float(H)});
    // Drawn where the box goes for a pointer resting at (0, 0).
    p->In().hover().Show(h);
    p->In().drawPopups(c);
  });
  ASSERT_EQ(px.size(), size_t(W * H * 4));
  const std::string& shown = p->In().hover().State().text;
  EXPECT_NE(shown.find("note: previous declaration (player.vns:4)"), std::string::npos) << shown;
  render::testing::CompareWithReference("src/vorn/editor/panels/scripteditor/testdata/hover.png", W, H, px, 40);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
