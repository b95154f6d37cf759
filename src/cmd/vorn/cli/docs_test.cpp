// The documentation behind the command line: the MCP server's registry and the check
// command's explanations, both answered from the registry the docs tool builds.
#include "cmd/vorn/cli/docs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/script/diag/diag.hpp"

namespace cmd = vorn::cmd;
namespace clitest = vorn::cmd::clitest;

TEST(CliDocs, McpToolsReadTheProjectsRegistry) {
  clitest::Dir d;
  clitest::WriteFile(d.path + "/project.vorn", clitest::kProjectFile);
  clitest::WriteFile(d.path + "/scripts/game/hero.vns",
                     "package game\n\n// Heal gives the hero back some health.\nfunc Heal(n int) int {\n\treturn n\n}\n");
  auto p = vorn::project::Load(d.path);
  ASSERT_TRUE(p) << p.error().Text();
  auto docs = cmd::McpDocs(*p)();
  ASSERT_TRUE(docs) << docs.error().Text();
  const auto& reg = **docs;
  auto hits = reg.Search("audio source", 5);
  ASSERT_FALSE(hits.empty());
  EXPECT_NE(hits[0].Title.find("Audio"), std::string::npos) << hits[0].ID;
  // The project's own scripts are documented beside the engine.
  // (the package's import path is the project's module and the folder)
  auto heal = reg.Resolve("scripts/game/game.Heal");
  ASSERT_TRUE(heal.has_value());
  EXPECT_EQ(heal->Body, "Gives the hero back some health.") << "the doc comment without its own name";
  EXPECT_TRUE(reg.Resolve("ref:audio").has_value());
  EXPECT_FALSE(reg.Resolve("ref:nothing-here").has_value());
  EXPECT_NE(reg.Compose("audio").find("# Audio"), std::string::npos);
  EXPECT_FALSE(reg.Groups().empty());
  EXPECT_FALSE(reg.GroupRoots("gameplay").empty());
}

TEST(CliDocs, CheckExplainsEachCodeOnce) {
  vorn::app::Subsystems s;
  cmd::FillDocs(s);
  ASSERT_TRUE(s.Explain);
  std::vector<vorn::script::diag::Diagnostic> list(3);
  list[0].Code = "VNS1002";
  list[1].Code = "VNS1001";
  list[2].Code = "VNS1002";
  std::ostringstream out;
  ASSERT_TRUE(s.Explain(out, list));
  const std::string text = out.str();
  const size_t a = text.find("\nVNS1002\n"), b = text.find("\nVNS1001\n");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b) << "in the order first met";
  EXPECT_EQ(a, text.rfind("\nVNS1002\n"));
  EXPECT_NE(text.find("  The string literal has no closing quote."), std::string::npos) << text;
}

// The engine's documentation passes its own strict check: a new project's docs check
// finds no error, and its report marks no module page red.
TEST(CliDocs, StrictCheckOfANewProjectPasses) {
  clitest::Dir d;
  const std::string root = d.path + "/game";
  auto made = clitest::Exec({"new", root}, d.path);
  ASSERT_EQ(made.code, 0) << made.err;
  auto r = clitest::Exec({"--tool", "docs", "check", "--strict"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("docs: 0 error(s), "), std::string::npos) << r.out;
}

// "vorn docs": the usage, options after the subcommand, the project found from the folder
// or named, and the engine's documentation alone outside any project.
TEST(CliDocs, DocsCommandWordsAndExitCodes) {
  clitest::Dir d;
  const std::string root = d.path + "/game";
  ASSERT_EQ(clitest::Exec({"new", root}, d.path).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    int code;
    std::string err, out;
  };
  const Case cases[] = {
      {{"docs"}, d.path, 2, "usage: vorn docs <command> [flags]", ""},
      {{"docs", "--json", "report"}, d.path, 2, "usage: vorn docs <command> [flags]", ""},
      {{"docs", "nonsense", "--project", d.path + "/nothing"}, d.path, 1, "vorn: ", ""},
      {{"docs", "check", "--project", "."}, d.path, 1, "no project.vorn found", ""},
      {{"docs", "check", "--bogus"}, d.path, 2, "bogus", ""},
      {{"docs", "check"}, d.path, 0, "", "docs: 0 error(s), "},
      {{"docs", "check", "--strict"}, root, 0, "", "docs: 0 error(s), "},
      {{"docs", "export"}, d.path, 0, "", "{\"version\":2,"},
      // The build says where the site went: often into the project the command runs in.
      {{"docs", "build", "--playground=false", "--out", d.path + "/site"}, d.path, 0, "",
       "docs: wrote the site to " + d.path + "/site; any static web server can serve it"},
      {{"docs", "build", "--playground=false", "--examples-production", "--out", d.path + "/refused"}, d.path, 1,
       "vorn: official example publication requires an explicit reviewed --examples-license", ""},
      {{"docs", "build", "--playground=false", "--examples-url", "https://ex.org/a?b", "--out", d.path + "/refused"},
       d.path, 1, "vorn: --examples-url must be an HTTPS site root", ""},
      {{"docs", "serve", "--addr", "nonsense"}, d.path, 1, "vorn: the listen address must be host:port", ""},
  };
  for (const auto& c : cases) {
    auto r = clitest::Exec(c.args, c.dir);
    const std::string what = c.args.size() > 1 ? c.args[1] : "docs";
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << ": " << r.out.substr(0, 400);
  }
  EXPECT_TRUE(std::filesystem::exists(d.path + "/site/index.html"));
  EXPECT_TRUE(std::filesystem::exists(d.path + "/site/audio.AudioSource2D.html"));
  EXPECT_FALSE(std::filesystem::exists(d.path + "/refused")) << "a refused build writes nothing";
  // A new project's repository leaves the site out, as it leaves out the exports.
  EXPECT_NE(clitest::ReadFile(root + "/.gitignore").find("\nsite/\n"), std::string::npos);
}

// "vorn icons": the audit outside any project passes (every icon the editor, the modules
// and the documentation's navigation use has a source, and every source is used), the
// manifest to a file, and the usage after a bad option.
TEST(CliIcons, AuditManifestAndUsage) {
  clitest::Dir d;
  auto check = clitest::Exec({"icons"}, d.path);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "icons: ok\n");
  auto list = clitest::Exec({"icons", "list", "ignored-folder", "--json", "--out", d.path + "/icons.json"}, d.path);
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "");
  const std::string manifest = clitest::ReadFile(d.path + "/icons.json");
  EXPECT_EQ(manifest.rfind("[", 0), 0u) << manifest.substr(0, 200);
  EXPECT_NE(manifest.find("\"app.quit\""), std::string::npos);
  auto bad = clitest::Exec({"icons", "--bogus"}, d.path);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("usage: vorn icons [check|list] [dir] [flags]"), std::string::npos) << bad.err;
}
