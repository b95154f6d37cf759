/*
 * Tests the asset browser against a project on disk: the fixture joins a file service and a
 * pipeline to a panel, replaces the preview service with a fake, and draws through a UI test
 * driver instead of a window. A typical test puts files, reopens the project so the pipeline knows
 * them, and draws one frame so the panel's lists are filled; ids, presses and folder changes come
 * after that. It then calls the panel's steps directly or plays pointer events, and checks the
 * disk, the notices and questions, or the dumped draw list. Time is the driver's, so a test passes
 * the 2 second folder check by setting it forward.
 */
#include "vorn/editor/panels/assets/assets.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::assets {
namespace {

namespace ctxns = vorn::editor::core::context;
namespace fs = std::filesystem;

// Source files as the preview service lists them: the project file at the root.
class fakeThumbs final : public Thumbs {
 public:
  std::vector<AssetInfo> sources;
  // Kept in call order; the delete test compares the whole vector, so the order in which previews
  // are dropped counts too.
  std::vector<AssetID> forgotten;
  int gets = 0, prefetches = 0;
  bool ready = false;  // every thumbnail a picture, or none
  // Hands back the same region either way and lets the flag decide, so flipping ready turns the
  // tiles between pictures and cards without a new panel.
  std::pair<services::TextureRegion, bool> Get(const AssetInfo&) override {
    ++gets;
    return {{1, 0, 0, 1, 1, 64, 64}, ready};
  }
  void Prefetch(const AssetInfo&) override { ++prefetches; }
  std::pair<services::TextureRegion, bool> ByID(AssetID) override { return {{}, false}; }
  std::pair<AssetID, bool> HoverFrame(AssetID, double) override { return {{}, false}; }
  std::string_view Role(AssetID) override { return {}; }
  std::string_view Reason(AssetID) override { return {}; }
  bool RefreshSources() override { return false; }
  std::vector<AssetInfo> SourceFiles() override { return sources; }
  void Forget(AssetID id) override { forgotten.push_back(id); }
  std::vector<std::string> lines;  // every script's card lines
  // Goes by the kind and not the extension, so a test must list its asset as "script" to get
  // lines. The span views this object's vector: reassign the vector between frames, not during
  // one.
  std::span<const std::string> Lines(const AssetInfo& a) override {
    return a.Kind == "script" ? std::span<const std::string>(lines) : std::span<const std::string>();
  }
};

// Deps carries raw pointers, so the fixture owns what the panel uses, and the panel is built late,
// on first use, to let a test prepare the project or put its own panel in place.
class AssetsPanel : public assetops_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    files_ = std::make_unique<core::assetfiles::Files>(&ed_);
    // A made-up id for a row that is no asset of the pipeline. Tests press {7, 7} to select
    // something that can be neither renamed nor reimported.
    thumbs_.sources = {AssetInfo{.ID = {7, 7}, .Path = "project.vorn", .Name = "project.vorn", .Kind = "editor.source"}};
  }
  // What is not set here stays null or empty: without Prefabs node drops are refused. A test that
  // needs more changes the returned value and assigns panel_ itself. The pipeline pointer is the
  // one pipe_ holds at the moment of the call, so a panel built earlier does not follow a later
  // change of pipe_.
  Deps deps() {
    Deps d;
    d.Files = files_.get();
    d.Pipeline = pipe_.get();
    d.Thumbs = &thumbs_;
    d.Notices = &ed_;
    d.Docs = &ed_;
    d.Nav = &ed_;
    d.Inspect = [this](AssetID id) { inspected.push_back(id); };
    return d;
  }
  Panel& panel() {
    if (!panel_) panel_ = std::make_unique<Panel>(deps());
    return *panel_;
  }
  // Sizes the driver and the panel alike, so pointer positions are panel positions. The drag state
  // advances after the panel has drawn, which is why a drop from outside is given more than one
  // frame.
  void frame(float w = 600, float h = 400) {
    drv_.Width = w;
    drv_.Height = h;
    drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, &dnd_, drv_.Time, true};
      panel().Draw(f, {0, 0, w, h});
      dnd_.Frame(c);
    });
  }
  // A view holds indexes into Items, not assets, so it must be read against the list it was made
  // from: a view taken before a refresh may point at other assets afterwards.
  std::vector<std::string> paths(const std::vector<int64_t>& view) {
    std::vector<std::string> out;
    for (int64_t i : view) out.push_back(panel().Items()[size_t(i)].Path);
    return out;
  }
  // Presses a button by its place in the question: for a delete, 0 is Delete and 1 is Cancel.
  // Exactly one question must be waiting. A failed assertion leaves just this helper, and the
  // calling test runs on.
  void answer(int button) {
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    qs[0].Then(button);
  }
  ctxns::AssetPayload payloadOf(const std::string& rel) { return {id(rel), "data", ""}; }

  // Declared before panel_, as is thumbs_: members are destroyed in reverse order, so the panel
  // goes first and does not outlive what its Deps point at.
  std::unique_ptr<core::assetfiles::Files> files_;
  fakeThumbs thumbs_;
  std::unique_ptr<Panel> panel_;
  ui::uitest::Driver drv_{600, 400};
  ui::dnd::State dnd_;
  std::vector<AssetID> inspected;
};

TEST(AssetsNames, ValidNamesStayInTheirFolder) {
  // A leading dot is refused, which covers "." and ".." as well as hidden names, and both slashes
  // are refused, so a typed name cannot lead into another folder. Spaces inside a name are fine.
  for (auto [name, ok] : {std::pair{"villain", true}, {"Level 2", true}, {"", false}, {".", false}, {"..", false},
                          {".hidden", false}, {"a/b", false}, {"a\\b", false}})
    EXPECT_EQ(ValidName(name), ok) << name;
  // The badge is the extension in capitals, with the project's "vn" prefix dropped from the longer
  // ones: ".vnscene" gives SCENE and ".vnart" gives ART, but ".vns" stays VNS, as cutting it would
  // leave a lone S.
  for (auto [path, badge] : {std::pair{"scenes/a.vnscene", "SCENE"}, {"a/b.vnart", "ART"}, {"s/p.vns", "VNS"},
                             {"x.png", "PNG"}, {"sh.glsl", "GLSL"}, {"noext", ""}})
    EXPECT_EQ(BadgeLabel(path), badge) << path;
  // The extension is looked at before the kind and without regard to case: both assets are of kind
  // "texture", yet ".VNART" gets the art icon.
  EXPECT_EQ(AssetIcon(AssetInfo{.Path = "art/hero.VNART", .Kind = "texture"}), "file.art");
  EXPECT_EQ(AssetIcon(AssetInfo{.Path = "art/hero.png", .Kind = "texture"}), "file.texture");
}

TEST_F(AssetsPanel, TheFirstDrawListsFoldersSourcesAndTheAssetsFolder) {
  put("assets/hero.png", "png");
  put("assets/ui/button.png", "png");
  reopen();
  frame();
  auto& p = panel();
  EXPECT_EQ(p.Folder(), "assets");
  ASSERT_FALSE(p.Dirs().empty());
  EXPECT_EQ(p.Dirs().front(), ".") << "the project file's folder comes first";
  // The view holds just the files lying directly in the folder; button.png is reached through the
  // assets/ui folder tile.
  EXPECT_EQ(paths(p.View()), (std::vector<std::string>{"assets/hero.png"}));
  EXPECT_EQ(p.Subdirs(), (std::vector<std::string>{"assets/ui"}));
  EXPECT_EQ(p.DirectoryRefreshes(), 1u);
  // Nothing moved: the lists are not read again within 2 seconds, then the folders are.
  frame();
  EXPECT_EQ(p.DirectoryRefreshes(), 1u);
  // The panel measures the wait with the frame's time, so no sleeping is needed; 2.5 is past the 2
  // seconds.
  drv_.Time = 2.5;
  frame();
  EXPECT_EQ(p.DirectoryRefreshes(), 2u);
}

TEST_F(AssetsPanel, ASearchMatchesWholePathsWithoutCaseAndShowsNoFolders) {
  put("assets/hero.png", "png");
  put("assets/hero/sword.png", "png");
  put("assets/villain.png", "png");
  put("scenes/Hero.vnscene", "scene");
  reopen();
  frame();
  auto& p = panel();
  // Trimmed and without case this is "hero". sword.png matches through its folder's name, and
  // Hero.vnscene matches although it lies outside the folder shown.
  p.SetSearch("  HeRo ");
  frame();
  EXPECT_EQ(paths(p.View()),
            (std::vector<std::string>{"assets/hero.png", "assets/hero/sword.png", "scenes/Hero.vnscene"}));
  EXPECT_TRUE(p.Subdirs().empty());
  p.SetSearch("nothing matches");
  frame();
  EXPECT_TRUE(p.View().empty());
}

// Rows are sorted by the bytes of the whole path. '-' is 0x2D and '/' is 0x2F, so "assets/a-b"
// lands between "assets/a" and its child "assets/a/c": a folder's children need not follow it
// directly.
TEST_F(AssetsPanel, TreeRowsFollowByteOrderAndOpenFolders) {
  for (const char* d : {"assets/a", "assets/a-b", "assets/a/c", "assets/z/deep"}) fs::create_directories(dir_ / d);
  frame();
  auto& p = panel();
  // Expanded hands out the panel's own set, so the insert opens the folder at once, but the rows
  // are worked out from that set and stay as they were until buildRows runs.
  p.Expanded().insert("assets/a");
  p.buildRows();
  std::vector<std::string> got;
  for (const auto& r : p.Rows())
    if (r.Path.starts_with("assets/")) got.push_back(r.Path);
  // "a-b" orders before "a/c"; "assets/z/deep" stays hidden while "assets/z" is closed.
  EXPECT_EQ(got, (std::vector<std::string>{"assets/a", "assets/a-b", "assets/a/c", "assets/z"}));
  // The comparison above has already shown that assets/a is among the rows, so this loop cannot
  // pass by finding nothing.
  for (const auto& r : p.Rows()) {
    if (r.Path == "assets/a") EXPECT_TRUE(r.Has);
  }
}

TEST_F(AssetsPanel, TheCurrentFolderRemovedOutsideFallsBackToAssets) {
  fs::create_directories(dir_ / "assets/gone");
  frame();
  auto& p = panel();
  p.SetFolder("assets/gone");
  fs::remove_all(dir_ / "assets/gone");
  // Moves past the 2 second wait so the next frame reads the folders from disk again; before that
  // the panel has no sign that the folder is gone.
  drv_.Time = 3;
  frame();
  EXPECT_EQ(p.Folder(), "assets");
}

TEST_F(AssetsPanel, PressingSelectsTogglesAndRangesAndASingleReleaseInspects) {
  for (const char* f : {"assets/a.txt", "assets/b.txt", "assets/c.txt", "assets/d.txt"}) put(f, "x");
  reopen();
  frame();
  auto& p = panel();
  const AssetID a = id("assets/a.txt"), b = id("assets/b.txt"), c = id("assets/c.txt"), d = id("assets/d.txt");
  // A plain press sets both the selection and the anchor, and the Shift press below takes the
  // range from that anchor to the pressed asset in the order of the view.
  p.press(b, 0);
  p.press(d, 1);  // Shift: b to d
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{b, c, d}));
  p.press(d, 2);  // Ctrl toggles the active one out and clears it
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{b, c}));
  EXPECT_TRUE(p.Active().IsZero());
  // A press on one of several keeps them for a drag; a release without a drag narrows.
  p.press(b, 0);
  EXPECT_EQ(p.Selection().size(), 2u);
  // The first call is a drag in progress with the button down, the second its release. Having seen
  // the drag, the release leaves both assets selected, where the same release after a plain press
  // narrows to the pressed one.
  p.settle(true, true);
  p.settle(false, false);
  EXPECT_EQ(p.Selection().size(), 2u) << "a drag keeps the selection";
  p.press(b, 0);
  p.settle(false, false);
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{b}));
  ASSERT_FALSE(inspected.empty());
  EXPECT_EQ(inspected.back(), b) << "a data asset alone is inspected";
  // Shift with an anchor the view no longer shows selects the pressed asset alone.
  p.SetSearch("a.txt");
  frame();
  p.press(a, 1);
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{a}));
}

TEST_F(AssetsPanel, WhatAFolderTakes) {
  frame();
  auto& p = panel();
  struct dropCase {
    const char* name;
    ui::dnd::Payload payload;
    const char* target;
    bool ok;
  };
  // Folder cases are decided by comparing paths: "assets/a" already lies in "assets", and a target
  // that is the folder itself or starts with "assets/a/" would put it inside itself. The nodes
  // case fails because deps() gives no prefab service.
  const dropCase cases[] = {
      {"folder onto its parent", {"assets", "", AssetsPayload{{}, {"assets/a"}}}, "assets", false},
      {"folder onto itself", {"assets", "", AssetsPayload{{}, {"assets/a"}}}, "assets/a", false},
      {"folder into its subtree", {"assets", "", AssetsPayload{{}, {"assets/a"}}}, "assets/a/b", false},
      {"folder elsewhere", {"assets", "", AssetsPayload{{}, {"assets/a"}}}, "scenes", true},
      {"outside files", {"files", "", std::vector<std::string>{"/tmp/x.png"}}, "assets", true},
      {"nodes without a prefab service", {"nodes", "", ctxns::NodesPayload{}}, "assets", false},
      {"an unknown kind", {"colour", "", 1}, "assets", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.accepts(c.payload, c.target), c.ok) << c.name;
}

TEST_F(AssetsPanel, AssetsDraggedIntoAFolderMoveAsOneUndoStep) {
  for (const char* f : {"assets/a.txt", "assets/b.txt", "assets/c.txt"}) put(f, "x");
  fs::create_directories(dir_ / "assets/into");
  reopen();
  frame();
  auto& p = panel();
  p.moveInto({payloadOf("assets/a.txt"), payloadOf("assets/b.txt"), payloadOf("assets/c.txt")}, {}, "assets/into");
  for (const char* f : {"assets/into/a.txt", "assets/into/b.txt", "assets/into/c.txt"}) EXPECT_TRUE(exists(f)) << f;
  ASSERT_TRUE(p.CanUndo());
  // One Undo must bring back all three files and leave the log empty; three separate log entries
  // would leave two moves in place.
  ASSERT_TRUE(p.Undo());
  for (const char* f : {"assets/a.txt", "assets/b.txt", "assets/c.txt"}) EXPECT_TRUE(exists(f)) << f;
  EXPECT_FALSE(p.CanUndo());
  // Onto the folder that holds it: nothing happens and nothing is said.
  const size_t notices = ed_.Notices().size();
  p.moveInto({payloadOf("assets/a.txt")}, {}, "assets");
  EXPECT_FALSE(p.CanUndo());
  EXPECT_EQ(ed_.Notices().size(), notices);
}

TEST_F(AssetsPanel, AFolderMovesWithItsAssetsOnceAndTheGridFollowsIt) {
  put("assets/box/a.txt", "x");
  fs::create_directories(dir_ / "assets/box/inner");
  fs::create_directories(dir_ / "assets/shelf");
  reopen();
  frame();
  auto& p = panel();
  p.SetFolder("assets/box/inner");
  // The payload names both the folder and an asset within it, as a mixed selection does. The asset
  // must be skipped: moved by itself it would end at assets/shelf/a.txt. The shown folder lies
  // under the moved one, so its path start changes from assets/box to assets/shelf/box.
  p.moveInto({payloadOf("assets/box/a.txt")}, {"assets/box"}, "assets/shelf");
  EXPECT_TRUE(exists("assets/shelf/box/a.txt"));
  EXPECT_FALSE(exists("assets/shelf/a.txt")) << "the asset went with its folder, not on its own";
  EXPECT_EQ(p.Folder(), "assets/shelf/box/inner");
}

TEST_F(AssetsPanel, RenamesKeepTheExtensionAndRefuseNamesThatLeaveTheFolder) {
  struct renameCase {
    const char* typed;
    const char* want;  // "" for no change
  };
  // The file's own extension is added unless the typed name already ends in it: "villain.png"
  // stays, "villain.jpg" becomes "villain.jpg.png", so a rename cannot change the type. Two spaces
  // trim to an empty name, which counts as no change.
  for (auto [typed, want] : {renameCase{"villain", "assets/villain.png"}, renameCase{"villain.png", "assets/villain.png"},
                             renameCase{"villain.jpg", "assets/villain.jpg.png"}, renameCase{".hidden", ""},
                             renameCase{"../out", ""}, renameCase{"a/b", ""}, renameCase{"  ", ""}}) {
    SCOPED_TRACE(typed);
    put("assets/hero.png", "png");
    reopen();
    // The next call of panel() builds a new one, with the pipeline of this round and no state from
    // the last.
    panel_.reset();
    frame();
    const AssetID hero = id("assets/hero.png");
    panel().commitRename(hero, typed);
    if (std::string(want).empty()) {
      EXPECT_TRUE(exists("assets/hero.png"));
      EXPECT_FALSE(panel().CanUndo());
    } else {
      EXPECT_TRUE(exists(want));
      // The id taken before the rename now leads to the new path, so references by id survive a
      // rename.
      EXPECT_EQ(pipe_->PathOf(hero).first, want);
      // Besides testing the undo, this puts hero.png back, so the removal below works after both
      // outcomes.
      ASSERT_TRUE(panel().Undo());
    }
    fs::remove(dir_ / "assets/hero.png");
    // The .meta file beside the asset goes as well; left behind, it would be found by the next
    // round's new hero.png.
    fs::remove(dir_ / "assets/hero.png.meta");
  }
}

TEST_F(AssetsPanel, StartRenameNeedsOneRenamableAsset) {
  put("assets/a.txt", "x");
  put("assets/b.txt", "x");
  reopen();
  frame();
  auto& p = panel();
  p.press(id("assets/a.txt"), 0);
  p.press(id("assets/b.txt"), 2);
  p.StartRename();
  EXPECT_TRUE(p.Renaming().IsZero()) << "several selected";
  // The project file can be selected like an asset, so it is StartRename that has to refuse it.
  p.press(AssetID{7, 7}, 0);
  p.StartRename();
  EXPECT_TRUE(p.Renaming().IsZero()) << "the project file";
  p.press(id("assets/a.txt"), 0);
  p.StartRename();
  EXPECT_EQ(p.Renaming(), id("assets/a.txt"));
}

TEST_F(AssetsPanel, NewFoldersCountUpAndRenamingTheShownFolderKeepsTheGridOnIt) {
  frame();
  auto& p = panel();
  // The first free name has no number and the next one gets 2. The new folder goes straight into
  // renaming in place, which RenamingDir shows.
  p.newFolder("assets");
  EXPECT_TRUE(fs::is_directory(dir_ / "assets/New Folder"));
  EXPECT_EQ(p.RenamingDir(), "assets/New Folder");
  p.newFolder("assets");
  EXPECT_TRUE(fs::is_directory(dir_ / "assets/New Folder 2"));
  // Outside the asset roots the pipeline refuses.
  const size_t before = ed_.Notices().size();
  p.newFolder(".");
  ASSERT_GT(ed_.Notices().size(), before);
  EXPECT_EQ(ed_.Notices().back().Level, ctxns::LevelError);
  frame();
  p.SetFolder("assets/New Folder");
  p.Expanded().insert("assets/New Folder");
  // The typed name is trimmed before use. Both the shown folder and the set of open folders hold
  // paths, so each has to be carried over to the new name; otherwise the grid would point at a
  // missing folder and the row would close.
  p.commitDirRename("assets/New Folder", " levels ");
  EXPECT_TRUE(fs::is_directory(dir_ / "assets/levels"));
  EXPECT_EQ(p.Folder(), "assets/levels");
  EXPECT_TRUE(p.Expanded().contains("assets/levels"));
}

TEST_F(AssetsPanel, DeleteAsksFirstAndForgetsThePreviews) {
  put("assets/a.txt", "x");
  put("assets/b.txt", "x");
  reopen();
  frame();
  auto& p = panel();
  const AssetID a = id("assets/a.txt"), b = id("assets/b.txt");
  p.press(a, 0);
  p.press(b, 2);
  p.DeleteSelected();
  {
    // The question carries the delete as a callback, so nothing has been touched until Then is
    // called with a button. The block lets go of this question before the next one is asked.
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Title, "Delete assets");
    EXPECT_EQ(qs[0].Message, "Delete 2 assets? Nothing in the project references them.");
    EXPECT_EQ(qs[0].Buttons.front(), "Delete");
    qs[0].Then(1);  // Cancel
  }
  EXPECT_TRUE(exists("assets/a.txt"));
  p.DeleteSelected();
  answer(0);
  EXPECT_FALSE(exists("assets/a.txt"));
  EXPECT_FALSE(exists("assets/b.txt"));
  // Cancel left no trace here: the two ids come from the second, confirmed question alone.
  EXPECT_EQ(thumbs_.forgotten, (std::vector<AssetID>{a, b}));
  EXPECT_FALSE(p.HasSelection());
}

TEST_F(AssetsPanel, DeletingTheShownFolderMovesTheGridToItsParent) {
  put("assets/lvl/a.txt", "x");
  fs::create_directories(dir_ / "assets/lvl/sub");
  fs::create_directories(dir_ / "assets/lvlx");
  reopen();
  frame();
  auto& p = panel();
  // "assets/lvlx" starts with the text "assets/lvl" but is no part of it. Testing for a plain
  // prefix without the slash would move the grid away when assets/lvl is deleted.
  p.SetFolder("assets/lvlx");
  p.deleteDir("assets/lvl");
  {
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    // The count is of files: a.txt is the one, and the empty folder sub is not counted.
    EXPECT_NE(qs[0].Message.find("the 1 file(s)"), std::string::npos) << qs[0].Message;
    qs[0].Then(0);
  }
  EXPECT_FALSE(exists("assets/lvl"));
  EXPECT_EQ(p.Folder(), "assets/lvlx") << "a folder that only shares the name's start is not inside";
  p.SetFolder("assets/lvlx");
  // Now the shown folder itself goes, and the grid moves up to assets, its parent.
  p.deleteDir("assets/lvlx");
  answer(0);
  EXPECT_EQ(p.Folder(), "assets");
}

TEST_F(AssetsPanel, DuplicatesCountUpAndAreSelected) {
  put("assets/hero.png", "png");
  reopen();
  frame();
  auto& p = panel();
  p.press(id("assets/hero.png"), 0);
  ASSERT_TRUE(p.DuplicateSelected());
  EXPECT_TRUE(exists("assets/hero copy.png"));
  frame();
  // The duplicate took over the selection, so the source is pressed again; without this the copy
  // itself would be duplicated.
  p.press(id("assets/hero.png"), 0);
  ASSERT_TRUE(p.DuplicateSelected());
  EXPECT_TRUE(exists("assets/hero copy 2.png"));
  frame();
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{id("assets/hero copy 2.png")}));
}

TEST_F(AssetsPanel, ReimportOfNothingSaysNothing) {
  put("assets/a.txt", "x");
  reopen();
  frame();
  auto& p = panel();
  p.press(AssetID{7, 7}, 0);  // the project file: not an asset
  const size_t before = ed_.Notices().size();
  // Nothing to reimport is a success and not an error, and it must not claim "Reimported" either.
  ASSERT_TRUE(p.ReimportSelected());
  EXPECT_EQ(ed_.Notices().size(), before);
  p.press(id("assets/a.txt"), 0);
  ASSERT_TRUE(p.ReimportSelected());
  EXPECT_EQ(lastNotice(), "Reimported");
}

// A clipboard that offers several types at once, as the window's does: a copied texture
// is both its picture and its file.
class multiClip final : public services::DataClipboard, public platform::clip::MultiWriter {
 public:
  // Keyed by MIME type, with one entry for each form on offer; the plain text is kept apart from
  // them.
  std::map<std::string, std::vector<uint8_t>, std::less<>> items;
  std::string text;
  std::pair<std::vector<uint8_t>, bool> Data(std::string_view type) override {
    auto it = items.find(type);
    if (it == items.end()) return {{}, false};
    return {it->second, true};
  }
  // A single typed write replaces the whole offer, so forms from an earlier copy cannot be pasted
  // along with the new one.
  bool SetData(std::string_view type, std::span<const uint8_t> bytes, std::string_view plain) override {
    items = {{std::string(type), std::vector<uint8_t>(bytes.begin(), bytes.end())}};
    text = plain;
    return true;
  }
  // Drops the typed forms too, so after a plain text copy a paste finds no old files or pictures.
  void SetText(std::string_view t) override {
    items.clear();
    text = t;
  }
  std::string Text() override { return text; }
  bool SetItems(const std::vector<platform::ClipItem>& all) override {
    items.clear();
    for (const auto& it : all) items[it.Mime] = it.Data;
    return true;
  }
};

TEST_F(AssetsPanel, CopyPasteCopiesAndCutPasteMovesOnce) {
  // Swapped in before the first copy, because a copied texture is written in several forms and
  // needs a clipboard that can hold them together.
  ed_.Clipboard = std::make_shared<multiClip>();
  put("assets/hero.png", "png");
  put("assets/ui/hero.png", "png");
  fs::create_directories(dir_ / "assets/other");
  reopen();
  frame();
  auto& p = panel();
  p.press(id("assets/hero.png"), 0);
  ASSERT_TRUE(p.CopySelected());
  ASSERT_TRUE(p.Paste("assets"));
  EXPECT_TRUE(exists("assets/hero copy.png")) << "into its own folder: the duplicate's name";
  frame();
  // The naming depends on the target: in the source's own folder the result is "hero copy", while
  // in another folder where the name is taken it just gets a number, "hero 2".
  ASSERT_TRUE(p.Paste("assets/ui"));
  EXPECT_TRUE(exists("assets/ui/hero 2.png")) << "hero.png is taken there";
  EXPECT_EQ(p.Folder(), "assets/ui");
  frame();
  const AssetID hero = id("assets/hero.png");
  p.press(hero, 0);
  ASSERT_TRUE(p.CutSelected());
  // A cut is pasted as a move, so the asset keeps its id; that is why the selection can be
  // compared with the id taken before the cut.
  ASSERT_TRUE(p.Paste("assets/other"));
  EXPECT_TRUE(exists("assets/other/hero.png"));
  EXPECT_FALSE(exists("assets/hero.png"));
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{hero}));
  // The clipboard now names the new place: a second paste copies.
  frame();
  ASSERT_TRUE(p.Paste("assets"));
  EXPECT_TRUE(exists("assets/other/hero.png"));
  EXPECT_TRUE(exists("assets/hero.png"));
}

TEST_F(AssetsPanel, PastingAProjectFolderNamesItAndPastesTheRest) {
  put("assets/a.txt", "x");
  fs::create_directories(dir_ / "assets/dir");
  fs::create_directories(dir_ / "assets/to");
  reopen();
  frame();
  auto& p = panel();
  // The clipboard holds absolute paths, with the folder first, so the test also shows that a
  // refused entry does not stop the ones after it.
  ASSERT_TRUE(files_->SetClipboardFiles({dir_.path() + "/assets/dir", dir_.path() + "/assets/a.txt"}));
  auto st = p.Paste("assets/to");
  // The paste reports failure although a.txt was pasted: an error here names what was left out and
  // does not mean that nothing happened.
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().ends_with("assets/dir is not an asset, folders are moved by dragging")) << st.error().Text();
  EXPECT_TRUE(exists("assets/to/a.txt"));
  // An empty clipboard only says so.
  ed_.Clipboard->SetText("");
  ASSERT_TRUE(p.Paste("assets"));
  EXPECT_EQ(lastNotice(), "The clipboard has no image or files to paste");
}

TEST_F(AssetsPanel, FilesDroppedFromOutsideAreImportedIntoTheShownFolder) {
  // Lies outside the project, so the panel has to copy the files in; there is nothing in the asset
  // folders to move.
  vorn::vfs::testing::TempDir outside;
  std::ofstream(outside / "one.png") << "png";
  std::ofstream(outside / "two.png") << "png";
  fs::create_directories(dir_ / "assets/ui");
  reopen();
  frame();
  auto& p = panel();
  p.SetFolder("assets/ui");
  frame();
  // Over the empty part of the grid, right of the tree.
  dnd_.External("files", "2 files", std::vector<std::string>{outside.path() + "/one.png", outside.path() + "/two.png"},
                500, 300);
  frame();
  frame();
  EXPECT_TRUE(exists("assets/ui/one.png"));
  EXPECT_TRUE(exists("assets/ui/two.png"));
  EXPECT_EQ(lastNotice(), "Imported 2 file(s) into assets/ui");
  EXPECT_EQ(p.Folder(), "assets/ui");
  // Of several imported files the first one ends up selected.
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{id("assets/ui/one.png")}));
}

// Stands in for the editor as the navigation service, so a test can see which locations were
// opened and how many times.
class recordingNav final : public services::Navigation {
 public:
  std::vector<ctxns::Location> opened;
  void Open(const ctxns::Location& loc) override { opened.push_back(loc); }
};

TEST_F(AssetsPanel, TheGridLaysOutTilesAndADoubleClickOpens) {
  for (const char* f : {"assets/a.txt", "assets/b.txt", "assets/c.txt"}) put(f, "x");
  reopen();
  recordingNav nav;
  Deps d = deps();
  d.Nav = &nav;
  panel_ = std::make_unique<Panel>(std::move(d));
  // 250 wide: the grid alone, 2 columns of 96 (64 + 32).
  frame(250, 300);
  auto& p = panel();
  auto [ta, okA] = p.TileRect(id("assets/a.txt"));
  auto [tc, okC] = p.TileRect(id("assets/c.txt"));
  ASSERT_TRUE(okA && okC);
  // A column is 96 wide and the tile in it 92, with 2 free on either side. 250 holds two whole
  // columns (192), so the third asset starts a new row at the same X.
  EXPECT_EQ(ta.Tile.X, 2);
  EXPECT_EQ(ta.Tile.W, 92);
  EXPECT_EQ(tc.Tile.X, 2) << "the third tile starts the second row";
  EXPECT_GT(tc.Tile.Y, ta.Tile.Y);
  EXPECT_GT(thumbs_.gets, 0);
  drv_.Move(ta.Tile.X + 10, ta.Tile.Y + 10).Press().Release();
  frame(250, 300);
  EXPECT_EQ(p.Selection(), (std::vector<AssetID>{id("assets/a.txt")}));
  // The pointer has not moved, so this second click on the same tile makes the pair a double
  // click; the first one alone selected the tile and opened nothing.
  drv_.Press().Release();
  frame(250, 300);
  ASSERT_EQ(nav.opened.size(), 1u);
  EXPECT_EQ(nav.opened[0].Path, "assets/a.txt");
  EXPECT_EQ(nav.opened[0].Target, ctxns::TargetAsset);
}

// Materials as the material importer lists them.
class materialImporter final : public vorn::asset::pipeline::Importer {
 public:
  vorn::asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnmat"}; }
  std::string ID() const override { return "material"; }
  int64_t Version() const override { return 1; }
  // Passes the source bytes on unchanged as a single artifact. The kind is what counts for the
  // menu test: it makes the asset a material.
  errs::Result<std::shared_ptr<vorn::asset::pipeline::Result>> Import(const vorn::asset::pipeline::ImportContext& ctx) override {
    auto r = std::make_shared<vorn::asset::pipeline::Result>();
    r->Kind = "material";
    r->Artifacts.push_back(vorn::asset::pipeline::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

// "Show on scene object" of a material's menu selects the first node of an open document
// that uses it; with no such document the References panel is asked to list its uses.
TEST_F(AssetsPanel, ShowOnSceneObjectSelectsTheFirstNodeThatUsesTheMaterial) {
  // Must come before reopen(), so that the pipeline has an importer for .vnmat when it meets
  // stone.vnmat.
  ASSERT_TRUE(reg_->Register(std::make_shared<materialImporter>()));
  put("assets/stone.vnmat", "material version=1 {}\n");
  put("scenes/a.vnscene", std::string(edit_fixture::kScene));
  reopen();
  const AssetID stone = id("assets/stone.vnmat");
  ASSERT_FALSE(stone.IsZero());
  auto doc = docs_->Open("scenes/a.vnscene");
  ASSERT_TRUE(doc) << doc.error().Text();
  scene::Scene& sc = *(*doc)->Scene();
  const scene::NodeHandle enemy = sc.Handle(*vorn::core::ids::ParseNodeID(std::string(32, '2')));
  const schema::TypeDescriptor* sprite = sc.Registry()->ByName("stage.Sprite");
  ASSERT_NE(sprite, nullptr);
  // The node uses the material in the open document alone, as the test does not save it; the menu
  // has to find the use there and not in the file.
  ASSERT_TRUE(sc.SetProperty(enemy, sprite->ID, sprite->Field("texture")->ID,
                             schema::Value{.Kind = schema::Kind::AssetRef, .Asset = stone}));
  (*doc)->MarkDirty();
  core::refs::Service refs(ed_);
  recordingNav nav;
  std::vector<AssetID> listed;
  Deps d = deps();
  d.Nav = &nav;
  d.Refs = &refs;
  d.ShowReferences = [&](AssetID a, const std::vector<AssetID>&) { listed.push_back(a); };
  panel_ = std::make_unique<Panel>(std::move(d));
  panel().SetFolder("assets");
  frame();
  // The material's menu, opened on its tile, then its row.
  auto choose = [&] {
    // Looked up on every call, since the tile may be drawn elsewhere by the second use of the
    // menu.
    auto [tile, drawn] = panel().TileRect(stone);
    ASSERT_TRUE(drawn);
    // Button 1 opens the context menu. Press and release go into separate frames, so the panel
    // sees both states.
    drv_.Move(tile.Tile.X + 10, tile.Tile.Y + 10).Press(1);
    frame();
    drv_.Release(1);
    frame();
    std::optional<ui::core::Vec2> at;
    // The menu's layout is not exposed, so the row is found by its text in the draw list, layer by
    // layer, and clicked a few pixels inside its corner.
    const ui::draw::List& l = drv_.Ctx().List();
    for (int layer = 0; layer < ui::draw::kLayers && !at; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == "Show on scene object") at = ui::core::Vec2{cmd.rect.X, cmd.rect.Y};
    ASSERT_TRUE(at) << "the material's row";
    drv_.Move(at->X + 4, at->Y + 4).Press();
    frame();
    drv_.Release();
    frame();
  };
  // A fatal assertion inside the lambda ends just the lambda; this wrapper ends the test with it.
  ASSERT_NO_FATAL_FAILURE(choose());
  ASSERT_EQ(nav.opened.size(), 1u);
  EXPECT_EQ(nav.opened[0].Path, "scenes/a.vnscene");
  EXPECT_EQ(nav.opened[0].Node, sc.ID(enemy));
  EXPECT_EQ(nav.opened[0].Offset, -1);
  EXPECT_TRUE(listed.empty());
  // Used nowhere: its uses are listed instead.
  ASSERT_TRUE(sc.SetProperty(enemy, sprite->ID, sprite->Field("texture")->ID,
                             schema::Value{.Kind = schema::Kind::AssetRef, .Asset = {}}));
  ASSERT_NO_FATAL_FAILURE(choose());
  // Still the one location from the first round: with no node to show, nothing may be opened.
  EXPECT_EQ(nav.opened.size(), 1u);
  EXPECT_EQ(listed, std::vector<AssetID>{stone});
}

// A tile lights as hot only under the pointer, whatever its asset's id: ids whose halves
// fold to the UI's "no widget" identifier, or that differ only in the high word of their
// low half, still give each tile an identifier of its own.
TEST_F(AssetsPanel, OnlyTheTileUnderThePointerLights) {
  // In the last case both ids have 1 in the high half and 5 in the lower 32 bits of the low half;
  // 0x100000005 differs from 5 in bit 32 alone, so an identifier cut to 32 bits would light both
  // tiles.
  struct hotCase {
    const char* name;
    std::vector<AssetID> ids;
    int under;  // the tile the pointer rests on; -1: the pointer is off the panel
  } cases[] = {
      {"low word equals a small high half, pointer away", {{7, 7}, {0x41, 0x41}, {0x42, 9}}, -1},
      {"low word equals a small high half, pointer on one", {{7, 7}, {0x41, 0xabcd000000000041}}, 0},
      {"ids apart only in the low half's high word", {{1, 5}, {1, 0x100000005}}, 0},
  };
  reopen();
  // Pure green, a colour to look for in the dump, where it reads #00ff00ff.
  drv_.Ctx().Theme.WidgetHot = {0, 1, 0, 1};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    panel_.reset();
    auto& p = panel();
    // Lets the new panel do its first refresh before SetList; the other way round, that refresh
    // would replace the made-up list.
    frame();
    std::vector<AssetInfo> list;
    for (size_t i = 0; i < tc.ids.size(); ++i) {
      const std::string path = fmt::format("assets/tile{}.txt", i);
      list.push_back({.ID = tc.ids[i], .Path = path, .Name = path, .Kind = "data"});
    }
    p.SetList(list);
    frame();
    if (tc.under >= 0) {
      const auto [at, shown] = p.TileRect(tc.ids[size_t(tc.under)]);
      ASSERT_TRUE(shown);
      drv_.Move(at.Tile.X + 10, at.Tile.Y + 10);
    } else {
      drv_.Move(-50, -50);
    }
    frame();
    const std::string out = ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, &dnd_, drv_.Time, true};
      p.Draw(f, {0, 0, 600, 400});
    }));
    for (size_t i = 0; i < tc.ids.size(); ++i) {
      const auto [at, shown] = p.TileRect(tc.ids[i]);
      ASSERT_TRUE(shown) << i;
      const Rect t = at.Tile;
      const bool lit = out.find(fmt::format("rect {},{} {}x{} #00ff00ff", t.X, t.Y, t.W, t.H)) != std::string::npos;
      // With under at -1 no index matches, so every tile is expected to be dark.
      EXPECT_EQ(lit, int(i) == tc.under) << "tile " << i << "\n" << out;
    }
  }
}

// The grid keeps what it worked out from the list (the view, the tiles' identifiers and
// flags, their fitted labels, the selected flags): every change that can make any of it
// stale shows in the very next frame.
TEST_F(AssetsPanel, KeptTilesFollowEveryChangeThatCanMakeThemStale) {
  vorn::vfs::testing::TempDir outside;
  std::ofstream(outside / "imported.txt") << "x";
  // Pure red, which selectedLine looks for at the hero tile's place.
  drv_.Ctx().Theme.Selection = {1, 0, 0, 1};
  // Every glyph twice as wide as the test font's: the label is elided sooner.
  auto wide = ui::uitest::TestFont();
  // Covers the printable ASCII characters. The ellipsis lies outside and keeps its width, so the
  // shorter label comes from the letters.
  for (int ch = 32; ch < 127; ++ch) {
    render::text::FontGlyph g = *wide->Glyph(ch);
    g.Advance *= 2;
    wide->SetGlyph(ch, g);
  }
  const render::text::Font* font = nullptr;  // null: the driver's
  const auto cardBg = drv_.Ctx().Theme.CardBg;
  // Each call draws a real frame, so calling it also updates what the grid keeps, and not just the
  // text returned.
  auto dump = [&] {
    return ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      if (font != nullptr) c.PushFont(font);
      services::Frame f{&c, &dnd_, drv_.Time, true};
      panel().Draw(f, {0, 0, 600, 400});
      if (font != nullptr) c.PopFont();
    }));
  };
  // The line of the hero tile's selection highlight.
  auto selectedLine = [&] {
    const Rect t = panel().TileRect(id("assets/hero.txt")).first.Tile;
    return fmt::format("rect {},{} {}x{} #ff0000ff", t.X, t.Y, t.W, t.H);
  };
  // A text in shown must be missing before the change and present after it; one in gone is looked
  // for after it only.
  struct staleCase {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> shown, gone;  // texts and lines the next frame has, and has not
  };
  const std::vector<staleCase> cases = {
      {"rename", [&] { panel().commitRename(id("assets/hero.txt"), "villain"); }, {"\"villain\""}, {"\"hero\""}},
      {"move",
       [&] { panel().moveInto({payloadOf("assets/hero.txt")}, {}, "assets/into"); },
       {},
       {"\"hero\""}},
      {"import", [&] { panel().ImportFiles({outside.path() + "/imported.txt"}, "assets"); }, {"\"imported\""}, {}},
      {"folder made outside",
       [&] {
         fs::create_directories(dir_ / "assets/later");
         // The panel is not told of folders made outside, so the clock has to pass the 2 second
         // wait for the next frame to look.
         drv_.Time += 2.5;
       },
       {"\"later\""},
       {}},
      {"search", [&] { panel().SetSearch("hero"); }, {}, {"\"a_rather_lo…\""}},
      {"tile size", [&] { panel().SetTileSize(96); }, {"\"a_rather_long_as…\""}, {"\"a_rather_lo…\""}},
      {"font", [&] { font = wide.get(); }, {"\"a_rat…\""}, {"\"a_rather_lo…\""}},
      {"theme", [&] { drv_.Ctx().Theme.CardBg = {0, 0, 1, 1}; }, {"#0000ffff"}, {}},
      {"select", [&] { panel().press(id("assets/hero.txt"), 0); }, {"@selected"}, {}},
      {"deselect",
       [&] {
         panel().press(id("assets/hero.txt"), 0);
         // Draws the tile while it is selected, so the selected flag is really kept before the
         // Ctrl press takes the selection away.
         dump();
         panel().press(id("assets/hero.txt"), 2);
       },
       {},
       {"@selected"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Earlier cases rename, move or import files, so each one starts from a folder built anew.
    fs::remove_all(dir_ / "assets");
    put("assets/hero.txt", "x");
    put("assets/a_rather_long_asset_name.txt", "x");
    fs::create_directories(dir_ / "assets/into");
    reopen();
    panel_.reset();
    font = nullptr;
    // The theme belongs to the driver and outlives the panel, so the changed card colour has to be
    // put back by hand.
    drv_.Ctx().Theme.CardBg = cardBg;
    // The first frame works everything out and the second draws from what was kept, so the change
    // meets a warm grid.
    dump();
    const std::string before = dump();
    // Several cases expect this cut label to vanish; had it not been there to begin with, they
    // would prove nothing.
    ASSERT_NE(before.find("\"a_rather_lo…\""), std::string::npos) << before;
    tc.change();
    const std::string after = dump();
    auto has = [&](const std::string& text, const std::string& in) {
      return in.find(text == "@selected" ? selectedLine() : text) != std::string::npos;
    };
    for (const auto& text : tc.shown) {
      EXPECT_FALSE(has(text, before)) << text;
      EXPECT_TRUE(has(text, after)) << text << "\n" << after;
    }
    for (const auto& text : tc.gone) EXPECT_FALSE(has(text, after)) << text << "\n" << after;
  }
}

// A warm frame of a full grid, pictures and cards, allocates nothing, neither while the
// pointer rests on a tile.
TEST_F(AssetsPanel, AWarmFrameOfAFullGridAllocatesNothing) {
  reopen();
  auto& p = panel();
  frame(1400, 900);
  std::vector<AssetInfo> list;
  // Every third entry is a scene and the rest are textures, 40 and 80. The long names make each
  // label go through the fitting.
  for (int i = 0; i < 120; ++i) {
    AssetInfo a;
    a.ID = {uint64_t(i + 1), uint64_t(1000 + i)};
    a.Path = fmt::format("assets/sprite_with_a_long_name_{:03}.{}", i, i % 3 == 0 ? "vnscene" : "png");
    a.Name = a.Path;
    a.Kind = i % 3 == 0 ? "scene" : "texture";
    list.push_back(std::move(a));
  }
  p.SetList(list);
  thumbs_.ready = true;
  const ui::draw::Shapes shapes = ui::draw::cutShapes(
      render::texture::Whole(gpu::Texture{3, 1}, ui::draw::kShapesW, ui::draw::kShapesH));
  drv_.Ctx().SetShapes(&shapes);
  frame(1400, 900);
  const auto [hover, shown] = p.TileRect(list[5].ID);
  ASSERT_TRUE(shown);
  drv_.Move(hover.Tile.X + 10, hover.Tile.Y + 10);
  // Lets the hover take effect and the buffers grow to their working size, so the 20 frames
  // counted below show the steady state.
  for (int i = 0; i < 5; ++i) frame(1400, 900);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 20; ++i) frame(1400, 900);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  // Guards the result above: a grid that drew nothing would allocate nothing too, so at least 100
  // of the 120 tiles must have been drawn.
  int64_t drawn = 0;
  for (const auto& a : list) drawn += p.TileRect(a.ID).second ? 1 : 0;
  EXPECT_GE(drawn, 100);
}

// A receiver in brackets makes a func a method, and its name follows the closing bracket; without
// that bracket nothing is found. Leading spaces are skipped, letters beyond ASCII belong to names,
// and an unknown first word or a keyword without a name gives nothing.
TEST(AssetsCodeCard, TheFirstLineNamesTheDeclaration) {
  namespace hl = code::highlight;
  struct Case {
    const char* line;
    const char* name;  // null: nothing found
    hl::Kind kind;
  } cases[] = {
      {"type Orc {", "Orc", hl::KindType},
      {"  func main() {", "main", hl::KindFunction},
      {"func (o Orc) attack(x int)", "attack", hl::KindMethod},
      {"func (broken", nullptr, hl::KindFunction},
      {"var hp_max = 3", "hp_max", hl::KindLocal},
      {"const \u00c4rger2 = 1", "\u00c4rger2", hl::KindConst},
      {"script Orc {", nullptr, hl::KindPlain},
      {"type", nullptr, hl::KindPlain},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines{c.line};
    auto [decl, found] = FirstDecl(lines);
    EXPECT_EQ(found, c.name != nullptr) << c.line;
    // The declaration has no meaning when nothing was found, so the kind given in those rows is
    // not compared.
    if (c.name == nullptr) continue;
    EXPECT_EQ(decl.Name, c.name) << c.line;
    EXPECT_EQ(decl.Kind, c.kind) << c.line;
  }
  EXPECT_FALSE(FirstDecl({}).second);
}

TEST_F(AssetsPanel, AScriptCardShowsItsCodeAsBarsOnceTheLinesAreRead) {
  put("assets/orc.vns", "x");
  reopen();
  auto& p = panel();
  p.SetTileSize(96);
  frame(250, 300);
  // Takes the panel's own list and changes one kind, because the fake hands out lines for "script"
  // alone. The id and path stay real.
  std::vector<AssetInfo> list = p.Items();
  for (auto& a : list)
    if (a.Path == "assets/orc.vns") a.Kind = "script";
  p.SetList(list);
  // The bars are drawn at alpha 0.8; the declaration name above them in the type colour.
  auto bars = [&](const std::string& dump) {
    size_t n = 0;
    // Counts rectangles by their colour's alpha: 0.8 of 255 is 204, hex cc, and the two digits
    // start 7 places after the '#', past #rrggbb. Stepping at forward by one keeps the search from
    // finding the same line again.
    for (size_t at = 0; (at = dump.find("\nrect ", at)) != std::string::npos; ++at)
      if (dump.compare(dump.find('#', at) + 7, 2, "cc") == 0) ++n;
    return n;
  };
  auto draw = [&] {
    return ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, &dnd_, drv_.Time, true};
      p.Draw(f, {0, 0, 250, 300});
    }));
  };
  // Drawn while no lines are read, as the baseline: subtracting its count removes other rectangles
  // that happen to have the same alpha.
  const std::string without = draw();
  thumbs_.lines = {"type Orc {", "  var hp = 3", "}"};
  const std::string with = draw();
  EXPECT_EQ(without.find("\"Orc\""), std::string::npos);
  EXPECT_NE(with.find("\"Orc\""), std::string::npos) << "a 96 tile shows the declared name";
  // The first line yields the name in place of bars, "  var hp = 3" gives four and "}" the fifth.
  EXPECT_EQ(bars(with) - bars(without), 5u) << "var, hp, =, 3 and } are one bar each";
  EXPECT_EQ(with.find("\"VNS\""), std::string::npos) << "a card with code has no badge";
}

}  // namespace
}  // namespace vorn::editor::panels::assets
