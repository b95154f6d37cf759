#include <arpa/inet.h>

#include "vorn/project/remoteexample/fixture_test.hpp"
#include "vorn/project/remoteexample/tlsserver_test.hpp"

namespace vorn::project::remoteexample {
namespace {

using testing::Published;
using testing::Reply;
using testing::TLSServer;

TEST(RemoteExampleClient, PublicAddressTable) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},          {"1.1.1.1", true},         {"2606:4700::1111", true},
      {"127.0.0.1", false},       {"::1", false},            {"10.0.0.1", false},
      {"172.16.0.1", false},      {"172.32.0.1", true},      {"192.168.1.1", false},
      {"100.64.0.1", false},      {"169.254.0.1", false},    {"fd00::1", false},
      {"fe80::1", false},         {"0.0.0.0", false},        {"::", false},
      {"255.255.255.255", false}, {"224.0.0.1", false},      {"ff02::1", false},
      {"2001:db8::1", false},     {"2001::1", false},        {"2002::1", false},
      {"64:ff9b::1.2.3.4", false}, {"100::1", false},        {"192.0.2.1", false},
      {"198.18.0.1", false},      {"198.51.100.1", false},   {"203.0.113.1", false},
      {"240.0.0.1", false},       {"192.88.99.1", false},    {"192.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},  {"3000::1", true},
      {"4000::1", false},         {"not an address", false},
  };
  for (const auto& [addr, want] : cases) EXPECT_EQ(internal::publicIP(addr), want) << addr;
}

// Gives IPv4 text the same mapped form as systemResolve, so expected and dialled addresses can be
// compared as 16 raw bytes.
in6_addr parsed(const char* text) {
  in6_addr a{};
  in_addr four{};
  if (::inet_pton(AF_INET, text, &four) == 1) {
    a.s6_addr[10] = a.s6_addr[11] = 0xff;
    std::memcpy(&a.s6_addr[12], &four, 4);
  } else {
    ::inet_pton(AF_INET6, text, &a);
  }
  return a;
}

// The name is resolved once; only the checked addresses are dialled, and one private
// address among public ones refuses the whole name before any connection.
TEST(RemoteExampleClient, PublicDialPinsTheCheckedAddresses) {
  // An empty err means that the addresses pass the check and dialling begins; otherwise it is the
  // refusal expected before that.
  struct dialCase {
    std::vector<const char*> answer;
    std::string err;
  };
  const dialCase cases[] = {
      {{"8.8.8.8", "2606:4700::1111"}, ""},
      {{"8.8.8.8", "10.0.0.1"}, "remote examples cannot access a non-public address"},
      {{"::ffff:192.168.1.1"}, "remote examples cannot access a non-public address"},
      {{}, "host has no addresses"},
  };
  for (const auto& c : cases) {
    int resolves = 0;
    std::vector<in6_addr> dialled;
    auto got = internal::publicDial(
        Context::Background(), "examples.test", "443",
        [&](const Context&, const std::string&) -> errs::Result<std::vector<in6_addr>> {
          ++resolves;
          std::vector<in6_addr> out;
          for (const char* a : c.answer) out.push_back(parsed(a));
          return out;
        },
        [&](const Context&, const in6_addr& a, const std::string&) -> errs::Result<int> {
          // Records the address and then fails, so publicDial moves on to the next one and an
          // accepted list is tried to its end without a real connection.
          dialled.push_back(a);
          return std::unexpected(errs::Plain("refused"));
        });
    EXPECT_EQ(resolves, 1);
    // Accepted names fail as well, since the connector refuses everything; the error text below
    // tells which stage was reached.
    ASSERT_FALSE(got);
    if (c.err.empty()) {
      ASSERT_EQ(dialled.size(), c.answer.size());
      // The order is compared too: addresses are to be dialled as the resolver returned them.
      for (size_t i = 0; i < dialled.size(); ++i)
      {
        const in6_addr want = parsed(c.answer[i]);
        EXPECT_EQ(std::memcmp(&dialled[i], &want, 16), 0);
      }
      EXPECT_EQ(got.error().Text(), "refused");
    } else {
      EXPECT_TRUE(dialled.empty());
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

TEST(RemoteExampleClient, TrustedOriginsMustBeExact) {
  // Several of these would lead to the right server, but a trusted origin must already be in its
  // normalized spelling: no trailing slash, no capitals, no default port.
  for (std::string bad : {"https://examples.test/", "https://examples.test/x", "https://*.examples.test",
                          "https://Examples.test", "https://examples.test:443", "http://examples.test"}) {
    auto c = NewClient({{bad}, "1.2.0", {}, {}});
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().Text(), "trust requires an exact HTTPS origin, not a path or wildcard") << bad;
  }
  // A port other than the default belongs to the origin and is kept. The loopback address is
  // accepted here because this check concerns the spelling; whether an address is public is
  // decided when it is dialled.
  EXPECT_TRUE(NewClient({{"https://examples.test", "https://[::1]:8443"}, "1.2.0", {}, {}}));
  // An engine version needs all three numbers, and a bad one is refused when the client is made,
  // before any request.
  auto v = NewClient({{}, "1.2", {}, {}});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Text(), "invalid engine version \"1.2\"");
}

// Sets up a published example, a server for it and a client that trusts the server's test
// authority. Members are destroyed in reverse order, so the client and the server go before the
// routes that the server's handler reads.
struct ClientFixture : testing::ScratchDir {
  Published pub;
  std::string zip, manifest;
  std::map<std::string, Reply> routes;
  std::unique_ptr<TLSServer> server;
  std::shared_ptr<Client> client;

  void SetUp() override {
    ScratchDir::SetUp();
    zip = pub.Zip();
    manifest = pub.Manifest(zip).dump();
    // Only the manifest has a route at first; other paths get a 404 until a test adds them.
    routes[pub.Path] = Reply{200, {}, manifest};
    server = std::make_unique<TLSServer>((dir / "ca.pem").string(), [this](const std::string&, const std::string& p) {
      // Routes are looked up at the time of the request, so a test can add them after SetUp. There
      // is no lock here, and the tests fill the map before they send requests.
      auto it = routes.find(p);
      return it == routes.end() ? Reply{404, {}, "no"} : it->second;
    });
    client = Make({"render2d"});
  }
  // The policy trusts no origin, so each manifest fetch needs a confirmation. A failure is
  // recorded and gives a null client, since a helper that returns a value cannot use the ASSERT
  // macros.
  std::shared_ptr<Client> Make(std::vector<std::string> modules) {
    auto c = internal::newClient({{}, "1.2.0", std::move(modules), {}},
                                 {server->Dial(), (dir / "ca.pem").string()});
    EXPECT_TRUE(c);
    return c ? *c : nullptr;
  }
  // Returns "" on success. The body receives whatever was written, even when the request failed,
  // so a test can see how far it got. It calls get directly, and so no approval is involved.
  std::string Get(const std::string& path, int64_t limit, std::string* body = nullptr) {
    std::string got;
    auto n = client->get(Context::Background(), pub.Origin + path, limit, [&](std::string_view b) -> errs::Status {
      got.append(b);
      return {};
    });
    if (body) *body = got;
    return n ? "" : n.error().Text();
  }
};

TEST_F(ClientFixture, FetchesAManifestOnlyFromAnApprovedOrigin) {
  auto none = client->FetchManifest(Context::Background(), pub.URL(), "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "explicit confirmation required for origin https://examples.test");
  for (std::string near : {"https://examples.test:443", "https://EXAMPLES.test"}) {
    auto m = client->FetchManifest(Context::Background(), pub.URL(), near);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Text(), "explicit confirmation required for origin https://examples.test");
  }
  // Approval is decided before the network is touched, so none of the three refusals made a
  // connection.
  EXPECT_EQ(server->Dials(), 0u);

  ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);  // never consulted
  auto m = client->FetchManifest(Context::Background(), pub.URL(), pub.Origin);
  ::unsetenv("HTTPS_PROXY");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->ExampleID, "platformer");

  // With the origin in the policy's trusted list, the empty confirmation that was refused above is
  // enough.
  auto trusting = internal::newClient({{pub.Origin}, "1.2.0", {"render2d"}, {}}, {server->Dial(), (dir / "ca.pem").string()});
  ASSERT_TRUE(trusting);
  EXPECT_TRUE((*trusting)->FetchManifest(Context::Background(), pub.URL(), ""));

  // The server's certificate is checked: without the test authority it is not trusted.
  auto untrusting = internal::newClient({{}, "1.2.0", {"render2d"}, {}}, {server->Dial(), ""});
  ASSERT_TRUE(untrusting);
  auto refused = (*untrusting)->FetchManifest(Context::Background(), pub.URL(), pub.Origin);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("tls: examples.test"), std::string::npos) << refused.error().Text();

  // The published example needs render2d. This client has no modules, so the manifest is fetched
  // and parsed, and then refused by the engine check.
  auto without = Make({});
  auto missing = without->FetchManifest(Context::Background(), pub.URL(), pub.Origin);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "required installed module is unavailable: render2d");
}

TEST_F(ClientFixture, AnswersAndBodiesTable) {
  // With the limit of 100 used below, this body sits exactly on the limit and passes; the next
  // route has 101 bytes, and that one byte makes it fail.
  routes["/exact"] = Reply{200, {}, std::string(100, 'x')};
  routes["/streamed"] = Reply{200, {}, std::string(101, 'x'), true};
  routes["/gzip"] = Reply{200, {{"Content-Encoding", "gzip"}}, "x"};
  routes["/Identity"] = Reply{200, {{"Content-Encoding", "Identity"}}, "x"};
  routes["/identity"] = Reply{200, {{"Content-Encoding", "identity"}}, "x"};
  for (int s : {204, 304, 404, 500}) routes["/status" + std::to_string(s)] = Reply{s, {}, ""};
  const std::pair<std::string, std::string> cases[] = {
      {"/exact", ""},
      {"/streamed", "response exceeds limit"},
      {"/gzip", "encoded HTTP response rejected"},
      {"/Identity", "encoded HTTP response rejected"},
      {"/identity", ""},
      {"/status204", "HTTPS request failed with status 204"},
      {"/status304", "HTTPS request failed with status 304"},
      {"/status404", "HTTPS request failed with status 404"},
      {"/status500", "HTTPS request failed with status 500"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(Get(path, 100), want) << path;
  std::string body;
  // The declared length of 100 is above 99, so the writer is not called at all.
  EXPECT_EQ(Get("/exact", 99, &body), "response exceeds limit");
  EXPECT_TRUE(body.empty()) << "a declared length above the limit is refused before the body is read";
}

TEST_F(ClientFixture, RedirectsStayOnTheOrigin) {
  const auto to = [](std::string where) { return Reply{302, {{"Location", std::move(where)}}, ""}; };
  // From /r1 the chain is /r2, /r3, /done: three redirects, the most that are followed. Starting
  // at /r0 adds a fourth, which is refused. The three targets are an absolute path, a relative
  // name and a full address, so each form is resolved once.
  routes["/r1"] = to("/r2");
  routes["/r2"] = to("r3");
  routes["/r3"] = to("https://examples.test/done");
  routes["/done"] = Reply{200, {}, "ok"};
  routes["/r0"] = to("/r1");
  // The port is part of the origin, so the same host on 8443 counts as another origin.
  routes["/port"] = to("https://examples.test:8443/done");
  routes["/host"] = to("https://other.test/done");
  routes["/plain"] = to("http://examples.test/done");
  routes["/user"] = to("https://u@examples.test/done");
  const std::pair<std::string, std::string> cases[] = {
      {"/r1", ""},
      {"/r0", "too many redirects"},
      {"/port", "cross-origin or unsafe redirect rejected"},
      {"/host", "cross-origin or unsafe redirect rejected"},
      {"/plain", "cross-origin or unsafe redirect rejected"},
      {"/user", "cross-origin or unsafe redirect rejected"},
  };
  for (const auto& [path, want] : cases) {
    const std::string got = Get(path, 100);
    // The error names the path first asked for, even for /r0, where the refusal comes three hops
    // later at /r3.
    if (want.empty())
      EXPECT_EQ(got, "") << path;
    else
      EXPECT_EQ(got, "Get \"https://examples.test" + path + "\": " + want) << path;
  }
  // The chain from /r0 stops one step short of /done, and the refused targets are not requested at
  // all.
  const auto paths = server->Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/done"), 1) << "only /r1's chain reaches it";
}

}  // namespace
}  // namespace vorn::project::remoteexample

namespace vorn::project::remoteexample {
namespace {

// Network failures read in a user's words; other failures keep their own text.
TEST(RemoteExampleClient, UnreachableServersAreSaidInTheUsersWords) {
  // The system text is in each network error made here, so a result that let it through would not
  // match the expected words.
  auto net = [](void (*set)(update::NetError&)) { return update::Net("dial tcp 1.2.3.4:443: system text", set); };
  // The wrapped row shows that the cause is found below an outer error. The last two expect an
  // empty result: a cancelled request is not the server's doing, and a plain error has no network
  // cause to put into words.
  const std::pair<core::errs::Error, std::string> cases[] = {
      {net([](update::NetError& n) { n.Lookup = true; }), "the name is not known, or this computer is offline"},
      {net([](update::NetError& n) { n.Errno = ECONNREFUSED; }), "the server refused the connection"},
      {net([](update::NetError& n) { n.Errno = ENETUNREACH; }), "there is no network connection"},
      {net([](update::NetError& n) { n.Timeout = true; }), "the server did not answer in time"},
      {core::errs::Plain("wrapped", net([](update::NetError& n) { n.Lookup = true; })),
       "the name is not known, or this computer is offline"},
      {net([](update::NetError& n) { n.Canceled = true; }), ""},
      {core::errs::Plain("response exceeds limit"), ""},
  };
  for (const auto& [err, want] : cases) EXPECT_EQ(internal::unreachable(err), want) << err.Text();
}

// A name that can never resolve (the reserved .invalid domain) fails as a name that is
// not known, with no system text in the message.
TEST(RemoteExampleClient, AnUnknownNameFailsInWords) {
  // No hooks are given, so this goes through the system resolver and publicDial. The lookup fails
  // with or without a network, and both cases share the same message, so the test does not depend
  // on being online.
  auto c = NewClient(Policy{.TrustedOrigins = {}, .EngineVersion = "0.12.5", .InstalledModules = {"engine"}, .Limits = {}});
  ASSERT_TRUE(c) << c.error().Text();
  // The origin is confirmed, because otherwise the request would stop at the approval and not
  // reach the lookup.
  auto m = (*c)->FetchManifest(Context::Background(), "https://examples.invalid/x/manifest.json",
                               "https://examples.invalid");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "cannot reach examples.invalid: the name is not known, or this computer is offline");
}

}  // namespace
}  // namespace vorn::project::remoteexample
