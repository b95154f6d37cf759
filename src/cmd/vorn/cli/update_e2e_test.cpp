// A game's own update in a real project: a project made with `vorn new` at version 1.0.0
// names a release feed on this machine (an HTTP server in the test, serving a folder) and
// the key that signs it. Played headless, the game checks at start, finds 2.0.0, downloads
// it into the user's cache folder and verifies it; a script sees the state become "ready".
// A release signed by another key is refused and nothing is downloaded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/modules/update/fixture_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using modules::update::testing::SigningKey;

// Serves the files of a folder over HTTP/1.0 on the loopback address, one connection at
// a time.
class folderServer {
 public:
  explicit folderServer(std::string root) : root_(std::move(root)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    th_ = std::thread([this] { loop(); });
  }
  ~folderServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    th_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void loop() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, size_t(n));
      }
      const size_t sp = req.find(' '), sp2 = req.find(' ', sp + 1);
      const std::string path = sp2 == std::string::npos ? "" : req.substr(sp + 1, sp2 - sp - 1);
      std::string body, status = "404 Not Found";
      if (path.find("..") == std::string::npos && fs::is_regular_file(root_ + path)) {
        body = clitest::ReadFile(root_ + path);
        status = "200 OK";
      }
      const std::string head = "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      ::send(c, body.data(), body.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::string root_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread th_;
};

const char* const kWatchScript = R"(package game

import "vorn/update"
import "vorn/log"

script Watch {
	var told bool

	func Update(dt float) {
		s := update.State()
		if !told && (s == "ready" || s == "failed" || s == "upToDate") {
			told = true
			log.Info("update " + s + " " + update.Version() + " " + update.Error())
		}
	}
}
)";

const char* const kWatchNode = R"(  node "a0000000000000000000000000000031" name="Watch" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "engine.Script" version=7 {
      script "game.game.Watch" { }
    }
  }
)";

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    clitest::WriteFile(root + "/scripts/game/watch.vns", kWatchScript);
    clitest::AddToMainScene(root, kWatchNode);
    r = clitest::Exec({"check", "--ensure-meta"}, root);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  // Publishes 2.0.0 signed by the key and names the feed in the project.
  void publish(const SigningKey& signer, const std::string& feedURL) {
    const std::string file = "new game build";
    clitest::WriteFile(feed.path + "/files/game-2.0.0.tar.gz", file);
    const std::string doc = modules::update::testing::ReleaseJSON(
        "2.0.0", "tarball", feedURL + "/files/game-2.0.0.tar.gz", modules::update::testing::SHA256Hex(file), "linux",
        file.size());
    clitest::WriteFile(feed.path + "/stable/release.json", doc);
    clitest::WriteFile(feed.path + "/stable/release.json.sig", signer.Sign(doc));
    std::string project = clitest::ReadFile(root + "/project.vorn");
    const size_t end = project.rfind('}');
    project.insert(end, "  gameVersion=\"1.0.0\"\n  update {\n    url=\"" + feedURL + "\"\n    publicKey=\"" +
                            key.Public() + "\"\n  }\n");
    clitest::WriteFile(root + "/project.vorn", project);
  }
  // Plays until the script tells the update's outcome or ten seconds pass; the log.
  std::string play() {
    clitest::Env env{"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    clitest::Env::Set("XDG_CACHE_HOME", (home.path + "/cache").c_str());
    clitest::Env::Set("XDG_CONFIG_HOME", home.path.c_str());
    clitest::Env::Set("XDG_DATA_HOME", home.path.c_str());
    auto out = std::make_shared<std::ostringstream>();
    app::run::Config cfg = clitest::PlayConfig();
    cfg.Logger = core::log::New({core::log::NewTextSink(out)});
    auto game = clitest::OpenToPlay(root, cfg);
    if (!game) return "not opened";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out->str().find("update ") == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (!game->Engine()->Step(game->Driver())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    game->Close();
    return out->str();
  }
  clitest::Dir d, feed, home;
  std::string root;
  SigningKey key;
};

TEST_F(UpdateEndToEnd, ThePlayedGameFindsDownloadsAndVerifiesANewerRelease) {
  folderServer srv(feed.path);
  ASSERT_NO_FATAL_FAILURE(publish(key, srv.URL()));
  const std::string log = play();
  EXPECT_NE(log.find("update ready 2.0.0"), std::string::npos) << log;
  EXPECT_EQ(clitest::ReadFile(home.path + "/cache/game/updates/2.0.0/game-2.0.0.tar.gz"), "new game build");
}

TEST_F(UpdateEndToEnd, AReleaseSignedByAnotherKeyIsRefused) {
  folderServer srv(feed.path);
  SigningKey other;
  ASSERT_NO_FATAL_FAILURE(publish(other, srv.URL()));
  const std::string log = play();
  EXPECT_NE(log.find("update failed  the release is not signed, or not by the key this build trusts"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(home.path + "/cache/game/updates/2.0.0"));
}

}  // namespace
}  // namespace vorn::cmd
