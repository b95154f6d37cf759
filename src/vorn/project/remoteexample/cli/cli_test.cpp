/*
 * Runs the command line in process against a loopback TLS server and a scratch store, and checks
 * the returned error text, both output streams and the files left on disk. Arguments go through
 * Command::Run, which builds a client wired to the test server and stores what was printed in out
 * and err, so assertions see the latest run. Refusals and link handling are checked together with
 * the server's dial count, to show that no connection was made. The last test is one long sequence
 * in which the steps depend on the clone made near its start, so their order matters.
 */
#include "vorn/project/remoteexample/cli/cli.hpp"

#include <sstream>

#include "vorn/project/remoteexample/remote_test.hpp"

namespace vorn::project::remoteexample::cli {
namespace {

namespace fs = std::filesystem;

struct Command : testing::Remote {
  std::string out, err;
  Options Opts() {
    Options o;
    o.Program = "vorn examples";
    o.EngineVersion = "1.2.0";
    o.Modules = {"render2d"};
    // The server is looked up when an operation makes its client, not when Opts is called, so a
    // run after the server was replaced dials the new one.
    o.MakeClient = [this](Policy p) {
      return internal::newClient(std::move(p), {server->Dial(), (dir / "ca.pem").string()});
    };
    return o;
  }
  // Gives "" on success and the error text otherwise, so a comparison with "" means the operation
  // succeeded. Both streams are kept in either case, which lets a test look at the output of a
  // failed run too.
  std::string Run(std::vector<std::string> args, Options o) {
    std::ostringstream so, se;
    auto r = cli::Run(Context::Background(), args, so, se, o);
    out = so.str();
    err = se.str();
    return r ? "" : r.error().Text();
  }
  std::string Run(std::vector<std::string> args) { return Run(std::move(args), Opts()); }
  std::string Root() const { return (dir / "store").string(); }
};

TEST_F(Command, HelpAndRefusalsBeforeAnythingIsOpened) {
  // No arguments at all counts as asking for help. The search for "remoteexample" shows that the
  // given program name replaced the default throughout the text.
  for (std::vector<std::string> help : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}}) {
    EXPECT_EQ(Run(help), "");
    EXPECT_TRUE(out.starts_with("Remote examples (data only; no code execution)\n  vorn examples clone  -url")) << out;
    EXPECT_TRUE(out.ends_with("-approve-origin must be an exact HTTPS origin.\n")) << out;
    EXPECT_EQ(out.find("remoteexample"), std::string::npos);
  }
  // With Program empty the default name returns, and InstalledFlags adds one closing line on
  // -engine and -modules.
  Options flags = Opts();
  flags.InstalledFlags = true;
  flags.Program.clear();
  EXPECT_EQ(Run({}, flags), "");
  EXPECT_TRUE(out.ends_with("exact HTTPS origin.\nUse -engine and -modules to supply the actual installed engine/module set.\n"));
  EXPECT_TRUE(out.find("  remoteexample clone") != std::string::npos);

  // The engine version is required even for help, so a tool that forgets to set it fails on its
  // first run.
  Options none = Opts();
  none.EngineVersion.clear();
  EXPECT_EQ(Run({"help"}, none), "actual engine version is required");

  // The approval rows with a capital letter and with :443 name the same server as the plain
  // origin, yet are refused because the spelling has to match exactly. The last row fails because
  // Opts leaves InstalledFlags off, and so -engine is not defined.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"open-all", "-bogus"}, "unknown operation \"open-all\""},
      {{"recent", "-root", Root(), "stray"}, "unexpected positional arguments"},
      {{"clone", "-url", "https://examples.test/m.json", "-root", Root()},
       "explicit confirmation required for origin https://examples.test"},
      {{"clone", "-url", "https://examples.test/m.json", "-approve-origin", "https://examples.test/"},
       "approval must be an exact HTTPS origin, not a path or wildcard"},
      {{"check", "-approve-origin", "https://Examples.test"}, "approval must be an exact HTTPS origin, not a path or wildcard"},
      {{"check", "-approve-origin", "https://examples.test:443"}, "approval must be an exact HTTPS origin, not a path or wildcard"},
      {{"reopen", "-root", Root()}, "-id is required"},
      {{"link", "-url", "http://examples.test/m.json"}, "an absolute HTTPS URL without credentials or fragment is required"},
      {{"link", "-url", "https://examples.test/m.json", "-mode", "open"}, "unsupported example operation"},
      {{"clone", "-engine", "2.0.0"}, "flag provided but not defined: -engine"},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(Run(args), want) << args[0];
  EXPECT_EQ(server->Dials(), 0u);

  // Help for a single operation also succeeds, but its text goes to the error stream rather than
  // to standard output.
  EXPECT_EQ(Run({"clone", "-h"}), "");
  EXPECT_TRUE(err.starts_with("Usage of clone:")) << err;
  EXPECT_NE(err.find("explicitly confirmed exact HTTPS origin"), std::string::npos);
}

TEST_F(Command, LinksAreMadeAndInspectedWithoutTrust) {
  EXPECT_EQ(Run({"link", "-url", pub.URL(), "-mode", "scene"}), "");
  EXPECT_EQ(out, "vorn://example?manifest=https%3A%2F%2Fexamples.test%2Fplatformer%2Fmanifest.json&mode=scene\n");
  // The printed line ends in a newline, which is cut off so that the link can be passed back as an
  // argument.
  const std::string link = out.substr(0, out.size() - 1);
  EXPECT_EQ(Run({"inspect", "--link=" + link}), "");
  EXPECT_EQ(out,
            "{\n  \"manifestURL\": \"https://examples.test/platformer/manifest.json\",\n  \"mode\": \"scene\",\n"
            "  \"origin\": \"https://examples.test\",\n  \"approved\": false\n}\n");
  EXPECT_EQ(Run({"inspect", "-link", "vorn://example?manifest=https%3A%2F%2Fx.test%2F%3Fa%3D1%26b%3D2"}), "");
  EXPECT_NE(out.find("\"https://x.test/?a=1\\u0026b=2\""), std::string::npos) << out;
  EXPECT_EQ(server->Dials(), 0u);
  EXPECT_FALSE(fs::exists(dir / "store" / "projects" / ".x"));
}

TEST_F(Command, CloneOpenRecentReopenAndCheck) {
  // A store that holds nothing yet is listed as an empty array, not reported as an error.
  EXPECT_EQ(Run({"recent", "-root", Root()}), "");
  EXPECT_EQ(out, "[]\n");
  EXPECT_EQ(Run({"clone", "-url", pub.URL(), "-approve-origin", pub.Origin, "-root", Root()}), "");
  auto cloned = internal::json::parse(out);
  const std::string id = cloned["id"];
  EXPECT_EQ(cloned["exampleID"], "platformer");
  EXPECT_EQ(cloned["entryScene"], (dir / "store" / "projects" / id / "scenes/main.vnscene").string());
  EXPECT_TRUE(out.starts_with("{\n  \"id\": \"" + id + "\",\n  \"exampleID\": \"platformer\",\n  \"version\": \"1.2.0\",\n"
                              "  \"directory\": "))
      << out;
  // The edit serves as a marker: a later step that fetched or rewrote the copy would lose it.
  Write(dir / "store" / "projects" / id / "scenes/main.vnscene", "edited offline");

  // Open reuses the copy with its edits, offline and without an approval.
  server.reset();
  EXPECT_EQ(Run({"open", "-url", pub.URL(), "-root", Root()}), "");
  EXPECT_EQ(internal::json::parse(out)["id"], id);
  EXPECT_EQ(Read(dir / "store" / "projects" / id / "scenes/main.vnscene"), "edited offline");
  EXPECT_EQ(Run({"reopen", "-id", id, "-root", Root()}), "");
  EXPECT_EQ(internal::json::parse(out)["id"], id);
  // Still one entry, so opening and reopening reused the copy instead of adding another.
  EXPECT_EQ(Run({"recent", "-root", Root()}), "");
  EXPECT_EQ(internal::json::parse(out).size(), 1u);

  // The new server uses the same ca.pem path that MakeClient passes on, so clients made from here
  // on accept its certificate.
  server = std::make_unique<testing::TLSServer>((dir / "ca.pem").string(), [this](const std::string&, const std::string& p) {
    std::lock_guard l(mu);
    auto it = routes.find(p);
    return it == routes.end() ? testing::Reply{404, {}, "no"} : it->second;
  });
  // The server is running again, so this refusal comes from the missing approval and not from a
  // failed connection.
  EXPECT_EQ(Run({"check", "-id", id, "-root", Root()}), "explicit confirmation required for origin https://examples.test");
  testing::Published newer = pub;
  newer.Version = "1.4.0";
  newer.Files["scenes/main.vnscene"] = "v2";
  Publish(newer);
  // The copy was cloned at 1.2.0 and 1.4.0 is now published, so an update is reported; the edited
  // scene checked below shows that a check leaves the copy alone.
  EXPECT_EQ(Run({"check", "-id", id, "-approve-origin", pub.Origin, "-root", Root()}), "");
  auto u = internal::json::parse(out);
  EXPECT_EQ(u["available"], true);
  EXPECT_EQ(u["remote"], "1.4.0");
  EXPECT_EQ(Read(dir / "store" / "projects" / id / "scenes/main.vnscene"), "edited offline");

  // Open of an address with no local copy clones, and then needs the approval.
  EXPECT_EQ(Run({"open", "-url", "https://examples.test/other/manifest.json", "-root", Root()}),
            "explicit confirmation required for origin https://examples.test");
}

}  // namespace
}  // namespace vorn::project::remoteexample::cli
