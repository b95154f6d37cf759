#include "vorn/editor/core/session/session.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::editor::core::session {
namespace {

namespace fs = std::filesystem;

std::string SessionRead(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(EditorSession, StatusAndRestartFilesForTheSupervisedEditor) {
  char tmpl[] = "/tmp/vorn-session-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  Clear(root.string());  // nothing there: nothing happens
  ASSERT_TRUE(WriteState(root.string(), "error", "line one\nline two"));
  const std::string text = SessionRead(root / ".vorn/session/build.status");
  ASSERT_TRUE(text.starts_with("error\n")) << text;
  const size_t second = text.find('\n', 6);
  ASSERT_NE(second, std::string::npos);
  const std::string when = text.substr(6, second - 6);
  EXPECT_EQ(when[4], '-');
  EXPECT_EQ(when[10], 'T');
  EXPECT_TRUE(when.back() == 'Z' || when[when.size() - 3] == ':') << when;
  EXPECT_EQ(text.substr(second + 1), "line one\nline two");
  EXPECT_EQ(fs::status(root / ".vorn/session/build.status").permissions(), fs::perms(0644));

  ASSERT_TRUE(WriteState(root.string(), "ok", ""));
  EXPECT_TRUE(SessionRead(root / ".vorn/session/build.status").ends_with("\n"));
  ASSERT_TRUE(RequestRestart(root.string()));
  EXPECT_EQ(SessionRead(root / ".vorn/session/restart"), "");
  ClearRestart(root.string());
  EXPECT_FALSE(fs::exists(root / ".vorn/session/restart"));
  ClearRestart(root.string());
  Clear(root.string());
  EXPECT_FALSE(fs::exists(root / ".vorn/session"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorn::editor::core::session
