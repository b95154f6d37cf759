/*
 * Runs previews and metadata candidates against a small project that was really imported, and
 * checks both the result and that the committed state stays as it was. The importers append the
 * "mode" setting to the text, so an artifact shows which bytes and which metadata produced it.
 * Hooks in the importer change files, records or the project folder in the middle of a preview, at
 * the point where the pipeline's later checks must notice. The verification tests compare the file
 * with a fingerprint or with bytes in memory, and the last tests cover dependents, groups, frames
 * and disk changes within a candidate.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>

#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline::pipetest {
namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A text importer whose artifact also carries its "mode" setting, so metadata shows in
// what it produces. As ".wtx" it takes part in working metadata candidates; as ".gtx" it
// previews metadata that mentions "guard" outside the pipeline's lock.
class ModeImporter : public TextImporter {
 public:
  ModeImporter(std::string id, std::string ext, bool working) : id_(std::move(id)), ext_(std::move(ext)), working_(working) {}
  std::string ID() const override { return id_; }
  std::vector<std::string> Extensions() const override { return {ext_}; }
  // Both instances offer guarded previews, so preview() asks GuardedMetadataCandidate for either
  // extension. The working flag is what admits a source to PreviewMetadata.
  Capabilities Offers() const override {
    return {.GuardedMetadataPreview = true, .WorkingSourcePreview = working_};
  }
  // Appends the mode to the base importer's artifact: "edited" under mode "plain" gives
  // "editedplain". Metadata without a mode gives "?", which would show up in a comparison.
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    // Noted before the hook and the base import, so it is set even when those fail. The guarded
    // path leaves it alone.
    lastID = ctx.ID;
    if (onImport) onImport(ctx);
    auto r = TextImporter::Import(ctx);
    if (r && *r && ctx.Meta) {
      auto mode = ctx.Meta->Settings.String("mode", "?");
      auto& data = (*r)->Artifacts.front().Data;
      data.insert(data.end(), mode.begin(), mode.end());
    }
    return r;
  }
  // Searches the raw text, so the word counts wherever it stands; the tests bring it in as the
  // mode's value.
  errs::Result<bool> GuardedMetadataCandidate(std::string_view, std::string_view meta) const override {
    return meta.find("guard") != std::string_view::npos;
  }
  // The "guarded:" prefix tells this path from Import, which would have appended the mode instead.
  errs::Result<std::shared_ptr<Result>> PreviewGuardedMetadata(std::stop_token, const ImportContext& ctx,
                                                               std::string_view) override {
    // The pipeline's lock is released at this point, so the hook may call a writer such as
    // SetSettings on the same thread.
    if (during) during();
    // These members would lead back to pipeline state that is not locked now.
    if (ctx.Meta || ctx.Lookup || ctx.Read) return std::unexpected(errs::Plain("the reduced context leaked"));
    auto r = std::make_shared<Result>();
    r->Kind = "data";
    r->Artifacts.push_back(Produced{.Kind = "data", .Name = "", .Data = bytes("guarded:" + str(ctx.Source))});
    return r;
  }
  // Empty hooks are skipped, so a test clears one by assigning nullptr.
  std::function<void()> during;
  std::function<void(const ImportContext&)> onImport;
  AssetID lastID{};

 private:
  std::string id_, ext_;
  bool working_;
};

struct PreviewProject : Project {
  // Kept as shared pointers to the very objects in the registry, so tests can set hooks and read
  // counters while the pipeline uses them.
  std::shared_ptr<ModeImporter> working = std::make_shared<ModeImporter>("wtext", ".wtx", true);
  std::shared_ptr<ModeImporter> guarded = std::make_shared<ModeImporter>("gtext", ".gtx", false);
  std::shared_ptr<Pipeline> p;

  PreviewProject() {
    EXPECT_TRUE(reg->Register(working));
    EXPECT_TRUE(reg->Register(guarded));
    dir.put("assets/a.txt", "alpha");
    dir.put("assets/g.gtx", "gamma");
    dir.put("assets/w/base.wtx", "base");
    // The text after "dep" makes this source depend on base.wtx, so a candidate for base has to
    // reach it; other.wtx is the one that must stay out.
    dir.put("assets/w/user.wtx", "user dep assets/w/base.wtx");
    dir.put("assets/w/other.wtx", "other");
    // Scan has to index the files before ImportAll can give them the artifacts that later
    // comparisons rely on.
    p = Open();
    EXPECT_TRUE(p->Scan());
    EXPECT_TRUE(p->ImportAll());
  }
  AssetID id(std::string_view path) const { return p->Lookup(path).first; }
  // The .meta text of path with its mode setting replaced.
  std::string withMode(std::string_view path, std::string_view mode) const {
    // Works on a parsed copy and returns text. The file on disk keeps its mode, so the result can
    // serve as an unsaved candidate.
    auto m = Meta(path);
    m.Settings.Set("mode", format::vntext::Ident(std::string(mode)));
    return MarshalSourceMeta(m);
  }
  // Takes the artifact's path from the committed entry and reads it through the given file system,
  // so one path can be compared between the real cache and a candidate. A read error comes back in
  // angle brackets and shows up in the failed comparison.
  std::string artifact(const std::shared_ptr<vfs::FS>& fs, std::string_view path) const {
    auto e = p->Entry(id(path));
    auto b = fs->ReadFile(e->Artifacts.front().Path);
    return b ? str(*b) : "<" + b.error().Text() + ">";
  }
};

TEST(PipelinePreview, ImportsInMemoryUnderTheRightMetadata) {
  PreviewProject t;
  // Compared at the end to show that no preview rewrote the index.
  const std::string indexBefore = t.Read(".vorn/cache/index.vntext");
  const int callsBefore = t.working->calls;
  const AssetID base = t.id("assets/w/base.wtx");
  // This and the next candidates differ from the real metadata in the field under test, so each
  // error can be tied to that field.
  auto otherImporter = t.Meta("assets/w/base.wtx");
  otherImporter.Importer = "text";
  auto otherID = t.Meta("assets/w/base.wtx");
  otherID.ID = DerivedID("elsewhere");
  auto noImporter = t.Meta("assets/w/base.wtx");
  // The cleared name must be filled in while "loose" is kept, which the artifact "editedloose"
  // proves.
  noImporter.Importer.clear();
  noImporter.Settings.Set("mode", format::vntext::Ident("loose"));
  // Valid metadata with an ID of its own, for a path the pipeline has not indexed.
  const auto fresh = NewSourceMeta("wtext", 1, t.working->Defaults());
  // Answers for the ".meta" path alone; nullopt lets other reads go to the disk.
  const Pipeline::Overlay metaOverlay = [&](std::string_view p) -> std::optional<std::string> {
    if (p == "assets/w/base.wtx.meta") return t.withMode("assets/w/base.wtx", "overlaid");
    return std::nullopt;
  };
  struct tc {
    const char* name;
    std::string path;
    std::optional<std::string> meta;
    Pipeline::Overlay overlay;
    std::string want;  // the artifact's bytes, or the error's text
    // Checked for successful rows; the error rows leave it zero.
    AssetID wantID{};
  };
  // An empty third field means no metadata and an empty fourth means no overlay. The rows with
  // "editedplain" for base and new therefore differ in where the mode came from: the record or the
  // importer's defaults.
  for (const auto& c : std::vector<tc>{
           {"indexed source keeps its id and metadata", "assets/w/base.wtx", {}, {}, "editedplain", base},
           {"unindexed source takes the defaults", "assets/w/new.wtx", {}, {}, "editedplain", AssetID{}},
           {"unindexed source takes the candidate's id", "assets/w/new.wtx", MarshalSourceMeta(fresh), {},
            "editedplain", fresh.ID},
           {"candidate without importer gets it", "assets/w/base.wtx", MarshalSourceMeta(noImporter), {}, "editedloose",
            base},
           {"overlay .meta turns it into a metadata preview", "assets/w/base.wtx", {}, metaOverlay, "editedoverlaid",
            base},
           {"cleaned path", "assets/w/../w/base.wtx", {}, {}, "editedplain", base},
           {"climbing out", "assets/../../x.wtx", {}, {}, "vfs.bad_path: preview needs a path inside the project"},
           {"absolute", "/etc/x.wtx", {}, {}, "vfs.bad_path: preview needs a path inside the project"},
           {"no importer", "assets/x.zzz", {}, {}, "asset.bad_importer: no importer for this source path=assets/x.zzz"},
           {"other importer", "assets/w/base.wtx", MarshalSourceMeta(otherImporter), {},
            "asset.bad_meta: preview metadata importer does not match source"},
           {"other id", "assets/w/base.wtx", MarshalSourceMeta(otherID), {},
            "asset.bad_meta: preview metadata cannot change the source AssetID"},
       }) {
    SCOPED_TRACE(c.name);
    // "edited" is on disk nowhere in this project, so an artifact that begins with it was made
    // from the bytes passed in.
    auto r = t.p->PreviewWithMetadata(c.path, bytes("edited"), c.meta, c.overlay);
    if (!r) {
      EXPECT_EQ(r.error().Text(), c.want);
      continue;
    }
    ASSERT_TRUE(*r);
    EXPECT_EQ(str((*r)->Artifacts.front().Data), c.want);
    EXPECT_EQ(t.working->lastID, c.wantID);
  }
  // Shows that the previews really ran the importer rather than returning something stored.
  EXPECT_GT(t.working->calls, callsBefore);
  // Nothing was written: the index and the committed artifact are as imported.
  EXPECT_EQ(t.Read(".vorn/cache/index.vntext"), indexBefore);
  EXPECT_EQ(t.artifact(t.p->Artifacts(), "assets/w/base.wtx"), "baseplain");
  EXPECT_EQ(t.p->MetaOf(base)->Settings.String("mode", ""), "plain");
}

TEST(PipelinePreview, GuardedPreviewProvesTheSourceUnchanged) {
  PreviewProject t;
  // This text does not contain "guard", so the importer would not ask for the guarded path by
  // itself; guardMeta below does make it ask.
  const std::string meta = t.Read("assets/g.gtx.meta");
  const std::string guardMeta = t.withMode("assets/g.gtx", "guard");
  // The plain text importer has no guarded path.
  EXPECT_EQ(t.p->PreviewGuardedWithMetadataContext({}, "assets/a.txt", bytes("alpha"), t.Read("assets/a.txt.meta"))
                .error()
                .Text(),
            "asset.bad_importer: importer does not support guarded metadata preview path=assets/a.txt");
  EXPECT_EQ(t.p->PreviewGuardedWithMetadataContext({}, "assets/g.gtx", bytes("gamma"), std::nullopt).error().Text(),
            "asset.bad_meta: guarded preview needs a metadata snapshot");
  // The extension finds the importer, but previewGuarded refuses because the path has no record to
  // compare with afterwards.
  EXPECT_EQ(t.p->PreviewGuardedWithMetadataContext({}, "assets/new.gtx", bytes("gamma"), meta).error().Text(),
            "asset.bad_meta: guarded metadata preview needs an indexed bounded source path=assets/new.gtx");

  // Goes the guarded way although the metadata does not ask for it, because this entry point
  // forces it.
  auto ok = t.p->PreviewGuardedWithMetadataContext({}, "assets/g.gtx", bytes("gamma"), meta);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(str((*ok)->Artifacts.front().Data), "guarded:gamma");
  // A plain metadata preview takes the guarded path when the importer asks for it.
  auto asked = t.p->PreviewWithMetadata("assets/g.gtx", bytes("gamma"), guardMeta, nullptr);
  ASSERT_TRUE(asked) << asked.error().Text();
  EXPECT_EQ(str((*asked)->Artifacts.front().Data), "guarded:gamma");
  // The same call with metadata that does not mention "guard" runs the ordinary Import, hence the
  // appended mode and no prefix.
  auto plain = t.p->PreviewWithMetadata("assets/g.gtx", bytes("gamma"), meta, nullptr);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(str((*plain)->Artifacts.front().Data), "gammaplain");

  // The during hook runs between the proof before the import and the one after it.
  struct tc {
    const char* name;
    std::string bytes;
    std::function<void()> during;
    std::string want;
  };
  // A stop_source cannot be reset once stopped, so the cancelling row has to stay last.
  std::stop_source stop;
  // The first row fails before the importer runs. "GAMMA" has the same five bytes in length as
  // "gamma", so it is the digest that gives it away.
  for (const auto& c : std::vector<tc>{
           {"bytes differ from the file", "gamma edited", nullptr,
            "source changed before or during guarded preview: assets/g.gtx"},
           {"saved meanwhile, same size", "gamma", [&] { t.dir.put("assets/g.gtx", "GAMMA"); },
            "source changed before or during guarded preview: assets/g.gtx"},
           {"metadata edited meanwhile", "gamma", [&] { t.dir.put("assets/g.gtx.meta", guardMeta); },
            "asset.source_unstable: metadata changed on disk; reload it before importing or editing "
            "path=assets/g.gtx.meta"},
           {"cancelled meanwhile", "gamma", [&] { stop.request_stop(); }, "context canceled"},
       }) {
    SCOPED_TRACE(c.name);
    // Rows edit these files, so both are put back before each preview; otherwise the first proof
    // would fail instead of the second.
    t.dir.put("assets/g.gtx", "gamma");
    t.dir.put("assets/g.gtx.meta", meta);
    t.guarded->during = c.during;
    auto r = t.p->PreviewGuardedWithMetadataContext(stop.get_token(), "assets/g.gtx", bytes(c.bytes), meta);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // The project folder swapped for a copy while the importer ran without the lock: the
  // same paths now name other files.
  t.dir.put("assets/g.gtx", "gamma");
  t.dir.put("assets/g.gtx.meta", meta);
  const std::filesystem::path moved = t.dir.path() + ".moved";
  // After the rename and the copy every path exists with the same content, but under new inodes.
  // The source test still reads the old folder through its handle and passes, which leaves the
  // root test to find the swap.
  t.guarded->during = [&] {
    std::filesystem::rename(t.dir.path(), moved);
    std::filesystem::copy(moved, t.dir.path(), std::filesystem::copy_options::recursive);
  };
  auto swapped = t.p->PreviewGuardedWithMetadataContext({}, "assets/g.gtx", bytes("gamma"), meta);
  ASSERT_FALSE(swapped);
  // The message ends with the project folder's path, which differs between runs, so its start is
  // compared.
  EXPECT_TRUE(swapped.error().Text().starts_with("project root changed during guarded preview: "))
      << swapped.error().Text();
  t.guarded->during = nullptr;
  std::filesystem::remove_all(t.dir.path());
  // The original folder has to come back, not the copy: the pipeline remembers its device and
  // inode and would refuse any other folder at the start of the next preview.
  std::filesystem::rename(moved, t.dir.path());
  // A writer that ran while the importer worked without the lock changed the record.
  t.dir.put("assets/g.gtx", "gamma");
  t.dir.put("assets/g.gtx.meta", meta);
  auto g = t.id("assets/g.gtx");
  // The write goes through the pipeline, so record and metadata change together. The record is
  // compared before the files, which is why the error names the asset and not its ".meta".
  t.guarded->during = [&] {
    ImportSettings s;
    s.Set("mode", format::vntext::Ident("fancy"));
    // A failed ASSERT leaves only this lambda; the checks after the preview still run.
    ASSERT_TRUE(t.p->SetSettings(g, s));
  };
  auto changed = t.p->PreviewGuardedWithMetadataContext({}, "assets/g.gtx", bytes("gamma"), meta);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Text(), "asset.source_unstable: asset changed during guarded preview path=assets/g.gtx");
}

TEST(PipelinePreview, VerifyGuardedPreviewSource) {
  PreviewProject t;
  const AssetID g = t.id("assets/g.gtx");
  // The limit of 1048576 bytes is far above the five bytes of the file; the fingerprint itself
  // carries Size 5.
  auto fp = t.p->FingerprintSource("assets/g.gtx", 1 << 20);
  ASSERT_TRUE(fp);
  EXPECT_TRUE(t.p->VerifyGuardedPreviewSource({}, g, "assets/g.gtx", *fp));
  const std::string bad = "guarded preview needs a bounded indexed source fingerprint";
  auto big = *fp;
  // 268435457 bytes, one more than 256 MiB. The size is refused before the file is looked at, so
  // no such file is needed.
  big.Size = (int64_t(256) << 20) + 1;
  auto negative = *fp;
  negative.Size = -1;
  struct tc {
    const char* name;
    AssetID id;
    std::string path;
    SourceFingerprint fp;
    std::string want;
  };
  // The rows that want the bounded fingerprint error fail on their arguments alone. A default
  // fingerprint has Exists false and is passed on as size -1. The last row has valid arguments,
  // but its ID and path belong to different records.
  for (const auto& c : std::vector<tc>{
           {"zero id", AssetID{}, "assets/g.gtx", *fp, bad},
           {"absent", g, "assets/g.gtx", SourceFingerprint{}, bad},
           {"too large", g, "assets/g.gtx", big, bad},
           {"negative", g, "assets/g.gtx", negative, bad},
           {"other path", g, "assets/a.txt", *fp, "guarded preview source identity changed"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = t.p->VerifyGuardedPreviewSource({}, c.id, c.path, c.fp);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Same size, other digest: the read succeeds and the comparison fails.
  t.dir.put("assets/g.gtx", "GAMMA");
  EXPECT_EQ(t.p->VerifyGuardedPreviewSource({}, g, "assets/g.gtx", *fp).error().Text(), "guarded preview source changed");
  // Six bytes against an expected five: reading stops at the limit, so the error comes from the
  // read and not from the comparison.
  t.dir.put("assets/g.gtx", "gamma!");
  EXPECT_EQ(t.p->VerifyGuardedPreviewSource({}, g, "assets/g.gtx", *fp).error().Text(),
            "assets/g.gtx exceeds 5 bytes");
  t.dir.put("assets/g.gtx", "gamma");
  // The ID now belongs to the new path, so the old path fails although the fingerprint still fits
  // the content.
  ASSERT_TRUE(t.p->Move(g, "assets/moved.gtx"));
  EXPECT_EQ(t.p->VerifyGuardedPreviewSource({}, g, "assets/g.gtx", *fp).error().Text(),
            "guarded preview source identity changed");
  // The closed state is tested before the lookup, so even the right ID and path get this error.
  t.p->Close();
  EXPECT_EQ(t.p->VerifyGuardedPreviewSource({}, g, "assets/moved.gtx", *fp).error().Text(),
            "guarded preview pipeline is closed");
}

// The same proof against bytes in memory: exactly the file's bytes pass; a byte changed in
// place, a shorter or longer file, a removed file and another identity fail.
TEST(PipelinePreview, VerifyGuardedPreviewBytes) {
  PreviewProject t;
  const AssetID g = t.id("assets/g.gtx");
  const std::string held = "gamma";
  // The span refers to held and does not own the bytes, so held has to outlive the calls.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(held.data()), held.size());
  EXPECT_TRUE(t.p->VerifyGuardedPreviewBytes({}, g, "assets/g.gtx", bytes));
  EXPECT_EQ(t.p->VerifyGuardedPreviewBytes({}, AssetID{}, "assets/g.gtx", bytes).error().Text(),
            "guarded preview needs a bounded indexed source fingerprint");
  EXPECT_EQ(t.p->VerifyGuardedPreviewBytes({}, g, "assets/a.txt", bytes).error().Text(),
            "guarded preview source identity changed");
  struct tc {
    const char* disk;
    std::string want;
  };
  // "gamMa" has the right length and one other byte; "gamm" is shorter and still within the limit,
  // so both reach the comparison. "gammas" has six bytes and fails in the read.
  for (const auto& c : std::vector<tc>{
           {"gamMa", "guarded preview source changed"},
           {"gamm", "guarded preview source changed"},
           {"gammas", "assets/g.gtx exceeds 5 bytes"},
       }) {
    SCOPED_TRACE(c.disk);
    t.dir.put("assets/g.gtx", c.disk);
    auto r = t.p->VerifyGuardedPreviewBytes({}, g, "assets/g.gtx", bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // With the old bytes back the proof passes again, so a failed check leaves nothing behind in the
  // pipeline.
  t.dir.put("assets/g.gtx", "gamma");
  EXPECT_TRUE(t.p->VerifyGuardedPreviewBytes({}, g, "assets/g.gtx", bytes));
}

TEST(PipelineCandidate, PreviewsMetadataWithoutTouchingTheCommittedImport) {
  PreviewProject t;
  const std::string indexBefore = t.Read(".vorn/cache/index.vntext");
  const AssetID base = t.id("assets/w/base.wtx"), user = t.id("assets/w/user.wtx");
  // The candidate is passed as text; the ".meta" on disk still says "plain".
  auto c = t.p->PreviewMetadata(base, t.withMode("assets/w/base.wtx", "bold"), nullptr);
  ASSERT_TRUE(c) << c.error().Text();
  // The source and its dependent are imported; the unrelated source and the plain text
  // importer's source are not.
  std::vector<AssetID> imported;
  // Compared as a vector, so the order counts too: base comes before the source that depends on
  // it.
  for (const auto& e : c->Batch.Imported) imported.push_back(e.ID);
  EXPECT_EQ(imported, (std::vector<AssetID>{base, user}));
  EXPECT_TRUE(c->Batch.Failed.empty());
  EXPECT_EQ(t.artifact(c->Files, "assets/w/base.wtx"), "basebold");
  // Artifacts the candidate did not write come from the real cache.
  EXPECT_EQ(t.artifact(c->Files, "assets/w/other.wtx"), "otherplain");
  // The candidate's files can be read but not written, so a holder cannot alter what was
  // previewed.
  EXPECT_EQ(c->Files->WriteFile("cache://artifacts/x", bytes("x")).error().Text(),
            "vfs.read_only: working surface artifacts are immutable");
  // Nothing real changed.
  EXPECT_EQ(t.Read(".vorn/cache/index.vntext"), indexBefore);
  EXPECT_EQ(t.artifact(t.p->Artifacts(), "assets/w/base.wtx"), "baseplain");
  EXPECT_EQ(t.Meta("assets/w/base.wtx").Settings.String("mode", ""), "plain");

  // An overlay with another source's content makes it part of the candidate.
  auto o = t.p->PreviewMetadata(base, t.Read("assets/w/base.wtx.meta"), [](std::string_view p) -> std::optional<std::string> {
    // The metadata passed for base is the one on disk, so the changed text of other.wtx is what
    // this overlay adds.
    if (p == "assets/w/other.wtx") return "unsaved";
    return std::nullopt;
  });
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(t.artifact(o->Files, "assets/w/other.wtx"), "unsavedplain");
  // The dependent's text still ends in its own mode, "plain": an unsaved neighbour does not alter
  // its settings.
  EXPECT_EQ(t.artifact(o->Files, "assets/w/user.wtx"), "user dep assets/w/base.wtxplain");
}

TEST(PipelineCandidate, RefusesWhatItCannotPreview) {
  PreviewProject t;
  const AssetID base = t.id("assets/w/base.wtx");
  auto moved = t.Meta("assets/w/base.wtx");
  moved.ID = DerivedID("elsewhere");
  auto foreign = t.Meta("assets/w/base.wtx");
  // Preview fills in an empty importer name, but a working candidate must state it, so this is
  // refused like a foreign ID.
  foreign.Importer.clear();
  struct tc {
    const char* name;
    AssetID id;
    std::string meta;
    std::string want;
  };
  const std::string noImporter =
      "asset.bad_importer: working metadata candidates require a registered working-source importer";
  const std::string identity = "asset.bad_meta: working metadata candidate cannot change source identity or importer";
  // An unknown ID and a source whose importer lacks working previews get the same error. The two
  // identity rows use a valid source and fail on the metadata's content.
  for (const auto& c : std::vector<tc>{
           {"unknown id", DerivedID("nothing"), t.Read("assets/w/base.wtx.meta"), noImporter},
           {"importer without working sources", t.id("assets/a.txt"), t.Read("assets/a.txt.meta"), noImporter},
           {"other id", base, MarshalSourceMeta(moved), identity},
           {"empty importer", base, MarshalSourceMeta(foreign), identity},
       }) {
    SCOPED_TRACE(c.name);
    auto r = t.p->PreviewMetadata(c.id, c.meta, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // A dependent whose own metadata cannot be read fails the candidate, naming it.
  std::filesystem::remove(t.dir / "assets/w/user.wtx.meta");
  // The change to base reaches user.wtx through its dependency, and that source's ".meta" has just
  // been removed.
  auto broken = t.p->PreviewMetadata(base, t.withMode("assets/w/base.wtx", "bold"), nullptr);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Text().starts_with("assets/w/user.wtx: ")) << broken.error().Text();
  // ... but not when the change does not reach it.
  auto fine = t.p->PreviewMetadata(t.id("assets/w/other.wtx"), t.withMode("assets/w/other.wtx", "bold"), nullptr);
  EXPECT_TRUE(fine) << fine.error().Text();
}

// A working-source group importer: a ".wgp" source joins the group its "group" setting
// names ("none": no group); the page lists each member's text and mode.
class WorkingGroupImporter final : public TextImporter {
 public:
  std::vector<std::string> Extensions() const override { return {".wgp"}; }
  std::string ID() const override { return "wgroup"; }
  // Offers both working previews and groups, so a candidate has to run Finalize as well as Import.
  Capabilities Offers() const override { return {.WorkingSourcePreview = true, .Group = true, .GroupVersion = 1}; }
  // With "g" as the default, new sources share one group until a setting says otherwise.
  ImportSettings Defaults() const override {
    ImportSettings s = TextImporter::Defaults();
    s.Set("group", format::vntext::Ident("g"));
    return s;
  }
  // Puts text and mode into Source, for example "a:bold", because that is what Finalize builds the
  // page from. For "none" the Group field is left unset.
  errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "grp";
    const std::string group = ctx.Meta ? ctx.Meta->Settings.String("group", "g") : "g";
    if (group != "none") r->Group = group;
    r->Source = bytes(str(ctx.Source) + ":" + (ctx.Meta ? ctx.Meta->Settings.String("mode", "?") : "?"));
    r->Artifacts.push_back(Produced{.Kind = "grp", .Name = "", .Data = r->Source});
    return r;
  }
  // Joins the members in the order given, each closed by a semicolon, so a missing or stale member
  // shows in the page's bytes. Each member also gets a result under its ID, without artifacts of
  // its own.
  errs::Result<GroupOutput> Finalize(const GroupContext&, const std::vector<GroupMember>& members) override {
    GroupOutput out;
    std::string page;
    for (const auto& m : members) {
      page += str(m.Result->Source) + ";";
      auto r = std::make_shared<Result>();
      r->Kind = "grp";
      out.Results[m.ID] = r;
    }
    out.Page.push_back(Produced{.Kind = "atlaspage", .Name = "", .Data = bytes(page)});
    return out;
  }
};

// A candidate that touches a group imports every member and finishes the group in memory;
// one that takes the last member out reports the page removed.
TEST(PipelineCandidate, GroupsAreFinishedInMemory) {
  PreviewProject t;
  // The project was already scanned and imported when it was built, so the new importer and files
  // need another Scan and ImportAll.
  ASSERT_TRUE(t.reg->Register(std::make_shared<WorkingGroupImporter>()));
  t.dir.put("assets/grp/a.wgp", "a");
  t.dir.put("assets/grp/b.wgp", "b");
  t.dir.put("assets/solo/c.wgp", "c");
  ASSERT_TRUE(t.p->Scan());
  ASSERT_TRUE(t.p->ImportAll());
  // c alone in a group of its own.
  auto soloMeta = t.Meta("assets/solo/c.wgp");
  soloMeta.Settings.Set("group", format::vntext::Ident("solo"));
  // Changing the setting alone does not build the new group's page; the ImportAll that follows
  // does.
  ASSERT_TRUE(t.p->SetSettings(t.id("assets/solo/c.wgp"), soloMeta.Settings));
  ASSERT_TRUE(t.p->ImportAll());
  // The page's ID is derived from the group's name, so the test can ask for it without listing
  // entries.
  const AssetID page = GroupID("g"), soloPage = GroupID("solo");
  ASSERT_TRUE(t.p->Entry(page));
  ASSERT_TRUE(t.p->Entry(soloPage));
  const std::string indexBefore = t.Read(".vorn/cache/index.vntext");

  const AssetID a = t.id("assets/grp/a.wgp");
  auto c = t.p->PreviewMetadata(a, t.withMode("assets/grp/a.wgp", "bold"), nullptr);
  ASSERT_TRUE(c) << c.error().Text();
  // The members come out of the finish as they were; the page changed. It is made of
  // both members, so the untouched one was imported too.
  std::vector<AssetID> imported;
  for (const auto& e : c->Batch.Imported) imported.push_back(e.ID);
  EXPECT_EQ(imported, std::vector<AssetID>{page});
  EXPECT_TRUE(c->Batch.Removed.empty());
  auto pageBytes = c->Files->ReadFile(t.p->Entry(page)->Artifacts.front().Path);
  ASSERT_TRUE(pageBytes);
  // Only a's metadata was changed, so b must appear with its committed mode. A page built from the
  // changed member alone would read "a:bold;".
  EXPECT_EQ(str(*pageBytes), "a:bold;b:plain;");

  // Out of its group: the emptied group's page is removed.
  auto leaving = t.Meta("assets/solo/c.wgp");
  // c was the sole member of "solo", so leaving it empties the group.
  leaving.Settings.Set("group", format::vntext::Ident("none"));
  auto out = t.p->PreviewMetadata(t.id("assets/solo/c.wgp"), MarshalSourceMeta(leaving), nullptr);
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(out->Batch.Removed, std::vector<AssetID>{soloPage});
  std::vector<AssetID> outImported;
  for (const auto& e : out->Batch.Imported) outImported.push_back(e.ID);
  // The source itself counts as imported this time, since it now stands outside a group and there
  // is no page to carry it.
  EXPECT_EQ(outImported, std::vector<AssetID>{t.id("assets/solo/c.wgp")});
  EXPECT_EQ(t.Read(".vorn/cache/index.vntext"), indexBefore);
}

// A frame that exists only in the candidate is found by other sources' imports.
TEST(PipelineCandidate, FramesOfTheCandidateAreFoundThroughLookup) {
  PreviewProject t;
  // Names a frame that other.wtx does not have yet, so this import finds nothing behind the
  // reference.
  t.dir.put("assets/w/frameuser.wtx", "dep assets/w/other.wtx#f1");
  ASSERT_TRUE(t.p->Scan());
  ASSERT_TRUE(t.p->ImportAll());
  const AssetID other = t.id("assets/w/other.wtx"), user = t.id("assets/w/frameuser.wtx");
  // Collected as a set because here it matters which sources were reached, not in what order.
  auto imported = [](const Pipeline::Candidate& c) {
    std::set<AssetID> ids;
    for (const auto& e : c.Batch.Imported) ids.insert(e.ID);
    return ids;
  };
  // Without the frame the user does not depend on the source: the change does not reach it.
  auto plain = t.p->PreviewMetadata(other, t.withMode("assets/w/other.wtx", "bold"), nullptr);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(imported(*plain), std::set<AssetID>{other});
  auto framed = t.Meta("assets/w/other.wtx");
  framed.Settings.Set("mode", format::vntext::Ident("bold"));
  // Derived from the path with the frame's name, the same text that frameuser.wtx refers to.
  const AssetID frame = DerivedID("assets/w/other.wtx#f1");
  framed.Subs.push_back(SourceFrame{.Name = "f1", .ID = frame, .Rect = {0, 0, 1, 1}});
  std::pair<std::string, bool> framePath;
  // Asks for the frame's path while the dependent is being imported, the moment at which the
  // candidate's frames must be known to the callbacks.
  t.working->onImport = [&](const ImportContext& ctx) {
    if (ctx.Path == "assets/w/frameuser.wtx") framePath = ctx.SourcePath(frame);
  };
  auto c = t.p->PreviewMetadata(other, MarshalSourceMeta(framed), nullptr);
  // The hook refers to local variables of this test, so it is removed before they go out of scope.
  t.working->onImport = nullptr;
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(imported(*c), (std::set<AssetID>{other, user}));
  EXPECT_EQ(framePath, (std::pair<std::string, bool>{"assets/w/other.wtx#f1", true}));
  EXPECT_FALSE(t.p->Entry(frame)) << "the frame exists only in the candidate";
}

// A file an affected source read, changed on disk before the candidate ends, fails it.
TEST(PipelineCandidate, ADiskChangeDuringTheCandidateFailsIt) {
  PreviewProject t;
  const AssetID base = t.id("assets/w/base.wtx");
  struct tc {
    const char* name;
    std::string changed, content;
    // Whether the changed file belongs to the sources that the candidate for base reaches: base
    // itself and user.wtx.
    bool fails;
  };
  for (const auto& c : std::vector<tc>{
           {"the source itself", "assets/w/base.wtx", "base edited", true},
           {"a dependent's source", "assets/w/user.wtx", "user edited", true},
           {"an unaffected source", "assets/w/other.wtx", "other edited", false},
       }) {
    SCOPED_TRACE(c.name);
    const std::string before = t.Read(c.changed);
    bool done = false;
    t.working->onImport = [&](const ImportContext& ctx) {
      // Once every source was read: the last one in path order is being imported.
      if (ctx.Path == "assets/w/user.wtx" && !done) {
        // Set before the write so the file is changed once, even if this source is imported again.
        done = true;
        t.dir.put(c.changed, c.content);
      }
    };
    auto r = t.p->PreviewMetadata(base, t.withMode("assets/w/base.wtx", "bold"), nullptr);
    t.working->onImport = nullptr;
    // Restored before the assertions, so the next row starts from the content that was imported.
    t.dir.put(c.changed, before);
    // Without this, the row that expects success would also pass if the hook had never changed
    // anything.
    ASSERT_TRUE(done);
    if (c.fails) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), "asset.source_unstable: surface source changed while preparing the working candidate");
    } else {
      EXPECT_TRUE(r) << r.error().Text();
    }
  }
}

}  // namespace
}  // namespace vorn::asset::pipeline::pipetest
