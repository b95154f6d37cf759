// The working preview: a clip whose import settings have unsaved changes is imported
// privately with the unsaved metadata (and the document's in-memory audio edit) on a
// background task, and played only when nothing changed meanwhile.
//
// The audio importer's contract, which the task relies on: a plain import (metadata
// without an audio edit) keeps the source file's bytes verbatim as the artifact's data, so
// those bytes stand for the source; an artifact imported from metadata that carries an
// audio edit holds the rendered edit, so the task reads the source file itself.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "vorn/asset/audiosidecar/audiosidecar.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/audio/edit/document.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/modules/audio/editor/parts.hpp"

namespace vorn::modules::audio::editor {

namespace {
// Equals 64 × 1024 × 1024 bytes. It bounds the loaded clip's data in prepareWorkingAudio and, for
// a rendered artifact, the source file read by the task; a size of exactly the limit still passes.
constexpr int64_t kWorkingSourceLimit = 67108864;
constexpr int64_t kWorkingMetaLimit = 16777216;
// A generation counter that reaches this value stays there instead of wrapping to 0, where an old
// request's number could match again. prepareWorkingAudio refuses new requests from then on.
constexpr uint64_t kExhausted = UINT64_MAX;

errs::Error staleWorking() {
  return errs::Plain(tr("editor.audio.preview_stale",
                        "The audio or preview changed while preparing. Play again to use the current version."));
}
}  // namespace

// Wall clock in nanoseconds, used where no clock was injected. The task's verifiedAt and the
// poll's reading are subtracted from each other, so both have to come from the same clock.
int64_t systemNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

errs::Error canceledError() { return vorn::audio::edit::Canceled(); }
// Recognises a cancellation by its text, so an error wrapped in a longer message no longer counts
// as one. An empty error gives false.
bool isCanceled(const errs::Error& e) { return e && e.Text() == canceledError().Text(); }

// Answers for the newest request. A waiting request hides the running one, even when it is for
// another clip, and a running request whose sequence is behind the queue's has been cancelled and
// is not reported.
const workingAudioRequest* workingAudioQueue::preparing(const AssetID& id) const {
  if (waiting && waiting->id == id) return waiting.get();
  if (!waiting && running && running->sequence == sequence && running->id == id) return running.get();
  return nullptr;
}

// Picks the caller's own runner first, then the editor's background runner, and creates one as a
// last resort. The created runner is stored through the reference, so later calls reuse it; the
// editor's is looked up again on each call.
void startJob(std::shared_ptr<vorn::editor::core::jobs::Runner>& runner, EditorCtx* ed, std::function<void()> task,
              std::stop_source stop) {
  std::shared_ptr<vorn::editor::core::jobs::Runner> run = runner;
  if (!run && ed != nullptr) run = ed->Background;
  if (!run) run = runner = std::make_shared<vorn::editor::core::jobs::Runner>();
  run->Run(std::move(task), std::move(stop));
}

// Expects the running slot to be free, since it overwrites both running and result. Each launch
// makes a new box, so a late answer cannot land in the box of a later request.
void workingAudioQueue::launch(EditorCtx* ed, std::shared_ptr<workingAudioRequest> r) {
  auto box = std::make_shared<workingAudioBox>();
  running = r;
  result = box;
  // The task holds its request and its answer box; an answer nobody takes any more is
  // simply dropped with the box.
  startJob(
      runner, ed,
      [r, box] {
        workingAudioResult a = runWorkingAudio(r);
        std::lock_guard lk(box->mu);
        box->value = std::move(a);
      },
      r->cancel);
  VORN_VALIDATE(jobQueueBroken(*this));
}

// Runs on the background task and works from what the request captured. It does not call the
// request's current(), which reads editor state belonging to the main thread. The metadata and
// source are moved out, so a request can be run once. Failures come back in err instead of leaving
// the function.
workingAudioResult runWorkingAudio(std::shared_ptr<workingAudioRequest> r) {
  workingAudioResult res;
  res.request = r;
  const std::stop_token stop = r->cancel.get_token();
  vorn::audio::edit::Context ctx;
  // Forwards the stop request to the edit context, at once if the stop came before this line. It
  // is declared after ctx so that it is destroyed first, and its callback cannot reach a dead
  // context.
  std::stop_callback onStop(stop, [&ctx] { ctx.Cancel(); });
  try {
    std::string metadata = std::move(r->metadata);
    if (r->edit && !r->edit->empty()) {
      auto doc = vorn::audio::edit::Decode(std::string_view(*r->edit));
      if (!doc) throw errs::Plain("audio: invalid in-memory edit: " + doc.error().Text(), doc.error());
      if (auto c = ctx.Check(); !c) throw c.error();
      vorn::audio::edit::Document stored;
      auto has = asset::audiosidecar::Decode(metadata, r->path + ".meta", stored);
      if (!has) throw has.error();
      // The in-memory edit is about to be encoded into this metadata, so text that already holds
      // an edit is refused rather than left with two competing ones.
      if (*has) throw errs::Plain("audio: working metadata already contains an audio edit");
      auto enc = asset::audiosidecar::Encode(metadata, r->path + ".meta", *doc);
      if (!enc) throw enc.error();
      metadata = std::move(*enc);
    }
    std::vector<uint8_t> source = std::move(r->source);
    if (!r->verbatim) {
      // The artifact holds a rendered edit: the source is the file the index knows.
      auto file = r->pipeline->SourceBytes(r->path);
      if (!file) throw file.error();
      if (!*file || int64_t((*file)->size()) > kWorkingSourceLimit)
        throw errs::Plain("audio: working preview exceeds its source or metadata budget");
      source.assign((*file)->begin(), (*file)->end());
    }
    // The fingerprint has to be taken here, because the import below moves the source bytes away.
    asset::pipeline::SourceFingerprint fp;
    fp.Exists = true;
    fp.Size = int64_t(source.size());
    const auto sum = core::digest::Of(std::span<const uint8_t>(source));
    fp.SHA256.assign(reinterpret_cast<const char*>(sum.data()), sum.size());
    auto imported = r->pipeline->PreviewGuardedWithMetadataContext(stop, r->path, std::move(source), metadata);
    if (!imported) throw imported.error();
    const auto& ir = *imported;
    if (!ir || ir->Error || ir->Kind != "audio" || ir->Artifacts.size() != 1 || ir->Artifacts[0].Kind != "audio")
      throw errs::Plain("audio importer returned an invalid private preview");
    auto prepared = PreparePreviewArtifact(&ctx, r->id, ir->Artifacts[0].Data, r->rate);
    if (!prepared) throw prepared.error();
    // Checked after the slow import and preparation, so a source file that changed meanwhile fails
    // here. It also catches a verbatim artifact whose bytes differ from the file's. The time is
    // taken right after, and the poll measures the answer's age from it.
    if (auto v = r->pipeline->VerifyGuardedPreviewSource(stop, r->id, r->path, fp); !v) throw v.error();
    res.prepared = std::move(*prepared);
    res.verifiedAt = r->clock ? r->clock() : systemNanos();
  } catch (const errs::Error& e) {
    res.err = e;
  } catch (...) {
    res.err = errs::Plain("audio preview worker panicked: " + errs::DescribeCurrentException());
  }
  // A cancelled task answers with the cancellation, whatever failed on the way, so that
  // its answer is dropped silently.
  if (stop.stop_requested()) {
    res.prepared.reset();
    res.err = canceledError();
  }
  // The request outlives the task, through the queue and through the answer itself, so its large
  // buffers are released here. An early failure may have left some of them unmoved.
  r->source = {};
  r->metadata = {};
  r->edit.reset();
  return res;
}

// ---- the main-thread side -----------------------------------------------------------------

void plugin::cancelWorkingAudio() {
  workingAudioQueue& q = workingAudio;
  // Raising the sequence outdates every earlier request: with request 5 running, the queue moves
  // to 6, and the poll later drops the answer numbered 5.
  if (q.sequence != kExhausted) ++q.sequence;
  if (q.running) q.running->cancel.request_stop();
  if (q.waiting) {
    q.waiting->cancel.request_stop();
    q.waiting.reset();
  }
  // An answer already in the box means the task is done, so its slot is freed now. Otherwise the
  // running request stays, and a new one has to wait behind it. The lock is needed because the
  // task may be writing its answer at this moment.
  if (q.result) {
    std::lock_guard lk(q.result->mu);
    if (q.result->value) {
      q.result->value.reset();
      q.running.reset();
    }
  }
  // The box is kept while a task still runs, since its answer is how the poll learns that the slot
  // is free. Dropping it after the lock's scope keeps the mutex alive until it is unlocked.
  if (!q.running) q.result.reset();
  VORN_VALIDATE(jobQueueBroken(q));
}

// Looks at the request that matches the queue's sequence; one already cancelled has an older
// number and is left alone. Both the manager and the document ID must match, so closing another
// document changes nothing.
void plugin::closeWorkingAudio(DocManager* docs, uint32_t docID) {
  const workingAudioQueue& q = workingAudio;
  const workingAudioRequest* r = nullptr;
  if (q.running && q.running->sequence == q.sequence)
    r = q.running.get();
  else if (q.waiting && q.waiting->sequence == q.sequence)
    r = q.waiting.get();
  if (r != nullptr && r->docs == docs && r->docID == docID) cancelWorkingAudio();
}

// Cancels the previous preview before checking anything, so even a refused call ends it. What the
// task needs is then copied into a request on the main thread, which either starts at once or
// waits for the running task to answer.
errs::Status plugin::prepareWorkingAudio(EditorCtx& e, Module* m, AssetDoc* d, bool loop) {
  cancelWorkingAudio();
  const errs::Error needs = errs::Plain("audio: working preview needs an open, editable metadata document");
  asset::Resolver* res = loader();
  // The order matters: each pointer is tested before a later term dereferences it. The lookup
  // through Docs also confirms that d is still the open document for its asset.
  if (e.Docs == nullptr || e.Sources == nullptr || e.Pipeline == nullptr || res == nullptr || e.Engine == nullptr ||
      m == nullptr || m->Mixer() == nullptr || d == nullptr || e.Docs->AssetDoc(d->Asset) != d ||
      d->Metadata == nullptr || d->Metadata->Code == nullptr || d->Metadata->ReadOnly || d->Metadata->Conflict ||
      !d->Metadata->Dirty())
    return std::unexpected(needs);
  if (engineModule(e) != m) return std::unexpected(errs::Plain("audio: preview output changed"));
  // Takes the last four characters in lower case, so "assets/A.WAV" gives ".wav". A shorter path
  // gives an empty string and is refused below.
  const std::string ext = d->Path.size() >= 4
                              ? vorn::core::strs::LowerASCII(std::string_view(d->Path).substr(d->Path.size() - 4))
                              : std::string();
  if (ext != ".ogg" && ext != ".wav")
    return std::unexpected(
        errs::Plain(tr("editor.audio.preview_save_required", "Save this audio's import settings before previewing it.")));
  if (workingAudio.sequence == kExhausted || m->PreviewEpoch() == kExhausted)
    return std::unexpected(errs::Plain("audio: private preview generation is exhausted"));
  const auto budget = errs::Plain("audio: working preview exceeds its source or metadata budget");
  // The metadata is measured before anything is decoded or copied.
  if (d->Metadata->Code->Len() > kWorkingMetaLimit) return std::unexpected(budget);
  auto cl = m->clipMode(res, d->Asset, true);
  if (!cl) return std::unexpected(cl.error());
  if (!*cl || (*cl)->Data.empty() || int64_t((*cl)->Data.size()) > kWorkingSourceLimit)
    return std::unexpected(budget);

  auto r = std::make_shared<workingAudioRequest>();
  r->sequence = workingAudio.sequence;
  r->id = d->Asset;
  r->docID = d->ID;
  r->docs = e.Docs;
  r->path = d->Path;
  r->pipeline = e.Sources;
  // The choice follows the settings Sources holds for the asset, not the open document's unsaved
  // text, because the clip loaded above came from an earlier import. For a rendered clip the
  // source stays empty and the task fills it.
  if (auto meta = e.Sources->MetaOf(d->Asset); meta && meta->Settings.Has("audioEdit")) {
    r->verbatim = false;
  } else {
    r->source.assign((*cl)->Data.begin(), (*cl)->Data.end());
  }
  r->metadata = d->Metadata->Code->Bytes();
  if (auto [vol, attached] = d->Metadata->Code->Volatile(); attached && vol) r->edit = *vol;
  r->module = m;
  r->rate = m->Spec().SampleRate;
  r->loop = loop;
  r->clock = now;
  {
    EditorCtx* ed0 = &e;
    auto* sources = e.Sources;
    auto* docs = e.Docs;
    auto* runtime = e.Runtime;
    auto* eng = e.Engine;
    auto* project = e.Project;
    auto* pipe = e.Pipeline;
    const uint64_t assetRev = e.AssetRev, pipeRev = e.Pipeline->Revision();
    auto* md = d->Metadata;
    auto* code = md->Code.get();
    const uint64_t textRev = code->Rev(), saved = md->SavedEdits;
    const std::string path = d->Path;
    const AssetID id = d->Asset;
    const int64_t rate = r->rate;
    const uint64_t epoch = m->PreviewEpoch();
    // Tells whether everything the request was built from is unchanged, by comparing captured
    // pointers and revisions with the present ones. If the text revision was 12 and an edit makes
    // it 13, the request is stale. It belongs on the main thread.
    r->current = [=] {
      // Captured pointers are compared with the editor's own before they are followed, so a
      // replaced pipeline or document manager ends the check without being dereferenced.
      if (ed0->Sources != sources || ed0->Docs != docs || ed0->Runtime != runtime || ed0->Engine != eng ||
          ed0->Project != project || ed0->Pipeline != pipe || ed0->AssetRev != assetRev || pipe->Revision() != pipeRev)
        return false;
      AssetDoc* now = docs->AssetDoc(id);
      if (now != d || now->Path != path || now->Metadata != md || md->Code.get() != code || code->Rev() != textRev ||
          md->SavedEdits != saved)
        return false;
      if (!md->Dirty() || md->ReadOnly || md->Conflict) return false;
      return engineModule(*ed0) == m && m->Spec().SampleRate == rate && m->PreviewEpoch() == epoch;
    };
  }
  // One task runs at a time. A request still running here was cancelled at the top of this
  // function, which also emptied the waiting slot, so nothing is overwritten.
  if (workingAudio.running)
    workingAudio.waiting = std::move(r);
  else
    workingAudio.launch(&e, std::move(r));
  VORN_VALIDATE(jobQueueBroken(workingAudio));
  return {};
}

void plugin::pollWorkingAudio(EditorCtx& e, Module* m) {
  workingAudioQueue& q = workingAudio;
  if (!q.result) return;
  // Staleness is tested before the answer is looked at, so the user hears of a change without
  // waiting for the task. A cancelled running request is not tested, as it would report the same
  // change again.
  const workingAudioRequest* pending = q.waiting ? q.waiting.get()
                                       : (q.running && q.running->sequence == q.sequence ? q.running.get() : nullptr);
  if (pending != nullptr && !pending->current()) {
    cancelWorkingAudio();
    return notify(staleWorking());
  }
  std::optional<workingAudioResult> a;
  {
    std::lock_guard lk(q.result->mu);
    if (!q.result->value) return;
    a = std::move(q.result->value);
  }
  // Both slots are emptied before the waiting request is launched, because launch fills them
  // again.
  q.running.reset();
  q.result.reset();
  if (q.waiting) {
    std::shared_ptr<workingAudioRequest> w = std::move(q.waiting);
    q.waiting.reset();
    if (w->sequence == q.sequence && w->current())
      q.launch(&e, std::move(w));
    else
      w->cancel.request_stop();
  }
  VORN_VALIDATE(jobQueueBroken(q));
  // With request 7 cancelled and 8 waiting, the answer to 7 starts 8 above and is then dropped
  // here without a notice.
  if (a->request->sequence != q.sequence) return;
  if (a->err) {
    if (!isCanceled(a->err)) notify(a->err);
    return;
  }
  const int64_t t = now ? now() : systemNanos();
  // The answer may be at most one second old: verified at 5.0 s it plays at 5.9 s, but at 6.5 s it
  // is reported as stale. current() is asked again because the source check says nothing about the
  // editor's state.
  if (a->prepared && m == a->request->module && a->request->current() && t - a->verifiedAt <= 1000000000) {
    if (auto st = m->PreviewPrepared(&*a->prepared, a->request->loop); !st)
      notify(st.error());
    else
      aud = {};
    return;
  }
  notify(staleWorking());
}

}  // namespace vorn::modules::audio::editor
