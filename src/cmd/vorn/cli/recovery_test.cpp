#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// Status and restore of an interrupted source transaction, as a user runs them.
TEST(CliSourceRecovery, StatusAndRestore) {
  clitest::Dir d;
  const std::string root = d.path + "/game";
  clitest::WriteFile(root + "/project.vorn", clitest::kProjectFile);
  Captured r = clitest::Run({"source-recovery", "status", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "no interrupted source transaction\n");

  // Killed before its journal was complete: nothing was written, the folder can go.
  const std::string active = root + "/.vorn/source-transactions/active";
  fs::create_directories(active);
  clitest::WriteFile(active + "/journal.jsonl", "{\"kind\":\"prep");
  r = clitest::Run({"source-recovery", "status", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "transaction -: unprepared\n");
  r = clitest::Run({"source-recovery", "restore", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "recovery files removed\n");
  EXPECT_FALSE(fs::exists(active));

  fs::create_directories(active);
  clitest::WriteFile(active + "/journal.jsonl", "{\"kind\":\"prepared\",\"bogus\":1}\n");
  r = clitest::Run({"source-recovery", "restore", root});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: invalid source recovery header\n");
  EXPECT_TRUE(fs::exists(active));

  r = clitest::Run({"source-recovery", "fix", root});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "usage: vorn source-recovery <status|restore> [dir]\n");
}

}  // namespace
}  // namespace vorn::cmd
