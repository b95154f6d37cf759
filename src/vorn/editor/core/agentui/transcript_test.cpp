/*
 * Exercises transcript files, the playtest permission, and the texts of states and changes. Each
 * file test works in its own TempDir, and its steps build on one another, so later expectations
 * depend on the files that earlier steps left. Some files are put there by hand, to give the
 * readers input that the writers do not produce.
 */
#include "vorn/editor/core/agentui/transcript.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/agentui/trust.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::agentui {
namespace {

using vorn::vfs::testing::TempDir;

TEST(AgentTranscript, NamesListAppendAndLoad) {
  TempDir d;
  auto none = List(d.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty()) << "no folder is no error";
  const auto t0 = std::chrono::system_clock::now();
  auto a = NewTranscript(d.path(), t0);
  // Both calls get the same t0, so the names collide however long the first call takes.
  auto b = NewTranscript(d.path(), t0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*b)->ID, (*a)->ID + "-000001") << "the same second gets a counter";
  struct stat st {};
  ASSERT_EQ(::stat((d / ".vorn/user/agent/" + (*a)->ID + ".jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE((*a)->Append(Entry{.Kind = "user", .Text = "a <b> & c\u2028"}));
  ASSERT_TRUE((*a)->Append(Entry{.Kind = "card", .Card = 3, .State = std::string(String(StateApplied))}));
  ASSERT_TRUE((*a)->Close());
  EXPECT_FALSE((*a)->Close()) << "closing twice is an invalid argument";
  std::ifstream in(d / ".vorn/user/agent/" + (*a)->ID + ".jsonl");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  // The raw line is compared, not a decoded entry, which pins both the escapes and the order of
  // the keys.
  EXPECT_NE(first.find(R"("kind":"user","text":"a \u003cb\u003e \u0026 c\u2028")"), std::string::npos) << first;
  EXPECT_EQ(second.find("failed"), std::string::npos) << "false and zero are left out";
  EXPECT_NE(second.find(R"("card":3,"state":"applied")"), std::string::npos) << second;
  // Other files, a folder named like a transcript and broken lines are passed over.
  d.put(".vorn/user/agent/notes.txt", "x");
  std::filesystem::create_directories(d / ".vorn/user/agent/dir.jsonl");
  // Of the five lines the blank one, the broken one and the one with a numeric kind are dropped,
  // which leaves two entries. The year 2999 makes this id sort ahead of those made from the
  // current time.
  d.put(".vorn/user/agent/29990101-000000.jsonl",
        "{\"time\":\"2030-01-02T03:04:05.5+02:00\",\"kind\":\"text\"}\n\nnot json\n{\"kind\":1}\n{\"kind\":\"error\"}\n");
  auto ids = List(d.path());
  ASSERT_TRUE(ids);
  // The counted id comes before the plain one because a longer text sorts above its own prefix,
  // and the order is falling.
  EXPECT_EQ(*ids, (std::vector<std::string>{"29990101-000000", (*b)->ID, (*a)->ID}));
  auto [entries, err] = Load(d.path(), "29990101-000000");
  EXPECT_FALSE(err);
  ASSERT_EQ(entries.size(), 2u);
  // 03:04:05.5 at +02:00 is 01:04:05.5 UTC, which is 1893546245.5 seconds after the epoch.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(entries[0].Time.time_since_epoch()).count(),
            1893546245500);
  auto [back, err2] = Load(d.path(), (*a)->ID);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Text, "a <b> & c\u2028");
  EXPECT_EQ(back[1].Card, 3);
}

TEST(AgentTranscript, ALineOverTheCapEndsTheLoadWithTheEntriesBefore) {
  TempDir d;
  // The second line holds 17 MiB of text, more than the 16 MiB that Load hands to its line reader.
  d.put(".vorn/user/agent/x.jsonl", "{\"kind\":\"user\"}\n{\"kind\":\"" + std::string(17 << 20, 'a') + "\"}\n");
  auto [entries, err] = Load(d.path(), "x");
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_TRUE(err);
}

TEST(PlaytestTrust, AllowRevokeAndWhatDoesNotCount) {
  TempDir d;
  std::filesystem::create_directories(d / "proj");
  std::filesystem::create_symlink(d / "proj", d / "link");
  EXPECT_EQ(NewPlaytestTrust("", d / "proj", false), nullptr);
  EXPECT_EQ(NewPlaytestTrust(d / "cfg", d / "missing", false), nullptr);
  EXPECT_FALSE(Allowed(nullptr));
  EXPECT_EQ(Allow(nullptr).error().Text(), "cannot save the playtest permission without a user configuration directory");
  EXPECT_TRUE(Revoke(nullptr));

  auto t = NewPlaytestTrust(d / "cfg", d / "proj", false);
  // Both the link and the trailing slash vanish when the root is resolved, so the two objects hash
  // the same project path.
  auto viaLink = NewPlaytestTrust(d / "cfg", d / "link/", false);
  ASSERT_TRUE(t && viaLink);
  EXPECT_EQ(t->File(), viaLink->File()) << "the link leads to the same permission";
  EXPECT_FALSE(t->Allowed());
  ASSERT_TRUE(t->Allow());
  EXPECT_TRUE(viaLink->Allowed());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "cfg/agent-playtests"), {}), 1)
      << "no temporary file is left";
  EXPECT_FALSE(NewPlaytestTrust(d / "cfg", d / "proj", true)->Allowed()) << "native code is another kind";
  // A valid record is kept as text, to be altered below and later used as the target of a link.
  const std::string good = [&] {
    std::ifstream in(t->File());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // The bad texts are a valid record with its version changed to 2, a file one byte over the size
  // limit of 16384, and a well-formed record that names another project.
  const std::vector<std::string> bads = {std::string("{\"version\":2") + good.substr(good.find(',')),
                                        std::string(16385, ' '),
                                        "{\"version\":1,\"project\":\"/X\",\"kind\":\"scripts\"}"};
  for (const std::string& bad : bads) {
    std::ofstream(t->File(), std::ios::trunc) << bad;
    EXPECT_FALSE(t->Allowed()) << bad.substr(0, 40);
  }
  std::filesystem::remove(t->File());
  // The link's target is a valid record, so only the link itself can be the reason for the
  // refusal.
  d.put("valid.json", good);
  std::filesystem::create_symlink(d / "valid.json", t->File());
  EXPECT_FALSE(t->Allowed()) << "a link is not a permission";
  // Removes the link and not its target, so the second call finds nothing to remove.
  ASSERT_TRUE(t->Revoke());
  EXPECT_TRUE(t->Revoke()) << "a missing file is no error";
}

TEST(AgentRecords, StateAndChangeTexts) {
  // A number without a case of its own reaches the return after the switch.
  EXPECT_EQ(String(State(7)), "unknown");
  EXPECT_EQ(String(StateExpired), "expired");
  EXPECT_EQ(String(Change{.Op = "set", .Node = "Root/P", .Path = "a.b", .Before = "1", .After = "2"}),
            "set Root/P a.b: 1 \u2192 2");
  EXPECT_EQ(String(Change{.Op = "add-node", .Node = "Root/P"}), "add-node Root/P");
  // An empty Before still leaves its place, hence the two spaces ahead of the arrow.
  EXPECT_EQ(String(Change{.Op = "set", .Node = "N", .After = "2"}), "set N:  \u2192 2");
}

}  // namespace
}  // namespace vorn::editor::core::agentui
