/*
 * Sends raw HTTP requests to a Server on the loopback interface and checks the bytes that come
 * back, once for a full answer and once for a body cut short. Exchange opens a new connection for
 * each request and returns the whole reply as text.
 */
#include "vorn/core/loopback/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::core::loopback {
namespace {

std::string Exchange(int port, const std::string& req) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::send(fd, req.data(), req.size(), 0);
  std::string out;
  char buf[1024];
  // Reads until the peer closes or an error occurs, so a connection left open would block here.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  ::close(fd);
  return out;
}

TEST(Loopback, AnswersWithTheHandlerAndCutsWhereAsked) {
  Server s([](const Request& r) {
    Response out{.Status = 206, .Reason = {}, .Headers = {{"ETag", "\"x\""}}, .Body = r.Path + "|" + r.Header("range")};
    if (r.Path == "/cut") out.CutAfter = 3;
    return out;
  });
  // The handler asks for "range" in lower case, so the echoed value also proves the lookup ignores
  // case.
  const std::string got = Exchange(s.Port(), "GET /file HTTP/1.1\r\nHost: h\r\nRange: bytes=5-\r\n\r\n");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 206 Partial Content\r\n")) << got;
  EXPECT_NE(got.find("ETag: \"x\"\r\n"), std::string::npos);
  // "/file|bytes=5-" is 5 + 1 + 8 = 14 bytes.
  EXPECT_NE(got.find("Content-Length: 14\r\n"), std::string::npos);
  EXPECT_TRUE(got.ends_with("\r\n\r\n/file|bytes=5-")) << got;
  const std::string cut = Exchange(s.Port(), "GET /cut HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(cut.ends_with("\r\n\r\n/cu")) << cut;
  EXPECT_EQ(s.Requests(), 2u);
  EXPECT_TRUE(s.URL().starts_with("http://127.0.0.1:"));
}

}  // namespace
}  // namespace vorn::core::loopback
