/*
 * Exercises the asset file service, and the free functions it forwards to, on a fixture project
 * with a real pipeline. The tests cover the routing of outside files, the clipboard, paths inside
 * the project, the startup scene and the shared undo log. An in-memory clipboard stands in for the
 * desktop's, and its contents are public so that a test can read them or plant its own.
 */
#include "vorn/editor/core/assetfiles/files.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace {

namespace af = vorn::editor::core::assetfiles;
namespace ops = vorn::editor::core::assetops;
namespace ctx = vorn::editor::core::context;
using assetops_fixture::Project;
namespace fs = std::filesystem;
using vorn::core::ids::AssetID;

// A clipboard that keeps every offered type, as a desktop clipboard does.
class Board final : public vorn::editor::core::services::DataClipboard, public vorn::platform::clip::MultiWriter {
 public:
  // The flag tells a type that is absent from one that is present with no bytes.
  std::pair<std::vector<uint8_t>, bool> Data(std::string_view type) override {
    auto it = items.find(std::string(type));
    if (it == items.end()) return {{}, false};
    return {it->second, true};
  }
  // Adds or replaces one type and keeps the others, and an empty plain text leaves the earlier
  // text in place. Tests therefore clear the board by hand between steps.
  bool SetData(std::string_view type, std::span<const uint8_t> bytes, std::string_view plain) override {
    items[std::string(type)] = std::vector<uint8_t>(bytes.begin(), bytes.end());
    if (!plain.empty()) text = plain;
    return true;
  }
  void SetText(std::string_view t) override { text = t; }
  bool SetItems(const std::vector<vorn::platform::ClipItem>& list) override {
    for (const auto& it : list) items[it.Mime] = it.Data;
    return true;
  }
  std::string Text() override { return text; }
  std::map<std::string, std::vector<uint8_t>> items;
  std::string text;
};

using AssetFilesService = Project;

TEST_F(AssetFilesService, OutsideFilesAreRoutedToHandlersAfterThePipeline) {
  vorn::vfs::testing::TempDir outside;
  outside.put("y.txt", "why");
  outside.put("X.ASE", "art");
  outside.put("ask.ase", "art");
  // Neither a handler nor an importer claims this file. It must be skipped silently, without an
  // identity or an error.
  outside.put("notes.md", "skipped");
  const AssetID fromHandler = vorn::core::ids::NewAssetID();
  std::vector<std::string> seen;
  ed_.ExternalFileImports.push_back(ctx::ExternalFileImport{
      .Key = "art", .Extensions = {".ase"}, .Import = [&](std::string_view p, std::string_view folder) {
        seen.push_back(std::string(folder));
        ctx::ExternalFileImport::Result r;
        // One file is answered as awaiting confirmation, so it must not count as imported or as
        // failed.
        if (p.ends_with("ask.ase"))
          r.Pending = true;
        else
          r.ID = fromHandler;
        return r;
      }});
  af::Files files(&ed_);
  const std::vector<std::string> in = {outside / "X.ASE", outside / "y.txt", outside / "ask.ase", outside / "notes.md"};
  auto [ids, err] = files.ImportExternal(in, "assets/in");
  EXPECT_FALSE(err) << err.Text();
  ASSERT_EQ(ids.size(), 2u);
  // X.ASE is first in the input, yet y.txt is first in the result, because the pipeline's files
  // are imported before the handlers run. Four files went in and two identities come out: ask.ase
  // is pending and notes.md was skipped.
  EXPECT_EQ(ids[0], id("assets/in/y.txt"));
  EXPECT_EQ(ids[1], fromHandler);
  // The handler ran for both .ase files, the upper-case one included, and received the folder
  // unchanged each time.
  EXPECT_EQ(seen, (std::vector<std::string>{"assets/in", "assets/in"}));

  // A second copy gets a free name.
  auto [again, err2] = files.ImportExternal(std::vector<std::string>{outside / "y.txt"}, "assets/in");
  ASSERT_FALSE(err2);
  EXPECT_EQ(pipe_->PathOf(again[0]).first, "assets/in/y 2.txt");

  // The folder lies outside the source roots, so the pipeline's only problem is appended to the
  // general text.
  auto [none, bad] = files.ImportExternal(std::vector<std::string>{outside / "y.txt"}, "elsewhere");
  EXPECT_EQ(bad.Text(),
            "Some files could not be imported; any copied files were kept: files can only be imported into assets or "
            "scenes");
  EXPECT_EQ(files.ImportExternal({}, "assets").Err.Text(), "no files selected for import");
}

TEST_F(AssetFilesService, ClipboardExchange) {
  auto board = std::make_shared<Board>();
  ed_.Clipboard = board;
  vorn::format::image::Image img(2, 2);
  auto [png, err] = ops::CreatePNG(ed_, "assets/pic.png", img);
  ASSERT_FALSE(err) << err.Text();
  put("assets/b.txt", "b");
  // The text file was put directly into the project folder, so the project is opened again before
  // its identity is looked up below.
  reopen();

  const AssetID one[] = {png};
  auto paths = ops::CopyAssets(ed_, one);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], dir_ / "assets/pic.png");
  EXPECT_TRUE(board->items.contains("image/png"));
  EXPECT_TRUE(board->items.contains("text/uri-list"));
  const std::string bytes = read("assets/pic.png");
  // A single picture is offered as image data besides the file list, and the data equals the bytes
  // of the file.
  EXPECT_EQ(board->items["image/png"], std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(ops::CanPaste(ed_));

  // The board never drops old types by itself, so a leftover image would spoil the check that two
  // assets are offered without image data.
  board->items.clear();
  const AssetID two[] = {png, id("assets/b.txt")};
  EXPECT_EQ(ops::CopyAssets(ed_, two).size(), 2u);
  EXPECT_FALSE(board->items.contains("image/png"));

  board->items.clear();
  board->text.clear();
  EXPECT_FALSE(ops::CanPaste(ed_));
  // One byte is no readable bitmap, so CanPaste goes by the type on offer and does not decode it.
  board->items["image/bmp"] = {1};
  EXPECT_TRUE(ops::CanPaste(ed_));
}

TEST_F(AssetFilesService, PathsInsideTheProject) {
  struct {
    std::string abs;
    std::string rel;
    bool ok;
  } cases[] = {{dir_.path(), "", false},
               {dir_ / "assets/a.png", "assets/a.png", true},
               {dir_ / "assets/../scenes/./x", "scenes/x", true},
               {dir_.path() + "-other/a.png", "", false},
               {"/", "", false}};
  for (const auto& c : cases) {
    auto [rel, ok] = ops::RelIn(pipe_.get(), c.abs);
    EXPECT_EQ(ok, c.ok) << c.abs;
    EXPECT_EQ(rel, c.rel) << c.abs;
  }
  EXPECT_FALSE(ops::RelIn(nullptr, dir_ / "assets/a.png").second);

  using V = std::vector<std::string>;
  EXPECT_TRUE(ops::SamePaths(V{"b", "a"}, V{"a", "b"}));
  EXPECT_TRUE(ops::SamePaths(V{"a/./b", "c//d"}, V{"c/d", "a/b"}));
  // Repetition counts: two lists of equal length differ here, and below two lists with the same
  // distinct paths differ in length.
  EXPECT_FALSE(ops::SamePaths(V{"a", "a"}, V{"a", "b"}));
  EXPECT_FALSE(ops::SamePaths(V{"a"}, V{"a", "a"}));
}

TEST_F(AssetFilesService, StartupSceneKeepsThePreviousOneWhenSavingFails) {
  const AssetID first = vorn::core::ids::NewAssetID(), second = vorn::core::ids::NewAssetID();
  ops::SetStartup(ed_, first, "scenes/a.vnscene");
  EXPECT_EQ(proj_.MainScene, first);
  EXPECT_EQ(lastNotice(), "Startup scene: scenes/a.vnscene");
  fs::remove(proj_.FilePath());
  fs::create_directories(proj_.FilePath());  // a folder where the file must go: the save fails
  ops::SetStartup(ed_, second, "scenes/b.vnscene");
  // The second scene could not be saved, so the first one is back in memory and the user sees an
  // error notice.
  EXPECT_EQ(proj_.MainScene, first);
  EXPECT_EQ(ed_.Notices().back().Level, ctx::LevelError);
}

TEST_F(AssetFilesService, SharesOneLogAcrossItsOperations) {
  af::Files files(&ed_);
  auto [id, err] = files.CreateFile("assets/a.txt", "a");
  ASSERT_FALSE(err);
  ASSERT_TRUE(files.Apply({ops::FileOp{.ID = id, .From = "assets/a.txt", .To = "assets/b.txt"}}));
  EXPECT_TRUE(files.CanUndo());
  // The first undo moves b.txt back to a.txt and the second removes the created file, which shows
  // that both steps went into one log.
  ASSERT_TRUE(files.Undo());
  ASSERT_TRUE(files.Undo());
  EXPECT_FALSE(exists("assets/a.txt"));
  EXPECT_TRUE(files.CanRedo());
  EXPECT_EQ(files.PackageOf("scripts/ai"), "ai");
  // The fixture's editor has no service for new files and no script editor, so both queries answer
  // false.
  EXPECT_FALSE(files.CanNewScene());
  EXPECT_FALSE(files.ScriptEditor());
  // One redo repeats only the creation and leaves the rename undone. The reimport then succeeds
  // with the old identity, so the file came back as the same asset.
  ASSERT_TRUE(files.Redo());
  EXPECT_TRUE(files.Reimport(id));
}

}  // namespace
