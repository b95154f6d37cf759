/*
 * Checks how the environment shapes the update folder and feed, how a program that is not
 * installed passes through the start-up guard, and which releases Fetch refuses. The refusals
 * happen before any download, so no server is needed. Variables are changed through scoped
 * objects, so that one case does not leak into the next.
 */
#include "vorn/app/updates/updates.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "vorn/engine/version.hpp"

namespace vorn::app::updates {
namespace {

// Puts an environment variable back as it was.
struct UpdatesEnv {
  std::string name;
  std::optional<std::string> old;
  UpdatesEnv(const char* n, const char* v) : name(n) {
    // Copied before the change, because the pointer from getenv may not survive setenv. A null v
    // removes the variable for the scope.
    if (const char* o = std::getenv(n)) old = o;
    if (v) ::setenv(n, v, 1);
    else ::unsetenv(n);
  }
  // A variable that was unset before is removed again and not left as an empty string.
  ~UpdatesEnv() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(AppUpdates, FolderFeedAndTheUninstalledCopy) {
  {
    UpdatesEnv cache("XDG_CACHE_HOME", "/var/cache/u");
    EXPECT_EQ(Dir(), "/var/cache/u/vorn/updates");
    UpdatesEnv url("VORN_UPDATE_URL", "http://127.0.0.1:1/feed/");
    const update::Source s = Source("nightly");
    EXPECT_EQ(s.BaseURL, "http://127.0.0.1:1/feed/");
    EXPECT_EQ(s.Channel, "nightly");
    EXPECT_EQ(s.Cache, "/var/cache/u/vorn/updates/cache");
    EXPECT_TRUE(s.Key.empty());
  }
  {
    // No user cache folder: no updates folder, never one relative to the working folder.
    UpdatesEnv cache("XDG_CACHE_HOME", "relative");
    // Holds even when HOME is set, since a relative XDG_CACHE_HOME does not fall back to it.
    EXPECT_EQ(Dir(), "");
    // A second change of the same variable nests: destructors run in reverse, so this one restores
    // "relative" and the outer one then restores the original value.
    UpdatesEnv noCache("XDG_CACHE_HOME", nullptr);
    UpdatesEnv home("HOME", nullptr);
    EXPECT_EQ(Dir(), "");
    EXPECT_EQ(Source("stable").Cache, "");
    EXPECT_EQ(Source("stable").BaseURL, BaseURL);
  }
  // The test program is not installed: it has no trial, rolls nothing back and cleans
  // nothing.
  auto [in, err] = Installed();
  EXPECT_TRUE(err);
  EXPECT_TRUE(in.Kind.empty());
  Booted b = Boot();
  EXPECT_TRUE(b.RolledBack.empty());
  EXPECT_FALSE(b.Err);
  b.Stop();
  auto [stop, code, handled] = Guard({});
  EXPECT_FALSE(handled);
  EXPECT_EQ(code, 0);
  stop();

  auto u = Default();
  EXPECT_EQ(u->Running().Version, engine::Version);
  UpdatesEnv rolled("VORN_UPDATE_ROLLED_BACK", "9.9.9");
  EXPECT_EQ(u->RolledBack(), "9.9.9");
}

TEST(AppUpdates, FetchRefusesBeforeAnyRequest) {
  update::Release r;
  r.Version = "99.0.0";
  r.MinVersion = "98.0.0";
  // Kind is the one field that Fetch reads.
  const update::Install in{.Kind = "tarball", .Exe = {}, .Root = {}, .Launch = {}, .Folder = false, .Keep = {}};
  EXPECT_EQ(Fetch(update::Context::Background(), r, nullptr, in).error().Text(),
            "this version is too old to update to the release; install it again");
  r.MinVersion.clear();
  r.Assets.push_back(update::Asset{.OS = "linux", .Arch = "amd64", .Kind = "appimage", .URL = "https://h/x", .Size = 1,
                                   .SHA256 = "00"});
  EXPECT_EQ(Fetch(update::Context::Background(), r, nullptr, in).error().Text(), "the release has nothing for this system");
  // A version that would lead the download folder out of the updates folder.
  r.Assets[0].Kind = "tarball";
  // With the updates folder /var/cache/u/vorn/updates the first version would resolve to
  // /var/x/upd: one ".." cancels "9.9.9-a" and four climb. ".." names the parent, an empty version
  // names the updates folder itself, and "v9.9.9" has a prefix that a plain version lacks.
  for (const char* v : {"9.9.9-a/../../../../../x/upd", "..", "", "v9.9.9"}) {
    r.Version = v;
    EXPECT_EQ(Fetch(update::Context::Background(), r, nullptr, in).error().Text(),
              "the release's version is not a plain semantic version")
        << v;
  }
}

}  // namespace
}  // namespace vorn::app::updates
