#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"

namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using agent::Json;

namespace {

// A connection to the endpoint's port, -1 when refused; a small receive buffer makes a
// client that does not read stall the sender soon.
int connectHTTP(const std::string& url, int rcvbuf = 0) {
  int port = std::stoi(url.substr(url.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw request text to the endpoint's port and gives the whole answer.
std::string rawHTTP(const std::string& url, const std::string& req) {
  int fd = connectHTTP(url);
  if (fd < 0) return "";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  ::close(fd);
  return out;
}

std::string post(const std::string& host, const std::string& auth, const std::string& body,
                 const std::string& extra = "") {
  return "POST /mcp HTTP/1.1\r\nHost: " + host + "\r\n" + (auth.empty() ? "" : "Authorization: " + auth + "\r\n") +
         extra + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(AgentHTTP, HostTokenOriginMethodAndBodyChecks) {
  agenttest::Small proj;
  mcp::Options o;
  o.Kit = agenttest::KitFor(proj);
  auto h = mcp::ListenHTTP(o);
  ASSERT_TRUE(h.has_value()) << h.error().Text();
  auto& http = **h;
  EXPECT_TRUE(http.URL.starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(http.URL.ends_with("/mcp"));
  const std::string tok = http.Token();
  EXPECT_EQ(tok.size(), 64u);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string port = http.URL.substr(7, http.URL.rfind('/') - 7);

  struct row {
    std::string req;
    std::string statusLine;
  };
  const row rows[] = {
      {post(port, "Bearer " + tok, ping), "HTTP/1.1 200 OK"},
      // The Host rule is the servers' one (core::http's table); a rebound name is refused.
      {post("evil.example:80", "Bearer " + tok, ping), "HTTP/1.1 403 Forbidden"},
      {post(port, "", ping), "HTTP/1.1 401 Unauthorized"},
      {post(port, "Bearer " + std::string(64, '0'), ping), "HTTP/1.1 401 Unauthorized"},
      {post(port, "bearer " + tok, ping), "HTTP/1.1 401 Unauthorized"},
      {post(port, "Bearer " + tok, ping, "Origin: https://evil.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(port, "Bearer " + tok, ping, "Origin: http://localhost:5173\r\n"), "HTTP/1.1 200 OK"},
      {"GET /mcp HTTP/1.1\r\nHost: " + port + "\r\nAuthorization: Bearer " + tok + "\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /mcp HTTP/1.1\r\nHost: " + port + "\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
      {"POST /other HTTP/1.1\r\nHost: " + port + "\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST /mcp HTTP/1.1\r\nHost: " + port + "\r\nAuthorization: Bearer " + tok + "\r\nContent-Length: 9000000\r\n\r\n{",
       "HTTP/1.1 413 Payload Too Large"},
      {post(port, "Bearer " + tok, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "HTTP/1.1 202 Accepted"},
      // Two lengths that differ, or one that is not a number, leave the body's end unknown.
      {post(port, "Bearer " + tok, ping, "Content-Length: 7\r\n"), "HTTP/1.1 400 Bad Request"},
      {post(port, "Bearer " + tok, ping, "Content-Length: " + std::to_string(ping.size()) + "\r\n"), "HTTP/1.1 200 OK"},
      {"POST /mcp HTTP/1.1\r\nHost: " + port + "\r\nAuthorization: Bearer " + tok + "\r\nContent-Length: 4e1\r\n\r\n" + ping,
       "HTTP/1.1 400 Bad Request"},
      {"POST /mcp HTTP/1.1\r\nHost: " + port + "\r\nAuthorization: Bearer " + tok + "\r\nContent-Length: +40\r\n\r\n" + ping,
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& r : rows) {
    std::string ans = rawHTTP(http.URL, r.req);
    EXPECT_TRUE(ans.starts_with(r.statusLine)) << r.req.substr(0, 120) << "\n---\n" << ans.substr(0, 200);
  }
  std::string ok = rawHTTP(http.URL, post(port, "Bearer " + tok, ping));
  EXPECT_NE(ok.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(Json::parse(ok.substr(ok.find("\r\n\r\n") + 4))["result"], Json::object());
  std::string get = rawHTTP(http.URL, "GET /mcp HTTP/1.1\r\nHost: " + port + "\r\nAuthorization: Bearer " + tok + "\r\n\r\n");
  EXPECT_NE(get.find("Allow: POST\r\n"), std::string::npos);

  // A tool call through the endpoint with the client the command line uses, then a
  // rotated token refuses the old one.
  Json call{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
            {"params", {{"name", "scene_tree"}, {"arguments", {{"file", "scenes/main.vnscene"}}}}}};
  auto reply = agent::ProxyPost(http.URL, tok, call.dump());
  ASSERT_TRUE(reply.has_value()) << reply.error().Text();
  EXPECT_EQ(Json::parse(*reply)["result"]["isError"], false);
  http.RotateToken();
  EXPECT_NE(http.Token(), tok);
  auto old = agent::ProxyPost(http.URL, tok, call.dump());
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().Text(), "the editor answered 401 Unauthorized");
  http.Close();
}

namespace {

// Whether fd becomes readable (data or its end) within the time.
bool readableWithin(int fd, std::chrono::milliseconds t) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, int(t.count())) == 1;
}

// Reads until the peer closes or the time is up; the bytes and whether it closed.
std::pair<std::string, bool> drain(int fd, std::chrono::milliseconds t) {
  std::string out;
  char buf[65536];
  const auto end = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < end) {
    if (!readableWithin(fd, std::chrono::milliseconds(50))) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {out, true};
    out.append(buf, size_t(n));
  }
  return {out, false};
}

struct SlowClients : ::testing::Test {
  agenttest::Small proj;
  std::string tok, port, big;
  std::vector<int> fds;

  std::unique_ptr<mcp::HTTP> listen(mcp::HTTPLimits limits = {}) {
    // An answer larger than what the socket buffers of both ends hold.
    big = std::string(5u << 20, 'x');
    proj.put("notes/big.txt", big);
    mcp::Options o;
    o.Kit = agenttest::KitFor(proj);
    auto h = mcp::ListenHTTP(o, limits);
    EXPECT_TRUE(h.has_value());
    tok = (*h)->Token();
    port = (*h)->URL.substr(7, (*h)->URL.rfind('/') - 7);
    return std::move(*h);
  }
  std::string ping() const { return post(port, "Bearer " + tok, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"); }
  std::string readBig() const {
    return post(port, "Bearer " + tok,
                R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"vorn://file/notes/big.txt"}})");
  }
  int open(const std::string& url, const std::string& first, int rcvbuf = 0) {
    const int fd = connectHTTP(url, rcvbuf);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
    return fd;
  }
  void TearDown() override {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Clients that send their headers a byte at a time, more of them than connections may be
// open, and clients that never read a large answer: a well-behaved client is still
// answered.
TEST_F(SlowClients, LeaveRoomForOthers) {
  auto http = listen();
  for (int i = 0; i < 70; ++i) open(http->URL, "POST /mcp HTTP/1.1\r\nHo");
  EXPECT_TRUE(rawHTTP(http->URL, ping()).starts_with("HTTP/1.1 200 OK")) << "beside trickling clients";

  std::vector<int> stalled;
  for (int i = 0; i < 17; ++i) stalled.push_back(open(http->URL, readBig(), 4096));
  // Each has the start of its answer: the rest waits on a client that does not read.
  for (int fd : stalled) ASSERT_TRUE(readableWithin(fd, std::chrono::seconds(60)));
  const std::string ans = rawHTTP(http->URL, ping());
  EXPECT_TRUE(ans.starts_with("HTTP/1.1 200 OK")) << "beside clients that do not read: " << ans.substr(0, 80);
  // Reading at last, a stalled client gets its whole answer.
  auto [got, closed] = drain(stalled[0], std::chrono::seconds(20));
  EXPECT_TRUE(closed);
  EXPECT_NE(got.find(big.substr(0, 1000)), std::string::npos);
  EXPECT_GT(got.size(), big.size());
  http->Close();
}

// Each phase of a connection has its deadline: headers that trickle in, a body that stops
// halfway and an answer nobody takes all end with the connection closed.
TEST_F(SlowClients, DeadlinesCloseSlowConnections) {
  using namespace std::chrono_literals;
  auto http = listen({.HeaderTime = 300ms, .BodyTime = 300ms, .SendTime = 300ms});
  const int head = open(http->URL, "P");
  std::string req = readBig();
  const int body = open(http->URL, req.substr(0, req.size() - 10));
  const int stalled = open(http->URL, readBig(), 4096);
  ASSERT_TRUE(readableWithin(stalled, 30s)) << "the answer has begun";
  // The trickling client keeps sending, a byte every 100 ms, and is cut off all the same.
  bool cut = false;
  for (int i = 0; i < 40 && !cut; ++i) {
    cut = ::send(head, "O", 1, MSG_NOSIGNAL) < 0 || readableWithin(head, 100ms);
  }
  EXPECT_TRUE(cut) << "headers still coming after four seconds";
  auto [bodyAnswer, bodyClosed] = drain(body, 5s);
  EXPECT_TRUE(bodyClosed);
  EXPECT_TRUE(bodyAnswer.starts_with("HTTP/1.1 400 Bad Request")) << bodyAnswer.substr(0, 80);
  std::this_thread::sleep_for(1s);
  auto [part, closed] = drain(stalled, 5s);
  EXPECT_TRUE(closed);
  EXPECT_LT(part.size(), big.size()) << "the answer was cut off when it was not taken in time";
  EXPECT_TRUE(rawHTTP(http->URL, ping()).starts_with("HTTP/1.1 200 OK"));
  http->Close();
}
