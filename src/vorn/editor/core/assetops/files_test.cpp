/*
 * Checks the naming rules and file operations of assetops against a project fixture, comparing
 * what each call returns with the files, pipeline records, open documents and notices it leaves
 * behind. Tests of existing assets put the files first and reopen the project before they ask for
 * ids by path. Refusals are matched by their exact message, so rewording an error in the
 * operations means changing it here too. Several tests also check that a refused call left the
 * files as they were.
 */
#include <gtest/gtest.h>

#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/code/doc.hpp"

namespace {

namespace ops = vorn::editor::core::assetops;
using assetops_fixture::Project;
using edit_fixture::MsgOf;
using vorn::core::ids::AssetID;

TEST(AssetNames, StemAndValidName) {
  struct {
    const char* path;
    // For "assets/.hidden" the whole name counts as the extension, which leaves an empty stem;
    // "b.tar.gz" loses only its last part.
    const char* stem;
  } stems[] = {{"scenes/level 1.vnscene", "level 1"}, {"a/b.tar.gz", "b.tar"}, {"assets/.hidden", ""}, {"x", "x"}};
  for (const auto& c : stems) EXPECT_EQ(ops::Stem(c.path), c.stem) << c.path;
  struct {
    const char* name;
    // The rule is about separators and the first character only, so spaces, Cyrillic letters and a
    // name that already carries an extension pass.
    bool ok;
  } names[] = {{"", false},         {".", false},   {"..", false},       {".git", false}, {"a/b", false},
               {"a\\b", false},     {"level 2", true}, {"уровень", true}, {"x.vnscene", true}};
  for (const auto& c : names) EXPECT_EQ(ops::ValidName(c.name), c.ok) << c.name;
}

using AssetFiles = Project;

TEST_F(AssetFiles, UniqueAndNumberedNamesSkipTakenOnes) {
  EXPECT_EQ(ops::UniqueFile(ed_, "assets", "image", ".png"), "assets/image.png");
  // No reopen is needed after put here, since the name search asks the disk and not the pipeline.
  put("assets/image.png", "x");
  EXPECT_EQ(ops::UniqueFile(ed_, "assets", "image", ".png"), "assets/image 2.png");
  put("assets/image 2.png", "x");
  EXPECT_EQ(ops::UniqueFile(ed_, "assets", "image", ".png"), "assets/image 3.png");
  // An empty folder must not leave a slash in front of the name.
  EXPECT_EQ(ops::UniqueFile(ed_, "", "readme", ".md"), "readme.md");
  put("assets/pasted/pasted.png", "x");
  // The unnumbered "pasted.png" is already there but does not count as number 1, unlike in
  // UniqueFile, where the plain name comes first.
  EXPECT_EQ(ops::NextNumbered(ed_, "assets/pasted", "pasted", "-", ".png"), "assets/pasted/pasted-1.png");
  put("assets/pasted/pasted-1.png", "x");
  EXPECT_EQ(ops::NextNumbered(ed_, "assets/pasted", "pasted", "-", ".png"), "assets/pasted/pasted-2.png");
}

TEST_F(AssetFiles, CreateFileRefusesBadPathsAndLeavesNothingBehind) {
  // The first two differ from their cleaned form, then come a leading slash, a backslash and a
  // folder outside the roots. The bare "assets" fails because a file must lie below a root.
  const char* bad[] = {"assets//a.txt", "./assets/a.txt", "/assets/a.txt", "assets\\a.txt", "other/a.txt", "assets"};
  for (const char* p : bad) {
    auto [id, err] = ops::CreateFile(ed_, p, "x");
    EXPECT_TRUE(id.IsZero()) << p;
    EXPECT_EQ(MsgOf(err), "asset path must be a clean path under assets, scenes, scripts or prefabs") << p;
  }
  // This path passes the checks, so the file is really written and then removed once the pipeline
  // has no id for it. That is why its absence is tested as well.
  auto [none, err] = ops::CreateFile(ed_, "assets/a.unknown", "x");
  EXPECT_TRUE(none.IsZero());
  EXPECT_EQ(MsgOf(err), "assets/a.unknown has no importer or is outside assets, scenes, scripts and prefabs");
  EXPECT_FALSE(exists("assets/a.unknown"));

  // The folder "assets/deep" is not made beforehand, so this also covers creating a file in a
  // folder that is missing.
  auto [id, ok] = ops::CreateFile(ed_, "assets/deep/a.txt", "hello");
  ASSERT_FALSE(ok) << ok.Text();
  EXPECT_EQ(id, this->id("assets/deep/a.txt"));
  EXPECT_TRUE(pipe_->Entry(id).has_value());
  auto [again, taken] = ops::CreateFile(ed_, "assets/deep/a.txt", "x");
  EXPECT_TRUE(again.IsZero());
  EXPECT_EQ(MsgOf(taken), "assets/deep/a.txt already exists");

  // A failed import still created the file: the identity comes back with the error.
  auto [bad2, failed] = ops::CreateFile(ed_, "assets/b.txt", "fail now");
  EXPECT_FALSE(bad2.IsZero());
  // Only the start is compared, because the rest of the text comes from the importer's own error.
  EXPECT_TRUE(failed.Text().starts_with("assets/b.txt was created, but import failed: ")) << failed.Text();
}

TEST_F(AssetFiles, MovedScriptsFollowTheirPackage) {
  put("scripts/enemies/goblin.vns", "// goblins\npackage enemies\n\nscript Goblin {}\n");
  put("scripts/enemies/plain.vns", "script Plain {}\n");
  reopen();
  const AssetID goblin = id("scripts/enemies/goblin.vns");

  // A rename within the same folder keeps the package, so the script is not rewritten and no
  // notice appears.
  ASSERT_TRUE(ops::MoveFile(ed_, goblin, "scripts/enemies/goblin.vns", "scripts/enemies/orc.vns"));
  EXPECT_EQ(read("scripts/enemies/orc.vns"), "// goblins\npackage enemies\n\nscript Goblin {}\n");
  EXPECT_TRUE(ed_.Notices().empty());

  ASSERT_TRUE(ops::MoveFile(ed_, goblin, "scripts/enemies/orc.vns", "scripts/bosses/orc.vns"));
  // Only the clause changes; the comment above it and the script body stay as they were.
  EXPECT_EQ(read("scripts/bosses/orc.vns"), "// goblins\npackage bosses\n\nscript Goblin {}\n");
  EXPECT_EQ(lastNotice(), "orc.vns is now in package bosses (was enemies), fix the imports that used it");
  EXPECT_EQ(docs_->Script("scripts/bosses/orc.vns"), nullptr) << "a script opened for the rewrite is closed again";

  const AssetID plain = id("scripts/enemies/plain.vns");
  ASSERT_TRUE(ops::MoveFile(ed_, plain, "scripts/enemies/plain.vns", "scripts/plain.vns"));
  // The script had no package clause. Moved directly into "scripts", it gets one with the package
  // the project gives that folder, here "game".
  EXPECT_EQ(read("scripts/plain.vns"), "package game\n\nscript Plain {}\n");

  // Equal paths do nothing, even for an unknown asset; a taken target is refused.
  EXPECT_TRUE(ops::MoveFile(ed_, AssetID{}, "scripts/x.vns", "scripts/x.vns"));
  EXPECT_EQ(MsgOf(ops::MoveFile(ed_, plain, "scripts/plain.vns", "scripts/bosses/orc.vns").error()),
            "scripts/bosses/orc.vns already exists");
}

TEST_F(AssetFiles, PackageRewriteOfAnUnsavedScriptKeepsTheUsersText) {
  put("scripts/a/s.vns", "package a\n\nscript S {}\n");
  reopen();
  auto doc = docs_->OpenScript("scripts/a/s.vns");
  ASSERT_TRUE(doc);
  (*doc)->Code->Replace((*doc)->Code->Len(), 0, "// mine\n");
  // The document must be dirty before the move, or setPackage would save it and the test would
  // miss the branch it is meant for.
  ASSERT_TRUE((*doc)->Dirty());

  ASSERT_TRUE(ops::MoveFile(ed_, id("scripts/a/s.vns"), "scripts/a/s.vns", "scripts/b/s.vns"));
  auto* moved = docs_->Script("scripts/b/s.vns");
  ASSERT_NE(moved, nullptr);
  // The new clause and the user's line are both in the buffer, while the file on disk moved with
  // its old text. The two differ until the user saves.
  EXPECT_EQ(moved->Code->Bytes(), "package b\n\nscript S {}\n// mine\n");
  EXPECT_TRUE(moved->Dirty());
  EXPECT_EQ(read("scripts/b/s.vns"), "package a\n\nscript S {}\n") << "unsaved text is never written unasked";
}

TEST_F(AssetFiles, FolderMovesRetargetScriptsAndRefuseMovingIntoThemselves) {
  put("assets/a/x.txt", "x");
  put("scripts/old/s.vns", "package old\n");
  reopen();
  EXPECT_EQ(MsgOf(ops::detail::moveDir(ed_, "assets/a", "assets/a/b").error()), "cannot move assets/a into itself");
  // "assets/ab" begins with the same letters as "assets/a" but does not lie inside it, so this
  // move has to succeed.
  ASSERT_TRUE(ops::detail::moveDir(ed_, "assets/a", "assets/ab"));
  EXPECT_TRUE(exists("assets/ab/x.txt"));
  ASSERT_TRUE(ops::detail::moveDir(ed_, "scripts/old", "scripts/new"));
  EXPECT_EQ(read("scripts/new/s.vns"), "package new\n");
}

TEST_F(AssetFiles, DeleteDirChecksBeforeDeletingAnything) {
  put("assets/lvl/a.txt", "a");
  put("assets/lvl/deep/deeper/b.txt", "b");
  put("assets/keep/c.txt", "c");
  put("assets/keep/notes.md", "not an asset");
  reopen();

  EXPECT_EQ(MsgOf(ops::DeleteDir(ed_, "assets").error()), "the source root assets cannot be deleted");
  EXPECT_TRUE(exists("assets/lvl/a.txt"));
  // The stray file is found before the first deletion, which is why c.txt beside it must survive.
  EXPECT_EQ(MsgOf(ops::DeleteDir(ed_, "assets/keep").error()),
            "cannot delete assets/keep: assets/keep/notes.md is not an asset");
  EXPECT_TRUE(exists("assets/keep/c.txt")) << "a folder that cannot go keeps its assets";
  EXPECT_FALSE(ops::DeleteDir(ed_, "assets/none"));

  // The id is taken while the file still exists, because the checks after the deletion need it and
  // the path no longer leads to it.
  const AssetID a = id("assets/lvl/a.txt");
  ASSERT_TRUE(ops::DeleteDir(ed_, "assets/lvl"));
  // The nested "deep/deeper" makes this depend on the order of removal, deepest folder first.
  EXPECT_FALSE(exists("assets/lvl"));
  EXPECT_FALSE(pipe_->PathOf(a).second);
  // Deleting ends the link from id to path, but the pipeline still keeps a record under the old
  // id.
  EXPECT_TRUE(pipe_->Grave(a).has_value());
}

TEST_F(AssetFiles, DeleteAndDuplicate) {
  put("assets/hero.txt", "hero");
  reopen();
  auto [copy, err] = ops::Duplicate(ed_, id("assets/hero.txt"));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(pipe_->PathOf(copy).first, "assets/hero copy.txt");
  const AssetID both[] = {copy, id("assets/hero.txt")};
  ASSERT_TRUE(ops::Delete(ed_, both));
  EXPECT_FALSE(exists("assets/hero.txt"));
  EXPECT_FALSE(exists("assets/hero copy.txt"));
  // The same ids are used again on purpose: the first is already gone, so the call stops there
  // with an error.
  EXPECT_FALSE(ops::Delete(ed_, both)) << "unknown assets are refused by the pipeline";
}

}  // namespace
