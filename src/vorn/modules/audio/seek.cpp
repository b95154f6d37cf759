// Seeking the editor's preview. A seek applies only once the bytes the user sees are
// proven to hash to the digest the preview started with, a slice per frame, and while
// nothing about the preview changed. A memory preview seeks in place; a streamed one is
// replaced by a second stream that a background task opens at the target and pre-fills,
// so the main thread never waits on decoding. Stopped feeders are tracked in two slots
// until they end; no seek starts while one is still finishing.
#include <chrono>
#include <cstring>
#include <limits>

#include "vorn/modules/audio/preview.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace codec = vorn::audio::codec;
namespace edit = vorn::audio::edit;

namespace audioseek_detail {

// Epochs stop at this value. Requests are refused shortly before it, so each seek can still get an
// epoch that no earlier snapshot carries.
constexpr uint64_t kEpochMax = std::numeric_limits<uint64_t>::max();
// Longest clip a stream seek accepts. The memory branch caps its exclusive range at this value
// plus one, so the target frame itself may still equal it.
constexpr int64_t kMaxFrames = int64_t(1) << 53;

// Used wherever the source no longer matches the preview; the text comes from the shared constant
// kStalePreviewSource.
errs::Error stale() { return errs::Plain(std::string(kStalePreviewSource)); }

// Saturates rather than wrapping to 0, because a wrapped epoch could equal one held in an old
// snapshot and make outdated work look current.
void bump(uint64_t& e) {
  if (e != kEpochMax) ++e;
}

// The span is half open. With 1000 frames, 0 to 1000 is accepted, while 400 to 400 is empty and
// refused, as is 400 to 1001.
bool loopSpan(int64_t start, int64_t end, int64_t frames) { return start >= 0 && start < end && end <= frames; }

bool sameLayout(const asset::AudioArtifact& a, const Clip& c) {
  return a.Format == c.Format && a.Rate == c.Rate && a.Channels == c.Channels && a.Frames == c.Frames;
}

// Compares identity, not content: same address and same size. It notices a buffer that was swapped
// out; bytes changed in place are found by the memcmp calls in pollPreviewSeekGuard. Two empty
// spans match whatever their addresses.
bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || a.data() == b.data());
}

// Blocks without a timeout, so cancel the stream first or the signal may not close. It is called
// only from the background preparation, not from the main thread.
void waitClosed(mix::Signal& s) {
  while (!s.Closed()) mix::Signal::WaitAny({&s});
}

}  // namespace audioseek_detail

namespace aseek = audioseek_detail;

// Reached from the worker, from the cancel hook of the request and from the main thread. The
// atomic exchange lets only the first caller close stop, so repeated calls are harmless.
void preparedStreamSeek::cancel() {
  if (!once.exchange(true, std::memory_order_acq_rel) && stop) stop->Close();
}

// ---- preparation (background task) -----------------------------------------------------

errs::Result<std::shared_ptr<preparedStreamSeek>> prepareStreamSeekDecoder(edit::Context* ctx,
                                                                           const asset::AudioArtifact* art,
                                                                           int64_t frame, bool loop,
                                                                           int64_t outputRate,
                                                                           std::unique_ptr<codec::Decoder> dec,
                                                                           previewTasks& tasks) {
  using Out = errs::Result<std::shared_ptr<preparedStreamSeek>>;
  // Refusals before the feeder starts go through here so that the decoder gets closed. It works
  // only until dec is moved into owned below.
  auto fail = [&](errs::Error e) -> Out {
    if (dec) (void)dec->Close();
    return std::unexpected(std::move(e));
  };
  if (!dec || !ctx || !art) return fail(errs::Plain("audio: stream seek needs a decoder and context"));
  if (auto e = ctx->Err()) return fail(e);
  const int64_t rate = art->Rate, frames = art->Frames, ch = art->Channels;
  const codec::Info info = dec->Info();
  auto rateOK = [](int64_t r) { return r >= 8000 && r <= 384000; };
  // The decoder has to agree with the artifact on rate, channels and length, since frame numbers
  // are checked against one and decoded by the other. The source may run at most four times the
  // output rate: at 48000 output, 192000 passes and 384000 is refused.
  if (!rateOK(rate) || !rateOK(outputRate) || rate > 4 * outputRate || frames < 1 || frames > aseek::kMaxFrames ||
      (ch != 1 && ch != 2) || info.SampleRate != rate || info.Channels != ch || info.Frames != frames || frame < 0 ||
      frame >= frames)
    return fail(errs::Plain("audio: stream seek frame or decoder layout is invalid"));

  auto p = std::make_shared<preparedStreamSeek>();
  p->frame = frame;
  p->loop = loop;
  p->loopStart = 0;
  p->loopEnd = frames;
  // The loop range is taken from the artifact if it is valid, else from the decoder if it reports
  // a valid one, else it stays the whole clip.
  if (loop) {
    if (aseek::loopSpan(art->LoopStart, art->LoopEnd, frames)) {
      p->loopStart = art->LoopStart, p->loopEnd = art->LoopEnd;
    } else if (auto* l = dynamic_cast<codec::Looper*>(dec.get())) {
      auto [s, e, ok] = l->Loop();
      if (ok && aseek::loopSpan(s, e, frames)) p->loopStart = s, p->loopEnd = e;
    }
    // A loop from 1000 to 5000 accepts frame 4999 and refuses 5000, which looping playback does
    // not reach. Frames before the loop start are allowed and play into the loop.
    if (frame >= p->loopEnd) return fail(errs::Plain("audio: stream seek is beyond the loop end"));
  }
  // Decoding starts one frame ahead of the target where there is one. Frame 100 gives origin 99
  // and initial 1, frame 0 gives 0 and 0; ReplaceStream later receives initial so that playback
  // begins at the target.
  p->initial = frame > 0 ? 1 : 0;
  p->origin = frame - p->initial;

  // Rounds one second of samples up to a power of two. Stereo at 44100 needs 88200 samples, so cap
  // becomes 131072 and the ring holds 65536 frames. Starting at 2 keeps cap divisible by either
  // channel count.
  int64_t cap = 2;
  while (cap < rate * ch) cap <<= 1;
  p->stream = mix::NewStream(std::make_shared<mix::Ring>(cap / ch, ch), rate, ch);
  p->stop = std::make_shared<mix::Signal>();
  p->done = std::make_shared<mix::Signal>();
  codec::StreamOptions o;
  o.Loop = loop;
  if (loop) o.LoopStart = p->loopStart, o.LoopEnd = p->loopEnd;
  o.StartFrame = p->origin;
  // Ownership becomes shared because the waiter task below must keep the decoder until it has
  // closed it.
  std::shared_ptr<codec::Decoder> owned = std::move(dec);
  std::shared_ptr<codec::Feed> feed = codec::Stream(owned, p->stream, o, p->stop);
  // From here the decoder belongs to the waiter, which closes it once the feeder ended.
  tasks.start([feed, owned, p]() mutable {
    // The feeder has to end before the decoder is closed, because it reads from it until then.
    errs::Error fed = feed->Wait();
    feed.reset();
    errs::Error closed;
    if (auto st = owned->Close(); !st) closed = st.error();
    owned.reset();
    // The error is stored before done closes. Other code reads err only after seeing done closed,
    // so it finds the final value without a lock.
    p->err = errs::Join({fed, closed});
    p->done->Close();
  });

  mix::Ring& ring = *p->stream->RingBuf;
  for (;;) {
    // On cancellation the feeder is stopped and waited for, so the function does not return while
    // it still decodes.
    if (auto e = ctx->Err()) {
      p->cancel();
      aseek::waitClosed(*p->done);
      return std::unexpected(e);
    }
    if (p->done->Closed()) break;
    // Enough is buffered once three frames beyond the skipped one are there: seeking to frame 100
    // waits for four frames, 99 to 102.
    if (ring.Len() >= p->initial + 3) return p;
    // Cancellation and the end of the feeder wake this wait, but a filling ring does not signal,
    // so the 2 ms timeout makes the loop look at its length again.
    mix::Signal::WaitAny({&ctx->Done(), p->done.get()}, std::chrono::milliseconds(2));
  }
  if (p->err) {
    p->cancel();
    return std::unexpected(p->err);
  }
  // The feeder ended early but cleanly, which is normal near the end. In a clip of 100 frames, a
  // seek to 99 buffers only 98 and 99, short of the four asked for above but enough to hold the
  // target.
  if (ring.Len() >= p->initial + 1) return p;
  p->cancel();
  return std::unexpected(errs::Plain("audio: stream ended before the requested frame"));
}

errs::Result<std::shared_ptr<preparedStreamSeek>> prepareStreamSeek(edit::Context* ctx,
                                                                    const asset::AudioArtifact* art, int64_t frame,
                                                                    bool loop, int64_t outputRate,
                                                                    previewTasks& tasks, const seekOpener& open) {
  if (!ctx) return std::unexpected(errs::Plain("audio: stream seek needs a context"));
  if (auto e = ctx->Err()) return std::unexpected(e);
  if (!art || !art->Stream || int64_t(art->Data.size()) > kPreviewHashLimit || !previewPayloadFits(*art))
    return std::unexpected(errs::Plain("audio: stream seek needs a bounded WAV or OGG artifact"));
  // Without a custom opener the decoder gets its own copy of the bytes, so it does not depend on
  // the artifact that the worker releases after preparing.
  errs::Result<std::unique_ptr<codec::Decoder>> dec =
      open ? open(art->Data)
           : codec::Open(std::make_shared<codec::BytesFile>(std::vector<uint8_t>(art->Data.begin(), art->Data.end())),
                         "");
  if (!dec) return std::unexpected(dec.error());
  return prepareStreamSeekDecoder(ctx, art, frame, loop, outputRate, std::move(*dec), tasks);
}

// ---- requests (main thread) -------------------------------------------------------------

errs::Status Module::RequestPreviewMemorySeek(std::shared_ptr<const audio::Clip> clip, int64_t frame) {
  return requestPreviewSeek(std::move(clip), frame, false);
}

errs::Status Module::RequestPreviewStreamSeek(std::shared_ptr<const audio::Clip> clip, int64_t frame) {
  return requestPreviewSeek(std::move(clip), frame, true);
}

// Everything a seek relies on, taken as one value and later compared with a fresh one. A different
// mixer, voice, clip, epoch, output rate, pause or loop state makes the pending work outdated.
previewMoment Module::moment() const {
  const previewState& s = *pv;
  return previewMoment{.mixer = mixer.get(),
                       .voice = s.preview,
                       .id = s.previewID,
                       .epoch = s.previewEpoch,
                       .rate = mixer ? mixer->SampleRate() : 0,
                       .paused = s.previewPaused,
                       .loop = s.previewLoop};
}

// A seek passes through guard (bytes being proven), request (worker preparing) and pending (swap
// queued in the mixer), and may leave stopped feeders in draining. Call emptyClosedSlots first, as
// the callers here do, or a feeder that has already ended still counts as busy.
bool Module::seekBusy() const {
  const previewStreamSeek& ss = pv->streamSeek;
  return ss.blocked || ss.guard || ss.request || ss.pending || ss.draining[0] || ss.draining[1];
}

errs::Status Module::requestPreviewSeek(std::shared_ptr<const audio::Clip> clip, int64_t frame, bool stream) {
  previewState& s = *pv;
  if (!mixer || !mixer->Live(s.preview) || !clip || clip->ID != s.previewID || !s.previewArtifact ||
      !s.previewGuard || !clip->Bytes)
    return std::unexpected(aseek::stale());
  emptyClosedSlots();
  if (seekBusy()) return std::unexpected(errs::Plain("audio: the previous preview seek is still finishing"));
  // A stream seek bumps the epoch twice, here and in startStreamSeek, and both steps must produce
  // a new value before the counter saturates.
  if (s.previewEpoch >= aseek::kEpochMax - 2) return std::unexpected(errs::Plain("audio: preview generation is exhausted"));
  const asset::AudioArtifact& a = s.previewArtifact->rec;
  const int64_t n = int64_t(a.Data.size());
  if (!aseek::sameLayout(a, *clip) || n != int64_t(clip->Data.size()) || n <= 0 || n > kPreviewHashLimit)
    return std::unexpected(aseek::stale());
  if (stream) {
    const bool loopEnd = s.previewLoop && aseek::loopSpan(a.LoopStart, a.LoopEnd, a.Frames) && frame >= a.LoopEnd;
    // A positive previewRate marks a memory preview and is refused here; the other branch requires
    // it.
    if (s.previewRate > 0 || !a.Stream || a.Frames < 1 || a.Frames > aseek::kMaxFrames || frame < 0 ||
        frame >= a.Frames || loopEnd)
      return std::unexpected(errs::Plain("audio: stream seek frame or source is invalid"));
  } else if (s.previewRate <= 0 || s.previewFrames <= 0 || frame < 0 ||
             frame >= std::min(s.previewFrames, aseek::kMaxFrames + 1)) {
    return std::unexpected(errs::Plain("audio: preview seek frame is outside the playable range"));
  }

  auto g = std::make_unique<previewSeekGuard>();
  g->source = clip;
  g->sourceArtifact = clip.get();
  g->sourceData = clip->Data;
  g->preview = s.previewArtifact;
  g->previewData = a.Data;
  // A private copy of the shown bytes. The hash runs over this copy while each slice is compared
  // with the live buffer, so a change to bytes not yet checked is noticed.
  auto displayed = std::make_shared<const std::vector<uint8_t>>(clip->Data.begin(), clip->Data.end());
  g->displayed = displayed;
  g->artifact = std::make_shared<artifactCopy>();
  g->artifact->rec = a;
  // The copied record would still point at bytes it does not own, so the view is cleared and set
  // again only for a stream seek, to a buffer the copy keeps alive.
  g->artifact->rec.Data = {};
  // If preview and clip already share one buffer, the displayed copy serves as the decoder input
  // too, which saves a second copy.
  if (stream) {
    // The bytes a stream seek decodes are proven slice by slice with the displayed ones.
    g->artifact->owner = a.Data.data() == clip->Data.data()
                             ? displayed
                             : std::make_shared<const std::vector<uint8_t>>(a.Data.begin(), a.Data.end());
    g->artifact->rec.Data = *g->artifact->owner;
  }
  // Bumped before moment() is taken, so the guard carries the new epoch and older snapshots stop
  // matching.
  aseek::bump(s.previewEpoch);
  g->hash = std::make_unique<core::digest::Sha256>();
  g->digest = s.previewDigest;
  g->at = moment();
  g->frame = frame;
  g->stream = stream;
  s.streamSeek.guard = std::move(g);
  s.streamSeek.err = {};
  // The first slice is checked at once. A clip that fits in one slice is decided within this call
  // and a refusal is returned directly; a longer one stays in guard, and its error is fetched
  // later with TakePreviewStreamSeekError.
  pollPreviewSeekGuard();
  if (!s.streamSeek.guard && s.streamSeek.err) return std::unexpected(TakePreviewStreamSeekError());
  return {};
}

void Module::pollPreviewSeekGuard() {
  previewState& s = *pv;
  auto& gp = s.streamSeek.guard;
  if (!gp) return;
  previewSeekGuard& g = *gp;
  // If the preview moved on, the seek is dropped without an error. Only a source that no longer
  // matches goes through refuse and reports itself stale.
  if (!mixer || moment() != g.at || !mixer->Live(g.at.voice)) {
    gp.reset();
    return;
  }
  auto refuse = [&] {
    gp.reset();
    s.streamSeek.err = aseek::stale();
  };
  const audio::Clip& src = *g.source;
  if (s.previewArtifact != g.preview || src.ID != g.at.id || !aseek::sameBytes(src.Data, g.sourceData) ||
      !aseek::sameBytes(g.preview->rec.Data, g.previewData) || !aseek::sameLayout(g.preview->rec, src))
    return refuse();

  const int64_t len = int64_t(g.displayed->size());
  // The last slice is cut to what remains. With a slice of 100 and a length of 250, the ends are
  // 100, 200 and 250, and the digest is compared only after the third.
  const int64_t end = std::min(len, g.offset + kPreviewSlice);
  const size_t off = size_t(g.offset), n = size_t(end - g.offset);
  const uint8_t* shown = g.displayed->data() + off;
  if (std::memcmp(shown, src.Data.data() + off, n) != 0) return refuse();
  // For a stream, the decoder input and the preview's own bytes must equal the shown ones too, so
  // a single hash vouches for all of them.
  if (g.stream && (std::memcmp(shown, g.artifact->rec.Data.data() + off, n) != 0 ||
                   std::memcmp(shown, g.preview->rec.Data.data() + off, n) != 0))
    return refuse();
  g.hash->Write(shown, n);
  g.offset = end;
  if (end < len) return;

  // What is still needed is taken out of g first, because gp.reset() destroys the guard that g
  // refers to.
  const bool same = g.hash->Sum() == g.digest;
  const int64_t frame = g.frame;
  const bool stream = g.stream;
  std::shared_ptr<const artifactCopy> art = std::move(g.artifact);
  gp.reset();
  if (!same) {
    s.streamSeek.err = aseek::stale();
  } else if (!stream) {
    // A memory seek finishes here and its status replaces the stored error, so a success clears
    // it.
    auto st = SeekPreviewMemory(frame);
    s.streamSeek.err = st ? errs::Error() : st.error();
  } else {
    startStreamSeek(frame, std::move(art));
  }
}

// The direct route without a displayed clip: it hashes the whole source in one go instead of a
// slice per frame, then starts the same background preparation.
errs::Status Module::SeekPreviewStream(int64_t frame) {
  previewState& s = *pv;
  if (!mixer || !mixer->Live(s.preview) || !s.previewArtifact || s.previewRate > 0 || !s.previewArtifact->rec.Stream)
    return std::unexpected(errs::Plain("audio: there is no active streaming preview to seek"));
  emptyClosedSlots();
  if (seekBusy()) return std::unexpected(errs::Plain("audio: the previous stream seek is still finishing"));
  // One unit less than in requestPreviewSeek, because only startStreamSeek bumps the epoch on this
  // path.
  if (s.previewEpoch >= aseek::kEpochMax - 1) return std::unexpected(errs::Plain("audio: preview generation is exhausted"));
  const asset::AudioArtifact& a = s.previewArtifact->rec;
  if (!s.previewGuard || a.Frames < 1 || a.Frames > aseek::kMaxFrames || frame < 0 || frame >= a.Frames ||
      int64_t(a.Data.size()) > kPreviewHashLimit)
    return std::unexpected(errs::Plain("audio: stream seek frame or source size is invalid"));
  if (s.previewLoop && aseek::loopSpan(a.LoopStart, a.LoopEnd, a.Frames) && frame >= a.LoopEnd)
    return std::unexpected(errs::Plain("audio: stream seek is beyond the loop end"));
  // The copy is made before hashing and is also what gets decoded, so the bytes that match the
  // digest are the bytes that play.
  auto copy = std::make_shared<artifactCopy>();
  copy->rec = a;
  copy->owner = std::make_shared<const std::vector<uint8_t>>(a.Data.begin(), a.Data.end());
  copy->rec.Data = *copy->owner;
  if (core::digest::Of(copy->rec.Data) != s.previewDigest)
    return std::unexpected(errs::Plain("audio: the preview source changed before seeking"));
  startStreamSeek(frame, std::move(copy));
  return {};
}

void Module::startStreamSeek(int64_t frame, std::shared_ptr<const artifactCopy> artifact) {
  previewState& s = *pv;
  auto req = std::make_shared<streamSeekRequest>();
  req->ctx = std::make_shared<edit::Context>();
  // The new epoch comes before the snapshot; pollStreamSeek accepts the result only while moment()
  // still equals it.
  aseek::bump(s.previewEpoch);
  req->at = moment();
  req->frame = frame;
  req->gain = s.previewGain;
  // The worker and the main thread share this box. If the request is dropped, the worker still has
  // a valid place to write and nobody reads it.
  auto box = std::make_shared<seekResultBox>();
  s.streamSeek.request = req;
  s.streamSeek.result = box;
  s.streamSeek.err = {};
  // Passed on as a raw pointer because the preparation starts its waiter in the same task set,
  // which must stay alive while the worker runs.
  previewTasks* tasks = &s.tasks;
  s.tasks.start([req, art = std::move(artifact), box, tasks, open = s.open]() mutable {
    streamSeekResult r;
    r.request = req;
    // An exception is turned into an error so that the box still gets a result. Without one the
    // request would stay set and seekBusy would refuse later seeks.
    try {
      auto p = prepareStreamSeek(req->ctx.get(), &art->rec, req->frame, req->at.loop, req->at.rate, *tasks, open);
      if (p)
        r.prepared = std::move(*p);
      else
        r.err = p.error();
    } catch (...) {
      r.err = errs::Plain("audio: stream seek worker panicked: " + errs::DescribeCurrentException());
    }
    if (r.prepared) {
      // Cancelling the request stops the prepared stream unless the main thread took it.
      std::shared_ptr<edit::Context> ctx = req->ctx;
      std::shared_ptr<preparedStreamSeek> prepared = r.prepared;
      const uint64_t hook = ctx->AfterCancel([prepared] { prepared->cancel(); });
      // Detaching succeeds only if the hook could still be withdrawn. True means the stream now
      // belongs to the caller; false, also for hook 0, means cancellation has to be assumed.
      r.detach = [ctx, hook] { return hook != 0 && ctx->Withdraw(hook); };
    }
    art.reset();
    std::lock_guard lk(box->mu);
    box->value = std::move(r);
  });
}

// ---- collection (main thread, once a frame) ---------------------------------------------

namespace audioseek_detail {
// Gives up a prepared stream. The hook is withdrawn first, then the request is cancelled and the
// stream stopped directly. Its done signal goes to retire, so new seeks wait until the feeder has
// ended.
void discard(const std::shared_ptr<streamSeekRequest>& req, const std::shared_ptr<preparedStreamSeek>& prepared,
             const std::function<bool()>& detach, const std::function<void(std::shared_ptr<mix::Signal>)>& retire) {
  if (detach) (void)detach();
  if (req) req->ctx->Cancel();
  if (prepared) {
    prepared->cancel();
    if (prepared->done) retire(prepared->done);
  }
}
}  // namespace audioseek_detail

void Module::pollStreamSeek() {
  previewState& s = *pv;
  s.tasks.reap();
  emptyClosedSlots();
  // A queued swap is settled before the guard runs, and results are collected last, so every step
  // works on the voice that is current in this frame.
  reconcileStreamSeek();
  pollPreviewSeekGuard();
  auto& ss = s.streamSeek;
  if (!ss.result) return;
  std::optional<streamSeekResult> got;
  {
    std::lock_guard lk(ss.result->mu);
    // The swap takes the result out and leaves the box empty, holding the lock only for a moment.
    // Until the worker has finished, got stays empty and the next frame tries again.
    got.swap(ss.result->value);
  }
  if (!got) return;
  ss.request.reset();
  ss.result.reset();
  streamSeekResult& r = *got;
  const streamSeekRequest& q = *r.request;
  auto retireFn = [this](std::shared_ptr<mix::Signal> d) { retire(std::move(d)); };
  // The loop flag cannot change while a request runs without the epoch moving as well.
  const bool current = !q.ctx->Err() && mixer && moment() == q.at;
  const bool live = current && mixer->Live(q.at.voice);
  // Outdated results are thrown away silently, since their errors would concern a preview that is
  // gone. With the preview still current, a real error is kept but a cancellation is not reported.
  if (!live || r.err || !r.prepared) {
    aseek::discard(r.request, r.prepared, r.detach, retireFn);
    if (live && r.err && r.err != edit::Canceled()) ss.err = r.err;
    if (live && !r.err && !r.prepared) ss.err = errs::Plain("audio: stream seek preparation returned no result");
    return;
  }
  // A feeder that has already ended is fine if it ended cleanly, as it does close to the end of a
  // clip; only one with an error is refused.
  if (r.prepared->done->Closed() && r.prepared->err) {
    aseek::discard(r.request, r.prepared, r.detach, retireFn);
    ss.err = r.prepared->err;
    return;
  }
  // If the hook cannot be withdrawn, the cancellation got there first and the stream is stopping,
  // so it must not be played.
  if (!r.detach || !r.detach()) {
    aseek::discard(r.request, r.prepared, nullptr, retireFn);
    return;
  }
  // With the hook withdrawn, this ends the request without stopping the prepared stream.
  q.ctx->Cancel();
  mix::PlayParams p = previewPlay(q.gain, q.at.loop);
  p.Stream = r.prepared->stream;
  const mix::VoiceID next = mixer->ReplaceStream(q.at.voice, p, r.prepared->initial, q.at.paused);
  if (next.Valid()) {
    // The old voice stays the preview until reconcileStreamSeek sees the new one take over.
    ss.pending = pendingStreamReplacement{.old = q.at.voice, .next = next, .prepared = r.prepared};
    return;
  }
  r.prepared->cancel();
  retire(r.prepared->done);
  ss.err = errs::Plain("audio: could not queue stream seek playback");
}

void Module::reconcileStreamSeek() {
  previewState& s = *pv;
  auto& pending = s.streamSeek.pending;
  if (!pending || !mixer) return;
  // The swap counts as complete only when the new voice has started and the old one is gone. Until
  // then the preview fields keep describing the old voice.
  if (mixer->Live(pending->next) && mixer->Started(pending->next) && !mixer->Live(pending->old)) {
    // The old feeder has to be closed before the fields below are overwritten, since they hold the
    // handles for stopping it.
    closePreviewFeeder();
    std::shared_ptr<preparedStreamSeek> p = pending->prepared;
    s.preview = pending->next;
    s.previewCancel = p->stop;
    s.previewClose = [p] { p->cancel(); };
    s.previewDone = p->done;
    // The timeline starts at the first decoded frame, not at the target: after a seek to frame 100
    // the origin is 99.
    s.previewTime = streamSeekTimeline{
        .origin = p->origin, .rate = p->stream->Rate, .loopStart = p->loopStart, .loopEnd = p->loopEnd, .loop = p->loop};
    pending.reset();
    return;
  }
  // The new voice exists but has not taken over yet, so the next frame checks again.
  if (mixer->Live(pending->next)) return;
  pending->prepared->cancel();
  retire(pending->prepared->done);
  const mix::VoiceID old = pending->old;
  pending.reset();
  s.streamSeek.err = errs::Plain("audio: the mixer could not apply the stream seek");
  // After a failed swap a surviving old voice simply plays on as the preview; if it is gone as
  // well, the preview ends.
  if (!mixer->Live(old)) endPreview();
}

bool Module::PreviewStreamSeekPending() {
  emptyClosedSlots();
  return seekBusy();
}

errs::Error Module::TakePreviewStreamSeekError() {
  errs::Error e = std::move(pv->streamSeek.err);
  // Cleared explicitly, because a moved-from error need not be empty; this way each error is
  // handed out once.
  pv->streamSeek.err = {};
  return e;
}

}  // namespace vorn::modules::audio
