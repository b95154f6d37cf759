/*
 * Drives the example store end to end: opening its root, cloning a published example through a
 * loopback HTTPS server, reopening and listing copies, checking for updates, and the lock
 * directory that serialises installs. The Remote fixture holds the store, client, server and
 * published example; tests steer an outcome by republishing, replacing a route, hooking onRequest,
 * or changing the store's folders on disk. Failures are mostly judged by exact error text, so
 * rewording a message breaks these tables. Two tests start this same program as separate
 * processes, which run RemoteExampleInstaller and report back through a file.
 */
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "vorn/project/remoteexample/fixture_test.hpp"
#include "vorn/project/remoteexample/remote_test.hpp"

namespace vorn::project::remoteexample {
namespace {

namespace fs = std::filesystem;
using testing::Published;
using testing::Remote;
using testing::Reply;
using testing::TLSServer;

// Folds success and failure into one string, so a table needs a single column for both: an empty
// string means the call succeeded.
template <class T>
std::string errText(const errs::Result<T>& r) {
  return r ? "" : r.error().Text();
}

struct StoreRoots : testing::ScratchDir {};

TEST_F(StoreRoots, RootsTable) {
  // A root of nothing but spaces counts as missing, not as a relative folder name.
  EXPECT_EQ(errText(Store::New("   ", {})), "local store root is required");

  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "linked");
  // The link sits in the middle of the path, and the error names the link itself instead of the
  // whole root, so the check has to walk each parent folder.
  EXPECT_EQ(errText(Store::New((dir / "linked" / "store").string(), {})), "symlink path rejected: " + (dir / "linked").string());

  // The group write bit decides here: 0775 carries it and is refused, while 0755 lets others read
  // but not write and passes.
  for (auto [mode, ok] : {std::pair{0775, false}, {0755, true}, {0700, true}}) {
    const fs::path r = dir / ("mode" + std::to_string(mode));
    // The mode is set by a separate chmod because the umask would strip bits from one given at
    // creation; 0775 could silently become 0755 and the refusal would go untested.
    fs::create_directories(r);
    ::chmod(r.c_str(), mode);
    auto s = Store::New(r.string(), {});
    EXPECT_EQ(errText(s), ok ? "" : "example store must be a non-writable-by-others directory: " + r.string()) << mode;
  }

  auto deep = Store::New((dir / "a" / "b" / "c").string(), {});
  ASSERT_TRUE(deep) << deep.error().Text();
  // Missing parents are created too, and they get the same 0700 as the store's own subfolders, not
  // the umask's default.
  for (const fs::path p : {dir / "a", dir / "a" / "b", dir / "a/b/c/cache", dir / "a/b/c/projects"})
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;

  // The working directory belongs to the whole process, so it is put back before the assertion
  // that may leave the test. Reading Root() after the switch also shows that the relative path was
  // made absolute when the store was opened.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  auto rel = Store::New("rel/store", {});
  fs::current_path(cwd);
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Root(), (dir / "rel" / "store").string());

  // Folders replaced after the store was opened are refused by every later operation.
  fs::remove_all(dir / "a/b/c/cache");
  fs::create_symlink(dir / "real", dir / "a/b/c/cache");
  EXPECT_EQ(errText(deep->Copies()), "symlink path rejected: " + (dir / "a/b/c/cache").string());
  ::chmod((dir / "mode700").c_str(), 0777);
}

TEST(RemoteExampleStore, NoncesAreTwentyFourHexDigits) {
  // One nonce could pass by luck, for instance if leading zeros were dropped only now and then, so
  // twenty are drawn.
  for (int i = 0; i < 20; ++i) {
    auto n = internal::nonce();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->size(), 24u);
    EXPECT_EQ(n->find_first_not_of("0123456789abcdef"), std::string::npos) << *n;
  }
}

TEST_F(Remote, CloneMakesAnIndependentCopyWithItsReceipt) {
  auto c = Clone();
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_TRUE(c->ID.starts_with("platformer-"));
  // 11 characters of prefix plus the 24 digits of a nonce give 35.
  EXPECT_EQ(c->ID.size(), std::string("platformer-").size() + 24);
  EXPECT_EQ(c->Directory, (dir / "store" / "projects" / c->ID).string());
  EXPECT_EQ(c->Entry, c->Directory + "/scenes/main.vnscene");
  for (const auto& [p, data] : pub.Files) EXPECT_EQ(Read(fs::path(c->Directory) / p), data) << p;
  // The whole mode is compared, so a group, other or execute bit left on an unpacked file fails
  // the test.
  EXPECT_EQ(fs::status(fs::path(c->Directory) / "audio/jump.mp3").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string receipt = Read(fs::path(c->Directory) / "remote-example.receipt.json");
  // The creation time differs on each run, so the receipt is checked around it: the fixed
  // beginning, the seam between the manifest's last key and "created", and the closing characters.
  // This pins the key order as well.
  EXPECT_TRUE(receipt.starts_with("{\"id\":\"" + c->ID + "\",\"manifestURL\":\"https://examples.test/platformer/manifest.json\","
                                  "\"manifest\":{\"format\":1,"))
      << receipt;
  EXPECT_NE(receipt.find(",\"origin\":\"https://examples.test\"},\"created\":\""), std::string::npos) << receipt;
  EXPECT_TRUE(receipt.ends_with("Z\"}")) << receipt;
  EXPECT_EQ(ArchiveRequests(), 1u);
  ExpectClean();

  // A second clone reuses the verified archive and makes a second copy.
  auto again = Clone();
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_NE(again->ID, c->ID);
  // The count runs on through the whole test, so staying at 1 proves that the second clone
  // downloaded no archive.
  EXPECT_EQ(ArchiveRequests(), 1u);

  // A cached archive that was altered is fetched again.
  const fs::path cached = dir / "store" / "cache" / (testing::Sha(zip) + ".zip");
  Write(cached, "damaged");
  ASSERT_TRUE(Clone());
  EXPECT_EQ(ArchiveRequests(), 2u);
  EXPECT_EQ(Read(cached), zip);
  // Something that is no regular file at the cache path is never replaced.
  fs::remove(cached);
  fs::create_directory(cached);
  EXPECT_EQ(errText(Clone()), "unsafe existing cache entry");
  ExpectClean();
  // Three clones succeeded above; the one refused for the cache entry must not have left a fourth
  // folder.
  EXPECT_EQ(CopyFolders(), 3u);
}

TEST_F(Remote, ReopenKeepsOfflineEditsAndCheckReplacesNothing) {
  auto first = Clone();
  ASSERT_TRUE(first);
  // Keeps the two creation times apart. The expectations below want the newest copy first, and the
  // random IDs give no order to fall back on.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto c = Clone();
  ASSERT_TRUE(c);
  // Edited offline: other sizes and contents, a new file.
  Write(fs::path(c->Directory) / "scenes/main.vnscene", "scene \"main\" { edited }\n");
  Write(fs::path(c->Directory) / "notes.txt", "mine");
  server.reset();  // offline from here on
  auto recent = store->OpenRecent(pub.URL());
  ASSERT_TRUE(recent) << recent.error().Text();
  EXPECT_EQ(recent->ID, c->ID);
  auto all = store->Copies();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].ID, c->ID);
  EXPECT_EQ((*all)[1].ID, first->ID);
  // Addresses are matched as written: another letter case in the path, or the default port spelled
  // out, names a different example even though :443 reaches the same server.
  for (std::string other : {"https://examples.test/Platformer/manifest.json", "https://examples.test:443/platformer/manifest.json"}) {
    auto none = store->OpenRecent(other);
    ASSERT_FALSE(none);
    EXPECT_TRUE(NotFound(none.error())) << other;
  }
  // No copy has this address either, yet the answer is not a "not found" error: the address rules
  // are applied before the lookup.
  EXPECT_EQ(errText(store->OpenRecent("http://examples.test/x")),
            "an absolute HTTPS URL without credentials or fragment is required");

  // A new server makes a new authority, overwrites ca.pem and takes a new port, so the client has
  // to be rebuilt after it.
  server = std::make_unique<TLSServer>((dir / "ca.pem").string(), [this](const std::string&, const std::string& p) {
    // The handler runs on the server's connection threads while the test may be changing routes;
    // the reply is copied out under the lock.
    std::lock_guard l(mu);
    auto it = routes.find(p);
    return it == routes.end() ? Reply{404, {}, "no"} : it->second;
  });
  client = MakeClient();
  Published newer = pub;
  newer.Version = "1.3.0";
  newer.Files["scenes/main.vnscene"] = "scene \"main\" { v2 }\n";
  Publish(newer);
  auto u = client->CheckUpdate(Context::Background(), pub.Origin, *c);
  ASSERT_TRUE(u) << u.error().Text();
  EXPECT_TRUE(u->Available);
  EXPECT_EQ(u->Current, "1.2.0");
  EXPECT_EQ(u->Remote, "1.3.0");
  // Checking only reports. The offline edit must survive even though a newer version of this very
  // file is published.
  EXPECT_EQ(Read(fs::path(c->Directory) / "scenes/main.vnscene"), "scene \"main\" { edited }\n");
  EXPECT_TRUE(UpdateJSON(*u, 2).starts_with("{\n  \"available\": true,\n  \"current\": \"1.2.0\",\n  \"remote\": \"1.3.0\","));

  struct checkCase {
    std::string name, version;
    std::function<void(internal::json&)> change;
    std::string err;
    bool available;
  };
  // An empty err means the check itself succeeds. An older published version is such a case: 1.1.9
  // is below the installed 1.2.0, so it is simply not available, not an error.
  const checkCase cases[] = {
      {"older", "1.1.9", {}, "", false},
      {"same version, other archive", "1.2.0", {}, "published version changed its content hash", false},
      {"other example", "1.3.0", [](internal::json& m) { m["exampleID"] = "shooter"; }, "remote example identity changed", false},
      {"not approved", "1.3.0", {}, "explicit confirmation required for origin https://examples.test", false},
  };
  for (const auto& k : cases) {
    Published p = pub;
    p.Version = k.version;
    // Changes the archive, and so its hash, in each case. Under a higher or lower version that is
    // normal; under the unchanged 1.2.0 it must be refused.
    p.Files["LICENSE"] = "Changed terms.\n";
    Publish(p, k.change);
    auto r = client->CheckUpdate(Context::Background(), k.name == "not approved" ? "" : pub.Origin, *c);
    EXPECT_EQ(errText(r), k.err) << k.name;
    if (r) EXPECT_EQ(r->Available, k.available) << k.name;
  }
}

TEST_F(Remote, RefusalsLeaveNothingBehind) {
  struct refusal {
    std::string name;
    std::function<void()> arrange;
    std::string origin, err;
  };
  const std::string archiveURL = "Get \"https://examples.test/platformer/example.zip\": ";
  const refusal cases[] = {
      {"origin not approved", [] {}, "", "explicit confirmation required for origin https://examples.test"},
      {"another origin approved", [] {}, "https://other.test", "explicit confirmation required for origin https://examples.test"},
      {"cross-origin redirect",
       [this] { routes["/platformer/example.zip"] = Reply{302, {{"Location", "https://other.test/example.zip"}}, ""}; },
       pub.Origin, archiveURL + "cross-origin or unsafe redirect rejected"},
      {"archive hash mismatch",
       [this] {
         std::string other = zip;
         // Flipping one bit keeps the length as declared, so the hash alone can expose the change.
         other[other.size() / 2] ^= 1;
         routes["/platformer/example.zip"] = Reply{200, {}, other};
       },
       pub.Origin, "archive size or SHA-256 mismatch"},
      {"archive larger than declared", [this] { routes["/platformer/example.zip"] = Reply{200, {}, zip + "x", true}; },
       pub.Origin, "response exceeds limit"},
      {"manifest on plain HTTP", [] {}, "http://examples.test", "explicit confirmation required for origin https://examples.test"},
  };
  for (const auto& c : cases) {
    // Publishes afresh before each arrange, so that a route replaced by one case does not leak
    // into the next.
    Publish(pub);
    c.arrange();
    auto r = store->Clone(Context::Background(), client.get(), pub.URL(), c.origin);
    EXPECT_EQ(errText(r), c.err) << c.name;
    ExpectClean();
    EXPECT_EQ(CopyFolders(), 0u) << c.name;
    // An archive that fails its checks must not stay in the cache, where a later clone would find
    // it.
    EXPECT_TRUE(fs::is_empty(dir / "store" / "cache")) << c.name;
  }
  EXPECT_EQ(errText(store->Clone(Context::Background(), nullptr, pub.URL(), pub.Origin)), "remote client required");

  // Cancelled while the archive downloads.
  const Context ctx = Context::Background().WithCancel();
  // Cancels from the server's side once the archive is asked for, which means the manifest has
  // already been fetched and accepted.
  onRequest = [&](const std::string& p) {
    if (p.ends_with(".zip")) ctx.Cancel();
  };
  Publish(pub);
  auto cancelled = Clone(ctx);
  ASSERT_FALSE(cancelled);
  // Looks for a part of the text because the words around it depend on the step that notices the
  // cancellation.
  EXPECT_NE(cancelled.error().Text().find("context canceled"), std::string::npos) << cancelled.error().Text();
  ExpectClean();
  EXPECT_EQ(CopyFolders(), 0u);
}

TEST_F(Remote, LocalCopiesAreCheckedAgainTable) {
  struct damage {
    std::string name;
    std::function<std::string(const Copy&)> apply;  // returns the ID to reopen
    std::string err;                                // empty: still valid
  };
  const auto at = [&](const Copy& c, const char* p) { return fs::path(c.Directory) / p; };
  // Rewrites a copy's receipt through f and leaves the rest of the copy alone, so a refusal can
  // come from the receipt only.
  const auto receiptWith = [&](const Copy& c, const std::function<void(std::string&)>& f) {
    std::string r = Read(at(c, "remote-example.receipt.json"));
    f(r);
    fs::remove(at(c, "remote-example.receipt.json"));
    Write(at(c, "remote-example.receipt.json"), r);
  };
  const std::vector<damage> cases = {
      {"untouched", [](const Copy& c) { return c.ID; }, ""},
      {"renamed folder",
       [&](const Copy& c) {
         // A well-formed ID, since 'a' is a hex digit. The name check passes and the mismatch
         // shows only against the ID inside the receipt.
         const std::string other = "platformer-" + std::string(24, 'a');
         fs::rename(c.Directory, dir / "store" / "projects" / other);
         return other;
       },
       "copy identity mismatch"},
      {"invalid name",
       [&](const Copy& c) {
         fs::rename(c.Directory, dir / "store" / "projects" / "Platformer");
         return std::string("Platformer");
       },
       "invalid local copy ID"},
      {"extra receipt key", [&](const Copy& c) { receiptWith(c, [](std::string& r) { r.insert(1, "\"extra\":1,"); }); return c.ID; },
       "json: unknown field \"extra\""},
      {"key in another case", [&](const Copy& c) { receiptWith(c, [](std::string& r) { r.insert(1, "\"ID\":\"x\","); }); return c.ID; },
       "duplicate JSON key"},
      {"receipt at the limit",
       [&](const Copy& c) {
         // Pads with trailing spaces, which JSON allows, to exactly 2 * 1048576 = 2097152 bytes.
         // The next case adds one byte more and is refused, so the limit is inclusive.
         receiptWith(c, [](std::string& r) { r += std::string(2 * (1 << 20) - r.size(), ' '); });
         return c.ID;
       },
       ""},
      {"receipt over the limit",
       [&](const Copy& c) {
         receiptWith(c, [](std::string& r) { r += std::string(2 * (1 << 20) + 1 - r.size(), ' '); });
         return c.ID;
       },
       "local receipt exceeds limits"},
      {"project file deleted", [&](const Copy& c) { fs::remove(at(c, "project.vorn")); return c.ID; },
       "lstat " + std::string("@/project.vorn") + ": No such file or directory"},
      {"a link inside",
       [&](const Copy& c) {
         fs::create_symlink("/etc", at(c, "scenes/escape"));
         return c.ID;
       },
       "symlink path rejected: @/scenes/escape"},
      {"a named pipe inside", [&](const Copy& c) { ::mkfifo(at(c, "audio/pipe").c_str(), 0600); return c.ID; },
       "non-regular project resource rejected: @/audio/pipe"},
      {"entry scene is a folder",
       [&](const Copy& c) {
         // The entry path still exists after this, so a test for mere existence would accept it.
         fs::remove(at(c, "scenes/main.vnscene"));
         fs::create_directory(at(c, "scenes/main.vnscene"));
         return c.ID;
       },
       "entry is not a regular scene"},
  };
  for (const auto& k : cases) {
    auto c = Clone();
    ASSERT_TRUE(c) << c.error().Text();
    const std::string id = k.apply(*c);
    std::string want = k.err;
    if (const size_t a = want.find('@'); a != std::string::npos) want.replace(a, 1, c->Directory);
    EXPECT_EQ(errText(store->Reopen(id)), want) << k.name;
    auto all = store->Copies();
    ASSERT_TRUE(all);
    // The listing must agree with Reopen: a damaged copy is left out, and it must not make the
    // whole listing fail.
    const bool listed = std::any_of(all->begin(), all->end(), [&](const Copy& x) { return x.ID == id; });
    EXPECT_EQ(listed, want.empty()) << k.name;
    // Clears the folder so the next case sees its own copy alone, then restores the 0700 that the
    // store gives it, whatever the umask says.
    fs::remove_all(dir / "store" / "projects");
    fs::create_directory(dir / "store" / "projects");
    fs::permissions(dir / "store" / "projects", fs::perms::owner_all, fs::perm_options::replace);
  }
}

TEST_F(Remote, TheInstallLockRecordsItsHolder) {
  const fs::path lock = dir / "store" / ".install-lock";
  // A live holder (this process) keeps the store busy; listing still works.
  fs::create_directory(lock);
  // The holder record is one line of three fields: process ID, process start time and host name.
  // The start time tells the holder from a later process that was given the same ID.
  Write(lock / "holder", std::to_string(::getpid()) + " " + [] {
    std::ifstream in("/proc/self/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The program name in the second field may itself contain spaces and parentheses, so parsing
    // starts after the last ")". Skipping two characters lands on field 3, and the loop stops with
    // field 22, the start time, in f.
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string f;
    for (int i = 3; i <= 22; ++i) rest >> f;
    return f;
  }() + " " + [] {
    // Zero-filled and passed one byte short, so the name is terminated even if it gets cut off.
    char b[256] = {};
    ::gethostname(b, sizeof b - 1);
    return std::string(b);
  }() + "\n");
  EXPECT_EQ(errText(Clone()),
            "example store is busy or has an interrupted install lock: mkdir " + lock.string() + ": File exists");
  EXPECT_TRUE(store->Copies());

  // A holder that has ended is broken out of the way.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  fs::remove(lock / "holder");
  // The start time 1 guards against a reused ID: a new process with that number would not match
  // the record.
  Write(lock / "holder", std::to_string(child) + " 1 " + [] {
    char b[256] = {};
    ::gethostname(b, sizeof b - 1);
    return std::string(b);
  }() + "\n");
  EXPECT_EQ(errText(Clone()), "");
  ExpectClean();

  // A lock without a holder record is left alone while an install may still be writing it.
  fs::create_directory(lock);
  EXPECT_NE(errText(Clone()), "");
  const auto saved = internal::UnclaimedLockAge;
  // With a negative age even a lock made this instant is old enough to count as abandoned. The
  // setting is shared by the whole program, hence the restore below.
  internal::UnclaimedLockAge = std::chrono::seconds(-1);
  EXPECT_EQ(errText(Clone()), "");
  internal::UnclaimedLockAge = saved;
  ExpectClean();
}

// The second of two processes: clones once into the store the environment names, through
// the parent's loopback server, and writes its outcome. Skipped when run on its own.
TEST(RemoteExampleInstaller, ClonesOnceForItsParent) {
  const char* port = std::getenv("VORN_TEST_CLONE_PORT");
  if (!port) GTEST_SKIP() << "run by TwoProcessesCloningAtOnceKeepTheStoreConsistent";
  const int p = std::atoi(port);
  // Ignores the requested host and connects to the parent's port on loopback. On success the open
  // socket passes to the caller; on failure it is closed here.
  update::Dialer dial = [p](const Context&, const std::string&, const std::string&) -> errs::Result<int> {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(p));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return std::unexpected(errs::Plain("connect failed"));
    }
    return s;
  };
  auto c = internal::newClient({{}, "1.2.0", {"render2d"}, {}}, {dial, std::getenv("VORN_TEST_CLONE_CA")});
  ASSERT_TRUE(c);
  auto store = Store::New(std::getenv("VORN_TEST_CLONE_STORE"), {});
  ASSERT_TRUE(store);
  // Built from its defaults, not handed over by the parent, so URL and origin match only while the
  // parent publishes the default example.
  const Published pub;
  auto r = store->Clone(Context::Background(), c->get(), pub.URL(), pub.Origin);
  // A refused clone is written down, not asserted, so this process still exits with 0 and the
  // parent decides which outcomes are acceptable.
  std::ofstream(std::getenv("VORN_TEST_CLONE_OUTCOME")) << (r ? "ok" : r.error().Text());
}

// A fresh installer process that clones once into this test's store, started with its
// pid.
pid_t startInstaller(const Remote& r, int n) {
  // These entries go in front of the inherited ones, so a search from the start meets them before
  // older values of the same name.
  std::vector<std::string> env = {"VORN_TEST_CLONE_PORT=" + std::to_string(r.server->Port()),
                                  "VORN_TEST_CLONE_CA=" + (r.dir / "ca.pem").string(),
                                  "VORN_TEST_CLONE_STORE=" + (r.dir / "store").string(),
                                  "VORN_TEST_CLONE_OUTCOME=" + (r.dir / ("outcome" + std::to_string(n))).string()};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // The pointers are taken only once env is complete: a growing vector moves its strings and would
  // leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Runs this same binary, limited to the installer test; without the filter the child would run
  // the tests that spawn children again.
  std::string exe = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=RemoteExampleInstaller.*";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

// Clones killed at many points (waiting for the lock, downloading, unpacking, renaming):
// the store lists only whole copies, and the next clone succeeds and leaves none of the
// killed clones' staging names behind.
TEST_F(Remote, KilledClonesLeaveNoStagingBehind) {
  // Stretches the download so that some of the kills below land inside it.
  onRequest = [](const std::string& p) {
    if (p.ends_with(".zip")) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  // A lock left by a clone killed before it wrote its holder is broken at once here.
  const auto saved = internal::UnclaimedLockAge;
  internal::UnclaimedLockAge = std::chrono::seconds(-1);
  // The loopback server writes to clients that were killed.
  void (*pipe)(int) = ::signal(SIGPIPE, SIG_IGN);
  // What a clone killed while it set an abandoned lock aside leaves, beside the rest.
  fs::create_directories(dir / "store" / ".install-lock.stale-0123" / "holder");
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // The archive is downloaded by every trial: a cached one would skip the download.
    for (const auto& e : fs::directory_iterator(dir / "store" / "cache")) fs::remove_all(e.path());
    const pid_t kid = startInstaller(*this, trial);
    // The kill moves 4 ms later per trial, from 15 ms in the first to 15 + 23 * 4 = 107 ms in the
    // last, sweeping across the stages of a clone.
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + trial * 4));
    ::kill(kid, SIGKILL);
    ::waitpid(kid, nullptr, 0);
    auto listed = store->Copies();
    ASSERT_TRUE(listed) << listed.error().Text();
    // Checked before the next clone can tidy up: a folder that exists but is not listed would be a
    // half-made copy.
    EXPECT_EQ(CopyFolders(), listed->size()) << "a torn copy";
    auto c = Clone();
    ASSERT_TRUE(c) << c.error().Text();
    ExpectClean();
  }
  ::signal(SIGPIPE, pipe);
  internal::UnclaimedLockAge = saved;
}

TEST_F(Remote, TwoProcessesCloningAtOnceKeepTheStoreConsistent) {
  // The archive is slow to arrive, so the two installs overlap. The installers are fresh
  // processes of this test program, not forks of this one and its server threads.
  onRequest = [](const std::string& p) {
    if (p.ends_with(".zip")) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  };
  std::vector<pid_t> kids;
  for (int i = 0; i < 2; ++i) kids.push_back(startInstaller(*this, i));
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int ok = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string r = Read(dir / ("outcome" + std::to_string(i)));
    // An installer either finishes or reports the busy lock. Both may finish if the second gets
    // the lock in time, so one or two successes are accepted.
    if (r == "ok")
      ++ok;
    else
      EXPECT_TRUE(r.starts_with("example store is busy or has an interrupted install lock: mkdir ")) << r;
  }
  EXPECT_GE(ok, 1);
  // Ties the folders to the reported outcomes: a refused installer must leave none, and a
  // successful one exactly one.
  EXPECT_EQ(CopyFolders(), size_t(ok));
  ExpectClean();
  auto all = store->Copies();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), size_t(ok));
}

}  // namespace
}  // namespace vorn::project::remoteexample
