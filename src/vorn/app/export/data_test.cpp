/*
 * Runs the data, manifest and publishing steps of an export job directly, with no toolchain check
 * and no player build, and reads back what they leave in a temporary folder. A test first fills an
 * asset index and an in-memory map of artifact bytes, then runs a step against them. The last test
 * chains the steps in a forked child and kills it at varied moments.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter {
namespace {

using vfs::testing::TempDir;

struct DataFixture {
  TempDir tmp;
  project::Project p;
  std::shared_ptr<Snapshot> snap = std::make_shared<Snapshot>();
  std::shared_ptr<vfs::memfs::Files> files = std::make_shared<vfs::memfs::Files>();

  DataFixture() {
    p.Root = tmp / "proj";
    p.Name = "Dash";
    p.Module = "dash";
    p.MainScene = {1, 1};
  }
  void file(const std::string& name, std::string_view bytes) { (*files)[name] = vfs::Bytes(bytes.begin(), bytes.end()); }
  // Does not check that the artifacts have bytes, so a test can name one that file() never stored.
  // The lo part alone tells the identifiers apart.
  void entry(uint64_t lo, std::string name, std::string kind, std::vector<std::pair<std::string, std::string>> arts,
             bool missing = false, std::string error = {}) {
    asset::Entry e;
    e.ID = {9, lo};
    e.Name = std::move(name);
    e.Kind = std::move(kind);
    e.Source = e.Name + ".src";
    e.Missing = missing;
    e.Error = std::move(error);
    for (auto& [kind2, path] : arts) e.Artifacts.push_back({.Kind = kind2, .Path = "cache://" + path});
    snap->idx.Put(e);
  }
  // A release job into out for the manifest and publishing steps: the engine tree named,
  // the binary taken as built.
  std::unique_ptr<job> releaseJob(const std::string& out) {
    Options o;
    o.Project = &p;
    o.Snapshot = snap;
    o.Engine = tmp / "engine";
    auto j = std::make_unique<job>(o, Target{"linux", "amd64"}, "release", out);
    // The constructor makes no report, so a job driven by hand needs one before a step fills it
    // in. A test that runs data() on this job mounts the cache itself.
    j->report = std::make_shared<Report>();
    j->report->Binary = "dash";
    return j;
  }
  // Runs the data step into out with the profile; the job's report.
  std::shared_ptr<Report> run(const std::string& out, std::string profile = "development") {
    snap->files = std::make_shared<vfs::VFS>();
    EXPECT_TRUE(snap->files->Mount({.Scheme = "cache", .ReadOnly = true, .Source = std::make_shared<vfs::memfs::Source>(files)}));
    Options o;
    o.Project = &p;
    o.Snapshot = snap;
    // No prepareOut here, so the job's out is still the folder it was given and the files land
    // there directly, not in a staging folder.
    job j(o, {"linux", "amd64"}, profile, out);
    j.report = std::make_shared<Report>();
    auto ok = j.data();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Text());
    return j.report;
  }
};

TEST(ExportData, StoresEachArtifactOnceByContentAndKind) {
  DataFixture f;
  f.file("a", "same");
  f.file("b", "same");
  f.file("c", "other!");
  // The bytes of gone and bad can be read, so it is the missing flag and the import error that
  // keep them out of the export.
  f.file("gone", "x");
  f.file("bad", "y");
  f.file("preset", R"(scene version=1 { node "a" { } })");
  f.entry(1, "zeta", "texture", {{"texture", "a"}});
  f.entry(2, "alpha", "texture", {{"texture", "b"}, {"meta", "b"}});
  f.entry(3, "beta", "sound", {{"sound", "c"}});
  f.entry(4, "gone", "texture", {{"texture", "gone"}}, true);
  f.entry(5, "bad", "texture", {{"texture", "bad"}}, false, "import failed");
  f.entry(6, "preset", "preset", {{"preset", "preset"}});
  const std::string out = f.tmp / "out";
  auto r = f.run(out);

  // "same" as a texture (twice) and as meta, "other!" as a sound.
  EXPECT_EQ(f.tmp.list("out/data/artifacts").size(), 3u);
  // Counts uses, not files: one for zeta, two for alpha and one for beta make 4, while 3 files are
  // stored.
  EXPECT_EQ(r->Artifacts, 4);
  ASSERT_TRUE(r->Data);
  ASSERT_EQ(r->Data->size(), 3u);
  EXPECT_EQ((*r->Data)[0].Kind, "sound");  // largest first
  EXPECT_EQ((*r->Data)[1].Kind, "meta");   // ties by kind
  EXPECT_EQ((*r->Data)[2].Kind, "texture");
  EXPECT_EQ((*r->Data)[2].Count, 2);
  EXPECT_EQ((*r->Data)[2].Bytes, 4);
  const std::string manifest = f.tmp.get("out/data/manifest.vntext");
  EXPECT_EQ(r->DataSize, int64_t(manifest.size()) + 4 + 4 + 6);
  EXPECT_EQ(r->Hash.size(), 64u);

  // The index block is the last block of the manifest.
  auto doc = format::vntext::Parse(manifest, "manifest.vntext");
  ASSERT_TRUE(doc) << manifest;
  auto parsed = asset::ReadIndex(format::vntext::Write(doc->Blocks.back()), "index");
  ASSERT_TRUE(parsed) << parsed.error().Text();
  auto entries = parsed->Entries();
  ASSERT_EQ(entries.size(), 3u);  // no missing, failed or particle-less preset
  // Sorted by name, although the identifiers run 2, 3, 1 in this order.
  EXPECT_EQ(entries[0]->Name, "alpha");
  EXPECT_EQ(entries[1]->Name, "beta");
  EXPECT_EQ(entries[2]->Name, "zeta");
  EXPECT_EQ(entries[0]->Artifacts[0].Path, entries[2]->Artifacts[0].Path);
  EXPECT_TRUE(entries[0]->Artifacts[0].Path.starts_with("data://artifacts/"));
  EXPECT_TRUE(entries[0]->Artifacts[0].Path.ends_with(".texture"));
  EXPECT_EQ(entries[0]->Artifacts[0].Hash.size(), 16u);
}

TEST(ExportData, EqualProjectsGiveEqualHashesWhateverTheIndexOrder) {
  DataFixture a, b;
  for (auto* f : {&a, &b}) {
    f->file("x", "x");
    f->file("y", "y");
  }
  // Two assets of one name: the identifier decides their place.
  a.entry(1, "dup", "texture", {{"texture", "x"}});
  a.entry(2, "dup", "texture", {{"texture", "y"}});
  b.entry(2, "dup", "texture", {{"texture", "y"}});
  b.entry(1, "dup", "texture", {{"texture", "x"}});
  auto ra = a.run(a.tmp / "out");
  auto rb = b.run(b.tmp / "out");
  EXPECT_EQ(ra->Hash, rb->Hash);
  EXPECT_EQ(a.tmp.get("out/data/manifest.vntext"), b.tmp.get("out/data/manifest.vntext"));
  // Same name and same length, so the content is the one thing that can change the hash.
  a.file("y", "Y");
  EXPECT_NE(a.run(a.tmp / "out2")->Hash, ra->Hash);
}

TEST(ExportData, ReleaseTurnsTheDebugToolsOff) {
  DataFixture f;
  auto manifestOf = [&](const char* out, const char* profile) {
    f.run(f.tmp / out, profile);
    return f.tmp.get(std::string(out) + "/data/manifest.vntext");
  };
  auto noDebug = manifestOf("a", "release");
  EXPECT_NE(noDebug.find("debug {\n      enabled=false"), std::string::npos) << noDebug;
  auto block = std::make_shared<format::vntext::Node>(*format::vntext::Parse("debug {\n  enabled=true\n  x=1\n}\n", "d"));
  // The project shares this node with block, so an edit in place by the release run would show
  // below, where the later development run must still find enabled=true.
  f.p.Extra.push_back(block);
  auto on = manifestOf("b", "release");
  EXPECT_NE(on.find("enabled=false"), std::string::npos) << on;
  EXPECT_EQ(on.find("enabled=true"), std::string::npos);
  EXPECT_NE(manifestOf("c", "development").find("enabled=true"), std::string::npos);
  EXPECT_NE(block->Fields[0].Value, format::vntext::Bool(false));  // the project is not changed
}

TEST(ExportData, AnUnreadableArtifactStopsTheStep) {
  DataFixture f;
  f.entry(1, "a", "texture", {{"texture", "absent"}});
  // An empty VFS: nothing is mounted for cache, so reading the artifact fails. run() would not do
  // here, as it mounts the cache and expects success.
  f.snap->files = std::make_shared<vfs::VFS>();
  Options o;
  o.Project = &f.p;
  o.Snapshot = f.snap;
  job j(o, {"linux", "amd64"}, "development", f.tmp / "out");
  j.report = std::make_shared<Report>();
  auto ok = j.data();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Code(), "asset.load_failed");
  EXPECT_EQ(ok.error().Msg(), "cannot read an artifact");
  EXPECT_FALSE(project::Exists(f.tmp / "out/data/manifest.vntext"));
}

TEST(ExportManifest, WrittenLastAndEndsThePartialMark) {
  DataFixture f;
  const std::string out = f.tmp / "out";
  f.tmp.put("out/" + std::string(PartialMarker), "");
  const auto j = f.releaseJob(out);
  ASSERT_TRUE(j->exportManifest());
  const std::string text = f.tmp.get("out/export.vntext");
  EXPECT_TRUE(text.starts_with("export version=1 {\n  engine=")) << text;
  EXPECT_NE(text.find("gameVersion=\"0.0.0\""), std::string::npos);
  EXPECT_EQ(text.find("binaryGzip"), std::string::npos);
  EXPECT_NE(text.find("lib \"SDL2\""), std::string::npos);
  EXPECT_FALSE(project::Exists(out + "/" + std::string(PartialMarker)));
}

// The output folder's steps of an export (made ready, data, manifest, put in place) in a
// child that repeats them until it is killed, at many points: each kill leaves the
// previous export or the new one whole in the output folder, and the next export
// succeeds and leaves no staging folder behind.
TEST(ExportManifest, AKilledExportLeavesTheOldOrTheNewExportWhole) {
  DataFixture f;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "art" + std::to_string(i);
    // The letter repeats after 26 files but the length does not: files 0 and 26 are both all 'a',
    // with 4096 and 4122 bytes. All 40 contents differ, so none are merged and whole() can expect
    // 40 stored files.
    f.file(name, std::string(4096 + i, char('a' + i % 26)));
    f.entry(uint64_t(i + 1), name, "texture", {{"texture", name}});
  }
  f.snap->files = std::make_shared<vfs::VFS>();
  ASSERT_TRUE(f.snap->files->Mount({.Scheme = "cache", .ReadOnly = true, .Source = std::make_shared<vfs::memfs::Source>(f.files)}));
  const std::string out = f.tmp / "exports/out";
  // prepareOut points the job at a staging folder, so data and the manifest are written there and
  // publish moves them into place. The job is destroyed on return, which closes its staging lock
  // before the parent forks.
  const auto exportOnce = [&]() -> core::errs::Status {
    const auto j = f.releaseJob(out);
    if (auto ok = j->prepareOut(); !ok) return ok;
    if (auto ok = j->data(); !ok) return ok;
    if (auto ok = j->exportManifest(); !ok) return ok;
    return j->publish();
  };
  // Whole: the manifest, no partial mark, every artifact.
  const auto whole = [&] {
    return project::Exists(out + "/export.vntext") && !project::Exists(out + "/" + std::string(PartialMarker)) &&
           project::Exists(out + "/data/manifest.vntext") && f.tmp.list("exports/out/data/artifacts").size() == 40u;
  };
  // A first export before any kill, so there is a previous one to fall back on and the child's
  // publish takes the path that exchanges two folders.
  ASSERT_TRUE(exportOnce());
  ASSERT_TRUE(whole());
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must not run on into the parent's test. It ends by the kill or, when an export
      // fails, by _exit(3), which shows below as not signaled.
      for (;;)
        if (!exportOnce()) ::_exit(3);
    }
    // * and % run left to right, so the wait is 500 plus the remainder of trial * 397: 500 for
    // trial 0, 20350 for trial 50, and 747 for trial 51, where 20247 wraps to 247.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + trial * 397 % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child's exports failed";
    EXPECT_TRUE(whole()) << "the kill left the output folder torn";
    // The kernel dropped the child's folder locks with the process, so this export can lock a
    // leftover staging folder, judge it stale and remove it.
    ASSERT_TRUE(exportOnce());
    EXPECT_TRUE(whole());
    EXPECT_EQ(f.tmp.list("exports"), std::vector<std::string>{"out"}) << "a staging folder was left";
  }
}

}  // namespace
}  // namespace vorn::app::exporter
