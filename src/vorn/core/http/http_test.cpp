#include "vorn/core/http/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace http = vorn::core::http;
using namespace std::chrono_literals;

namespace {

int dial(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends raw bytes and reads the whole answer (the server closes after it).
std::string roundTrip(int port, std::string_view raw) {
  const int fd = dial(port);
  (void)!::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

int statusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

// A server whose handler echoes the decoded path and the body.
std::unique_ptr<http::Server> echo(http::Limits l = {}) {
  l.MaxBody = l.MaxBody ? l.MaxBody : 16;
  http::Options o;
  o.Limit = l;
  o.Handle.Answer = [](const http::Request& r) { return http::Text(200, r.Method + " " + r.Path + " " + r.Body); };
  auto s = http::Server::Listen(std::move(o));
  EXPECT_TRUE(s) << s.error().Text();
  return std::move(*s);
}

// The rules every server keeps, through one server: the Host, the decoding of the target
// and the limits on the request.
TEST(HTTPRules, HostDecodingAndLimits) {
  auto s = echo();
  const std::string port = std::to_string(s->Port());
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  struct Case {
    std::string name, request;
    int status;
    std::string body;  // the echo, when 200
  };
  const Case cases[] = {
      {"plain", "GET /a/b.html?x=1 HTTP/1.1\r\n" + host + "\r\n", 200, "GET /a/b.html \n"},
      {"localhost", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 200, "GET / \n"},
      {"no port", "GET / HTTP/1.1\r\nHost: LocalHost\r\n\r\n", 200, "GET / \n"},
      {"ipv6 loopback", "GET / HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", 200, "GET / \n"},
      {"no host", "GET / HTTP/1.1\r\n\r\n", 403, ""},
      {"two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 403, ""},
      {"rebound name", "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403, ""},
      {"forwarded port", "GET / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", 200, "GET / \n"},
      {"empty port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:\r\n\r\n", 403, ""},
      {"bad port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8x\r\n\r\n", 403, ""},
      {"other loopback name", "GET / HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n", 403, ""},
      {"escapes decoded", "GET /a%20b%2Fc HTTP/1.1\r\n" + host + "\r\n", 200, "GET /a b/c \n"},
      {"bad escape", "GET /a%zz HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"cut escape", "GET /a%4 HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"encoded NUL", "GET /a%00b HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"not a path", "GET http://x/ HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"bad request line", "GARBAGE\r\n" + host + "\r\n", 400, ""},
      {"body", "POST /p HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 200, "POST /p abc\n"},
      {"body too large", "POST /p HTTP/1.1\r\n" + host + "Content-Length: 17\r\n\r\n", 413, ""},
      {"bad length", "POST /p HTTP/1.1\r\n" + host + "Content-Length: 3x\r\n\r\nabc", 400, ""},
      {"two lengths", "POST /p HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400, ""},
      {"chunked", "POST /p HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 411, ""},
      {"headers too large", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(70000, 'x') + "\r\n\r\n", 431, ""},
  };
  for (const auto& c : cases) {
    const std::string a = roundTrip(s->Port(), c.request);
    EXPECT_EQ(statusOf(a), c.status) << c.name << "\n" << a.substr(0, 200);
    if (c.status == 200) EXPECT_TRUE(a.ends_with("\r\n\r\n" + c.body)) << c.name << "\n" << a;
  }

  // The same names decide directly, for listeners on other addresses.
  EXPECT_TRUE(http::HostAllowed("anything.example:80", "0.0.0.0"));
  EXPECT_FALSE(http::HostAllowed("anything.example:x", "0.0.0.0"));
  EXPECT_TRUE(http::HostAllowed("192.168.1.5:8080", "192.168.1.5"));
  EXPECT_FALSE(http::HostAllowed("localhost:8080", "192.168.1.5"));
  EXPECT_EQ(http::DecodePath("/%e2%82%ac"), "/\xE2\x82\xAC");
  EXPECT_EQ(http::MimeType("a/b.WASM"), "application/wasm");
  EXPECT_EQ(http::MimeType("noext"), "application/octet-stream");
}

// A refusal before the body is read ends the request there; HEAD answers carry the
// length without the body; a file body is sent from the file.
TEST(HTTPServer, AdmitHeadAndFileAnswers) {
  std::FILE* f = std::tmpfile();
  const std::string content(100000, 'f');
  std::fwrite(content.data(), 1, content.size(), f);
  std::fflush(f);
  http::Options o;
  o.Limit.MaxBody = 1 << 20;
  o.Handle.Admit = [](const http::Request& r) -> std::optional<http::Response> {
    if (r.Path == "/private") return http::Text(401, "unauthorized");
    return std::nullopt;
  };
  o.Handle.Answer = [f](const http::Request& r) {
    http::Response res;
    res.Type = "application/octet-stream";
    res.SetFile(::dup(::fileno(f)), 100000);
    res.HeadOnly = r.Method == "HEAD";
    return res;
  };
  auto s = http::Server::Listen(std::move(o));
  ASSERT_TRUE(s);
  const std::string host = "Host: 127.0.0.1:" + std::to_string((*s)->Port()) + "\r\n";
  EXPECT_EQ(statusOf(roundTrip((*s)->Port(), "POST /private HTTP/1.1\r\n" + host + "Content-Length: 900000\r\n\r\n")), 401);
  const std::string got = roundTrip((*s)->Port(), "GET /f HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_NE(got.find("Content-Length: 100000\r\n"), std::string::npos);
  EXPECT_TRUE(got.ends_with("\r\n\r\n" + content)) << got.size();
  const std::string head = roundTrip((*s)->Port(), "HEAD /f HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_NE(head.find("Content-Length: 100000\r\n"), std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));
  (*s)->Close();
  std::fclose(f);
}

// What a static server may send: a regular file or a folder, never a link, and nothing
// else is opened (a FIFO's open would wait for a writer, a device's has effects of its own).
TEST(HTTPServer, OpenServedTakesRegularFilesAndFoldersOnly) {
  char tmpl[] = "/tmp/vorn-http-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  {
    std::FILE* f = std::fopen((dir + "/page.html").c_str(), "w");
    std::fputs("hello", f);
    std::fclose(f);
  }
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("page.html", (dir + "/link.html").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir + "/linkdir").c_str()), 0);
  const int root = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Case {
    int at;
    std::string name;
    int kind;  // 0: refused, 1: file, 2: folder
  };
  const Case cases[] = {
      {root, "page.html", 1}, {root, "sub", 2},          {root, "pipe", 0},          {root, "link.html", 0},
      {root, "linkdir", 0},   {root, "missing", 0},      {AT_FDCWD, "/dev/null", 0}, {AT_FDCWD, dir + "/page.html", 1},
  };
  for (const auto& c : cases) {
    const http::Served s = http::OpenServed(c.at, c.name);
    EXPECT_EQ(s.Fd < 0 ? 0 : s.Folder ? 2 : 1, c.kind) << c.name;
    if (c.kind == 1) {
      EXPECT_EQ(s.Size, 5) << c.name;
      EXPECT_EQ(::fcntl(s.Fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
    }
    if (s.Fd >= 0) ::close(s.Fd);
  }
  ::close(root);
  for (const char* n : {"/page.html", "/pipe", "/link.html", "/linkdir"}) ::unlink((dir + n).c_str());
  ::rmdir((dir + "/sub").c_str());
  ::rmdir(dir.c_str());
}

// Requests beyond the slots get 503; a connection that sends nothing is closed at its
// deadline; a new connection beyond the cap closes the one that waited longest.
TEST(HTTPServer, SlotsAndDeadlines) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  http::Options o;
  o.Limit.Requests = 1;
  o.Limit.Connections = 2;
  o.Limit.HeaderTime = 300ms;
  o.Handle.Answer = [&](const http::Request&) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return release; });
    return http::Text(200, "done");
  };
  auto s = http::Server::Listen(std::move(o));
  ASSERT_TRUE(s);
  const int port = (*s)->Port();
  const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::string first;
  std::thread t([&] { first = roundTrip(port, req); });
  std::this_thread::sleep_for(200ms);  // the first request holds the only slot
  EXPECT_EQ(statusOf(roundTrip(port, req)), 503);
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  t.join();
  EXPECT_EQ(statusOf(first), 200);

  // An idle connection goes at its header deadline.
  const int idle = dial(port);
  pollfd p{idle, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char b;
  EXPECT_EQ(::recv(idle, &b, 1, 0), 0);
  ::close(idle);
}

// Clients that open connections and trickle (or send nothing) cost a connection record
// each, up to the cap: one more closes the one that has waited longest, and a client
// with a whole request is still answered.
TEST(HTTPServer, TricklingClientsBeyondTheCapMakeRoom) {
  http::Limits l;
  l.Connections = 8;
  auto s = echo(l);
  const int port = s->Port();
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(dial(port));
    (void)!::send(idle.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  }
  const std::string a = roundTrip(port, "GET /whole HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(statusOf(a), 200) << a;
  // The oldest tricklers were closed to make room; the newest still wait for their deadline.
  int open = 0;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char b;
    // Closed: the end, or a reset when the server had not read what the client sent.
    open += ::poll(&p, 1, 0) == 0 || ::recv(fd, &b, 1, MSG_DONTWAIT) > 0;
    ::close(fd);
  }
  EXPECT_LT(open, 8);
  EXPECT_GT(open, 0);
}

// Connections wait while the process has no descriptor to spare: accept fails on each
// try, and the server rests instead of spinning on the listener; once descriptors come
// free the waiting clients are answered.
TEST(HTTPServer, RestsWhileNoDescriptorIsFree) {
  auto s = echo();
  const int port = s->Port();
  const std::string req = "GET /waited HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // The clients' sockets are made first: connecting takes no descriptor of its own.
  std::vector<int> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> filler;
  struct restore {
    rlimit limit;
    std::vector<int>& fds;
    ~restore() {
      for (int fd : fds) ::close(fd);
      fds.clear();
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  } undo{old, filler};
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : clients) {
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  }
  auto cpu = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const auto before = cpu();
  std::this_thread::sleep_for(1s);
  const auto used = cpu() - before;
  // A poller spinning on the listener would take the whole second.
  EXPECT_LT(used, 300ms) << "CPU used in one second while accept could not succeed";
  for (int fd : filler) ::close(fd);
  filler.clear();
  for (int fd : clients) {
    std::string got;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 10000) > 0;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    EXPECT_EQ(statusOf(got), 200) << got;
    EXPECT_TRUE(got.ends_with("GET /waited \n")) << got;
    ::close(fd);
  }
}

TEST(HTTPClient, PostsToALoopbackServer) {
  http::Options o;
  o.Limit.MaxBody = 1024;
  o.Handle.Answer = [](const http::Request& r) {
    http::Response res;
    res.Status = r.Header("authorization") == "Bearer t" ? 200 : 401;
    res.Type = "application/json";
    res.Body = r.Body;
    return res;
  };
  auto s = http::Server::Listen(std::move(o));
  ASSERT_TRUE(s);
  const std::string url = "http://127.0.0.1:" + std::to_string((*s)->Port()) + "/mcp";
  auto to = http::ParseLoopback(url);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->Path, "/mcp");
  EXPECT_FALSE(http::ParseLoopback("http://example.org:80/mcp"));
  EXPECT_FALSE(http::ParseLoopback("https://127.0.0.1:80/"));
  EXPECT_FALSE(http::ParseLoopback("http://127.0.0.1:0/"));

  auto a = http::Post(*to, R"({"x":1})", http::PostOptions{.Headers = {{"Authorization", "Bearer t"}}});
  ASSERT_TRUE(a) << a.error().Why;
  EXPECT_EQ(a->Status, 200);
  EXPECT_EQ(a->StatusLine, "200 OK");
  EXPECT_EQ(a->Body, R"({"x":1})");
  auto refused = http::Post(*to, "{}", {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->StatusLine, "401 Unauthorized");
  auto big = http::Post(*to, "{}", http::PostOptions{.Headers = {{"Authorization", "Bearer t"}}, .MaxAnswer = 10});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().At, http::PostFailure::TooLarge);
  const int port = (*s)->Port();
  (*s)->Close();
  auto down = http::Post(http::Loopback{port, "/"}, "{}", {});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().At, http::PostFailure::Connect);
}

}  // namespace
