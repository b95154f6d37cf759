// A published example behind the loopback HTTPS server, and a store to clone it into.
#pragma once

#include <mutex>
#include <optional>

#include "vorn/project/remoteexample/fixture_test.hpp"
#include "vorn/project/remoteexample/tlsserver_test.hpp"

namespace vorn::project::remoteexample::testing {

struct Remote : testing::ScratchDir {
  Published pub;
  std::string zip, manifest;
  // Guarded by mu: the server's handler reads the routes while Publish replaces them.
  std::map<std::string, Reply> routes;
  std::mutex mu;
  std::function<void(const std::string&)> onRequest;
  std::unique_ptr<TLSServer> server;
  std::shared_ptr<Client> client;
  std::optional<Store> store;

  void SetUp() override {
    ScratchDir::SetUp();
    // The server has to exist before MakeClient, which needs its Dial and the same ca.pem. The
    // hook runs before mu is taken, so it may call Publish in the middle of a clone without
    // deadlock.
    server = std::make_unique<TLSServer>((dir / "ca.pem").string(), [this](const std::string&, const std::string& p) {
      if (onRequest) onRequest(p);
      std::lock_guard l(mu);
      auto it = routes.find(p);
      return it == routes.end() ? Reply{404, {}, "no"} : it->second;
    });
    Publish(pub);
    client = MakeClient();
    auto s = Store::New((dir / "store").string(), {});
    ASSERT_TRUE(s) << s.error().Text();
    store = *s;
  }
  void TearDown() override {
    // The handler captures this, so the server goes before the scratch folder is torn down.
    server.reset();
    ScratchDir::TearDown();
  }
  // The policy trusts no origin by itself, which is why Clone passes pub.Origin as the approved
  // one.
  std::shared_ptr<Client> MakeClient() {
    auto c = internal::newClient({{}, "1.2.0", {"render2d"}, {}}, {server->Dial(), (dir / "ca.pem").string()});
    EXPECT_TRUE(c);
    return *c;
  }
  // The manifest is built from the zip just made, then change may edit it, so a test can publish
  // one that disagrees with its archive. change runs with mu held and must not call Publish. The
  // archive route is fixed, so each call replaces the previous archive.
  void Publish(const Published& p, std::function<void(internal::json&)> change = {}) {
    std::lock_guard l(mu);
    zip = p.Zip();
    internal::json m = p.Manifest(zip);
    if (change) change(m);
    manifest = m.dump();
    routes[p.Path] = Reply{200, {}, manifest};
    routes["/platformer/example.zip"] = Reply{200, {}, zip};
  }
  errs::Result<Copy> Clone(const Context& ctx = Context::Background()) {
    return store->Clone(ctx, client.get(), pub.URL(), pub.Origin);
  }
  size_t ArchiveRequests() {
    const auto paths = server->Paths();
    return size_t(std::count(paths.begin(), paths.end(), "/platformer/example.zip"));
  }
  // Nothing but finished copies and verified archives in the store.
  void ExpectClean() {
    EXPECT_FALSE(fs::exists(dir / "store" / ".install-lock"));
    for (const auto& e : fs::directory_iterator(dir / "store"))
      EXPECT_FALSE(e.path().filename().string().starts_with(".install-lock")) << e.path();
    for (const char* sub : {"cache", "projects"})
      for (const auto& e : fs::directory_iterator(dir / "store" / sub))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
  // Names with a leading dot are staging folders and are not counted.
  size_t CopyFolders() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "store" / "projects")) n += e.path().filename().string()[0] != '.';
    return n;
  }
};

}  // namespace vorn::project::remoteexample::testing
