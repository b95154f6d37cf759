/*
 * Drives the preview through a World, which holds the assets, the settings, the mixer and the
 * audio module, and steps it with Frame. Most tests start a preview, change something and compare
 * PreviewEpoch with an earlier value, because the epoch shows both that a change counted and that
 * a refusal changed nothing. Where the public calls show too little, previewInternals reads or
 * plants the state directly. The private artifact checks need no World and call
 * PreparePreviewArtifact on bytes built in the test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vorn/audio/edit/context.hpp"
#include "vorn/modules/audio/preview_fixture_test.hpp"

namespace vorn::modules::audio {
namespace {

using audiotest::text;
using audiotest::World;


// Follows one epoch through a whole life: e0 is read after the first start, and each later step is
// checked as an offset from it.
TEST(AudioPreview, StartPauseStopAndNaturalEndMoveTheEpochOncePerChange) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID a = w.assets.Sine(1, 48000, 48000);
  // 3000 frames at 48000 are 62.5 ms, short enough to run out within the few frames below, while a
  // lasts a full second.
  const AssetID b = w.assets.Sine(2, 3000, 48000);
  EXPECT_EQ(text(w.audio->SetPreviewPaused(true)), "audio: there is no active preview to pause or resume");

  ASSERT_EQ(text(w.audio->Preview(&w.assets, a, false)), "");
  const uint64_t e0 = w.audio->PreviewEpoch();
  // The very first start already moved it, once for the stop it begins with and once for the
  // start.
  EXPECT_GT(e0, 0u);
  EXPECT_EQ(w.audio->PreviewClip(), a);
  // Kept so that the voice can be looked up later, when the module has moved on to another one.
  const mix::VoiceID first = previewInternals::state(*w.audio).preview;
  w.Frame();
  EXPECT_TRUE(w.mixer()->Live(first));
  EXPECT_GT(w.mixer()->Meters(BusUI).first, 0.1f) << "the preview plays on the ui bus";
  EXPECT_TRUE(w.audio->PreviewPosition().second);

  // The same pause state twice changes nothing the second time.
  ASSERT_EQ(text(w.audio->SetPreviewPaused(true)), "");
  // Succeeds but returns before the mixer command and the epoch change, so the two calls together
  // count as one.
  ASSERT_EQ(text(w.audio->SetPreviewPaused(true)), "");
  EXPECT_EQ(w.audio->PreviewEpoch(), e0 + 1);
  EXPECT_TRUE(w.audio->PreviewPaused());
  ASSERT_EQ(text(w.audio->SetPreviewPaused(false)), "");
  EXPECT_EQ(w.audio->PreviewEpoch(), e0 + 2);
  EXPECT_FALSE(w.audio->PreviewPaused());

  // A new preview stops the running one first (its end counts as a change too).
  ASSERT_EQ(text(w.audio->Preview(&w.assets, b, false)), "");
  // From e0 + 2: ending a adds one and starting b adds another.
  EXPECT_EQ(w.audio->PreviewEpoch(), e0 + 4);
  EXPECT_EQ(w.audio->PreviewClip(), b);
  w.Frame();
  EXPECT_FALSE(w.mixer()->Live(first));
  // b lasts 3000 frames: the mixer's end event ends the preview by itself.
  for (int i = 0; i < 4; ++i) w.Frame();
  EXPECT_EQ(w.audio->PreviewClip(), AssetID{});
  // The natural end goes through endPreview once, so it adds exactly one.
  EXPECT_EQ(w.audio->PreviewEpoch(), e0 + 5);
  EXPECT_EQ(w.audio->PreviewPosition(), (std::pair<float, bool>{0.0f, false}));

  ASSERT_EQ(text(w.audio->Preview(&w.assets, a, true)), "");
  ASSERT_EQ(text(w.audio->StopPreview()), "");
  // From e0 + 5: the start adds two, though nothing was running, and the stop adds one.
  EXPECT_EQ(w.audio->PreviewEpoch(), e0 + 8) << "a start also ends what ran before, even nothing";
  EXPECT_EQ(w.audio->PreviewClip(), AssetID{});
  EXPECT_EQ(text(w.audio->StopPreview()), "") << "stopping without a preview is harmless";

  // The epoch saturates instead of wrapping.
  previewInternals::state(*w.audio).previewEpoch = std::numeric_limits<uint64_t>::max();
  // Start and stop would add three; from the maximum the epoch must not move at all.
  ASSERT_EQ(text(w.audio->Preview(&w.assets, a, false)), "");
  ASSERT_EQ(text(w.audio->StopPreview()), "");
  EXPECT_EQ(w.audio->PreviewEpoch(), std::numeric_limits<uint64_t>::max());
}

TEST(AudioPreview, MemorySeekRangeFollowsTheLoopAndRefusesTheEnd) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  asset::AudioArtifact loop{};
  loop.LoopStart = 0;
  // The loop covers the first half of the 96000 frames, so the two seek ranges below differ.
  loop.LoopEnd = 48000;
  const AssetID id = w.assets.Sine(1, 96000, 48000, loop);
  EXPECT_EQ(text(w.audio->SeekPreviewMemory(0)), "audio: there is no active memory preview to seek");
  EXPECT_EQ(w.audio->PreviewMemorySeekRange(), (std::tuple<int64_t, int64_t, bool>{0, 0, false}));

  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, true)), "");
  // Played as a loop, the range ends at LoopEnd and not at the end of the samples.
  EXPECT_EQ(w.audio->PreviewMemorySeekRange(), (std::tuple<int64_t, int64_t, bool>{48000, 48000, true}));
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "");
  // The same clip without looping plays to its end, so all 96000 frames can be sought.
  EXPECT_EQ(w.audio->PreviewMemorySeekRange(), (std::tuple<int64_t, int64_t, bool>{96000, 48000, true}));

  const uint64_t e = w.audio->PreviewEpoch();
  EXPECT_EQ(text(w.audio->SeekPreviewMemory(96000)), "audio: preview seek frame is outside the playable range");
  EXPECT_EQ(text(w.audio->SeekPreviewMemory(-1)), "audio: preview seek frame is outside the playable range");
  // Neither refusal reached the mixer or moved the epoch.
  EXPECT_EQ(w.audio->PreviewEpoch(), e);
  // The last playable frame, one below the refused 96000.
  ASSERT_EQ(text(w.audio->SeekPreviewMemory(95999)), "");
  EXPECT_EQ(w.audio->PreviewEpoch(), e + 1);
}

// Plants a timeline by hand instead of running a stream seek, so only the arithmetic of
// PreviewPosition is tested.
TEST(AudioPreview, PositionCountsOnAReplacedStreamsTimelineAndWrapsInItsLoop) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID id = w.assets.Sine(1, 96000, 48000);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, id, false)), "");
  // Paused at 72000 frames, the mixer reports 1.5 s.
  ASSERT_EQ(text(w.audio->SetPreviewPaused(true)), "");
  // The voice is paused, so the next Frame carries out the seek without moving on from 72000.
  ASSERT_EQ(text(w.audio->SeekPreviewMemory(72000)), "");
  w.Frame();
  ASSERT_FLOAT_EQ(w.audio->PreviewPosition().first, 1.5f);

  auto& time = previewInternals::state(*w.audio).previewTime;
  // The origin is not zero, so a position that left it out would be 1000 frames off.
  time = streamSeekTimeline{.origin = 1000, .rate = 48000, .loopStart = 0, .loopEnd = 48000, .loop = true};
  auto [looped, playing] = w.audio->PreviewPosition();
  EXPECT_TRUE(playing);
  // 72000 + 1000 = 73000, which lies past the loop end, so 48000 comes off and 25000 remains.
  EXPECT_NEAR(looped, 25000.0 / 48000.0, 1e-6);
  time->loop = false;
  // Without the loop the same 73000 frames are reported as they are, about 1.521 s.
  EXPECT_NEAR(w.audio->PreviewPosition().first, 73000.0 / 48000.0, 1e-6);
}

// Changes artifact bytes in place behind the module's back and expects each check to notice.
TEST(AudioPreview, AChangedSourceIsRefusedAndTheRunningPreviewPlaysOn) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID a = w.assets.Sine(1, 48000, 48000);
  const AssetID b = w.assets.Sine(2, 48000, 48000);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, a, false)), "");
  auto clipA = w.audio->Clip(&w.assets, a);
  ASSERT_TRUE(clipA);
  EXPECT_TRUE(w.audio->PreviewSourceMatches(clipA->get()));
  EXPECT_TRUE(previewInternals::state(*w.audio).previewGuard);

  auto clipB = w.audio->Clip(&w.assets, b);
  // The proof is required here: without one, Preview would not compare the samples with the bytes
  // and would play the changed clip.
  ASSERT_TRUE(clipB && (*clipB)->proof.valid);
  EXPECT_FALSE(w.audio->PreviewSourceMatches(clipB->get())) << "another clip";
  // Flips one bit of the payload and leaves the record's fields alone, so only the digest can tell
  // the difference.
  audiotest::bytesOf(**clipB)[100] ^= 0x40;
  const uint64_t e = w.audio->PreviewEpoch();
  const mix::VoiceID voice = previewInternals::state(*w.audio).preview;
  // Refused before StopPreview is reached, which is why clip, epoch and voice below are still
  // those of a.
  EXPECT_EQ(text(w.audio->Preview(&w.assets, b, false)), std::string(kStalePreviewSource));
  EXPECT_EQ(w.audio->PreviewClip(), a);
  EXPECT_EQ(w.audio->PreviewEpoch(), e);
  w.Frame();
  EXPECT_TRUE(w.mixer()->Live(voice));

  // The playing clip's own bytes changed: it no longer matches what plays.
  audiotest::bytesOf(**clipA)[200] ^= 0x40;
  // The digest was taken when the preview started, so hashing the changed bytes now gives another
  // one.
  EXPECT_FALSE(w.audio->PreviewSourceMatches(clipA->get()));

  // A streamed clip carries no proof; it is guarded by its digest alone.
  asset::AudioArtifact streamed{};
  streamed.Stream = true;
  const AssetID s = w.assets.Sine(3, 48000, 48000, streamed);
  ASSERT_EQ(text(w.audio->Preview(&w.assets, s, false)), "");
  EXPECT_TRUE(previewInternals::state(*w.audio).previewGuard);
  // A stream sets no previewFrames, so there is no range for a memory seek.
  EXPECT_EQ(w.audio->PreviewMemorySeekRange(), (std::tuple<int64_t, int64_t, bool>{0, 0, false}));
  EXPECT_TRUE(w.audio->PreviewSourceMatches(w.audio->Clip(&w.assets, s)->get()));
}

TEST(AudioPreview, PrivateArtifactsAreCheckedBeforeTheyDecode) {
  // Builds a mono artifact around a real WAV. Format and Frames are filled in only where the case
  // left them unset, so a case can declare something the payload does not hold.
  auto wav = [](int64_t frames, int rate, asset::AudioArtifact a = {}) {
    std::vector<float> s(static_cast<size_t>(frames), 0.25f);
    const auto data = audiotest::testfix::Wav16(s, 1, rate);
    a.Format = a.Format ? a.Format : asset::AudioWAV;
    a.Rate = rate;
    a.Channels = 1;
    if (!a.Frames) a.Frames = frames;
    a.Data = data;
    return asset::EncodeAudio(a);
  };
  asset::AudioArtifact nan{};
  nan.Gain = std::numeric_limits<float>::quiet_NaN();
  asset::AudioArtifact backwards{};
  // Start after end, which is neither the 0/0 of no loop nor a valid range.
  backwards.LoopStart = 10, backwards.LoopEnd = 5;
  asset::AudioArtifact ogg{};
  ogg.Format = asset::AudioVorbis;
  asset::AudioArtifact longer{};
  // One frame more than the 1000 in the payload. The record looks valid by itself; only opening
  // the payload shows the difference.
  longer.Frames = 1001;
  asset::AudioArtifact streamed{};
  streamed.Stream = true;
  const std::vector<uint8_t> ok = wav(1000, 22050);
  // One byte above the budget. The zeros are never decoded, as the size is tested first.
  const std::vector<uint8_t> tooBig(67109377, 0);

  vorn::audio::edit::Context cancelled;
  cancelled.Cancel();
  vorn::audio::edit::Context live;
  struct Case {
    const char* name;
    vorn::audio::edit::Context* ctx;
    AssetID id;
    std::vector<uint8_t> bytes;
    int64_t rate;
    std::string want;
  };
  const AssetID id{7, 1};
  // The rows follow the order of the checks, and each passes the checks before its own, so the
  // expected text shows which one refused it. For the memory budget, 10000000 stereo frames exceed
  // the 8388608 allowed; for the stream rate, 192000 exceeds 4 * 44100 = 176400.
  const std::vector<Case> cases = {
      {"no context", nullptr, id, ok, 48000, "audio: private preview needs a context"},
      {"cancelled", &cancelled, id, ok, 48000, "context canceled"},
      {"zero id", &live, {}, ok, 48000, "asset.not_found: audio: the clip is nil"},
      {"output rate", &live, id, ok, 7999, "audio: invalid preview output sample rate"},
      {"size budget", &live, id, tooBig, 48000, "audio: private preview artifact exceeds its size budget"},
      {"nan gain", &live, id, wav(1000, 22050, nan), 48000, "audio: invalid private preview artifact"},
      {"loop backwards", &live, id, wav(1000, 22050, backwards), 48000, "audio: invalid private preview artifact"},
      {"wav under ogg", &live, id, wav(1000, 22050, ogg), 48000, "audio: invalid private preview artifact"},
      {"declared longer", &live, id, wav(1000, 22050, longer), 48000,
       "audio: private preview layout does not match its payload"},
      {"memory budget", &live, id, audiotest::silentArtifact(10000000, 2, 44100, false), 48000,
       "audio: resampled private preview exceeds the memory budget"},
      {"stream rate", &live, id, audiotest::silentArtifact(1000, 1, 192000, true), 44100,
       "audio: private preview sample rate exceeds the mixer limit"},
  };
  for (const Case& c : cases) {
    auto got = PreparePreviewArtifact(c.ctx, c.id, c.bytes, c.rate);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
  auto bad = PreparePreviewArtifact(&live, id, std::vector<uint8_t>{1, 2, 3}, 48000);
  EXPECT_FALSE(bad) << "the artifact reader's own refusal";

  // A memory sound is decoded at the output rate in full and proven.
  auto p = PreparePreviewArtifact(&live, id, ok, 48000);
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->rate, 48000);
  ASSERT_TRUE(p->clip->Mem);
  // 2176 frames, rounded down from about 2176.9.
  EXPECT_EQ(p->clip->Mem->Frames(), 48000 * 1000 / 22050);
  EXPECT_TRUE(p->clip->proof.valid);
  auto s = PreparePreviewArtifact(&live, id, wav(1000, 22050, streamed), 48000);
  ASSERT_TRUE(s) << s.error().Text();
  // A streamed artifact passes the same checks but is not decoded into memory.
  EXPECT_FALSE(s->clip->Mem);
}

TEST(AudioPreview, APreparedPreviewPlaysOnlyAtTheRateItWasDecodedFor) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const AssetID id{7, 9};
  // A tenth of a second at 44100.
  std::vector<float> samples(4410, 0.5f);
  asset::AudioArtifact a{};
  a.Format = asset::AudioWAV;
  a.Rate = 44100;
  a.Channels = 1;
  a.Frames = 4410;
  const auto data = audiotest::testfix::Wav16(samples, 1, 44100);
  a.Data = data;
  const std::vector<uint8_t> bytes = asset::EncodeAudio(a);

  // Prepares and plays in one call, at the rate the mixer has now.
  ASSERT_EQ(text(w.audio->PreviewArtifact(id, bytes, false)), "");
  EXPECT_EQ(w.audio->PreviewClip(), id);
  EXPECT_EQ(text(w.audio->PreviewArtifact({}, bytes, false)), "asset.not_found: audio: the clip is nil");

  vorn::audio::edit::Context ctx;
  auto at48 = PreparePreviewArtifact(&ctx, id, bytes, 48000);
  // Prepared for 48000 while the mixer can still change; the transaction below moves it to 44100
  // and leaves this one behind.
  ASSERT_TRUE(at48);
  auto tx = w.settings->Begin();
  ASSERT_TRUE(tx.SetID("audio.sampleRate", schema::Value{.Kind = schema::Kind::Enum, .I = 44100}));
  ASSERT_TRUE(tx.Apply());
  ASSERT_EQ(w.mixer()->SampleRate(), 44100);
  const std::string refused = "audio: private preview is missing or uses a different output sample rate";
  // The clip itself is sound, so the rate alone is the reason; a null preview gets the same text.
  EXPECT_EQ(text(w.audio->PreviewPrepared(&*at48, false)), refused);
  EXPECT_EQ(text(w.audio->PreviewPrepared(nullptr, false)), refused);
  auto at44 = PreparePreviewArtifact(&ctx, id, bytes, 44100);
  ASSERT_TRUE(at44);
  ASSERT_EQ(text(w.audio->PreviewPrepared(&*at44, true)), "");
  // Source and output rate are equal, so the 4410 frames are kept as they are. Looping without
  // loop points leaves the range whole.
  EXPECT_EQ(w.audio->PreviewMemorySeekRange(), (std::tuple<int64_t, int64_t, bool>{4410, 44100, true}));

  World inert;
  ASSERT_NO_FATAL_FAILURE(inert.Open(false));
  // With no mixer there is no rate to compare with, so the missing output is reported first.
  EXPECT_EQ(text(inert.audio->PreviewPrepared(&*at44, false)), "asset.load_failed: audio: there is no audio output");
}

}  // namespace
}  // namespace vorn::modules::audio
