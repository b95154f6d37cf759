#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

constexpr std::string_view kUsage = "vorn: usage: vorn source-recovery status [dir] | restore [dir] --confirm\n";
constexpr std::string_view kPrepared =
    "Inspect these files and close the editor. Restore with --confirm only if you want the previous source "
    "generation.\n";
constexpr std::string_view kFinished =
    "The transaction was already resolved; restore --confirm only finishes recovery-file cleanup.\n";

// An edit of two files killed after both were written: a.txt had "old", the edit wrote
// "new" (its backup keeps "old"); b c.txt did not exist and still does not.
const std::string kID = "0123456789abcdef0123456789abcdef";
const std::string kHeader =
    "{\"kind\":\"prepared\",\"version\":1,\"id\":\"" + kID +
    "\",\"entries\":["
    "{\"path\":\"assets/a.txt\",\"before\":{\"exists\":true,\"sha256\":"
    "\"01d09d19c2139a46aebfb577780d123d7396e97201bc7ead210a2ebff8239dee\"},\"after\":{\"exists\":true,\"sha256\":"
    "\"7aa7a5359173d05b63cfd682e3c38487f3cb4f7f1d60659fe59fab1505977d4c\"},\"backup\":\"before-0000\"},"
    "{\"path\":\"assets/b c.txt\",\"before\":{\"exists\":false},\"after\":{\"exists\":false}}],"
    "\"value\":{\"exists\":false}}\n";

// Every refusal and every text of the command, each on a project of its own: none, a
// prepared journal or a committed one. "$" in a word stands for the project folder.
TEST(CliSourceRecovery, RefusalsAndTexts) {
  enum journal { none, prepared, committed };
  struct recoveryCase {
    std::vector<std::string> words;
    journal j;
    int code;
    std::string out, err;
    bool restored;  // a.txt holds its previous version afterwards
  };
  const std::string status = "Source recovery " + kID + ": ";
  const std::string files = "  \"assets/a.txt\"\n  \"assets/b c.txt\"\n";
  const std::string confirm = "vorn: recovery requires --confirm; inspect status first\n";
  const std::string nothing = "No interrupted source transaction was found.\n";
  const std::string usage(kUsage);
  const std::vector<recoveryCase> cases{
      {{"source-recovery"}, prepared, 1, "", usage, false},
      {{"source-recovery", "fix", "$"}, prepared, 1, "", usage, false},
      {{"source-recovery", "-h"}, prepared, 1, "", usage, false},
      {{"source-recovery", "status", "$", "--confirm"}, prepared, 1, "", usage, false},
      {{"source-recovery", "status", "$", "$"}, prepared, 1, "", usage, false},
      {{"source-recovery", "status", "$", "--bogus"}, prepared, 1, "", usage, false},
      {{"source-recovery", "status", "$", "-h"}, prepared, 1, "", usage, false},
      // The folder comes right after the subcommand.
      {{"source-recovery", "restore", "--confirm", "$"}, prepared, 1, "", usage, false},
      {{"source-recovery", "restore", "$"}, prepared, 1, "", confirm, false},
      {{"source-recovery", "restore", "$"}, none, 1, "", confirm, false},
      {{"source-recovery", "status", "$"}, none, 0, nothing, "", false},
      {{"source-recovery", "restore", "$", "--confirm"}, none, 0, nothing, "", false},
      {{"source-recovery", "status", "$"}, prepared, 0, status + "prepared\n" + files + std::string(kPrepared), "", false},
      {{"source-recovery", "status", "$"}, committed, 0, status + "committed\n" + files + std::string(kFinished), "",
       false},
      {{"source-recovery", "restore", "$", "--confirm"}, prepared, 0, "Source recovery was resolved.\n", "", true},
      {{"source-recovery", "restore", "$", "--confirm=true"}, committed, 0, "Source recovery was resolved.\n", "", false},
  };
  for (const auto& c : cases) {
    clitest::Dir d;
    const std::string root = d.path + "/game";
    clitest::WriteFile(root + "/project.vorn", clitest::kProjectFile);
    clitest::WriteFile(root + "/assets/a.txt", "new\n");
    const std::string active = root + "/.vorn/source-transactions/active";
    if (c.j != none) {
      clitest::WriteFile(active + "/before-0000", "old\n");
      clitest::WriteFile(active + "/journal.jsonl",
                         kHeader + (c.j == committed ? "{\"kind\":\"committed\",\"value\":{\"exists\":false}}\n" : ""));
    }
    std::vector<std::string> words = c.words;
    for (auto& w : words)
      if (w == "$") w = root;
    const std::string what = testing::PrintToString(c.words) + " with journal " + std::to_string(int(c.j));
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(clitest::ReadFile(root + "/assets/a.txt"), c.restored ? "old\n" : "new\n") << what;
    // Only a resolved recovery removes the journal.
    const bool resolved = c.out == "Source recovery was resolved.\n";
    EXPECT_EQ(fs::exists(active), c.j != none && !resolved) << what;
  }
}

// A journal torn before its header was complete names no transaction; its recovery only
// removes the folder. A journal that cannot be read is an error of its own.
TEST(CliSourceRecovery, TornAndInvalidJournals) {
  clitest::Dir d;
  const std::string root = d.path + "/game";
  clitest::WriteFile(root + "/project.vorn", clitest::kProjectFile);
  const std::string active = root + "/.vorn/source-transactions/active";
  fs::create_directories(active);
  clitest::WriteFile(active + "/journal.jsonl", "{\"kind\":\"prep");
  Captured r = clitest::Run({"source-recovery", "status", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Source recovery -: unprepared\n" + std::string(kFinished));
  r = clitest::Run({"source-recovery", "restore", root, "--confirm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Source recovery was resolved.\n");
  EXPECT_FALSE(fs::exists(active));

  fs::create_directories(active);
  clitest::WriteFile(active + "/journal.jsonl", "{\"kind\":\"prepared\",\"bogus\":1}\n");
  r = clitest::Run({"source-recovery", "restore", root, "--confirm"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: invalid source recovery header\n");
  EXPECT_TRUE(fs::exists(active));
}

}  // namespace
}  // namespace vorn::cmd
