#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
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
      // An origin has no user-info; with it, the host is not the one it seems to be.
      {post(port, "Bearer " + tok, ping, "Origin: http://evil@127.0.0.1:" + port.substr(port.rfind(':') + 1) + "\r\n"),
       "HTTP/1.1 403 Forbidden"},
      {post(port, "Bearer " + tok, ping, "Origin: http://127.0.0.1@evil.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(port, "Bearer " + tok, ping, "Origin: http://localhost:5173@evil.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(port, "Bearer " + tok, ping, "Origin: http://a:b@localhost\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(port, "Bearer " + tok, ping, "Origin: https://[::1]@evil.example\r\n"), "HTTP/1.1 403 Forbidden"},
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

namespace {

// A tool that holds its call until the test releases it or the call's scope is cancelled
// (at most 20 s, so a cancellation that never arrives fails the test instead of hanging it).
struct Holder {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, vorn::core::wait::Scope*> scopes;
  std::set<std::string> released;

  mcp::Tool tool() {
    return {.Name = "hold",
            .Description = "waits until the test releases it",
            .Schema = Json{{"type", "object"}},
            .ReadOnly = true,
            .Run = [this](const agent::Args& a) -> std::pair<std::string, bool> {
              const std::string who = a.Str("who");
              vorn::core::wait::Scope* scope = mcp::CallScope();
              {
                std::lock_guard lk(mu);
                scopes[who] = scope;
              }
              cv.notify_all();
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!isReleased(who) && std::chrono::steady_clock::now() < until)
                if (scope->Sleep(std::chrono::milliseconds(10))) return {"cancelled", false};
              return {isReleased(who) ? "done" : "timed out", false};
            },
            .Output = {}};
  }
  bool isReleased(const std::string& who) {
    std::lock_guard lk(mu);
    return released.contains(who);
  }
  void waitFor(const std::string& who) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return scopes.contains(who); });
  }
  void release(const std::string& who) {
    std::lock_guard lk(mu);
    released.insert(who);
  }
  bool cancelled(const std::string& who) {
    std::lock_guard lk(mu);
    return scopes[who]->Cancelled();
  }
};

// One end of a pipe as a stream.
struct PipeStream {
  int fds[2] = {-1, -1};
  PipeStream() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~PipeStream() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void write(const Json& msg) {
    const std::string line = msg.dump() + "\n";
    EXPECT_EQ(::write(fds[1], line.data(), line.size()), ssize_t(line.size()));
  }
  void closeWrite() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  // The next line that answers id, within the time; null when none came.
  Json answer(int id, std::chrono::seconds t) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      if (auto nl = buf.find('\n'); nl != std::string::npos) {
        Json j = Json::parse(buf.substr(0, nl), nullptr, false);
        buf.erase(0, nl + 1);
        if (j.is_object() && j.contains("id") && j["id"] == id) return j;
        continue;
      }
      if (!readableWithin(fds[0], std::chrono::milliseconds(50))) continue;
      char b[4096];
      const ssize_t n = ::read(fds[0], b, sizeof b);
      if (n <= 0) break;
      buf.append(b, size_t(n));
    }
    return nullptr;
  }
  std::string buf;
};

Json holdCall(int id, const std::string& who) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", "hold"}, {"arguments", {{"who", who}}}}}};
}

std::string answerText(const Json& reply) {
  if (!reply.is_object() || !reply.contains("result")) return "no answer: " + reply.dump();
  return reply["result"]["content"][0]["text"].get<std::string>();
}

}  // namespace

// Two agents relayed to one endpoint both number their calls from 1: each relay has a
// session of its own, so one agent's cancellation stops its own call and leaves the other
// agent's waiting call alone, and both are answered.
TEST(AgentHTTP, RelayedAgentsWithOneIDAreToldApart) {
  Holder hold;
  mcp::Options o;
  o.Version = "test";
  o.Tools.push_back(hold.tool());
  auto h = mcp::ListenHTTP(o);
  ASSERT_TRUE(h.has_value()) << h.error().Text();
  const std::string url = (*h)->URL, tok = (*h)->Token();

  struct agentEnd {
    PipeStream in, out;
    std::thread relay;
    vorn::core::errs::Status status;
  };
  agentEnd a, b;
  for (agentEnd* e : {&a, &b})
    e->relay = std::thread([e, &url, &tok] {
      __gnu_cxx::stdio_filebuf<char> inBuf(e->in.fds[0], std::ios::in);
      __gnu_cxx::stdio_filebuf<char> outBuf(e->out.fds[1], std::ios::out);
      std::istream is(&inBuf);
      std::ostream os(&outBuf);
      e->status = mcp::Relay(is, os, url, tok);
      os.flush();
    });
  for (agentEnd* e : {&a, &b})
    e->in.write({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
  EXPECT_EQ(a.out.answer(0, std::chrono::seconds(20))["result"]["serverInfo"]["name"], "vorn");
  EXPECT_EQ(b.out.answer(0, std::chrono::seconds(20))["result"]["serverInfo"]["name"], "vorn");

  a.in.write(holdCall(1, "a"));
  hold.waitFor("a");
  b.in.write(holdCall(1, "b"));
  hold.waitFor("b");
  a.in.write({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 1}}}});
  EXPECT_EQ(answerText(a.out.answer(1, std::chrono::seconds(30))), "cancelled");
  EXPECT_FALSE(hold.cancelled("b")) << "the other agent's call goes on";
  hold.release("b");
  EXPECT_EQ(answerText(b.out.answer(1, std::chrono::seconds(30))), "done");

  for (agentEnd* e : {&a, &b}) {
    e->in.closeWrite();
    e->relay.join();
    EXPECT_TRUE(e->status.has_value()) << e->status.error().Text();
    // The stream's buffer closed the relay's end of the pipe already.
    e->in.fds[0] = e->out.fds[1] = -1;
  }
  (*h)->Close();
}

// The endpoint gives each client that initializes a session of its own (or keeps the one
// the client brought) and refuses a session id that is not a plain header token.
TEST(AgentHTTP, InitializeGivesASession) {
  mcp::Options o;
  o.Version = "test";
  auto h = mcp::ListenHTTP(o);
  ASSERT_TRUE(h.has_value()) << h.error().Text();
  const std::string url = (*h)->URL, tok = (*h)->Token();
  const std::string port = url.substr(7, url.rfind('/') - 7);
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  auto sessionOf = [](const std::string& ans) {
    const std::string name = "\r\nMcp-Session-Id: ";
    const size_t at = ans.find(name);
    if (at == std::string::npos || at > ans.find("\r\n\r\n")) return std::string();
    return ans.substr(at + name.size(), ans.find("\r\n", at + name.size()) - at - name.size());
  };
  const std::string first = sessionOf(rawHTTP(url, post(port, "Bearer " + tok, init)));
  const std::string second = sessionOf(rawHTTP(url, post(port, "Bearer " + tok, init)));
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_EQ(sessionOf(rawHTTP(url, post(port, "Bearer " + tok, init, "Mcp-Session-Id: mine-7\r\n"))), "mine-7");
  EXPECT_EQ(sessionOf(rawHTTP(url, post(port, "Bearer " + tok, ping))), "") << "only an initialize answers with one";
  struct row {
    std::string header, statusLine;
  };
  const row rows[] = {
      {"Mcp-Session-Id: " + first + "\r\n", "HTTP/1.1 200 OK"},
      {"Mcp-Session-Id: two words\r\n", "HTTP/1.1 400 Bad Request"},
      {"Mcp-Session-Id: " + std::string(129, 'x') + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"Mcp-Session-Id: caf\xc3\xa9\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const row& r : rows) {
    const std::string ans = rawHTTP(url, post(port, "Bearer " + tok, ping, r.header));
    EXPECT_TRUE(ans.starts_with(r.statusLine)) << r.header << "\n---\n" << ans.substr(0, 200);
  }
  (*h)->Close();
}

// A path argument with NUL or another control character is refused before any other check,
// over the standard streams and over HTTP: the system would end the path at the NUL, so a
// text that ends in ".vns" as a whole would write project.vorn, a .meta or "scripts/a".
TEST(AgentHTTP, PathsWithControlCharactersAreRefused) {
  agenttest::Small proj;
  const std::string manifest = proj.get("project.vorn"), meta = proj.get("scenes/main.vnscene.meta");
  struct row {
    std::string tool;
    Json args;
  };
  const std::string nul(1, '\0');
  const row rows[] = {
      {"script_write", {{"file", "project.vorn" + nul + ".vns"}, {"text", "var x = 1\n"}}},
      {"script_write", {{"file", "scenes/main.vnscene.meta" + nul + ".vns"}, {"text", "var x = 1\n"}}},
      {"script_create", {{"file", "scripts/a" + nul + "b.vns"}, {"text", "var x = 1\n"}}},
      {"script_create", {{"file", "scripts/a\nb.vns"}, {"text", "var x = 1\n"}}},
      {"script_create", {{"file", "scripts/a\x7f.vns"}, {"text", "var x = 1\n"}}},
      {"scene_tree", {{"file", "scenes/main.vnscene" + nul + "x"}}},
      {"asset_pixels", {{"path", "assets/a" + nul + ".png"}, {"grid", "11\n11"}, {"palette", "1=#ff0000"}}},
  };
  auto check = [&](const std::string& via, const std::function<Json(const Json&)>& ask) {
    int id = 1;
    for (const row& r : rows) {
      const Json got = ask({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"},
                            {"params", {{"name", r.tool}, {"arguments", r.args}}}});
      const std::string what = via + " " + r.tool + " " + r.args.dump();
      ASSERT_TRUE(got.contains("result")) << what << ": " << got.dump();
      EXPECT_EQ(got["result"]["isError"], true) << what;
      EXPECT_NE(got["result"]["content"][0]["text"].get<std::string>().find("a path cannot hold control characters"),
                std::string::npos)
          << what << ": " << got.dump();
    }
    const Json read = ask({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "resources/read"},
                           {"params", {{"uri", "vorn://file/project.vorn%00.txt"}}}});
    EXPECT_EQ(read["error"]["code"], -32002) << via << ": " << read.dump();
    EXPECT_EQ(proj.get("project.vorn"), manifest) << via;
    EXPECT_EQ(proj.get("scenes/main.vnscene.meta"), meta) << via;
    for (const char* made : {"scripts/a", "scripts/a\nb.vns", "assets/a"}) EXPECT_FALSE(proj.has(made)) << via << " " << made;
  };

  mcp::Options stdio;
  stdio.Kit = agenttest::KitFor(proj);
  check("stdio", [&](const Json& msg) {
    std::istringstream in(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" "\n" + msg.dump() + "\n");
    std::ostringstream out;
    EXPECT_TRUE(mcp::Serve(in, out, stdio).has_value());
    std::istringstream lines(out.str());
    std::string line;
    Json last;
    while (std::getline(lines, line)) last = Json::parse(line, nullptr, false);
    return last;
  });

  mcp::Options o;
  o.Kit = agenttest::KitFor(proj);
  auto h = mcp::ListenHTTP(o);
  ASSERT_TRUE(h.has_value()) << h.error().Text();
  check("http", [&](const Json& msg) {
    auto reply = agent::ProxyPost((*h)->URL, (*h)->Token(), msg.dump());
    if (!reply) return Json{{"failed", reply.error().Text()}};
    return Json::parse(*reply, nullptr, false);
  });
  (*h)->Close();
}
