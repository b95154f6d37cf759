#include "vorn/asset/pipeline/pipeline.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <thread>

#include "vorn/asset/pipeline/fixture_test.hpp"

namespace vorn::asset::pipeline::pipetest {
namespace {

namespace fs = std::filesystem;

TEST(PipelineRegistry, RefusesBadRegistrations) {
  struct named : TextImporter {
    named(std::string id, std::vector<std::string> exts) : id(std::move(id)), exts(std::move(exts)) {}
    std::string ID() const override { return id; }
    std::vector<std::string> Extensions() const override { return exts; }
    std::string id;
    std::vector<std::string> exts;
  };
  auto reg = NewImporterRegistry();
  ASSERT_TRUE(reg->Register(std::make_shared<named>("texture", std::vector<std::string>{".png"})));
  struct refusal {
    std::string id;
    std::vector<std::string> exts;
    std::string text;
  };
  for (const auto& c : std::vector<refusal>{
           {"", {".x"}, "asset.bad_importer: importer needs an id"},
           {"texture", {".y"}, "asset.bad_importer: importer id is already registered importer=texture"},
           {"other", {".PNG"}, "asset.bad_importer: extension is already claimed ext=.png importer=other other=texture"},
       }) {
    auto ok = reg->Register(std::make_shared<named>(c.id, c.exts));
    ASSERT_FALSE(ok) << c.id;
    EXPECT_EQ(ok.error().Text(), c.text);
  }
  EXPECT_EQ(reg->ForPath("assets/hero.PNG")->ID(), "texture");
  EXPECT_EQ(reg->ForPath("assets/v1.2/readme"), nullptr);
  EXPECT_EQ(ExtOf("a/B.PnG"), ".png");
}

TEST(PipelineNames, DerivedIDsNamesAndExtensions) {
  // The same on every machine: SHA-256 over the namespace and the name.
  EXPECT_EQ(DerivedID("assets/hero.png").String(), "50495a7ac03c4ebe73b96b3d041d9d43");
  EXPECT_EQ(GroupID("scripts").String(), "05dabceb240efd6764248837fc77b0e1");
  EXPECT_EQ(AssetName("assets/ui/button.png"), "assets/ui/button");
  EXPECT_EQ(AssetName("assets/v1.2/readme"), "assets/v1.2/readme");
  EXPECT_EQ(ArtifactExt("atlaspage"), ".vntex");
  EXPECT_EQ(ArtifactExt("shader"), ".bin");
}

TEST(Pipeline, ScanWritesMetaAndImportSkipsUnchanged) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  p.dir.put("scenes/b.txt", "beta dep assets/a.txt");
  p.dir.put("assets/.hidden/c.txt", "never");
  p.dir.put("assets/readme.md", "not an asset");
  auto pl = p.Open();
  ASSERT_TRUE(pl);
  EXPECT_TRUE(p.Exists(".vorn/cache/artifacts"));
  EXPECT_TRUE(p.Exists(".vorn/cache/index.lock"));
  EXPECT_TRUE(p.logs.lines->empty());  // a missing index is no news

  auto sc = pl->Scan();
  ASSERT_TRUE(sc);
  ASSERT_EQ(sc->Added.size(), 2u);
  SourceMeta m = p.Meta("assets/a.txt");
  EXPECT_EQ(m.Importer, "text");
  EXPECT_EQ(m.Version, 1);
  EXPECT_EQ(m.Settings.String("mode", ""), "plain");
  EXPECT_EQ(pl->Lookup("assets/a.txt"), std::make_pair(m.ID, true));
  EXPECT_FALSE(p.Exists("assets/.hidden/c.txt.meta"));
  EXPECT_FALSE(p.Exists("assets/readme.md.meta"));

  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Imported.size(), 2u);
  EXPECT_TRUE(b->Failed.empty());
  EXPECT_TRUE(p.Exists(".vorn/cache/artifacts/" + m.ID.String() + ".vndata"));
  auto e = pl->Index()->Lookup(m.ID);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Name, "assets/a");
  EXPECT_EQ(e->Artifacts[0].Path, "cache://artifacts/" + m.ID.String() + ".vndata");
  EXPECT_EQ(e->Artifacts[0].Hash.size(), 16u);
  EXPECT_EQ(e->Artifacts[0].Size, 5);
  auto bID = pl->Lookup("scenes/b.txt").first;
  EXPECT_EQ(pl->Dependents(m.ID), std::vector<AssetID>{bID});

  // Unchanged: nothing imported, the revision stays.
  uint64_t rev = pl->Revision();
  int calls = p.text->calls;
  auto again = pl->ImportAll();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
  EXPECT_EQ(pl->Revision(), rev);
  EXPECT_EQ(p.text->calls, calls);

  // A changed dependency reimports its dependent through the key.
  p.dir.put("assets/a.txt", "alpha2");
  auto changed = pl->ImportAll();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->Imported.size(), 2u);
  pl->Close();
  EXPECT_FALSE(p.Exists(".vorn/cache/index.lock"));

  // After reopening nothing imports again: the keys survived with the index, and no
  // artifact is rewritten.
  const std::string artifact = p.dir / (".vorn/cache/artifacts/" + m.ID.String() + ".vndata");
  const auto written = std::filesystem::last_write_time(artifact);
  calls = p.text->calls;
  auto pl2 = p.Open();
  EXPECT_EQ(pl2->Index()->Len(), 2u);
  ASSERT_TRUE(pl2->Scan());
  auto reopened = pl2->ImportAll();
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->Empty());
  EXPECT_EQ(p.text->calls, calls);
  EXPECT_EQ(std::filesystem::last_write_time(artifact), written);
  pl2->Close();

  // A key is trusted only while its artifact is there (the same bytes come back, so
  // the dependent stays); a source changed between processes imports.
  std::filesystem::remove(artifact);
  auto pl3 = p.Open();
  ASSERT_TRUE(pl3->Scan());
  auto lost = pl3->ImportAll();
  ASSERT_TRUE(lost);
  ASSERT_EQ(lost->Imported.size(), 1u);
  EXPECT_EQ(lost->Imported[0].ID, m.ID);
  EXPECT_TRUE(std::filesystem::exists(artifact));
  pl3->Close();
  p.dir.put("scenes/b.txt", "beta changed dep assets/a.txt");
  auto pl4 = p.Open();
  ASSERT_TRUE(pl4->Scan());
  auto one = pl4->ImportAll();
  ASSERT_TRUE(one);
  ASSERT_EQ(one->Imported.size(), 1u);
  EXPECT_EQ(one->Imported[0].ID, bID);
  pl4->Close();
}

// A process that opens the project with fewer importers (a read-only tool) leaves the
// entries and import keys of the kinds it does not import as they were: the next process
// with every importer imports nothing, and the entries are no metadata problem meanwhile.
TEST(Pipeline, APipelineWithFewerImportersKeepsTheOthersKeys) {
  class binImporter final : public TextImporter {
   public:
    std::vector<std::string> Extensions() const override { return {".bin"}; }
    std::string ID() const override { return "bin"; }
  };
  Project p;
  auto bin = std::make_shared<binImporter>();
  ASSERT_TRUE(p.reg->Register(bin));
  p.dir.put("assets/a.txt", "alpha");
  p.dir.put("assets/b.bin", "beta");
  auto full = p.Open();
  ASSERT_TRUE(full->Scan());
  auto first = full->ImportAll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Imported.size(), 2u);
  full->Close();

  auto fewer = NewImporterRegistry();
  ASSERT_TRUE(fewer->Register(p.text));
  auto few = pipeline::Open(&p.proj, fewer, p.logs.logger, {});
  ASSERT_TRUE(few) << few.error().Text();
  ASSERT_TRUE((*few)->Scan());
  auto none = (*few)->ImportAll();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Empty());
  EXPECT_TRUE((*few)->MetaIssues().first.empty());
  (*few)->Close();

  const int calls = bin->calls;
  auto again = p.Open();
  ASSERT_TRUE(again->Scan());
  auto nothing = again->ImportAll();
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->Empty()) << nothing->Imported.size() << " imported again";
  EXPECT_EQ(bin->calls, calls);
  again->Close();
}

TEST(Pipeline, FailuresRetriesAndSubAssets) {
  Project p;
  const std::string sub1 = "00000000000000000000000000000011", sub2 = "00000000000000000000000000000022";
  p.dir.put("assets/bad.txt", "fail now");
  p.dir.put("assets/empty.txt", "");
  p.dir.put("assets/sheet.txt", "sub idle " + sub1 + " sub run " + sub2);
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  auto bad = pl->Lookup("assets/bad.txt").first;
  ASSERT_EQ(b->Failed.count(bad), 1u);
  EXPECT_EQ(b->Failed[bad].Text(), "asset.import_failed: bad text");
  EXPECT_TRUE(p.logs.Has("ERROR import failed"));
  // An empty source that holds still is a failure, reported, not a write to wait for.
  auto empty = pl->Lookup("assets/empty.txt").first;
  ASSERT_EQ(b->Failed.count(empty), 1u);
  EXPECT_EQ(b->Failed[empty].Code(), "asset.import_failed");
  EXPECT_EQ(b->Failed[empty].Msg(), "the asset source is empty");
  EXPECT_TRUE(b->Retry.empty());
  auto infos = pl->Assets();
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].Path, "assets/bad.txt");
  EXPECT_EQ(infos[0].Error, "asset.import_failed: bad text");

  auto idle = *core::ids::ParseAssetID(sub1), run = *core::ids::ParseAssetID(sub2);
  EXPECT_EQ(pl->Lookup("assets/sheet.txt#idle"), std::make_pair(idle, true));
  EXPECT_FALSE(pl->Lookup("assets/sheet.txt#").second);
  EXPECT_EQ(pl->PathOf(run), std::make_pair(std::string("assets/sheet.txt#run"), true));
  auto e = pl->Index()->Lookup(run);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Name, "assets/sheet/run");
  EXPECT_EQ(e->Deps.front(), pl->Lookup("assets/sheet.txt").first);

  // A sub-asset the import no longer reports is removed from the index.
  p.dir.put("assets/sheet.txt", "sub idle " + sub1);
  auto b2 = pl->ImportAll();
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->Removed, std::vector<AssetID>{run});
  EXPECT_FALSE(pl->Index()->Lookup(run));
  EXPECT_TRUE(pl->Grave(run));

  // A vanished source is flagged missing and reported removed, its subs first.
  fs::remove(p.dir / "assets/sheet.txt");
  auto sheet = pl->Lookup("assets/sheet.txt").first;
  auto sc = pl->Scan();
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->Removed, (std::vector<AssetID>{idle, sheet}));
  EXPECT_TRUE(pl->Index()->Lookup(sheet)->Missing);
  EXPECT_TRUE(p.logs.Has("WARN asset source disappeared"));
  pl->Close();
}

// Sub-assets an importer derives (not listed in the .meta, as the frames of a pixel-art
// document) belong to their source in the next process too, while its import is skipped
// for an unchanged key: they are found by path, are no metadata problem, and go when a
// later import no longer makes them.
TEST(Pipeline, DerivedSubAssetsStayTheirSourcesAcrossProcesses) {
  Project p;
  const std::string sub1 = "00000000000000000000000000000011", sub2 = "00000000000000000000000000000022";
  p.dir.put("assets/sheet.txt", "sub idle " + sub1 + " sub run " + sub2);
  {
    auto pl = p.Open();
    ASSERT_TRUE(pl->Scan());
    ASSERT_TRUE(pl->ImportAll());
    pl->Close();
  }
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  const int calls = p.text->calls;
  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  EXPECT_EQ(p.text->calls, calls) << "the unchanged source was imported again";
  std::vector<std::string> issues;
  for (const auto& i : pl->MetaIssues().first) issues.push_back(i.Code() + " " + i.Message());
  EXPECT_EQ(issues, std::vector<std::string>{});
  const auto run = *core::ids::ParseAssetID(sub2);
  EXPECT_EQ(pl->Lookup("assets/sheet.txt#run"), std::make_pair(run, true));
  EXPECT_EQ(pl->PathOf(run), std::make_pair(std::string("assets/sheet.txt#run"), true));

  p.dir.put("assets/sheet.txt", "sub idle " + sub1);
  auto b2 = pl->ImportAll();
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->Removed, std::vector<AssetID>{run});
  EXPECT_FALSE(pl->Index()->Lookup(run));
  pl->Close();
}

TEST(Pipeline, SecondOpenIsSharedAndWritesNothing) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  auto owner = p.Open();
  auto shared = p.Open();
  ASSERT_TRUE(owner && shared);
  EXPECT_FALSE(owner->Shared());
  EXPECT_TRUE(shared->Shared());
  EXPECT_TRUE(p.logs.Has("WARN another process holds the asset index, .meta files and the index are read-only here"));
  shared->SetMetaMode(MetaMode::Write);  // ignored while shared
  ASSERT_TRUE(shared->Scan());
  EXPECT_FALSE(p.Exists("assets/a.txt.meta"));
  EXPECT_EQ(shared->Lookup("assets/a.txt").first, DerivedID("assets/a.txt"));
  auto issues = shared->MetaIssues().first;
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Code(), "META001");
  shared->Close();
  EXPECT_FALSE(p.Exists(".vorn/cache/index.vntext"));
  EXPECT_TRUE(p.Exists(".vorn/cache/index.lock"));  // still the owner's
  owner->Close();

  // With ExpectShared the same notice is a debug line.
  Project q;
  auto o = q.Open();
  auto s = q.Open(Options{.ExpectShared = true, .Held = nullptr});
  EXPECT_TRUE(q.logs.Has("DEBUG another process holds the asset index, .meta files and the index are read-only here"));
  s->Close();
  o->Close();
}

TEST(Pipeline, OpenRefusals) {
  Project p;
  auto none = pipeline::Open(nullptr, p.reg, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "asset.no_project: pipeline needs a project");

  p.dir.put(".vorn/cache/index.vntext", "index version=1 { broken");
  auto pl = p.Open();
  EXPECT_TRUE(p.logs.Has("WARN asset index is unreadable, rebuilding"));
  EXPECT_EQ(pl->Index()->Len(), 0u);
  pl->Close();

  fs::create_directories(p.dir / ".vorn/source-transactions/active");
  auto pending = pipeline::Open(&p.proj, p.reg, nullptr);
  ASSERT_FALSE(pending);
  EXPECT_TRUE(pending.error().Text().starts_with("a pending or interrupted source transaction needs attention"));
  EXPECT_FALSE(p.Exists(".vorn/cache/index.lock"));  // released again
}

TEST(PipelineLock, StaleLocksAndTheirOwners) {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string me = std::to_string(::getpid());
  struct lockCase {
    std::string content;
    bool owned;
  };
  // pid 2^22+1 is above the kernel's pid limit: no such process.
  for (const auto& c : std::vector<lockCase>{
           {"4194305\n" + std::string(host) + "\n", true},
           // Found while this process holds the guard: its writer no longer owns it.
           {me + "\n" + host + "\n", true},
           {"4194305\nsome-other-host\n", false},
           {"abc\n" + std::string(host) + "\n", false},
           {"0\n" + std::string(host) + "\n", false},
           {"-5\n" + std::string(host) + "\n", false},
       }) {
    vfs::testing::TempDir d;
    d.put("index.lock", c.content);
    auto [release, owned] = AcquireIndexLock(d.path());
    EXPECT_EQ(owned, c.owned) << c.content;
    std::ifstream f(d / "index.lock");
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.owned ? me + "\n" + host + "\n" : c.content);
    release();
    release();  // harmless
    EXPECT_EQ(fs::exists(d / "index.lock"), !c.owned) << c.content;
  }

  vfs::testing::TempDir d;
  fs::create_symlink(d / "elsewhere", d / "index.guard");
  EXPECT_FALSE(AcquireIndexLock(d.path()).second);
}

// A lock whose owner line cannot be written (here: no file may grow) is not left behind
// to make every later open read-only.
TEST(PipelineLock, UnwritableLockIsRemoved) {
  vfs::testing::TempDir d;
  const std::string dir = d.path();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct ::rlimit none {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    auto [release, owned] = AcquireIndexLock(dir);
    release();
    ::_exit(owned ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(d / "index.lock"));
  auto [release, owned] = AcquireIndexLock(dir);
  EXPECT_TRUE(owned);
  release();
}

// The advice of a refused lock names the lock file and what to do for each kind of owner.
TEST(PipelineLock, AdviceNamesTheFileAndTheWayOut) {
  struct adviceCase {
    const char* content;  // null: no lock file
    std::vector<std::string> says;
  };
  for (const auto& c : std::vector<adviceCase>{
           {"", {"index.lock names no owner", "delete it"}},
           {"\n", {"names no owner"}},
           {"1234\nbuildhost\n", {"index.lock is held by process 1234 on buildhost", "delete the lock file"}},
       }) {
    vfs::testing::TempDir d;
    d.put("index.lock", c.content);
    const std::string advice = LockAdvice(d.path());
    EXPECT_NE(advice.find(d.path() + "/index.lock"), std::string::npos) << advice;
    for (const auto& part : c.says) EXPECT_NE(advice.find(part), std::string::npos) << advice;
  }
  vfs::testing::TempDir d;
  EXPECT_EQ(LockAdvice(d / "missing"), "the cache folder " + (d / "missing") + " cannot be written");
}

// Temporary files of writers killed before their rename go at the next open that takes
// the lock; a shared open, which cannot know whether the owner is still writing, keeps them.
TEST(Pipeline, OpenRemovesTemporaryFilesOfDeadWriters) {
  Project p;
  p.dir.put(".vorn/cache/artifacts/.vorn-123.tmp", std::string(4096, 'x'));
  p.dir.put(".vorn/cache/artifacts/ab/.vorn-4.tmp", "x");
  p.dir.put(".vorn/cache/.vorn-idx1.tmp", "x");
  p.dir.put(".vorn/cache/artifacts/ab/kept.vnscene", "x");
  p.dir.put(".vorn/cache/artifacts/.vorn-.tmp.keep", "x");
  auto owner = p.Open();
  EXPECT_FALSE(p.Exists(".vorn/cache/artifacts/.vorn-123.tmp"));
  EXPECT_FALSE(p.Exists(".vorn/cache/artifacts/ab/.vorn-4.tmp"));
  EXPECT_FALSE(p.Exists(".vorn/cache/.vorn-idx1.tmp"));
  EXPECT_TRUE(p.Exists(".vorn/cache/artifacts/ab/kept.vnscene"));
  EXPECT_TRUE(p.Exists(".vorn/cache/artifacts/.vorn-.tmp.keep"));

  p.dir.put(".vorn/cache/artifacts/.vorn-9.tmp", "being written");
  auto shared = p.Open();
  EXPECT_TRUE(shared->Shared());
  EXPECT_TRUE(p.Exists(".vorn/cache/artifacts/.vorn-9.tmp"));
  shared->Close();
  owner->Close();
}

// Writers of sources (the editor, the command kit, transactions) killed between writing
// and renaming leave ".vorn-*.tmp" files in the user's folders: the next scan removes
// those that no live writer holds.
TEST(Pipeline, ScanRemovesWhatDeadWritersLeftInSourceFolders) {
  Project p;
  p.dir.put("assets/.vorn-0f1e2d3c.tmp", "half a scene");
  p.dir.put("scenes/deep/.vorn-x1.tmp", "half a script");
  p.dir.put("assets/.vorn-now.tmp", "being written");
  p.dir.put("assets/.vorn-keep.txt", "not a temporary name");
  for (const char* rel : {"assets/.vorn-0f1e2d3c.tmp", "scenes/deep/.vorn-x1.tmp", "assets/.vorn-keep.txt"})
    vfs::testing::WrittenAgo(p.dir / rel, 600);
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  EXPECT_FALSE(p.Exists("assets/.vorn-0f1e2d3c.tmp"));
  EXPECT_FALSE(p.Exists("scenes/deep/.vorn-x1.tmp"));
  EXPECT_TRUE(p.Exists("assets/.vorn-now.tmp")) << "written a moment ago: its writer may be about to hold it";
  EXPECT_TRUE(p.Exists("assets/.vorn-keep.txt"));
  pl->Close();
}

TEST(PipelineMeta, DuplicatesOrphansAndRepair) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  {
    auto pl = p.Open();
    ASSERT_TRUE(pl->Scan());
    ASSERT_TRUE(pl->ImportAll());
    pl->Close();
  }
  // A copy of a.txt with its .meta, and a stray .meta beside nothing.
  p.dir.put("assets/0copy.txt", "alpha");
  fs::copy_file(p.dir / "assets/a.txt.meta", p.dir / "assets/0copy.txt.meta");
  p.dir.put("assets/gone.txt.meta", p.Read("assets/a.txt.meta"));
  p.dir.put("assets/notes.md", "x");
  p.dir.put("assets/notes.md.meta", "anything");  // beside a file no importer claims: no issue
  const AssetID shared = p.Meta("assets/a.txt").ID;

  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  // The index names a.txt as the id's source: a.txt keeps it although the copy came first.
  EXPECT_EQ(pl->Lookup("assets/a.txt").first, shared);
  EXPECT_EQ(pl->Lookup("assets/0copy.txt").first, DerivedID("assets/0copy.txt"));
  auto [issues, rev] = pl->MetaIssues();
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].Code(), "META002");
  EXPECT_EQ(issues[0].Path, "assets/gone.txt.meta");
  EXPECT_EQ(issues[0].Action(), "delete assets/gone.txt.meta");
  EXPECT_EQ(issues[1].Code(), "META003");
  EXPECT_EQ(issues[1].Message(),
            "assets/0copy.txt uses the same asset id as assets/a.txt, it was probably copied together with its .meta");
  ASSERT_TRUE(pl->Scan());
  EXPECT_EQ(pl->MetaIssues().second, rev);  // the same problems: no new revision

  auto [fixed, err] = pl->Repair(issues);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(fixed, 2);
  EXPECT_FALSE(p.Exists("assets/gone.txt.meta"));
  EXPECT_EQ(p.Meta("assets/0copy.txt").ID, DerivedID("assets/0copy.txt"));
  EXPECT_TRUE(pl->MetaIssues().first.empty());
  // Repairing again passes over what is already fixed.
  EXPECT_EQ(pl->Repair(issues).Value, 1);  // only the orphan, which is gone already
  pl->Close();
}

// Repair takes its issues from the caller: an orphan path must not reach outside the
// project or remove anything but a .meta file.
TEST(PipelineMeta, RepairRemovesOnlyMetaFilesInsideTheProject) {
  Project p;
  p.dir.put("outside.meta", "x");
  p.dir.put("game/assets/a.txt", "alpha");
  p.proj.Root = p.dir / "game";
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  const std::vector<std::string> paths{"../outside.meta", p.dir / "outside.meta", "assets/../../outside.meta",
                                       "assets/a.txt"};
  for (const auto& path : paths) {
    auto [fixed, err] = pl->Repair({MetaIssue{.Kind = MetaOrphan, .Path = path, .Other = "", .ID = {}}});
    EXPECT_EQ(fixed, 0) << path;
    EXPECT_TRUE(err) << path;
  }
  EXPECT_TRUE(p.Exists("outside.meta"));
  EXPECT_TRUE(p.Exists("game/assets/a.txt"));
  pl->Close();
}

// A .meta that cannot be written whole (here: no file may grow) is not left truncated
// beside its source, where every later scan would fail to read it.
TEST(PipelineMeta, UnwritableNewMetaIsNotLeftBehind) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct ::rlimit none {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    auto pl = pipeline::Open(&p.proj, p.reg, nullptr, Options{.ExpectShared = false, .Held = [] {}});
    if (!pl || !(*pl)->Scan()) ::_exit(3);
    const bool derived = (*pl)->Lookup("assets/a.txt").first == DerivedID("assets/a.txt");
    ::_exit(derived ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(p.Exists("assets/a.txt.meta"));
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  EXPECT_TRUE(pl->Lookup("assets/a.txt").second);
  pl->Close();
}

TEST(PipelineMeta, AuditWritesOnlyWhenAsked) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  auto report = Audit(p.proj, p.reg, MetaMode::Audit);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->size(), 1u);
  EXPECT_EQ((*report)[0].Message(), "assets/a.txt has no .meta file; its asset id exists only in memory");
  EXPECT_EQ((*report)[0].Action(), "create assets/a.txt.meta");
  EXPECT_FALSE(p.Exists("assets/a.txt.meta"));
  EXPECT_FALSE(p.Exists(".vorn/cache/index.lock"));

  auto written = Audit(p.proj, p.reg, MetaMode::Write);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->empty());
  EXPECT_TRUE(p.Exists("assets/a.txt.meta"));
  EXPECT_FALSE(p.Exists(".vorn/cache/index.vntext"));
}

TEST(PipelineMeta, ChangedMetaRefusesImportUntilReloaded) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  SourceMeta m = p.Meta("assets/a.txt");
  m.Settings.Set("mode", format::vntext::Ident("fancy"));
  p.dir.put("assets/a.txt.meta", MarshalSourceMeta(m));
  p.dir.put("assets/a.txt", "alpha changed");
  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Retry.size(), 1u);  // the snapshot no longer stands for the file

  // A change batch reloads the .meta and imports.
  auto [batch, err] = pl->ApplyChanges({Change{"assets/a.txt", ChangeModified}});
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Imported.size(), 1u);

  // Deleting the .meta while the source stays fails the asset with the reload error.
  fs::remove(p.dir / "assets/a.txt.meta");
  auto [b2, err2] = pl->ApplyChanges({Change{"assets/a.txt.meta", ChangeRemoved}, Change{"assets/a.txt", ChangeRemoved}});
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->Failed.size(), 1u);
  EXPECT_EQ(b2->Removed, std::vector<AssetID>{m.ID});
  pl->Close();
}

TEST(PipelineWatch, DebouncedBatchReachesTheCallback) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Batch> got;
  auto stop = pl->Watch(0.1, [&](Batch b) {
    std::lock_guard l(mu);
    got.push_back(std::move(b));
    cv.notify_all();
  });
  ASSERT_TRUE(stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  p.dir.put("assets/a.txt", "alpha, longer now");
  p.dir.put("native/ignored.txt", "x");
  {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return !got.empty(); }));
    ASSERT_EQ(got[0].Imported.size(), 1u);
    EXPECT_EQ(got[0].Imported[0].Source, "assets/a.txt");
  }
  (*stop)();
  (*stop)();
  pl->Close();
}

// A watch left running ends with its pipeline: nothing is imported after Close, and
// destroying the pipeline with the watch's stop function never called is safe.
TEST(PipelineWatch, CloseEndsWatchesLeftRunning) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  std::atomic<int> batches{0};
  auto stop = pl->Watch(0.05, [&](Batch) { ++batches; });
  ASSERT_TRUE(stop);
  pl->Close();
  p.dir.put("assets/a.txt", "alpha, changed after close");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(batches.load(), 0);
  pl.reset();
  (*stop)();  // still callable once the pipeline is gone
}

// ".grp" files join the group "g"; finishing it writes a page of three unnamed artifacts
// and one named one, and fails members whose text starts with "bad" (or, as a package,
// every member when one is bad).
class groupImporter final : public TextImporter {
 public:
  std::vector<std::string> Extensions() const override { return {".grp"}; }
  std::string ID() const override { return "grp"; }
  Capabilities Offers() const override { return {.Group = true, .GroupVersion = 1}; }
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "grp";
    r->Group = "g";
    r->Source = ctx.Source;
    return r;
  }
  errs::Result<GroupOutput> Finalize(const GroupContext& ctx, const std::vector<GroupMember>& members) override {
    ++finalizes;
    GroupOutput out;
    auto [prev, found] = ctx.Previous("frames/a");
    previousFound = found;
    lastMembers.clear();
    bool broken = false;
    for (const auto& m : members)
      broken = broken || std::string(m.Result->Source.begin(), m.Result->Source.end()).starts_with("bad");
    const errs::Error shared = errs::New("asset.import_failed", "package has errors");
    for (const auto& m : members) {
      lastMembers.push_back(m.Path);
      auto r = std::make_shared<Result>();
      r->Kind = "grp";
      if (package && broken)
        r->Error = shared;
      else if (std::string(m.Result->Source.begin(), m.Result->Source.end()).starts_with("bad"))
        r->Error = errs::New("asset.import_failed", "bad member");
      out.Results[m.ID] = r;
    }
    for (int i = 0; i < 3; ++i) out.Page.push_back(Produced{.Kind = "atlaspage", .Name = "", .Data = {uint8_t(i)}});
    out.Page.push_back(Produced{.Kind = "atlaspage", .Name = "frames/a", .Data = {9}});
    return out;
  }
  std::vector<std::string> lastMembers;  // the paths of the last finish
  int finalizes = 0;
  // One bad member fails every member with one shared error, as a script package that
  // does not compile.
  bool package = false;
  bool previousFound = false;
};

// A project whose two group members a and b hold the given texts, scanned.
struct GroupProject : Project {
  std::shared_ptr<groupImporter> grp = std::make_shared<groupImporter>();
  std::shared_ptr<Pipeline> pl;
  GroupProject(const std::string& a, const std::string& b) {
    EXPECT_TRUE(reg->Register(grp));
    dir.put("assets/a.grp", a);
    dir.put("assets/b.grp", b);
    pl = Open();
    EXPECT_TRUE(pl->Scan());
  }
};

TEST(PipelineGroups, PagesMembersAndRemoval) {
  GroupProject p("good", "bad one");
  auto& pl = p.pl;
  auto& grp = p.grp;
  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  EXPECT_EQ(grp->finalizes, 1);
  const AssetID page = GroupID("g");
  auto a = pl->Lookup("assets/a.grp").first, bad = pl->Lookup("assets/b.grp").first;
  ASSERT_EQ(b->Imported.size(), 2u);
  EXPECT_EQ(b->Imported[0].ID, page);  // the page first
  EXPECT_EQ(b->Failed.count(bad), 1u);
  auto e = pl->Index()->Lookup(page);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Name, "atlas/g");
  EXPECT_EQ(e->Source, "atlas:g");
  EXPECT_EQ(e->Error, "1 member(s) failed to import");
  std::vector<std::string> paths;
  for (const auto& art : e->Artifacts) paths.push_back(art.Path);
  const std::string base = "cache://artifacts/" + page.String();
  EXPECT_EQ(paths, (std::vector<std::string>{base + ".vntex", base + "_01.vntex", base + "_02.vntex",
                                             base + "-frames_a.vntex"}));
  EXPECT_EQ(e->Artifacts[3].Name, "frames/a");
  EXPECT_EQ(pl->Index()->Lookup(a)->Deps, std::vector<AssetID>{page});

  // Unchanged members: no second finish.
  EXPECT_TRUE(pl->ImportAll());
  EXPECT_EQ(grp->finalizes, 1);
  // A changed member finishes the group again, which finds its previous named artifact.
  p.dir.put("assets/a.grp", "good again");
  ASSERT_TRUE(pl->ImportAll());
  EXPECT_EQ(grp->finalizes, 2);
  EXPECT_TRUE(grp->previousFound);

  // The last members gone: the page is dropped and reported removed.
  std::filesystem::remove(p.dir / "assets/a.grp");
  std::filesystem::remove(p.dir / "assets/b.grp");
  ASSERT_TRUE(pl->Scan());
  auto gone = pl->ImportAll();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->Removed, std::vector<AssetID>{page});
  EXPECT_FALSE(pl->Index()->Lookup(page));
  pl->Close();
}

// A page is current while every member is: a member's source changed on disk makes the
// page stale until it is imported again.
TEST(PipelineGroups, APageIsCurrentWhileItsMembersAre) {
  GroupProject p("good", "good too");
  auto& pl = p.pl;
  ASSERT_TRUE(pl->ImportAll());
  const AssetID page = GroupID("g");
  EXPECT_TRUE(pl->VerifyCurrent(page));
  p.dir.put("assets/b.grp", "good three");
  auto stale = pl->VerifyCurrent(page);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Text(), "assets/b.grp: current source or import settings changed; reimport before export");
  ASSERT_TRUE(pl->ImportAll());
  EXPECT_TRUE(pl->VerifyCurrent(page));
  pl->Close();
}

// A group is finished once in every process (its importer's work is needed there), but
// an unchanged one writes no artifact and reports nothing; a member gone between
// processes leaves the group.
TEST(PipelineGroups, UnchangedGroupsWriteNothingAcrossProcesses) {
  Project p;
  auto grp = std::make_shared<groupImporter>();
  ASSERT_TRUE(p.reg->Register(grp));
  p.dir.put("assets/a.grp", "one");
  p.dir.put("assets/b.grp", "two");
  p.dir.put("assets/c.grp", "three");
  auto session = [&] {
    auto pl = p.Open();
    EXPECT_TRUE(pl->Scan());
    auto b = pl->ImportAll();
    EXPECT_TRUE(b);
    pl->Close();
    return b ? b->Imported.size() : size_t(99);
  };
  EXPECT_EQ(session(), 4u);  // the page and three members
  const std::string pageFile = p.dir / (".vorn/cache/artifacts/" + GroupID("g").String() + ".vntex");
  const auto written = fs::last_write_time(pageFile);
  EXPECT_EQ(session(), 0u);
  EXPECT_EQ(grp->finalizes, 2);
  EXPECT_EQ(fs::last_write_time(pageFile), written);

  fs::remove(p.dir / "assets/c.grp");
  fs::remove(p.dir / "assets/c.grp.meta");
  session();
  EXPECT_EQ(grp->lastMembers, (std::vector<std::string>{"assets/a.grp", "assets/b.grp"}));
}

// The package's state is one thing: once it finishes without errors, every member's
// error from an earlier failed finish is gone, also that of a member whose own source
// was not imported again, and the revision says so. Importing a member again while the
// package stays as it was keeps the package's error on every member.
TEST(PipelineGroups, AGroupThatFinishesCleanClearsEveryMembersError) {
  GroupProject p("bad", "good");
  p.grp->package = true;
  auto& pl = p.pl;
  ASSERT_TRUE(pl->ImportAll());
  const AssetID a = pl->Lookup("assets/a.grp").first;
  auto errors = [&] {
    std::map<std::string, std::string> out;
    for (const auto& info : pl->Assets()) out[info.Path] = info.Error;
    return out;
  };
  using errMap = std::map<std::string, std::string>;
  const std::string broken = "asset.import_failed: package has errors";
  EXPECT_EQ(errors(), (errMap{{"assets/a.grp", broken}, {"assets/b.grp", broken}}));

  // The same broken text again: the package is not finished again and keeps its error.
  {
    auto [again, err] = pl->Import({a});
    ASSERT_FALSE(err) << err.Text();
  }
  EXPECT_EQ(p.grp->finalizes, 1);
  EXPECT_EQ(errors(), (errMap{{"assets/a.grp", broken}, {"assets/b.grp", broken}}));

  const uint64_t before = pl->Revision();
  p.dir.put("assets/a.grp", "fixed");
  auto [fixed, err] = pl->Import({a});
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(fixed);
  EXPECT_TRUE(fixed->Failed.empty());
  EXPECT_EQ(errors(), (errMap{{"assets/a.grp", ""}, {"assets/b.grp", ""}}));
  EXPECT_GT(pl->Revision(), before);
  pl->Close();
}

// Page names that differ only in "/" against "_" would land in one artifact file.
class clashingPages final : public TextImporter {
 public:
  std::vector<std::string> Extensions() const override { return {".pg"}; }
  std::string ID() const override { return "pg"; }
  Capabilities Offers() const override { return {.Group = true, .GroupVersion = 1}; }
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "pg";
    r->Group = "clash";
    r->Source = ctx.Source;
    return r;
  }
  errs::Result<GroupOutput> Finalize(const GroupContext&, const std::vector<GroupMember>& members) override {
    GroupOutput out;
    for (const auto& m : members) out.Results[m.ID] = std::make_shared<Result>();
    out.Page.push_back(Produced{.Kind = "script", .Name = "game/a_b", .Data = {1}});
    out.Page.push_back(Produced{.Kind = "script", .Name = "game/a/b", .Data = {2}});
    return out;
  }
};

TEST(PipelineGroups, PagesSharingAFileNameFailTheGroup) {
  Project p;
  ASSERT_TRUE(p.reg->Register(std::make_shared<clashingPages>()));
  p.dir.put("assets/m.pg", "m");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  auto b = pl->ImportAll();
  ASSERT_TRUE(b);
  const AssetID m = pl->Lookup("assets/m.pg").first;
  ASSERT_EQ(b->Failed.count(m), 1u);
  EXPECT_TRUE(errs::Has(b->Failed[m], "asset.import_failed"));
  EXPECT_FALSE(pl->Index()->Lookup(GroupID("clash")));
  pl->Close();
}

TEST(PipelineGraveyard, BurialsPersistAndAreBounded) {
  Project p;
  // A file of 2000 graves (the oldest first), one with a fractional time, one with text.
  std::string file = "graveyard version=1 {\n";
  for (int i = 0; i < 2000; ++i) {
    std::string time = i == 1 ? "12.75" : i == 2 ? "\"soon\"" : std::to_string(1000 + i);
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    file += "  grave \"" + std::string(id) + "\" path=\"assets/old" + std::to_string(i) + ".txt\" kind=\"data\" time=" +
            time + " {}\n";
  }
  file += "  grave \"not-an-id\" path=\"x\" kind=\"\" time=1 {}\n}\n";
  p.dir.put(".vorn/cache/graveyard.vntext", file);
  const std::string sub = "0000000000000000000000000000ffff";  // beyond the ids above
  p.dir.put("assets/sheet.txt", "sub idle " + sub);
  auto pl = p.Open();
  auto loaded = pl->Graveyard();
  ASSERT_EQ(loaded.size(), 2000u);  // the bad label is dropped, the limit waits for a burial
  EXPECT_EQ(loaded[1].When, 12);
  EXPECT_EQ(loaded[2].When, 0);
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  const AssetID sheet = pl->Lookup("assets/sheet.txt").first, idle = *core::ids::ParseAssetID(sub);
  EXPECT_FALSE(pl->Grave(sheet));  // a live source has no grave

  std::filesystem::remove(p.dir / "assets/sheet.txt");
  ASSERT_TRUE(pl->Scan());
  auto g = pl->Grave(idle);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Path, "assets/sheet.txt#idle");
  EXPECT_EQ(g->Kind, "data");
  auto all = pl->Graveyard();
  ASSERT_EQ(all.size(), 2000u);  // two burials pushed the two oldest out
  EXPECT_EQ(all.front().Path, "assets/old2.txt");
  EXPECT_EQ(all[1998].ID, sheet);  // the source first, then its sub-asset
  EXPECT_EQ(all.back().ID, idle);
  pl->Close();

  // What was written reads back.
  auto again = p.Open();
  EXPECT_EQ(again->Grave(sheet)->Path, "assets/sheet.txt");
  EXPECT_EQ(again->Graveyard().size(), 2000u);
  again->Close();
}

// A leftover entry at a fixed temporary name (here a folder) must not stop the burials
// from being written.
TEST(PipelineGraveyard, WrittenPastALeftoverTemporaryName) {
  Project p;
  p.dir.put("assets/a.txt", "a");
  std::filesystem::create_directories(p.dir / ".vorn/cache/graveyard.vntext.tmp");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  const AssetID a = pl->Lookup("assets/a.txt").first;
  std::filesystem::remove(p.dir / "assets/a.txt");
  ASSERT_TRUE(pl->Scan());
  pl->Close();
  auto again = p.Open();
  ASSERT_TRUE(again->Grave(a));
  EXPECT_EQ(again->Grave(a)->Path, "assets/a.txt");
  again->Close();
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest
