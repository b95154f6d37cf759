/*
 * Runs the launcher's remote example adapter against a loopback server and checks the link
 * argument helpers without any network. The store folder is inside each fixture's temporary
 * directory, so the tests can look into it and change files by hand. Open creates the copies, and
 * the List, Reopen, Check and existingProject calls after it work from what it left on disk. The
 * link test calls free functions and stops at errors that are returned before an editor would
 * start.
 */
#include "vorn/app/edit/remote.hpp"

#include <gtest/gtest.h>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/project/remoteexample/remote_test.hpp"

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;

// The launcher's adapter over a store in a temporary user configuration folder, and the
// published example behind the loopback HTTPS server.
struct LauncherRemote : remote::testing::Remote {
  // Whether the variable was set is kept apart from its value, because a variable set to an empty
  // string must come back empty and not unset.
  std::string oldConfig;
  bool hadConfig = false;
  launcherRemote lr;
  void SetUp() override {
    Remote::SetUp();
    // The environment belongs to the whole process, so the old value is saved before it is
    // replaced; otherwise later tests would inherit this test's folder.
    if (const char* c = ::getenv("XDG_CONFIG_HOME")) oldConfig = c, hadConfig = true;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    lr.clientFactory = [this] { return errs::Result<std::shared_ptr<remote::Client>>(MakeClient()); };
  }
  void TearDown() override {
    if (hadConfig)
      ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    Remote::TearDown();
  }
  // Must match the path that the adapter derives from XDG_CONFIG_HOME, since the tests read and
  // plant store files through it.
  fs::path StoreDir() const { return dir / "config" / "vorn" / "remote-examples"; }
};

TEST_F(LauncherRemote, OpenReusesOrClonesAfterTheExactOriginIsConfirmed) {
  EXPECT_FALSE(std::get<0>(lr.existingProject(dir.string())));  // no store yet: every project is local
  // The origin is compared as exact text. A spelled-out default port, a trailing slash and upper
  // case letters are refused although URL rules treat them as the same origin.
  for (std::string near : {"https://examples.test:443", "https://examples.test/", "https://EXAMPLES.test", ""}) {
    auto r = lr.Open({}, pub.URL(), near, false);
    ASSERT_FALSE(r) << near;
    EXPECT_EQ(r.error().Text(), "explicit confirmation of the exact HTTPS origin is required") << near;
  }
  EXPECT_FALSE(fs::exists(StoreDir())) << "refused before the store is touched";

  auto first = lr.Open({}, pub.URL(), pub.Origin, false);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->Name, "platformer");
  EXPECT_EQ(first->Version, "1.2.0");
  EXPECT_EQ(first->Source, pub.URL());
  EXPECT_EQ(first->Entry, first->Directory + "/scenes/main.vnscene");
  // Read after the first Open has fetched the example, so a connection made by the second Open
  // would show as a difference.
  const size_t dials = server->Dials();
  auto again = lr.Open({}, pub.URL(), pub.Origin, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID, first->ID);
  EXPECT_EQ(server->Dials(), dials) << "an existing copy opens without the network";
  auto fresh = lr.Open({}, pub.URL(), pub.Origin, true);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->ID, first->ID);

  auto list = lr.List({});
  ASSERT_TRUE(list);
  // Three successful calls leave two copies, because the second one reused the first.
  EXPECT_EQ(list->size(), 2u);
  auto reopened = lr.Reopen({}, first->ID);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Directory, first->Directory);
  auto check = lr.Check({}, first->ID, pub.Origin);
  ASSERT_TRUE(check) << check.error().Text();
  EXPECT_FALSE(check->Available);
  // Having the copy in the store does not replace the confirmation; Check compares the origin it
  // is given.
  auto unconfirmed = lr.Check({}, first->ID, "https://other.test");
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().Text(), "explicit confirmation of the exact HTTPS origin is required");

  std::stop_source stopped;
  stopped.request_stop();
  auto cancelled = lr.List(stopped.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Text(), "context canceled");
}

TEST_F(LauncherRemote, ListShowsTheTwentyNewest) {
  auto c = lr.Open({}, pub.URL(), pub.Origin, true);
  ASSERT_TRUE(c);
  // Twenty-four more copies of the same receipt, each a little newer.
  remote::Copy base;
  {
    // This store handle ends with the block, before the folders are planted by hand and the
    // adapter reads them.
    auto s = remote::NewStore(StoreDir().string(), {});
    ASSERT_TRUE(s);
    auto r = s->Reopen(c->ID);
    ASSERT_TRUE(r);
    base = *r;
  }
  for (int i = 0; i < 24; ++i) {
    remote::Copy k = base;
    // Padding to two digits keeps the ids equally long: i = 4 ends in "04" and i = 23 in "23".
    k.ID = "platformer-" + std::string(22, 'c') + (i < 10 ? "0" : "") + std::to_string(i);
    // The offset of one makes even i = 0 newer than the original, so no two copies share a time.
    k.Created = base.Created + std::chrono::seconds(i + 1);
    fs::copy(base.Directory, StoreDir() / "projects" / k.ID, fs::copy_options::recursive);
    // The copied receipt still carries the base's ID and time, so one written from k takes its
    // place.
    fs::remove(StoreDir() / "projects" / k.ID / "remote-example.receipt.json");
    Write(StoreDir() / "projects" / k.ID / "remote-example.receipt.json", remote::internal::receiptJSON(k));
  }
  auto list = lr.List({});
  ASSERT_TRUE(list);
  // There are 25 copies with the original. The list runs from i = 23 down to i = 4, which drops
  // the original and i = 0 to 3.
  ASSERT_EQ(list->size(), 20u);
  EXPECT_EQ(list->front().ID, "platformer-" + std::string(22, 'c') + "23");
  EXPECT_EQ(list->back().ID, "platformer-" + std::string(22, 'c') + "04");
}

TEST_F(LauncherRemote, StoreCopiesAreRecognisedAndOpenWithOutsideToolsOff) {
  auto c = lr.Open({}, pub.URL(), pub.Origin, true);
  ASSERT_TRUE(c);
  ASSERT_TRUE(fs::exists(fs::path(c->Directory) / "audio/jump.mp3"));
  auto [inStore, err, copy] = lr.existingProject(c->Directory);
  EXPECT_TRUE(inStore);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(copy.ID, c->ID);
  // Reached through a link, the copy is still the store's.
  fs::create_directory_symlink(c->Directory, dir / "alias");
  EXPECT_TRUE(std::get<0>(lr.existingProject((dir / "alias").string())));
  EXPECT_FALSE(std::get<1>(lr.existingProject((dir / "alias").string())));
  // "projects" itself, or a folder below a copy.
  for (const fs::path& bad : {StoreDir() / "projects", fs::path(c->Directory) / "scenes"}) {
    // The path counts as inside the store even though it is invalid, so a caller cannot take it
    // for an ordinary project.
    auto [in, e, _] = lr.existingProject(bad.string());
    EXPECT_TRUE(in) << bad;
    EXPECT_EQ(e.Text(), "invalid project path inside remote example store") << bad;
  }
  Write(dir / "mine" / "project.vorn", "project \"Mine\" {\n}\n");
  EXPECT_FALSE(std::get<0>(lr.existingProject((dir / "mine").string())));

  auto p = project::Load(c->Directory);
  ASSERT_TRUE(p) << p.error().Text();
  Config cfg;
  cfg.RemoteProject = true;
  // sessionOptions copies the flag from the Config and does not look at the project's path, so
  // whoever opens a store copy has to set it.
  EXPECT_TRUE(sessionOptions(*p, cfg).RemoteProject);
  EXPECT_FALSE(sessionOptions(*p, Config{}).RemoteProject);

  // A copy that no longer passes its checks is refused, not opened as an ordinary project.
  fs::create_symlink("/etc", fs::path(c->Directory) / "scenes" / "escape");
  // The same folder passed earlier in this test, so the check must read the tree again at each
  // call.
  auto [in, e, _] = lr.existingProject(c->Directory);
  EXPECT_TRUE(in);
  EXPECT_EQ(e.Text(), "symlink path rejected: " + c->Directory + "/scenes/escape");
}

TEST(EditLinks, DeepLinkArgumentsAndProtocolRequests) {
  // Only the first five characters count, in either case: "Vorn:" just fits, "vorn" is too short,
  // and "game/vorn:x" begins with "game/".
  for (auto [arg, want] : {std::pair{"vorn://example?x", true}, {"VORN:anything", true}, {"Vorn:", true},
                           {"vorn", false}, {"game/vorn:x", false}, {"", false}}) {
    EXPECT_EQ(exampleLinkArg(arg), want) << arg;
  }
  const std::vector<std::string> two = {"vorn://example?manifest=https%3A%2F%2Fa.test%2F", "x"};
  EXPECT_EQ(startExampleLink(two, "edit").Text(), "an example protocol request requires exactly one URL");
  EXPECT_EQ(startExampleLink({}, "edit").Text(), "an example protocol request requires exactly one URL");
  // One word passes the count check, then the parse error returns before Start is reached, so no
  // editor opens.
  const std::vector<std::string> bad = {"vorn://example?manifest=https%3A%2F%2Fa.test%2F&mode=open"};
  EXPECT_EQ(startExampleLink(bad, "edit").Text(), "unsupported example operation");
}

}  // namespace
}  // namespace vorn::app::edit
