// "vorn docs serve" end to end with a real browser: the executable builds a project's
// documentation site and serves it on a free loopback port; headless Chromium opens the
// landing page, a component page and a code page, searches, and sees an edited script's
// page served again after the rebuild; curl checks the clean addresses and caching.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "cmd/vorn/cli/testing_test.hpp"

namespace cmd_docs_e2e_test {

namespace clitest = vorn::cmd::clitest;

// The output of a command line.
std::string e2eCapture(const std::string& line) {
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string e2eChromium() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string p = std::string(dir) + "chromium";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// The page's DOM once its scripts ran.
std::string e2eDom(const std::string& chromium, const std::string& profile, const std::string& url) {
  std::string line = chromium +
                     " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                     " --disable-component-update --disable-sync --user-data-dir=" + profile;
  if (::geteuid() == 0) line += " --no-sandbox";  // Chromium refuses to start as root without it
  line += " --virtual-time-budget=5000 --dump-dom '" + url + "' 2>/dev/null";
  return e2eCapture(line);
}

TEST(DocsServeE2E, ChromiumReadsSearchesAndSeesARebuild) {
  const std::string chromium = e2eChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  clitest::Dir d;
  const std::string root = d.path + "/game";
  ASSERT_EQ(clitest::Exec({"new", root}, d.path).code, 0);
  const std::string hero = root + "/scripts/game/hero.vns";
  clitest::WriteFile(hero, "package game\n\n// Heal gives the hero back some health.\nfunc Heal(n int) int {\n\treturn n\n}\n");

  const std::string outPath = d.path + "/serve.out", errPath = d.path + "/serve.err";
  const pid_t pid = ::fork();
  if (pid == 0)
    clitest::ExecChild({"docs", "serve", "--playground=false", "--addr", "127.0.0.1:0", "--out", d.path + "/site"},
                       root, d.path + "/home", ::open("/dev/null", 0), outPath, errPath);
  std::string base;
  const std::regex serving("docs: serving .* on (http://127\\.0\\.0\\.1:[0-9]+)");
  for (int i = 0; i < 1200 && base.empty(); ++i) {
    std::smatch m;
    const std::string out = clitest::ReadFile(outPath);
    if (std::regex_search(out, m, serving)) base = m[1];
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  struct stopServer {
    pid_t pid;
    ~stopServer() {
      ::kill(pid, SIGTERM);
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
  } stop{pid};
  ASSERT_FALSE(base.empty()) << clitest::ReadFile(outPath) << clitest::ReadFile(errPath);

  const std::string profile = d.path + "/chromium";
  EXPECT_NE(e2eDom(chromium, profile, base + "/").find("game · Vorn"), std::string::npos);
  const std::string component = e2eDom(chromium, profile, base + "/audio.AudioSource2D");
  EXPECT_NE(component.find("<h1>"), std::string::npos) << component.substr(0, 400);
  EXPECT_NE(component.find("AudioSource2D"), std::string::npos);
  EXPECT_NE(e2eDom(chromium, profile, base + "/VNS1001").find("VNS1001"), std::string::npos);
  const std::string found = e2eDom(chromium, profile, base + "/search?q=AudioSource2D");
  EXPECT_NE(found.find("href=\"audio.AudioSource2D\""), std::string::npos) << found.substr(0, 2000);

  // Clean addresses, their redirects and the caching header, as curl sees them.
  const std::string head = e2eCapture("curl -s -D - -o /dev/null '" + base + "/audio.AudioSource2D/?x=1'");
  EXPECT_NE(head.find(" 308"), std::string::npos) << head;
  EXPECT_NE(head.find("Location: /audio.AudioSource2D?x=1"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos) << head;
  const std::string missing = e2eCapture("curl -s -D - -o /dev/null '" + base + "/../../etc/passwd'");
  EXPECT_NE(missing.find(" 404"), std::string::npos) << missing;

  // An edit of a script's documentation is served again after the rebuild.
  const std::string page = base + "/scripts/game/game.Heal";
  ASSERT_NE(e2eCapture("curl -s '" + page + "'").find("back some health"), std::string::npos);
  clitest::WriteFile(hero, "package game\n\n// Heal gives the hero all his courage back.\nfunc Heal(n int) int {\n\treturn n\n}\n");
  const auto t0 = std::chrono::steady_clock::now();
  bool rebuilt = false;
  while (!rebuilt && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rebuilt = e2eCapture("curl -s '" + page + "'").find("all his courage back") != std::string::npos;
  }
  ASSERT_TRUE(rebuilt) << clitest::ReadFile(outPath) << clitest::ReadFile(errPath);
  EXPECT_NE(e2eDom(chromium, profile, page).find("all his courage back"), std::string::npos);
  // The line follows the swap that made the page visible.
  bool said = false;
  for (int i = 0; i < 100 && !said; ++i) {
    said = clitest::ReadFile(outPath).find("docs: rebuilt in ") != std::string::npos;
    if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(said) << clitest::ReadFile(outPath);
}

}  // namespace cmd_docs_e2e_test
