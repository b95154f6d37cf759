/*
 * Checks the asset refactorings: finding users of assets about to go, deleting, package lines,
 * moving and batch renaming. Each test except the one for package lines builds its own Small, a
 * little project on disk with a pipeline double, so no test sees another's files. A snapshot taken
 * before the action supplies the expected contents afterwards. Failures are planted through the
 * double's afterMove and failMove hooks, to show that a half-done refactoring is put back.
 */
#include "vorn/project/refactor/moves.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "vorn/project/refactor/small_test.hpp"

namespace assetmove_test {

namespace refactor = vorn::project::refactor;
namespace refs = vorn::project::refs;
namespace rnm = vorn::project::rename;
using namespace smallproj;

// Keeps the order of the references, so comparing the result also checks the sorting that Users
// promises.
std::vector<std::string> paths(const std::vector<refs::Ref>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.Path);
  return out;
}

TEST(AssetMoves, UsersOfAssetsAboutToGo) {
  Small s;
  // The material is going too, so it is no user; level2 uses both textures but counts once.
  EXPECT_EQ(paths(refactor::Users(&s.proj, *s.pipe, {kHero, kCrate, kGlow})),
            (std::vector<std::string>{"prefabs/crate.vnprefab", "scenes/level2.vnscene", "scenes/main.vnscene"}));
  // With both scenes going, the one reference left carries the Project flag: an asset can be in
  // use although no document file refers to it.
  auto main = refactor::Users(&s.proj, *s.pipe, {kLevel2, kMain});
  ASSERT_EQ(main.size(), 1u);
  EXPECT_TRUE(main[0].Project);
  // An empty result for level2 also shows that the project reference found above is to kMain, not
  // to kLevel2.
  EXPECT_TRUE(refactor::Users(&s.proj, *s.pipe, {kJump, kLevel2}).empty());
}

TEST(AssetMoves, DeleteStopsAtTheFirstFailure) {
  Small s;
  // The unknown id stands between two deletable assets, so the test sees both what happens before
  // a failure and what is no longer tried after it.
  const refactor::AssetID unknown = ID("00000000000000000000000000000077");
  auto r = refactor::Delete(*s.pipe, {kJump, unknown, kAltHero});
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err.Code(), "asset.not_found");
  // The batch still reports the removal made before the failure, since that file is really gone
  // and the caller has to know.
  EXPECT_EQ(r.Batch.Removed, std::vector<refactor::AssetID>{kJump});
  EXPECT_FALSE(s.has("assets/jump.wav"));
  EXPECT_FALSE(s.has("assets/jump.wav.meta"));
  EXPECT_TRUE(s.has("assets/alt/Hero.png"));
  // Deleting this asset alone works, so it survived the first call only because that call stopped
  // early.
  EXPECT_FALSE(refactor::Delete(*s.pipe, {kAltHero}).Err);
  EXPECT_FALSE(s.has("assets/alt/Hero.png"));
}

TEST(AssetMoves, PackageLines) {
  struct Case {
    std::string in, want;
  };
  // In order: only the name in the line changes; indentation and a trailing comment stay and a
  // second package line is ignored; a script without a line gets one plus an empty line;
  // "packaged" is not taken for the keyword.
  const Case cases[] = {
      {"package core\n\nscript A {}\n", "package enemies\n\nscript A {}\n"},
      {"// c\n  package old // trailing\npackage second\n", "// c\n  package enemies // trailing\npackage second\n"},
      {"script A {}\n", "package enemies\n\nscript A {}\n"},
      {"packaged x\n", "package enemies\n\npackaged x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(refactor::SetPackage(c.in, "enemies"), c.want) << c.in;

  vorn::project::Project p;
  p.Module = "mygame/core";
  EXPECT_EQ(refactor::PackageOf(&p, "scripts/enemies"), "enemies");
  // A trailing slash does not count as an empty last element.
  EXPECT_EQ(refactor::PackageOf(&p, "scripts/ai/enemies/"), "enemies");
  // The scripts folder itself has nothing below it, so the name comes from the module path:
  // "mygame/core" gives "core".
  EXPECT_EQ(refactor::PackageOf(&p, "scripts"), "core");
  EXPECT_EQ(refactor::PackageOf(&p, "scripts/"), "core");
  EXPECT_EQ(refactor::PackageOf(&p, "assets"), "core");
  // Without a project there is no module path to fall back on, which leaves the fixed name "game".
  EXPECT_EQ(refactor::PackageOf(nullptr, "scripts/"), "game");
  // A module path without a slash is used whole.
  p.Module = "solo";
  EXPECT_EQ(refactor::PackageOf(&p, ""), "solo");
}

TEST(AssetMoves, MoveKeepsReferencesAndFixesScriptPackages) {
  Small s;
  const auto before = s.snapshot();
  // A texture moves; every document still refers to it by its id and finds it.
  auto note = refactor::Move(&s.proj, *s.pipe, kHero, "assets/sprites/hero.png");
  ASSERT_TRUE(note) << note.error().Text();
  // An empty note means that the move leaves the user nothing to fix by hand.
  EXPECT_EQ(*note, "");
  EXPECT_EQ(s.pipe->PathOf(kHero), "assets/sprites/hero.png");
  EXPECT_EQ(s.get("assets/sprites/hero.png"), before.at("assets/hero.png"));
  for (const char* doc : {"assets/glow.vnmat", "scenes/level2.vnscene", "scenes/main.vnscene"})
    EXPECT_EQ(s.get(doc), before.at(doc)) << doc;
  // The same three documents are still found as referrers, because the search goes by id and not
  // by path.
  EXPECT_EQ(refs::Referrers(&s.proj, s.pipe.get(), kHero).size(), 3u);
  EXPECT_TRUE(refs::MissingAssets(&s.proj, *s.pipe).empty());

  // A script moved into another package gets its package line and a note.
  note = refactor::Move(&s.proj, *s.pipe, kPlayerScript, "scripts/enemies/player.vns");
  ASSERT_TRUE(note) << note.error().Text();
  // The note names both packages because scripts that import the moved one are not rewritten.
  EXPECT_EQ(*note, "player.vns is now in package enemies (was core), fix the imports that used it");
  EXPECT_EQ(s.get("scripts/enemies/player.vns"), "package enemies\n\nscript Player {\n}\n");
  // Same last folder element: nothing rewritten.
  note = refactor::Move(&s.proj, *s.pipe, kBossScript, "scripts/ai/enemies/boss.vns");
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, "");
  EXPECT_EQ(s.get("scripts/ai/enemies/boss.vns"), before.at("scripts/enemies/boss.vns"));
  // A scene's text is never touched.
  note = refactor::Move(&s.proj, *s.pipe, kLevel2, "scenes/levels/level2.vnscene");
  ASSERT_TRUE(note);
  EXPECT_EQ(s.get("scenes/levels/level2.vnscene"), before.at("scenes/level2.vnscene"));

  // Refusals: an unknown asset, and the pipeline's own.
  auto unknown = refactor::Move(&s.proj, *s.pipe, ID("00000000000000000000000000000077"), "assets/x.png");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "asset.not_found: asset is not in the project asset=00000000000000000000000000000077");
  // The extension rule is the pipeline's own, and Move hands its error on with the message
  // unchanged.
  auto ext = refactor::Move(&s.proj, *s.pipe, kCrate, "assets/crate.jpg");
  ASSERT_FALSE(ext);
  EXPECT_EQ(ext.error().Msg(), "renaming cannot change the file extension");
}

TEST(AssetMoves, AFailedPackageFixMovesTheScriptBack) {
  Small s;
  // The moved file turns unreadable (a dangling link), so the package line cannot be fixed.
  s.pipe->afterMove = [&](const refactor::AssetID&, std::string_view path) {
    // The dangling link keeps a directory entry at the new path, so reading the script fails while
    // moving it back still has something to move.
    const std::string abs = s.pipe->Abs(path);
    std::filesystem::rename(abs, abs + ".aside");
    std::filesystem::create_symlink(abs + ".nowhere", abs);
    // The hook removes itself, so the move back does not set off the same sabotage again.
    s.pipe->afterMove = nullptr;
  };
  auto note = refactor::Move(&s.proj, *s.pipe, kPlayerScript, "scripts/enemies/player.vns");
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error().Msg(), "cannot read scripts/enemies/player.vns");
  // Moved back, .meta file and all (the planted link came along).
  EXPECT_EQ(s.pipe->db.moves, 2);
  EXPECT_TRUE(std::filesystem::is_symlink(s.root + "/scripts/player.vns"));
  EXPECT_TRUE(s.has("scripts/player.vns.meta"));
  // Neither the link nor the .meta file may remain at the destination, or the asset would seem to
  // be in two places.
  EXPECT_FALSE(std::filesystem::is_symlink(s.root + "/scripts/enemies/player.vns"));
  EXPECT_FALSE(s.has("scripts/enemies/player.vns.meta"));
}

TEST(AssetMoves, RenameOpsAndRunningThem) {
  auto row = [](std::string from, std::string to) { return rnm::Row{from, to, ""}; };
  const refactor::AssetID a{0, 1}, b{0, 2}, c{0, 3};
  struct Case {
    std::string what;
    std::vector<std::string> paths;
    std::vector<rnm::Row> rows;
    std::vector<std::string> want;  // "from>to"
  };
  // A swap parks both files under temporary names first, which frees both final names before the
  // second phase claims them. In the direct case the target "../d" climbs out of the folder, so
  // "assets/c" becomes "d", and the row for b yields no move. The number in a temporary name
  // counts only rows that change: in the last case b gets 0 although it is the second row.
  const Case cases[] = {
      {"swap", {"assets/a.png", "assets/b.png"}, {row("a", "b"), row("b", "a")},
       {"assets/a.png>assets/__rename_0_a.png", "assets/b.png>assets/__rename_1_b.png",
        "assets/__rename_0_a.png>assets/b.png", "assets/__rename_1_b.png>assets/a.png"}},
      {"case only", {"assets/Hero.png"}, {row("Hero", "hero")},
       {"assets/Hero.png>assets/__rename_0_Hero.png", "assets/__rename_0_Hero.png>assets/hero.png"}},
      {"direct", {"assets/a.png", "assets/x/b.png", "assets/c"}, {row("a", "z"), row("b", "b"), row("c", "../d")},
       {"assets/a.png>assets/z.png", "assets/c>d"}},
      {"unchanged rows take no number", {"assets/a.png", "assets/b.png", "assets/c.png"},
       {row("a", "a"), row("b", "c"), row("c", "b")},
       {"assets/b.png>assets/__rename_0_b.png", "assets/c.png>assets/__rename_1_c.png",
        "assets/__rename_0_b.png>assets/c.png", "assets/__rename_1_c.png>assets/b.png"}},
  };
  for (const auto& cs : cases) {
    std::vector<refactor::AssetID> idsOf = {a, b, c};
    // The lists given to RenameOps are parallel, so the ids are cut to the number of paths in the
    // case.
    idsOf.resize(cs.paths.size());
    std::vector<std::string> got;
    for (const auto& op : refactor::RenameOps(cs.paths, idsOf, cs.rows)) got.push_back(op.From + ">" + op.To);
    EXPECT_EQ(got, cs.want) << cs.what;
  }

  // Carried out on the project: a swap of the two textures, and the same swap failing in
  // its second phase, which puts everything back.
  Small s;
  const auto before = s.snapshot();
  auto ops = refactor::RenameOps({"assets/hero.png", "assets/crate.png"}, {kHero, kCrate},
                                 {row("hero", "crate"), row("crate", "hero")});
  ASSERT_EQ(ops.size(), 4u);
  int calls = 0;
  // The swap takes four moves, so refusing the fourth fails when one texture already has its final
  // name. The counter then runs past 4, which lets the undo moves through.
  s.pipe->db.failMove = [&](const refactor::AssetID&, std::string_view) { return ++calls == 4; };
  auto failed = refactor::RunOps(*s.pipe, ops);
  ASSERT_FALSE(failed);
  EXPECT_EQ(s.snapshot(), before);
  EXPECT_EQ(s.pipe->PathOf(kHero), "assets/hero.png");
  s.pipe->db.failMove = nullptr;
  // The same list can run again because the undo put each file back at the path its first move
  // starts from.
  ASSERT_TRUE(refactor::RunOps(*s.pipe, ops));
  EXPECT_EQ(s.pipe->PathOf(kHero), "assets/crate.png");
  EXPECT_EQ(s.get("assets/crate.png"), before.at("assets/hero.png"));
  EXPECT_EQ(s.get("assets/hero.png"), before.at("assets/crate.png"));
  // The documents kept their references by id; the two swapped only their files.
  EXPECT_EQ(s.get("scenes/main.vnscene"), before.at("scenes/main.vnscene"));
}

}  // namespace assetmove_test
