/*
 * Runs the HTTP client against peers on this machine: a raw socket that answers a TLS handshake in
 * plain text, and the loopback server with canned answers. Bodies are read to the end through Get
 * and Body::Read, so framing, early ends and error texts are checked as a caller meets them.
 * Addresses outside the machine appear only in requests refused before any connection is opened.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;

// An https address opens the TLS library with its first connection and starts TLS: a
// peer that answers in plain text ends the handshake with the library's reason.
TEST(UpdateHTTP, HttpsTalksTlsAndSaysWhyAHandshakeFails) {
  const int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at 0, so the system picks a free one and getsockname reads it back.
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread does, so the client's connection is queued even if accept
  // has not run yet.
  ASSERT_EQ(::listen(srv, 1), 0);
  ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::thread peer([srv] {
    const int c = ::accept(srv, nullptr, nullptr);
    if (c < 0) return;
    const char reply[] = "HTTP/1.0 200 OK\r\n\r\nplain text";
    (void)!::write(c, reply, sizeof reply - 1);
    ::close(c);
  });
  auto r = NewClient(std::chrono::seconds(4))
               ->Get(Context::Background(), "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", {});
  peer.join();
  ::close(srv);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("tls: 127.0.0.1: error:")) << r.error().Text();
}

TEST(UpdateHTTP, ReadsChunkedAndLengthBodiesAndRefusesPlainHTTPElsewhere) {
  core::loopback::Server s([](const core::loopback::Request& r) {
    // The zero Content-Length is there to show that chunked framing wins over it.
    if (r.Path == "/chunked")
      return core::loopback::Response{.Status = 200, .Reason = {},
                                      .Headers = {{"Transfer-Encoding", "chunked"}, {"Content-Length", "0"}},
                                      .Body = "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n"};
    if (r.Path == "/cut")
      return core::loopback::Response{.Status = 200, .Reason = {}, .Headers = {}, .Body = "abcdef", .CutAfter = 3};
    return core::loopback::Response{.Status = 200, .Reason = {}, .Headers = {}, .Body = "plain"};
  });
  auto read = [&](const std::string& path) -> errs::Result<std::string> {
    auto r = NewClient()->Get(Context::Background(), s.URL() + path, {});
    if (!r) return std::unexpected(r.error());
    std::string out;
    // Smaller than the chunks, so one chunk takes several reads: "hello" arrives as at least two
    // pieces.
    char buf[3];
    for (;;) {
      auto n = r->Body->Read(buf);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return out;
      out.append(buf, *n);
    }
  };
  EXPECT_EQ(*read("/plain"), "plain");
  EXPECT_EQ(*read("/chunked"), "hello world");
  auto cut = read("/cut");
  ASSERT_FALSE(cut);
  // A body cut short must count as a failure worth retrying.
  EXPECT_TRUE(internal::transientCheckError(cut.error())) << cut.error().Text();
  EXPECT_EQ(NewClient()->Get(Context::Background(), "http://example.org/x", {}).error().Text(),
            "the address must be https: http://example.org/x");
  EXPECT_EQ(NewClient()->Get(Context::Background(), "https://user:pw@example.org/x", {}).error().Text(),
            "not an http or https address: https://user:pw@example.org/x");
}

}  // namespace
}  // namespace vorn::update
