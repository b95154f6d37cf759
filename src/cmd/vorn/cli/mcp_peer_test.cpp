// Real peers of the MCP server: the official TypeScript SDK client drives `vorn mcp` over
// standard input and output and the loopback HTTP endpoint, and curl probes the
// endpoint's refusals. The SDK is installed into the build tree by the test fixture
// "mcp_sdk" from the committed lock file.
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/project/project.hpp"

namespace fs = std::filesystem;
namespace clitest = vorn::cmd::clitest;
namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using clitest::Captured;

namespace {

// A program found on PATH, run in the folder with standard input from /dev/null and its
// output captured; killed after the limit (the code is then -9).
Captured runProgram(const std::vector<std::string>& argv, const std::string& dir, int limitSeconds) {
  clitest::Dir tmp;
  const std::string outPath = tmp.path + "/out", errPath = tmp.path + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {.code = -1, .out = "", .err = argv[0] + ": " + std::strerror(rc)};
  return {.code = clitest::WaitLimited(pid, limitSeconds),
          .out = clitest::ReadFile(outPath),
          .err = clitest::ReadFile(errPath)};
}

// A fresh project from the 2D template, its HTTP endpoint served in this process as the
// editor's agent bridge serves it.
struct McpPeer : ::testing::Test {
  clitest::Dir d;
  std::string game;
  std::unique_ptr<mcp::HTTP> http;

  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    game = d.path + "/game";
  }
  void serve() {
    auto p = vorn::project::Load(game);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    auto kit = agent::NewKit(*p, {});
    ASSERT_TRUE(kit.has_value()) << kit.error().Text();
    mcp::Options o;
    o.Kit = *kit;
    auto h = mcp::ListenHTTP(o);
    ASSERT_TRUE(h.has_value()) << h.error().Text();
    http = std::move(*h);
  }
  Captured client(std::vector<std::string> args) {
    args.insert(args.begin(), {"node", std::string(VORN_MCP_CLIENT) + "/client.mjs"});
    return runProgram(args, VORN_MCP_CLIENT, 180);
  }
};

}  // namespace

// Every package of the pinned client's tree declares engines that Debian 12's Node.js
// (18.19) meets, so a fresh machine installs it without an engine warning. The ranges
// in the tree are lower bounds; any other form is read as a failure, to be looked at.
TEST(McpPeerPins, TheClientsPackagesRunOnDebian12sNode) {
  const nlohmann::json lock = nlohmann::json::parse(clitest::ReadFile(std::string(VORN_MCP_CLIENT) + "/package-lock.json"));
  const std::array<int, 3> node18{18, 19, 0};
  int checked = 0;
  for (const auto& [name, pkg] : lock["packages"].items()) {
    if (!pkg.contains("engines") || !pkg["engines"].contains("node")) continue;
    std::string range = pkg["engines"]["node"];
    std::erase(range, ' ');
    ASSERT_TRUE(range.starts_with(">=")) << name << " declares node " << range;
    std::array<int, 3> low{0, 0, 0};
    std::sscanf(range.c_str() + 2, "%d.%d.%d", &low[0], &low[1], &low[2]);
    EXPECT_LE(low, node18) << name << " needs node " << range;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(McpPeer, SDKClientOverStandardIO) {
  Captured r = client({"stdio", VORN_EXE, game});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("stdio: subscription notified of the change\nstdio: ok\n")) << r.out;
}

TEST_F(McpPeer, SDKClientOverHTTP) {
  ASSERT_NO_FATAL_FAILURE(serve());
  Captured r = client({"http", http->URL, http->Token(), game});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("http: resources listed and read\nhttp: ok\n")) << r.out;
}

TEST_F(McpPeer, CurlMeetsTheEndpointsRefusals) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string tok = http->Token();
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  clitest::WriteFile(d.path + "/big.json", std::string(9u << 20, ' ') + ping);
  struct row {
    std::string what;
    std::vector<std::string> extra;
    std::string status;
  };
  const std::string bearer = "Authorization: Bearer " + tok;
  const row rows[] = {
      {"a good request", {"-H", bearer, "--data", ping}, "200"},
      {"a foreign Host", {"-H", bearer, "-H", "Host: evil.example", "--data", ping}, "403"},
      {"no token", {"--data", ping}, "401"},
      {"a wrong token", {"-H", "Authorization: Bearer " + std::string(64, 'a'), "--data", ping}, "401"},
      {"a token of another scheme", {"-H", "Authorization: Basic " + tok, "--data", ping}, "401"},
      {"a body over the limit", {"-H", bearer, "--data-binary", "@" + d.path + "/big.json"}, "413"},
      {"a non-loopback Origin", {"-H", bearer, "-H", "Origin: https://evil.example", "--data", ping}, "403"},
      {"a loopback Origin", {"-H", bearer, "-H", "Origin: http://127.0.0.1:3000", "--data", ping}, "200"},
  };
  for (const auto& c : rows) {
    std::vector<std::string> argv{"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                  "Content-Type: application/json"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.push_back(http->URL);
    Captured r = runProgram(argv, d.path, 60);
    // curl may see the connection closed while it still sends an oversized body; the
    // status it read first is what counts.
    EXPECT_EQ(r.out, c.status) << c.what << ": " << r.err;
  }
  // A good answer carries the request's id and an empty result.
  Captured r = runProgram({"curl", "-sS", "-H", bearer, "-H", "Content-Type: application/json", "--data", ping, http->URL},
                          d.path, 60);
  EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":7,"result":{}})" "\n") << r.err;
}
