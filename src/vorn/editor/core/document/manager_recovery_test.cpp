/*
 * Runs the manager's recovery copies against a project folder on disk: unsaved scripts, scenes and
 * assets are written out, looked up, read back, cleared or exported. Each test starts from two
 * scenes and one script that match their files, makes a document dirty, then checks both the
 * returned values and what is left on disk. Refusals are compared by their exact message, so
 * rewording an error in the manager breaks these tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;
using edit_fixture::MsgOf;
using stage::NodeOf;

class ManagerRecovery : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    put("scenes/a.vnscene", std::string(edit_fixture::kScene));
    put("scenes/b.vnscene", std::string(edit_fixture::kScene));
    put("scripts/s.vns", "fn s() {}\n");
    m_ = make();
  }
  // Opens the scene and renames one node, which leaves it with unsaved changes. A failing ASSERT
  // in here returns from this helper only; the calling test carries on.
  void dirtyScene(std::string_view path) {
    auto d = m_->Open(path);
    ASSERT_TRUE(d);
    ASSERT_TRUE((*d)->Props->Rename(nullptr, NodeOf('1'), "Changed"));
  }
  std::unique_ptr<Manager> m_;
};

TEST_F(ManagerRecovery, ScriptCopiesRoundTrip) {
  ScriptDocument* s = *m_->OpenScript("scripts/s.vns");
  s->Code->Type("// unsaved\n");
  auto [n, err] = m_->WriteRecovery();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(*m_->HasScriptRecovery("scripts/s.vns"));

  // A second manager with no open documents stands in for a restarted editor: it can learn of the
  // unsaved text only through the copy on disk.
  auto next = make();
  auto found = next->FindScriptRecovery();
  ASSERT_EQ(found.size(), 1u);
  auto restored = next->RestoreScriptRecovery(found[0]);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_TRUE((*restored)->Dirty());  // the copy differs from the file
  EXPECT_EQ((*restored)->Code->Bytes(), "// unsaved\nfn s() {}\n");
  EXPECT_EQ(*next->RestoreScriptRecovery(found[0]), *restored);  // open: returned as it is
  ASSERT_TRUE(next->SaveScript(*restored));  // owned: the save clears it
  EXPECT_FALSE(*next->HasScriptRecovery("scripts/s.vns"));
}

// The queries refuse what names no copy: a path outside the project or not in its cleaned
// form, and the zero asset id.
TEST_F(ManagerRecovery, QueriesRefuseWhatNamesNoCopy) {
  // The first path would clean to "a.vns", inside the project, and is still refused: the query
  // doesn't clean a path for its caller.
  for (const char* bad : {"scripts/../a.vns", "./scripts/s.vns", "../outside.vns", "/etc/passwd", "", "scripts//s.vns"}) {
    auto r = m_->HasScriptRecovery(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Text(), "invalid script recovery path") << bad;
  }
  auto zero = m_->HasAssetRecovery(AssetID{});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Text(), "invalid asset recovery identity");
  // A well-formed path without a copy is an answer of false, not an error.
  EXPECT_EQ(m_->HasScriptRecovery("scripts/s.vns"), false);
}

TEST_F(ManagerRecovery, InMemoryChangesHaveNoRecoveryFormat) {
  ScriptDocument* s = *m_->OpenScript("scripts/s.vns");
  ASSERT_TRUE(s->Code->AttachVolatile());
  // The replacement is made against the revision read in the same call, after the attach.
  ASSERT_TRUE(s->Code->ReplaceVolatile(s->Code->Rev(), std::string("pixels")));
  auto [n, err] = m_->WriteRecovery();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(MsgOf(err), "in-memory structured changes have no recovery format");
  EXPECT_EQ(MsgOf(m_->CheckVolatileSave().error()), "in-memory structured changes cannot be saved as text");
  EXPECT_EQ(MsgOf(m_->SaveAll().error()), "in-memory structured changes cannot be saved as text");
  // The folder exists here, so the refusal comes from the document, which the message names by
  // path.
  EXPECT_EQ(m_->WriteRecoveryCopy(root_.string()).Err.Text(),
            "scripts/s.vns has in-memory changes without a recovery format");
}

TEST_F(ManagerRecovery, ExportIntoAPrivateFolder) {
  EXPECT_EQ(m_->WriteRecoveryCopy("relative/dir").Err.Text(), "choose an existing absolute backup directory");
  const fs::path dest = root_ / "backup";
  fs::create_directories(dest);
  auto none = m_->WriteRecoveryCopy(dest.string());
  EXPECT_EQ(none.Err.Text(), "there are no unsaved documents to export");
  // A refused export leaves no empty folder behind.
  EXPECT_TRUE(fs::is_empty(dest));
  dirtyScene("scenes/a.vnscene");
  dirtyScene("scenes/b.vnscene");
  auto out = m_->WriteRecoveryCopy(dest.string());
  ASSERT_FALSE(out.Err) << out.Err.Text();
  EXPECT_EQ(out.Count, 2);
  int files = 0;
  for (const auto& e : fs::directory_iterator(out.Folder)) files += e.is_regular_file() ? 1 : 0;
  // Two scene copies plus the README make three.
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(fs::exists(fs::path(out.Folder) / "README.txt"));
  // Masking with all keeps only the nine permission bits; they must equal 0700, so group and
  // others get no access.
  EXPECT_EQ(fs::status(out.Folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ManagerRecovery, AssetCopiesFollowTheBinding) {
  Handler image;
  image.ID = "image";
  image.Kinds = {"texture"};
  image.Caps = CapView;
  ASSERT_TRUE(m_->Handlers().Register(image));
  put("art/a.png", "PNG");
  auto d = m_->AcquireAsset({.Asset = stage::Asset('a'), .Path = "art/a.png", .Kind = "texture"});
  ASSERT_TRUE(d);
  // Stays true to the end, so the clears below remove copies while the document still reports
  // unsaved changes.
  bool dirty = true;
  (*d)->Binding.Dirty = [&] { return dirty; };
  (*d)->Binding.Recovery = [] { return vorn::core::errs::Result<std::string>("drawing"); };
  EXPECT_EQ(m_->WriteRecovery().Value, 1);
  EXPECT_TRUE(*m_->HasAssetRecovery(stage::Asset('a')));
  EXPECT_EQ(*m_->ReadAssetRecovery(*d, 100), "drawing");
  // "drawing" is 7 bytes: it fits the limit of 100 above, but 3 gives an error and not a shortened
  // text.
  EXPECT_FALSE(m_->ReadAssetRecovery(*d, 3));  // over the limit
  ASSERT_TRUE(m_->ClearOwnedAssetRecovery(*d));
  EXPECT_FALSE(*m_->HasAssetRecovery(stage::Asset('a')));
  // A foreign copy is left by the owned clear and removed by the explicit one.
  put(".vorn/recovery/asset-" + stage::Asset('a').String() + ".recovery", "foreign");
  // Leaving the foreign copy in place still counts as success, so the status alone doesn't tell
  // whether a copy remains.
  EXPECT_TRUE(m_->ClearOwnedAssetRecovery(*d));
  EXPECT_TRUE(*m_->HasAssetRecovery(stage::Asset('a')));
  ASSERT_TRUE(m_->ClearAssetRecovery(*d));
  EXPECT_FALSE(*m_->HasAssetRecovery(stage::Asset('a')));
  ASSERT_TRUE(m_->ClearAssetRecovery(*d));  // already gone: fine
}

}  // namespace
}  // namespace vorn::editor::core::document
