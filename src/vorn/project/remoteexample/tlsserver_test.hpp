// A loopback HTTPS server for the remote-example tests: a certificate authority and a leaf
// for the test host names made with OpenSSL in the test, one thread per connection, each
// request answered by a handler and the connection closed. The client reaches it through
// its replaceable opener, which maps every test host name to 127.0.0.1.
#pragma once

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample::testing {

// Tests fill this by position, as in Reply{200, {}, body, true}, so the order of the fields
// matters.
struct Reply {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool NoLength = false;  // no Content-Length: the body ends with the connection
};

// The handler is called on the connection threads, possibly several at once, so it must lock the
// state it shares with the test.
class TLSServer {
 public:
  using Handler = std::function<Reply(const std::string& host, const std::string& path)>;

  // caFile: where the authority's certificate is written for the client to trust.
  TLSServer(const std::string& caFile, Handler h) : handler_(std::move(h)) {
    // The authority comes first because the leaf needs its name as issuer and its key for signing.
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = makeCert(caKey, caKey, nullptr, "vorn test authority", true);
    key_ = EVP_EC_gen("P-256");
    X509* leaf = makeCert(key_, caKey, ca, "examples.test", false);
    // Written before the constructor returns, so a client can load the authority as soon as the
    // server exists.
    FILE* f = std::fopen(caFile.c_str(), "w");
    PEM_write_X509(f, ca);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, leaf);
    SSL_CTX_use_PrivateKey(ctx_, key_);
    // The context holds its own reference to the certificate, so the local ones can go.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    // The port was left at 0, which lets the kernel pick a free one; this reads back the choice.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since the loop uses the socket and the context. A client that connects earlier
    // waits in the listen queue.
    accepter_ = std::thread([this] { acceptLoop(); });
  }

  ~TLSServer() {
    // The order matters: once the accepting thread has ended, workers_ can no longer grow and is
    // walked without the lock. The context is freed only after the last connection thread is done
    // with it.
    stop_ = true;
    accepter_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
    EVP_PKEY_free(key_);
  }

  int Port() const { return port_; }
  size_t Requests() const { return requests_.load(); }
  std::vector<std::string> Paths() {
    std::lock_guard l(mu_);
    return paths_;
  }

  // The opener the client uses: every host name goes to this server.
  update::Dialer Dial() {
    // The opener keeps a pointer to this server and must not be called after the server is gone.
    return [this](const Context&, const std::string&, const std::string&) -> errs::Result<int> {
      // Counted before connecting, so failed attempts are included.
      ++dials_;
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port_));
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return std::unexpected(errs::Plain("connect failed"));
      }
      return s;
    };
  }
  size_t Dials() const { return dials_.load(); }

 private:
  static X509* makeCert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, bool authority) {
    X509* c = X509_new();
    // Version numbers start at zero, so 2 means X.509 v3, which the extensions below require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), authority ? 1 : 2);
    // Valid from an hour ago until a day ahead, which leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, key);
    X509_NAME* n = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself, so its own subject must be filled in before
    // this line.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : n);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer ? issuer : c, c, nullptr, nullptr, 0);
    // X509_add_ext stores a copy, so the extension is freed here. The "hash" value is computed
    // from the public key, which therefore has to be set already.
    const auto add = [&](int nid, const char* value) {
      X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(c, e, -1);
      X509_EXTENSION_free(e);
    };
    if (authority) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
      add(NID_subject_key_identifier, "hash");
    } else {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_ext_key_usage, "serverAuth");
      // Clients match the host against this list; a new test host has to be added here or its
      // handshake fails verification.
      add(NID_subject_alt_name, "DNS:examples.test,DNS:other.test,DNS:bench.test");
    }
    // Signing comes last because the signature covers the fields set above.
    X509_sign(c, signer, EVP_sha256());
    return c;
  }

  void acceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Wakes every 50 ms to look at stop_, so the destructor waits about that long at most for
      // this thread.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard l(mu_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(int c) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    // A connection whose handshake fails is neither counted nor recorded, so Requests() leaves out
    // clients that rejected the certificate.
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[4096];
      // Reads up to the blank line that ends the headers; a request body is not awaited.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, size_t(n));
      }
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 6 - 3 - 1 = 2
      // characters from position 4.
      const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string host;
      if (const size_t h = head.find("\r\nHost: "); h != std::string::npos)
        host = head.substr(h + 8, head.find("\r\n", h + 8) - h - 8);
      {
        std::lock_guard l(mu_);
        paths_.push_back(path);
      }
      ++requests_;
      const Reply r = handler_(host, path);
      std::string out = "HTTP/1.1 " + std::to_string(r.Status) + " X\r\n";
      for (const auto& [k, v] : r.Headers) out += k + ": " + v + "\r\n";
      if (!r.NoLength) out += "Content-Length: " + std::to_string(r.Body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n" + r.Body;
      for (size_t at = 0; at < out.size();) {
        // The length parameter is an int, so a large body goes out in pieces of at most 1 MiB.
        const int n = SSL_write(ssl, out.data() + at, int(std::min<size_t>(out.size() - at, 1 << 20)));
        if (n <= 0) break;
        at += size_t(n);
      }
      SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    ::close(c);
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_{0}, dials_{0};
  std::thread accepter_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<std::string> paths_;
};

}  // namespace vorn::project::remoteexample::testing
