// A pixel test of the workspace: three stand-in panels docked by a preset, drawn through
// the OpenGL 3.3 device on Mesa's software rasteriser (EGL without a display) and compared
// with testdata/three-panel-dock.png (VORN_UPDATE_IMAGES=1 rewrites it).
#include <spng.h>

#include <gtest/gtest.h>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::workspace {
namespace {

using gpu::gl33::testing::GLContext;
namespace render = vorn::render;

// A panel that fills its content with a colour and writes its title.
class Swatch : public Panel {
 public:
  Swatch(std::string id, ui::core::Color c) : id(std::move(id)), colour(c) {}
  void Draw(services::Frame& f, Rect r) override {
    f.UI->Rect(r, colour);
    ui::widgets::Label(*f.UI, id);
  }
  std::string ID() const override { return id; }
  std::string Title() const override { return id; }
  std::string id;
  ui::core::Color colour;
};

TEST(WorkspaceImage, ThreePanelDock) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  auto w = Workspace::New("/nowhere", nullptr);
  StateFiles none;
  none.LoadLayout = none.LoadWorkspaces = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
  w->Files = none;
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("hierarchy", ui::core::Color{0.2f, 0.4f, 0.2f, 1}), SlotLeftTop, "", 0, false, ""}));
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("scene", ui::core::Color{0.2f, 0.2f, 0.5f, 1}), SlotCenter, "", 0, false, ""}));
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("inspector", ui::core::Color{0.5f, 0.3f, 0.2f, 1}), SlotRight, "", 0, false, ""}));
  w->LoadLayout();
  constexpr int64_t W = 320, H = 200;
  const auto px = rig.Shoot(W, H, ui::theme::Default(), [&](ui::core::Context& c) {
    w->Draw(c, nullptr, true, 0, 0, 0, float(W), float(H));
  });
  ASSERT_EQ(px.size(), size_t(W * H * 4));
  render::testing::CompareWithReference("src/vorn/editor/core/workspace/testdata/three-panel-dock.png", W, H, px, 40);
}

}  // namespace
}  // namespace vorn::editor::core::workspace
