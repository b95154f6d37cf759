#include "vorn/app/export/webdeps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "vorn/app/export/fixture_test.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

namespace fs = std::filesystem;
using vfs::testing::TempDir;

using testing::ShellOutput;

// Unpacked source packages as scripts/install-deps.sh leaves them (only what the build
// reads besides the sources), and a stand-in Emscripten: its compiler writes each object
// and records every call, fails on a source that says BROKEN, and answers -dumpversion
// from a file the test can change; its archiver concatenates the objects.
struct FakeWebDeps {
  TempDir tmp;
  std::string sources = tmp / "src";
  std::string engine = tmp / "engine";
  std::string cache = tmp / "engine/.cache/web/deps";
  WebToolchain tc{.Emcc = tmp / "bin/emcc", .Emar = tmp / "bin/emar"};

  FakeWebDeps() {
    package("zlib", "1:1.2.13.dfsg-1", {"zlib.h", "zconf.h"});
    package("utf8proc", "2.8.0-1", {"utf8proc.h"});
    package("re2", "20220601+dfsg-1", {"re2/re2.h", "re2/set.h", "re2/stringpiece.h", "re2/filtered_re2.h"});
    package("libspng", "0.7.3-3", {"spng/spng.h"});
    tmp.put("zlib/zconf.h", "");
    tmp.put("bin/version", "3.1.6\n");
    const std::string bin = tmp / "bin";
    const std::string emcc = "#!/bin/sh\necho \"$*\" >> '" + bin + "/calls'\n" +
                             "if [ \"$1\" = -dumpversion ]; then cat '" + bin + "/version'; exit 0; fi\n" +
                             "while [ $# -gt 0 ]; do case $1 in -o) out=$2; shift;; -c) src=$2; shift;; esac; shift; done\n"
                             "if grep -q BROKEN \"$src\" 2>/dev/null; then\n"
                             "  i=1; while [ $i -le 30 ]; do echo \"$src:$i: error: broken line $i\"; i=$((i+1)); done; exit 1\n"
                             "fi\necho \"object of $src\" > \"$out\"\n";
    EXPECT_TRUE(project::WriteFile(tc.Emcc, emcc, 0755));
    EXPECT_TRUE(project::WriteFile(tc.Emar, "#!/bin/sh\nshift; out=$1; shift; cat \"$@\" > \"$out\"\n", 0755));
  }
  void package(const std::string& name, const std::string& version, std::initializer_list<std::string> headers) {
    tmp.put("src/" + name + "/debian/changelog", name + " (" + version + ") unstable; urgency=medium\n\n  * Upload.\n");
    tmp.put("src/" + name + "/debian/copyright", "Licence of " + name + "\n");
    for (const auto& h : headers) tmp.put("src/" + name + "/" + h, "/* " + h + " of " + name + " */\n");
  }
  core::errs::Result<std::string> build() { return BuildWebDeps(tc, engine, {.Sources = sources, .Jobs = 3}); }
  // Compiler and archiver runs so far, -dumpversion left out.
  size_t compiles() const {
    size_t n = 0;
    for (const auto& line : core::strs::Split(tmp.get("bin/calls"), "\n"))
      if (!line.empty() && line != "-dumpversion") ++n;
    return n;
  }
  // What the cache folder holds besides published prefixes' names.
  std::vector<std::string> cacheEntries() const { return fs::exists(cache) ? tmp.list("engine/.cache/web/deps") : std::vector<std::string>{}; }
};

TEST(WebDeps, BuildsThePrefixThatThePlayerBuildFindsThroughPkgConfig) {
  FakeWebDeps f;
  auto prefix = f.build();
  ASSERT_TRUE(prefix) << prefix.error().Text();
  EXPECT_EQ(fs::path(*prefix).parent_path(), fs::path(f.cache));
  for (const char* lib : {"libz.a", "libutf8proc.a", "libre2.a", "libspng.a"})
    EXPECT_GT(fs::file_size(fs::path(*prefix) / "lib" / lib), 0u) << lib;
  // The archive holds each compiled object (the fake archiver concatenates them).
  auto re2 = project::ReadFile(*prefix + "/lib/libre2.a");
  ASSERT_TRUE(re2);
  EXPECT_NE(re2->find("re2/re2/dfa.cc"), std::string::npos);
  EXPECT_NE(re2->find("re2/util/rune.cc"), std::string::npos);
  for (const char* h : {"zlib.h", "zconf.h", "utf8proc.h", "spng.h", "re2/re2.h", "re2/set.h"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(*prefix) / "include" / h)) << h;
  EXPECT_EQ(f.tmp.get("src/re2/debian/copyright"), project::ReadFile(*prefix + "/share/licenses/re2.txt").value_or(""));

  // pkg-config itself reads the files, with the prefix moved elsewhere (they are relocatable).
  const std::string moved = f.tmp / "moved";
  fs::rename(*prefix, moved);
  int status = -1;
  const std::string flags = ShellOutput("PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR='" + moved +
                                             "/lib/pkgconfig' pkg-config --cflags --libs libutf8proc zlib re2 spng",
                                         &status);
  ASSERT_EQ(status, 0) << flags;
  for (const std::string& want : std::vector<std::string>{"-I" + moved + "/lib/pkgconfig/../../include",
                                                          "-L" + moved + "/lib/pkgconfig/../../lib", "-lutf8proc", "-lz", "-lre2", "-lspng",
                                 "-DSPNG_STATIC", "-DUTF8PROC_STATIC"})
    EXPECT_NE(flags.find(want), std::string::npos) << want << " in " << flags;
  EXPECT_EQ(flags.find("-pthread"), std::string::npos) << flags;

  // Nothing of the build is left beside the prefix.
  EXPECT_TRUE(f.cacheEntries().empty()) << core::strs::Join(f.cacheEntries());
}

// The stamp: an unchanged toolchain and sources reuse the prefix without running the
// compiler; a new Emscripten or a new source package version builds a new one; a prefix
// whose stamp is gone (damaged, or left by a build that never finished) is rebuilt.
TEST(WebDeps, BuildsOncePerToolchainAndSourceVersion) {
  struct Case {
    const char* name;
    std::function<void(FakeWebDeps&, const std::string& prefix)> change;
    bool rebuilds;
    bool samePrefix;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](FakeWebDeps&, const std::string&) {}, false, true},
      {"new Emscripten", [](FakeWebDeps& f, const std::string&) { f.tmp.put("bin/version", "3.1.7\n"); }, true, false},
      {"new source version",
       [](FakeWebDeps& f, const std::string&) { f.package("zlib", "1:1.2.13.dfsg-1+deb12u1", {"zlib.h", "zconf.h"}); },
       true, false},
      {"stamp lost", [](FakeWebDeps&, const std::string& p) { fs::remove(p + "/.vorn-web-deps"); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWebDeps f;
    auto first = f.build();
    ASSERT_TRUE(first) << first.error().Text();
    const size_t cold = f.compiles();
    EXPECT_GT(cold, 30u);  // every source of the four
    c.change(f, *first);
    auto second = f.build();
    ASSERT_TRUE(second) << second.error().Text();
    EXPECT_EQ(f.compiles(), c.rebuilds ? 2 * cold : cold);
    EXPECT_EQ(*second == *first, c.samePrefix) << *first << " " << *second;
    EXPECT_TRUE(fs::exists(*second + "/.vorn-web-deps"));
  }
}

// Two exports that build the same libraries at once both get the one published prefix.
TEST(WebDeps, ConcurrentBuildsShareOnePrefix) {
  FakeWebDeps f;
  core::errs::Result<std::string> a, b;
  std::thread other([&] { a = f.build(); });
  b = f.build();
  other.join();
  ASSERT_TRUE(a) << a.error().Text();
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(f.cacheEntries(), std::vector<std::string>{fs::path(*a).filename().string()});
  EXPECT_TRUE(fs::exists(*a + "/lib/libspng.a"));
}

TEST(WebDeps, MissingSourcePackagesAreNamedAndNothingIsBuilt) {
  FakeWebDeps f;
  fs::remove_all(f.sources + "/re2");
  // A folder whose changelog names another package is not taken for the package.
  f.tmp.put("src/libspng/debian/changelog", "libpng1.6 (1.6.39-2) unstable; urgency=medium\n");
  auto r = f.build();
  ASSERT_FALSE(r);
  const std::string text = r.error().Text();
  EXPECT_TRUE(core::errs::Has(r.error(), "web.deps.missing")) << text;
  EXPECT_NE(text.find("re2, libspng"), std::string::npos) << text;
  EXPECT_NE(text.find(f.sources), std::string::npos) << text;
  EXPECT_NE(text.find("scripts/install-deps.sh"), std::string::npos) << text;
  EXPECT_EQ(f.compiles(), 0u);
  EXPECT_TRUE(f.cacheEntries().empty());
}

TEST(WebDeps, AnEmscriptenThatCannotRunIsNamed) {
  FakeWebDeps f;
  f.tc.Emcc = f.tmp / "bin/no-such-emcc";
  auto r = f.build();
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::errs::Has(r.error(), "web.deps.toolchain")) << r.error().Text();
  EXPECT_NE(r.error().Text().find("no-such-emcc"), std::string::npos) << r.error().Text();
}

// A failing compile names the library and carries its log's tail; the prefix is never
// published (an earlier good one stays as it was), the build folder is gone and the
// whole log is kept.
TEST(WebDeps, AFailedBuildPublishesNothingAndShowsItsLogTail) {
  FakeWebDeps f;
  f.tmp.put("src/re2/re2/dfa.cc", "BROKEN\n");
  auto r = f.build();
  ASSERT_FALSE(r);
  const std::string text = r.error().Text();
  EXPECT_TRUE(core::errs::Has(r.error(), "web.deps.build")) << text;
  EXPECT_NE(text.find("web library re2"), std::string::npos) << text;
  EXPECT_NE(text.find("20220601+dfsg-1"), std::string::npos) << text;
  EXPECT_NE(text.find("exit status 1"), std::string::npos) << text;
  EXPECT_NE(text.find("broken line 30"), std::string::npos) << text;
  EXPECT_EQ(text.find("broken line 5\n"), std::string::npos) << "only the tail: " << text;
  EXPECT_EQ(f.cacheEntries(), std::vector<std::string>{"logs"});
  const std::string log = f.tmp.get("engine/.cache/web/deps/logs/re2.log");
  EXPECT_NE(log.find("broken line 1\n"), std::string::npos);
  EXPECT_NE(log.find("-fno-exceptions"), std::string::npos) << log;

  // Mended, it builds; the kept log goes.
  f.tmp.put("src/re2/re2/dfa.cc", "int dfa;\n");
  auto ok = f.build();
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_FALSE(fs::exists(f.cache + "/logs/re2.log"));
}

// A build folder that a killed build left is removed by the next build once it has been
// untouched for an hour; a younger one may belong to a build that is running and stays.
TEST(WebDeps, AbandonedBuildFoldersAreSweptAndRunningOnesKept) {
  FakeWebDeps f;
  f.tmp.put("engine/.cache/web/deps/.build-old111/obj/re2/dfa.o", "half");
  f.tmp.put("engine/.cache/web/deps/.build-new222/obj/re2/dfa.o", "half");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* dir : {"", "/obj", "/obj/re2"}) fs::last_write_time(f.cache + "/.build-old111" + dir, old);
  // Its top folder is old, but a folder inside was written to a moment ago.
  f.tmp.put("engine/.cache/web/deps/.build-new222/obj/re2/nfa.o", "half");
  fs::last_write_time(f.cache + "/.build-new222", old);
  auto prefix = f.build();
  ASSERT_TRUE(prefix) << prefix.error().Text();
  EXPECT_EQ(f.cacheEntries(), (std::vector<std::string>{".build-new222", fs::path(*prefix).filename().string()}));
}

TEST(WebDeps, DebianVersionsGiveTheUpstreamVersion) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"1:1.2.13.dfsg-1", "1.2.13"}, {"20220601+dfsg-1", "20220601"}, {"2.8.0-1", "2.8.0"},
      {"0.7.3-3", "0.7.3"},          {"1.0", "1.0"},                  {"1:2.0-rc1-2", "2.0-rc1"}};
  for (const auto& [debian, upstream] : cases) EXPECT_EQ(webDepsUpstream(debian), upstream) << debian;
}

TEST(WebDeps, LicencesGoIntoTheExportsLicenceList) {
  FakeWebDeps f;
  auto prefix = f.build();
  ASSERT_TRUE(prefix) << prefix.error().Text();
  const std::string out = f.tmp / "out";
  const auto libs = WebDepsLibs(*prefix, out);
  ASSERT_EQ(libs.size(), 4u);
  for (const auto& l : libs) {
    SCOPED_TRACE(l.Name);
    EXPECT_EQ(l.Link, "static");
    ASSERT_EQ(l.License, "licenses/" + l.Name + ".txt");
    EXPECT_NE(f.tmp.get("out/" + l.License).find("Licence of "), std::string::npos);
  }
  // A prefix without its texts still lists the libraries, without a text.
  fs::remove(*prefix + "/share/licenses/zlib.txt");
  const auto again = WebDepsLibs(*prefix, f.tmp / "out2");
  ASSERT_EQ(again.size(), 4u);
  for (const auto& l : again) EXPECT_EQ(l.License.empty(), l.Name == "zlib") << l.Name;
}

// A web export's record lists the libraries linked into its runtime, each with its text.
TEST(WebDeps, AWebExportRecordListsTheLibraries) {
  FakeWebDeps f;
  auto prefix = f.build();
  ASSERT_TRUE(prefix) << prefix.error().Text();
  project::Project p;
  p.Root = f.tmp / "game";
  p.Name = "Dash";
  Options o;
  o.Project = &p;
  o.Engine = f.engine;
  const std::string out = f.tmp / "site";
  job j(o, Target{"js", "wasm"}, "release", out);
  j.report = std::make_shared<Report>();
  j.webDeps = *prefix;
  ASSERT_TRUE(j.exportManifest());
  const std::string record = f.tmp.get("site/export.vntext");
  for (const char* lib : {"zlib", "utf8proc", "re2", "spng"}) {
    EXPECT_NE(record.find("lib \"" + std::string(lib) + "\""), std::string::npos) << lib << " in " << record;
    EXPECT_NE(f.tmp.get("site/licenses/" + std::string(lib) + ".txt").find("Licence of"), std::string::npos) << lib;
  }
}

// The real build: the four libraries from the unpacked Debian sources with Emscripten,
// into the engine tree's own cache (so later runs and exports reuse it), then a program
// that calls each of them, linked through their pkg-config files and run in Node.js.
TEST(WebDeps, RealLibrariesWorkInWebAssembly) {
  if (!core::proc::LookPath("emcc") || !core::proc::LookPath("node") || !core::proc::LookPath("pkg-config"))
    GTEST_SKIP() << "needs emcc, node and pkg-config";
  if (!fs::exists(std::string(WebDepsSources) + "/re2/debian/changelog"))
    GTEST_SKIP() << "needs the source packages of scripts/install-deps.sh in " << WebDepsSources;
  const std::string engine = fs::current_path().string();
  auto prefix = BuildWebDeps(WebToolchain{}, engine);
  ASSERT_TRUE(prefix) << prefix.error().Text();

  TempDir tmp;
  const std::string cmd = "cd '" + tmp.path() + "' && export NODE_PATH=/usr/share/nodejs PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR='" +
                          *prefix + "/lib/pkgconfig' && em++ -std=c++2b -O2 -sENVIRONMENT=node '" + engine +
                          "/testdata/export/web/deps_check.cpp' $(pkg-config --cflags --libs re2 spng zlib libutf8proc) "
                          "-o check.js && node --no-experimental-fetch check.js";
  int status = -1;
  const std::string output = ShellOutput(cmd, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("zlib 1.2.13"), std::string::npos) << output;
  EXPECT_NE(output.find("utf8proc 2.8.0: Caf\xc3\xa9 fi"), std::string::npos) << output;
  EXPECT_NE(output.find("re2: lead vorn"), std::string::npos) << output;
  EXPECT_NE(output.find("spng 0.7.3"), std::string::npos) << output;
  EXPECT_NE(output.find("all libraries work"), std::string::npos) << output;
}

}  // namespace
}  // namespace vorn::app::exporter
