/*
 * Checks the names given to past sessions by writing real transcript files into a temporary
 * directory and reading them back through SessionName. Each naming case appends its entries,
 * closes the file and then looks it up by the transcript's ID. Files without a usable user message
 * must fall back to that ID. FirstLine is checked on its own, without a file.
 */
#include "vorn/editor/panels/agent/sessions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "vorn/editor/core/agentui/transcript.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

namespace ui = vorn::editor::core::agentui;
using vorn::vfs::testing::TempDir;

TEST(AgentSessions, NamesComeFromTheFirstUserLineCutAfter48CodePoints) {
  const std::string s47(47, 'x');
  const std::string cyr48 = "я" + std::string(47, 'b');  // 48 code points, 49 bytes
  // An empty provider means that no session entry is written. The cut counts code points: 48 pass
  // whole, while 49 become the first 47 and "…", so "я", 47 times "b" and "c" end as "я", 46 times
  // "b" and "…".
  struct Case {
    std::string provider, text, want;
  } cases[] = {
      {"claude", "Fix the jump\nand more", "Claude Code · Fix the jump"},
      {"codex", "hi", "Codex · hi"},
      {"other", "hi", "hi"},
      {"", cyr48, cyr48},
      {"", cyr48 + "c", "я" + std::string(46, 'b') + "…"},
      {"", s47 + "yz", s47 + "…"},
  };
  TempDir d;
  const auto t0 = std::chrono::system_clock::now();
  for (const auto& c : cases) {
    auto t = ui::NewTranscript(d.path(), t0);
    ASSERT_TRUE(t);
    if (!c.provider.empty()) {
      ASSERT_TRUE((*t)->Append({.Kind = "session", .Provider = c.provider}));
    }
    ASSERT_TRUE((*t)->Append({.Kind = "user", .Text = ""}));  // an empty message names nothing
    ASSERT_TRUE((*t)->Append({.Kind = "user", .Text = c.text}));
    ASSERT_TRUE((*t)->Append({.Kind = "user", .Text = "later"}));
    ASSERT_TRUE((*t)->Close());
    EXPECT_EQ(SessionName(d.path(), (*t)->ID), c.want) << c.text;
  }
}

TEST(AgentSessions, UnreadableOrWordlessFilesAreNamedByTheirIdentifier) {
  TempDir d;
  EXPECT_EQ(SessionName(d.path(), "20261228-040000"), "20261228-040000") << "missing file";
  auto t = ui::NewTranscript(d.path(), std::chrono::system_clock::now());
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->Append({.Kind = "text", .Text = "agent only"}));
  ASSERT_TRUE((*t)->Close());
  EXPECT_EQ(SessionName(d.path(), (*t)->ID), (*t)->ID);
  {
    // Written straight into the file, since a line that is not an entry is needed. The user
    // message after it proves that reading goes on past the bad line.
    std::ofstream junk(d / (".vorn/user/agent/" + (*t)->ID + ".jsonl"), std::ios::app);
    junk << "not json\n"
         << ui::EncodeEntry({.Time = std::chrono::system_clock::now(), .Kind = "user", .Text = "after junk"}) << "\n";
  }
  EXPECT_EQ(SessionName(d.path(), (*t)->ID), "after junk") << "a bad line is skipped, the rest read";
}

TEST(AgentSessions, FirstLine) {
  EXPECT_EQ(FirstLine("a\nb"), "a");
  EXPECT_EQ(FirstLine("ab"), "ab");
  EXPECT_EQ(FirstLine("\nb"), "");
}

}  // namespace
}  // namespace vorn::editor::panels::agent
