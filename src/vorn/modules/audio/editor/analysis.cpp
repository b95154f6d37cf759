// The source analysis: the peak, RMS and full-scale samples of a selected range of a
// clip's loaded source, measured on a background task and shown in the clip document.
// As the working preview does, the task takes the artifact's bytes for the source when the
// import kept them verbatim (a plain import) and reads the source file when the artifact
// holds a rendered audio edit.
#include <algorithm>
#include <cstdio>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/codecsource/codecsource.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
namespace edit = vorn::audio::edit;

namespace {
// 64 MiB, the same bound that decodeClipMode puts on preview proofs. It applies both to the
// artifact's data and to a source file read by the task.
constexpr int64_t kAnalysisSourceLimit = 67108864;
// The last sequence number. The counter stops here instead of wrapping, and startSourceAnalysis
// then refuses, so an old request cannot share a number with a new one.
constexpr uint64_t kAnalysisExhausted = UINT64_MAX;

// Two lower-case digits per byte, high half first, so the byte 0xA7 becomes "a7" and 32 bytes fill
// the 64 characters.
std::string hexOf(const core::digest::Sum256& sum) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < sum.size(); ++i) {
    out[2 * i] = digits[sum[i] >> 4];
    out[2 * i + 1] = digits[sum[i] & 15];
  }
  return out;
}

// The usable selection of a view: cut at the frame count; none unless it holds a frame.
std::optional<edit::Range> usableSelection(const clipEdit& c, int64_t frames) {
  if (frames <= 0) return std::nullopt;
  const auto [s, e] = c.selection(frames);
  if (s >= e) return std::nullopt;
  return edit::Range{s, e};
}
}  // namespace

// Peak and RMS are cut to four significant digits, so 0.123456 shows as 0.1235. The channel number
// is printed as given, and the caller counts from 1.
std::string formatAnalysisChannel(int64_t channel, const edit::ChannelAnalysis& c) {
  char peak[32], rms[32];
  std::snprintf(peak, sizeof peak, "%.4g", c.Peak);
  std::snprintf(rms, sizeof rms, "%.4g", c.RMS);
  return i18n::Tr("i18n.audio.analysis_channel", "Channel {channel}: peak {peak}, RMS {rms}, full-scale frames {count}",
                  {i18n::Int("channel", channel), i18n::Str("peak", peak), i18n::Str("rms", rms),
                   i18n::Int("count", c.ClippedFrames)});
}

// The request whose answer is still wanted. A waiting one is newer than the running one and goes
// first. A running one counts just while its sequence is current, so a canceled job that has not
// ended yet is not reported.
sourceAnalysisRequest* sourceAnalysisQueue::pending() const {
  if (waiting) return waiting.get();
  if (running && running->sequence == sequence) return running.get();
  return nullptr;
}

// Replaces running and result, so no other job may be running when it is called. The job holds the
// request and the box by shared pointer and does not touch the queue, which leaves
// pollSourceAnalysis to collect the value.
void sourceAnalysisQueue::launch(EditorCtx* ed, std::shared_ptr<sourceAnalysisRequest> r) {
  auto box = std::make_shared<sourceAnalysisBox>();
  running = r;
  result = box;
  startJob(
      runner, ed,
      [r, box] {
        // Measured before the lock is taken, so the main thread waits for no more than the move
        // into the box.
        sourceAnalysisResult a = runSourceAnalysis(r);
        std::lock_guard lk(box->mu);
        box->value = std::move(a);
      },
      r->cancel);
}

// Runs on the background task and reports through the result: errors thrown inside the try block
// end up in err, next to the request they belong to.
sourceAnalysisResult runSourceAnalysis(std::shared_ptr<sourceAnalysisRequest> r) {
  sourceAnalysisResult res;
  res.request = r;
  const std::stop_token stop = r->cancel.get_token();
  edit::Context ctx;
  // Passes a stop request on to the edit context, which is how Analyze learns of it. It is
  // declared after ctx, so it is unregistered before ctx is destroyed.
  std::stop_callback onStop(stop, [&ctx] { ctx.Cancel(); });
  try {
    if (stop.stop_requested()) throw canceledError();
    // Takes the bytes out of the request without copying. They are empty for a request that is not
    // verbatim, and the file's content fills them below.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(r->source));
    if (!r->verbatim) {
      auto file = r->pipe->SourceBytes(r->path);
      if (!file) throw file.error();
      // A missing buffer and one over the limit both end the task here, before anything is copied.
      if (!*file || int64_t((*file)->size()) > kAnalysisSourceLimit)
        throw errs::Plain("audio: the source file exceeds the analysis budget");
      bytes->assign((*file)->begin(), (*file)->end());
    }
    const auto sum = core::digest::Of(std::span<const uint8_t>(*bytes));
    auto dec = vorn::audio::codec::Open(std::make_shared<vorn::audio::codec::BytesFile>(bytes), r->path);
    if (!dec) throw dec.error();
    // Closes the decoder on every way out, including the throws below. Declared after dec, it runs
    // while the decoder still exists.
    struct closer {
      vorn::audio::codec::Decoder* d;
      ~closer() { (void)d->Close(); }
    } closeOnExit{dec->get()};
    const auto info = (*dec)->Info();
    // The selection is counted in frames of the loaded clip. If the decoded source has another
    // rate, channel count or length, those frame numbers would point at different sound.
    if (info.SampleRate != r->rate || info.Channels != r->channels || info.Frames != r->frames)
      throw errs::Plain("audio source layout changed");
    auto reader = edit::codecsource::Reader::New(dec->get());
    if (!reader) throw reader.error();
    std::string ext = core::strs::LowerASCII(core::strs::Ext(r->path));
    // The extension is stored without its dot, so "Bell.WAV" gives "wav". An empty one is kept as
    // it is, because substr(1) on an empty string throws.
    edit::Source src{r->id.String(), r->path, hexOf(sum), ext.empty() ? ext : ext.substr(1), r->rate, r->channels,
                     r->frames};
    auto doc = edit::New(src);
    if (!doc) throw doc.error();
    auto value = edit::Analyze(&ctx, reader->get(), r->region.Start, r->region.End, *doc);
    if (!value) throw value.error();
    // The file must still hold exactly the analysed bytes: compared as it is read, so the
    // check reads it once and hashes nothing a second time.
    if (r->pipe != nullptr)
      if (auto v = r->pipe->VerifyGuardedPreviewBytes(stop, r->id, r->path, *bytes); !v) throw v.error();
    res.value = std::move(*value);
  } catch (const errs::Error& e) {
    res.err = e;
  } catch (...) {
    res.err = errs::Plain("audio analysis worker panicked: " + errs::DescribeCurrentException());
  }
  // A stop that arrives after the measurement still wins: the value is dropped and the result
  // becomes a cancellation, which the poll discards without a message.
  if (stop.stop_requested()) {
    res.value.reset();
    res.err = canceledError();
  }
  // The request lives on inside the result, so any bytes it still holds are released here.
  r->source = {};
  return res;
}

// ---- the main-thread side -----------------------------------------------------------------

void plugin::cancelSourceAnalysis() {
  sourceAnalysisQueue& q = analysis;
  // The new number makes the running job's result out of date even if the job finishes normally.
  if (q.sequence != kAnalysisExhausted) ++q.sequence;
  // The job is asked to stop but stays in running until its result is collected. Its view and
  // current are cleared because it may outlast the view they refer to.
  if (q.running) {
    q.running->cancel.request_stop();
    q.running->view = nullptr;
    q.running->current = nullptr;
  }
  // A waiting request has not been launched, so it can be dropped at once.
  if (q.waiting) {
    q.waiting->cancel.request_stop();
    q.waiting.reset();
  }
  q.ready.reset();
  VORN_VALIDATE(jobQueueBroken(q));
}

// Ends the analysis work of one closing document, identified by its manager and its id together,
// and leaves requests of other documents alone.
void plugin::closeSourceAnalysis(DocManager* docs, uint32_t docID) {
  sourceAnalysisQueue& q = analysis;
  auto mine = [&](const sourceAnalysisRequest* r) { return r != nullptr && r->docs == docs && r->docID == docID; };
  if (mine(q.waiting.get())) return cancelSourceAnalysis();
  if (q.ready && mine(q.ready->request.get())) q.ready.reset();
  if (mine(q.running.get())) {
    // A running request that is still current is canceled in full. An outdated one is just
    // stopped, because raising the sequence would also invalidate a newer request waiting behind
    // it.
    if (q.running->sequence == q.sequence) return cancelSourceAnalysis();
    q.running->cancel.request_stop();
    q.running->view = nullptr;
    q.running->current = nullptr;
  }
}

// Queues an analysis of this view's selection. The queue belongs to the owner plugin while the
// selection and waveform belong to this view, hence the two objects.
errs::Status plugin::startSourceAnalysis(EditorCtx& e, const clipView& v) {
  plugin& o = owner();
  // Comes before the checks, so a refused start also ends the previous analysis and clears its
  // result. The request below takes the sequence number set here.
  o.cancelSourceAnalysis();
  const auto unavailable = [] {
    return std::unexpected(errs::Plain(
        tr("i18n.audio.analysis_unavailable", "Analysis requires a selected WAV or OGG source of at most 64 MiB.")));
  };
  if (e.Docs == nullptr || e.Sources == nullptr || e.Pipeline == nullptr || loader() == nullptr || !v.clip)
    return unavailable();
  AssetDoc* d = e.Docs->AssetDoc(v.id);
  if (d == nullptr || d->Metadata == nullptr || d->Metadata->Code == nullptr || d->Metadata->Conflict)
    return unavailable();
  const auto region = usableSelection(clip, v.frames);
  const std::string ext = core::strs::LowerASCII(core::strs::Ext(v.path));
  const Clip& c = *v.clip;
  // The view, document and clip must describe the same sound, since the selected frames are
  // applied to the clip's data.
  if (!region || (ext != ".wav" && ext != ".ogg") || c.ID != v.id || d->Path != v.path || !clip.waveBound ||
      !clip.waveSource.present || v.rate != c.Rate || v.channels != c.Channels || v.frames != c.Frames ||
      c.Data.empty() || int64_t(c.Data.size()) > kAnalysisSourceLimit || o.analysis.sequence == kAnalysisExhausted)
    return unavailable();
  const audioWaveSource& w = clip.waveSource;
  // The waveform on screen must have been made from this very buffer: its address and length are
  // compared, not its content.
  if (w.docs != e.Docs || w.id != v.id || w.first != c.Data.data() || w.length != int64_t(c.Data.size()) ||
      w.format != c.Format || w.rate != c.Rate || w.channels != c.Channels || w.frames != c.Frames)
    return unavailable();

  auto r = std::make_shared<sourceAnalysisRequest>();
  r->sequence = o.analysis.sequence;
  r->docs = e.Docs;
  r->docID = d->ID;
  r->id = v.id;
  r->path = v.path;
  r->pipe = e.Sources;
  // With an audio edit in the settings the artifact holds rendered sound, so the task reads the
  // file itself. Otherwise the bytes are copied now, and the task does not depend on the clip
  // staying loaded.
  if (auto meta = e.Sources->MetaOf(v.id); meta && meta->Settings.Has("audioEdit"))
    r->verbatim = false;
  else
    r->source.assign(c.Data.begin(), c.Data.end());
  r->rate = v.rate;
  r->channels = v.channels;
  r->frames = v.frames;
  r->region = *region;
  r->view = this;
  {
    EditorCtx* ed0 = &e;
    auto* docs = e.Docs;
    auto* sources = e.Sources;
    auto* runtime = e.Runtime;
    auto* project = e.Project;
    auto* pipe = e.Pipeline;
    // Revisions are captured as numbers, so a later change shows up even when the pointers stay
    // the same.
    const uint64_t assetRev = e.AssetRev, pipeRev = e.Pipeline->Revision();
    auto* md = d->Metadata;
    auto* code = md->Code.get();
    const uint64_t textRev = code->Rev(), saved = md->SavedEdits;
    const std::string path = d->Path;
    const AssetID id = v.id;
    const audioWaveSource bound = clip.waveSource;
    const edit::Range reg = *region;
    plugin* self = this;
    const std::weak_ptr<int> token = alive;
    r->current = [=] {
      // Tested first, because self may be gone once the token has expired.
      if (token.expired()) return false;
      if (ed0->Docs != docs || ed0->Sources != sources || ed0->Runtime != runtime || ed0->Project != project ||
          ed0->Pipeline != pipe || ed0->AssetRev != assetRev || pipe->Revision() != pipeRev)
        return false;
      // The document is looked up again and the captured pointers are compared before md and code
      // are followed. The order of these tests matters: a replaced document fails before its old
      // metadata is read.
      AssetDoc* now = docs->AssetDoc(id);
      if (now != d || now->Path != path || now->Metadata != md || md->Code.get() != code || code->Rev() != textRev ||
          md->SavedEdits != saved || md->Conflict)
        return false;
      if (!self->clip.waveBound || !(self->clip.waveSource == bound)) return false;
      // Moving the selection makes the request out of date, even if the sound itself is unchanged.
      const auto sel = usableSelection(self->clip, bound.frames);
      return sel && *sel == reg;
    };
  }
  // One job runs at a time. A canceled job may still be finishing, and then the new request waits
  // for pollSourceAnalysis to launch it.
  if (o.analysis.running)
    o.analysis.waiting = std::move(r);
  else
    o.analysis.launch(&e, std::move(r));
  VORN_VALIDATE(jobQueueBroken(o.analysis));
  return {};
}

// Drops work that is no longer current, collects a finished job, launches the waiting request and
// then decides whether the collected result may be shown.
void plugin::pollSourceAnalysis(EditorCtx& e) {
  sourceAnalysisQueue& q = analysis;
  auto isCurrent = [](const sourceAnalysisRequest* r) { return r != nullptr && r->current && r->current(); };
  if (sourceAnalysisRequest* p = q.pending(); p != nullptr && !isCurrent(p)) cancelSourceAnalysis();
  if (q.ready && !isCurrent(q.ready->request.get())) q.ready.reset();
  if (!q.result) return;
  std::optional<sourceAnalysisResult> a;
  {
    std::lock_guard lk(q.result->mu);
    // The job has not delivered yet, so running and result stay in place for the next poll.
    if (!q.result->value) return;
    a = std::move(q.result->value);
  }
  q.running.reset();
  q.result.reset();
  if (q.waiting) {
    std::shared_ptr<sourceAnalysisRequest> w = std::move(q.waiting);
    q.waiting.reset();
    // The state is checked again here, as the editor may have changed while the request waited.
    if (w->sequence == q.sequence && isCurrent(w.get()))
      q.launch(&e, std::move(w));
    else
      w->cancel.request_stop();
  }
  VORN_VALIDATE(jobQueueBroken(q));
  // With request 4 running, a new start raises the sequence to 5 and waits. When 4 delivers, 5 is
  // launched and the result of 4 is dropped here without a message.
  if (a->request->sequence != q.sequence || !isCurrent(a->request.get())) return;
  if (!a->err) {
    q.ready = std::move(a);
    return;
  }
  if (isCanceled(a->err)) return;
  notify(errs::Plain(tr("i18n.audio.analysis_failed", "Source analysis failed") + ": " + a->err.Text()));
}

// Polls before drawing, so results are picked up as the panel is drawn. With no usable selection
// or clip it draws nothing, though the poll has already run.
void plugin::sourceAnalysisUI(EditorCtx& e, const clipView& v) {
  plugin& o = owner();
  o.pollSourceAnalysis(e);
  if (v.frames <= 0 || !usableSelection(clip, v.frames) || !v.clip) return;
  ui::core::Context& c = *e.UI;
  auto button = [&](const std::string& label) {
    ui::core::Cursor& k = c.Cursor();
    const ui::widgets::Rect row = k.Next(k.RowH);
    const ui::core::ID id = c.ID("source-analysis");
    // Leaves 12 units of the row free. A longer label is shortened to fit, and the tooltip still
    // shows it in full.
    const float room = std::max(0.0f, row.W - 12);
    const bool clicked =
        wd::ButtonRect(c, id, c.TextSize(label).X <= room ? label : wd::Elide(c, label, room), row);
    wd::TooltipAfter(c, id, label, 0.5);
    return clicked;
  };
  const sourceAnalysisRequest* p = o.analysis.pending();
  // The queue is shared through the owner, so just the view that started the request offers to
  // cancel it. Another view shows the start button, and pressing that replaces the pending
  // request.
  if (p != nullptr && p->view == this) {
    if (button(tr("i18n.audio.analysis_cancel", "Cancel analysis"))) o.cancelSourceAnalysis();
    wd::LabelWrapped(c, tr("i18n.audio.analysis_pending", "Analyzing loaded source..."), true);
  } else if (button(tr("i18n.audio.analysis_start", "Analyze source selection"))) {
    if (auto st = startSourceAnalysis(e, v); !st) notify(st.error());
  }
  // Read after the button is handled: starting or canceling clears ready, so old figures disappear
  // in the same pass.
  if (o.analysis.ready && o.analysis.ready->request->view == this && o.analysis.ready->value) {
    wd::LabelWrapped(c,
                     tr("i18n.audio.analysis_scope",
                        "Loaded source before import and playback gain; full-scale samples may indicate clipping."),
                     true);
    const auto& chans = o.analysis.ready->value->Channels;
    for (size_t i = 0; i < chans.size(); ++i) wd::LabelWrapped(c, formatAnalysisChannel(int64_t(i) + 1, chans[i]), true);
  }
}

}  // namespace vorn::modules::audio::editor
