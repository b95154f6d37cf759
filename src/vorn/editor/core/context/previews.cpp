// Working metadata previews: while an asset's import settings or its graphical source are
// edited and not saved, the editor shows the asset as it would import with those edits.
// At most one request waits and one runs; the pipeline builds the candidate on the job
// pool from private copies of the edited files, and the main thread checks the result
// for staleness before it swaps it into the loader. A previewed document closed unsaved,
// or a preview that cannot go on, brings the saved artifacts back.
//
// Requests name documents by id and look them up again on the main thread: a document
// closed meanwhile is never touched through an old pointer.
#include <algorithm>
#include <set>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/gpu/device.hpp"

namespace vorn::editor::core::context {

using document::DocID;

namespace previewdetail {

// Limits in bytes: 64 MiB for one graphical source and 256 MiB for a request's whole overlay. The
// cast comes before the shift, so the arithmetic is done in 64 bits.
constexpr int64_t kSourceLimit = int64_t(64) << 20;
constexpr int64_t kOverlayBudget = int64_t(256) << 20;

// The state of a text document whose content went into a request.
struct textVersion {
  // Recorded when a request is built and compared again by previewCurrent. The id and the code
  // pointer together tell a reopened or replaced text from the captured one, even where the
  // revision numbers agree.
  DocID doc = 0;
  const void* code = nullptr;  // compared, never followed
  uint64_t revision = 0, saved = 0;
};

// A graphical source as captured: current answers whether a given revision is still the document's
// latest. The pipeline and device stamps let WorkingSourceCurrent judge the published preview
// after its request is gone.
struct sourceVersion {
  DocID doc = 0;
  std::string path;
  uint64_t revision = 0;
  std::function<bool(uint64_t)> current;
  uint64_t pipeline = 0, device = 0;
};

// A missing text or one without code counts as revision 0, and textOf gives empty content for it.
uint64_t textRev(const document::ScriptDocument* t) { return t && t->Code ? t->Code->Rev() : 0; }
std::string textOf(const document::ScriptDocument* t) { return t && t->Code ? t->Code->Bytes() : std::string(); }
// Unlike textRev, this reads the document directly, so t must not be null.
textVersion versionOf(const document::ScriptDocument* t) {
  return textVersion{.doc = t->ID, .code = t->Code.get(), .revision = textRev(t), .saved = t->SavedEdits};
}
bool previewKind(std::string_view kind) { return kind == "texture" || kind == "spriteregion"; }
errs::Error wrapped(std::string text, const errs::Error& cause) { return errs::Plain(text + cause.Text(), cause); }

}  // namespace previewdetail

namespace pvd = previewdetail;

// The identity of a previewed document, kept past its closing.
struct Editor::previewTarget {
  // The document id tells a reopened document from the closed one, since both share the asset id.
  DocID doc = 0;
  ids::AssetID asset{};
  std::string path;
};

// What one build needs, captured on the main thread. The job reads it and changes nothing in it;
// the stamps are compared once the result is back.
struct Editor::previewRequest {
  previewTarget target;
  DocID metadata = 0;
  // State at capture time. Token is given out last, once the capture has succeeded, and grows with
  // each queued request.
  uint64_t revision = 0, saved = 0, device = 0, pipeline = 0, token = 0;
  std::string source;
  // File contents that stand in for the saved ones during the build, keyed by path: ".meta" files
  // and graphical sources alike.
  std::map<std::string, std::string, std::less<>> overlay;
  std::map<std::string, pvd::textVersion, std::less<>> versions;
  // Assets whose request content differs from what is saved, with their paths. Once published,
  // this set decides what the next request must keep or put back.
  std::map<ids::AssetID, std::string> working;
  struct {
    std::map<ids::AssetID, pvd::sourceVersion> versions;
    std::map<ids::AssetID, std::string> working;
  } sources;
  // Set when the target goes back to its saved metadata, mostly after its document closed, so no
  // open document is required.
  bool restore = false;
};

// Preview state of one editor. The fields from working to published, together with files, describe
// what the loader shows now; queue, retry and rollback describe work still owed.
struct Editor::previewCoordinator {
  std::vector<std::shared_ptr<previewRequest>> queue;
  bool running = false, closed = false;
  // The last token given out. A result whose token differs is stale, so raising this number alone
  // is enough to disown a running build.
  uint64_t next = 0;
  // Documents whose closing must bring saved artifacts back. An entry is added when a preview is
  // queued, not when it is applied.
  std::map<DocID, previewTarget> tracked;
  std::map<ids::AssetID, std::string> working, sourceWorking;
  std::map<ids::AssetID, pvd::sourceVersion> sourceVersions;
  // Ids that the last preview put into the loader, including ones that the project index may not
  // know.
  std::vector<ids::AssetID> published;
  std::shared_ptr<previewRequest> retry;
  // When set, the saved artifacts are still owed to the loader after a failed restore. The two
  // fields below hold the device generation of that attempt and the earliest time for the next
  // one.
  errs::Error rollback;
  uint64_t rollbackDevice = 0;
  double rollbackAfter = 0;
  std::function<void()> unsubscribe;
  // Artifacts of the published preview; null means that the loader shows saved ones.
  std::shared_ptr<vfs::FS> files;
  std::function<void(std::function<void()>)> submit, onMain;

  // Empty when the queue and the published preview agree with each other, else what is
  // broken. Checked after every change in checked builds.
  std::string validate() const {
    if (queue.size() > 1) return "more than one preview request waits";
    // Tokens start at 1, so 0 marks a request that never went through queuePreview.
    for (const auto& q : queue)
      if (!q || q->token == 0 || q->token > next) return "a waiting request has no token of this coordinator";
    // Just the upper bound is checked, because previewDocEvent parks a retry that has token 0.
    if (retry && retry->token > next) return "a retried request is newer than the coordinator";
    // A build may still run after closing; its result is dropped.
    if (closed && (!queue.empty() || retry || files || !tracked.empty() || !published.empty()))
      return "a closed coordinator still holds requests or a preview";
    if (!files && (!published.empty() || !working.empty() || !sourceWorking.empty() || !sourceVersions.empty()))
      return "preview state is published without its files";
    // Holds in one direction: a captured source may have a version without being working, as
    // happens for a clean document.
    for (const auto& [asset, path] : sourceWorking) {
      auto v = sourceVersions.find(asset);
      if (v == sourceVersions.end() || v->second.path != path) return "a working source was published without its capture";
    }
    return {};
  }
};

// ---- the narrow interfaces' defaults ----

errs::Result<Pipeline::Candidate> Pipeline::PreviewMetadata(ids::AssetID, std::string_view, const Overlay&) {
  // A pipeline that does not override this makes each preview end in an error, which the document
  // then shows.
  return std::unexpected(errs::Plain("the pipeline cannot prepare working metadata"));
}
// Success with nothing done, so ReloadMetadata can go on with a pipeline that keeps no snapshot.
errs::Status Pipeline::RefreshMetadataSnapshot(ids::AssetID, const std::string&) { return {}; }
std::optional<asset::TextureSourceInfo> Pipeline::TextureSourceInfo(ids::AssetID, const Overlay&) { return std::nullopt; }
std::vector<asset::Entry> Pipeline::IndexEntries() { return {}; }
std::shared_ptr<vfs::FS> Pipeline::Artifacts() { return nullptr; }
// Runs the write directly, with no locking of its own.
errs::Status Pipeline::GuardSourceWrite(const std::function<errs::Status()>& fn) { return fn(); }
std::pair<std::optional<Batch>, errs::Error> Pipeline::Reimport(ids::AssetID, bool) { return {std::nullopt, {}}; }
std::pair<std::optional<Batch>, errs::Error> Pipeline::ReloadMetadata(ids::AssetID) { return {std::nullopt, {}}; }
// A loader without support for separate files falls back to a plain Swap; the entries and the file
// system are dropped.
errs::Status Loader::SwapFrom(const std::vector<ids::AssetID>& imported, const std::vector<asset::Entry>&,
                              std::shared_ptr<vfs::FS>) {
  return Swap(imported);
}
std::optional<asset::Entry> Loader::IndexEntry(ids::AssetID) { return std::nullopt; }

// ---- the coordinator ----

Editor::previewCoordinator* Editor::coordinator() {
  // Created on first use, so an editor that never previews has no coordinator, and code elsewhere
  // must test previews_ before using it.
  if (previews_) return previews_.get();
  previews_ = std::make_shared<previewCoordinator>();
  auto& c = *previews_;
  // The preview host takes precedence, and the engine's jobs fill in whatever is still unset. With
  // neither, queuePreview refuses the request.
  if (auto* h = PreviewHost) {
    c.submit = [h](std::function<void()> fn) { h->Submit(std::move(fn)); };
    c.onMain = [h](std::function<void()> fn) { h->OnMain(std::move(fn)); };
  }
  if (Engine && Engine->Jobs()) {
    engine::Jobs* jobs = Engine->Jobs();
    if (!c.submit) c.submit = [jobs](std::function<void()> fn) { jobs->Submit(std::move(fn)); };
    if (!c.onMain) c.onMain = [jobs](std::function<void()> fn) { jobs->OnMain(std::move(fn)); };
  }
  if (Docs) {
    // The subscription holds a weak pointer, so it does not keep the coordinator alive, and an
    // event that arrives after the coordinator is gone is ignored.
    std::weak_ptr<previewCoordinator> alive = previews_;
    c.unsubscribe = Docs->Subscribe([this, alive](const document::Event& ev) {
      if (ev.Kind == document::EventClosed && !alive.expired()) previewDocEvent(ev.Doc);
    });
  }
  return previews_.get();
}

std::shared_ptr<vfs::FS> Editor::publishedFiles() const { return previews_ ? previews_->files : nullptr; }

// Gives the context generation and whether the context is lost. Without a host or a backend that
// reports this state, the answer is a constant 0 and not lost, so device comparisons pass.
std::pair<uint64_t, bool> Editor::deviceState() const {
  if (PreviewHost != nullptr) return PreviewHost->Device();
  if (Engine && Engine->GPU())
    if (auto* cs = dynamic_cast<gpu::ContextState*>(Engine->GPU())) return {cs->ContextGeneration(), cs->ContextLost()};
  return {0, false};
}

errs::Status Editor::ApplyMetadataPreview(ids::AssetID id) {
  if (!Docs) return std::unexpected(errs::Plain("document manager is unavailable"));
  document::AssetDocument* d = Docs->AssetDoc(id);
  if (!d) return std::unexpected(errs::Plain("metadata document is no longer open"));
  return queuePreview(previewTarget{d->ID, d->Asset, d->Path}, false);
}

// Captures the whole state of a request on the calling thread and then makes it the one that
// waits. A return with an error happens before the token is given out, so the running and waiting
// requests stay as they were.
errs::Status Editor::queuePreview(const previewTarget& t, bool restore) {
  document::AssetDocument* d = Docs ? Docs->AssetDoc(t.asset) : nullptr;
  // The asset may be open again in a newer document. That one is not the target, so the target
  // counts as closed.
  if (d && d->ID != t.doc) d = nullptr;
  // A restore may outlive its document; a preview needs it open with its metadata.
  if (!Pipeline || !Loader || (!restore && (!d || !d->Metadata)))
    return std::unexpected(errs::Plain("working metadata requires an asset loader and metadata document"));
  previewCoordinator& c = *coordinator();
  if (c.closed || !c.submit || !c.onMain) return std::unexpected(errs::Plain("working metadata jobs are unavailable"));
  // The restore test comes first because d may be null for a restore.
  if (!restore && (d->Metadata->ReadOnly || d->Metadata->Conflict))
    return std::unexpected(errs::Plain("resolve the metadata conflict before previewing it"));

  auto r = std::make_shared<previewRequest>();
  r->target = t;
  r->restore = restore;
  if (d && d->Metadata) {
    r->metadata = d->Metadata->ID;
    r->revision = pvd::textRev(d->Metadata);
    r->saved = d->Metadata->SavedEdits;
  }
  r->device = deviceState().first;
  r->pipeline = Pipeline->Revision();

  // Every asset the published preview shows from unsaved metadata stays consistent.
  for (const auto& [asset, path] : c.working) {
    document::AssetDocument* w = Docs->AssetDoc(asset);
    // An open document contributes its present text, dirty or not. It stays in the working set
    // while it has unsaved edits.
    if (w && w->Metadata) {
      if (w->Metadata->Conflict)
        return std::unexpected(errs::Plain("resolve the metadata conflict for " + path + " before updating working assets"));
      r->overlay[path + ".meta"] = pvd::textOf(w->Metadata);
      r->versions[w->Metadata->Path] = pvd::versionOf(w->Metadata);
      if (w->Metadata->Dirty()) r->working[asset] = path;
      continue;
    }
    // The document has closed since the last preview, so its saved metadata goes into the overlay
    // and the asset drops out of the working set.
    auto saved = Docs->ReadSource(path + ".meta");
    if (!saved) return std::unexpected(pvd::wrapped("restore metadata for " + path + ": ", saved.error()));
    r->overlay[path + ".meta"] = std::move(*saved);
  }
  if (restore) {
    auto saved = Docs->ReadSource(t.path + ".meta");
    if (!saved) return std::unexpected(saved.error());
    r->source = std::move(*saved);
  } else {
    r->source = pvd::textOf(d->Metadata);
  }
  // Other metadata being edited and saved from the editor before.
  for (const auto& s : Docs->Scripts()) {
    if (!s->ExplicitSave || s->SavedEdits == 0 || !s->Dirty() || s->Conflict || !s->Path.ends_with(".meta")) continue;
    // Cuts the five characters of ".meta": "ui/a.png.meta" becomes "ui/a.png", which is the path
    // the index knows.
    const std::string base = s->Path.substr(0, s->Path.size() - 5);
    auto [asset, known] = Pipeline->Lookup(base);
    if (!known) continue;
    auto [meta, hasMeta] = Pipeline->MetaOf(asset);
    document::AssetDocument* open = Docs->AssetDoc(asset);
    // Just textures and open documents that can snapshot their source take part; other metadata
    // has no working preview to keep consistent.
    if (!(hasMeta && meta.Importer == "texture") && !(open && open->Binding.PreviewSnapshot)) continue;
    r->overlay[s->Path] = pvd::textOf(s.get());
    r->versions[s->Path] = pvd::versionOf(s.get());
    r->working[asset] = base;
  }
  // Written after the loops above, which may have stored an open text under the same path. For a
  // restore, the saved content has to win.
  r->overlay[t.path + ".meta"] = r->source;
  if (!restore) {
    r->versions[d->Metadata->Path] = pvd::versionOf(d->Metadata);
    if (d->Metadata->Dirty()) r->working[t.asset] = t.path;
  }
  // Runs after the metadata is collected, because the size budget counts what the overlay already
  // holds.
  if (auto ok = captureSources(*r); !ok) return ok;

  // From here a build that is still running is stale, and any parked retry is covered by this
  // newer request.
  r->token = ++c.next;
  c.retry = nullptr;
  // The replaced request will not run, so its document would otherwise show a pending preview
  // without end. Restores have no such mark to clear.
  for (const auto& q : c.queue)
    if (q->target.doc != t.doc && !q->restore)
      if (document::AssetDocument* other = Docs->AssetDoc(q->target.asset); other && other->ID == q->target.doc)
        other->WorkingPreview.Pending = false;
  c.queue = {r};
  if (!restore) {
    // Tracking begins now, so a document closed while its build still runs also gets a restore.
    c.tracked[d->ID] = t;
    d->WorkingPreview.Pending = true;
    d->WorkingPreview.Revision = r->revision;
    d->WorkingPreview.Error.clear();
  }
  pumpPreviews();
  VORN_VALIDATE(c.validate());
  return {};
}

// Starts the waiting request unless a build is running. Both queuePreview and completePreview call
// it, so a request that had to wait starts when the running one ends.
void Editor::pumpPreviews() {
  previewCoordinator& c = *previews_;
  if (c.running || c.closed || c.queue.empty()) return;
  auto r = c.queue.front();
  c.queue.clear();
  c.running = true;
  // The job sees the request's private copies and the pipeline, which guards itself.
  context::Pipeline* pipe = Pipeline;
  std::weak_ptr<previewCoordinator> alive = previews_;
  auto onMain = c.onMain;
  // Runs on the job pool. It reads the shared request and the pipeline but no documents, and
  // passes the editor pointer on without using it there.
  c.submit([this, pipe, r, alive, onMain] {
    auto overlay = [r](std::string_view p) -> std::optional<std::string> {
      if (auto it = r->overlay.find(p); it != r->overlay.end()) return it->second;
      return std::nullopt;
    };
    auto built = std::make_shared<errs::Result<context::Pipeline::Candidate>>(
        pipe->PreviewMetadata(r->target.asset, r->source, overlay));
    // Goes back to the main thread, where documents may be read again. If the coordinator is gone,
    // the result is dropped before the editor is touched.
    onMain([this, r, alive, built] {
      if (!alive.expired()) completePreview(r, std::move(*built));
    });
  });
}

// Each captured source must still be open in the same document, under the same path and at the
// captured revision. A request without sources passes.
bool Editor::sourcesCurrent(const previewRequest& r) {
  for (const auto& [asset, v] : r.sources.versions) {
    document::AssetDocument* d = Docs ? Docs->AssetDoc(asset) : nullptr;
    if (!d || d->ID != v.doc || d->Path != v.path || !v.current || !v.current(v.revision)) return false;
  }
  return true;
}

// A result may be applied just when the request is the newest and the pipeline, texts, sources and
// device are as they were at capture. One difference is enough to refuse it, since the build would
// show a mix of old and new state.
bool Editor::previewCurrent(const previewRequest& r) {
  const previewCoordinator& c = *previews_;
  if (c.closed || c.next != r.token || !Pipeline || !Docs || Pipeline->Revision() != r.pipeline || !sourcesCurrent(r))
    return false;
  for (const auto& [path, v] : r.versions) {
    document::ScriptDocument* t = Docs->Script(path);
    if (!t || t->ID != v.doc || t->Code.get() != v.code || t->Conflict || pvd::textRev(t) != v.revision ||
        t->SavedEdits != v.saved)
      return false;
  }
  if (auto [gen, lost] = deviceState(); lost || gen != r.device) return false;
  document::AssetDocument* d = Docs->AssetDoc(r.target.asset);
  // A restore holds if the asset is closed, or open again with no saved edits and no conflict;
  // otherwise the reopened document's own state has to be previewed.
  if (r.restore) return !d || (d->Metadata && !d->Metadata->Conflict && d->Metadata->SavedEdits == 0);
  return d && d->ID == r.target.doc && d->Path == r.target.path && d->Metadata && d->Metadata->ID == r.metadata &&
         !d->Metadata->Conflict && pvd::textRev(d->Metadata) == r.revision && d->Metadata->SavedEdits == r.saved;
}

// A current result is applied or its error reported. A stale one that is still the newest is
// parked for a retry, and one overtaken by a newer token is dropped.
void Editor::completePreview(const std::shared_ptr<previewRequest>& r,
                             errs::Result<context::Pipeline::Candidate> built) {
  previewCoordinator& c = *previews_;
  // Cleared before anything else, so that the pump at the end can start the next request.
  c.running = false;
  auto docOf = [&](const previewTarget& t) -> document::AssetDocument* {
    document::AssetDocument* d = Docs ? Docs->AssetDoc(t.asset) : nullptr;
    return d && d->ID == t.doc ? d : nullptr;
  };
  // The open asset documents whose metadata text went into the request.
  auto recorded = [&](const std::function<void(document::AssetDocument&, const pvd::textVersion&)>& fn) {
    if (!Docs) return;
    for (const auto& a : Docs->AssetDocuments()) {
      if (!a->Metadata) continue;
      auto v = r->versions.find(a->Metadata->Path);
      if (v != r->versions.end() && v->second.doc == a->Metadata->ID) fn(*a, v->second);
    }
  };
  if (previewCurrent(*r)) {
    errs::Error err;
    if (!built) {
      err = built.error();
    } else if (!built->Files) {
      err = errs::Plain("metadata importer returned no prepared working generation");
    } else if (!built->Failed.empty()) {
      // One failed asset rejects the whole candidate, and the first failure is the one shown.
      err = built->Failed.front().second;
    } else {
      Batch b;
      for (const auto& e : built->Imported) b.Imported.push_back(e.ID);
      b.Entries = built->Imported;
      b.Removed = built->Removed;
      // Preview-only assets of the previous preview leave the loader.
      for (const auto& id : c.published) {
        const bool kept = std::find(b.Imported.begin(), b.Imported.end(), id) != b.Imported.end() ||
                          std::find(b.Removed.begin(), b.Removed.end(), id) != b.Removed.end();
        // An id that the project index knows has saved artifacts and may stay; one that existed
        // just in the preview is removed.
        if (!kept && !Pipeline->Entry(id).second) b.Removed.push_back(id);
      }
      // The coordinator's books change after the loader has taken the batch. When that fails, they
      // go on describing the earlier preview.
      if (auto ok = applyBatch(b, built->Files); !ok) err = ok.error();
      if (!err) {
        c.files = built->Files;
        c.rollback = errs::Error();
        c.working = r->working;
        c.sourceWorking = r->sources.working;
        c.sourceVersions = r->sources.versions;
        for (const auto& [asset, v] : r->sources.versions)
          if (document::AssetDocument* d = docOf(previewTarget{v.doc, asset, v.path})) {
            d->WorkingPreview = document::MetadataPreviewState{.Pending = false, .Revision = v.revision,
                                                               .Applied = r->token, .Error = {}};
            c.tracked[d->ID] = previewTarget{d->ID, d->Asset, d->Path};
          }
        // Kept so the next preview or restore can find the ids that it has to take out of the
        // loader.
        c.published = b.Imported;
        recorded([&](document::AssetDocument& a, const pvd::textVersion& v) {
          a.WorkingPreview = document::MetadataPreviewState{.Pending = false, .Revision = v.revision,
                                                            .Applied = r->token, .Error = {}};
          c.tracked[a.ID] = previewTarget{a.ID, a.Asset, a.Path};
        });
      }
    }
    if (!r->restore)
      if (document::AssetDocument* d = docOf(r->target)) {
        d->WorkingPreview.Pending = false;
        if (err) {
          d->WorkingPreview.Error = err.Text();
        } else {
          d->WorkingPreview.Applied = r->token;
          d->WorkingPreview.Error.clear();
        }
      }
    if (err) {
      // Just a failed restore falls back to the saved artifacts. After an ordinary failure the
      // books stay as they are and the documents carry the error text.
      if (r->restore) err = restoreSaved(err);
      const std::string text = err.Text();
      recorded([&](document::AssetDocument& a, const pvd::textVersion&) {
        a.WorkingPreview.Pending = false;
        a.WorkingPreview.Error = text;
      });
      Notify(LevelError, text);
    }
  } else if (!c.closed && r->token == c.next) {
    // Something the request depended on moved on: the next poll builds it again.
    if (!r->restore)
      if (document::AssetDocument* d = docOf(r->target)) d->WorkingPreview.Pending = false;
    c.retry = r;
  }
  pumpPreviews();
  VORN_VALIDATE(c.validate());
}

// Puts the project's own artifacts back without a build. An error is returned in each case, as
// text for the user; whether the restore is still owed shows in rollback, which is set on failure
// and cleared on success.
errs::Error Editor::restoreSaved(errs::Error failure) {
  previewCoordinator& c = *previews_;
  auto owe = [&] {
    c.rollback = failure;
    c.rollbackDevice = deviceState().first;
    c.rollbackAfter = Now() + 1;
  };
  // Nothing can be swapped in while the graphics context is lost, so the restore is noted as owed
  // and PollAssetPreviews takes it up later.
  if (deviceState().second) {
    owe();
    return pvd::wrapped("discarded metadata will restore saved artifacts when the graphics context is available: ",
                        failure);
  }
  Batch b;
  for (const auto& e : Pipeline->IndexEntries()) {
    if (e.Missing) continue;
    // Saved entries of the four kinds listed here are loaded again; entries marked missing are
    // skipped.
    if (e.Kind == "anim" || e.Kind == "texture" || e.Kind == "atlaspage" || e.Kind == "spriteregion") {
      b.Imported.push_back(e.ID);
      b.Entries.push_back(e);
    }
  }
  for (const auto& id : c.published)
    if (!Pipeline->Entry(id).second) b.Removed.push_back(id);
  if (auto ok = applyBatch(b, Pipeline->Artifacts(), true); !ok) {
    owe();
    return errs::Plain("discarded metadata could not restore saved artifacts: " + failure.Text() + "; " +
                           ok.error().Text(),
                       ok.error());
  }
  // These fields are cleared together, because validate demands that nothing counts as published
  // once files is null.
  c.rollback = errs::Error();
  c.retry = nullptr;
  c.files = nullptr;
  c.working.clear();
  c.sourceWorking.clear();
  c.sourceVersions.clear();
  c.published.clear();
  const std::string text = "working texture previews returned to the last saved artifacts after a discarded "
                           "document failed to restore: " +
                           failure.Text() + "; unsaved document edits are preserved";
  // Applied goes back to 0, which says that no preview is shown, while the document's text and its
  // preview revision are kept.
  if (Docs)
    for (const auto& a : Docs->AssetDocuments())
      if (a->Metadata) a->WorkingPreview = document::MetadataPreviewState{.Pending = false, .Revision = a->WorkingPreview.Revision,
                                                                        .Applied = 0, .Error = text};
  VORN_VALIDATE(c.validate());
  return errs::Plain(text);
}

// Takes up owed work when nothing runs or waits and the device is present. An owed rollback goes
// before a retry, because the loader has to return to a known state first.
void Editor::PollAssetPreviews() {
  if (!previews_) return;
  previewCoordinator& c = *previews_;
  if (c.closed || c.running || !c.queue.empty()) return;
  auto [gen, lost] = deviceState();
  if (lost) return;
  if (c.rollback) {
    // A failure at time 10 on device generation 3 is tried again from time 11, or at once when the
    // generation changes.
    if (gen == c.rollbackDevice && Now() < c.rollbackAfter) return;
    errs::Error text = restoreSaved(c.rollback);
    // Reported once the rollback has succeeded, so repeated failures do not notify on each poll.
    if (!c.rollback) Notify(LevelError, text.Text());
    return;
  }
  if (!c.retry) return;
  auto r = std::move(c.retry);
  c.retry = nullptr;
  document::AssetDocument* open = Docs ? Docs->AssetDoc(r->target.asset) : nullptr;
  const bool restore = !open;
  // The request is captured anew and not sent again as it was. If the asset is open now, under
  // whichever document id, its present state is previewed; if not, its saved state is restored.
  auto ok = open ? queuePreview(previewTarget{open->ID, open->Asset, open->Path}, false) : queuePreview(r->target, true);
  if (ok) return;
  errs::Error err = ok.error();
  if (restore) err = restoreSaved(err);
  Notify(LevelError, err.Text());
}

// Called when a document closes; one that is not tracked had no preview and needs nothing.
void Editor::previewDocEvent(uint32_t doc) {
  previewCoordinator& c = *previews_;
  auto it = c.tracked.find(doc);
  if (it == c.tracked.end()) return;
  // Copied, because the erase below destroys the entry that the iterator points to.
  const previewTarget t = it->second;
  c.tracked.erase(it);
  auto ok = queuePreview(t, true);
  if (ok) return;
  ++c.next;  // a running request is stale now
  auto r = std::make_shared<previewRequest>();
  r->target = t;
  r->restore = true;
  c.retry = r;
  errs::Error err = ok.error();
  // With a device present the saved artifacts go back at once, and a failure there leaves its own
  // rollback for the poll, so the retry can go. With the device lost, the retry stays until the
  // context returns.
  if (!deviceState().second) {
    err = restoreSaved(err);
    c.retry = nullptr;
  }
  Notify(LevelError, err.Text());
  VORN_VALIDATE(c.validate());
}

// Ends background work first and then empties the coordinator. The object itself stays, marked
// closed, so a build that finishes later is found stale and dropped.
void Editor::CloseAssetPreviews() {
  // The editor parts' background tasks read the pipeline: they end before it can go.
  if (Background) {
    Background->StopAll();
    Background->Join();
  }
  if (!previews_) return;
  previewCoordinator& c = *previews_;
  c.closed = true;
  c.queue.clear();
  c.tracked.clear();
  c.working.clear();
  c.sourceWorking.clear();
  c.sourceVersions.clear();
  c.published.clear();
  c.retry = nullptr;
  c.rollback = errs::Error();
  c.files = nullptr;
  // The exchange empties the field before the call, so closing a second time does not unsubscribe
  // again.
  if (auto u = std::exchange(c.unsubscribe, nullptr)) u();
  VORN_VALIDATE(c.validate());
}

// Drops unsaved metadata edits in favour of the saved file, hands that text to the pipeline, and
// previews again if the asset was showing a preview.
errs::Status Editor::ReloadMetadata(document::AssetDocument* d) {
  if (!d || !Docs || Docs->AssetDoc(d->Asset) != d || !d->Metadata)
    return std::unexpected(errs::Plain("metadata document is no longer open"));
  // Taken before the reload, while the document still describes the state that is being discarded.
  const bool previewed = d->Metadata->SavedEdits > 0 || d->WorkingPreview.Applied != 0 || d->WorkingPreview.Pending;
  if (auto ok = Docs->ReloadScript(d->Metadata); !ok) return ok;
  if (Pipeline) {
    auto snap = Docs->TrackedScriptSnapshot(d->Metadata);
    if (!snap) return std::unexpected(snap.error());
    if (auto ok = Pipeline->RefreshMetadataSnapshot(d->Asset, *snap); !ok) return ok;
  }
  if (previewed && pvd::previewKind(d->Kind)) return ApplyMetadataPreview(d->Asset);
  return {};
}

// ---- working graphical sources ----

errs::Status Editor::captureSources(previewRequest& r) {
  previewCoordinator& c = *previews_;
  r.sources = {};
  // Starts from the metadata already in the overlay, so the budget covers the request as a whole.
  int64_t total = 0;
  for (const auto& [path, bytes] : r.overlay) total += int64_t(bytes.size());
  if (total > pvd::kOverlayBudget) return std::unexpected(errs::Plain("graphical source snapshot budget exceeded"));
  // Adds or replaces one file and keeps the sum exact. At 100 MiB, replacing a 10 MiB entry with
  // 30 MiB gives 120 MiB, since the old size is subtracted before the limit is checked.
  auto put = [&](const std::string& path, std::string bytes, const char* over) -> errs::Status {
    total += int64_t(bytes.size());
    if (auto it = r.overlay.find(path); it != r.overlay.end()) total -= int64_t(it->second.size());
    if (total > pvd::kOverlayBudget) return std::unexpected(errs::Plain(over));
    r.overlay[path] = std::move(bytes);
    return {};
  };
  // Sources no longer edited go back to their saved content.
  for (const auto& [asset, path] : c.sourceWorking) {
    document::AssetDocument* d = Docs->AssetDoc(asset);
    // A source that is still open and able to snapshot is captured by the next loop; the rest, and
    // the target of a restore, are read back from disk here.
    if (d && d->Binding.PreviewSnapshot && !(r.restore && d->ID == r.target.doc)) continue;
    auto saved = Docs->ReadSource(path);
    if (!saved) return std::unexpected(pvd::wrapped("restore graphical source " + path + ": ", saved.error()));
    if (int64_t(saved->size()) > pvd::kSourceLimit)
      return std::unexpected(errs::Plain("saved graphical source " + path + " exceeds 64 MiB"));
    if (auto ok = put(path, std::move(*saved), "graphical source snapshot budget exceeded"); !ok) return ok;
  }
  for (const auto& d : Docs->AssetDocuments()) {
    const auto& b = d->Binding;
    if (!b.PreviewSnapshot || (r.restore && d->ID == r.target.doc)) continue;
    // Without these two functions there is no way to tell whether a snapshot has gone stale or
    // holds unsaved edits, so the whole request is refused.
    if (!b.PreviewCurrent || !b.Dirty)
      return std::unexpected(errs::Plain("graphical source " + d->Path + " has no publication guard"));
    const bool dirty = b.Dirty();
    // Clean documents are skipped, except the target itself and those that the last preview showed
    // with edits: they must be rebuilt to show their present content.
    if (!dirty && !c.sourceWorking.contains(d->Asset) && d->ID != r.target.doc) continue;
    auto snap = b.PreviewSnapshot();
    if (!snap) return std::unexpected(pvd::wrapped("capture graphical source " + d->Path + ": ", snap.error()));
    // Currency is asked right after the snapshot, so content that has already moved on does not
    // enter the build. Empty content is refused too.
    if (snap->Bytes.empty() || int64_t(snap->Bytes.size()) > pvd::kSourceLimit || !b.PreviewCurrent(snap->Revision))
      return std::unexpected(errs::Plain("graphical source " + d->Path + " changed while capturing its preview"));
    const uint64_t revision = snap->Revision;
    if (auto ok = put(d->Path, std::move(snap->Bytes), "graphical source preview exceeds the 256 MiB snapshot budget");
        !ok)
      return ok;
    r.sources.versions[d->Asset] = pvd::sourceVersion{.doc = d->ID, .path = d->Path, .revision = revision,
                                                      .current = b.PreviewCurrent, .pipeline = r.pipeline,
                                                      .device = r.device};
    // Just sources with unsaved edits count as working; a clean one is still captured and guarded
    // by its version.
    if (dirty) {
      r.sources.working[d->Asset] = d->Path;
      r.working[d->Asset] = d->Path;
    }
  }
  return {};
}

// Tells whether the published preview shows this document's source at exactly this revision. It
// needs the capture, the document, the pipeline and the device all unchanged; revision 0 never
// matches.
bool Editor::WorkingSourceCurrent(document::AssetDocument* d, uint64_t revision) {
  if (!Docs || !Pipeline || !previews_ || previews_->closed || !d || revision == 0) return false;
  if (Docs->AssetDoc(d->Asset) != d) return false;
  const previewCoordinator& c = *previews_;
  auto w = c.sourceWorking.find(d->Asset);
  auto v = c.sourceVersions.find(d->Asset);
  if (w == c.sourceWorking.end() || w->second != d->Path || v == c.sourceVersions.end() || v->second.doc != d->ID ||
      v->second.path != d->Path)
    return false;
  if (revision != v->second.revision || !v->second.current || !v->second.current(revision) ||
      Pipeline->Revision() != v->second.pipeline)
    return false;
  auto [gen, lost] = deviceState();
  return !lost && gen == v->second.device;
}

// Answers for sprite regions that the loader knows from a working sheet while the project index
// does not. The sheet must be open, published as working and still current, otherwise the region
// could belong to an older edit.
std::pair<AssetRequest, bool> Editor::previewOnlyRequest(ids::AssetID id) {
  if (!Pipeline || !Loader || !Docs || !previews_ || previews_->closed) return {{}, false};
  auto e = Loader->IndexEntry(id);
  if (!e || e->Kind != "spriteregion" || e->Source.empty() || e->Missing || !e->Error.empty()) return {{}, false};
  auto [sheet, known] = Pipeline->Lookup(e->Source);
  if (!known) return {{}, false};
  const previewCoordinator& c = *previews_;
  auto w = c.sourceWorking.find(sheet);
  if (w == c.sourceWorking.end() || w->second != e->Source) return {{}, false};
  document::AssetDocument* d = Docs->AssetDoc(sheet);
  auto v = c.sourceVersions.find(sheet);
  if (!d || d->Path != e->Source || d->WorkingPreview.Applied == 0 || v == c.sourceVersions.end() ||
      !WorkingSourceCurrent(d, v->second.revision))
    return {{}, false};
  // The region is named by the sheet's path without its extension, "/" and "frame_…".
  std::string stem = e->Source;
  // For the source "ui/hero.png" the stem is "ui/hero", so the name "ui/hero/frame_2" leaves
  // "frame_2". The dot must follow the last slash, or a dot in a folder name would cut the path
  // short.
  const size_t slash = stem.rfind('/'), dot = stem.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  if (!e->Name.starts_with(stem + "/")) return {{}, false};
  const std::string rest = e->Name.substr(stem.size() + 1);
  // A further slash would mean a name nested below the region, which is not accepted as one.
  if (!rest.starts_with("frame_") || rest.find('/') != std::string::npos) return {{}, false};
  AssetRequest r;
  // The sheet is the document that opens, and the region is what gets selected in it.
  r.Asset = sheet;
  r.Selected = id;
  r.Path = e->Source;
  r.Subasset = rest;
  r.Kind = e->Kind;
  return {r, true};
}

// Cuts a sub-asset's path at "#", so "ui/sheet.png#frame_1" gives "ui/sheet.png"; a path without
// one is returned whole. Regions of a working preview give the path of their sheet.
std::pair<std::string, bool> Editor::SourcePathForAsset(ids::AssetID id) {
  if (!Pipeline) return {"", false};
  if (auto [path, ok] = Pipeline->PathOf(id); ok) return {path.substr(0, path.find('#')), true};
  if (auto [r, ok] = previewOnlyRequest(id); ok) return {r.Path, true};
  return {"", false};
}

// ---- texture authoring ----

errs::Result<TextureAuthoring> Editor::TextureAuthoringEnv(ids::AssetID id) {
  if (!Pipeline) return std::unexpected(errs::Plain("asset index is unavailable"));
  // Unsaved .meta edits count: an open text with unsaved changes answers for its file.
  document::Manager* docs = Docs;
  context::Pipeline* pipe = Pipeline;
  // Gives text for files with unsaved edits and no value for the rest, including the case without
  // a document manager.
  context::Overlay unsaved = [docs](std::string_view path) -> std::optional<std::string> {
    if (!docs) return std::nullopt;
    document::ScriptDocument* t = docs->Script(path);
    if (!t || !t->Dirty()) return std::nullopt;
    return pvd::textOf(t);
  };
  auto info = pipe->TextureSourceInfo(id, unsaved);
  if (!info) return std::unexpected(errs::Plain("image source " + id.String() + " is unavailable"));
  TextureAuthoring env;
  env.Width = info->SourceWidth;
  env.Height = info->SourceHeight;
  // Other images are resolved through the same unsaved view. The function keeps plain pointers to
  // the pipeline and the document manager, so it must not be called after either is gone.
  env.Resolve = [pipe, unsaved](ids::AssetID other) { return pipe->TextureSourceInfo(other, unsaved); };
  return env;
}

}  // namespace vorn::editor::core::context
