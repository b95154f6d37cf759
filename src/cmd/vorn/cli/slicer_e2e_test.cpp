// The sprite-sheet slicer and the texture import form over a real project: each change is
// one undoable edit of the texture's metadata document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/shell/slicer.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;

// Each test gets its own project, made with the real `new` command and holding one 64x32 sheet
// with a metadata file beside it. The files are on disk before a test opens the editor, so a test
// that needs a different sheet overwrites it first. A fatal failure in the setup keeps the test
// body from running.
class SlicerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    fs::create_directories(root + "/assets");
    format::image::Image img(64, 32);
    // Alpha is 255 in columns 0-19 and 32-51 and 0 elsewhere, so each 32-pixel half holds an
    // opaque block 20 wide followed by a gap of 12.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) img.Set(x, y, {200, 80, 40, uint8_t((x % 32) < 20 ? 255 : 0)});
    const platform::Bytes png = platform::clip::EncodePNG(img);
    std::ofstream(root + "/assets/sheet.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The metadata starts with no frames and empty settings, which is the state the last undo of
    // the slicing test has to get back to.
    std::ofstream(root + "/assets/sheet.png.meta")
        << "meta version=1 {\n  id=\"5ee70000000000000000000000000001\"\n  importer=\"texture\"\n  settings {}\n}\n";
  }
  clitest::Dir d;
  std::string root;
};

TEST_F(SlicerEndToEnd, SlicingWritesFramesAsOneStepAndTheImportFormAsAnother) {
  auto s = clitest::OpenEditor(root, true);
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* slicer = s->App->TextureSlicer();
  ASSERT_NE(slicer, nullptr);
  ASSERT_EQ(ctx->Slicer, slicer) << "the image inspector's slicer is the shell's";
  auto [sheet, known] = ctx->Pipeline->Lookup("assets/sheet.png");
  ASSERT_TRUE(known);
  std::ifstream in(root + "/assets/sheet.png.meta");
  auto meta = asset::ParseSourceMeta(std::string((std::istreambuf_iterator<char>(in)), {}), "assets/sheet.png.meta");
  ASSERT_TRUE(meta);

  // An empty Info means the sheet could be read; the other test relies on the opposite.
  editor::shell::SliceState& st = slicer->Setup(sheet, "assets/sheet.png", *meta);
  EXPECT_TRUE(st.Info.empty()) << st.Info;
  EXPECT_EQ(st.Cell, (std::array<int32_t, 2>{32, 32})) << "the smaller side";
  // The 64x32 sheet under a 32x32 cell gives 64/32 = 2 columns and 32/32 = 1 row, hence two cells.
  const auto cells = st.Plan();
  ASSERT_EQ(cells.size(), 2u);
  ASSERT_TRUE(slicer->ApplySlice(sheet, "assets/sheet.png", meta->Subs, cells));
  auto* doc = s->App->Documents()->AssetDoc(sheet);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->Metadata, nullptr);
  // This text is kept to compare byte for byte after the import settings are undone.
  const std::string sliced = doc->Metadata->Code->Bytes();
  auto after = asset::ParseSourceMeta(sliced, "m");
  ASSERT_TRUE(after) << sliced;
  ASSERT_EQ(after->Subs.size(), 2u);
  EXPECT_EQ(after->Subs[0].Name, "sheet_000");
  // A frame's Rect is x, y, width, height, so the second cell starts at x = 32 in the only row.
  EXPECT_EQ(after->Subs[1].Rect, (std::array<int64_t, 4>{32, 0, 32, 32}));
  EXPECT_EQ(ctx->Notices().back().Text, "Sliced sheet.png into 2 cell(s)");

  // Slicing the same grid again keeps the frames' identities.
  ASSERT_TRUE(slicer->ApplySlice(sheet, "assets/sheet.png", after->Subs, cells));
  auto again = asset::ParseSourceMeta(doc->Metadata->Code->Bytes(), "m");
  ASSERT_TRUE(again);
  // The frames of the first slice were passed in as the existing ones, and the second frame comes
  // back with the same ID.
  EXPECT_EQ(again->Subs[1].ID, after->Subs[1].ID);

  // The import form: one step, a negative padding written as 0.
  editor::shell::ImportForm f = editor::shell::formOf(after->Settings);
  // Filter is an index in the form but an identifier in the metadata: 1 is written as `linear`.
  f.Filter = 1;
  f.Padding = -3;
  ASSERT_TRUE(slicer->ApplyImport(sheet, editor::shell::formSettings(f, after->Settings)));
  auto imported = asset::ParseSourceMeta(doc->Metadata->Code->Bytes(), "m");
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->Settings.Get("filter")->Ident(), "linear");
  EXPECT_EQ(imported->Settings.Get("padding")->Int(), 0);
  // The history holds two steps here, the slice and then the import, so the first undo must land
  // on the sliced text and the second on no frames.
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), sliced) << "the settings were one step; slicing the same grid made none";
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(asset::ParseSourceMeta(doc->Metadata->Code->Bytes(), "m")->Subs.size(), 0u) << "the slice was one step";
  // One redo brings back the slice but not the import settings, so there are two frames for the
  // empty cell list to remove.
  ASSERT_TRUE(doc->Metadata->Code->Redo());
  ASSERT_TRUE(slicer->ApplySlice(sheet, "assets/sheet.png", after->Subs, {}));
  auto removed = asset::ParseSourceMeta(doc->Metadata->Code->Bytes(), "m");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->Subs.empty()) << "Remove Cells empties the frame list";
  EXPECT_EQ(ctx->Notices().back().Text, "Sliced sheet.png into 0 cell(s)");
  s->Close();
}

TEST_F(SlicerEndToEnd, ASheetThatIsNoPngSaysWhyItCannotBeSliced) {
  // The sheet is replaced before the editor opens, while its metadata file stays as the fixture
  // wrote it.
  std::ofstream(root + "/assets/sheet.png", std::ios::binary | std::ios::trunc) << "not a png";
  auto s = clitest::OpenEditor(root, true);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  asset::SourceMeta meta;
  // The ID is written by hand and the metadata is a default one, since this test checks only the
  // message Setup leaves for the file at that path.
  auto& st = s->App->TextureSlicer()->Setup(core::ids::AssetID{5, 1}, "assets/sheet.png", meta);
  EXPECT_FALSE(st.Info.empty());
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
