// A pixel test of the inspector: one node with a component, drawn through the OpenGL 3.3
// device on Mesa's software rasteriser (EGL without a display) and compared with
// testdata/one-node.png (VORN_UPDATE_IMAGES=1 rewrites it).
#include <spng.h>

#include <gtest/gtest.h>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"

namespace {

namespace insp = vorn::editor::panels::inspector;
using vorn::gpu::gl33::testing::GLContext;

class InspectorImage : public clip_fixture::Hub {};

TEST_F(InspectorImage, OneNode) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  vorn::ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  vorn::editor::core::command::Registry cmds;
  vorn::editor::core::clipboard::Env env;
  std::map<std::string, bool, std::less<>> collapsed;
  vorn::ui::dnd::State dnd;
  insp::Panel p;
  p.d.Docs = &ed;
  p.d.Selection = &ed;
  p.d.Commands = &cmds;
  p.d.Notices = &ed;
  p.d.Clip = &env;
  p.d.Collapsed = &collapsed;
  p.reg = std::make_shared<vorn::editor::ext::inspect::Registry>();
  select({'5'});  // Boss: a health and a body
  constexpr int64_t W = 320, H = 420;
  const auto px = rig.Shoot(W, H, vorn::ui::theme::Default(), [&](vorn::ui::core::Context& c) {
    vorn::editor::core::services::Frame f{&c, &dnd, 0, true};
    p.Draw(f, {0, 0, float(W), float(H)});
  });
  ASSERT_EQ(px.size(), size_t(W * H * 4));
  vorn::render::testing::CompareWithReference("src/vorn/editor/panels/inspector/testdata/one-node.png", W, H, px, 40);
}

}  // namespace
