// The channel picker's palette and the images tick: a palette whose field is still drawn
// stays open; one whose field was not drawn since the last tick is closed, so an undrawn
// palette never stays open holding the mouse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace fs = std::filesystem;

TEST(ImageChannelPicker, AnUndrawnPaletteIsClosedByTheTick) {
  const fs::path root = fs::temp_directory_path() / ("vorn-picker-" + std::to_string(::getpid()));
  fs::create_directories(root / "art");
  ui::uitest::Driver drv{640, 480, 1};
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  vorn::editor::core::document::Options o;
  o.Root = root.string();
  o.Types = scene::NewTypes(schema::NewRegistry());
  vorn::editor::core::document::Manager docs(std::move(o));
  ed.Docs = &docs;
  vorn::editor::core::document::AssetRequest req;
  req.Asset = {7, 7};
  req.Path = "art/a.png";
  req.Kind = "texture";
  req.ReadOnly = true;
  auto [doc, err] = docs.OpenAsset(req);
  ASSERT_NE(doc, nullptr) << err.Text();
  doc->Handler = "render2d.image";
  imagesEditor images;
  images.ctx = &ed;
  images.runner = ed.Background;
  auto st = std::make_shared<imageState>(ed.Background);
  doc->View = st;
  images.states[doc->ID] = st.get();

  const std::string rows[] = {"Inherit / discover", "other"};
  const AssetID refs[] = {{}, {1, 2}};
  auto field = [&] {
    st->chooseChannel(drv.Ctx(), "normal", rows, 0, 10, 10, 120, 20, refs, doc->Asset);
  };
  drv.Click(20, 20);
  drv.Frame([&](ui::core::Context&) { field(); });
  ASSERT_EQ(st->pickers.size(), 1u);
  imageChannelPicker& p = *st->pickers.begin()->second;
  ASSERT_TRUE(p.palette->Active());
  images.tick();
  drv.Frame([&](ui::core::Context&) { field(); });
  images.tick();
  EXPECT_TRUE(p.palette->Active()) << "a drawn field keeps its palette";
  drv.Frame([](ui::core::Context&) {});
  images.tick();
  EXPECT_FALSE(p.palette->Active()) << "an undrawn palette is closed";
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
