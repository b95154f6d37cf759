// The editor's clip preview: one sound at a time on the "ui" bus, started from a clip
// asset or from private artifact bytes, with a record of what it was started from (a copy
// of the artifact record and the SHA-256 of its bytes) so a later seek can prove that the
// sound on screen is still the sound that plays.
#include <cmath>
#include <cstring>
#include <limits>

#include "vorn/modules/audio/preview.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace codec = vorn::audio::codec;
namespace edit = vorn::audio::edit;

namespace audiopreview_detail {

// 67108864 + 512. The limit applies to the whole artifact, header included, while
// kPreviewHashLimit applies to its payload alone.
constexpr int64_t kPrivateBudget = 67109376;  // 64 MiB and a header's worth
// Counts samples over all channels, so a stereo sound may have 8388608 frames.
constexpr int64_t kPrivateSamples = 16777216;
constexpr int32_t kPreviewPriority = 100;

errs::Error notFound() { return errs::New("asset.not_found", "audio: the clip is nil"); }
errs::Error noOutput() { return errs::New("asset.load_failed", "audio: there is no audio output"); }
errs::Error queueFull() { return errs::Plain("audio: preview command queue is full"); }

// Both ends are allowed. PreparePreviewArtifact checks the artifact's rate and the output rate
// with it, and so may later divide by either.
bool rateOK(int64_t r) { return r >= 8000 && r <= 384000; }

// The artifact record of a clip; its Data still points into the clip's bytes.
std::shared_ptr<artifactCopy> recordOf(const Clip& c) {
  auto a = std::make_shared<artifactCopy>();
  a->rec.Format = c.Format;
  a->rec.Rate = c.Rate;
  a->rec.Channels = c.Channels;
  a->rec.Frames = c.Frames;
  a->rec.LoopStart = c.LoopStart;
  a->rec.LoopEnd = c.LoopEnd;
  a->rec.Gain = c.ArtGain;
  a->rec.Bus = c.ArtBus;
  a->rec.Stream = c.Stream;
  a->rec.Loop = c.Loop;
  a->rec.Data = c.Data;
  // Shares ownership of the bytes, so rec.Data stays valid even after the clip itself is gone.
  a->owner = c.Bytes;
  return a;
}

}  // namespace audiopreview_detail

namespace apd = audiopreview_detail;

mix::PlayParams previewPlay(float gain, bool loop) {
  mix::PlayParams p;
  p.Bus = BusUI;
  p.Gain = gain;
  p.Pan = 0;
  p.Pitch = 1;
  p.Priority = apd::kPreviewPriority;
  p.Loop = loop;
  p.FadeIn = 0;
  return p;
}

bool previewPayloadFits(const asset::AudioArtifact& a) {
  const auto& d = a.Data;
  // The size is tested first, or memcmp would read past a short payload. "WAVE" sits at offset 8,
  // so 12 bytes are needed; the four between the two marks are not looked at.
  if (a.Format == asset::AudioWAV)
    return d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WAVE", 4) == 0;
  if (a.Format == asset::AudioVorbis) return d.size() >= 4 && std::memcmp(d.data(), "OggS", 4) == 0;
  return false;
}

// ---- previewTasks ---------------------------------------------------------------------

void previewTasks::start(std::function<void()> fn) {
  // The flag is shared by the thread and its list entry. Its release store pairs with the acquire
  // load in reap, which joins only threads whose work is over.
  auto over = std::make_shared<std::atomic<bool>>(false);
  // Held until the entry is in the list, so joinAll sees a started thread. fn runs without this
  // lock and may call start itself.
  std::lock_guard lk(mu_);
  tasks_.push_back({std::thread([fn = std::move(fn), over] {
                      fn();
                      over->store(true, std::memory_order_release);
                    }),
                    over});
}

// Takes ownership of a feeder and tells it to stop without waiting for it. Null is accepted: a
// memory preview has no feeder, and its callers pass what they hold.
void previewTasks::retireFeed(std::shared_ptr<StreamFeed> f) {
  if (!f) return;
  if (f->Stop) f->Stop->Close();
  std::lock_guard lk(mu_);
  feeds_.push_back(std::move(f));
}

// Works in two steps: what has ended is moved out under the lock, then threads are joined and
// feeders destroyed after the lock is released.
void previewTasks::reap() {
  std::vector<task> ended;
  std::vector<std::shared_ptr<StreamFeed>> gone;
  {
    std::lock_guard lk(mu_);
    for (size_t i = 0; i < tasks_.size();) {
      if (tasks_[i].over->load(std::memory_order_acquire)) {
        // Moved out before the erase, because destroying or overwriting a std::thread that is
        // still joinable terminates the program.
        ended.push_back(std::move(tasks_[i]));
        // The next entry slides into place i, so i must not advance here or that entry would be
        // skipped.
        tasks_.erase(tasks_.begin() + ptrdiff_t(i));
      } else {
        ++i;
      }
    }
    std::erase_if(feeds_, [&](std::shared_ptr<StreamFeed>& f) {
      // A feeder without a Task has nothing to wait for and goes at once.
      if (f->Task && !f->Task->Done()) return false;
      gone.push_back(std::move(f));
      return true;
    });
  }
  // An ended task has only its return left; the join does not wait on work.
  for (auto& t : ended) t.thread.join();
}

void previewTasks::joinAll() {
  for (;;) {
    std::vector<task> all;
    std::vector<std::shared_ptr<StreamFeed>> feeds;
    {
      // Held only for the swaps. A task that calls start while it is being joined needs this
      // mutex, and holding it across the joins would deadlock.
      std::lock_guard lk(mu_);
      all.swap(tasks_);
      feeds.swap(feeds_);
    }
    if (all.empty() && feeds.empty()) return;
    feeds.clear();  // each feeder is stopped and joined by its destructor
    // A task may start another (a seek's preparation starts the waiter of its stream),
    // so the list is looked at again once these are joined.
    for (auto& t : all) t.thread.join();
  }
}

size_t previewTasks::running() {
  std::lock_guard lk(mu_);
  // Ended tasks count too until reap or joinAll takes them out.
  return tasks_.size() + feeds_.size();
}

// ---- the module's preview ---------------------------------------------------------------

namespace audiopreview_detail {
void bump(uint64_t& e) {
  // At the top value it stays put instead of wrapping to 0, so an epoch never goes backwards.
  if (e != std::numeric_limits<uint64_t>::max()) ++e;
}
}  // namespace audiopreview_detail

errs::Result<std::shared_ptr<const audio::Clip>> Module::Clip(asset::Resolver* res, const AssetID& id) {
  return clipMode(res, id, true);
}

errs::Status Module::Preview(asset::Resolver* res, const AssetID& id, bool loop) {
  auto c = clipMode(res, id, true);
  // Returns before previewClip, so a clip that fails to load does not stop the running preview.
  if (!c) return std::unexpected(c.error());
  return previewClip(*c, loop);
}

// Starts a clip in two halves. Everything up to StopPreview only checks the clip, so a refusal
// there leaves the running preview alone; after it the old preview is gone, and a failed stream or
// a full queue leaves no preview at all.
errs::Status Module::previewClip(std::shared_ptr<const audio::Clip> c, bool loop) {
  if (!c) return std::unexpected(apd::notFound());
  if (!mixer) return std::unexpected(apd::noOutput());
  std::shared_ptr<artifactCopy> art;
  std::array<uint8_t, 32> digest{};
  bool hashed = false;
  if (c->Bytes) {
    art = apd::recordOf(*c);
    const int64_t n = int64_t(art->rec.Data.size());
    // An empty payload or one above the limit is not hashed. The digest then stays zero, and
    // hashed, not the digest's value, tells the two cases apart.
    if (n >= 1 && n <= kPreviewHashLimit) {
      digest = core::digest::Of(art->rec.Data);
      hashed = true;
    }
  }
  // A stream is guarded by its digest alone. Decoded samples also need a proof that ties them to
  // the bytes; without one the sound still plays, but PreviewSourceMatches will refuse it.
  bool guardable = hashed;
  if (c->proof.valid) {
    // The decoded samples must still belong to exactly these bytes.
    if (!hashed || !matches(c->proof, c.get(), &art->rec, digest))
      return std::unexpected(errs::Plain(std::string(kStalePreviewSource)));
  } else if (c->Mem) {
    guardable = false;
  }
  // The old voice must be stopped and its state cleared before the fields below are filled in,
  // since endPreview resets them all.
  if (auto st = StopPreview(); !st) return st;

  mix::PlayParams p = previewPlay(c->Gain, loop);
  std::shared_ptr<StreamFeed> feed;
  if (c->Mem) {
    p.Memory = c->Mem;
  } else {
    auto f = c->stream(loop);
    if (!f) return std::unexpected(f.error());
    feed = std::move(*f);
    p.Stream = feed->Stream;
  }
  const mix::VoiceID v = mixer->Play(p);
  if (!v.Valid()) {
    // The stream was opened but no voice will read it, so its feeder is told to stop and left for
    // reap. For a memory clip feed is null and this does nothing.
    pv->tasks.retireFeed(std::move(feed));
    return std::unexpected(errs::Plain("audio: could not queue preview playback"));
  }
  previewState& s = *pv;
  s.preview = v;
  s.previewID = c->ID;
  // Read before the next line moves feed away.
  s.previewCancel = feed ? feed->Stop : nullptr;
  s.feed = std::move(feed);
  // Without a record the fields keep the cleared values endPreview gave them, guard off included.
  if (art) {
    s.previewArtifact = art;
    s.previewDigest = digest;
    s.previewGuard = guardable;
  }
  s.previewGain = c->Gain;
  s.previewLoop = loop;
  if (c->Mem) {
    const mix::Memory& m = *c->Mem;
    // PCM holds the samples of all channels, hence the division. For a stream previewFrames stays
    // 0, which is what turns memory seeking off.
    s.previewFrames = m.Channels <= 0 ? 0 : int64_t(m.PCM.size()) / m.Channels;
    s.previewRate = m.Rate;
    // A looping voice never gets past its loop end, so the seek range ends there: 96000 frames
    // with LoopEnd 48000 leave 48000.
    if ((loop || m.Loop) && m.LoopEnd > 0 && m.LoopEnd < s.previewFrames) s.previewFrames = m.LoopEnd;
  }
  // Starting moves the epoch twice in all, once in StopPreview and once here.
  apd::bump(s.previewEpoch);
  return {};
}

errs::Status Module::StopPreview() {
  // Seek work goes first, so that no seek still being proven or prepared carries on for a preview
  // that is ending.
  dropSeekGuard();
  cancelSeekRequest();
  reconcileStreamSeek();
  if (mixer) {
    auto& pending = pv->streamSeek.pending;
    if (pending && (mixer->Live(pending->old) || mixer->Live(pending->next))) {
      // While a replacement is pending either voice may be sounding, so both are stopped by one
      // command. If the queue is full the state is kept, and a later call can try again.
      if (!mixer->StopPair(pending->old, pending->next, 0)) return std::unexpected(apd::queueFull());
    } else if (mixer->Live(pv->preview)) {
      if (!mixer->Stop(pv->preview, 0)) return std::unexpected(apd::queueFull());
    }
  }
  // Also reached with no mixer or no live voice, so the epoch moves even when nothing was playing.
  endPreview();
  return {};
}

void Module::emptyClosedSlots() {
  for (auto& slot : pv->streamSeek.draining)
    if (slot && slot->Closed()) slot.reset();
}

// Remembers a feeder that was told to stop but has not finished. There are two slots: with two
// open signals in them, a third different one finds no room and sets blocked.
void Module::retire(std::shared_ptr<mix::Signal> done) {
  emptyClosedSlots();
  if (!done || done->Closed()) return;
  auto& slots = pv->streamSeek.draining;
  // The same signal may be retired twice; it must not use up the second slot.
  for (const auto& slot : slots)
    if (slot == done) return;
  for (auto& slot : slots)
    if (!slot) {
      slot = std::move(done);
      return;
    }
  pv->streamSeek.blocked = true;
}

void Module::dropSeekGuard() { pv->streamSeek.guard.reset(); }

void Module::cancelSeekRequest() {
  // Only cancels the context. The request stays in place and is not released here.
  if (pv->streamSeek.request) pv->streamSeek.request->ctx->Cancel();
}

void Module::closePreviewFeeder() {
  previewState& s = *pv;
  // previewClose takes precedence over previewCancel, and its previewDone is kept in a slot until
  // it closes. The fields are cleared below, so a second call finds nothing to stop.
  if (s.previewClose) {
    s.previewClose();
    if (s.previewDone) retire(s.previewDone);
  } else if (s.previewCancel) {
    s.previewCancel->Close();
  }
  // The first stream's feeder is joined once it ended, never waited for here.
  s.tasks.retireFeed(std::move(s.feed));
  s.feed.reset();
  s.previewCancel.reset();
  s.previewClose = nullptr;
  s.previewDone.reset();
}

// Clears the state without touching the mixer: the caller has stopped the voice, or it ended by
// itself. May be called with no preview, but still moves the epoch.
void Module::endPreview() {
  previewState& s = *pv;
  dropSeekGuard();
  cancelSeekRequest();
  if (auto& pending = s.streamSeek.pending) {
    // The prepared stream is cancelled and its done signal put in a slot before the reset drops
    // the reference to both.
    pending->prepared->cancel();
    retire(pending->prepared->done);
    pending.reset();
  }
  closePreviewFeeder();
  s.preview = {};
  s.previewID = {};
  s.previewPaused = false;
  s.previewFrames = 0;
  s.previewRate = 0;
  s.previewArtifact.reset();
  s.previewDigest = {};
  s.previewGuard = false;
  s.previewGain = 0;
  s.previewLoop = false;
  // Left in place, it would shift the next preview's position by the old stream's origin.
  s.previewTime.reset();
  apd::bump(s.previewEpoch);
}

void Module::previewVoiceEnded() {
  // During a replacement the end of one voice need not be the end of the preview, so
  // reconcileStreamSeek decides.
  if (pv->streamSeek.pending) {
    reconcileStreamSeek();
    return;
  }
  endPreview();
}

errs::Status Module::SetPreviewPaused(bool paused) {
  reconcileStreamSeek();
  if (pv->streamSeek.pending) return std::unexpected(errs::Plain("audio: a stream seek is awaiting the mixer"));
  if (!mixer || !mixer->Live(pv->preview))
    return std::unexpected(errs::Plain("audio: there is no active preview to pause or resume"));
  // Asking for the state it already has succeeds without a command, and the epoch stays.
  if (paused == pv->previewPaused) return {};
  const bool ok = paused ? mixer->Pause(pv->preview) : mixer->Resume(pv->preview);
  if (!ok) return std::unexpected(apd::queueFull());
  // Pause state and epoch are both part of previewMoment, so a seek begun before this change would
  // be stale. It is dropped only once the mixer took the command.
  dropSeekGuard();
  cancelSeekRequest();
  pv->previewPaused = paused;
  apd::bump(pv->previewEpoch);
  return {};
}

bool Module::PreviewPaused() const { return mixer && mixer->Live(pv->preview) && pv->previewPaused; }

std::pair<float, bool> Module::PreviewPosition() const {
  if (!mixer || !mixer->Live(pv->preview)) return {0.0f, false};
  const double p = mixer->Position(pv->preview);
  const auto& t = pv->previewTime;
  // With no replaced stream the mixer's own position is already right.
  if (!t || t->rate <= 0) return {float(p), true};
  const double rate = double(t->rate);
  // Example: 1.5 s at 48000 with origin 1000 gives frame 73000. In a loop from 0 to 48000 that
  // wraps to 25000, about 0.521 s.
  double d = p * rate + double(t->origin);
  const double ls = double(t->loopStart), le = double(t->loopEnd);
  // The test ls < le also keeps fmod from dividing by zero.
  if (t->loop && ls < le && d >= le) d = ls + std::fmod(d - ls, le - ls);
  return {float(d / rate), true};
}

namespace audiopreview_detail {
// Frames must be below the cap, so the highest is 2^53, up to which a double holds every whole
// number exactly.
constexpr int64_t kSeekFrameCap = (int64_t(1) << 53) + 1;
}

std::tuple<int64_t, int64_t, bool> Module::PreviewMemorySeekRange() const {
  if (!mixer || !mixer->Live(pv->preview) || pv->previewRate <= 0 || pv->previewFrames <= 0) return {0, 0, false};
  return {std::min(pv->previewFrames, apd::kSeekFrameCap), pv->previewRate, true};
}

errs::Status Module::SeekPreviewMemory(int64_t frame) {
  if (!mixer || !mixer->Live(pv->preview) || pv->previewRate <= 0 || pv->previewFrames <= 0)
    return std::unexpected(errs::Plain("audio: there is no active memory preview to seek"));
  // The range excludes its end: of 96000 frames, 95999 can be sought and 96000 cannot.
  if (frame < 0 || frame >= std::min(pv->previewFrames, apd::kSeekFrameCap))
    return std::unexpected(errs::Plain("audio: preview seek frame is outside the playable range"));
  if (!mixer->SeekMemory(pv->preview, frame)) return std::unexpected(apd::queueFull());
  apd::bump(pv->previewEpoch);
  return {};
}

uint64_t Module::PreviewEpoch() const { return pv->previewEpoch; }

AssetID Module::PreviewClip() const { return pv->previewID; }

bool Module::PreviewSourceMatches(const audio::Clip* c) const {
  const previewState& s = *pv;
  // The cheap tests come first, because the last line hashes the whole payload, up to 64 MiB, on
  // each call.
  if (!c || !mixer || !mixer->Live(s.preview) || c->ID != s.previewID || !s.previewArtifact || !s.previewGuard)
    return false;
  if (!c->Bytes) return false;
  const asset::AudioArtifact& a = s.previewArtifact->rec;
  // The digest covers only the payload, so the layout in the record is compared separately.
  if (c->Format != a.Format || c->Rate != a.Rate || c->Channels != a.Channels || c->Frames != a.Frames) return false;
  const int64_t n = int64_t(c->Data.size());
  if (n < 1 || n > kPreviewHashLimit) return false;
  return core::digest::Of(c->Data) == s.previewDigest;
}

// ---- private previews -------------------------------------------------------------------

errs::Result<PreparedPreview> PreparePreviewArtifact(edit::Context* ctx, const AssetID& id,
                                                     std::span<const uint8_t> bytes, int64_t outputRate) {
  // Checks run from cheap to costly, and the context is asked again after the copy, the trial open
  // and the decode, so a cancelled preview stops between them.
  if (!ctx) return std::unexpected(errs::Plain("audio: private preview needs a context"));
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  if (id.IsZero()) return std::unexpected(apd::notFound());
  if (!apd::rateOK(outputRate)) return std::unexpected(errs::Plain("audio: invalid preview output sample rate"));
  // Tested before the copy, so an oversized artifact costs no memory.
  if (int64_t(bytes.size()) > apd::kPrivateBudget)
    return std::unexpected(errs::Plain("audio: private preview artifact exceeds its size budget"));
  // Decoding works on this copy, so the caller may change or free its bytes once the call returns.
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());

  auto art = asset::DecodeAudio(*copy);
  if (!art) return std::unexpected(art.error());
  const asset::AudioArtifact& a = *art;
  // Either 0/0 for no loop, or a range that is not empty and ends within the sound: 10 to 5 fails,
  // 0 to a.Frames passes.
  const bool loopOK = (a.LoopStart == 0 && a.LoopEnd == 0) || (a.LoopStart >= 0 && a.LoopStart < a.LoopEnd && a.LoopEnd <= a.Frames);
  if (!previewPayloadFits(a) || !apd::rateOK(a.Rate) || a.Frames <= 0 || !std::isfinite(a.Gain) || !loopOK)
    return std::unexpected(errs::Plain("audio: invalid private preview artifact"));

  {
    // Opens the payload once just to read its real layout. The budget below is worked out from
    // Frames and Channels, so these must first be shown to be true.
    auto file = std::make_shared<codec::BytesFile>(std::vector<uint8_t>(a.Data.begin(), a.Data.end()));
    auto opened = codec::Open(file, "");
    if (!opened) return std::unexpected(opened.error());
    const codec::Info info = (*opened)->Info();
    if (auto st = (*opened)->Close(); !st) return std::unexpected(st.error());
    if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
    if (info.SampleRate != a.Rate || info.Channels != a.Channels || info.Frames != a.Frames)
      return std::unexpected(errs::Plain("audio: private preview layout does not match its payload"));
  }

  if (!a.Stream) {
    const int64_t most = apd::kPrivateSamples / std::max<int64_t>(a.Channels, 1);
    // The second test bounds the length after resampling. Stereo gives most = 8388608; from 44100
    // to 48000 at most 8388608 * 44100 / 48000 = 7707033 frames pass. Scaling the limit rather
    // than a.Frames keeps the product far from overflow.
    if (a.Frames > most || a.Frames > most * a.Rate / outputRate)
      return std::unexpected(errs::Plain("audio: resampled private preview exceeds the memory budget"));
  } else if (a.Rate > 4 * outputRate) {
    // At 44100 the limit is 176400, so a 192000 stream is refused; at 48000 it is exactly 192000
    // and the stream passes.
    return std::unexpected(errs::Plain("audio: private preview sample rate exceeds the mixer limit"));
  }

  auto clip = decodeClipMode(id, copy, outputRate, true);
  if (!clip) return std::unexpected(clip.error());
  if (auto st = ctx->Check(); !st) return std::unexpected(st.error());
  if (const auto& m = (*clip)->Mem) {
    const int64_t got = m->Channels <= 0 ? 0 : int64_t(m->PCM.size()) / m->Channels;
    // Rounded down: 1000 frames from 22050 to 48000 must give 2176. Streams have no Mem and skip
    // this check.
    if (got != outputRate * a.Frames / a.Rate)
      return std::unexpected(errs::Plain("audio: private preview payload ended before its declared length"));
  }
  return PreparedPreview{.clip = *clip, .rate = outputRate};
}

errs::Status Module::PreviewPrepared(const PreparedPreview* prepared, bool loop) {
  if (!mixer) return std::unexpected(apd::noOutput());
  // The samples were resampled for one output rate, and the mixer's rate may have changed since
  // they were prepared.
  if (!prepared || !prepared->clip || prepared->rate != mixer->SampleRate())
    return std::unexpected(errs::Plain("audio: private preview is missing or uses a different output sample rate"));
  return previewClip(prepared->clip, loop);
}

errs::Status Module::PreviewArtifact(const AssetID& id, std::span<const uint8_t> bytes, bool loop) {
  if (id.IsZero()) return std::unexpected(apd::notFound());
  if (!mixer) return std::unexpected(apd::noOutput());
  // Local to this call and never cancelled, so its checks always let the work go on.
  edit::Context never;
  auto p = PreparePreviewArtifact(&never, id, bytes, mixer->SampleRate());
  if (!p) return std::unexpected(p.error());
  return PreviewPrepared(&*p, loop);
}

// Ends the preview and every seek task when the module closes: the tasks are told to
// stop first, then joined, so none outlives the mixer or the module.
void Module::closePreview() {
  if (!pv) return;
  previewState& s = *pv;
  // A full queue is ignored here, as the module closes either way.
  if (mixer && mixer->Live(s.preview)) (void)mixer->Stop(s.preview, 0);
  endPreview();
  if (s.streamSeek.request) s.streamSeek.request->ctx->Cancel();
  if (s.streamSeek.result) {
    // A seek task may still be delivering its result, hence the lock. A prepared stream nobody
    // picked up must be cancelled too, or joinAll could wait on its feeder.
    std::lock_guard lk(s.streamSeek.result->mu);
    if (auto& r = s.streamSeek.result->value; r && r->prepared) r->prepared->cancel();
  }
  // Comes before the resets below, so the tasks have ended when the request and the result box are
  // let go.
  s.tasks.joinAll();
  s.streamSeek.request.reset();
  s.streamSeek.result.reset();
  for (auto& slot : s.streamSeek.draining) slot.reset();
}

}  // namespace vorn::modules::audio
