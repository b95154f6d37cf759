// The engine updating itself, end to end and offline: a signed feed on the loopback
// server, the built executable installed in a versioned layout or as an AppImage in a
// temporary folder, and stand-in release programs whose first start is killed during its
// trial, so the next start rolls back and re-runs the previous version.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/loopback/loopback.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/update/internal.hpp"
#include "vorn/update/update.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;
using core::loopback::Response;

// A view into the string, not a copy: the string has to outlive the use of the span.
std::span<const uint8_t> SelfBytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Links (or copies) a program into place.
void Place(const std::string& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  // Linking fails across file systems or when the target exists already; the copy covers both and
  // replaces an old target.
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Shared ground for the update tests: a temporary home, a fresh signing key and a loopback server
// that plays the release feed. Publish fills the feed, Env points a child process at it, Launch
// runs an installed copy, and the request log shows afterwards what the child asked for.
struct SelfUpdate : ::testing::Test {
  clitest::Dir tmp;
  fs::path home, cache, updates;
  std::string pub, priv;
  // Held by the server's handler, Put and Requests while they touch the answers or the request
  // log.
  std::mutex mu;
  std::map<std::string, Response> files;
  // One-time answers by path, used up front to back before the lasting ones in files. An empty
  // list falls through to files.
  std::map<std::string, std::vector<Response>> queued;
  std::vector<core::loopback::Request> seen;
  // Declared after the maps, the lock and the log that its handler uses, so it is destroyed before
  // them.
  core::loopback::Server server{[this](const core::loopback::Request& r) {
    std::lock_guard lk(mu);
    seen.push_back(r);
    if (auto q = queued.find(r.Path); q != queued.end() && !q->second.empty()) {
      Response out = q->second.front();
      q->second.erase(q->second.begin());
      return out;
    }
    auto it = files.find(r.Path);
    if (it == files.end()) return Response{.Status = 404, .Reason = {}, .Headers = {}, .Body = {}};
    Response out = it->second;
    // Ranges of files, as a file server answers them.
    if (const std::string range = r.Header("Range"); range.starts_with("bytes=")) {
      // For "bytes=500-" the number starts at index 6 and stoul stops at the dash, giving 500.
      const size_t from = std::stoul(range.substr(6));
      out.Status = 206;
      // An offset beyond the end would make substr throw; clamped to the size, it gives an empty
      // body.
      out.Body = out.Body.substr(std::min(from, out.Body.size()));
    }
    return out;
  }};

  void SetUp() override {
    home = tmp.path + "/home";
    cache = home / "cache";
    // The folder where the updater keeps partial downloads and its trial record, given the cache
    // folder that Env passes. Tests plant and read files here directly.
    updates = cache / "vorn/updates";
    auto kp = update::GenerateKey();
    ASSERT_TRUE(kp);
    std::tie(pub, priv) = *kp;
  }
  // The fixture's own entries are written last and win over equal names in more, so a test cannot
  // send a child to the real feed or home by accident.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
    more["XDG_CACHE_HOME"] = cache.string();
    more["XDG_CONFIG_HOME"] = (home / ".config").string();
    more["VORN_UPDATE_URL"] = server.URL() + "/";
    // The child trusts this key, which is why documents signed with priv pass and those signed
    // with another key fail.
    more["VORN_UPDATE_KEY"] = pub;
    more["HOME"] = home.string();
    return more;
  }
  void Put(const std::string& path, std::string body, std::vector<std::pair<std::string, std::string>> h = {}) {
    std::lock_guard lk(mu);
    files[path] = Response{.Status = 200, .Reason = {}, .Headers = std::move(h), .Body = std::move(body)};
  }
  std::string Sig(const std::string& doc, const std::string& key) { return *update::Sign(SelfBytes(doc), key); }
  // Publishes a release of one file under /files.
  std::string Publish(const std::string& version, const std::string& kind, const std::string& name,
                      const std::string& content, std::string sha = {}) {
    // A caller passes a checksum only to publish a wrong one; otherwise it is taken from the
    // content, by way of a file because Sum reads a path.
    if (sha.empty()) {
      const fs::path f = tmp.path + "/sum";
      clitest::WriteFile(f.string(), content);
      sha = update::Sum(f.string()).first.SHA256;
    }
    update::Release r;
    r.Version = version;
    r.Channel = "stable";
    r.Published = *update::ParseRFC3339("2030-01-01T00:00:00Z");
    r.Assets.push_back(update::Asset{.OS = "linux", .Arch = "amd64", .Kind = kind, .URL = server.URL() + "/files/" + name,
                                     .Size = int64_t(content.size()), .SHA256 = sha});
    // Encoded once and used for both the answer and the signature, as the signature covers these
    // exact bytes. The entity tag is the version in quotes, which a later check has to send back.
    const std::string doc = update::EncodeRelease(r);
    Put("/stable/release.json", doc, {{"ETag", "\"" + version + "\""}});
    Put("/stable/release.json.sig", Sig(doc, priv));
    Put("/files/" + name, content);
    return doc;
  }
  // A release tarball holding the stand-in program for a version.
  std::string StubTarball(const std::string& version) {
    // The folder above vorn-<version> stays out of the archive, so unpacking gives one top folder
    // with bin/vorn in it, the shape install.sh is given as well.
    const fs::path pk = tmp.path + "/pk-" + version;
    // A copy, not a hard link: tests running beside this one link the same stub, and tar
    // refuses a file whose link count (and so its change time) moves while it reads it.
    fs::create_directories(pk / ("vorn-" + version) / "bin");
    fs::copy_file(VORN_UPDATE_STUB, pk / ("vorn-" + version) / "bin/vorn", fs::copy_options::overwrite_existing);
    // The same stub program stands for each version, so this file beside it is what sets one
    // version apart from another.
    clitest::WriteFile((pk / ("vorn-" + version) / "bin/VERSION").string(), version);
    const std::string out = tmp.path + "/vorn-" + version + "-linux-amd64.tar.gz";
    EXPECT_EQ(std::system(("tar -czf '" + out + "' -C '" + pk.string() + "' vorn-" + version).c_str()), 0);
    return clitest::ReadFile(out);
  }
  // Runs a program (an installed copy) with the environment, its output captured.
  Captured Launch(const std::string& program, std::vector<std::string> args, std::map<std::string, std::string> env,
                  int limit = 120) {
    // Each launch truncates these two files, so the output is read into the result before the next
    // launch can replace it.
    const std::string out = tmp.path + "/launch.out", err = tmp.path + "/launch.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // The child starts in the temporary folder, not in the folder of the test run. Code 127
      // marks a start that failed, as in a shell.
      if (::chdir(tmp.path.c_str()) != 0) ::_exit(127);
      // Added on top of the inherited environment, which stays in place for names not listed.
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      // execv wants a null-terminated array of mutable pointers. They point into program and args,
      // which live until the child's image is replaced.
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    Captured c;
    c.code = clitest::WaitLimited(pid, limit);
    c.out = clitest::ReadFile(out);
    c.err = clitest::ReadFile(err);
    return c;
  }
  // Paths are compared whole, so fetching release.json.sig does not count as a request for
  // release.json.
  size_t Requests(const std::string& path) {
    std::lock_guard lk(mu);
    size_t n = 0;
    for (const auto& r : seen) n += r.Path == path;
    return n;
  }
};

// Walks one installation through status, check, apply and restore. The steps build on each other:
// the second check needs the cache of the first, and restore needs the links that apply left.
TEST_F(SelfUpdate, ApplyInstallsASignedReleaseIntoTheVersionedLayout) {
  const fs::path root = tmp.path + "/opt/vorn";
  Place(VORN_EXE, root / "0.12.5/bin/vorn");
  // The link is relative, as the updater's own links are, and resolves inside root. Programs are
  // started through it, so moving the link changes the version that the next start runs.
  fs::create_directory_symlink("0.12.5", root / "current");
  const std::string exe = (root / "current/bin/vorn").string();
  const std::string tarball = StubTarball("0.13.0");
  const std::string name = "vorn-0.13.0-linux-amd64.tar.gz";
  Publish("0.13.0", "tarball", name, tarball);

  Captured st = Launch(exe, {"update"}, Env());
  ASSERT_EQ(st.code, 0) << st.err;
  EXPECT_EQ(st.out, "vorn 0.12.5, auto updates, channel stable\ninstalled as tarball at " + root.string() + "\n");

  // Two answers 503 before the document, then a check that caches its entity tag.
  queued["/stable/release.json"] = {Response{.Status = 503, .Reason = {}, .Headers = {}, .Body = {}},
                                    Response{.Status = 503, .Reason = {}, .Headers = {}, .Body = {}}};
  Captured c = Launch(exe, {"update", "check"}, Env());
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "vorn 0.13.0 is available, this is 0.12.5\n");
  // Two refusals and one success make three requests within a single check, which shows that the
  // command retries by itself.
  EXPECT_EQ(Requests("/stable/release.json"), 3u);
  // The next check is conditional and answered 304 from the cache.
  queued["/stable/release.json"] = {Response{.Status = 304, .Reason = {}, .Headers = {}, .Body = {}}};
  // The handler does not compare entity tags, so the 304 has to be queued. It has no body, and the
  // version printed can only come from what the first check stored.
  c = Launch(exe, {"update", "check"}, Env());
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "vorn 0.13.0 is available, this is 0.12.5\n");
  // The conditional request is the last but one in the log: the same check makes one more request
  // after it.
  EXPECT_EQ(seen[seen.size() - 2].Header("If-None-Match"), "\"0.13.0\"");
  EXPECT_NE(clitest::ReadFile((home / ".config/vorn/prefs.vntext").string()), "") << "the check time is recorded";

  // Half of the file arrived before: the rest comes with a range request.
  clitest::WriteFile((updates / "0.13.0" / (name + ".part")).string(), tarball.substr(0, tarball.size() / 2));
  Captured a = Launch(exe, {"update", "apply"}, Env());
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, "vorn 0.13.0 is available, this is 0.12.5\ninstalled vorn 0.13.0; it starts next time\n");
  EXPECT_NE(a.err.find("downloading 100%\n"), std::string::npos) << a.err;
  // The range starts at the first byte not yet there. For a tarball of 1001 bytes the planted part
  // holds bytes 0 to 499 and the request asks from 500 on.
  EXPECT_EQ(seen.back().Header("Range"), "bytes=" + std::to_string(tarball.size() / 2) + "-");
  EXPECT_EQ(fs::read_symlink(root / "current"), "0.13.0");
  EXPECT_EQ(fs::read_symlink(root / "previous"), "0.12.5");
  // The start time is still the zero time: applying only records the pending trial, and the new
  // version has not been started yet.
  EXPECT_EQ(clitest::ReadFile((updates / "trial.json").string()),
            "{\"version\":\"0.13.0\",\"previous\":\"0.12.5\",\"started\":\"0001-01-01T00:00:00Z\"}");
  // The previous version's own program goes back to it.
  Captured back = Launch((root / "0.12.5/bin/vorn").string(), {"update", "restore"}, Env());
  EXPECT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, "restored the previous version; it starts next time\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), "0.12.5");
}

// The documented way to an updatable copy: install.sh puts a build, then a release
// archive, into the versioned layout, and the installed command finds itself installed.
TEST_F(SelfUpdate, InstallShMakesACopyThatUpdatesItself) {
  const std::string prefix = tmp.path + "/prefix", bin = tmp.path + "/bin";
  auto install = [&](const std::string& what) {
    // The quotes keep each path one word for the shell, and the redirected output is shown only if
    // the script fails.
    const std::string cmd = "sh '" + std::string(VORN_INSTALL_SCRIPT) + "' --prefix '" + prefix + "' --bin '" + bin +
                            "' '" + what + "' > '" + tmp.path + "/install.out' 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(status, 0) << clitest::ReadFile(tmp.path + "/install.out");
  };
  // A bare executable has no version in its name here, yet it has to land in a folder named after
  // the engine's version.
  install(VORN_EXE);
  const std::string version(engine::Version);
  EXPECT_EQ(fs::read_symlink(prefix + "/current"), version);
  EXPECT_TRUE(fs::is_regular_file(prefix + "/" + version + "/bin/vorn"));
  // Started through the bin folder, as a user would, the program still has to recognise the prefix
  // it is installed under.
  Captured st = Launch(bin + "/vorn", {"update"}, Env());
  ASSERT_EQ(st.code, 0) << st.err;
  EXPECT_EQ(st.out, "vorn " + version + ", auto updates, channel stable\ninstalled as tarball at " + prefix + "\n");

  // A release archive (one top folder holding bin/vorn) installs beside it.
  const std::string archive = tmp.path + "/vorn-0.13.0-linux-amd64.tar.gz";
  clitest::WriteFile(archive, StubTarball("0.13.0"));
  install(archive);
  EXPECT_EQ(fs::read_symlink(prefix + "/current"), "0.13.0");
  EXPECT_EQ(fs::read_symlink(prefix + "/previous"), version);
  Captured runs = Launch(bin + "/vorn", {"hello"}, Env());
  // The same command in the bin folder now reaches the release's stub, so it follows current and
  // needs no change when a version is added. Nothing was rolled back, hence the empty field.
  EXPECT_EQ(runs.out, "stub 0.13.0 rolled-back= args=hello\n");
}

// Each half breaks one thing only: first a properly signed release with a wrong checksum, then the
// same document under a signature from another key.
TEST_F(SelfUpdate, RefusesAWrongSignatureAndAWrongChecksum) {
  const fs::path root = tmp.path + "/opt/vorn";
  Place(VORN_EXE, root / "0.12.5/bin/vorn");
  fs::create_directory_symlink("0.12.5", root / "current");
  const std::string exe = (root / "current/bin/vorn").string();
  // Sixty-four digits are the right length for a SHA-256 in hex, so the release reads as well
  // formed and fails only when the download is compared.
  const std::string doc = Publish("0.13.0", "tarball", "v.tar.gz", "bytes", std::string(64, '0'));
  Captured a = Launch(exe, {"update", "apply"}, Env());
  EXPECT_EQ(a.code, 1);
  EXPECT_NE(a.err.find("vorn: the download does not match the release's checksum\n"), std::string::npos) << a.err;
  // A refused download leaves the installation as it was: the link has not moved and no trial is
  // pending.
  EXPECT_EQ(fs::read_symlink(root / "current"), "0.12.5");
  EXPECT_FALSE(fs::exists(updates / "trial.json"));

  // The signature is itself well formed and covers the right bytes; only its key differs from the
  // one the child was given.
  Put("/stable/release.json.sig", Sig(doc, update::GenerateKey()->second));
  Captured c = Launch(exe, {"update", "check"}, Env());
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "vorn: the release is not signed, or not by the key this build trusts\n");
}

TEST_F(SelfUpdate, AppliesAnAppImageInPlace) {
  const fs::path img = tmp.path + "/apps/Vorn.AppImage";
  // This may be a hard link to the built executable, so an update has to replace the file: writing
  // into it would change the build that other tests run.
  Place(VORN_EXE, img);
  Publish("0.13.0", "appimage", "Vorn-0.13.0-x86_64.AppImage", "#!/bin/sh\necho new\n");
  // The AppImage runtime sets this variable to the image's path. The program is started directly
  // here, so the test sets it.
  Captured a = Launch(img.string(), {"update", "apply"}, Env({{"APPIMAGE", img.string()}}));
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(clitest::ReadFile(img.string()), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(fs::exists(tmp.path + "/apps/.Vorn.AppImage.previous"));
  // A downloaded file is not executable by itself; without this bit the updated image could not be
  // started.
  EXPECT_EQ(fs::status(img).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// Starts where an applied update leaves off: 2.0.0 is current, 1.0.0 is previous and a trial is
// recorded. Both versions are the stub, whose output line tells which one ran, what was rolled
// back and which arguments it got.
struct Trial : SelfUpdate {
  fs::path root;
  void SetUp() override {
    // Has to run first, because it sets the updates folder that BeginTrial writes to below.
    SelfUpdate::SetUp();
    root = tmp.path + "/opt/vorn";
    for (const char* v : {"1.0.0", "2.0.0"}) {
      Place(VORN_UPDATE_STUB, root / v / "bin/vorn");
      clitest::WriteFile((root / v / "bin/VERSION").string(), v);
    }
    fs::create_directory_symlink("2.0.0", root / "current");
    fs::create_directory_symlink("1.0.0", root / "previous");
    // Writes the record directly, in place of a whole download and apply; without it a killed
    // start would be no reason to roll back.
    ASSERT_TRUE(update::BeginTrial(updates.string(), update::Applied{.Version = "2.0.0", .Previous = "1.0.0", .Exit = {}}));
  }
  // Starts the installed program in the background; its output goes to a file.
  pid_t Start(std::vector<std::string> args, const std::string& out) {
    // The path goes through current and is resolved at each start, so after a rollback the same
    // path runs the older version.
    const std::string exe = (root / "current/bin/vorn").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      for (const auto& [k, v] : Env()) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    // Returned without waiting: the caller has to wait for the process, or kill it and then wait.
    return pid;
  }
  void WaitFor(const std::string& file, const std::string& text) {
    // Looks up to 500 times with 20 ms between, about ten seconds, and stops as soon as the text
    // is there. The assertion reads the file once more, so text arriving at the last moment still
    // counts.
    for (int i = 0; i < 500 && clitest::ReadFile(file).find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(clitest::ReadFile(file).find(text), std::string::npos) << clitest::ReadFile(file);
  }
  Captured Run(std::vector<std::string> args) {
    const std::string out = tmp.path + "/run.out";
    const pid_t pid = Start(std::move(args), out);
    Captured c;
    c.code = clitest::WaitLimited(pid, 60);
    c.out = clitest::ReadFile(out);
    return c;
  }
};

// Follows a failed update through three stages: the new version starts, it is killed before its
// trial ends, and the next start puts the old version back.
TEST_F(Trial, AStartKilledDuringItsTrialIsRolledBackAtTheNextStart) {
  const std::string first = tmp.path + "/first.out";
  const pid_t pid = Start({"sleep", "30"}, first);
  // Waiting for the stub's line makes sure that the program was really running before it is
  // killed.
  WaitFor(first, "stub 2.0.0 rolled-back= args=sleep,30");
  // Another start while the first one still runs its trial changes nothing.
  Captured second = Run({"a", "b"});
  // An unfinished trial alone is no sign of failure: while the first process lives, a second start
  // has to stay on 2.0.0.
  EXPECT_EQ(second.out, "stub 2.0.0 rolled-back= args=a,b\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), "2.0.0");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // The space in the first argument and the exit code 7 show that the re-run version gets the
  // arguments unsplit and that its result reaches the caller.
  Captured after = Run({"project dir", "exit", "7"});
  EXPECT_EQ(after.code, 7);
  EXPECT_EQ(after.out, "stub 1.0.0 rolled-back=2.0.0 args=project dir,exit,7\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), "1.0.0");
  // With the record gone, the following start has nothing to roll back and reports an empty field.
  EXPECT_FALSE(fs::exists(updates / "trial.json"));
  // The restored version starts normally from now on.
  EXPECT_EQ(Run({}).out, "stub 1.0.0 rolled-back= args=\n");
}

TEST_F(Trial, AStartThatOutlivesTheTrialConfirmsIt) {
  const std::string first = tmp.path + "/first.out";
  // The sleep of 30 has to outlast the wait below, so that the trial is confirmed while the
  // process is still alive.
  const pid_t pid = Start({"sleep", "30"}, first);
  WaitFor(first, "stub 2.0.0");
  // 150 rounds of 100 ms allow fifteen seconds, which leaves about five to spare after the
  // ten-second trial.
  for (int i = 0; i < 150 && fs::exists(updates / "trial.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(updates / "trial.json")) << "confirmed ten seconds after the start";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The first process was killed here too, but after its trial was confirmed, so this start stays
  // on 2.0.0.
  EXPECT_EQ(Run({}).out, "stub 2.0.0 rolled-back= args=\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), "2.0.0");
}

// Takes the release commands' own output through the updater's check, then has OpenSSL verify the
// same signature, so a mistake shared by the signing and checking code would show.
TEST_F(SelfUpdate, ReleaseKeygenAndManifestMakeADocumentThatVerifies) {
  const std::string keys = tmp.path + "/keys/rel";
  // The name is given with .pub here and without it in the second call; both mean the same pair,
  // rel.key and rel.pub.
  Captured k = clitest::Run({"release", "keygen", "--out", keys + ".pub"});
  ASSERT_EQ(k.code, 0) << k.err;
  const std::string pubText = std::string(core::strs::TrimSpace(clitest::ReadFile(keys + ".pub")));
  EXPECT_EQ(k.out, "private key: " + keys + ".key\npublic key:  " + keys + ".pub\n" + pubText + "\n");
  // Only the owner may read or write the private key.
  EXPECT_EQ(fs::status(keys + ".key").permissions(), fs::perms(0600));
  Captured again = clitest::Run({"release", "keygen", "--out", keys});
  // An existing key is never overwritten: losing it would leave installed copies trusting a key
  // that nobody can sign with.
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "vorn: " + keys + ".key exists; move it away to make a new key\n");

  const std::string rel = tmp.path + "/rel";
  clitest::WriteFile(rel + "/vorn-1.4.0-linux-amd64.tar.gz", "tarball bytes");
  clitest::WriteFile(rel + "/notes.txt", "x");
  // The leading v is dropped, so the document says 1.4.0, and the base URL's closing slash is not
  // doubled in the asset's URL. The notes file is reported and skipped, not treated as an error.
  Captured m = clitest::Run({"release", "manifest", "--version", "v1.4.0", "--base-url", server.URL() + "/files/",
                             "--key-file", keys + ".key", rel + "/vorn-1.4.0-linux-amd64.tar.gz", rel + "/notes.txt"});
  ASSERT_EQ(m.code, 0) << m.err;
  EXPECT_EQ(m.out, "wrote " + rel + "/release.json with 1 assets, signed\n");
  EXPECT_EQ(m.err, "vorn release manifest: notes.txt is not an asset an update installs, left out\n");
  const std::string doc = clitest::ReadFile(rel + "/release.json");
  // Served byte for byte as written, since any re-encoding would break the signature.
  Put("/stable/release.json", doc);
  Put("/stable/release.json.sig", clitest::ReadFile(rel + "/release.json.sig"));
  // The check runs in this process with the key text just generated. Its base URL has no closing
  // slash while Env passes one; both have to lead to /stable/release.json.
  update::Source s{.BaseURL = server.URL(), .Channel = "stable", .Key = pubText, .Cache = {}, .Client = nullptr};
  auto r = s.Check(update::Context::Background());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Version, "1.4.0");
  ASSERT_EQ(r->Assets.size(), 1u);
  EXPECT_EQ(r->Assets[0].URL, server.URL() + "/files/vorn-1.4.0-linux-amd64.tar.gz");
  // "tarball bytes" is 13 characters long.
  EXPECT_EQ(r->Assets[0].Size, 13);

  // OpenSSL as a peer: the public key as SubjectPublicKeyInfo, the signature raw.
  auto raw = core::base64::Decode(pubText);
  ASSERT_TRUE(raw);
  // A fixed header of twelve bytes goes before the raw key. It can be constant because Ed25519
  // public keys all have the same length.
  std::vector<uint8_t> spki = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  spki.insert(spki.end(), raw->begin(), raw->end());
  clitest::WriteFile(rel + "/pub.pem", "-----BEGIN PUBLIC KEY-----\n" + core::base64::Encode(spki) + "\n-----END PUBLIC KEY-----\n");
  auto sig = core::base64::Decode(core::strs::TrimSpace(clitest::ReadFile(rel + "/release.json.sig")));
  ASSERT_TRUE(sig);
  // The signature file holds base64 text, while OpenSSL expects the bare signature bytes.
  clitest::WriteFile(rel + "/sig.bin", std::string(sig->begin(), sig->end()));
  // With -rawin OpenSSL takes the document itself and not a digest of it, as Ed25519 signs the
  // whole message.
  const std::string verify = "openssl pkeyutl -verify -pubin -inkey '" + rel + "/pub.pem' -rawin -in '" + rel +
                             "/release.json' -sigfile '" + rel + "/sig.bin' > '" + rel + "/openssl.out' 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << clitest::ReadFile(rel + "/openssl.out");
}

TEST(SelfUpdateCommands, NameReleaseFilesAndRefuseBadUse) {
  // The rows also fix what happens to unclear names: game-windows.zip has no architecture and
  // counts as amd64, and linux-darwin.tar.gz names two systems and counts as linux.
  const struct {
    std::string_view name, os, arch, kind;
  } cases[] = {
      {"Game-1.0-x86_64.AppImage", "linux", "amd64", "appimage"},
      {"game-aarch64.AppImage", "linux", "arm64", "appimage"},
      {"game-1.0-macos-arm64.tar.gz", "darwin", "arm64", "tarball"},
      {"game-windows.zip", "windows", "amd64", "zip"},
      {"x/linux-darwin.tar.gz", "linux", "amd64", "tarball"},
      {"Game-Setup.exe", "windows", "amd64", "installer"},
      {"Game.app.zip", "darwin", "amd64", "app"},
  };
  for (const auto& c : cases) {
    auto [os, arch, kind, ok] = assetOf(c.name);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(os, c.os) << c.name;
    EXPECT_EQ(arch, c.arch) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  // The last element tells whether the name is a release file at all; the other three matter only
  // when it is true.
  EXPECT_FALSE(std::get<3>(assetOf("notes.txt")));

  clitest::Env env{"VORN_RELEASE_KEY"};
  // A key set in the environment of whoever runs the tests would get past the missing-key error
  // expected below.
  clitest::Env::Set("VORN_RELEASE_KEY", nullptr);
  // Code 2 stands for wrong usage, here a manifest without its base URL and files; code 1 stands
  // for a command that was understood but failed.
  EXPECT_EQ(clitest::Run({"release", "manifest", "--version", "1"}).code, 2);
  Captured nokey = clitest::Run({"release", "manifest", "--version", "1", "--base-url", "u", "/tmp/x.AppImage"});
  EXPECT_EQ(nokey.code, 1);
  EXPECT_EQ(nokey.err,
            "vorn: no signing key: pass --key-file or set VORN_RELEASE_KEY; an unsigned release.json is never installed\n");
  clitest::Env::Set("VORN_RELEASE_KEY", "short");
  clitest::Dir d;
  // The asset really exists, so the malformed key is the only thing left to complain about.
  clitest::WriteFile(d.path + "/x.AppImage", "x");
  Captured badKey = clitest::Run({"release", "manifest", "--version", "1", "--base-url", "u", d.path + "/x.AppImage"});
  EXPECT_EQ(badKey.err, "vorn: the signing key is not a base64 Ed25519 private key\n");
  EXPECT_EQ(clitest::Run({"release"}).code, 2);
  EXPECT_EQ(clitest::Run({"update", "sideways"}).code, 2);
  EXPECT_TRUE(versionLine().starts_with("vorn 0.12.5"));
}

}  // namespace
}  // namespace vorn::cmd
