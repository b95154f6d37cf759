/*
 * Checks the editor state from its text form up to the files on disk. The first tests work on
 * strings alone: Encode must write the expected fields, Decode must return what Encode was given,
 * and damaged input must yield usable values. The later tests do the same through Load, Save and
 * WriteEvents in a project folder under the test temp directory, which they empty before and after
 * use. The helpers nid and doc build node ids and document text for them.
 */
#include "vorn/editor/core/state/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::state {
namespace {

namespace fs = std::filesystem;

// The high word comes first, so nid(0, 1) is the id written as 31 zeros and a 1.
NodeID nid(uint64_t hi, uint64_t lo) { return NodeID{hi, lo}; }

// Puts body inside an editor block: doc("tool=3", "version=1.9") gives the head "editor
// version=1.9 {", then tool=3 and the closing brace on lines of their own.
std::string doc(std::string_view body, std::string_view attrs = "version=1") {
  return "editor " + std::string(attrs) + " {\n" + std::string(body) + "\n}\n";
}

TEST(EditorState, DefaultsEncodeEveryFixedField) {
  const std::string text = Encode(Default());
  // Each name is searched with "=" right behind it, so "snap=" is not satisfied by "snapMove=".
  for (const char* key : {"active", "workspace", "play_diff", "play_diff_all", "tool", "grid", "snap", "snapMove",
                          "snapRotate", "snapScale", "window", "autosave", "inlayHints", "minimap", "codeRainbow",
                          "highlightBlock", "collapsed", "watches"})
    EXPECT_NE(text.find(std::string(key) + "="), std::string::npos) << key << "\n" << text;
  EXPECT_EQ(text.find("agent"), std::string::npos) << text;
  EXPECT_EQ(text.find("doc"), std::string::npos) << text;
  // Leaving out the first letter catches both "script" and "Script".
  EXPECT_EQ(text.find("cript"), std::string::npos) << "no script tabs, no fields for them\n" << text;
  EXPECT_NE(text.find("window=[0, 0]"), std::string::npos) << text;
}

TEST(EditorState, RoundTrip) {
  Editor e = Default();
  e.Active = "scenes/main.vnscene";
  e.Workspace = "art";
  e.PlayDiff = "always";
  e.Tool = 2;
  e.Snap = true;
  e.SnapMove = 0.25f;
  e.WindowW = 1280;
  e.WindowH = 720;
  // The empty string must come back as an element of its own, not vanish from the list.
  e.Collapsed = {"engine.Sprite", ""};
  e.Watches = {"player.hp"};
  e.Minimap = false;
  e.AgentProvider = "codex";
  e.AgentCodexEffort = "high";
  e.Scripts = {"scripts/player.vns", "scripts/ui/hud.vns"};
  e.ActiveScript = "scripts/ui/hud.vns";
  Doc d;
  d.Path = "scenes/main.vnscene";
  d.Camera = {{1.5f, -2}, 32, 0.1f};
  d.Mode = 2;
  d.Orbit = {{1, 2, 3}, 10, 0.3f, -0.2f, 60, true};
  // The ids are deliberately not in sorted order: the comparison below also demands that their
  // order is kept.
  d.Expanded = {nid(2, 1), nid(1, 9)};
  // A high word with every bit set would show a loss of range in the 64-bit conversion.
  d.Selection = {nid(0xffffffffffffffffull, 0)};
  // The second document has only a path, so its other fields must return as defaults.
  e.Docs = {d, Doc{.Path = "b.vnscene"}};
  auto got = Decode(Encode(e), "editor.vntext");
  ASSERT_FALSE(got.Err) << got.Err.Text();
  EXPECT_EQ(got.State, e) << Encode(e);
}

TEST(EditorState, RefusedDocumentsGiveDefaults) {
  struct Case {
    std::string text, err;
  } cases[] = {
      {doc("", "version=2"), "editor.document: editor state was written by a newer editor"},
      {"prefs {}\n", "editor.document: not an editor state file head=prefs"},
      {"editor {", ""},
  };
  for (const auto& c : cases) {
    auto got = Decode(c.text, "editor.vntext");
    EXPECT_EQ(got.State, Default()) << c.text;
    ASSERT_TRUE(got.Err) << c.text;
    if (!c.err.empty()) {
      EXPECT_EQ(got.Err.Text(), c.err);
    }
  }
  // Version 1.9 is still accepted while 2 is refused above, and a head without a version is read
  // as well.
  for (const char* attrs : {"version=1.9", ""}) {
    auto got = Decode(doc("tool=3", attrs), "editor.vntext");
    EXPECT_FALSE(got.Err) << attrs;
    EXPECT_EQ(got.State.Tool, 3);
  }
}

// One bad field must not cost the others: decoding reports no error, and each bad value is
// replaced or dropped on its own.
TEST(EditorState, MalformedFieldsFallBackOneByOne) {
  auto got = Decode(doc(R"(active="first"
active="second"
play_diff=""
snapMove="half"
tool=2.9
window=[800]
collapsed=["a", 3]
doc "s.vnscene" {
  camera=[1, 2, 3]
  zoom=0
  orbit=[1, 2, 3, 4, 5, 6]
  ortho=true
  expanded=[node("00000000000000000000000000000001"), "junk", "00000000000000000000000000000002"]
}
doc {
  zoom=3
})"),
                    "editor.vntext");
  ASSERT_FALSE(got.Err) << got.Err.Text();
  const Editor& e = got.State;
  // Of two fields with the same name the first counts.
  EXPECT_EQ(e.Active, "first");
  EXPECT_EQ(e.PlayDiff, "if-changes");
  EXPECT_EQ(e.SnapMove, 0);
  // The fraction is cut off, not rounded: 2.9 becomes 2.
  EXPECT_EQ(e.Tool, 2);
  EXPECT_EQ(e.WindowW, 0);
  // The number 3 is no string, but it keeps its place in the list as an empty one.
  EXPECT_EQ(e.Collapsed, (std::vector<std::string>{"a", ""}));
  // The second doc block has no path and is dropped.
  ASSERT_EQ(e.Docs.size(), 1u);
  const Doc& d = e.Docs[0];
  // A list of the wrong length is ignored whole; the 1 and 2 of [1, 2, 3] are not taken as a
  // position.
  EXPECT_EQ(d.Camera.Position, (vorn::core::mathx::Vec2{0, 0}));
  EXPECT_EQ(d.Camera.Zoom, 64);
  // Six numbers are too few for an orbit, so the 4 does not become the distance, while ortho is a
  // separate field and still counts.
  EXPECT_EQ(d.Orbit.Distance, 0);
  EXPECT_TRUE(d.Orbit.Ortho);
  // An id may stand in node(...) or as a bare string; "junk" is left out without leaving a gap.
  EXPECT_EQ(d.Expanded, (std::vector<NodeID>{nid(0, 1), nid(0, 2)}));
}

TEST(EditorState, LoadAndSave) {
  const fs::path root = fs::path(::testing::TempDir()) / "edstate";
  fs::remove_all(root);
  fs::create_directories(root);
  auto missing = Load(root.string());
  // A project without a state file is a normal start, not an error.
  EXPECT_FALSE(missing.Err);
  EXPECT_EQ(missing.State, Default());

  Editor e = Default();
  e.Workspace = "audio";
  // Save returns a status, which is true on success, whereas the Err members tested here are true
  // on failure.
  ASSERT_TRUE(Save(root.string(), e));
  EXPECT_TRUE(fs::exists(root / ".vorn/user/editor.vntext"));
  EXPECT_EQ(Load(root.string()).State.Workspace, "audio");

  // What a killed writer left in the user folder goes when the editor opens it again.
  std::ofstream(root / ".vorn/user/.vorn-k1ll3d.tmp") << "half a layout";
  vfs::testing::WrittenAgo(root / ".vorn/user/.vorn-k1ll3d.tmp", 600);
  (void)Load(root.string());
  EXPECT_FALSE(fs::exists(root / ".vorn/user/.vorn-k1ll3d.tmp"));

  // A folder in the file's place cannot be read: defaults and an error.
  fs::remove(root / ".vorn/user/editor.vntext");
  fs::create_directories(root / ".vorn/user/editor.vntext");
  auto bad = Load(root.string());
  EXPECT_EQ(bad.State, Default());
  ASSERT_TRUE(bad.Err);
  EXPECT_EQ(bad.Err.Code(), "editor.document");
  fs::remove_all(root);
}

TEST(EditorState, WriteEventsReplacesTheExportInTheUserFolder) {
  const fs::path root = fs::path(::testing::TempDir()) / "edevents";
  fs::remove_all(root);
  fs::create_directories(root);
  auto read = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  auto [path, err] = WriteEvents(root.string(), "frame 1  tick 1  fault\n");
  ASSERT_FALSE(err);
  EXPECT_EQ(path, (root / ".vorn/user/events.log").string());
  EXPECT_EQ(read(path), "frame 1  tick 1  fault\n");
  // A later export replaces the earlier one whole; an empty one leaves an empty file.
  ASSERT_FALSE(WriteEvents(root.string(), "").Err);
  EXPECT_EQ(read(path), "");
  // A folder in the file's place is the write's error, with the path still named.
  fs::remove(path);
  // The inner folder keeps path from being empty, so a plain remove could not clear it out of the
  // way either.
  fs::create_directories(fs::path(path) / "x");
  auto [again, bad] = WriteEvents(root.string(), "x");
  EXPECT_EQ(again, path);
  EXPECT_TRUE(bad);
  fs::remove_all(root);
}

TEST(EditorState, SortNodesByHighWordThenLow) {
  // nid(2, 0) has the smallest low word and still goes last; the low word decides only between the
  // two ids with high word 1.
  std::vector<NodeID> ids = {nid(2, 0), nid(1, 5), nid(1, 2), nid(0, 9)};
  SortNodes(ids);
  EXPECT_EQ(ids, (std::vector<NodeID>{nid(0, 9), nid(1, 2), nid(1, 5), nid(2, 0)}));
}

}  // namespace
}  // namespace vorn::editor::core::state
