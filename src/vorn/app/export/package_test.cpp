#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

TEST(ExportDesktopEntry, TheLocationIsAnArgumentNeverPartOfTheScript) {
  const std::string e = desktopEntry("Tom's \"$(rm -rf ~)\" Game\nExec=evil", "toms-game");
  EXPECT_EQ(e,
            "[Desktop Entry]\nType=Application\nName=Tom's \"$(rm -rf ~)\" Game\\nExec=evil\n"
            "Exec=sh -c \"cd \\\\\"\\\\$(dirname \\\\\"\\\\$1\\\\\")\\\\\" && exec ./toms-game\" sh %k\n"
            "Terminal=false\nCategories=Game;\n");
  if (std::system("command -v desktop-file-validate >/dev/null") != 0) GTEST_SKIP() << "desktop-file-validate missing";
  vfs::testing::TempDir tmp;
  tmp.put("toms-game.desktop", e);
  EXPECT_EQ(std::system(("desktop-file-validate " + (tmp / "toms-game.desktop")).c_str()), 0);

  // The launch line run the way a desktop runs it (the argument unquoted): from
  // elsewhere, with a hostile folder name.
  const std::string dir = tmp / "a 'b' $(touch pwned)";
  tmp.put("a 'b' $(touch pwned)/toms-game", "#!/bin/sh\npwd > \"$(dirname \"$0\")/ran\"\n");
  std::filesystem::permissions(dir + "/toms-game", std::filesystem::perms(0755));
  const std::string cmd = "cd / && sh -c 'cd \"$(dirname \"$1\")\" && exec ./toms-game' sh '" + tmp.path() +
                          "/a '\\''b'\\'' $(touch pwned)/toms-game.desktop'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(tmp.get("a 'b' $(touch pwned)/ran"), dir + "\n");
  EXPECT_FALSE(std::filesystem::exists("/pwned"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "pwned"));
}

// The libraries a program asks for come from its dynamic section: this test program asks
// for the C library and a version of it; a file that is no ELF program is refused.
TEST(ExportPlayerNotes, ReadTheLinkedLibrariesOfAProgram) {
  auto self = linkedLibraries("/proc/self/exe");
  ASSERT_TRUE(self) << self.error().Text();
  EXPECT_NE(std::find(self->Needed.begin(), self->Needed.end(), "libc.so.6"), self->Needed.end());
  EXPECT_TRUE(self->Glibc.starts_with("2.")) << self->Glibc;
  vfs::testing::TempDir tmp;
  tmp.put("script", "#!/bin/sh\n");
  EXPECT_FALSE(linkedLibraries(tmp / "script"));
  EXPECT_FALSE(linkedLibraries(tmp / "missing"));
}

// The notes name each library with its Debian package and one install line without
// repeats; a library with no known package is still listed.
TEST(ExportPlayerNotes, ListWhatAPlayersMachineNeeds) {
  project::Project p;
  p.Name = "Dash";
  p.GameVersion = "1.2";
  const Linked linked{.Needed = {"libfmt.so.9", "libcrypto.so.3", "libm.so.6", "libc.so.6", "libodd.so.1"},
                      .Glibc = "2.35"};
  const std::string n = playerNotes(p, "dash", linked);
  EXPECT_TRUE(n.starts_with("Dash 1.2\n\nStart the game with ./dash in this folder, or with dash.desktop.\n")) << n;
  for (const char* want : {"GNU C library 2.35 or newer", "SDL 2 is built into the game", "  libfmt.so.9 (libfmt9)\n",
                           "  libcrypto.so.3 (libssl3)\n", "  libodd.so.1\n",
                           "sudo apt-get install libfmt9 libssl3 libc6\n"})
    EXPECT_NE(n.find(want), std::string::npos) << want << " in\n" << n;
  const std::string unread = playerNotes(p, "dash", std::unexpected(core::errs::Plain("not a 64-bit ELF program")));
  EXPECT_NE(unread.find("could not be read (not a 64-bit ELF program)"), std::string::npos) << unread;
}

struct PackageFixture {
  vfs::testing::TempDir tmp;
  project::Project p;
  PackageFixture() {
    p.Root = tmp / "proj";
    p.Name = "Dash Run";
    p.Module = "dash";
  }
  job make(Target t) {
    Options o;
    o.Project = &p;
    o.Snapshot = std::make_shared<Snapshot>();
    return job(o, t, "release", tmp / "out");
  }
};

TEST(ExportPackage, LinuxGetsItsEntryAndIconMacItsBundleWindowsNothing) {
  PackageFixture f;
  std::filesystem::create_directories(f.tmp / "out");
  {
    auto j = f.make({"linux", "amd64"});
    ASSERT_TRUE(j.package());
    EXPECT_TRUE(project::Exists(f.tmp / "out/dash-run.desktop"));
    EXPECT_FALSE(project::Exists(f.tmp / "out/icon.png"));
    EXPECT_EQ(f.tmp.get("out/dash-run.desktop").find("Icon="), std::string::npos) << "no icon, no Icon line";
    j.iconImage = icon::Image{.W = 32, .H = 32, .Straight8 = true, .Pix8 = std::vector<uint8_t>(32 * 32 * 4, 7)};
    ASSERT_TRUE(j.package());
    auto png = icon::Load(f.tmp / "out/icon.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->W, 256);
    // The entry names the icon by its absolute path: a desktop reads no other file name.
    EXPECT_NE(f.tmp.get("out/dash-run.desktop").find("\nIcon=" + f.tmp / "out/icon.png" + "\n"), std::string::npos)
        << f.tmp.get("out/dash-run.desktop");
    // The notes for players are there even when the binary cannot be read.
    EXPECT_NE(f.tmp.get("out/README.txt").find("Start the game with ./dash-run"), std::string::npos);
  }
  {
    auto j = f.make({"darwin", "arm64"});
    ASSERT_TRUE(j.package());
    const std::string plist = f.tmp.get("out/Dash Run.app/Contents/Info.plist");
    EXPECT_NE(plist.find("<key>CFBundleShortVersionString</key>\n\t<string>0.0.0</string>"), std::string::npos);
    EXPECT_NE(plist.find("<string>dev.vorn.dash</string>"), std::string::npos);
    EXPECT_NE(plist.find("<key>CFBundleExecutable</key>\n\t<string>dash-run</string>"), std::string::npos) << plist;
  }
  std::filesystem::remove_all(f.tmp / "out");
  auto w = f.make({"windows", "amd64"});
  ASSERT_TRUE(w.package());
  EXPECT_FALSE(project::Exists(f.tmp / "out"));
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

TEST(ExportResources, AWindowsObjectIsWrittenAndNoTargetKeepsAStaleOne) {
  PackageFixture f;
  const std::string folder = f.tmp / "runtime";
  std::filesystem::create_directories(folder);
  f.tmp.put("runtime/old.syso", "x");
  auto win = f.make({"windows", "amd64"});
  ASSERT_TRUE(win.resources(folder));
  EXPECT_EQ(f.tmp.list("runtime"), (std::vector<std::string>{"rsrc_windows_amd64.syso"}));
  EXPECT_TRUE(f.tmp.get("runtime/rsrc_windows_amd64.syso").starts_with("\x64\x86"));
  auto linux = f.make({"linux", "amd64"});
  ASSERT_TRUE(linux.resources(folder));
  EXPECT_TRUE(f.tmp.list("runtime").empty());
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

TEST(ExportRuntimeCache, KeepsTheMostRecentlyUsedRuntimeFolders) {
  vfs::testing::TempDir tmp;
  namespace fs = std::filesystem;
  const auto now = fs::file_time_type::clock::now();
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "%012x", i);
    keys.push_back(name);
    fs::create_directories(tmp / name);
    fs::last_write_time(tmp / name, now - std::chrono::hours(2) + std::chrono::minutes(i));
  }
  fs::create_directories(tmp / "aaaaaaaaaaaa");  // just used: another export's, maybe building
  fs::create_directories(tmp / "not-a-key");
  fs::last_write_time(tmp / "not-a-key", now - std::chrono::hours(5));
  pruneRuntimes(tmp.path(), tmp / keys[0], 4);
  // The current one, the three most recent old ones, the busy one and the foreign folder.
  EXPECT_EQ(tmp.list(), (std::vector<std::string>{keys[0], keys[7], keys[8], keys[9], "aaaaaaaaaaaa", "not-a-key"}));
}

}  // namespace
}  // namespace vorn::app::exporter
