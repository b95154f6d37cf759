// What the editor part's tests share: the type table with the 2D render module's
// components, and the GL rig of the offscreen preview image tests (a UI driver with the
// editor theme and an editor hub over the rig's renderer).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor::r2detest {

// The engine's base types and the 2D render module's, built; null with a test failure.
inline std::shared_ptr<scene::Types> Types() {
  auto t = engine::base::NewTypes();
  EXPECT_TRUE(t) << (t ? "" : t.error().Text());
  if (!t) return nullptr;
  engine::module::Registry r(*t, nullptr);
  EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  EXPECT_TRUE(r.Add(render2d::New()));
  EXPECT_TRUE(r.Build());
  return *t;
}

// An image test's GL rig; skipped without a GL context.
class PreviewRig : public ::testing::Test {
 protected:
  explicit PreviewRig(float w = 200, float h = 300) : drv(w, h, 1) {}
  void SetUp() override {
    if (!gpu::gl33::testing::GLContext::Get()) GTEST_SKIP() << gpu::gl33::testing::GLContext::Reason();
    ASSERT_EQ(rig.Make(), "");
    drv.Ctx().Theme = ui::theme::Editor();
    drv.Ctx().SetFont(rig.font.get());
    ed.UI = &drv.Ctx();
    ed.Renderer = rig.r.get();
  }

  ui::uitest::PixelRig rig;
  ui::uitest::Driver drv;
  vorn::editor::core::context::Editor ed;
};

}  // namespace vorn::modules::render2d::editor::r2detest
