/*
 * Drives a Mixer from the outside: queues commands, renders into small buffers, then compares
 * samples, events, handles and counters with hand-worked values. Commands take effect only at the
 * next Mix or Skip, so a check on their outcome follows one of those calls. Most expectations pass
 * through dsp::SoftClip because the master bus applies it last. Events pile up until they are
 * read, so several tests empty the queue between steps to tie an event to its cause. The last test
 * exercises the stream ring on its own.
 */
#include "vorn/audio/mix/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/audio/dsp/dsp.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace vorn::audio::mix {
namespace {

// A zero rate is replaced by 48000 because Mixer::New refuses it, which lets a test pass a default
// Config. The frame counts in these tests (479, 47616, 24000) depend on that rate.
std::unique_ptr<Mixer> makeMixer(Config cfg = {}) {
  if (cfg.SampleRate == 0) cfg.SampleRate = 48000;
  auto m = Mixer::New(std::move(cfg));
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}

// Frame i holds 0.01 * (i + 1) on the left and its negative on the right. No frame is silent,
// neighbours differ and the channels have opposite signs, so a shifted position or swapped
// channels shows up at once. Frame 40, for example, is 0.41 and -0.41.
std::shared_ptr<Memory> stereoRamp(int64_t frames, int64_t rate = 48000) {
  auto m = std::make_shared<Memory>();
  m->Rate = rate;
  m->Channels = 2;
  for (int64_t i = 0; i < frames; ++i) {
    m->PCM.push_back(0.01f * float(i + 1));
    m->PCM.push_back(-0.01f * float(i + 1));
  }
  return m;
}

// Empties the queue, so a second call returns only what was raised since the first.
std::vector<Event> events(Mixer& m) {
  std::vector<Event> out;
  Event e;
  while (m.Events().Pop(e)) out.push_back(e);
  return out;
}

// Each row breaks one rule and expects the exact message. The cycle row still has a proper master,
// while the last row has no parentless bus at all, which is why two similar loops give different
// errors.
TEST(MixerConfig, RefusesBadConfigurations) {
  struct Case {
    const char* name;
    Config cfg;
    const char* msg;
  };
  const Case cases[] = {
      {"rate", {0, 0, 0, {}, 0}, "mix: the sample rate must be positive"},
      {"mono", {48000, 1, 0, {}, 0}, "mix: the output must be stereo"},
      {"empty id", {48000, 0, 0, {{"", ""}}, 0}, "mix: a bus needs an id"},
      {"twice", {48000, 0, 0, {{"m", ""}, {"m", ""}}, 0}, "mix: bus m is declared twice"},
      {"unknown parent", {48000, 0, 0, {{"master", ""}, {"a", "b"}}, 0}, "mix: bus a has an unknown parent b"},
      {"two roots", {48000, 0, 0, {{"master", ""}, {"x", ""}}, 0}, "mix: buses master and x both have no parent"},
      {"cycle", {48000, 0, 0, {{"master", ""}, {"a", "b"}, {"b", "a"}}, 0}, "mix: bus a is part of a cycle"},
      {"no root", {48000, 0, 0, {{"a", "b"}, {"b", "a"}}, 0}, "mix: there is no master bus without a parent"},
  };
  for (const auto& c : cases) {
    auto m = Mixer::New(c.cfg);
    ASSERT_FALSE(m.has_value()) << c.name;
    EXPECT_EQ(m.error().Text(), c.msg) << c.name;
  }
}

// A block of 10000 is cut to 4096 and a block of 0 becomes 512. With no buses listed, a single one
// called master is created.
TEST(MixerConfig, DefaultsAndBlockCap) {
  auto m = makeMixer({48000, 0, 0, {}, 10000});
  EXPECT_EQ(m->Block(), 4096);
  EXPECT_EQ(makeMixer()->Block(), 512);
  EXPECT_EQ(m->BusCount(), 1);
  EXPECT_EQ(m->Bus("master").second, true);
}

TEST(MixerHandles, ReservationsRunOutAndRefusedPlaysKeepTheirHandle) {
  auto m = makeMixer();
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(m->Reserve().Valid());
  EXPECT_FALSE(m->Reserve().Valid());
  EXPECT_EQ(m->Refused(), 1u);

  auto q = makeMixer();
  // Nothing drains the queue here, so 1024 commands fill it and the Play that follows cannot be
  // queued.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(q->PauseAll());
  auto mem = stereoRamp(10);
  PlayParams p;
  p.Memory = mem;
  EXPECT_FALSE(q->Play(p).Valid());
  EXPECT_EQ(q->Commands().Dropped(), 1u);
  EXPECT_FALSE(q->Stop(VoiceID{0, 1}, 0));
  // the handle the refused play had reserved comes back first, same generation
  VoiceID again = q->Reserve();
  EXPECT_EQ(again.Index, 0u);
  // The generation is still 1 because the handle was never bound to a voice nor released; a
  // release would have raised it to 2.
  EXPECT_EQ(again.Gen, 1u);
}

// These calls are turned away on their arguments alone, before a handle is taken, so Refused stays
// 0. StopPair needs just one valid handle. The seek limit is 2^53, the point up to which a double,
// the type of a voice's position, holds every whole number. ReplaceStream takes a start frame of 0
// or 1 and exactly one source, a stream.
TEST(MixerHandles, ArgumentChecksBeforeQueuing) {
  auto m = makeMixer();
  EXPECT_FALSE(m->StopPair({}, {}, 0));
  EXPECT_TRUE(m->StopPair({}, VoiceID{1, 1}, 0));
  EXPECT_FALSE(m->SeekMemory(VoiceID{0, 1}, -1));
  EXPECT_FALSE(m->SeekMemory(VoiceID{0, 1}, (int64_t(1) << 53) + 1));
  EXPECT_TRUE(m->SeekMemory(VoiceID{0, 1}, int64_t(1) << 53));
  auto ring = std::make_shared<Ring>(100, 2);
  PlayParams sp;
  sp.Stream = NewStream(ring, 48000, 2);
  EXPECT_FALSE(m->ReplaceStream(VoiceID{0, 1}, sp, 2, false).Valid());
  PlayParams both = sp;
  both.Memory = stereoRamp(4);
  EXPECT_FALSE(m->ReplaceStream(VoiceID{0, 1}, both, 0, false).Valid());
  EXPECT_FALSE(m->ReplaceStream(VoiceID{0, 1}, PlayParams{}, 0, false).Valid());
  EXPECT_EQ(m->Refused(), 0u);
}

// A 48 kHz sound at the default pitch steps by exactly one frame, which selects renderDirect.
// Frame 10 is the first past the end, so the voice finishes inside this same 16-frame Mix and the
// rest stays silent.
TEST(MixerRender, DirectPathPlaysFramesExactlyThenFinishes) {
  auto m = makeMixer();
  auto mem = stereoRamp(10);
  PlayParams p;
  p.Memory = mem;
  VoiceID id = m->Play(p);
  ASSERT_TRUE(m->Live(id));
  std::vector<float> out(2 * 16);
  m->Mix(out);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], dsp::SoftClip(mem->PCM[2 * i])) << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], dsp::SoftClip(mem->PCM[2 * i + 1])) << i;
  }
  for (int i = 10; i < 16; ++i) EXPECT_EQ(out[2 * i], 0.0f);
  auto ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventFinished);
  EXPECT_FALSE(m->Live(id));
  // the slot is reused with the next generation
  m->Collect();
  VoiceID next = m->Reserve();
  EXPECT_TRUE(m->Live(next));
  EXPECT_FALSE(m->Live(id));
}

TEST(MixerRender, InterpolatedPathAtWholePositionsGivesTheSamples) {
  // a 24 kHz source at pitch 2 on a 48 kHz output steps by exactly one frame but through
  // the interpolating path after a fractional start; at pitch 0.5 every other output
  // frame lands on a source frame
  auto mem = stereoRamp(50, 96000);
  auto m = makeMixer();
  PlayParams p;
  p.Memory = mem;
  p.Pitch = 0.25f;  // step 0.5
  m->Play(p);
  std::vector<float> out(2 * 40);
  m->Mix(out);
  // Output frame i sits at source position i / 2, whose left sample is PCM[i]. For i = 6 that is
  // source frame 3, at index 6.
  for (int i = 0; i < 40; i += 2) EXPECT_FLOAT_EQ(out[size_t(2 * i)], dsp::SoftClip(mem->PCM[size_t(i)])) << i;
}

TEST(MixerRender, SeekMemoryAndReplaceStream) {
  auto m = makeMixer();
  auto mem = stereoRamp(100);
  PlayParams p;
  p.Memory = mem;
  VoiceID id = m->Play(p);
  // Play and seek are applied in order by the same drain, so the very first frame heard is frame
  // 40, at index 80. The buffer holds two frames, which leaves the voice at frame 42, index 84,
  // for the next check.
  m->SeekMemory(id, 40);
  std::vector<float> out(4);
  m->Mix(out);
  EXPECT_FLOAT_EQ(out[0], dsp::SoftClip(mem->PCM[80]));
  m->SeekMemory(id, 100);  // past the end: ignored
  m->Mix(out);
  EXPECT_FLOAT_EQ(out[0], dsp::SoftClip(mem->PCM[84]));

  auto ring = std::make_shared<Ring>(48000, 2);
  PlayParams sp;
  sp.Stream = NewStream(ring, 48000, 2);
  VoiceID a = m->Play(sp);
  m->Mix(out);
  events(*m);  // its starvation
  auto st2 = NewStream(std::make_shared<Ring>(48000, 2), 48000, 2);
  PlayParams rp;
  rp.Stream = st2;
  // The new voice starts paused at frame 1, so it renders nothing and adds no starvation event to
  // the ones counted below.
  VoiceID b = m->ReplaceStream(a, rp, 1, true);
  ASSERT_TRUE(b.Valid());
  m->Mix(out);
  auto ev = events(*m);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].Kind, EventFinished);
  EXPECT_EQ(ev[0].Voice, a);
  EXPECT_TRUE(m->Started(b));
  // replacing a voice that already ended rejects the new handle
  VoiceID c = m->ReplaceStream(a, rp, 0, false);
  m->Mix(out);
  ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventRejected);
  EXPECT_EQ(ev[0].Voice, c);
  EXPECT_TRUE(m->Live(b));
}

TEST(MixerRender, MixingAllocatesNothing) {
  // Eight voices are allowed and eight are started: one interpolated, six direct and one streamed,
  // so each render path runs in the measured part.
  auto m = makeMixer({48000, 0, 8, {{"master", ""}, {"sfx", "master"}}, 0});
  auto mem = stereoRamp(4000);
  auto ring = std::make_shared<Ring>(48000, 2);
  auto st = NewStream(ring, 48000, 2);
  std::vector<float> fill(2 * 4000, 0.1f);
  ring->Write(fill);
  PlayParams p;
  p.Memory = mem;
  p.Bus = 1;
  p.Loop = true;
  p.Pitch = 1.5f;
  VoiceID v = m->Play(p);
  p.Pitch = 1;
  for (int i = 0; i < 6; ++i) m->Play(p);
  PlayParams sp;
  sp.Stream = st;
  m->Play(sp);
  std::vector<float> out(2 * 1024);
  m->Mix(out);  // warm: commands applied
  // Queued before the counter is read, so draining them, the fade and the end of the stopped voice
  // all fall within the measured calls.
  m->SetGain(v, 0.5f, 0.1f);
  m->Stop(v, 0.01f);
  m->SetBusSolo(1, true);
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 20; ++i) m->Mix(out);
  m->Skip(5000);
  EXPECT_EQ(core::stats::HeapAllocObjects(), before);
}

// 0.01f is slightly less than 0.01, so 0.01f * 48000 truncates to 479. A block of exactly 479
// frames brings the gain to 0 but does not end the voice, because the end is tested before the
// next frame; the extra one-frame Mix raises the event. The paused voice ends while commands are
// drained.
TEST(MixerRender, StopFadeLasts479FramesAndPausedStopIsImmediate) {
  auto m = makeMixer();
  std::vector<float> pcm(2 * 48000, 0.1f);
  auto mem = std::make_shared<Memory>(Memory{pcm, 48000, 2, 0, 0, false});
  PlayParams p;
  p.Memory = mem;
  VoiceID a = m->Play(p);
  VoiceID b = m->Play(p);
  m->Pause(b);
  std::vector<float> out(2 * 100);
  m->Mix(out);
  m->Stop(a, 0);
  m->Stop(b, 0);
  m->SetGain(a, 5, 0);  // ignored while stopping
  std::vector<float> blk(2 * 479);
  m->Mix(blk);
  auto ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Voice, b);
  EXPECT_LT(blk[2 * 478], 0.001f);
  std::vector<float> one(2);
  m->Mix(one);
  ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Voice, a);
}

// With both slots taken at priority 5, a newcomer at 4 is rejected. One at 5 wins, since equal
// priority is enough to steal, and it takes the older of the two.
TEST(MixerRender, StealingByPriorityAndAge) {
  auto m = makeMixer({48000, 0, 2, {}, 0});
  auto mem = stereoRamp(48000);
  PlayParams p;
  p.Memory = mem;
  p.Priority = 5;
  VoiceID first = m->Play(p);
  VoiceID second = m->Play(p);
  std::vector<float> out(64);
  m->Mix(out);
  p.Priority = 4;
  VoiceID low = m->Play(p);
  m->Mix(out);
  auto ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventRejected);
  EXPECT_EQ(ev[0].Voice, low);
  p.Priority = 5;
  VoiceID eq = m->Play(p);
  m->Mix(out);
  ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventStolen);
  EXPECT_EQ(ev[0].Voice, first);
  EXPECT_TRUE(m->Started(eq));
  EXPECT_TRUE(m->Started(second));
}

TEST(MixerRender, LoopingMemoryReadsLoopEndAsNeighbourOfLoopStart) {
  // A loop over one period of a sine: interpolating across the loop point at a
  // non-unit step must stay on the sine, with no jump to the silent frame before it.
  const int64_t period = 64;
  auto mem = std::make_shared<Memory>();
  mem->Rate = 48000;
  mem->Channels = 1;
  for (int64_t i = 0; i < period; ++i) mem->PCM.push_back(float(std::sin(2 * M_PI * double(i) / double(period))));
  auto m = makeMixer();
  PlayParams p;
  p.Memory = mem;
  p.Loop = true;
  p.Pitch = 0.75f;
  p.Pan = -1;
  m->Play(p);
  std::vector<float> out(2 * 1024);
  m->Mix(out);
  const float g = std::cos(0.0f);
  double pos = 0;
  // The largest error comes from interpolation near the start, before the first wrap, where the
  // frame before 0 is read as silence. At position 0.75 this costs about 0.0023, within the bound
  // of 0.01.
  float worst = 0;
  for (int i = 0; i < 1024; ++i) {
    float want = float(std::sin(2 * M_PI * pos / double(period))) * g;
    worst = std::max(worst, std::fabs(dsp::SoftClip(want) - out[2 * i]));
    pos = std::fmod(pos + 0.75, double(period));
  }
  EXPECT_LT(worst, 0.01f);
}

// A bad gain is turned into 0, yet 0 times NaN or infinity is still NaN, so the samples need their
// own test after the gains. The first value is 0.5 times the centre gain of a mono sound.
TEST(MixerRender, NonFiniteGainsAndSamplesBecomeSilence) {
  auto mem = std::make_shared<Memory>();
  mem->Rate = 48000;
  mem->Channels = 1;
  mem->PCM = {0.5f, std::nanf(""), INFINITY, 0.5f};
  auto m = makeMixer();
  PlayParams p;
  p.Memory = mem;
  m->Play(p);
  p.Gain = NAN;
  m->Play(p);
  p.Gain = INFINITY;
  m->Play(p);
  std::vector<float> out(8);
  m->Mix(out);
  for (float x : out) EXPECT_TRUE(std::isfinite(x));
  EXPECT_NEAR(out[0], 0.5f * 0.70710677f, 1e-6);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[4], 0.0f);
}

TEST(MixerBuses, MuteAndSolo) {
  auto m = makeMixer({48000, 0, 0, {{"master", ""}, {"music", "master"}, {"sfx", "master"}}, 0});
  std::vector<float> pcm(2 * 48000, 0.25f);
  auto mem = std::make_shared<Memory>(Memory{pcm, 48000, 2, 0, 0, false});
  PlayParams p;
  p.Memory = mem;
  p.Bus = 1;
  m->Play(p);
  p.Bus = 2;
  m->Play(p);
  std::vector<float> out(2 * 1000);
  m->Mix(out);
  // Two voices of 0.25 add up to 0.5 at the master. Index 1998 is the left sample of the last
  // frame, well after the 479-frame fades started by solo and mute in the later steps.
  EXPECT_FLOAT_EQ(out[1998], dsp::SoftClip(0.5f));
  m->SetBusSolo(1, true);
  m->Mix(out);
  EXPECT_FLOAT_EQ(out[1998], 0.25f);
  EXPECT_EQ(m->BusGain(2), 0.0f);
  EXPECT_EQ(m->BusGain(1), 1.0f);
  m->SetBusMute(0, true);
  m->Mix(out);
  EXPECT_EQ(out[1998], 0.0f);
}

TEST(MixerRender, ChunksOfBlockAndRemainder) {
  auto m = makeMixer();
  // 1000 frames are rendered as 512 and then 488.
  std::vector<float> out(2 * 1000 + 1, 7.0f);
  m->Mix(out);
  EXPECT_EQ(m->Clock(), 1000u);
  EXPECT_EQ(out.back(), 7.0f);  // a final odd sample is left alone
}

TEST(MixerStream, StarvationIsReportedOncePerSecond) {
  auto m = makeMixer();
  auto ring = std::make_shared<Ring>(48000, 2);
  auto st = NewStream(ring, 48000, 2);
  PlayParams p;
  p.Stream = st;
  VoiceID id = m->Play(p);
  std::vector<float> out(2 * 512);
  m->Mix(out);
  m->Mix(out);
  auto ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventStarved);
  // The starvation test sees the clock before the chunk's own frames are added. The first report
  // was at 0 and the 94th Mix tests at 47616, still less than 48000 later; the 95th tests at 48128
  // and reports again.
  for (int i = 0; i < 92; ++i) m->Mix(out);  // clock reaches 47616
  EXPECT_TRUE(events(*m).empty());
  m->Mix(out);
  EXPECT_EQ(events(*m).size(), 1u);
  EXPECT_TRUE(m->Live(id));
  // samples arriving let it play; end of data finishes it once drained
  std::vector<float> data(2 * 100, 0.25f);
  ring->Write(data);
  st->SetEOF();
  m->Mix(out);
  EXPECT_FLOAT_EQ(out[2 * 10], 0.25f);
  ev = events(*m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Kind, EventFinished);
}

TEST(MixerSkip, PausedVoiceKeepsPositionAndCounts) {
  auto m = makeMixer();
  auto mem = stereoRamp(48000);
  PlayParams p;
  p.Memory = mem;
  VoiceID id = m->Play(p);
  m->Pause(id);
  m->Skip(1000);
  EXPECT_EQ(m->Active(), 1);
  EXPECT_EQ(m->Position(id), 0.0f);
  m->Resume(id);
  m->Skip(24000);
  EXPECT_FLOAT_EQ(m->Position(id), 0.5f);
  m->Skip(48000);
  EXPECT_EQ(m->Active(), 0);
}

// Seven floats are three whole frames and one left over, so 3 are written. The next write has room
// for 1, and a destination of three floats receives 1.
TEST(MixerRing, WholeFramesOnly) {
  Ring r(4, 2);
  std::vector<float> seven(7, 1.0f);
  EXPECT_EQ(r.Write(seven), 3);
  EXPECT_EQ(r.Cap(), 4);
  EXPECT_EQ(r.Write(seven), 1);
  EXPECT_EQ(r.Free(), 0);
  std::vector<float> dst(3);
  EXPECT_EQ(r.Read(dst), 1);
  EXPECT_EQ(r.Discard(10), 3);
  EXPECT_EQ(r.Len(), 0);
}

}  // namespace
}  // namespace vorn::audio::mix
