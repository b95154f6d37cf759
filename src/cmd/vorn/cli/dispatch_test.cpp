/*
 * Drives the command line inside the test's own process through clitest::Run and compares exit
 * code, standard output and standard error, mostly from tables of word lists. Where group words or
 * agent calls matter, a Subsystems goes along: the wired one, or one whose AgentMain records what
 * it receives. The project and language tests also call projectFlag, openProject and setLanguage
 * directly. The interface language is shared state in i18n::Default(), so each test that changes
 * it must put "en" back for the tests that compare English text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// Exit code 2 with the usage means the first word chose no command; a known command that fails
// later gives 1 and no usage. Matching is exact: HELP is not help, an empty word is still an
// unknown command, and a leading --project is not skipped to find the command behind it.
TEST(CliDispatch, FirstWords) {
  clitest::Dir outside;  // no project above a fresh temporary folder
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string errStart;  // the start of standard error
    bool usage;            // the usage text follows
  };
  // The unknown word is echoed in quotes with quotes, backslashes and control bytes escaped, so a
  // control byte never reaches the terminal raw: fr"o\b followed by byte 1 is shown as
  // fr\"o\\b\x01.
  const Case cases[] = {
      {{}, 2, "vorn <command> [flags]\n", true},
      {{"HELP"}, 2, "unknown command \"HELP\"\nvorn <command> [flags]\n", true},
      {{""}, 2, "unknown command \"\"\n", true},
      {{"--project", outside.path}, 2, "unknown command \"--project\"\n", true},
      {{"fr\"o\\b\x01"}, 2, "unknown command \"fr\\\"o\\\\b\\x01\"\n", true},
      {{"edit", outside.path, "-headless"}, 1, "vorn: project.", false},
  };
  for (const auto& c : cases) {
    Captured r = clitest::Run(c.words);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.words);
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    // This is the last entry of the usage text, so finding it shows that the text was printed to
    // the end. Comparing with c.usage also fails a row that prints the usage when it should not.
    EXPECT_EQ(r.err.find("  source-recovery <status|restore>") != std::string::npos, c.usage) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The version ignores the words after it.
  Captured v = clitest::Run({"version", "x"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, versionLine() + "\n");
  EXPECT_EQ(v.err, "");
}

// Help that was asked for goes to standard output with exit code 0, before any project is
// looked for; usage after a mistake stays on standard error with exit code 2.
TEST(CliDispatch, HelpAnswersOnStandardOutputBeforeAnyProjectIsLookedFor) {
  clitest::Dir outside;  // no project above a fresh temporary folder
  const std::string& o = outside.path;
  struct Case {
    std::vector<std::string> words;
    int code;
    bool toOut;         // the answer is on standard output (else on standard error)
    std::string start;  // how the answer starts
  };
  // The folder o holds no project, so a help row that names it and ends with 0 shows that no
  // project was needed. After a bare "--" the word --help is no longer an option: that row really
  // starts the command and fails with project.not_found.
  const Case cases[] = {
      {{"help"}, 0, true, "vorn <command> [flags]\n"},
      {{"-h"}, 0, true, "vorn <command> [flags]\n"},
      {{"--help", "extra"}, 0, true, "vorn <command> [flags]\n"},
      {{"run", "--help"}, 0, true, "Usage of run:\n  -debug\n"},
      {{"run", o, "-h"}, 0, true, "Usage of run:\n"},
      {{"run", "--frobnicate"}, 2, false, "flag provided but not defined: -frobnicate\nUsage of run:\n"},
      {{"new", o + "/fresh", "--help"}, 0, true, "Usage of new:\n"},
      {{"check", o, "--help"}, 0, true, "Usage of check:\n"},
      {{"import", "-help"}, 0, true, "Usage of import:\n"},
      {{"edit", o, "--help"}, 0, true, "Usage of edit:\n"},
      {{"test", o, "--help"}, 0, true, "Usage of test:\n"},
      {{"test", "--determinism", "-h"}, 0, true, "Usage of test --determinism:\n"},
      {{"test", "--", "--help"}, 1, false, "vorn: project.not_found"},
      {{"dump", "--help"}, 0, true, "usage: vorn dump script <package|Type>"},
      // source-recovery has no help of its own: a help request is one of its usage errors.
      {{"source-recovery", "-h"}, 1, false, "vorn: usage: vorn source-recovery status [dir] | restore [dir] --confirm\n"},
      {{"bootstrap", o, "--help"}, 0, true, "  bootstrap [dir]        regenerate"},
      {{"export", "--help"}, 0, true, "usage: vorn export [dir] [flags]\n\n  --target host|linux|windows|darwin"},
      {{"mcp", "--help", "--project", o}, 0, true, "Usage of mcp:\n  -interval duration\n"},
      {{"scene", "--help", "--project", o}, 0, true, "usage: vorn scene <verb> <args>"},
      {{"scene", "tree", "-h", "--project", o}, 0, true, "usage: vorn scene tree <file> [--node v] [--json]"},
      // "help" as a verb reaches the kit of the project, as before.
      {{"scene", "help", "--project", o}, 1, false, "vorn: project.not_found: "},
  };
  for (const auto& c : cases) {
    // Group words such as scene are handed to the agent kit, so this table passes the wired
    // subsystems, which the FirstWords table does without.
    Captured r = clitest::Run(c.words, "", &clitest::Wired());
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.words) << r.err;
    const std::string& got = c.toOut ? r.out : r.err;
    EXPECT_TRUE(got.starts_with(c.start)) << testing::PrintToString(c.words) << "\n" << got;
    // The stream that does not carry the answer must stay empty; a text sent to both would pass
    // the check above and fail here.
    EXPECT_EQ(c.toOut ? r.err : r.out, "") << testing::PrintToString(c.words);
  }
  EXPECT_FALSE(fs::exists(o + "/fresh")) << "asking for help creates nothing";
  // The group's help lists its own commands only.
  Captured r = clitest::Run({"asset", "--help"}, "", &clitest::Wired());
  EXPECT_NE(r.out.find("  asset list [--kind v]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  scene tree"), std::string::npos) << r.out;
}

TEST(CliDispatch, UsageText) {
  Captured r = clitest::Run({"help"});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  // getline drops the line ends and would give the same lines without a final newline, which is
  // why the last newline is checked on r.out itself.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The lines below are compared by position, so a line added to the usage text changes this count
  // and moves every index after it. The assertion also keeps lines[24] in range.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[1], "");
  // Descriptions start after 25 characters: for "run [dir]" that is 2 of indent, 9 of text and 14
  // of padding. This line holds a description alone, so padding fills the whole width.
  EXPECT_EQ(lines[3], std::string(25, ' ') + "create a project from a template or an engine example");
  EXPECT_EQ(lines[4], "  run [dir]              import assets and run the game");
  EXPECT_EQ(lines[22], "  version                print the engine version and the commit it was built from");
  EXPECT_EQ(lines[23], "  examples <clone|open|recent|reopen|check|link|inspect>  manage remote example copies");
  EXPECT_EQ(lines[24],
            "  source-recovery <status|restore>  inspect or explicitly recover interrupted source edits");
  EXPECT_TRUE(r.out.ends_with("edits\n"));
  // The agent line names every group word the dispatcher hands to the agent kit.
  const std::string& agent = lines[21];
  ASSERT_TRUE(agent.starts_with("  scene|")) << agent;
  std::set<std::string> listed;
  // Cuts out the word between the indent and the next space, then splits it: in "  scene|asset "
  // the space is at 13, so 13 - 2 = 11 characters remain, "scene|asset". Comparing sets leaves the
  // order of the groups free.
  for (auto w : core::strs::Split(agent.substr(2, agent.find(' ', 2) - 2), "|")) listed.insert(std::string(w));
  const auto& groups = clitest::Wired().AgentGroups;
  EXPECT_EQ(listed, std::set<std::string>(groups.begin(), groups.end())) << agent;
}

// The first --project wins, as "--project=b" does over a later "c". The word after it is taken as
// it stands, even when it looks like an option; a missing value gives an empty string. One dash,
// or a longer name such as --projects, does not match.
TEST(CliDispatch, ProjectFlag) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"scene", "list", "--project", "a"}, "a"},
      {{"--project=b", "--project", "c"}, "b"},
      {{"--project="}, ""},
      {{"x", "--project"}, ""},
      {{"-project", "d"}, ""},
      {{"--project", "--project=e"}, "--project=e"},
      {{"--projects", "f", "--project=g"}, "g"},
  };
  for (const auto& [words, want] : cases) EXPECT_EQ(projectFlag(words), want) << testing::PrintToString(words);
}

TEST(CliDispatch, OpenProjectSearchesUpward) {
  clitest::Dir d;
  clitest::WriteFile(d.path + "/game/project.vorn", clitest::kProjectFile);
  fs::create_directories(d.path + "/game/scenes/deep");
  auto p = openProject(d.path + "/game/scenes/deep");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  // The root is compared in canonical form because a temporary folder can lie behind a symbolic
  // link.
  EXPECT_EQ(p->Root, fs::canonical(d.path + "/game").string());
  // The search goes up and not down: d.path has the project only in its child folder game, so
  // opening it must fail, and the error names the folder where the search started.
  auto missing = openProject(d.path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "project.not_found: no project.vorn found in this directory or its parents start=" + d.path);
}

TEST(CliDispatch, AgentWordsOpenTheProjectFromTheirProjectOption) {
  clitest::Dir d;
  clitest::WriteFile(d.path + "/game/project.vorn", clitest::kProjectFile);
  std::vector<std::string> got;
  std::string root;
  app::Subsystems p;
  // Takes the agent kit's place and records the project and the words, so the checks below can see
  // that the group word and the --project option arrive unchanged. It writes to locals by
  // reference, so sp must not be used after this test returns.
  p.AgentMain = [&](const project::Project& pr, std::span<const std::string> w, std::ostream& out, std::ostream&) {
    root = pr.Root;
    got.assign(w.begin(), w.end());
    out << "agent usage\n";
    return 0;
  };
  const app::Subsystems sp = std::move(p);
  Captured r = clitest::Run({"scene", "help", "--project", d.path + "/game"}, "", &sp);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "agent usage\n");
  EXPECT_EQ(root, fs::canonical(d.path + "/game").string());
  EXPECT_EQ(got, (std::vector<std::string>{"scene", "help", "--project", d.path + "/game"}));

  // The named folder lies above the project, so opening it fails and the exit code is 1, where a
  // call of AgentMain would have given 0.
  r = clitest::Run({"refs", "help", "--project", d.path}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: project.not_found: ")) << r.err;
}

// The language follows VORN_LANG, else the first qualifying locale variable.
TEST(CliLanguage, FromTheEnvironment) {
  struct Case {
    const char *vornLang, *lcAll, *lcMessages, *lang;
    std::string want;
  };
  // C and POSIX are passed over, and "auto" defers to the locale variables. Any other locale ends
  // the search: de_DE in LC_ALL gives "en" although LANG is Russian. LC_MESSAGES comes before
  // LANG, and an explicit VORN_LANG such as "fr" is taken as given.
  const Case cases[] = {
      {nullptr, "C", nullptr, "ru_RU.UTF-8", "ru"},
      {nullptr, "de_DE.UTF-8", nullptr, "ru_RU.UTF-8", "en"},
      {nullptr, "POSIX", "ru", "de", "ru"},
      {"auto", nullptr, nullptr, "ru_RU", "ru"},
      {"fr", nullptr, nullptr, "ru_RU", "fr"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
  };
  clitest::Env saved({"VORN_LANG", "LC_ALL", "LC_MESSAGES", "LANG"});
  for (const auto& c : cases) {
    // Each row sets all four variables, so that none keeps its value from the row before: the last
    // row expects "en" right after VORN_LANG was "fr".
    clitest::Env::Set("VORN_LANG", c.vornLang);
    clitest::Env::Set("LC_ALL", c.lcAll);
    clitest::Env::Set("LC_MESSAGES", c.lcMessages);
    clitest::Env::Set("LANG", c.lang);
    setLanguage();
    EXPECT_EQ(i18n::Default().Language(), c.want) << c.want;
  }
  // The last row already ends on "en"; setting it here keeps that true when rows are added or
  // reordered.
  i18n::Default().SetLanguage("en");
}

TEST(CliLanguage, RussianTexts) {
  i18n::Default().SetLanguage("ru");
  Captured r = clitest::Run({"frob"});
  // The texts are already captured in r, so the language goes back before the checks and later
  // tests see English however these end.
  i18n::Default().SetLanguage("en");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("неизвестная команда \"frob\"\nvorn <команда> [флаги]\n\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("прерванные правки исходников\n")) << r.err;
}

// The usage and the option help name the toolchain this system's native modules use, in
// every language: no text speaks of Go.
TEST(CliLanguage, TextsNameTheNativeToolchainOfThisSystem) {
  for (const char* lang : {"en", "ru"}) {
    i18n::Default().SetLanguage(lang);
    std::string all = clitest::Run({"help"}).out + clitest::Run({"new", "--help"}).out;
    i18n::Default().SetLanguage("en");
    // The needles carry spaces or neighbouring words, so that the two letters inside a longer word
    // do not count as a hit.
    for (std::string_view word : {" Go ", " Go\n", "Go module", "без Go", "на Go", "нужны Go"})
      EXPECT_EQ(all.find(word), std::string::npos) << lang << ": " << word << "\n" << all;
    // Empty output would pass all the searches above; this one proves that there was a text to
    // search.
    EXPECT_NE(all.find("C++"), std::string::npos) << lang << all;
  }
}

}  // namespace
}  // namespace vorn::cmd
