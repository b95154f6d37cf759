#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/journal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline::pipetest {
namespace {

namespace fs = std::filesystem;
namespace sd = srcdetail;
using Content = std::optional<std::string>;

std::string text(const errs::Error& e) { return e ? e.Text() : ""; }
std::string text(const errs::Status& s) { return s ? "" : s.error().Text(); }

bool has(const errs::Error& e, std::string_view part) { return text(e).find(part) != std::string::npos; }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads are confined to the source roots, never follow a link, and are bounded.
TEST(PipelineSource, GuardedReads) {
  vfs::testing::TempDir d;
  d.put("assets/a.txt", "abc");
  d.put("assets/.hidden/x.txt", "x");
  d.put("assets/big.txt", std::string(10, 'x'));
  d.put("outside.txt", "secret");
  fs::create_symlink(d / "outside.txt", d / "assets/link.txt");
  fs::create_directories(d / "scenes");
  fs::create_symlink(d.path(), d / "scenes/up");
  auto root = sd::Root::Open(d.path());
  ASSERT_TRUE(root);
  struct readCase {
    std::string path;
    int64_t limit;
    Content want;
    std::string err;
  };
  for (const auto& c : std::vector<readCase>{
           {"assets/a.txt", 16, "abc", ""},
           {"assets/missing.txt", 16, std::nullopt, ""},
           {"assets/no/such/dir/.h/x.txt", 16, std::nullopt, ""},  // the walk stops at the first missing folder
           {"assets/.hidden/x.txt", 16, std::nullopt, "hidden asset path: assets/.hidden/x.txt"},
           {"assets/link.txt", 16, std::nullopt, "refusing symlink in asset path: assets/link.txt"},
           {"scenes/up/outside.txt", 16, std::nullopt, "refusing symlink in asset path: scenes/up/outside.txt"},
           {"outside.txt", 16, std::nullopt, "not a project source path: outside.txt"},
           {"assets/../outside.txt", 16, std::nullopt, "not a project source path: assets/../outside.txt"},
           {"assets/a#b.txt", 16, std::nullopt, "not a project source path: assets/a#b.txt"},
           {"assets\\a.txt", 16, std::nullopt, "not a project source path: assets\\a.txt"},
           {"assets/big.txt", 10, std::string(10, 'x'), ""},
           {"assets/big.txt", 9, std::nullopt, "assets/big.txt exceeds 9 bytes"},
           {"assets", 16, std::nullopt, "assets is not a regular file"},
       }) {
    auto got = sd::SourceBytesLimit(*root, c.path, c.limit);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

TEST(PipelineSource, ReplaceWritesWholeFilesOrRemovesThem) {
  vfs::testing::TempDir d;
  auto root = sd::Root::Open(d.path());
  ASSERT_TRUE(root);
  ASSERT_TRUE(sd::ReplaceSource(*root, "assets/new/a.txt", std::string()));
  EXPECT_TRUE(fs::exists(d / "assets/new/a.txt"));
  EXPECT_EQ(fs::file_size(d / "assets/new/a.txt"), 0u);
  ASSERT_TRUE(sd::ReplaceSource(*root, "assets/new/a.txt", std::string("full")));
  EXPECT_EQ(readFile(d / "assets/new/a.txt"), "full");
  ASSERT_TRUE(sd::ReplaceSource(*root, "assets/new/a.txt", std::nullopt));
  EXPECT_FALSE(fs::exists(d / "assets/new/a.txt"));
  EXPECT_TRUE(sd::ReplaceSource(*root, "assets/new/a.txt", std::nullopt));  // already gone
  EXPECT_EQ(d.list("assets/new"), std::vector<std::string>{});              // no temporary file left

  // A new file never appears half written, and an existing name is not replaced.
  bool exists = false;
  ASSERT_TRUE(sd::CreateNewFile(*root, "assets/m.meta", "id", &exists));
  EXPECT_FALSE(sd::CreateNewFile(*root, "assets/m.meta", "other", &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(readFile(d / "assets/m.meta"), "id");
  EXPECT_EQ(d.list("assets"), (std::vector<std::string>{"m.meta", "new"}));
}

// A project with two imported text sources.
struct TxProject : Project {
  std::shared_ptr<Pipeline> pl;
  TxProject() {
    dir.put("assets/a.txt", "alpha");
    dir.put("assets/b.txt", "beta");
    pl = Open();
    EXPECT_TRUE(pl->Scan());
    EXPECT_TRUE(pl->ImportAll());
  }
  ~TxProject() {
    if (pl) pl->Close();
  }
  bool Pending() const { return Exists(".vorn/source-transactions/active"); }
  std::string Artifact(std::string_view src) const {
    auto [id, ok] = pl->Lookup(src);
    if (!ok) return "";
    std::string out;
    pl->ReadSnapshot([&](const asset::Index& idx, vfs::FS& fs) {
      if (auto e = idx.Lookup(id); e && !e->Artifacts.empty())
        if (auto b = fs.ReadFile(e->Artifacts[0].Path)) out.assign(b->begin(), b->end());
    });
    return out;
  }
};

SourceEdit edit(std::string path, Content before, Content after) {
  return SourceEdit{.Path = std::move(path), .Before = std::move(before), .After = std::move(after)};
}

TEST(PipelineTransaction, PublishesImportsAndUndoes) {
  TxProject p;
  const AssetID a = p.pl->Lookup("assets/a.txt").first;
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "alpha two"), edit("assets/c.txt", std::nullopt, "gamma")};
  auto [batch, err] = p.pl->ApplySources(edits, false);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(batch);
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha two");
  EXPECT_EQ(p.Artifact("assets/a.txt"), "alpha two");
  EXPECT_EQ(p.Artifact("assets/c.txt"), "gamma");
  EXPECT_EQ(p.pl->Lookup("assets/a.txt").first, a);
  // The new source got its .meta in the same transaction, with the id the index uses.
  ASSERT_TRUE(p.Exists("assets/c.txt.meta"));
  EXPECT_EQ(p.Meta("assets/c.txt").ID, p.pl->Lookup("assets/c.txt").first);
  EXPECT_FALSE(p.Pending());

  // Undo with the same list: c.txt goes, its .meta is guarded and removed with it? No:
  // the transaction added that .meta itself, so undo leaves it for the scan to report.
  auto [undone, uerr] = p.pl->ApplySources(edits, true);
  ASSERT_FALSE(uerr) << uerr.Text();
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Exists("assets/c.txt"));
  EXPECT_EQ(p.Artifact("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Pending());
}

TEST(PipelineTransaction, RefusalsChangeNothing) {
  TxProject p;
  p.dir.put("assets/notes.md", "n");
  struct refusal {
    std::vector<SourceEdit> edits;
    std::string err;
  };
  for (auto& c : std::vector<refusal>{
           {{edit("assets/a.txt", "stale", "x")}, "assets/a.txt changed since this edit was prepared"},
           {{edit("assets/a.txt", "alpha", "x"), edit("assets/a.txt", "alpha", "y")}, "duplicate source edit assets/a.txt"},
           {{SourceEdit{.Path = "assets/d.txt", .Before = std::nullopt, .After = "d", .Auxiliary = true}},
            "assets/d.txt cannot bypass an importer, indexed asset or metadata validation as an auxiliary file"},
           {{SourceEdit{.Path = "assets/a.txt", .Before = "alpha", .After = "x", .ReadOnlyGuard = true}},
            "read-only source guard assets/a.txt cannot request a write"},
           {{edit("outside.txt", std::nullopt, "x")}, "not a project source path: outside.txt"},
           {{edit("assets/big.txt", std::nullopt, std::string((16 << 20) + 1, 'x'))}, "assets/big.txt exceeds 16777216 bytes"},
           {{edit("assets/e.txt", std::nullopt, "e"), edit("assets/e.txt.meta", std::nullopt, std::nullopt)},
            "assets/e.txt.meta cannot remain absent when creating an imported source"},
       }) {
    auto [batch, err] = p.pl->ApplySources(c.edits, false);
    EXPECT_FALSE(batch);
    EXPECT_EQ(text(err), c.err);
  }
  // Nothing to do: no journal at all.
  std::vector<SourceEdit> same{edit("assets/a.txt", "alpha", "alpha")};
  auto [batch, err] = p.pl->ApplySources(same, false);
  EXPECT_FALSE(err);
  EXPECT_TRUE(batch && batch->Empty());
  EXPECT_FALSE(p.Exists(".vorn/source-transactions/active"));
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Exists("assets/e.txt"));
}

// A failed import puts every file back, imports the old content again and finishes the
// journal; the project is not left pending.
TEST(PipelineTransaction, FailedImportRestoresEverything) {
  TxProject p;
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "alpha two"), edit("assets/b.txt", "beta", "fail now"),
                                edit("assets/c.txt", std::nullopt, "gamma")};
  auto [batch, err] = p.pl->ApplySources(edits, false);
  EXPECT_FALSE(batch);
  EXPECT_TRUE(has(err, "import failed")) << text(err);
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_EQ(p.Read("assets/b.txt"), "beta");
  EXPECT_FALSE(p.Exists("assets/c.txt"));
  EXPECT_FALSE(p.Exists("assets/c.txt.meta"));
  EXPECT_EQ(p.Artifact("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Pending());
}

// A source that failed to import before the edit fails again once the rollback has put it
// back: the rollback is complete all the same, so the journal is finished (nothing is
// left pending for a recovery), and both failures are reported.
TEST(PipelineTransaction, ARollbackWhoseReimportFailsStillFinishes) {
  TxProject p;
  p.dir.put("assets/d.txt", "fail before");
  ASSERT_TRUE(p.pl->Scan());
  ASSERT_TRUE(p.pl->ImportAll());
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "alpha two"), edit("assets/d.txt", "fail before", "fail after")};
  auto [batch, err] = p.pl->ApplySources(edits, false);
  EXPECT_FALSE(batch);
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_EQ(p.Read("assets/d.txt"), "fail before");
  EXPECT_FALSE(p.Pending()) << "the journal of a completed rollback is finished";
  EXPECT_TRUE(p.pl->CheckSourceRecovery()) << "nothing is left to recover";
  const std::string t = text(err);
  const std::string refusal = "asset " + p.pl->Lookup("assets/d.txt").first.String() + " import failed";
  EXPECT_TRUE(t.starts_with(refusal)) << t;
  EXPECT_NE(t.find("\nthe restored sources failed to import again: " + refusal), std::string::npos) << t;
  EXPECT_EQ(p.Artifact("assets/a.txt"), "alpha");
}

// Someone else's change is never overwritten: the rollback leaves the file and the
// project pending; recovery then refuses until the file is put back by hand.
TEST(PipelineTransaction, OutsideChangeDuringImportStaysForRecovery) {
  TxProject p;
  p.pl->SetSourceCheckpoint([&](std::string_view step, std::string_view path) {
    if (step == "published" && path == "assets/b.txt") p.dir.put("assets/a.txt", "someone else");
  });
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "alpha two"), edit("assets/b.txt", "beta", "beta two")};
  auto [batch, err] = p.pl->ApplySources(edits, false);
  EXPECT_FALSE(batch);
  EXPECT_TRUE(has(err, "assets/a.txt changed during import")) << text(err);
  EXPECT_TRUE(has(err, "assets/a.txt changed during this edit; refusing to overwrite it during rollback")) << text(err);
  EXPECT_EQ(p.Read("assets/a.txt"), "someone else");
  EXPECT_EQ(p.Read("assets/b.txt"), "beta");  // ours, put back
  EXPECT_TRUE(p.Pending());
  for (const auto& a : p.pl->Assets()) {
    if (a.Path == "assets/a.txt") {
      EXPECT_EQ(a.Error, "source changed during an edit; resolve the conflict and reimport");
    }
  }
  EXPECT_EQ(text(p.pl->CheckSourceRecovery()).substr(0, 40), "a pending or interrupted source transact");
  bool called = false;
  EXPECT_FALSE(p.pl->GuardSourceWrite([&]() -> errs::Status {
    called = true;
    return {};
  }));
  EXPECT_FALSE(called);
  p.pl->Close();
  p.pl = nullptr;

  auto st = SourceRecoveryStatus(&p.proj);
  ASSERT_TRUE(st && *st);
  EXPECT_EQ((*st)->State, "prepared");
  EXPECT_EQ((*st)->Paths, (std::vector<std::string>{"assets/a.txt", "assets/b.txt", "assets/a.txt.meta", "assets/b.txt.meta"}));
  EXPECT_EQ(text(RestoreSourceRecovery(&p.proj).error()),
            "assets/a.txt changed outside the interrupted transaction; refusing recovery");
  p.dir.put("assets/a.txt", "alpha two");  // the content the transaction wrote
  ASSERT_TRUE(RestoreSourceRecovery(&p.proj));
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Pending());
  EXPECT_FALSE(*SourceRecoveryStatus(&p.proj));
}

// A mismatch found before anything was published ends the journal: nothing waits for a
// recovery that has nothing to do.
TEST(PipelineTransaction, MismatchBeforePublicationLeavesNothingPending) {
  TxProject p;
  p.pl->SetSourceCheckpoint([&](std::string_view step, std::string_view) {
    if (step == "prepared") p.dir.put("assets/a.txt", "changed meanwhile");
  });
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "alpha two")};
  auto [batch, err] = p.pl->ApplySources(edits, false);
  EXPECT_TRUE(text(err).starts_with("assets/a.txt changed while this edit was being prepared\n")) << text(err);
  EXPECT_FALSE(p.Pending());
  EXPECT_EQ(p.Read("assets/a.txt"), "changed meanwhile");
}

struct crash : std::runtime_error {
  crash() : std::runtime_error("crash") {}
};

// A process that stops mid-transaction leaves the journal; recovery restores, and a
// pipeline refuses to open meanwhile.
TEST(PipelineRecovery, RestoresAnInterruptedTransaction) {
  TxProject p;
  p.pl->SetSourceCheckpoint([](std::string_view step, std::string_view path) {
    if (step == "published" && path == "assets/c.txt") throw crash();
  });
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", ""), edit("assets/c.txt", std::nullopt, "gamma"),
                                edit("assets/b.txt", "beta", "beta two")};
  EXPECT_THROW(p.pl->ApplySources(edits, false), crash);
  p.pl->Close();
  p.pl = nullptr;
  EXPECT_EQ(p.Read("assets/a.txt"), "");
  EXPECT_EQ(p.Read("assets/c.txt"), "gamma");
  auto again = pipeline::Open(&p.proj, p.reg, nullptr);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Text().starts_with("a pending or interrupted source transaction needs attention"));

  std::vector<std::string> steps;
  ASSERT_TRUE(RestoreSourceRecovery(&p.proj, [&](std::string_view s, std::string_view path) {
    steps.push_back(std::string(s) + " " + std::string(path));
  }));
  EXPECT_EQ(steps, (std::vector<std::string>{"recovery-validated ", "recovery-restored assets/c.txt",
                                             "recovery-restored assets/a.txt", "restored "}));
  EXPECT_EQ(p.Read("assets/a.txt"), "alpha");
  EXPECT_FALSE(p.Exists("assets/c.txt"));
  EXPECT_EQ(p.Read("assets/b.txt"), "beta");
  EXPECT_FALSE(p.Pending());
  EXPECT_TRUE(pipeline::Open(&p.proj, p.reg, nullptr));
}

// What recovery finds on disk after a kill while the journal itself was written.
TEST(PipelineRecovery, JournalStatesOnDisk) {
  struct journalCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // in the active folder
    std::string state;                                       // status; empty: an error
    std::string err;                                         // restore's error; empty: restored
  };
  const std::string h = "{\"kind\":\"prepared\",\"version\":1,\"id\":\"0123456789abcdef0123456789abcdef\",\"entries\":"
                        "[{\"path\":\"assets/a.txt\",\"before\":{\"exists\":false},\"after\":{\"exists\":false}}],"
                        "\"value\":{\"exists\":false}}\n";
  for (const auto& c : std::vector<journalCase>{
           {"empty folder", {}, "unprepared", ""},
           {"torn header", {{"journal.jsonl", h.substr(0, 40)}, {"before-0000", "x"}}, "unprepared", ""},
           {"torn last record", {{"journal.jsonl", h + "{\"kind\":\"comm"}}, "prepared", ""},
           {"committed", {{"journal.jsonl", h + "{\"kind\":\"committed\",\"value\":{\"exists\":false}}\n"}}, "committed", ""},
           {"unknown file", {{"stray", "x"}}, "unprepared", "unexpected recovery file; refusing cleanup: stray"},
           {"allow of a source", {{"journal.jsonl", h + "{\"kind\":\"allow\",\"path\":\"assets/a.txt\",\"value\":{\"exists\":false}}\n"}}, "",
            "invalid source recovery metadata event"},
           {"extra key", {{"journal.jsonl", "{\"kind\":\"prepared\",\"bogus\":1,\"value\":{\"exists\":false}}\n"}}, "",
            "invalid source recovery header"},
           {"bad id", {{"journal.jsonl", std::string(h).replace(h.find("0123"), 4, "zzzz")}}, "", "invalid source recovery ID"},
       }) {
    Project p;
    fs::create_directories(p.dir / ".vorn/source-transactions/active");
    for (const auto& [n, b] : c.files) p.dir.put(".vorn/source-transactions/active/" + n, b);
    auto st = SourceRecoveryStatus(&p.proj);
    if (c.state.empty()) {
      EXPECT_FALSE(st) << c.name;
    } else {
      ASSERT_TRUE(st && *st) << c.name << ": " << (st ? "" : st.error().Text());
      EXPECT_EQ((*st)->State, c.state) << c.name;
    }
    auto r = RestoreSourceRecovery(&p.proj);
    EXPECT_EQ(r ? "" : r.error().Text(), c.err) << c.name;
    EXPECT_EQ(p.Exists(".vorn/source-transactions/active"), !c.err.empty()) << c.name;
  }
}

// A restore refuses while another process holds the project.
TEST(PipelineRecovery, NeedsTheIndexLock) {
  TxProject p;
  fs::create_directories(p.dir / ".vorn/source-transactions/active");
  EXPECT_EQ(text(RestoreSourceRecovery(&p.proj).error()),
            "close the editor and other project processes before source recovery");
}

TEST(PipelineFiles, MoveKeepsIdentityAndDeleteBuries) {
  TxProject p;
  const AssetID a = p.pl->Lookup("assets/a.txt").first;
  struct moveCase {
    std::string to, err;
  };
  for (const auto& c : std::vector<moveCase>{
           {"a.txt", "vfs.bad_path: destination must be inside assets or scenes"},
           {"assets/a.TXT", "vfs.bad_path: renaming cannot change the file extension"},
           {"assets/b.txt", "vfs.bad_path: destination already exists"},
       })
    EXPECT_TRUE(has(p.pl->Move(a, c.to).error(), c.err)) << c.to;
  p.dir.put("assets/stray.txt.meta", "x");
  EXPECT_TRUE(has(p.pl->Move(a, "assets/stray.txt").error(), "destination metadata already exists"));

  ASSERT_TRUE(p.pl->Move(a, "scenes/deep/a.txt"));
  EXPECT_FALSE(p.Exists("assets/a.txt"));
  EXPECT_FALSE(p.Exists("assets/a.txt.meta"));
  EXPECT_EQ(p.Meta("scenes/deep/a.txt").ID, a);
  EXPECT_EQ(p.pl->PathOf(a).first, "scenes/deep/a.txt");
  // A later scan keeps the identity and reports no duplicate.
  ASSERT_TRUE(p.pl->Scan());
  EXPECT_EQ(p.pl->Lookup("scenes/deep/a.txt").first, a);
  EXPECT_TRUE(p.pl->MetaIssues().first.empty() ||
              p.pl->MetaIssues().first.front().Path == "assets/stray.txt.meta");

  auto [batch, err] = p.pl->Delete(a);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(batch);
  EXPECT_NE(std::find(batch->Removed.begin(), batch->Removed.end(), a), batch->Removed.end());
  EXPECT_FALSE(p.Exists("scenes/deep/a.txt"));
  EXPECT_FALSE(p.Exists("scenes/deep/a.txt.meta"));
  ASSERT_TRUE(p.pl->Grave(a));
  EXPECT_EQ(p.pl->Grave(a)->Path, "scenes/deep/a.txt");
}

// After Close nothing writes: imports, scans and watches are refused.
TEST(PipelineClose, RefusesWrites) {
  TxProject p;
  p.pl->Close();
  p.dir.put("assets/z.txt", "zed");
  EXPECT_TRUE(has(p.pl->Scan().error(), "asset.closed"));
  EXPECT_TRUE(has(p.pl->ImportAll().error(), "asset.closed"));
  EXPECT_FALSE(p.pl->Watch(0.05, [](Batch) {}));
  std::vector<SourceEdit> edits{edit("assets/a.txt", "alpha", "x")};
  EXPECT_TRUE(has(p.pl->ApplySources(edits, false).Err, "asset.closed"));
  EXPECT_FALSE(p.Exists("assets/z.txt.meta"));
  EXPECT_FALSE(p.Exists(".vorn/cache/index.lock"));
  p.pl->Close();  // twice is harmless
  p.pl = nullptr;
}

// Importers name artifact files; a name that could leave the artifact folder fails the
// import instead.
class NamingImporter : public TextImporter {
 public:
  std::vector<std::string> Extensions() const override { return {".name"}; }
  std::string ID() const override { return "name"; }
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "data";
    r->Artifacts.push_back(Produced{.Kind = "data", .Name = std::string(ctx.Source.begin(), ctx.Source.end()), .Data = {1}});
    return r;
  }
};

TEST(PipelineImport, ArtifactNamesStayInTheirFolder) {
  Project p;
  ASSERT_TRUE(p.reg->Register(std::make_shared<NamingImporter>()));
  for (const char* name : {"../escape", "a/b", "a\\b", "..", "ok.bin"}) p.dir.put(std::string("assets/") + (name[0] == 'o' ? "good" : std::to_string(std::hash<std::string>{}(name))) + ".name", name);
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  auto [batch, err] = pl->Import([&] {
    std::vector<AssetID> ids;
    for (const auto& a : pl->Assets()) ids.push_back(a.ID);
    return ids;
  }());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Failed.size(), 4u);
  EXPECT_EQ(batch->Imported.size(), 1u);
  for (const auto& [id, e] : batch->Failed) EXPECT_TRUE(has(e, "asset.bad_artifact")) << e.Text();
  EXPECT_FALSE(p.Exists(".vorn/escape"));
  pl->Close();
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest

namespace vorn::asset::pipeline::pipetest {
namespace {

// Frames written by SetSubs or read back from disk are refused when they would give an id
// twice or take over another source's.
TEST(PipelineSettings, FramesAreValidated) {
  TxProject p;
  const AssetID a = p.pl->Lookup("assets/a.txt").first;
  const AssetID b = p.pl->Lookup("assets/b.txt").first;
  const AssetID f1{7, 1}, f2{7, 2};
  struct frameCase {
    std::vector<SourceFrame> frames;
    std::string err;
  };
  for (const auto& c : std::vector<frameCase>{
           {{SourceFrame{.Name = "x", .ID = a}}, "frame AssetIDs must be distinct and nonzero"},
           {{SourceFrame{.Name = "x", .ID = {}}}, "frame AssetIDs must be distinct and nonzero"},
           {{SourceFrame{.Name = "x", .ID = f1}, SourceFrame{.Name = "y", .ID = f1}}, "frame AssetIDs must be distinct and nonzero"},
           {{SourceFrame{.Name = "x", .ID = b}}, "frame AssetID belongs to another source"},
           {{SourceFrame{.Name = "x", .ID = f1}, SourceFrame{.Name = "y", .ID = f2}}, ""},
       }) {
    auto ok = p.pl->SetSubs(a, c.frames);
    EXPECT_EQ(text(ok), c.err.empty() ? "" : "asset.bad_meta: " + c.err);
  }
  EXPECT_EQ(p.Meta("assets/a.txt").Subs.size(), 2u);
  // The next import runs the importer again (the key was cleared).
  const int before = p.text->calls;
  ASSERT_TRUE(p.pl->ImportAll());
  EXPECT_EQ(p.text->calls, before + 1);

  // Renaming one of its own frames on disk reloads; a copy of b's id does not.
  std::string meta = p.Read("assets/a.txt.meta");
  std::string renamed = meta;
  renamed.replace(renamed.find("\"x\""), 3, "\"z\"");
  p.dir.put("assets/a.txt.meta", renamed);
  auto [batch, err] = p.pl->ReloadMetadata(a);
  EXPECT_FALSE(err) << err.Text();
  std::string stolen = renamed;
  stolen.replace(stolen.find(f2.String()), 32, b.String());
  p.dir.put("assets/a.txt.meta", stolen);
  EXPECT_EQ(text(p.pl->ReloadMetadata(a).Err), "asset.bad_meta: frame AssetID belongs to another source");
}

TEST(PipelineSettings, SnapshotRefreshNeedsTheBytesOnDisk) {
  TxProject p;
  const AssetID a = p.pl->Lookup("assets/a.txt").first;
  EXPECT_TRUE(has(p.pl->RefreshMetadataSnapshot(a, std::nullopt).error(), "metadata refresh needs a bounded disk snapshot"));
  EXPECT_TRUE(has(p.pl->RefreshMetadataSnapshot(a, std::string((16 << 20) + 1, ' ')).error(),
                  "metadata refresh needs a bounded disk snapshot"));
  SourceMeta m = p.Meta("assets/a.txt");
  m.Settings.Set("mode", format::vntext::Ident("fancy"));
  const std::string written = MarshalSourceMeta(m);
  p.dir.put("assets/a.txt.meta", written);
  EXPECT_TRUE(has(p.pl->RefreshMetadataSnapshot(a, written + " ").error(), "metadata changed while refreshing its snapshot"));
  std::filesystem::remove(p.dir / "assets/a.txt.meta");  // deleted after the caller read it
  EXPECT_TRUE(has(p.pl->RefreshMetadataSnapshot(a, written).error(), "metadata changed while refreshing its snapshot"));
  p.dir.put("assets/a.txt.meta", written);
  const uint64_t rev = p.pl->Revision();
  ASSERT_TRUE(p.pl->RefreshMetadataSnapshot(a, written));
  EXPECT_GT(p.pl->Revision(), rev);
  // The snapshot stands for the disk again: imports go on.
  auto [batch, err] = p.pl->Reimport({a});
  EXPECT_FALSE(err) << text(err);

  // Only formatting differs: nothing to import, the revision stays.
  p.dir.put("assets/a.txt.meta", written + "\n\n");
  const uint64_t rev2 = p.pl->Revision();
  const int calls = p.text->calls;
  auto [b2, e2] = p.pl->ReloadMetadata(a);
  EXPECT_FALSE(e2) << text(e2);
  EXPECT_EQ(p.text->calls, calls);
  EXPECT_EQ(p.pl->Revision(), rev2);
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest

namespace vorn::asset::pipeline::pipetest {
namespace {

TEST(PipelineFingerprint, GuardsALargeSourceByItsIdentity) {
  TxProject p;
  auto fp = p.pl->FingerprintSource("assets/a.txt", 1 << 20);
  ASSERT_TRUE(fp) << fp.error().Text();
  EXPECT_TRUE(fp->Exists);
  EXPECT_EQ(fp->Size, 5);
  EXPECT_EQ(*p.pl->FingerprintSource("assets/none.txt", 10), SourceFingerprint{});
  EXPECT_EQ(text(p.pl->FingerprintSource("assets/a.txt", 4).error()), "assets/a.txt exceeds 4 bytes");

  const std::string meta = p.Read("assets/a.txt.meta");
  SourceMeta m = p.Meta("assets/a.txt");
  m.Settings.Set("mode", format::vntext::Ident("fancy"));
  const std::string next = MarshalSourceMeta(m);
  auto guarded = [&] {
    return std::vector<SourceEdit>{
        SourceEdit{.Path = "assets/a.txt", .ReadOnlyGuard = true, .Fingerprint = *fp},
        SourceEdit{.Path = "assets/a.txt.meta", .Before = meta, .After = next},
    };
  };
  // The guarded source changes during the import: nothing is written back, the project
  // stays pending.
  p.pl->SetSourceCheckpoint([&](std::string_view step, std::string_view) {
    if (step == "published") p.dir.put("assets/a.txt", "alpha!");
  });
  auto edits = guarded();
  auto [b1, e1] = p.pl->ApplySources(edits, false);
  EXPECT_TRUE(text(e1).starts_with("cannot check fingerprint for assets/a.txt: assets/a.txt exceeds 5 bytes")) << text(e1);
  EXPECT_EQ(p.Read("assets/a.txt.meta"), next);
  EXPECT_TRUE(p.Pending());
  p.dir.put("assets/a.txt", "alpha");
  p.pl->Close();
  p.pl = nullptr;
  ASSERT_TRUE(RestoreSourceRecovery(&p.proj));
  EXPECT_EQ(p.Read("assets/a.txt.meta"), meta);

  p.pl = p.Open();
  ASSERT_TRUE(p.pl->Scan());
  edits = guarded();
  auto [b2, e2] = p.pl->ApplySources(edits, false);
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_EQ(p.Read("assets/a.txt.meta"), next);
  EXPECT_FALSE(p.Pending());
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest

namespace vorn::asset::pipeline::pipetest {
namespace {

// A forced reimport reconsiders the direct dependents: they import again only when the
// reimport produced different artifacts.
TEST(PipelineReimport, DependentsFollowChangedArtifacts) {
  Project p;
  p.dir.put("assets/a.txt", "alpha");
  p.dir.put("assets/b.txt", "dep assets/a.txt");
  auto pl = p.Open();
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  ASSERT_TRUE(pl->ImportAll());  // b's dependency is known now
  const AssetID a = pl->Lookup("assets/a.txt").first;
  int calls = p.text->calls;
  auto [b1, e1] = pl->ReimportWithDependents(a);
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_EQ(p.text->calls, calls + 1);  // a only: its artifact is the same
  p.dir.put("assets/a.txt", "alpha two");
  calls = p.text->calls;
  auto [b2, e2] = pl->ReimportWithDependents(a);
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_EQ(p.text->calls, calls + 2);
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->Imported.size(), 2u);

  // A failed reimport stops there: the dependents are not reconsidered.
  p.dir.put("assets/a.txt", "fail now");
  calls = p.text->calls;
  auto [b3, e3] = pl->ReimportWithDependents(a);
  ASSERT_TRUE(b3);
  EXPECT_EQ(b3->Failed.count(a), 1u);
  EXPECT_EQ(p.text->calls, calls + 1);
  // Ids that name no source (a sub-asset's, an unknown one) are passed over.
  p.dir.put("assets/s.txt", "sub part 00000000000000000000000000000077");
  ASSERT_TRUE(pl->Scan());
  ASSERT_TRUE(pl->ImportAll());
  calls = p.text->calls;
  auto [b4, e4] = pl->Reimport({AssetID{0, 0x77}, AssetID{5, 5}});
  ASSERT_FALSE(e4) << e4.Text();
  ASSERT_TRUE(b4);
  EXPECT_TRUE(b4->Imported.empty());
  EXPECT_EQ(p.text->calls, calls);
  pl->Close();
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest

namespace vorn::asset::pipeline::pipetest {
namespace {

TEST(PipelineVerify, CurrentOnlyWhileSourceAndMetaMatchTheImport) {
  TxProject p;
  const AssetID a = p.pl->Lookup("assets/a.txt").first;
  EXPECT_TRUE(p.pl->VerifyCurrent(a));
  p.dir.put("assets/a.txt", "alpha");  // touched, same bytes
  EXPECT_TRUE(p.pl->VerifyCurrent(a));
  p.dir.put("assets/a.txt", "alphA");
  EXPECT_EQ(text(p.pl->VerifyCurrent(a)), "assets/a.txt: current source or import settings changed; reimport before export");
  p.dir.put("assets/a.txt", "alpha");
  const std::string meta = p.Read("assets/a.txt.meta");
  SourceMeta other = p.Meta("assets/a.txt");
  other.ID = AssetID{9, 9};
  p.dir.put("assets/a.txt.meta", MarshalSourceMeta(other));
  EXPECT_EQ(text(p.pl->VerifyCurrent(a)), "assets/a.txt: asset identity or importer changed; rescan and reimport");
  p.dir.put("assets/a.txt.meta", meta);
  EXPECT_EQ(text(p.pl->VerifyCurrent(AssetID{1, 2})), "asset 00000000000000010000000000000002 has no current import record");
  p.dir.put("assets/f.txt", "fail");
  ASSERT_TRUE(p.pl->Scan());
  (void)p.pl->ImportAll();
  EXPECT_EQ(text(p.pl->VerifyCurrent(p.pl->Lookup("assets/f.txt").first)), "assets/f.txt: latest import failed: asset.import_failed: bad text");
}

TEST(PipelineVerify, ExternalFilesAreBounded) {
  vfs::testing::TempDir d;
  d.put("ten", std::string(10, 'x'));
  EXPECT_EQ(*ReadExternalFile(d / "ten", 10), std::string(10, 'x'));
  EXPECT_EQ(text(ReadExternalFile(d / "ten", 9).error()), "external file is not regular or exceeds the size limit");
  EXPECT_EQ(text(ReadExternalFile(d.path(), 10).error()), "external file is not regular or exceeds the size limit");
  EXPECT_EQ(text(ReadExternalFile(d / "ten", 0).error()), "invalid external file size limit");
  // A named pipe is refused without being opened (opening it would wait for a writer).
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(text(ReadExternalFile(d / "pipe", 10).error()), "external file is not regular or exceeds the size limit");
}

// Files whose stated size is not what they hold: a stream that goes on past any size,
// and kernel files that state 0. Every reader stops one byte past its limit and reads
// such files whole.
TEST(PipelineVerify, WholeReadsTrustNoStatedSize) {
  // A pipe states 0 and holds more than the limit: the read takes limit + 1 bytes, the
  // rest stays in the pipe.
  {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string fed(1000, 'p');
    ASSERT_EQ(::write(ends[1], fed.data(), fed.size()), ssize_t(fed.size()));
    ::close(ends[1]);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(pipedetail::ReadBounded(ends[0], 10, bytes), 0);
    EXPECT_EQ(bytes.size(), 11u);
    char rest[2000];
    EXPECT_EQ(::read(ends[0], rest, sizeof rest), ssize_t(fed.size() - 11));
    ::close(ends[0]);
  }
  // A kernel file states 0; it is read whole from outside and beneath a root.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(cmdline.empty());
  EXPECT_EQ(*ReadExternalFile("/proc/self/cmdline", 1 << 20), cmdline);
  EXPECT_EQ(text(ReadExternalFile("/proc/self/cmdline", int64_t(cmdline.size()) - 1).error()),
            "external file is not regular or exceeds the size limit");
  const std::string proc = "/proc/" + std::to_string(::getpid());
  EXPECT_EQ(*pipedetail::ReadConfined(proc, "cmdline", 1 << 20), cmdline);
  const auto bytes = pipedetail::ReadConfinedBytes(proc, "cmdline", 1 << 20);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), cmdline);
  EXPECT_EQ(text(pipedetail::ReadConfined(proc, "cmdline", int64_t(cmdline.size()) - 1).error()),
            "cmdline exceeds " + std::to_string(cmdline.size() - 1) + " bytes");
}

// A named pipe in place of a project file is refused at once: opening it to read would
// wait for a writer that never comes.
TEST(PipelineVerify, ConfinedReadsRefuseWhatIsNoRegularFile) {
  vfs::testing::TempDir d;
  d.put("assets/a.txt", "a");
  ASSERT_EQ(::mkfifo((d / "assets/pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(*pipedetail::ReadConfined(d.path(), "assets/a.txt"), "a");
  EXPECT_EQ(text(pipedetail::ReadConfined(d.path(), "assets/pipe.txt").error()), "assets/pipe.txt is not a regular file");
  EXPECT_EQ(text(pipedetail::ReadConfinedBytes(d.path(), "assets/pipe.txt").error()),
            "assets/pipe.txt is not a regular file");
  EXPECT_FALSE(pipedetail::ReadConfined(d.path(), "assets"));
  // A file that states more than the limit is refused (a sparse one here).
  d.put("assets/big.bin", "");
  ASSERT_EQ(::truncate((d / "assets/big.bin").c_str(), int64_t(1) << 32), 0);
  EXPECT_EQ(text(pipedetail::ReadConfinedBytes(d.path(), "assets/big.bin", 1 << 20).error()),
            "assets/big.bin exceeds 1048576 bytes");
  // Hashing a file in pieces opens it as the whole read does and refuses what it refuses.
  pipedetail::Hasher h;
  EXPECT_EQ(text(pipedetail::HashConfined(d.path(), "assets/pipe.txt", h).error()),
            "assets/pipe.txt is not a regular file");
  EXPECT_EQ(text(pipedetail::HashConfined(d.path(), "assets/big.bin", h, 1 << 20).error()),
            "assets/big.bin exceeds 1048576 bytes");
}

// A file hashed in pieces has the digest of its bytes read whole, at the sizes where the
// pieces end.
TEST(PipelineVerify, HashedInPiecesAsReadWhole) {
  vfs::testing::TempDir d;
  for (size_t n : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char(i * 131 % 251);
    d.put("assets/f.bin", bytes);
    pipedetail::Hasher pieces, whole;
    auto got = pipedetail::HashConfined(d.path(), "assets/f.bin", pieces);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, int64_t(n));
    whole.Write(*pipedetail::ReadConfinedBytes(d.path(), "assets/f.bin"));
    EXPECT_EQ(pieces.Sum(), whole.Sum()) << n;
  }
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest
