#include <gtest/gtest.h>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/project/remoteexample/fixture_test.hpp"

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;
namespace remote = vorn::project::remoteexample;

struct RemoteCopies : remote::testing::ScratchDir {
  std::string oldConfig;
  bool hadConfig = false;
  void SetUp() override {
    ScratchDir::SetUp();
    if (const char* c = ::getenv("XDG_CONFIG_HOME")) oldConfig = c, hadConfig = true;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig)
      ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    ScratchDir::TearDown();
  }
  // A local copy of the published example (an ".mp3" among its files) in the user's store.
  fs::path MakeCopy() {
    remote::testing::Published pub;
    auto m = remote::ParseManifest(pub.Manifest(pub.Zip()).dump(), pub.URL(), {});
    EXPECT_TRUE(m) << m.error().Text();
    auto store = remote::Store::New((dir / "config" / "vorn" / "remote-examples").string(), {});
    EXPECT_TRUE(store);
    remote::Copy c;
    c.ID = "platformer-" + std::string(24, 'b');
    c.ManifestURL = pub.URL();
    c.Manifest = *m;
    c.Created = std::chrono::system_clock::now();
    const fs::path d = fs::path(store->Root()) / "projects" / c.ID;
    for (const auto& [p, data] : pub.Files) Write(d / p, data);
    Write(d / "remote-example.receipt.json", remote::internal::receiptJSON(c));
    return d;
  }
};

TEST_F(RemoteCopies, ACopyInTheStoreOpensAsRemoteAndStartsNoOutsidePrograms) {
  const fs::path copy = MakeCopy();
  ASSERT_TRUE(fs::exists(copy / "audio/jump.mp3"));
  auto r = remoteCopy(copy.string());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(*r);
  auto p = project::Load(copy.string());
  ASSERT_TRUE(p) << p.error().Text();
  Config cfg;
  cfg.RemoteProject = *r;
  EXPECT_TRUE(sessionOptions(*p, cfg).RemoteProject);
  EXPECT_FALSE(sessionOptions(*p, Config{}).RemoteProject);

  // A project elsewhere is an ordinary one.
  Write(dir / "mine" / "project.vorn", "project \"Mine\" {\n}\n");
  auto mine = remoteCopy((dir / "mine").string());
  ASSERT_TRUE(mine);
  EXPECT_FALSE(*mine);

  // A copy that no longer passes its checks is refused, not opened as an ordinary project.
  fs::create_symlink("/etc", copy / "scenes" / "escape");
  auto damaged = remoteCopy(copy.string());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().Text(), "symlink path rejected: " + (copy / "scenes" / "escape").string());
}

TEST(EditLinks, DeepLinkArgumentsAndProtocolRequests) {
  for (auto [arg, want] : {std::pair{"vorn://example?x", true}, {"VORN:anything", true}, {"Vorn:", true},
                           {"vorn", false}, {"game/vorn:x", false}, {"", false}}) {
    EXPECT_EQ(exampleLinkArg(arg), want) << arg;
  }
  const std::vector<std::string> two = {"vorn://example?manifest=https%3A%2F%2Fa.test%2F", "x"};
  EXPECT_EQ(startExampleLink(two, "edit").Text(), "an example protocol request requires exactly one URL");
  EXPECT_EQ(startExampleLink({}, "edit").Text(), "an example protocol request requires exactly one URL");
  const std::vector<std::string> bad = {"vorn://example?manifest=https%3A%2F%2Fa.test%2F&mode=open"};
  EXPECT_EQ(startExampleLink(bad, "edit").Text(), "unsupported example operation");
}

}  // namespace
}  // namespace vorn::app::edit
