/*
 * Runs the planning and writing functions of edits.hpp on a small project folder and compares the
 * files before and after. The ReplaceRefs tests go from CheckReplace through PlanReplace and Edits
 * to the written documents, their backups and the main scene. The WriteEdits tests use Failing,
 * which plants one target that cannot be replaced, to show the difference between the writers:
 * WriteEdits stops and keeps what it wrote, WriteAll puts it back.
 */
#include "vorn/project/refactor/edits.hpp"

#include <gtest/gtest.h>

#include "vorn/project/refactor/small_test.hpp"

namespace editwrite_test {

namespace refactor = vorn::project::refactor;
namespace refs = vorn::project::refs;
using namespace smallproj;

TEST(ReplaceRefs, Checks) {
  Small s;
  // Leaves kAltHero as an id without an entry, which the table uses once as the replacement and
  // once as the asset being replaced.
  ASSERT_TRUE(s.pipe->Delete(kAltHero).Err.IsAbsent());
  struct Case {
    refactor::AssetID from, to;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {kHero, kHero, "editor.command: an asset cannot replace itself"},
      {kHero, {}, ""},
      {kHero, kAltHero, "editor.command: the replacement is not an imported asset"},
      {kAltHero, kJump, ""},  // the asset is gone: any kind will do
      {kHero, kCrate, ""},
      {kHero, kJump, "editor.command: the replacement is a audio, the references expect a texture"},
  };
  for (const auto& c : cases) {
    auto ok = refactor::CheckReplace(*s.pipe, c.from, c.to);
    // Text() is the code, a colon and the message, so one string checks both.
    EXPECT_EQ(ok ? "" : ok.error().Text(), c.want) << c.from.String() << " " << c.to.String();
  }
  EXPECT_FALSE(refactor::PlanReplace(&s.proj, *s.pipe, kHero, kHero));
}

TEST(ReplaceRefs, EveryReferringDocumentIsRewrittenWithABackup) {
  Small s;
  const auto before = s.snapshot();
  auto plan = refactor::PlanReplace(&s.proj, *s.pipe, kHero, kAltHero);
  ASSERT_TRUE(plan) << plan.error().Text();
  EXPECT_FALSE(plan->Project);
  EXPECT_EQ(plan->Files, (std::vector<std::string>{"assets/glow.vnmat", "scenes/level2.vnscene", "scenes/main.vnscene"}));
  auto edits = plan->Edits(s.abs());
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->size(), 3u);
  // A plan knows its files by path only, so Edits leaves the asset id empty.
  EXPECT_TRUE((*edits)[0].ID.IsZero());
  EXPECT_EQ((*edits)[0].Before, before.at("assets/glow.vnmat"));

  std::tm t{};
  // Years count from 1900 and months from 0, so 126 and 11 must come out as 2026 and 12. The
  // one-digit values check the zero padding.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 7;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  const std::string backup = refactor::BackupDir(t);
  EXPECT_EQ(backup, ".vorn/recovery/refs-20261207-030405");
  auto w = refactor::WriteEdits(s.root, s.abs(), backup, *edits);
  ASSERT_FALSE(w.Err) << w.Err.Text();
  EXPECT_EQ(w.Written, plan->Files);
  // No folder of that name exists yet, so it is used without a suffix.
  EXPECT_EQ(w.Backup, backup);
  for (const auto& path : plan->Files) {
    EXPECT_EQ(s.get(backup + "/" + path), before.at(path)) << path;
    const std::string now = s.get(path);
    EXPECT_EQ(now.find(refs::Token(kHero)), std::string::npos) << path;
    EXPECT_NE(now.find(refs::Token(kAltHero)), std::string::npos) << path;
    // Nothing but the token changed.
    std::string back = now;
    // Each round turns one new token back into the old one, so the loop ends when none is left.
    // The comparison relies on documents that held no kAltHero token at first, as such a token
    // would be turned too.
    for (size_t at; (at = back.find(refs::Token(kAltHero))) != std::string::npos;)
      back.replace(at, refs::Token(kAltHero).size(), refs::Token(kHero));
    EXPECT_EQ(back, before.at(path)) << path;
  }
  // The documents were written past the pipeline, so the folder is read again before the referrers
  // are asked for.
  s.pipe->db.Rescan();
  EXPECT_TRUE(refs::Referrers(&s.proj, s.pipe.get(), kHero).empty());
  EXPECT_EQ(refs::Referrers(&s.proj, s.pipe.get(), kAltHero).size(), 3u);

  // A second write in the same second never touches the first backup.
  auto again = refactor::PlanReplace(&s.proj, *s.pipe, kAltHero, kHero);
  ASSERT_TRUE(again);
  auto w2 = again->Write(s.root, s.abs(), backup);
  ASSERT_FALSE(w2.Err);
  EXPECT_EQ(w2.Backup, backup + "-2");
  EXPECT_EQ(s.get(backup + "/scenes/main.vnscene"), before.at("scenes/main.vnscene"));
  // The second backup holds the documents as the first write left them, with kAltHero's token, so
  // it differs from the original text.
  EXPECT_NE(s.get(backup + "-2/scenes/main.vnscene"), before.at("scenes/main.vnscene"));
  // Replacing there and back gives the first state, although two backup folders now exist beside
  // the documents.
  EXPECT_EQ(s.snapshot(), before);
}

TEST(ReplaceRefs, MainSceneAndClearing) {
  Small s;
  auto plan = refactor::PlanReplace(&s.proj, *s.pipe, kMain, kLevel2);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Project);
  // Only the project file refers to kMain, so the plan has the flag and no files.
  EXPECT_TRUE(plan->Files.empty());
  ASSERT_TRUE(plan->ApplyProject(&s.proj));
  // Loading the project again shows that the change reached the disk and not just s.proj.
  EXPECT_EQ(vorn::project::Load(s.root)->MainScene, kLevel2);

  // Clearing: every token becomes the empty id's; the main scene stays.
  auto clear = refactor::PlanReplace(&s.proj, *s.pipe, kLevel2, {});
  ASSERT_TRUE(clear);
  // kLevel2 is the main scene by now. The empty To makes ApplyProject return success before it
  // changes anything.
  ASSERT_TRUE(clear->ApplyProject(&s.proj));
  EXPECT_EQ(s.proj.MainScene, kLevel2);
  auto crate = refactor::PlanReplace(&s.proj, *s.pipe, kJump, {});
  ASSERT_TRUE(crate);
  auto w = crate->Write(s.root, s.abs(), "");
  ASSERT_FALSE(w.Err);
  EXPECT_EQ(w.Written, std::vector<std::string>{"scenes/level2.vnscene"});
  EXPECT_TRUE(w.Backup.empty());
  EXPECT_FALSE(s.has(".vorn"));  // no backup folder without a backup name
  EXPECT_NE(s.get("scenes/level2.vnscene").find("sound=asset(\"" + std::string(32, '0') + "\")"), std::string::npos);

  // A file the index lists that no longer holds the token gives no edit; the leave-out
  // predicate drops files the caller changes itself.
  s.put("assets/glow.vnmat", "material version=1 {}\n");
  auto plan2 = refactor::PlanReplace(&s.proj, *s.pipe, kHero, kCrate,
                                     [](std::string_view p) { return p == "scenes/main.vnscene"; });
  ASSERT_TRUE(plan2);
  EXPECT_EQ(plan2->Files, (std::vector<std::string>{"assets/glow.vnmat", "scenes/level2.vnscene"}));
  auto edits = plan2->Edits(s.abs());
  ASSERT_TRUE(edits);
  // Of the two planned files only the scene still holds the token on disk, so two files give one
  // edit.
  ASSERT_EQ(edits->size(), 1u);
  EXPECT_EQ((*edits)[0].Path, "scenes/level2.vnscene");
  // A referring file that cannot be read fails the whole call.
  std::filesystem::remove(s.root + "/assets/glow.vnmat");
  auto unreadable = plan2->Edits(s.abs());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().Msg(), "cannot read assets/glow.vnmat");
}

// Three edits of the project whose second (or third) target is a folder with content,
// which no rename can replace.
struct Failing {
  Small s;
  std::vector<refactor::Edit> edits;
  // Initialized after s, which it reads, and before the constructor body runs, so the blocked
  // folder is not part of it.
  std::map<std::string, std::string> before = s.snapshot();
  explicit Failing(size_t bad) {
    const char* files[] = {"scenes/main.vnscene", "scenes/level2.vnscene", "assets/glow.vnmat"};
    for (size_t i = 0; i < 3; ++i) {
      std::string path = files[i];
      // The blocked path takes the place of one document: bad = 1 gives main, blocked, glow, and
      // bad = 2 gives main, level2, blocked. It has no entry in before, hence the empty Before
      // below.
      if (i == bad) {
        path = "assets/blocked";
        s.put("assets/blocked/inside", "x");
      }
      edits.push_back(refactor::Edit{{}, path, i == bad ? "" : before.at(path), "new " + std::to_string(i)});
    }
  }
};

TEST(WriteEdits, StopsAtTheFailingFileWithBackupsOfWhatChanged) {
  // The failure sits in the middle, so one run shows a file written, one that fails and one never
  // reached.
  Failing f(1);
  auto w = refactor::WriteEdits(f.s.root, f.s.abs(), ".vorn/recovery/refs-x", f.edits);
  ASSERT_TRUE(w.Err);
  EXPECT_EQ(w.Err.Code(), "vfs.io");
  EXPECT_EQ(w.Err.Msg(), "cannot write assets/blocked");
  EXPECT_NE(w.Err.Text().find("backup=.vorn/recovery/refs-x"), std::string::npos);
  EXPECT_EQ(w.Written, std::vector<std::string>{"scenes/main.vnscene"});
  EXPECT_EQ(f.s.get("scenes/main.vnscene"), "new 0");
  EXPECT_EQ(f.s.get(".vorn/recovery/refs-x/scenes/main.vnscene"), f.before.at("scenes/main.vnscene"));
  // The copy is made before the replacement is tried, so the failing target has one although
  // Written does not list it.
  EXPECT_TRUE(f.s.has(".vorn/recovery/refs-x/assets/blocked"));
  EXPECT_EQ(f.s.get("assets/glow.vnmat"), f.before.at("assets/glow.vnmat"));
}

TEST(WriteEdits, WriteAllRestoresTheEarlierFiles) {
  // The third edit fails, so two files have already been replaced and must both be restored.
  Failing f(2);
  auto ok = refactor::WriteAll(f.s.abs(), f.edits);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Msg(), "cannot write assets/blocked");
  EXPECT_EQ(f.s.snapshot().at("scenes/main.vnscene"), f.before.at("scenes/main.vnscene"));
  EXPECT_EQ(f.s.snapshot().at("scenes/level2.vnscene"), f.before.at("scenes/level2.vnscene"));
  EXPECT_FALSE(f.s.has(".vorn"));
}

TEST(WriteEdits, Reimport) {
  Small s;
  auto none = refactor::Reimport(*s.pipe, {"assets/nothing.png", "x"});
  EXPECT_FALSE(none.Batch);
  EXPECT_FALSE(none.Err);
  auto some = refactor::Reimport(*s.pipe, {"assets/nothing.png", "scenes/main.vnscene"});
  ASSERT_TRUE(some.Batch);
  // The unknown path is dropped before the pipeline is called, so only the scene's id arrives
  // there.
  EXPECT_EQ(s.pipe->reimported, std::vector<refactor::AssetID>{kMain});
}

}  // namespace editwrite_test
