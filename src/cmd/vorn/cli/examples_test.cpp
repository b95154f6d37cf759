/*
 * Passes the words of the examples and edit commands to clitest::Run and compares exit codes and
 * output with the exact expected text, using tables of words and messages. The desktop file cases
 * call desktopFileArg directly, since it returns either a local path or an error. Command failures
 * are expected as one "vorn: " line on the error stream with exit code 1.
 */
#include <gtest/gtest.h>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"

namespace vorn::cmd {
namespace {

using clitest::Captured;

TEST(CliExamples, HelpNamesTheCommandAndFailuresAreErrorLines) {
  for (std::vector<std::string> words : {std::vector<std::string>{"examples"}, {"examples", "help"}, {"examples", "--help"}}) {
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.starts_with("Remote examples (data only; no code execution)\n  vorn examples clone  -url ")) << r.out;
    // The library's own name must not reach the user; the help shows the program name that
    // runRemoteExamples puts in the options.
    EXPECT_EQ(r.out.find("remoteexample"), std::string::npos) << r.out;
  }
  // These requests fail before any download: a bad operation, an origin not approved, a missing
  // -id and a malformed link. The second row shows that the origin is scheme and host without the
  // path.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"examples", "fetch"}, "vorn: unknown operation \"fetch\"\n"},
      {{"examples", "clone", "-url", "https://ex.test/m.json"}, "vorn: explicit confirmation required for origin https://ex.test\n"},
      {{"examples", "reopen"}, "vorn: -id is required\n"},
      {{"examples", "inspect", "-link", "vorn://example/?manifest=x"}, "vorn: invalid example deep link\n"},
  };
  for (const auto& [words, err] : cases) {
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, 1) << words[1];
    EXPECT_EQ(r.err, err) << words[1];
  }
  // Offline or with a name that does not resolve, the failure is said in words: no
  // resolver text, no request line.
  clitest::Dir store;
  // The origin is approved here, otherwise the confirmation error from the table above would come
  // first. The .invalid top-level domain is reserved, so the lookup fails on a connected machine
  // too.
  Captured offline = clitest::Run({"examples", "clone", "-url", "https://examples.invalid/m.json", "-approve-origin",
                                   "https://examples.invalid", "-root", store.path});
  EXPECT_EQ(offline.code, 1);
  EXPECT_EQ(offline.err, "vorn: cannot reach examples.invalid: the name is not known, or this computer is offline\n");
  Captured link = clitest::Run({"examples", "link", "-url", "https://ex.test/m.json"});
  EXPECT_EQ(link.code, 0);
  EXPECT_EQ(link.out, "vorn://example?manifest=https%3A%2F%2Fex.test%2Fm.json&mode=project\n");
}

TEST(CliEdit, DesktopFileRequestsTable) {
  const std::string one = "A desktop file request requires exactly one local URI.";
  const std::string invalid = "The desktop file URI is invalid or nonlocal.";
  const std::string absolute = "The desktop file URI must have an absolute path.";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"file:///home/user/Game/scenes/main.vnscene"}, "/home/user/Game/scenes/main.vnscene"},
      {{"file://localhost/home/a.vnscene"}, "/home/a.vnscene"},
      {{"FILE://LocalHost/home/a.vnscene"}, "/home/a.vnscene"},
      {{"file:///tmp/a%20b"}, "/tmp/a b"},
      {{"file:///x#"}, "/x"},
      {{}, one},
      {{"file:///a", "file:///b"}, one},
      {{"file:///a", "--debug"}, one},
      {{"file:///" + std::string(32769 - 8, 'a')}, one},
      {{"file://example/x"}, invalid},
      {{"file:relative/path"}, invalid},
      {{"file:///x?"}, invalid},
      {{"file:///x?a=1"}, invalid},
      {{"file:///x#frag"}, invalid},
      {{"file://user@localhost/x"}, invalid},
      {{"file:///a%00b"}, invalid},
      {{"file:///a%zz"}, invalid},
      {{"https://host/x"}, invalid},
      {{"file://"}, absolute},
  };
  for (const auto& [words, want] : cases) {
    auto got = desktopFileArg(words);
    // The label is cut to 40 characters because one row is over 32000 long, and the row without
    // words has no words[0].
    EXPECT_EQ(got ? *got : got.error().Text(), want) << (words.empty() ? "" : words[0].substr(0, 40));
  }
  // Exactly 32768 characters still pass, which fixes the limit from the other side.
  EXPECT_TRUE(desktopFileArg({{"file:///" + std::string(32768 - 8, 'a')}}));
}

TEST(CliEdit, LinkFormsAreRefusedBeforeAnythingOpens) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"edit", "--example-link"}, "vorn: an example protocol request requires exactly one URL\n"},
      {{"edit", "--example-link", "vorn://example?manifest=https%3A%2F%2Fa.test%2F", "vorn://example?manifest=x"},
       "vorn: an example protocol request requires exactly one URL\n"},
      {{"edit", "--example-link", "vorn://example?manifest=https%3A%2F%2Fu%40a.test%2F"},
       "vorn: an absolute HTTPS URL without credentials or fragment is required\n"},
      {{"edit", "--example-link", "vorn://example?manifest=" + std::string(8200, 'a')}, "vorn: deep link too long\n"},
      {{"edit", "VORN://example?manifest=https%3A%2F%2Fa.test%2F%23x"},
       "vorn: an absolute HTTPS URL without credentials or fragment is required\n"},
      {{"edit", "--file-link", "file://elsewhere/x"}, "vorn: The desktop file URI is invalid or nonlocal.\n"},
  };
  for (const auto& [words, err] : cases) {
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, 1) << words.back().substr(0, 40);
    EXPECT_EQ(r.err, err) << words.back().substr(0, 40);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace vorn::cmd
