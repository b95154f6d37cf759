// What the update tests share: an Ed25519 key that signs release documents, and a release
// server played in process behind the updater's client interface (files by URL, with a
// gate that holds a request until the test lets it go), with the installer and launcher
// recorded.
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/modules/update/update.hpp"
#include "vorn/update/update.hpp"

namespace vorn::modules::update::testing {

inline std::string Base64(const std::vector<uint8_t>& b) {
  std::string out(4 * ((b.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), int(b.size()));
  out.resize(size_t(n));
  return out;
}

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::string SHA256Hex(std::string_view data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) s += {d[md[i] >> 4], d[md[i] & 15]};
  return s;
}

// A publisher's signing key.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_keygen(c, &key_);
    EVP_PKEY_CTX_free(c);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string Public() const {
    std::vector<uint8_t> raw(32);
    size_t n = raw.size();
    EVP_PKEY_get_raw_public_key(key_, raw.data(), &n);
    return Base64(raw);
  }
  // The base64 signature file of a document.
  std::string Sign(std::string_view doc) const {
    std::vector<uint8_t> sig(64);
    size_t n = sig.size();
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    EVP_DigestSignInit(m, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(m, sig.data(), &n, reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
    EVP_MD_CTX_free(m);
    return Base64(sig);
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// A release document with one file of the size for this system.
inline std::string ReleaseJSON(std::string_view version, std::string_view kind, std::string_view url,
                               std::string_view sum, std::string_view os, size_t size) {
  return "{\"version\":\"" + std::string(version) + "\",\"channel\":\"stable\",\"notes\":\"Faster loading\"," +
         "\"assets\":[{\"os\":\"" + std::string(os) + "\",\"arch\":\"amd64\",\"kind\":\"" + std::string(kind) +
         "\",\"url\":\"" + std::string(url) + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" +
         std::string(sum) + "\"}]}";
}

// A body held in memory.
class MemoryBody final : public vorn::update::Body {
 public:
  explicit MemoryBody(std::string s) : s_(std::move(s)) {}
  core::errs::Result<size_t> Read(std::span<char> buf) override {
    const size_t n = std::min(buf.size(), s_.size() - at_);
    std::copy_n(s_.data() + at_, n, buf.data());
    at_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t at_ = 0;
};

// The update server, the installer and the launcher, in process.
class FakeUpdater final : public vorn::update::Client {
 public:
  core::errs::Result<vorn::update::Response> Get(const vorn::update::Context&, const std::string& url,
                                                 std::span<const vorn::update::Header> headers) override {
    std::unique_lock l(mu);
    gets.push_back(url);
    cv.notify_all();
    cv.wait(l, [&] { return !hold.contains(url); });
    vorn::update::Response r;
    auto it = files.find(url);
    if (it == files.end()) {
      r.Status = 404;
      r.StatusText = "404 Not Found";
      r.Body = std::make_unique<MemoryBody>("");
      return r;
    }
    int64_t offset = 0;
    for (const auto& h : headers)
      if (h.Name == "Range") offset = std::stoll(h.Value.substr(6));
    std::string body = it->second;
    r.Status = offset > 0 ? 206 : 200;
    r.StatusText = offset > 0 ? "206 Partial Content" : "200 OK";
    if (offset > 0) body.erase(0, size_t(std::min<int64_t>(offset, int64_t(body.size()))));
    r.Body = std::make_unique<MemoryBody>(std::move(body));
    return r;
  }
  // The module's outside world: this server, and the install and start recorded.
  Platform Hooks(std::shared_ptr<FakeUpdater> self) {
    Platform p;
    p.Client = self;
    p.Apply = [this](const vorn::update::Install& in, const std::string& file, const std::string& version) {
      std::lock_guard l(mu);
      applied = in.Kind + " " + file + " " + version;
      return core::errs::Status{};
    };
    p.Launch = [this](const std::string& program, std::span<const std::string> args) {
      std::lock_guard l(mu);
      launched = program;
      for (const auto& a : args) launched += " " + a;
      return core::errs::Status{};
    };
    return p;
  }
  void Serve(const std::string& url, std::string body) {
    std::lock_guard l(mu);
    files[url] = std::move(body);
  }
  void Hold(const std::string& url) {
    std::lock_guard l(mu);
    hold[url] = true;
  }
  void Let(const std::string& url) {
    {
      std::lock_guard l(mu);
      hold.erase(url);
    }
    cv.notify_all();
  }
  // Waits until the URL was asked for.
  void Asked(const std::string& url) {
    std::unique_lock l(mu);
    cv.wait_for(l, std::chrono::seconds(10), [&] {
      for (const auto& g : gets)
        if (g == url) return true;
      return false;
    });
  }

  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::string> files;
  std::map<std::string, bool> hold;
  std::vector<std::string> gets;
  std::string applied, launched;
};

}  // namespace vorn::modules::update::testing
