// The image viewer's document panel over a texture document with its metadata: warm
// frames with the side column's sections folded allocate nothing (labels come from the
// text cache, the source's problems are found again only when the metadata or the assets
// change, the tick builds no map).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace fs = std::filesystem;
namespace docns = vorn::editor::core::document;

// Warm frames of the panel over one texture document, its side column's sections folded
// or all unfolded (settings rows of every kind, surface channels, preserved entries,
// details): a warm frame allocates nothing either way.
void warmFramesAllocateNothing(bool unfold) {
  const fs::path root = fs::temp_directory_path() /
                        ("vorn-imagepanel-" + std::to_string(::getpid()) + (unfold ? "-open" : "-folded"));
  fs::create_directories(root / "art");
  std::ofstream(root / "art/a.png.meta") << "meta version=1 {\n  id=\"00000000000000070000000000000007\"\n"
                                            "  importer=\"texture\"\n  settings {\n    atlas=\"characters-and-props\"\n"
                                            "    filter=\"nearest\"\n    padding=2\n    custom_entry_kept_by_the_editor=3\n"
                                            "  }\n}\n";
  ui::uitest::Driver drv{900, 1400, 1};
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  docns::Options o;
  o.Root = root.string();
  o.Types = scene::NewTypes(schema::NewRegistry());
  docns::Manager docs(std::move(o));
  ed.Docs = &docs;
  docns::Handler h;
  h.ID = "render2d.image";
  h.Kinds = {"texture"};
  h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditMetadata.Bits)};
  h.Open = [](docns::AssetDocument&) { return vorn::core::errs::Status{}; };
  ASSERT_TRUE(docs.Handlers().Register(std::move(h)));
  docns::AssetRequest req;
  req.Asset = {7, 7};
  req.Path = "art/a.png";
  req.Kind = "texture";
  auto [doc, err] = docs.OpenAsset(req);
  ASSERT_NE(doc, nullptr) << err.Text();
  ASSERT_NE(doc->Metadata, nullptr);
  imagesEditor images;
  images.ctx = &ed;
  images.runner = ed.Background;
  imagePanel panel(&images, doc);
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      panel.Draw(f, {0, 0, 900, 1400});
    });
    images.tick();
  };
  frame();
  imageState* st = images.state(*doc);
  ASSERT_NE(st, nullptr);
  if (unfold)
    for (imageSections& s : st->sections) s = {true, true, true, true};
  drv.Move(200, 300);
  for (int i = 0; i < 10; ++i) frame();
  if (unfold) {
    // The unfolded rows were drawn: the preserved entry and the surface channel fields.
    EXPECT_EQ(st->kept, std::vector<std::string>{"Preserved metadata: custom_entry_kept_by_the_editor = 3"});
    for (const imageChannelRows& k : st->channelRows) EXPECT_TRUE(k.valid);
  }
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u) << (unfold ? "unfolded" : "folded");
  fs::remove_all(root);
}

TEST(ImagePanel, WarmFramesAllocateNothingFolded) { warmFramesAllocateNothing(false); }
TEST(ImagePanel, WarmFramesAllocateNothingUnfolded) { warmFramesAllocateNothing(true); }

}  // namespace
}  // namespace vorn::modules::render2d::editor
