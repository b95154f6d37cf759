// What the updater's tests share: a scratch folder, a release key pair, signed feeds
// served from memory by the loopback server, and archives made by the system's tar.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "vorn/core/loopback/loopback.hpp"
#include "vorn/update/internal.hpp"
#include "vorn/update/update.hpp"

namespace vorn::update::testing {

namespace fs = std::filesystem;

inline std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string ReadText(const fs::path& p) {
  auto r = internal::readAll(p.string(), 1 << 28);
  return r ? *r : std::string("<unreadable>");
}

inline void WriteText(const fs::path& p, std::string_view s, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(internal::writeFile(p.string(), s, mode));
}

struct UpdateFixture : ::testing::Test {
  fs::path dir;
  std::string pub, priv;

  void SetUp() override {
    char tmpl[] = "/tmp/vorn-update-XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto kp = GenerateKey();
    ASSERT_TRUE(kp);
    std::tie(pub, priv) = *kp;
  }
  void TearDown() override {
    internal::releaseTrialOwner();
    fs::remove_all(dir);
  }
  void Sh(const std::string& cmd) {
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && " + cmd).c_str()), 0) << cmd;
  }
  std::string SignText(const std::string& doc) {
    auto s = Sign(Bytes(doc), priv);
    EXPECT_TRUE(s);
    return s ? *s : std::string();
  }
};

// A feed served from memory: path to response, every request recorded.
struct Feed {
  std::mutex mu;
  std::map<std::string, core::loopback::Response> files;
  std::vector<core::loopback::Request> seen;
  // Answers queued for a path before its file: the first request takes the first.
  std::map<std::string, std::vector<core::loopback::Response>> before;
  // Answers every request when set.
  std::function<core::loopback::Response(const core::loopback::Request&)> hook;
  core::loopback::Server server{[this](const core::loopback::Request& r) {
    std::unique_lock lk(mu);
    seen.push_back(r);
    if (hook) {
      lk.unlock();
      return hook(r);
    }
    if (auto q = before.find(r.Path); q != before.end() && !q->second.empty()) {
      auto out = q->second.front();
      q->second.erase(q->second.begin());
      return out;
    }
    auto it = files.find(r.Path);
    if (it == files.end()) return core::loopback::Response{.Status = 404, .Reason = {}, .Headers = {}, .Body = "no"};
    return it->second;
  }};

  void Put(const std::string& path, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lk(mu);
    files[path] = core::loopback::Response{.Status = 200, .Reason = {}, .Headers = std::move(headers), .Body = std::move(body)};
  }
  size_t Count(const std::string& path) {
    std::lock_guard lk(mu);
    size_t n = 0;
    for (const auto& r : seen) n += r.Path == path;
    return n;
  }
  std::string URL() const { return server.URL(); }
};

// A release document for one tarball asset.
inline std::string ReleaseDoc(const std::string& version, const std::string& channel, const std::string& url,
                              const std::string& sha, const std::string& kind = "tarball") {
  Release r;
  r.Version = version;
  r.Channel = channel;
  r.Published = *ParseRFC3339("2026-03-01T10:00:00Z");
  r.Assets.push_back(Asset{.OS = "linux", .Arch = "amd64", .Kind = kind, .URL = url, .Size = 0, .SHA256 = sha});
  return EncodeRelease(r);
}

}  // namespace vorn::update::testing
