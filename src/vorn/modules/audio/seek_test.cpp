/*
 * Drives preview seeks through their stages and checks the module's state after each one. A stream
 * seek request first proves that the clip's bytes are unchanged, one slice in the request and one
 * per frame after it, while a guard holds the progress. Then a task prepares a new stream, and a
 * later poll puts it in place of the playing voice. Failures after the request has returned are
 * fetched through TakePreviewStreamSeekError, so the tests read both places. Frames are stepped by
 * hand, and fake decoders and gates hold the preparation at a known point.
 */
#include <gtest/gtest.h>

#include <thread>

#include "vorn/audio/edit/context.hpp"
#include "vorn/modules/audio/preview_fixture_test.hpp"

namespace vorn::modules::audio {
namespace {

using audiotest::text;
using audiotest::World;
namespace codec = vorn::audio::codec;
namespace edit = vorn::audio::edit;


// Frames until the seek machinery is idle; the background tasks get a moment between frames.
bool settle(World& w, int frames = 4000) {
  // The idle check comes before each frame, so a settled module runs no frame at all. With at
  // least 1 ms per round, 4000 rounds leave the tasks about four seconds.
  for (int i = 0; i < frames; ++i) {
    if (!w.audio->PreviewStreamSeekPending()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.Frame();
  }
  return false;
}

// A decoder of a silent sound that can hold its first read until a gate closes, end
// early or fail, and remembers being closed.
struct fakeDecoder final : codec::Decoder {
  // Agrees with the record of a streamedSine of 48000 frames, so the layout check passes until a
  // case changes a field.
  codec::Info info{48000, 1, 48000};
  int64_t delivers = -1;  // frames before the data ends; -1: all of them
  core::errs::Error fail;
  // Both may stay null, and then a read neither waits nor reports that it began.
  std::shared_ptr<mix::Signal> gate, entered;
  // Shared, so that a test holding a copy can still read the flag after the decoder has been
  // handed over and destroyed.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  int64_t given = 0;

  core::errs::Status Close() override {
    closed->store(true);
    return {};
  }
  codec::Info Info() const override { return info; }
  // Raises entered before it waits, so a test knows that the read is being held. A failure set in
  // fail comes out after the gate and delivers no frames.
  vfs::Counted Read(std::span<float> samples) override {
    if (entered) entered->Raise();
    if (gate)
      while (!gate->Closed()) mix::Signal::WaitAny({gate.get()});
    if (fail) return {0, fail};
    int64_t n = int64_t(samples.size()) / info.Channels;
    // With delivers at 2, a read of 1000 frames gives 2, and the next has 2 - 2 = 0 left and
    // reports the end of data.
    if (delivers >= 0) n = std::min(n, delivers - given);
    if (n <= 0) return {0, vfs::EndOfData()};
    std::fill_n(samples.begin(), size_t(n * info.Channels), 0.1f);
    given += n;
    return {n, {}};
  }
  // Accepts a position without moving given, so delivers counts the frames read and not a place in
  // the sound.
  core::errs::Status SeekFrame(int64_t) override { return {}; }
};

// A streamed sine asset of frames at 48000 Hz, with an optional loop.
AssetID streamedAsset(World& w, uint64_t n, int64_t frames, int64_t loopStart = 0, int64_t loopEnd = 0) {
  asset::AudioArtifact a{};
  a.Stream = true;
  a.LoopStart = loopStart;
  a.LoopEnd = loopEnd;
  return w.assets.Sine(n, frames, 48000, a);
}

// A streamed artifact record over a sine WAV of frames at 48000 Hz.
struct streamedSine {
  std::vector<uint8_t> wav;
  asset::AudioArtifact rec;
  explicit streamedSine(int64_t frames, int64_t loopStart = 0, int64_t loopEnd = 0) {
    std::vector<float> s(static_cast<size_t>(frames));
    // Neighbouring samples differ by up to 0.005, far more than a 16-bit step, so a start that is
    // one frame off shows up when samples are compared.
    for (int64_t i = 0; i < frames; ++i) s[size_t(i)] = 0.5f * float(std::sin(double(i) * 0.01));
    wav = audiotest::testfix::Wav16(s, 1, 48000);
    rec.Format = asset::AudioWAV;
    rec.Rate = 48000;
    rec.Channels = 1;
    rec.Frames = frames;
    rec.LoopStart = loopStart;
    rec.LoopEnd = loopEnd;
    rec.Stream = true;
    rec.Data = wav;
  }
};

TEST(AudioPreviewSeek, AStreamSeekIsProvenASliceAFrameThenTheStreamIsReplaced) {
  World w;
  // Open() makes fatal checks of its own, which would end just that call; the wrapper ends the
  // test too.
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // 44 bytes of header and 5242858 samples: exactly 10 MiB, 80 slices.
  const AssetID id = streamedAsset(w, 1, 5242858);
  auto clip = w.audio->Clip(&w.assets, id);
  ASSERT_TRUE(clip);
  ASSERT_EQ((*clip)->Data.size(), 10485760u);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "");
  w.Frame();
  // A reference to the live state, so the checks on s below see what each frame changed.
  previewState& s = previewInternals::state(*w.audio);
  const mix::VoiceID first = s.preview;

  // A streamed clip is refused for a memory seek, and the refusal does not get in the way of the
  // stream request that follows.
  EXPECT_EQ(text(w.audio->RequestPreviewMemorySeek(*clip, 10)),
            "audio: preview seek frame is outside the playable range");
  ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 1000)), "");
  ASSERT_TRUE(s.streamSeek.guard);
  EXPECT_EQ(s.streamSeek.guard->offset, kPreviewSlice) << "the first slice during the request";
  // The request proved slice 1 and each frame proves one more, so frame i leaves the offset at i
  // slices. The 79th frame, after the loop, proves slice 80 and the guard goes away.
  for (int64_t i = 2; i <= 79; ++i) {
    w.Frame();
    ASSERT_TRUE(s.streamSeek.guard) << i;
    EXPECT_EQ(s.streamSeek.guard->offset, i * kPreviewSlice);
  }
  w.Frame();
  EXPECT_FALSE(s.streamSeek.guard);
  EXPECT_TRUE(w.audio->PreviewStreamSeekPending()) << "preparing";
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "");
  ASSERT_TRUE(s.previewTime);
  // The new stream begins one frame before the target, 1000 - 1 = 999, and the position below must
  // have reached at least frame 1000.
  EXPECT_EQ(s.previewTime->origin, 999);
  EXPECT_EQ(s.previewTime->rate, 48000);
  EXPECT_NE(s.preview, first);
  EXPECT_FALSE(w.mixer()->Live(first));
  w.Frame();
  EXPECT_TRUE(w.mixer()->Live(s.preview));
  EXPECT_GE(w.audio->PreviewPosition().first, 1000.0f / 48000.0f);
  EXPECT_GT(w.mixer()->Meters(BusUI).first, 0.1f) << "the new stream sounds";

  // Pausing while a seek is proven drops it without an error.
  ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 5000)), "");
  // One of 80 slices is proven here, so the pause arrives in the middle of the proof.
  ASSERT_TRUE(s.streamSeek.guard);
  ASSERT_EQ(text(w.audio->SetPreviewPaused(true)), "");
  EXPECT_FALSE(s.streamSeek.guard);
  EXPECT_FALSE(w.audio->PreviewStreamSeekPending());
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "");

  // The whole-digest seek to 0 keeps the pause; the replaced feeder is retired.
  ASSERT_EQ(text(w.audio->SeekPreviewStream(0)), "");
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "");
  ASSERT_TRUE(s.previewTime);
  EXPECT_EQ(s.previewTime->origin, 0);
  EXPECT_TRUE(w.audio->PreviewPaused());
  w.Frame();
  EXPECT_NEAR(w.audio->PreviewPosition().first, 0.0f, 1e-6f);
}

TEST(AudioPreviewSeek, AByteChangedInPlaceLeavesTheStaleSourceError) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  struct Case {
    const char* name;
    bool beforeRequest;  // else in a slice not yet verified
  };
  uint64_t n = 1;
  for (const Case& c : {Case{"before the request", true}, Case{"in a later slice", false}}) {
    // 400044 bytes: four slices.
    const AssetID id = streamedAsset(w, n++, 200000);
    auto clip = w.audio->Clip(&w.assets, id);
    ASSERT_TRUE(clip);
    ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "") << c.name;
    // Byte 300000 lies in the third slice, which covers 262144 to 393215. The request reads just
    // the first slice, so it succeeds in both cases and the change is found in a later frame.
    if (c.beforeRequest) audiotest::bytesOf(**clip)[300000] ^= 1;
    ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 100)), "") << c.name;
    if (!c.beforeRequest) audiotest::bytesOf(**clip)[300000] ^= 1;
    // Three frames prove the remaining three slices, the last of them only 6828 bytes long.
    for (int i = 0; i < 3; ++i) w.Frame();
    EXPECT_FALSE(previewInternals::state(*w.audio).streamSeek.guard) << c.name;
    EXPECT_FALSE(w.audio->PreviewStreamSeekPending()) << c.name;
    EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), std::string(kStalePreviewSource)) << c.name;
    EXPECT_FALSE(previewInternals::state(*w.audio).previewTime) << c.name << ": nothing was replaced";
    EXPECT_TRUE(w.mixer()->Live(previewInternals::state(*w.audio).preview)) << c.name;
    // This call checks the whole digest at once, so the same change comes back from the call
    // itself instead of through the stored error.
    EXPECT_EQ(text(w.audio->SeekPreviewStream(100)), "audio: the preview source changed before seeking") << c.name;
  }

  // A memory seek proven within the request returns what the seek itself returned.
  const AssetID mem = w.assets.Sine(9, 20000, 48000);
  auto clip = w.audio->Clip(&w.assets, mem);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, mem, false)), "");
  const uint64_t e = w.audio->PreviewEpoch();
  ASSERT_EQ(text(w.audio->RequestPreviewMemorySeek(*clip, 19999)), "");
  EXPECT_EQ(w.audio->PreviewEpoch(), e + 2) << "the request and the seek";
  EXPECT_FALSE(w.audio->PreviewStreamSeekPending());
  // The playable frames run from 0 to 19999; the length itself is already outside.
  EXPECT_EQ(text(w.audio->RequestPreviewMemorySeek(*clip, 20000)),
            "audio: preview seek frame is outside the playable range");
  EXPECT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 10)), "audio: stream seek frame or source is invalid");
  // Byte 50 is sample data, just past the 44-byte header, so the sound still has the same layout
  // and the proof alone can notice the change.
  audiotest::bytesOf(**clip)[50] ^= 1;
  EXPECT_EQ(text(w.audio->RequestPreviewMemorySeek(*clip, 10)), std::string(kStalePreviewSource));
}

TEST(AudioPreviewSeek, APreparedStreamStartsOneFrameBeforeItsTargetAndStopsAtTheLoopEnd) {
  // Two seconds of sound with a loop over the first, so the loop end and the end of the data can
  // be told apart.
  streamedSine src(96000, 0, 48000);
  auto file = std::make_shared<codec::BytesFile>(src.wav);
  auto dec = codec::Open(file, "");
  ASSERT_TRUE(dec);
  // The whole sound decoded in one go is the reference for the samples of the prepared streams.
  auto whole = codec::DecodeAll(**dec, 0);
  ASSERT_TRUE(whole);

  struct Case {
    int64_t frame;
    bool loop;
    int64_t initial, origin;
    std::string err;
  };
  // Frame 0 has no frame before it, so nothing is skipped. With looping on, 47999 is the last
  // valid target and 48000 is refused; without it the limit is the length, 96000.
  const std::vector<Case> cases = {
      {0, false, 0, 0, ""},
      {1000, false, 1, 999, ""},
      {47999, true, 1, 47998, ""},
      {48000, true, 0, 0, "audio: stream seek is beyond the loop end"},
      {96000, false, 0, 0, "audio: stream seek frame or decoder layout is invalid"},
  };
  previewTasks tasks;
  for (const Case& c : cases) {
    edit::Context ctx;
    auto p = prepareStreamSeek(&ctx, &src.rec, c.frame, c.loop, 48000, tasks, nullptr);
    if (!c.err.empty()) {
      ASSERT_FALSE(p) << c.frame;
      EXPECT_EQ(p.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(p) << c.frame << ": " << p.error().Text();
    EXPECT_EQ((*p)->initial, c.initial);
    EXPECT_EQ((*p)->origin, c.origin);
    EXPECT_EQ((*p)->loopEnd, c.loop ? 48000 : 96000);
    // Two frames: the looping case wraps right after them.
    std::vector<float> head(2);
    // Read without waiting: a prepared stream is handed back with at least these two frames in its
    // ring.
    ASSERT_EQ((*p)->stream->RingBuf->Read(head), 2);
    // For target 1000 the two samples are 999 and 1000; for the looping target 47999 they are
    // 47998 and 47999, the last before the wrap.
    for (size_t i = 0; i < head.size(); ++i)
      EXPECT_EQ(head[i], (*whole)->PCM[size_t(c.origin) + i]) << c.frame << " sample " << i;
    (*p)->cancel();
    while (!(*p)->done->Closed()) mix::Signal::WaitAny({(*p)->done.get()});
  }
  tasks.joinAll();
  EXPECT_EQ(tasks.running(), 0u);

  // The module refuses the loop end of a looping streamed preview before any proof.
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID id = streamedAsset(w, 1, 96000, 0, 48000);
  auto clip = w.audio->Clip(&w.assets, id);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, true)), "");
  EXPECT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 48000)), "audio: stream seek frame or source is invalid");
  EXPECT_EQ(text(w.audio->SeekPreviewStream(48000)), "audio: stream seek is beyond the loop end");
  // The last frame before the loop end passes, and the replacement keeps the loop end of 48000.
  ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 47999)), "");
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "");
  ASSERT_TRUE(previewInternals::state(*w.audio).previewTime);
  EXPECT_EQ(previewInternals::state(*w.audio).previewTime->loopEnd, 48000);
}

TEST(AudioPreviewSeek, PreparationFailuresCloseTheDecoder) {
  streamedSine src(48000);
  struct Case {
    const char* name;
    std::function<void(fakeDecoder&)> setup;
    int64_t frame;
    std::string err;
  };
  // Each setup changes one property of an otherwise matching decoder, so the expected error has
  // one cause. The past-the-end case leaves the decoder alone and asks for frame 48000 of a sound
  // whose last frame is 47999.
  const std::vector<Case> cases = {
      {"ends early", [](fakeDecoder& d) { d.delivers = 0; }, 1000, "audio: stream ended before the requested frame"},
      {"fails", [](fakeDecoder& d) { d.fail = core::errs::Plain("fake: broken"); }, 10, "fake: broken"},
      {"other layout", [](fakeDecoder& d) { d.info.Channels = 2; }, 10,
       "audio: stream seek frame or decoder layout is invalid"},
      {"past the end", [](fakeDecoder&) {}, 48000, "audio: stream seek frame or decoder layout is invalid"},
  };
  previewTasks tasks;
  for (const Case& c : cases) {
    auto d = std::make_unique<fakeDecoder>();
    c.setup(*d);
    // Copied before the decoder is moved into the call, because d is empty afterwards.
    auto closed = d->closed;
    edit::Context ctx;
    auto p = prepareStreamSeekDecoder(&ctx, &src.rec, c.frame, false, 48000, std::move(d), tasks);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().Text(), c.err) << c.name;
    // Joining first means that a close made on a task has also happened when the flag is read.
    tasks.joinAll();
    EXPECT_TRUE(closed->load()) << c.name;
  }
  // A short source near its end still seeks when the frame itself arrived.
  auto d = std::make_unique<fakeDecoder>();
  // Target 1 needs frame 0 as its lead-in and frame 1 itself, so two delivered frames are just
  // enough.
  d->delivers = 2;
  edit::Context ctx;
  auto p = prepareStreamSeekDecoder(&ctx, &src.rec, 1, false, 48000, std::move(d), tasks);
  EXPECT_TRUE(p) << p.error().Text();
  edit::Context none;
  // Cancelled before the call, so the decoder's content plays no part in the result.
  none.Cancel();
  EXPECT_EQ(prepareStreamSeekDecoder(&none, &src.rec, 1, false, 48000, std::make_unique<fakeDecoder>(), tasks)
                .error()
                .Text(),
            "context canceled");
  EXPECT_EQ(prepareStreamSeekDecoder(&ctx, &src.rec, 1, false, 48000, nullptr, tasks).error().Text(),
            "audio: stream seek needs a decoder and context");
  tasks.joinAll();
}

// A streamed preview whose seeks open a decoder that holds its first read at a gate.
struct gatedSeek {
  // Shared with the decoder, which may still wait on these signals from a task while the test goes
  // on.
  std::shared_ptr<mix::Signal> gate = std::make_shared<mix::Signal>();
  std::shared_ptr<mix::Signal> entered = std::make_shared<mix::Signal>();
  std::shared_ptr<const Clip> clip;

  void Start(World& w) {
    // 48000 samples make 96044 bytes, less than one slice, so the request finishes the proof and
    // preparation starts at once.
    const AssetID id = streamedAsset(w, 1, 48000);
    clip = *w.audio->Clip(&w.assets, id);
    // The signals are captured by value, so an opened decoder does not depend on this struct
    // staying alive.
    previewInternals::state(*w.audio).open = [g = gate, e = entered](std::span<const uint8_t>) {
      auto d = std::make_unique<fakeDecoder>();
      d->gate = g;
      d->entered = e;
      return core::errs::Result<std::unique_ptr<codec::Decoder>>(std::move(d));
    };
    ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "");
    ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(clip, 1000)), "");
    // The proof took one slice; the preparation now waits in the decoder's first read.
    mix::Signal::WaitAny({entered.get()});
  }
};

TEST(AudioPreviewSeek, StoppingWhileAStreamSeekPreparesDiscardsItSilently) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  gatedSeek g;
  ASSERT_NO_FATAL_FAILURE(g.Start(w));
  // The decoder is still held here, so its result can arrive only after the preview is gone. It
  // must leave neither an error nor a clip behind.
  ASSERT_EQ(text(w.audio->StopPreview()), "");
  g.gate->Close();
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "");
  EXPECT_EQ(w.audio->PreviewClip(), AssetID{});
  // Having no seek pending does not mean that the tasks have been joined, so frames go on until
  // the count reaches zero.
  for (int i = 0; i < 2000 && previewInternals::state(*w.audio).tasks.running() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.Frame();
  }
  EXPECT_EQ(previewInternals::state(*w.audio).tasks.running(), 0u) << "every task ended and was joined";
}

TEST(AudioPreviewSeek, ClosingTheModuleWhileAStreamSeekPreparesJoinsEveryTask) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  gatedSeek g;
  ASSERT_NO_FATAL_FAILURE(g.Start(w));
  // The feeder can only leave its read once the gate opens; closing waits for that.
  std::thread opener([gate = g.gate] {
    // The delay gives Shutdown() time to start waiting. The gate has to be closed from another
    // thread, because this one is blocked inside the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate->Close();
  });
  w.audio->Shutdown();
  opener.join();
  EXPECT_EQ(previewInternals::state(*w.audio).tasks.running(), 0u);
  EXPECT_EQ(w.mixer(), nullptr);
}

TEST(AudioPreviewSeek, AReplacementTheMixerRefusesLeavesTheOldStreamPlaying) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID id = streamedAsset(w, 1, 48000);
  auto clip = w.audio->Clip(&w.assets, id);
  // Looping, so the old stream plays on however long the machine takes.
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, true)), "");
  w.Frame();
  previewState& s = previewInternals::state(*w.audio);
  const mix::VoiceID old = s.preview;
  ASSERT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 1000)), "");
  ASSERT_FALSE(s.streamSeek.guard) << "one slice proves this clip";
  // The task writes the result while the test looks, hence the lock. No frame runs during the
  // wait, so the result stays unclaimed until the poll below.
  auto arrived = [&] {
    std::lock_guard lk(s.streamSeek.result->mu);
    return s.streamSeek.result->value.has_value();
  };
  while (!arrived()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Commands are queued until the mixer refuses one, which leaves no room for the replacement.
  while (w.mixer()->SetBusGain(BusMaster, 1)) {
  }
  // Polled directly, because a whole frame would let the mixer empty its queue first.
  previewInternals::pollSeeks(*w.audio);
  EXPECT_EQ(text(w.audio->TakePreviewStreamSeekError()), "audio: could not queue stream seek playback");
  EXPECT_FALSE(s.streamSeek.pending);
  EXPECT_EQ(s.preview, old);
  w.Frame();
  EXPECT_TRUE(w.mixer()->Live(old));
  ASSERT_TRUE(settle(w)) << "the prepared feeder ends";
  EXPECT_TRUE(w.mixer()->Live(old));
  EXPECT_FALSE(s.previewTime);
}

TEST(AudioPreviewSeek, FeedersStillFinishingHoldOffSeeksAndAThirdBlocksForGood) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID id = streamedAsset(w, 1, 48000);
  auto clip = w.audio->Clip(&w.assets, id);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "");

  std::vector<std::shared_ptr<mix::Signal>> feeders;
  for (int i = 0; i < 3; ++i) feeders.push_back(std::make_shared<mix::Signal>());
  previewInternals::retire(*w.audio, feeders[0]);
  previewInternals::retire(*w.audio, feeders[1]);
  // If this counted as a third unfinished feeder, the seeks would be blocked for good and the
  // check after the two closes would fail.
  previewInternals::retire(*w.audio, feeders[1]);  // already tracked
  EXPECT_TRUE(w.audio->PreviewStreamSeekPending());
  EXPECT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 10)), "audio: the previous preview seek is still finishing");
  feeders[0]->Close();
  feeders[1]->Close();
  EXPECT_FALSE(w.audio->PreviewStreamSeekPending());

  // Fresh signals are needed because the first two are closed and would count as finished.
  for (auto& f : feeders) f = std::make_shared<mix::Signal>();
  for (auto& f : feeders) previewInternals::retire(*w.audio, f);
  EXPECT_TRUE(previewInternals::state(*w.audio).streamSeek.blocked);
  for (auto& f : feeders) f->Close();
  EXPECT_TRUE(w.audio->PreviewStreamSeekPending()) << "the latch holds for good";
  EXPECT_EQ(text(w.audio->RequestPreviewStreamSeek(*clip, 10)), "audio: the previous preview seek is still finishing");
  EXPECT_EQ(text(w.audio->SeekPreviewStream(10)), "audio: the previous stream seek is still finishing");
}

}  // namespace
}  // namespace vorn::modules::audio
