/*
 * Checks how a project's sources are laid out in a separate folder for a play, how the shots taken
 * there are brought back, and how capture settings become JSON and an identity. The fixture builds
 * a small project and an empty sibling folder on disk for each test. materializePlay fills the
 * sibling, and keepShots works the other way, from the sibling into the project. The tables of
 * refused inputs compare whole error texts, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/app/agent/report.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"

namespace vorn::app::edit::agentbridge {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so a missing copy shows up as a failed comparison.
std::string framesRead(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the bytes are on disk before
// the caller goes on.
void framesWrite(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

uint32_t framesMode(const fs::path& p) {
  // Zeroed first, so a failed stat reports mode 0 and the test runs on to its other checks.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A project with one file in each source folder and one outside them, and an empty target.
class PlaySnapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders; the
    // removal below clears what an earlier run with the same id left.
    base = fs::temp_directory_path() / ("vorn-play-test-" + std::to_string(::getpid()));
    fs::remove_all(base);
    root = base / "game";
    // This folder's name matters: keepShots puts it in front of the names of the shots it keeps.
    target = base / "vorn-play-abc";
    fs::create_directories(target);
    framesWrite(root / "project.vorn", "project on disk");
    framesWrite(root / "assets/art/hero.png", "png bytes");
    framesWrite(root / "scenes/main.vnscene", "scene on disk");
    framesWrite(root / "scripts/game.vns", "script on disk");
    framesWrite(root / "prefabs/enemy.vnprefab", "prefab");
    framesWrite(root / "docs/notes.txt", "not a source");
    framesWrite(root / ".vorn/cache/big.bin", "cache");
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path base, root, target;
};

TEST_F(PlaySnapshots, TheSourceFoldersAreCopiedWithTheUnsavedInputsOverThem) {
  // Three cases of an unsaved input: over a file on disk, in a folder the disk does not have, and
  // over the project file at the root.
  const std::map<std::string, std::string> inputs = {{"scripts/game.vns", "unsaved script"},
                                                     {"scripts/new/extra.vns", "a new buffer"},
                                                     {"project.vorn", "project in the editor"}};
  ASSERT_TRUE(materializePlay(root.string(), target.string(), inputs));
  EXPECT_EQ(framesRead(target / "assets/art/hero.png"), "png bytes");
  EXPECT_EQ(framesRead(target / "scenes/main.vnscene"), "scene on disk");
  EXPECT_EQ(framesRead(target / "prefabs/enemy.vnprefab"), "prefab");
  EXPECT_EQ(framesRead(target / "scripts/game.vns"), "unsaved script");
  EXPECT_EQ(framesRead(target / "scripts/new/extra.vns"), "a new buffer");
  EXPECT_EQ(framesRead(target / "project.vorn"), "project in the editor");
  EXPECT_FALSE(fs::exists(target / "docs")) << "only the source folders";
  EXPECT_FALSE(fs::exists(target / ".vorn"));
  EXPECT_EQ(framesMode(target / "assets/art"), 0700u);
  EXPECT_EQ(framesMode(target / "assets/art/hero.png"), 0600u);
  EXPECT_EQ(framesRead(root / "scripts/game.vns"), "script on disk") << "the project is untouched";
  // A missing source folder is skipped.
  fs::remove_all(root / "prefabs");
  const fs::path second = base / "second";
  fs::create_directories(second);
  EXPECT_TRUE(materializePlay(root.string(), second.string(), {}));
}

TEST_F(PlaySnapshots, WhatCannotBeCopiedSafelyStopsTheCopy) {
  // The link stays for every row below. Only the first row meets it; the others overlay it with an
  // input, so that their own error is the one reported.
  fs::create_symlink(root / "docs/notes.txt", root / "assets/link.txt");
  struct row {
    const char* name;
    std::map<std::string, std::string> inputs;
    playLimits limits;
    std::string err;
  };
  // The sources hold 57 bytes on disk: 15 + 9 + 13 + 14 + 6. A budget of 20 is passed by them
  // alone, while 60 leaves room for them and is passed only by the 100-byte input. The message
  // says 512 MiB whatever budget the row sets.
  const std::vector<row> rows = {
      {"a link", {}, {}, "unsupported linked or special play input: assets/link.txt"},
      {"outside the source folders", {{"assets/link.txt", "x"}, {"docs/x.txt", "x"}}, {},
       "unsaved input is outside the project's source folders: docs/x.txt"},
      {"a path that climbs", {{"assets/link.txt", "x"}, {"scripts/../../x", "x"}}, {}, "invalid play input path"},
      {"too many files", {{"assets/link.txt", "x"}}, {.Files = 4}, "too many play inputs"},
      {"too many bytes", {{"assets/link.txt", "x"}}, {.Bytes = 20}, "isolated play inputs exceed 512 MiB"},
      {"an unsaved input past the budget", {{"assets/link.txt", std::string(100, 'x')}}, {.Bytes = 60},
       "isolated play inputs exceed 512 MiB"},
  };
  for (const auto& r : rows) {
    // The row's index names a fresh target, t-0 to t-5, which works because r is a reference into
    // rows.
    const fs::path t = base / ("t-" + std::to_string(&r - rows.data()));
    fs::create_directories(t);
    auto st = materializePlay(root.string(), t.string(), r.inputs, r.limits);
    ASSERT_FALSE(st) << r.name;
    EXPECT_EQ(st.error().Text(), r.err) << r.name;
  }
  // Overlaid by an unsaved input, the link is not read: its buffer is written instead.
  ASSERT_TRUE(materializePlay(root.string(), target.string(), {{"assets/link.txt", "buffer"}}));
  EXPECT_EQ(framesRead(target / "assets/link.txt"), "buffer");
  EXPECT_FALSE(fs::is_symlink(target / "assets/link.txt"));
}

TEST_F(PlaySnapshots, ShotsComeBackUnderTheProjectsRunsFolder) {
  framesWrite(target / ".vorn/cache/runs/main-s1-f60.png", "shot one");
  framesWrite(target / ".vorn/cache/runs/main-s1-f90.png", "shot two");
  std::vector<agent::Shot> shots(3);
  shots[0].Path = ".vorn/cache/runs/main-s1-f60.png";
  shots[1].Error = "no frame";  // no path: left alone
  shots[2].Path = ".vorn/cache/runs/main-s1-f90.png";
  ASSERT_TRUE(keepShots(root.string(), target.string(), shots));
  EXPECT_EQ(shots[0].Path, ".vorn/cache/runs/vorn-play-abc-main-s1-f60.png");
  EXPECT_EQ(shots[1].Path, "");
  EXPECT_EQ(framesRead(root / shots[0].Path), "shot one");
  EXPECT_EQ(framesRead(root / shots[2].Path), "shot two");
  EXPECT_EQ(framesMode(root / shots[0].Path), 0600u);
  // Never over an existing file, never from outside the runs folder.
  std::vector<agent::Shot> again(1);
  again[0].Path = ".vorn/cache/runs/main-s1-f60.png";
  EXPECT_FALSE(keepShots(root.string(), target.string(), again));
  // From the target, the first path reaches a real project file, the second stays inside but not
  // under the runs folder, and the third starts with the right prefix yet resolves to .vorn/x.png.
  for (const char* bad : {"../game/project.vorn", "scripts/game.vns", ".vorn/cache/runs/../../x.png"}) {
    std::vector<agent::Shot> one(1);
    one[0].Path = bad;
    auto st = keepShots(root.string(), target.string(), one);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(), "invalid shot path") << bad;
  }
}

TEST(CaptureReceipts, TheSetupsJSONFormAndTheIdentity) {
  captureSetup s{.Scene = "scenes/<a&b>.vnscene", .Camera = "", .View = "v", .Input = "30 press Jump", .Seed = 7,
                 .Tick = 60, .Width = 640, .Height = 360, .Scale = 640};
  EXPECT_EQ(s.JSON(),
            R"({"Scene":"scenes/\u003ca\u0026b\u003e.vnscene","Camera":"","View":"v","Input":"30 press Jump","Seed":7,)"
            R"("Tick":60,"Width":640,"Height":360,"Scale":640})");
  const std::string id = captureIdentity(s, "png");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(captureIdentity(s, "png"), id) << "equal settings and bytes, equal identities";
  // One letter's case in the image bytes is enough to change the identity, and so is the seed
  // alone below.
  EXPECT_NE(captureIdentity(s, "pnG"), id);
  captureSetup other = s;
  other.Seed = 8;
  EXPECT_NE(captureIdentity(other, "png"), id);
}

}  // namespace
}  // namespace vorn::app::edit::agentbridge
