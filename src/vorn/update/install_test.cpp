/*
 * Runs updates and restores on small real layouts in the fixture's folder, then reads back the
 * links, file contents and leftovers. A test builds an installation, gets its Install from
 * detectPlatform or DetectGame or writes one out by hand, and calls Apply and Restore on it. The
 * steps within a test follow on from each other, so a later check counts on the links and copies
 * that an earlier step left. For the installer kind only the command handed back is checked; it is
 * not run.
 */
#include <stdlib.h>

#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using testing::UpdateFixture;

// The shell commands in Tarball use relative names while its result is a path under dir, so they
// count on Sh running there.
struct InstallFixture : UpdateFixture {
  // A release tarball with one top folder holding bin/vorn printing the version.
  std::string Tarball(const std::string& version, bool withBin = true) {
    const std::string top = "rel-" + version;
    // Clearing pk first keeps a bin folder from an earlier call for the same version out of an
    // archive built with withBin false.
    Sh("rm -rf pk && mkdir -p pk/" + top + (withBin ? "/bin && printf " + version + " > pk/" + top + "/bin/vorn" : "") +
       " && tar -czf " + top + ".tar.gz -C pk " + top);
    return (dir / (top + ".tar.gz")).string();
  }
  // Version 1.0.0 is current and there is no "previous" link. The other entries are there for
  // prune: 0.9.0 is a folder that no link names, while a dot folder and a plain file must survive.
  std::string Layout() {
    const fs::path root = dir / "opt";
    testing::WriteText(root / "1.0.0/bin/vorn", "1.0.0", 0755);
    // The target is a bare folder name, because applyTarball compares the link's text with version
    // names and hands it to prune as a name to keep. With an absolute target prune would delete
    // 1.0.0 while "previous" names it.
    fs::create_directory_symlink("1.0.0", root / "current");
    testing::WriteText(root / ".hidden/x", "h");
    testing::WriteText(root / "notes.txt", "n");
    fs::create_directories(root / "0.9.0/bin");
    return root.string();
  }
};

TEST_F(InstallFixture, VersionedLayoutUpdatesAndRestoresBothWays) {
  const std::string root = Layout();
  // The path resolves through the link to opt/1.0.0/bin/vorn, and two folders above bin is the
  // root. Launch goes through "current" again, so it stays valid after an update.
  auto [in, err] = internal::detectPlatform(root + "/current/bin/vorn", "linux");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(in.Kind, "tarball");
  EXPECT_EQ(in.Root, root);
  EXPECT_EQ(in.Launch, root + "/current/bin/vorn");
  EXPECT_FALSE(in.HasPrevious());

  auto a = in.Apply(Tarball("2.0.0"), "2.0.0");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(a->Version, "2.0.0");
  EXPECT_EQ(a->Previous, "1.0.0");
  EXPECT_EQ(fs::read_symlink(root + "/current"), "2.0.0");
  EXPECT_EQ(fs::read_symlink(root + "/previous"), "1.0.0");
  EXPECT_FALSE(fs::exists(root + "/0.9.0"));
  EXPECT_TRUE(fs::exists(root + "/.hidden/x") && fs::exists(root + "/notes.txt"));
  EXPECT_FALSE(fs::exists(root + "/2.0.0.unpack"));
  EXPECT_EQ(testing::ReadText(root + "/current/bin/vorn"), "2.0.0");
  EXPECT_TRUE(in.HasPrevious());

  auto back = in.Restore();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Version, "1.0.0");
  EXPECT_EQ(back->Previous, "2.0.0");
  EXPECT_EQ(testing::ReadText(root + "/current/bin/vorn"), "1.0.0");
  // The two versions changed places: a second restore goes forward again.
  EXPECT_TRUE(in.HasPrevious());
  auto forth = in.Restore();
  ASSERT_TRUE(forth);
  EXPECT_EQ(forth->Version, "2.0.0");
  EXPECT_EQ(testing::ReadText(root + "/current/bin/vorn"), "2.0.0");

  // An archive without bin changes nothing; a version with "/" and ":" gets a safe name.
  EXPECT_EQ(in.Apply(Tarball("3.0.0", false), "3.0.0").error().Text(), "the archive has no bin folder");
  // The bin check comes before any link moves, so a refused archive leaves "current" as it was.
  EXPECT_EQ(fs::read_symlink(root + "/current"), "2.0.0");
  // The folder is named after the version argument, not after the archive's top folder rel-4.0.0.
  ASSERT_TRUE(in.Apply(Tarball("4.0.0"), "4.0/0:x"));
  EXPECT_EQ(fs::read_symlink(root + "/current"), "4.0_0_x");
  // A version that names no folder of its own (".." would be the layout's parent).
  for (const char* v : {"..", ".", ""})
    EXPECT_EQ(in.Apply(Tarball("5.0.0"), v).error().Text(), std::string("the version ") + v + " cannot name a folder");
  EXPECT_EQ(fs::read_symlink(root + "/current"), "4.0_0_x");
}

// The folder that current names is never touched: the same version again unpacks beside
// it under another name of that version, and the two names take turns.
TEST_F(InstallFixture, TheInstalledVersionAgainUnpacksBesideIt) {
  const std::string root = Layout();
  Install in{.Kind = "tarball", .Exe = "", .Root = root, .Launch = "", .Folder = false, .Keep = {}};
  ASSERT_TRUE(in.Apply(Tarball("2.0.0"), "2.0.0"));
  // With "current" on 2.0.0 that name is taken, so the copy goes to 2.0.0+2 and the folder 2.0.0
  // is removed; the next pass finds 2.0.0 free again.
  for (const char* want : {"2.0.0+2", "2.0.0", "2.0.0+2"}) {
    auto a = in.Apply(Tarball("2.0.0"), "2.0.0");
    ASSERT_TRUE(a) << a.error().Text();
    EXPECT_EQ(a->Version, "2.0.0");
    EXPECT_EQ(fs::read_symlink(root + "/current"), want);
    // Installing the same version again moves only "current", so a restore still leads to 1.0.0
    // and not to another copy of 2.0.0.
    EXPECT_EQ(fs::read_symlink(root + "/previous"), "1.0.0");
    EXPECT_EQ(testing::ReadText(root + "/current/bin/vorn"), "2.0.0");
    EXPECT_EQ(fs::exists(root + "/2.0.0+2"), std::string(want) == "2.0.0+2") << want;
    EXPECT_EQ(fs::exists(root + "/2.0.0"), std::string(want) == "2.0.0") << want;
  }
  // The restored version's name ranks as the version.
  auto back = in.Restore();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Version, "1.0.0");
  auto forth = in.Restore();
  ASSERT_TRUE(forth);
  // Restore reports the folder name from the link, here "2.0.0+2", so comparing the strings would
  // fail.
  EXPECT_EQ(Compare(forth->Version, "2.0.0"), 0) << forth->Version;
}

TEST_F(InstallFixture, FirstUpdateWithoutAReadableCurrentMakesNoPrevious) {
  const fs::path root = dir / "opt2";
  // Writing the file creates opt2, and removing it below leaves an empty root with no links.
  testing::WriteText(root / "current", "not a link");
  Install in{.Kind = "tarball", .Exe = "", .Root = root.string(), .Launch = "", .Folder = false, .Keep = {}};
  ASSERT_TRUE(fs::remove(root / "current"));
  ASSERT_TRUE(in.Apply(Tarball("2.0.0"), "2.0.0"));
  EXPECT_EQ(fs::read_symlink(root / "current"), "2.0.0");
  // symlink_status does not follow the link, so even a dangling "previous" would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "previous")));
  EXPECT_EQ(in.Restore().error().Text(), "there is no previous version to restore");
}

TEST_F(InstallFixture, AppImageIsExchangedAndKeptBesideIt) {
  const fs::path img = dir / "apps/Vorn.AppImage";
  testing::WriteText(img, "old", 0755);
  testing::WriteText(dir / "new.AppImage", "new");
  ::setenv("APPIMAGE", img.c_str(), 1);
  // APPIMAGE decides before the path is looked at, so this mount path need not exist. Root and
  // Launch are copies of the variable, which can then be unset before it affects later detections.
  auto [in, err] = internal::detectPlatform("/tmp/.mount_x/usr/bin/vorn", "linux");
  ::unsetenv("APPIMAGE");
  ASSERT_FALSE(err);
  EXPECT_EQ(in.Kind, "appimage");
  EXPECT_EQ(in.Exe, "/tmp/.mount_x/usr/bin/vorn");
  auto a = in.Apply((dir / "new.AppImage").string(), "2.0.0");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(a->Previous, (dir / "apps/.Vorn.AppImage.previous").string());
  EXPECT_EQ(testing::ReadText(img), "new");
  // The new image was written without asking for an execute bit; Apply sets mode 0755 on its copy.
  EXPECT_EQ(fs::status(img).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(testing::ReadText(a->Previous), "old");
  EXPECT_FALSE(fs::exists(dir / "apps/Vorn.AppImage.new"));
  EXPECT_TRUE(in.HasPrevious());
  ASSERT_TRUE(in.Restore());
  EXPECT_EQ(testing::ReadText(img), "old");
  EXPECT_EQ(testing::ReadText(a->Previous), "new");
}

TEST_F(InstallFixture, FolderAndBundleUpdatesCheckWhatTheyInstall) {
  testing::WriteText(dir / "game/mygame", "old", 0755);
  testing::WriteText(dir / "Game.app/Contents/MacOS/game", "x", 0755);
  const Install bundle = DetectGame((dir / "Game.app/Contents/MacOS/game").string());
  EXPECT_EQ(bundle.Kind, "app");
  EXPECT_EQ(bundle.Root, (dir / "Game.app").string());
  Install g = DetectGame((dir / "game/mygame").string());
  EXPECT_TRUE(g.Folder);
  EXPECT_EQ(g.Root, (dir / "game").string());
  Sh("mkdir -p gp/g2 && printf new > gp/g2/mygame && tar -czf g2.tar.gz -C gp g2");
  Sh("mkdir -p gq/g3 && printf new > gq/g3/other && tar -czf g3.tar.gz -C gq g3");
  // The archive must hold a file named like the running program, and this is checked before the
  // folders are exchanged.
  EXPECT_EQ(g.Apply((dir / "g3.tar.gz").string(), "2").error().Text(), "the archive has no mygame");
  EXPECT_EQ(testing::ReadText(dir / "game/mygame"), "old");
  ASSERT_TRUE(g.Apply((dir / "g2.tar.gz").string(), "2"));
  EXPECT_EQ(testing::ReadText(dir / "game/mygame"), "new");
  EXPECT_EQ(testing::ReadText(dir / ".game.previous/mygame"), "old");
  EXPECT_FALSE(fs::exists(dir / "game.unpack"));

  Install app{.Kind = "app", .Exe = "", .Root = (dir / "Game.app").string(), .Launch = "", .Folder = false, .Keep = {}};
  // This is a tar file under a .zip name, and its top folder lacks the .app ending. For a bundle,
  // a failed unpacking and a wrong top folder give the same message.
  Sh("mkdir -p zp/Game && printf x > zp/Game/f && tar -czf notzip.zip -C zp Game");
  EXPECT_EQ(app.Apply((dir / "notzip.zip").string(), "2").error().Text(), "the archive has no .app");

  // The installer kind keeps nothing when there is no setup program.
  Install win{.Kind = "installer", .Exe = "", .Root = (dir / "win").string(), .Launch = "", .Folder = false,
              .Keep = (dir / "keep/previous").string()};
  fs::create_directories(dir / "win");
  // Apply does not open the setup file, it only names it in Exit, so the path need not exist.
  auto w = win.Apply("/tmp/setup-2.exe", "2.0.0");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Exit);
  EXPECT_EQ(w->Exit->Args, (std::vector<std::string>{"/S", "/UPDATE"}));
  EXPECT_FALSE(win.HasPrevious());
  // With a kept installer, a restore runs a copy of it and keeps the current installer in
  // its place, so the next restore goes forward again.
  testing::WriteText(dir / "keep/previous/setup.exe", "setup-1", 0755);
  testing::WriteText(dir / "win/setup.exe", "setup-2", 0755);
  ASSERT_TRUE(win.HasPrevious());
  // Restore copies setup-1 to keep/restore before setup-2 overwrites it in keep/previous; in the
  // other order setup-1 would be lost.
  auto r = win.Restore();
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_TRUE(r->Exit);
  EXPECT_EQ(testing::ReadText(r->Exit->Program), "setup-1");
  EXPECT_TRUE(win.HasPrevious());

  // The program's folder is game, not bin, so this is no versioned layout.
  auto [none, err] = internal::detectPlatform((dir / "game/mygame").string(), "linux");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "this copy was not installed by an Vorn installer, so it cannot update itself");
  EXPECT_TRUE(none.Kind.empty());
}

}  // namespace
}  // namespace vorn::update
