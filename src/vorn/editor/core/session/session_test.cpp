/*
 * Runs the session functions against real files in a fresh temporary folder for each test. The
 * first test checks the raw bytes and permissions on disk, the second reads the status back
 * through ReadStatus, and the third follows a hand-off through Write, Pending and Take. Steps
 * within a test build on the files left by earlier ones, so their order matters.
 */
#include "vorn/editor/core/session/session.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::editor::core::session {
namespace {

namespace fs = std::filesystem;

// Reads in binary so line feeds compare exactly; a file that does not open also gives an empty
// string.
std::string SessionRead(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(EditorSession, StatusAndRestartFilesForTheSupervisedEditor) {
  char tmpl[] = "/tmp/vorn-session-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
  // array.
  const fs::path root = ::mkdtemp(tmpl);
  Clear(root.string());  // nothing there: nothing happens
  ASSERT_TRUE(WriteState(root.string(), "error", "line one\nline two"));
  const std::string text = SessionRead(root / ".vorn/session/build.status");
  ASSERT_TRUE(text.starts_with("error\n")) << text;
  // The search starts at 6, just past "error" and its line feed, where the time begins.
  const size_t second = text.find('\n', 6);
  ASSERT_NE(second, std::string::npos);
  const std::string when = text.substr(6, second - 6);
  // Index 4 follows the four-digit year and index 10 follows the ten characters of the date.
  EXPECT_EQ(when[4], '-');
  EXPECT_EQ(when[10], 'T');
  // The zone is either Z or an offset such as +02:00, whose colon is third from the end.
  EXPECT_TRUE(when.back() == 'Z' || when[when.size() - 3] == ':') << when;
  EXPECT_EQ(text.substr(second + 1), "line one\nline two");
  EXPECT_EQ(fs::status(root / ".vorn/session/build.status").permissions(), fs::perms(0644));

  ASSERT_TRUE(WriteState(root.string(), "ok", ""));
  EXPECT_TRUE(SessionRead(root / ".vorn/session/build.status").ends_with("\n"));
  ASSERT_TRUE(RequestRestart(root.string()));
  EXPECT_EQ(SessionRead(root / ".vorn/session/restart"), "");
  ClearRestart(root.string());
  EXPECT_FALSE(fs::exists(root / ".vorn/session/restart"));
  // A second removal finds no file and must still pass quietly.
  ClearRestart(root.string());
  Clear(root.string());
  EXPECT_FALSE(fs::exists(root / ".vorn/session"));
  fs::remove_all(root);
}


TEST(EditorSession, BuildStatusReadsBack) {
  char tmpl[] = "/tmp/vorn-session-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  EXPECT_FALSE(ReadStatus(root).Found);
  ASSERT_TRUE(WriteState(root, "error", "line one\nline two"));
  Status st = ReadStatus(root);
  ASSERT_TRUE(st.Found);
  EXPECT_FALSE(st.Ok);
  EXPECT_EQ(st.State, "error");
  EXPECT_EQ(st.Detail, "line one\nline two");
  // Comparing time points instead of text also checks that the zone offset was applied; five
  // minutes leaves room for a slow run.
  EXPECT_LT(std::chrono::system_clock::now() - st.Time, std::chrono::minutes(5));
  ASSERT_TRUE(WriteState(root, "ok", ""));
  st = ReadStatus(root);
  EXPECT_TRUE(st.Found && st.Ok);
  EXPECT_EQ(st.Detail, "");
  // In turn: no line feed at all, a second line that is not a time, and an empty file.
  for (const char* bad : {"ok", "ok\nnot a time\n", ""}) {
    std::ofstream(root + "/.vorn/session/build.status") << bad;
    EXPECT_FALSE(ReadStatus(root).Found) << bad;
  }
  Clear(root);
}

// A hand-off goes through whole or not at all: the marker last on writing, first on
// taking, and taken at most once.
TEST(EditorSession, AHandoffIsTakenOnceWithItsScenes) {
  char tmpl[] = "/tmp/vorn-session-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const fs::path dir = fs::path(root) / ".vorn/session";
  EXPECT_FALSE(Take(root));
  ASSERT_TRUE(RequestRestart(root));
  Handoff h;
  h.State = state::Default();
  h.State.Workspace = "Animation";
  h.Scenes["scenes/level.vnscene"] = "scene version=1 {}\n";  // 20 bytes: a 40-digit name
  h.Scenes["scenes/unsaved/new one.vnscene"] = "scene version=1 {\n}\n";
  ASSERT_TRUE(Write(root, h));
  EXPECT_FALSE(RestartRequested(root)) << "the request goes before the marker is written";
  EXPECT_TRUE(Pending(root));
  const std::string hex = "7363656e65732f6c6576656c2e766e7363656e65";
  EXPECT_EQ(SessionRead(dir / "scenes" / (hex + ".vnscene")), "scene version=1 {}\n");
  // Files the taker must pass over.
  std::ofstream(dir / "scenes" / "not-hex.vnscene") << "x";
  // This name decodes but has the wrong suffix, while the one above has the right suffix and does
  // not decode.
  std::ofstream(dir / "scenes" / (hex + ".txt")) << "x";
  auto taken = Take(root);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->State.Workspace, "Animation");
  // Comparing whole maps proves both that the paths survived the hex names and that the stray
  // files added no entry.
  EXPECT_EQ(taken->Scenes, h.Scenes);
  EXPECT_FALSE(Pending(root));
  EXPECT_FALSE(fs::exists(dir / "handoff.vntext"));
  EXPECT_FALSE(fs::exists(dir / "scenes"));
  EXPECT_FALSE(Take(root)) << "taken once";

  // Without the marker a hand-off is left alone; with it but a wrong head it is removed.
  ASSERT_TRUE(Write(root, h));
  // Take now returns at its marker check, before its cleanup object exists, so the state file
  // stays.
  fs::remove(dir / "handoff.ready");
  EXPECT_FALSE(Take(root));
  EXPECT_TRUE(fs::exists(dir / "handoff.vntext"));
  ASSERT_TRUE(Write(root, h));
  // The marker is still in place, so Take gets as far as decoding, fails there and clears
  // everything on the way out.
  std::ofstream(dir / "handoff.vntext") << "favorites version=1 {}\n";
  EXPECT_FALSE(Take(root));
  EXPECT_FALSE(fs::exists(dir / "handoff.ready"));
  EXPECT_FALSE(fs::exists(dir / "handoff.vntext"));
  EXPECT_FALSE(fs::exists(dir / "scenes"));
  // A write that cannot place its state leaves no marker.
  fs::create_directories(dir / "handoff.vntext" / "in the way");
  // The folder is not empty, so the plain remove in discard cannot clear it and the state write
  // fails.
  EXPECT_FALSE(Write(root, h));
  EXPECT_FALSE(Pending(root));
  Clear(root);
}

}  // namespace
}  // namespace vorn::editor::core::session
