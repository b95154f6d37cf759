/*
 * Exercises how the context editor previews unsaved metadata and source content of open documents.
 * A test edits a document and requests a preview; the request becomes a job in a queue, the stub
 * pipeline builds a candidate from the captured text, and a completion in a second queue hands
 * that candidate to the stub loader. The stubs log what they receive, and the assertions read
 * those logs. Between building and completing, a test can change the pipeline revision or the
 * device state, which makes the result stale. The later tests check how an asset id is resolved
 * into an open request or a texture authoring environment.
 */
#include <gtest/gtest.h>

#include <deque>

#include "vorn/art/art.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::core::context {
namespace {

// Ids share the first part and differ in the second, so a small number names an asset: SetUp gives
// 1 to assets/a.png and 2 to assets/b.png.
ids::AssetID tex(uint64_t lo) { return ids::AssetID{0x22, lo}; }

// Records what the hub asks of the loader.
struct PreviewLoader : Loader {
  std::vector<std::string> calls;
  bool fail = false;
  std::shared_ptr<vfs::FS> saved;  // the pipeline's own artifacts
  void RejectSource(ids::AssetID) override {}
  // Logs no "from" suffix, so an expected "swap 1 from files" also proves that SwapFrom was the
  // call made.
  errs::Status Swap(const std::vector<ids::AssetID>& in) override {
    calls.push_back("swap " + std::to_string(in.size()));
    return {};
  }
  errs::Status SwapFrom(const std::vector<ids::AssetID>& in, const std::vector<asset::Entry>&,
                        std::shared_ptr<vfs::FS> files) override {
    // The origin is told by pointer identity, not by content: null, the pipeline's own artifact
    // store, or anything else, which here means a candidate's files. The call is logged before the
    // failure check, so a refused swap still appears in calls.
    calls.push_back("swap " + std::to_string(in.size()) +
                    (!files ? " from nothing" : files == saved ? " from saved" : " from files"));
    if (fail) return std::unexpected(errs::Plain("gpu gone"));
    return {};
  }
  void Drop(ids::AssetID id) override { calls.push_back("drop " + id.Short()); }
  std::optional<asset::Entry> IndexEntry(ids::AssetID id) override {
    auto it = index.find(id);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }
  // Filled by a test for assets that the loader has indexed but the pipeline does not know, such
  // as sprite regions.
  std::map<ids::AssetID, asset::Entry> index;
};

// Artifact files by path.
struct MapFiles : vfs::FS {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  std::map<std::string, std::string, std::less<>> files;
  bool Exists(std::string_view p) override { return files.contains(p); }
  // Opening fails even for paths that Exists reports; content can be had only through ReadFile.
  errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view) override {
    return std::unexpected(errs::Plain("not here"));
  }
  errs::Result<vfs::Bytes> ReadFile(std::string_view p) override {
    auto it = files.find(p);
    if (it == files.end()) return std::unexpected(errs::Plain("no such file"));
    return vfs::Bytes(it->second.begin(), it->second.end());
  }
  errs::Status WriteFile(std::string_view, std::span<const uint8_t>) override { return {}; }
};

// A pipeline whose candidates echo the metadata they were built from.
struct PreviewPipe : Pipeline {
  std::map<std::string, ids::AssetID, std::less<>> byPath;
  std::pair<ids::AssetID, bool> Lookup(std::string_view p) override {
    auto it = byPath.find(p);
    return it == byPath.end() ? std::pair{ids::AssetID{}, false} : std::pair{it->second, true};
  }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override {
    for (const auto& [p, a] : byPath)
      if (a == id) return {p, true};
    return {"", false};
  }
  // An explicit entry wins; otherwise a registered path is reported as a texture. An id with
  // neither is unknown.
  std::pair<EntryInfo, bool> Entry(ids::AssetID id) override {
    if (auto it = entries.find(id); it != entries.end()) return {it->second, true};
    if (!PathOf(id).second) return {{}, false};
    return {EntryInfo{.Kind = "texture", .Name = "n"}, true};
  }
  std::map<ids::AssetID, EntryInfo> entries;
  std::shared_ptr<MapFiles> files = std::make_shared<MapFiles>();
  // Hands out the same pointer that SetUp stores in loader.saved, which is what lets the loader
  // log "from saved".
  std::shared_ptr<vfs::FS> Artifacts() override { return files; }
  // The image is 32 pixels wide on disk and 64 in unsaved metadata of a.
  std::optional<asset::TextureSourceInfo> TextureSourceInfo(ids::AssetID id, const Overlay& overlay) override {
    // Only tex(1) has source information, so the same query for tex(2) serves as the unavailable
    // case.
    if (id != tex(1)) return std::nullopt;
    asset::TextureSourceInfo info;
    info.SourceWidth = overlay && overlay("assets/a.png.meta") ? 64 : 32;
    info.SourceHeight = 16;
    return info;
  }
  uint64_t Revision() override { return rev; }
  std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID id) override {
    asset::SourceMeta m;
    m.ID = id;
    m.Importer = "texture";
    return {m, PathOf(id).second};
  }
  errs::Result<Candidate> PreviewMetadata(ids::AssetID id, std::string_view metadata, const Overlay& read) override {
    // Recorded before the failure branch, so built counts failing candidates too.
    built.push_back(std::string(metadata));
    // Shows whether the overlay offers the asset's own metadata next to the text passed as an
    // argument.
    overlayHasOwnMeta = read && read(PathOf(id).first + ".meta").has_value();
    // Holds the source as the overlay supplies it, or nullopt when the overlay has no content for
    // that path. Each build overwrites it.
    sourceSeen = read ? read(PathOf(id).first) : std::nullopt;
    // An import failure travels inside a successful Result: Failed is filled and Imported stays
    // empty. The caller therefore has to look at Failed and not just at the Result.
    if (failWith) {
      Candidate c;
      c.Failed.emplace_back(id, errs::Plain(failWith));
      c.Files = std::make_shared<vfs::VFS>();
      return c;
    }
    Candidate c;
    asset::Entry e;
    e.ID = id;
    e.Kind = "texture";
    c.Imported.push_back(e);
    // A fresh file system per candidate can't equal loader.saved, so swapping it in is logged as
    // "from files".
    c.Files = std::make_shared<vfs::VFS>();
    return c;
  }
  // One entry per registered path: the fixture's two textures give two entries, the count seen in
  // "swap 2 from saved".
  std::vector<asset::Entry> IndexEntries() override {
    std::vector<asset::Entry> out;
    for (const auto& [p, a] : byPath) {
      asset::Entry e;
      e.ID = a;
      e.Kind = "texture";
      out.push_back(e);
    }
    return out;
  }
  uint64_t rev = 1;
  std::vector<std::string> built;
  bool overlayHasOwnMeta = false;
  std::optional<std::string> sourceSeen;
  const char* failWith = nullptr;
};

// A hub over a temporary project with two textures edited through their metadata, whose
// job pool and main-thread queue the test runs by hand.
class Previews : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    for (const char* p : {"assets/a.png", "assets/b.png"}) {
      put(p, "PNG");
      put(std::string(p) + ".meta", std::string("meta of ") + p + "\n");
    }
    docs = make();
    document::Handler h;
    h.ID = "h.texture";
    // Matches the kind that the stub pipeline reports for registered paths, so the textures have a
    // handler that can edit their metadata.
    h.Kinds = {"texture"};
    h.Caps = document::Capabilities{uint8_t(document::CapView.Bits | document::CapEditMetadata.Bits)};
    ASSERT_TRUE(docs->Handlers().Register(h));
    pipe.byPath["assets/a.png"] = tex(1);
    pipe.byPath["assets/b.png"] = tex(2);
    e.Pipeline = &pipe;
    e.Loader = &loader;
    loader.saved = pipe.files;
    e.Docs = docs.get();
    e.PreviewHost = &runner;
  }
  void TearDown() override {
    // Previews are closed while the fixture is still whole. Members are destroyed in reverse
    // order, so jobs and main go before the editor, and the editor goes before the runner, loader,
    // pipeline and manager it points to.
    e.CloseAssetPreviews();
    Project::TearDown();
  }
  document::AssetDocument* open(ids::AssetID id) {
    auto d = e.OpenAsset(id);
    // The streamed message is evaluated only when the check fails, so error() isn't touched on a
    // result that holds a value.
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  void edit(document::AssetDocument* d, std::string_view text) {
    // Replaces the whole text in the editor buffer; the file on disk keeps its content.
    d->Metadata->Code->Replace(0, d->Metadata->Code->Len(), text);
  }
  // Runs the built jobs, then their completions.
  void settle() {
    // A completion may submit another job, so both queues are drained again until neither holds
    // work. Each function is popped before it runs because it may append to the same queue.
    while (!jobs.empty() || !main.empty()) {
      while (!jobs.empty()) {
        auto fn = std::move(jobs.front());
        jobs.pop_front();
        fn();
      }
      while (!main.empty()) {
        auto fn = std::move(main.front());
        main.pop_front();
        fn();
      }
    }
  }
  // Needs a queued job, as it does not check for one. The job's completion stays in main, which
  // lets a test change state between the build and its application.
  void runOneJob() {
    auto fn = std::move(jobs.front());
    jobs.pop_front();
    fn();
  }

  std::unique_ptr<document::Manager> docs;
  PreviewPipe pipe;
  PreviewLoader loader;
  // Queues the previews' work for the test to run, and reports the context below.
  struct handRunner final : services::PreviewRunner {
    explicit handRunner(Previews& t) : t(t) {}
    void Submit(std::function<void()> fn) override { t.jobs.push_back(std::move(fn)); }
    void OnMain(std::function<void()> fn) override { t.main.push_back(std::move(fn)); }
    // Read at the time of the call, so a test that changes generation or lost affects the next
    // query, including one made by a completion already queued.
    std::pair<uint64_t, bool> Device() override { return {t.generation, t.lost}; }
    // Only the reference is stored at construction, since jobs and main are declared later and do
    // not exist yet.
    Previews& t;
  } runner{*this};
  Editor e;
  std::deque<std::function<void()>> jobs, main;
  uint64_t generation = 1;
  bool lost = false;
};

TEST_F(Previews, QueueBuildsOnTheJobPoolAndAppliesOnTheMainThread) {
  auto* a = open(tex(1));
  ASSERT_TRUE(a && a->Metadata);
  edit(a, "edited a\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  EXPECT_TRUE(a->WorkingPreview.Pending);
  EXPECT_TRUE(pipe.built.empty()) << "built on the job pool, not in the call";
  settle();
  EXPECT_EQ(pipe.built, (std::vector<std::string>{"edited a\n"}));
  EXPECT_TRUE(pipe.overlayHasOwnMeta);
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"swap 1 from files"}));
  EXPECT_FALSE(a->WorkingPreview.Pending);
  // Applied carries the number of the request that landed: this is the first one.
  EXPECT_EQ(a->WorkingPreview.Applied, 1u);
  EXPECT_EQ(a->WorkingPreview.Error, "");
  EXPECT_EQ(slurp("assets/a.png.meta"), "meta of assets/a.png\n") << "a preview never writes the saved file";
  // While the preview is published, every batch the hub applies reads the candidate files.
  Batch later;
  // This batch concerns b, not the previewed a, yet it must still be served from the candidate
  // files.
  later.Imported = {tex(2)};
  e.ApplyBatch(&later);
  EXPECT_EQ(loader.calls.back(), "swap 1 from files");

  // A failing candidate applies nothing and reports on the document.
  pipe.failWith = "bad frame";
  // Cleared so that the failing candidate is shown to cause no swap at all; the earlier successful
  // swaps would hide that.
  loader.calls.clear();
  edit(a, "edited again\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  settle();
  EXPECT_TRUE(loader.calls.empty());
  EXPECT_EQ(a->WorkingPreview.Error, "bad frame");
  EXPECT_EQ(e.LastNotice().first.Text, "bad frame");
  EXPECT_EQ(e.LastNotice().first.Level, LevelError);

  // Nothing with this id was opened, so the request is refused before any job is made.
  EXPECT_EQ(e.ApplyMetadataPreview(tex(9)).error().Text(), "metadata document is no longer open");
  // TearDown closes the previews again, so closing has to tolerate being repeated.
  e.CloseAssetPreviews();
  EXPECT_EQ(e.ApplyMetadataPreview(tex(1)).error().Text(), "working metadata jobs are unavailable");
}

TEST_F(Previews, NewerRequestsMakeOlderOnesStale) {
  auto* a = open(tex(1));
  auto* b = open(tex(2));
  edit(a, "a1\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));  // runs at once
  // At most one request waits behind the running one. With a1 running, b1 takes the waiting place
  // and a2 then evicts it, so b1 is never built.
  edit(b, "b1\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(2)));  // waits
  EXPECT_TRUE(b->WorkingPreview.Pending);
  edit(a, "a2\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));  // replaces b's request
  EXPECT_FALSE(b->WorkingPreview.Pending);
  EXPECT_TRUE(a->WorkingPreview.Pending);
  // The running first request comes back stale: nothing applied, the newest goes on.
  runOneJob();
  ASSERT_EQ(main.size(), 1u);
  // The completion is run by hand rather than through settle, so the state can be checked after
  // the stale result is dropped but before the second build runs.
  auto completion = std::move(main.front());
  main.pop_front();
  completion();
  EXPECT_TRUE(loader.calls.empty());
  EXPECT_TRUE(a->WorkingPreview.Pending);
  settle();
  EXPECT_EQ(pipe.built, (std::vector<std::string>{"a1\n", "a2\n"}));
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"swap 1 from files"}));
  // The request number counts across documents: a1 was 1, b1 was 2 and a2 was 3. Document b never
  // landed and stays at 0.
  EXPECT_EQ(a->WorkingPreview.Applied, 3u);
  EXPECT_EQ(b->WorkingPreview.Applied, 0u);
}

TEST_F(Previews, StaleNewestRequestIsRetriedByTheNextPoll) {
  auto* a = open(tex(1));
  edit(a, "a1\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  runOneJob();
  // The candidate is already built but its completion has not run, so the revision recorded with
  // the request no longer matches. A bump before the request would not make it stale.
  ++pipe.rev;  // the pipeline moved on while the candidate was built
  settle();
  EXPECT_TRUE(loader.calls.empty());
  EXPECT_FALSE(a->WorkingPreview.Pending);
  // A stale result with no newer request behind it ends pending work without applying anything;
  // the poll is what queues the same text again, giving the second build.
  e.PollAssetPreviews();
  EXPECT_TRUE(a->WorkingPreview.Pending);
  settle();
  EXPECT_EQ(pipe.built.size(), 2u);
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"swap 1 from files"}));
}

TEST_F(Previews, ClosingUnsavedRestoresTheSavedMetadataWhenTheContextIsBack) {
  auto* a = open(tex(1));
  edit(a, "unsaved\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  settle();
  loader.calls.clear();
  // Closing drops the unsaved text, but the loader still shows its preview, so a restore is queued
  // at once.
  ASSERT_TRUE(docs->CloseAsset(tex(1), true));
  // The restore request is built from the saved file.
  ASSERT_EQ(jobs.size(), 1u);
  lost = true;  // the context goes while it is built: the completion is stale
  settle();
  EXPECT_EQ(pipe.built.back(), "meta of assets/a.png\n");
  EXPECT_TRUE(loader.calls.empty());
  e.PollAssetPreviews();
  EXPECT_TRUE(jobs.empty()) << "nothing is queued while the context is lost";
  lost = false;
  // A returned context has a new generation. The restore is still owed, so the poll rebuilds it:
  // the builds are the unsaved text, the stale restore and this one, three in all.
  ++generation;
  e.PollAssetPreviews();
  settle();
  EXPECT_EQ(pipe.built.size(), 3u);
  EXPECT_EQ(pipe.built.back(), "meta of assets/a.png\n");
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"swap 1 from files"}));
}

TEST_F(Previews, FailedRestoreIsOwedUntilTheSavedArtifactsAreBack) {
  auto* a = open(tex(1));
  edit(a, "unsaved\n");
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  settle();
  pipe.failWith = "saved metadata no longer imports";
  // Both ways back are blocked: the saved metadata fails to import, and the fallback swap of the
  // saved artifacts fails in the loader. The notice joins the two reasons.
  loader.fail = true;
  ASSERT_TRUE(docs->CloseAsset(tex(1), true));
  settle();
  // The restore's candidate failed; the saved artifacts could not be swapped in either.
  EXPECT_EQ(e.LastNotice().first.Text,
            "discarded metadata could not restore saved artifacts: saved metadata no longer imports; gpu gone");
  loader.fail = false;
  loader.calls.clear();
  e.PollAssetPreviews();
  EXPECT_TRUE(loader.calls.empty()) << "tried again only a second later on the same context";
  // A new generation lifts the wait, so the swap happens within the poll itself, with no settle.
  // The import failure is still set, which is why the saved artifacts are used and the notice
  // repeats that reason.
  ++generation;
  e.PollAssetPreviews();
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"swap 2 from saved"}));
  EXPECT_EQ(e.LastNotice().first.Text,
            "working texture previews returned to the last saved artifacts after a discarded document failed to "
            "restore: saved metadata no longer imports; unsaved document edits are preserved");
}

TEST_F(Previews, UndoOfSavedMetadataRequeuesItsPreview) {
  auto* a = open(tex(1));
  auto* b = open(tex(2));
  for (auto* d : {a, b}) {
    edit(d, "step 1\n");
    edit(d, "step 2\n");
  }
  // b was never saved from the editor: its undo steps the text alone.
  ASSERT_TRUE(e.UndoAsset(b));
  EXPECT_NE(b->Metadata->Code->Bytes(), "step 2\n");
  EXPECT_TRUE(jobs.empty());
  // Saving a from the editor is the difference from b: a later undo on a also has to refresh what
  // the loader shows.
  ASSERT_TRUE(docs->SaveScript(a->Metadata));
  edit(a, "step 3\n");
  ASSERT_TRUE(e.UndoAsset(a));
  EXPECT_TRUE(a->WorkingPreview.Pending);
  settle();
  // The expected text is read from the buffer after the undo, and the single build shows that
  // neither the edits nor the save queued a preview by themselves.
  EXPECT_EQ(pipe.built, (std::vector<std::string>{a->Metadata->Code->Bytes()}));
  EXPECT_EQ(a->WorkingPreview.Applied, 1u);
}

TEST_F(Previews, GraphicalSourcesAreCapturedAndStayCurrentOnlyWhileUnchanged) {
  auto* a = open(tex(1));
  uint64_t rev = 5;
  std::string pixels = "pixels";
  // The callback captures locals by reference, so assigning pixels or rev later acts as an edit to
  // the document. With a snapshot but no PreviewCurrent there is no way to tell whether the
  // capture is still valid, and the request is refused.
  a->Binding.PreviewSnapshot = [&]() -> errs::Result<document::AssetBinding::Snapshot> {
    return document::AssetBinding::Snapshot{.Bytes = pixels, .Revision = rev};
  };
  EXPECT_EQ(e.ApplyMetadataPreview(tex(1)).error().Text(), "graphical source assets/a.png has no publication guard");
  a->Binding.PreviewCurrent = [&](uint64_t r) { return r == rev; };
  a->Binding.Dirty = [] { return true; };
  // An empty snapshot is rejected as a failed capture, even though the revision check would pass.
  pixels.clear();
  EXPECT_EQ(e.ApplyMetadataPreview(tex(1)).error().Text(),
            "graphical source assets/a.png changed while capturing its preview");
  pixels = "pixels";
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(1)));
  settle();
  EXPECT_EQ(pipe.sourceSeen, "pixels") << "the unsaved content stands in for the file";
  EXPECT_TRUE(e.WorkingSourceCurrent(a, 5));
  EXPECT_FALSE(e.WorkingSourceCurrent(a, 4));
  // Each condition is broken alone and then put back, so a false answer can come only from the one
  // under test: pipeline revision, device, then document revision.
  ++pipe.rev;
  EXPECT_FALSE(e.WorkingSourceCurrent(a, 5)) << "the pipeline moved on";
  --pipe.rev;
  lost = true;
  EXPECT_FALSE(e.WorkingSourceCurrent(a, 5)) << "the graphics context is lost";
  lost = false;
  rev = 6;
  EXPECT_FALSE(e.WorkingSourceCurrent(a, 5)) << "the document moved on";
  // The path lookup does not depend on the preview being current; rev is still 6 here.
  EXPECT_EQ(e.SourcePathForAsset(tex(1)), (std::pair<std::string, bool>{"assets/a.png", true}));
  rev = 5;

  // A sprite region that exists only in the published preview opens its sheet.
  auto region = [](std::string name) {
    asset::Entry r;
    r.Kind = "spriteregion";
    r.Source = "assets/a.png";
    r.Name = std::move(name);
    return r;
  };
  loader.index[tex(9)] = region("assets/a/frame_3");
  // The sheet assets/a.png gives the prefix assets/a/, so the first region's name leaves frame_3.
  // This one leaves frame_3/x, which has a further slash and is refused.
  loader.index[tex(10)] = region("assets/a/frame_3/x");
  auto req = e.RequestFor(tex(9));
  ASSERT_TRUE(req) << req.error().Text();
  EXPECT_EQ(req->Asset, tex(1));
  EXPECT_EQ(req->Selected, tex(9));
  EXPECT_EQ(req->Subasset, "frame_3");
  EXPECT_EQ(e.SourcePathForAsset(tex(9)), (std::pair<std::string, bool>{"assets/a.png", true}));
  EXPECT_FALSE(e.RequestFor(tex(10)));
  rev = 6;
  EXPECT_FALSE(e.RequestFor(tex(9))) << "not once the document moved on";
}

// A pixel-art document as its editor binds it: snapshots of the model, current while its
// revision stands, dirty until saved. Its unsaved edits are what the preview imports.
TEST_F(Previews, ArtDocumentEditsArePreviewedUntilSaved) {
  std::shared_ptr<art::Document> doc = *art::New(4, 4, "rgba", {});
  auto encoded = [](const art::Snapshot& s) {
    auto b = s.Encode();
    return b ? std::string(b->begin(), b->end()) : std::string();
  };
  put("assets/hero.vnart", encoded(*doc->TakeSnapshot()));
  put("assets/hero.vnart.meta", "meta of hero\n");
  pipe.byPath["assets/hero.vnart"] = tex(3);
  auto* a = open(tex(3));
  ASSERT_TRUE(a && a->Metadata);
  // Dirty captures this by reference, so assigning the current revision to it later is what marks
  // the document as saved.
  uint64_t saved = doc->Revision();
  a->Binding.PreviewSnapshot = [doc, encoded]() -> errs::Result<document::AssetBinding::Snapshot> {
    auto s = doc->TakeSnapshot();
    if (!s) return std::unexpected(s.error());
    return document::AssetBinding::Snapshot{.Bytes = encoded(*s), .Revision = s->Revision()};
  };
  a->Binding.PreviewCurrent = [doc](uint64_t r) { return doc->Revision() == r; };
  a->Binding.Dirty = [doc, &saved] { return doc->Revision() != saved; };
  // The assertions return from the lambda only, not from the test. Each call commits one frame
  // after the last one and moves the document to a new revision.
  auto addFrame = [&] {
    auto ed = doc->Begin(doc->Revision(), "add frame");
    ASSERT_TRUE(ed);
    ASSERT_TRUE((*ed)->AddFrame(doc->GetInfo().Frames.back().Id, 100));
    auto ch = (*ed)->Prepare();
    ASSERT_TRUE(ch && *ch);
    ASSERT_TRUE((*ch)->Apply());
  };
  // The frames of the document the pipeline was handed.
  auto framesSeen = [&]() -> size_t {
    // Zero means that no source was captured, which keeps a missing capture apart from a decoded
    // document.
    if (!pipe.sourceSeen) return 0;
    auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(pipe.sourceSeen->data()), pipe.sourceSeen->size()), {});
    EXPECT_TRUE(d) << d.error().Text();
    return d ? (*d)->GetInfo().Frames.size() : 0;
  };

  addFrame();
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(3)));
  settle();
  // The new document starts with one frame and one was added; the file on disk still has a single
  // frame, so two proves the unsaved model was imported.
  EXPECT_EQ(framesSeen(), 2u);
  const uint64_t first = doc->Revision();
  EXPECT_TRUE(e.WorkingSourceCurrent(a, first));
  addFrame();
  EXPECT_FALSE(e.WorkingSourceCurrent(a, first)) << "the document moved on";
  // Matching the live revision isn't enough: that revision must also be the one that was
  // previewed.
  EXPECT_FALSE(e.WorkingSourceCurrent(a, doc->Revision())) << "not previewed yet";
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(3)));
  settle();
  EXPECT_EQ(framesSeen(), 3u);
  EXPECT_TRUE(e.WorkingSourceCurrent(a, doc->Revision()));

  // Saved: captured once more, then it leaves the working set.
  put("assets/hero.vnart", encoded(*doc->TakeSnapshot()));
  saved = doc->Revision();
  // Cleared so that the next frame count must come from a new capture and not from the previous
  // preview, which also had three.
  pipe.sourceSeen.reset();
  ASSERT_TRUE(e.ApplyMetadataPreview(tex(3)));
  settle();
  EXPECT_EQ(framesSeen(), 3u);
  // The revision is unchanged and was just captured, but Dirty is now false, so the document no
  // longer counts as a working source.
  EXPECT_FALSE(e.WorkingSourceCurrent(a, doc->Revision())) << "the preview no longer shows unsaved edits";
}

TEST_F(Previews, TextureAuthoringSeesUnsavedMetadata) {
  auto* a = open(tex(1));
  auto env = e.TextureAuthoringEnv(tex(1));
  ASSERT_TRUE(env) << env.error().Text();
  EXPECT_EQ(env->Width, 32);
  edit(a, "unsaved\n");
  // The environment is asked for again because the first one was made before the edit. The width
  // of 64 shows that the overlay now offers the unsaved metadata, while the height does not depend
  // on it.
  env = e.TextureAuthoringEnv(tex(1));
  ASSERT_TRUE(env);
  EXPECT_EQ(env->Width, 64);
  EXPECT_EQ(env->Height, 16);
  EXPECT_FALSE(env->Resolve(tex(2)));
  EXPECT_EQ(e.TextureAuthoringEnv(tex(2)).error().Text(), "image source " + tex(2).String() + " is unavailable");
}

TEST_F(Previews, PresetRoleIsItsFirstComponent) {
  pipe.byPath["assets/p.vnpreset"] = tex(5);
  pipe.entries[tex(5)] = Pipeline::EntryInfo{
      .Kind = "preset", .Name = "p", .Artifacts = {asset::Artifact{.Kind = "preset", .Path = "cache://artifacts/p.bin"}}};
  struct tc {
    const char* text;
    std::string role;
  };
  // The role is the script's name when a component names one, so the first case gives hero rather
  // than engine.Script. A script component without a script is passed over, so the second case
  // yields physics.Body. Without a component the role is empty, and the request still succeeds.
  for (const auto& c : std::vector<tc>{
           {"preset {\n  node \"n\" {\n    component \"engine.Script\" {\n      script \"hero\" {\n      }\n    }\n  }\n}\n",
            "hero"},
           {"preset {\n  node \"n\" {\n    component \"engine.Script\" {\n    }\n    component \"physics.Body\" {\n    }\n  }\n}\n",
            "physics.Body"},
           {"preset {\n  other {\n  }\n}\n", ""},
       }) {
    // The artifact path stays the same from case to case, so each request has to read the content
    // anew to get its own role.
    pipe.files->files["cache://artifacts/p.bin"] = c.text;
    auto r = e.RequestFor(tex(5));
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->Role, c.role) << c.text;
  }
}

// Thumbnails that know a source the index does not.
struct KnownThumbs : services::ThumbSource {
  std::pair<services::TextureRegion, bool> ByID(ids::AssetID) override { return {{}, false}; }
  std::pair<SourceInfo, bool> SourceFile(ids::AssetID id) override {
    // Only tex(7) is known here, an id that the fixture does not register with the pipeline.
    if (id != tex(7)) return {{}, false};
    return {SourceInfo{.Path = "assets/new.png", .Kind = "texture"}, true};
  }
};

TEST_F(Previews, RequestsFallBackToTheThumbnailsSource) {
  // Checked before the thumbnails are set, so the later success can be credited to them alone.
  EXPECT_EQ(e.RequestFor(tex(7)).error().Text(), "asset " + tex(7).String() + " is not in the project");
  e.Thumbs = std::make_shared<KnownThumbs>();
  auto r = e.RequestFor(tex(7));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Path, "assets/new.png");
  EXPECT_EQ(r->Kind, "texture");
  EXPECT_EQ(r->Selected, tex(7));
}

}  // namespace
}  // namespace vorn::editor::core::context
