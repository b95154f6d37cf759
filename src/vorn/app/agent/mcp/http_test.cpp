#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"

namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using agent::Json;

namespace {

// Sends raw request text to the endpoint's port and gives the whole answer.
std::string rawHTTP(const std::string& url, const std::string& req) {
  int port = std::stoi(url.substr(url.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "";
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
      {post("localhost:1", "Bearer " + tok, ping), "HTTP/1.1 200 OK"},
      {post("evil.example:80", "Bearer " + tok, ping), "HTTP/1.1 403 Forbidden"},
      {post("[::1]:80", "Bearer " + tok, ping), "HTTP/1.1 403 Forbidden"},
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
