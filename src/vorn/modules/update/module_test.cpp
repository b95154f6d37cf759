// The update module against a release server played in process: the project section's
// rules, versions, old downloads cleaned, how the copy was installed, and the cycle of
// check, download and install with its failures and races.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/update/fixture_test.hpp"
#include "vorn/modules/update/update.hpp"

namespace vorn::modules::update {
namespace {

namespace fs = std::filesystem;
namespace est = vorn::engine::settings;
using testing::FakeUpdater;
using testing::SigningKey;

// Drives the module with its desktop backend against a fake that plays both the release server and
// the installer. The updateGame fixture ties them together: publish puts a signed release on the
// fake, start runs Init and then the first-frame callback it has captured, and settle polls until
// the background work ends. A release has to be published before start, because in auto mode that
// callback sets off the first check. The first and last tests need no game: they cover the project
// section and the embedded documentation pages.
TEST(UpdateSection, UrlRulesAndDecoding) {
  struct Case {
    std::string url, key, want;
  } cases[] = {
      {"", "", ""},
      {"", "KEY", ""},
      {"https://example.com/game", "KEY", ""},
      {"http://localhost:8080/feed", "KEY", ""},
      {"http://127.0.0.1:9/x", "KEY", ""},
      {"http://example.com/feed", "KEY", "update: the url must be https"},
      {"HTTPS://example.com/feed", "KEY", "update: the url must be https"},
      {"http://example.com/feed", "",
       "update: a url needs the publicKey that signs its releases; make one with vorn release keygen"},
      {"https://example.com/feed", "",
       "update: a url needs the publicKey that signs its releases; make one with vorn release keygen"},
  };
  // The http row without a key expects the key error, so a missing key is reported ahead of a
  // wrong scheme. The row in capitals is refused because the scheme has to be written in lower
  // case.
  for (const Case& c : cases) {
    Section s{.URL = c.url, .PublicKey = c.key};
    auto ok = validateSection(&s);
    EXPECT_EQ(ok ? std::string() : ok.error().Text(), c.want) << c.url << " / " << c.key;
  }
  auto doc = format::vntext::Parse("update {\n  url=12\n  publicKey=\"k1\"\n  publicKey=\"k2\"\n  other=\"x\"\n}\n",
                                   "project.vnproject");
  ASSERT_TRUE(doc) << doc.error().Text();
  Section s;
  // Neither the number nor the unknown field "other" makes decoding fail.
  ASSERT_TRUE(decodeSection(*doc, &s));
  EXPECT_EQ(s.URL, "") << "a url that is no string decodes as empty";
  EXPECT_EQ(s.PublicKey, "k2") << "a later field wins";
  format::vntext::Node out;
  encodeSection(&s, out);
  // The empty URL is left out when encoding, so one field remains of the two.
  ASSERT_EQ(out.Fields.size(), 1u);
  EXPECT_EQ(out.Fields[0].Name, "publicKey");
}

// A game at version 1.0.0 whose feed is served by a fake; the player's mode is set
// before the module starts.
struct updateGame {
  SigningKey key;
  // Members are built in the order they are declared, so srv has to stand above m, and m above n.
  std::shared_ptr<FakeUpdater> srv = std::make_shared<FakeUpdater>();
  std::shared_ptr<Module> m = New(srv->Hooks(srv));
  // Reaches the backend behind the module's Backend pointer, for the fields that have to be set
  // before Init.
  Native* n = dynamic_cast<Native*>(m->b.get());
  est::Store store;
  fs::path cache;
  const std::string feed = "https://updates.example/game";

  updateGame() {
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/vorn-update-cache-XXXXXX";
    cache = ::mkdtemp(tmpl);
    n->cache = cache.string();
    n->exe = "/opt/game/game";
    n->args = std::vector<std::string>{"--fullscreen"};
  }
  ~updateGame() {
    // Background tasks may still write below the cache folder, so they have to end before it is
    // removed. They also use m, which is destroyed after this body has run.
    n->wait();
    fs::remove_all(cache);
  }
  // Serves a signed release with one file.
  void publish(const std::string& version, const std::string& file = "PAYLOAD", std::string_view os = "linux") {
    const std::string url = feed + "/files/game-" + version + ".tar.gz";
    srv->Serve(url, file);
    // The document carries the checksum and size of the file served above, and the signature
    // covers exactly these bytes. A test that wants a broken release replaces one of the three
    // served entries afterwards.
    const std::string doc = testing::ReleaseJSON(version, "tarball", url, testing::SHA256Hex(file), os, file.size());
    srv->Serve(feed + "/stable/release.json", doc);
    srv->Serve(feed + "/stable/release.json.sig", key.Sign(doc));
  }
  // Starts the module, sets the player's mode as the profile would, then runs the start
  // of the next frame.
  void start(const std::string& mode = "auto", std::string url = "") {
    m->sec = Section{.URL = url.empty() ? feed : url, .PublicKey = key.Public()};
    std::function<void()> next;
    // Holds the callback back instead of running it, which leaves room to change the mode between
    // Init and the first check.
    m->later = [&](std::function<void()> fn) { next = std::move(fn); };
    engine::module::InitContext ctx;
    ctx.Settings = &store;
    ctx.owner = "update";
    ctx.GameName = "game";
    ctx.GameVersion = "1.0.0";
    // A fatal assertion in here leaves start but not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(m->Init(ctx));
    store.Freeze();
    store.Start();
    if (mode != "auto") {
      // The enum counts auto as 0, ask as 1 and off as 2; a mode text other than "auto" or "ask"
      // ends up as off.
      const int64_t v = mode == "ask" ? 1 : 2;
      ASSERT_TRUE(store.Override(m->mode, {.Kind = schema::Kind::Enum, .I = v}));
    }
    ASSERT_TRUE(next);
    next();
  }
  // Waits until the phase leaves the busy ones.
  Phase settle() {
    // 1000 rounds of 5 ms give about five seconds. After that the busy phase itself is returned,
    // so the caller's comparison fails instead of the test hanging.
    for (int i = 0; i < 1000; ++i) {
      const Phase p = m->State().Phase;
      if (p != Phase::Checking && p != Phase::Downloading) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m->State().Phase;
  }
};

TEST(UpdateModule, AutoModeFindsDownloadsVerifiesAndInstalls) {
  updateGame g;
  g.publish("2.0.0");
  fs::create_directories(g.cache / "game/updates/0.9.0");
  ASSERT_NO_FATAL_FAILURE(g.start());
  EXPECT_TRUE(g.m->Configured());
  // Read without waiting, so the cleaning has to be finished by the time start returns.
  EXPECT_FALSE(fs::exists(g.cache / "game/updates/0.9.0")) << "old downloads are cleaned at start";
  EXPECT_EQ(g.settle(), Phase::Ready) << g.m->State().Error;
  const State s = g.m->State();
  EXPECT_EQ(s.Version, "2.0.0");
  EXPECT_EQ(s.Notes, "Faster loading");
  const fs::path file = g.cache / "game/updates/2.0.0/game-2.0.0.tar.gz";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(g.store.ChoiceName(g.m->mode), "auto");
  EXPECT_EQ(g.store.Desc(g.m->ch)->Category, "Updates");

  ASSERT_TRUE(g.m->Apply());
  EXPECT_EQ(g.srv->applied, "tarball " + file.string() + " 2.0.0");
  EXPECT_EQ(g.srv->launched, "/opt/game/game --fullscreen");
  EXPECT_EQ(g.m->State().Phase, Phase::Ready);

  // A file changed after the download is not installed.
  std::ofstream(file, std::ios::trunc) << "EVIL";
  // Cleared so that an empty record after the second Apply shows the installer was not reached.
  g.srv->applied.clear();
  auto again = g.m->Apply();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "the download does not match the release's checksum");
  EXPECT_TRUE(g.srv->applied.empty());
}

TEST(UpdateModule, FailuresEndInFailedWithTheirText) {
  struct Case {
    std::string name;
    std::function<void(updateGame&)> serve;
    Phase want;
    std::string err;
  } cases[] = {
      {"same version", [](updateGame& g) { g.publish("1.0.0"); }, Phase::UpToDate, ""},
      {"bad signature",
       [](updateGame& g) {
         g.publish("2.0.0");
         SigningKey other;
         // Signs the same document with a second key, so the signature is well formed but comes
         // from the wrong signer. This has to follow publish, which stores the document and its
         // matching signature.
         g.srv->Serve(g.feed + "/stable/release.json.sig", other.Sign(g.srv->files[g.feed + "/stable/release.json"]));
       },
       Phase::Failed, "the release is not signed, or not by the key this build trusts"},
      {"nothing for this system", [](updateGame& g) { g.publish("2.0.0", "PAYLOAD", "windows"); }, Phase::Failed,
       "the release has nothing for this system"},
      {"checksum", [](updateGame& g) {
         // publish comes first: it signs the checksum of PAYLOAD, which the file swapped in below
         // no longer fits.
         g.publish("2.0.0");
         g.srv->Serve(g.feed + "/files/game-2.0.0.tar.gz", "TAMPER!");  // the size of PAYLOAD
       }, Phase::Failed, "the download does not match the release's checksum"},
      {"no feed", [](updateGame&) {}, Phase::Failed, "no stable release at https://updates.example/game/stable/release.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new game for each case keeps phases and files from carrying over.
    updateGame g;
    c.serve(g);
    ASSERT_NO_FATAL_FAILURE(g.start());
    EXPECT_EQ(g.settle(), c.want);
    EXPECT_EQ(g.m->State().Error, c.err);
    // This holds for UpToDate as well as Failed: Apply needs a finished download.
    EXPECT_FALSE(g.m->Apply()) << "nothing to install";
  }
}

TEST(UpdateModule, AskWaitsForDownloadAndOffChecksOnlyWhenAsked) {
  updateGame ask;
  ask.publish("2.0.0");
  ASSERT_NO_FATAL_FAILURE(ask.start("ask"));
  EXPECT_EQ(ask.settle(), Phase::Available);
  // Gives a download that starts by mistake time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ask.m->State().Phase, Phase::Available) << "no download without Download";
  ask.m->Download();
  EXPECT_EQ(ask.settle(), Phase::Ready);
  // A later check that finds nothing newer keeps the earlier find, which can still be
  // downloaded.
  ask.publish("1.0.0");
  ASSERT_TRUE(ask.m->Check());
  EXPECT_EQ(ask.settle(), Phase::UpToDate);
  // Phase and Version differ in age here: UpToDate describes the last check, while Version still
  // names the earlier find.
  EXPECT_EQ(ask.m->State().Version, "2.0.0");
  ask.m->Download();
  EXPECT_EQ(ask.settle(), Phase::Ready);

  updateGame off;
  off.publish("2.0.0");
  ASSERT_NO_FATAL_FAILURE(off.start("off"));
  EXPECT_EQ(off.m->State().Phase, Phase::Idle) << "no check at start";
  // The phase alone would not reveal a request that was made and then ignored; the fake's record
  // of requests does.
  EXPECT_TRUE(off.srv->gets.empty());
  ASSERT_TRUE(off.m->Check());
  EXPECT_EQ(off.settle(), Phase::Available) << "a script's check still checks, and waits";
}

TEST(UpdateModule, ACheckNeverOverridesADownloadThatStartedMeanwhile) {
  updateGame g;
  g.publish("2.0.0");
  ASSERT_NO_FATAL_FAILURE(g.start());
  ASSERT_EQ(g.settle(), Phase::Ready);
  // A second check hangs on the feed; meanwhile the player downloads the earlier find
  // again, and that download hangs on the file.
  const std::string doc = g.feed + "/stable/release.json", file = g.feed + "/files/game-2.0.0.tar.gz";
  g.srv->Hold(doc);
  g.srv->Hold(file);
  // A finished file on disk would be reused without a request, and Asked(file) below would then
  // wait for one that never comes.
  fs::remove_all(g.cache / "game/updates");
  ASSERT_TRUE(g.m->Check());
  // Blocks until the request has reached the fake, so the check is surely under way when the phase
  // is read.
  g.srv->Asked(doc);
  EXPECT_EQ(g.m->State().Phase, Phase::Checking);
  EXPECT_TRUE(g.m->Check()) << "a second check while one runs changes nothing";
  g.m->Download();
  // Read without waiting: Download takes the phase over from the running check before it returns.
  EXPECT_EQ(g.m->State().Phase, Phase::Downloading);
  g.srv->Asked(file);
  g.srv->Let(doc);
  // Time for the released check to finish and, if the rule were broken, to overwrite the phase.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g.m->State().Phase, Phase::Downloading) << "the check's end leaves the download's state alone";
  g.m->Download();  // one download at a time
  g.srv->Let(file);
  EXPECT_EQ(g.settle(), Phase::Ready);
}

TEST(UpdateModule, WithoutACacheFolderNothingIsDownloadedOrCleaned) {
  updateGame g;
  // Set rather than left unset, so the backend does not fall back to the process's own cache
  // folder.
  g.n->cache = std::string();
  g.publish("2.0.0");
  ASSERT_NO_FATAL_FAILURE(g.start());
  EXPECT_EQ(g.settle(), Phase::Failed);
  EXPECT_EQ(g.m->State().Error, "there is no user cache folder to download the update into");
  EXPECT_FALSE(fs::exists("game")) << "nothing relative to the working folder";
}

TEST(UpdateModule, WithoutAFeedNothingHappens) {
  updateGame g;
  g.m->sec = {};
  // The fixture's start would fill in a feed and insist on a callback, so Init is called directly.
  engine::module::InitContext ctx;
  ctx.Settings = &g.store;
  ctx.owner = "update";
  ASSERT_TRUE(g.m->Init(ctx));
  EXPECT_FALSE(g.m->Configured());
  EXPECT_EQ(g.store.Key("update.mode"), 0u) << "no setting is registered";
  // Without a feed a check succeeds and does nothing, so a script may call it without asking
  // first.
  EXPECT_TRUE(g.m->Check());
  EXPECT_EQ(g.m->State().Phase, Phase::Idle);
  g.m->Download();
  EXPECT_EQ(g.m->State().Phase, Phase::Idle);
  auto a = g.m->Apply();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Text(), "no update is downloaded");
}

}  // namespace
}  // namespace vorn::modules::update

namespace vorn::modules::update {
namespace {

// Returns an empty string for a path that is not embedded, which the test's first assertions turn
// into a failure.
std::string updateDoc(std::string_view path) {
  for (const auto& [p, bytes] : embedded())
    if (p == path) return std::string(bytes);
  return {};
}

TEST(UpdateDocs, TheLibraryPageInBothLanguages) {
  const std::string en = updateDoc("res/docs/api.md"), ru = updateDoc("res/docs/api.ru.md");
  ASSERT_FALSE(en.empty());
  ASSERT_FALSE(ru.empty());
  for (const std::string* page : {&en, &ru}) EXPECT_TRUE(page->starts_with("---\nid: vorn/update\n"));
  EXPECT_NE(en.find("Finds a newer version of the game on its update server, downloads it and restarts the game on "
                    "it."),
            std::string::npos);
  int cyrillic = 0;
  // In UTF-8 the lead bytes D0 and D1 cover U+0400 to U+047F, so each such letter counts once. The
  // cast matters where char is signed: 0xD0 would compare as a negative number.
  for (size_t i = 0; i < ru.size(); ++i) cyrillic += uint8_t(ru[i]) == 0xD0 || uint8_t(ru[i]) == 0xD1;
  EXPECT_GT(cyrillic, 200) << "the Russian page is translated";
  // Both end with the example that installs on request.
  for (const std::string* page : {&en, &ru}) EXPECT_NE(page->find("update.Apply()"), std::string::npos);
}

}  // namespace
}  // namespace vorn::modules::update
