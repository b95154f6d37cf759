/*
 * Drives the project file code from text on disk to text on disk: a file is written into a
 * temporary folder, loaded, inspected, changed, saved and compared byte for byte. The first tests
 * need no disk and work on the blocks a project keeps in Extra, comparing nodes by address to show
 * identity. Later ones mostly go through ProjectDir, whose load writes the text before loading it
 * and whose file reads back what a save left. Most error cases compare the message text, so
 * rewording a message means changing it here too.
 */
#include "vorn/project/project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace project = vorn::project;
namespace vntext = vorn::format::vntext;
namespace ids = vorn::core::ids;

namespace projectfile_test {

std::shared_ptr<vntext::Node> block(std::string head, std::string label = "") {
  auto n = std::make_shared<vntext::Node>();
  n->Head = std::move(head);
  n->Label = std::move(label);
  return n;
}

// Extra keeps the order of the list, repeats included, so a test can address a block by its index.
project::Project withBlocks(std::initializer_list<const char*> heads) {
  project::Project p;
  for (const char* h : heads) p.Extra.push_back(block(h));
  return p;
}

// Renders the kept blocks as one line for comparison: a camera block labelled new followed by a
// plain audio block gives "camera:new audio". No blocks give an empty string.
std::string heads(const project::Project& p) {
  std::string out;
  for (const auto& b : p.Extra) out += (out.empty() ? "" : " ") + b->Head + (b->Label.empty() ? "" : ":" + b->Label);
  return out;
}

TEST(ProjectBlocks, BlockFindsTheFirst) {
  auto p = withBlocks({"input", "physics", "physics"});
  p.Extra[2]->Label = "second";
  auto first = p.Block("physics");
  ASSERT_NE(first, nullptr);
  // Compared by address: two physics blocks exist, and the one at index 1 has to win over the one
  // at index 2.
  EXPECT_EQ(first, p.Extra[1]);
  EXPECT_EQ(p.Block("audio"), nullptr);
  EXPECT_EQ(p.Block("window"), nullptr);
  EXPECT_EQ(project::Project{}.Block("input"), nullptr);
}

// The heads in each case are the names that count as a match. The node takes the slot of the first
// match and further matches go; with no match it is appended, and a null node only removes. For
// "input camera2d audio" with heads camera and camera2d the match is at index 1, which gives
// "input camera:new audio".
TEST(ProjectBlocks, ReplaceBlock) {
  struct Case {
    std::string name;
    project::Project p;
    bool withNode;
    std::vector<std::string> heads;
    std::string want;
  };
  const Case cases[] = {
      {"former name keeps the position", withBlocks({"input", "camera2d", "audio"}), true, {"camera", "camera2d"},
       "input camera:new audio"},
      {"no match appends", withBlocks({"input", "audio"}), true, {"camera", "camera2d"}, "input audio camera:new"},
      {"later matches are dropped", withBlocks({"physics", "input", "physics"}), true, {"physics"},
       "physics:new input"},
      {"remove only", withBlocks({"a", "camera", "b", "camera2d"}), false, {"camera", "camera2d"}, "a b"},
      {"remove nothing", withBlocks({"a"}), false, {"b"}, "a"},
      {"empty", withBlocks({}), true, {"camera"}, "camera:new"},
  };
  // Taken by value because ReplaceBlock changes the project and the table is const.
  for (auto c : cases) {
    std::shared_ptr<vntext::Node> node;
    if (c.withNode) node = block(c.heads[0], "new");
    c.p.ReplaceBlock(node, c.heads);
    EXPECT_EQ(heads(c.p), c.want) << c.name;
    if (node) {
      EXPECT_EQ(c.p.Block(c.heads[0]), node) << c.name;  // the very node, not a copy
    }
  }
}

TEST(ProjectBlocks, ParsedBlocksAreKeptAsRead) {
  auto doc = vntext::Parse("project {\n  physics { gravity = 9.8 }\n  window { width = 1 }\n}\n", "project.vorn");
  ASSERT_TRUE(doc) << doc.error().Text();
  project::Project p;
  // Moving each block into its own shared node detaches it from the parsed document. Heads listed
  // in CoreBlocks are skipped, which is why window does not end up in Extra.
  for (auto& b : doc->Blocks)
    if (std::find(project::CoreBlocks.begin(), project::CoreBlocks.end(), b.Head) == project::CoreBlocks.end())
      p.Extra.push_back(std::make_shared<vntext::Node>(std::move(b)));
  doc = vntext::Node();  // the kept blocks outlive their document
  ASSERT_EQ(p.Extra.size(), 1u);
  ASSERT_NE(p.Block("physics"), nullptr);
  EXPECT_EQ(p.Block("physics")->Field("gravity")->AsFloat(), 9.8);
}


using vorn::vfs::testing::TempDir;

// Parentheses matter here: with braces the string would be built from a list of two characters
// instead of 32 copies of one.
const std::string kZeros(32, '0');

// Loads text as the project file of a fresh folder named "My Game".
struct ProjectDir {
  TempDir tmp;
  // Declared after tmp because its initialiser uses tmp, and members are initialised in
  // declaration order.
  std::string root = tmp / "My Game";
  ProjectDir() { std::filesystem::create_directories(root); }
  vorn::core::errs::Result<project::Project> load(std::string_view text) {
    tmp.put("My Game/project.vorn", text);
    return project::Load(root);
  }
  // Reads the disk on each call, so two calls around an operation show whether it touched the
  // file.
  std::string file() const { return tmp.get("My Game/project.vorn"); }
};

TEST(ProjectFile, LoadFillsDefaultsAndSaveWritesTheCoreFields) {
  ProjectDir d;
  auto p = d.load("project {\n  module=\"shooter\"\n}\n");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Root, d.root);
  // The text sets no name, so the folder's name stands in for it and also reaches the window
  // title.
  EXPECT_EQ(p->Name, "My Game");
  EXPECT_EQ(p->Module, "shooter");
  EXPECT_TRUE(p->MainScene.IsZero());
  EXPECT_EQ(p->DefaultSpace, "2d");
  EXPECT_EQ(p->Window.Width, 1280);
  EXPECT_EQ(p->Window.Height, 720);
  EXPECT_EQ(p->Window.Title, "My Game");
  EXPECT_EQ(p->Version, 1);
  ASSERT_TRUE(p->Save());
  // The main scene and the native flag are written even when unset, while the default space "2d"
  // and the unset game version and icon are left out.
  EXPECT_EQ(d.file(), "project version=1 {\n"
                      "  name=\"My Game\"\n"
                      "  module=\"shooter\"\n"
                      "  mainScene=asset(\"" + kZeros + "\")\n"
                      "  native=false\n"
                      "  window {\n"
                      "    width=1280\n"
                      "    height=720\n"
                      "    title=\"My Game\"\n"
                      "  }\n"
                      "}\n");
  EXPECT_EQ(p->Encode(), d.file());  // Encode is what Save writes
}

TEST(ProjectFile, SaveKeepsForeignBlocksAndDropsWhatItDoesNotModel) {
  ProjectDir d;
  const std::string id = "0123456789abcdef0123456789abcdef";
  auto p = d.load("project version=0 extra=1 {\n"
                  "  name=\"Jumper\"\n  name=\"Ignored\"\n  mainScene=asset(\"" + id + "\")\n"
                  "  native=true\n  gameVersion=\"1.2\"\n  icon=\"assets/icon.png\"\n  defaultSpace=\"3d\"\n"
                  "  other=5\n"
                  "  physics { gravity=[0, -9.8] }\n"
                  "  window { width=1920.9 height=-3 title=\"T\" fullscreen=true }\n"
                  "  window { width=1 }\n"
                  "  defaults { }\n"
                  "  custom \"a\" { x { y=1 } }\n"
                  "  physics { second=true }\n"
                  "}\n");
  ASSERT_TRUE(p) << p.error().Text();
  // Loading keeps the version as read; saving below writes 1 in its place.
  EXPECT_EQ(p->Version, 0);
  // Of two fields with the same name the first counts, and the second is not written back. The
  // second window block is passed over in the same way.
  EXPECT_EQ(p->Name, "Jumper");
  EXPECT_EQ(p->MainScene.String(), id);
  EXPECT_TRUE(p->Native);
  // The fraction is cut, not rounded: 1920.9 becomes 1920. The height of -3 is not taken, so the
  // default 720 stays.
  EXPECT_EQ(p->Window.Width, 1920);
  EXPECT_EQ(p->Window.Height, 720);
  ASSERT_NE(p->Settings, nullptr);
  // The three are physics, custom and physics. The window and defaults blocks have fields of their
  // own and are not kept here.
  ASSERT_EQ(p->Extra.size(), 3u);
  EXPECT_EQ(p->Block("physics"), p->Extra[0]);
  ASSERT_TRUE(p->Save());
  // A defaults block without child blocks is dropped; both physics blocks stay in place.
  EXPECT_EQ(d.file(), "project version=1 {\n"
                      "  name=\"Jumper\"\n"
                      "  mainScene=asset(\"" + id + "\")\n"
                      "  native=true\n"
                      "  gameVersion=\"1.2\"\n"
                      "  icon=\"assets/icon.png\"\n"
                      "  defaultSpace=\"3d\"\n"
                      "  window {\n    width=1920\n    height=720\n    title=\"T\"\n  }\n"
                      "  physics {\n    gravity=[0, -9.8]\n  }\n"
                      "  custom \"a\" {\n    x {\n      y=1\n    }\n  }\n"
                      "  physics {\n    second=true\n  }\n"
                      "}\n");
  // A block set again replaces the first of its head and drops the second.
  auto phys = std::make_shared<vntext::Node>();
  phys->Head = "physics";
  p->SetBlock(phys);
  ASSERT_EQ(p->Extra.size(), 2u);
  EXPECT_EQ(p->Extra[0], phys);
  // SetBlock changed only the project in memory, so this loads the earlier save with both physics
  // blocks. Encoding it again must give the same bytes, which shows that saved text is stable.
  auto again = project::Load(d.root);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Encode(), d.file());
}

TEST(ProjectFile, RefusesBadFiles) {
  struct Case {
    std::string text;
    std::string want;  // the error's text; empty: loads
  };
  auto mod = [](std::string m) { return "project {\n  module=\"" + m + "\"\n}\n"; };
  // The offending value follows the message, so for an empty module the text ends right after
  // "module=".
  const std::string dots = "project.bad_file: module must match [a-z0-9_/-]+ with no dots module=";
  const std::string reserved = "project.bad_file: module path vorn is reserved for the engine module=";
  // The accepted cases mark the borders of the rules. Version 2 is refused, but 1.5 and -4 load.
  // The reserved name counts only as a whole first path element: "vorn" and "vorn/x" are refused,
  // "vornish" and "x/vorn" are not.
  const Case cases[] = {
      {"scene {}\n", "project.bad_file: not a project file head=scene"},
      {"project version=2 {}\n", "project.bad_file: project was written by a newer engine version=2 supported=1"},
      {"project version=1.5 {}\n", ""},
      {"project version=-4 {}\n", ""},
      {mod("Game"), dots + "Game"},
      {mod("my.game"), dots + "my.game"},
      {mod("a b"), dots + "a b"},
      {mod(""), dots},
      {mod("vorn"), reserved + "vorn"},
      {mod("vorn/x"), reserved + "vorn/x"},
      {mod("vornish"), ""},
      {mod("x/vorn"), ""},
      {"project {\n  defaultSpace=\"3D\"\n}\n", "project.bad_file: defaultSpace must be \"2d\" or \"3d\" defaultSpace=3D"},
      {"project {\n  mainScene=\"\"\n}\n", ""},
      {"project {\n  mainScene=\"" + std::string(31, 'a') + "\"\n}\n",
       "project.bad_file: mainScene is not a valid asset id: ids.bad_format: identifier must be 32 hex characters len=31"},
      {"project {\n  name=\n}\n", "project.vorn:3:1: expected value"},
  };
  for (const auto& c : cases) {
    ProjectDir d;
    auto p = d.load(c.text);
    if (c.want.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(p) << c.text << p.error().Text();
    } else {
      ASSERT_FALSE(p) << c.text;
      // Only the start is compared, so a message may carry more text after the wanted part.
      EXPECT_EQ(p.error().Text().substr(0, c.want.size()), c.want) << c.text;
    }
  }
  // A folder without a project file has its own code, which lets a caller tell it from a file that
  // is there but bad.
  TempDir none;
  auto missing = project::Load(none.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "project.not_found");
  EXPECT_EQ(missing.error().Msg(), "cannot read project.vorn");
}

TEST(ProjectFile, ModuleName) {
  // Letters are lowered, and runs of spaces, underscores and dashes become one dash. Leading
  // separators vanish but a trailing one stays as a dash: "  Space__Race  " gives "space-race-".
  // Other characters, dots and non-ASCII bytes among them, are dropped without a dash, so
  // "a.b-c_d" gives "ab-c-d". When nothing is left the name is "game".
  const std::pair<std::string, std::string> cases[] = {
      {"My Game", "my-game"},          {"  Space__Race  ", "space-race-"}, {"D\xc3\xa9j\xc3\xa0 Vu", "dj-vu"},
      {"!!!", "game"},                 {"", "game"},                       {"a.b-c_d", "ab-c-d"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(project::ModuleName(in), want) << in;
}

TEST(ProjectFile, FindWalksUpToTheProject) {
  TempDir tmp;
  tmp.put("game/project.vorn", "project {}\n");
  std::filesystem::create_directories(tmp / "game/scenes/levels");
  std::filesystem::create_directories(tmp / "elsewhere");
  auto root = project::Find(tmp / "game/scenes/levels");
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, tmp / "game");
  // The odd "/./" ending shows that the error repeats the start path as given, not a normalised
  // form. The search climbs past the temporary folder, so the test needs the folders above it to
  // hold no project.vorn.
  const std::string start = tmp / "elsewhere/./";
  auto none = project::Find(start);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "project.not_found: no project.vorn found in this directory or its parents start=" + start);
}

TEST(ProjectFile, EnsureDirsCreatesTheMissingStandardFolders) {
  TempDir tmp;
  project::Project p;
  p.Root = tmp.path();
  std::filesystem::create_directories(tmp / "scenes");
  std::filesystem::create_directories(tmp / "scripts");
  auto r = p.EnsureDirs();
  EXPECT_FALSE(r.Err);
  // Only folders made by this call are listed, in a fixed order and not by name; a second call
  // therefore reports none.
  EXPECT_EQ(r.Created, (std::vector<std::string>{"assets", "prefabs"}));
  EXPECT_TRUE(p.EnsureDirs().Created.empty());

  TempDir other;
  other.put("assets", "a file counts as present");
  p.Root = other.path();
  EXPECT_EQ(p.EnsureDirs().Created, (std::vector<std::string>{"scenes", "scripts", "prefabs"}));
  // Below a file nothing can be created: the error names the folder.
  p.Root = other / "assets/inner";
  r = p.EnsureDirs();
  EXPECT_TRUE(r.Created.empty());
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err.Code(), "vfs.io");
}

TEST(ProjectFile, ChangeMainSceneIsACompareAndSet) {
  ProjectDir d;
  auto p = d.load("project {}\n");
  ASSERT_TRUE(p);
  const ids::AssetID a{1, 2}, b{3, 4};
  // The second argument is the scene the caller believes is set, the third the new one. The file
  // names no scene, so the zero id matches and the change goes through to disk.
  ASSERT_TRUE(project::ChangeMainScene(*p, ids::AssetID{}, a));
  EXPECT_EQ(project::Load(d.root)->MainScene, a);
  const std::string before = d.file();
  // The project now holds a, so expecting b fails, and neither the memory nor the file may change.
  auto stale = project::ChangeMainScene(*p, b, ids::AssetID{});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Text(), "the main scene changed; refresh the project settings");
  EXPECT_EQ(p->MainScene, a);
  EXPECT_EQ(d.file(), before);
  // A failed save puts the expected id back.
  p->Root = d.tmp / "My Game/project.vorn/below-a-file";
  // The expected id matches here, so the comparison passes and only the save can fail: the root
  // lies below a regular file, where nothing can be written.
  EXPECT_FALSE(project::ChangeMainScene(*p, a, b));
  EXPECT_EQ(p->MainScene, a);
}

// Whole files at the sizes where the read's room runs out: empty, the first step's edges,
// and a file big enough for huge-page advice. A kernel file states no size and must still
// be read to its end; a folder and a missing file are errors.
TEST(ReadFile, ReadsWholeFilesOfEverySize) {
  TempDir tmp;
  // The sizes sit on and beside 65536, then one past twice that, and end at 5242880 bytes. The
  // casts give the list a single element type.
  for (size_t n : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(131073),
                   size_t(5) << 20}) {
    std::string want(n, '\0');
    // The letters repeat every 26 bytes, and 65536 leaves 16 over when divided by 26, so a lost or
    // repeated step of that size shifts the pattern and shows up.
    for (size_t i = 0; i < n; ++i) want[i] = char('a' + i * 7 % 26);
    const std::string name = "f" + std::to_string(n);
    tmp.put(name, want);
    auto got = project::ReadFile(tmp / name);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(got->size(), n);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
    EXPECT_TRUE(*got == want) << n;
  }
  auto stat = project::ReadFile("/proc/self/stat");
  ASSERT_TRUE(stat);
  EXPECT_FALSE(stat->empty());
  // The kernel ends this file with a newline, so finding it last shows the read did not stop
  // early.
  EXPECT_EQ(stat->back(), '\n');
  tmp.put("dir/x", "x");
  EXPECT_FALSE(project::ReadFile(tmp / "dir"));
  EXPECT_FALSE(project::ReadFile(tmp / "missing"));
}

}  // namespace projectfile_test
