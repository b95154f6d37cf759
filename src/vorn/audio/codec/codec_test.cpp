/*
 * Checks format picking, the decoding budget, waveform peaks and the feeding thread. Most tests
 * use a synthetic decoder whose samples carry their own frame number, so a wrong seek or loop
 * shows up as a wrong value. The streaming tests start a Feed on a ring and wait for its result;
 * where the task would not end by itself, they close the stop signal first. The last test runs a
 * real encoded file through the decoder, the feeding thread and the mixer.
 */
#include "vorn/audio/codec/codec.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vorn/audio/codec/fixtures_test.hpp"

namespace vorn::audio::codec {
namespace {

namespace tf = vorn::audio::testfix;

std::shared_ptr<vfs::File> bytes(std::vector<uint8_t> b) { return std::make_shared<BytesFile>(std::move(b)); }

TEST(CodecOpen, SniffsFormatsAndNamesMP3) {
  struct Case {
    std::vector<uint8_t> data;
    const char* name;
    const char* msg;
  };
  const char* mp3 = "codec: mp3 is not supported; convert with ffmpeg";
  const char* unknown = "codec: unknown audio format";
  // Empty data leaves only the name to decide, and a folder called dir.mp3 must not count. The ID3
  // bytes win over the .wav name. The last two rows match a format by signature and then fail in
  // its own Open, whose message must come through in place of the unknown format one.
  const Case cases[] = {
      {{}, "song.MP3", mp3},
      {{}, "song.Mp3", mp3},
      {{}, "song.ogg", unknown},
      {{}, "dir.mp3/song", unknown},
      {{0xFF, 0xFB, 0x90, 0x00}, "", mp3},
      {{'I', 'D', '3', 4}, "x.wav", mp3},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "", "wav: unsupported or broken file"},
      {{'O', 'g', 'g', 'S'}, "", "vorbis: unexpected EOF"},
  };
  for (const auto& c : cases) {
    auto d = Open(bytes(c.data), c.name);
    ASSERT_FALSE(d.has_value()) << c.name;
    EXPECT_EQ(d.error().Text(), c.msg) << c.name;
  }
}

// A decoder of a ramp 0, 1, 2 ... (each sample its frame number / 1e6) with loop points.
class rampDecoder : public Decoder, public Looper {
 public:
  rampDecoder(int64_t frames, int64_t rate, int64_t ch) : frames_(frames), rate_(rate), ch_(ch) {}
  int64_t loopS = 0, loopE = 0;
  // After the first seek each read reports the end at once, which imitates a loop that holds no
  // frames.
  bool emptyAfterRestart = false;
  // Counts each SeekFrame call, whether it comes from a loop restart, a start frame or a skip.
  int restarts = 0;
  core::errs::Status Close() override { return {}; }
  codec::Info Info() const override { return {rate_, ch_, frames_}; }
  vfs::Counted Read(std::span<float> s) override {
    if (emptyAfterRestart && restarts > 0) return {0, vfs::EndOfData()};
    // Counts in whole frames and stops at the end. After a seek past the end the difference is
    // negative, which the next line treats as the end of data.
    int64_t n = std::min<int64_t>(int64_t(s.size()) / ch_, frames_ - pos_);
    if (n <= 0) return {0, vfs::EndOfData()};
    for (int64_t i = 0; i < n; ++i)
      for (int64_t c = 0; c < ch_; ++c) s[size_t(i * ch_ + c)] = float(pos_ + i) / 1e6f;
    pos_ += n;
    return {n, {}};
  }
  core::errs::Status SeekFrame(int64_t f) override {
    pos_ = f;
    ++restarts;
    return {};
  }
  // Reports loop points as present only when loopE is set, so by default a looping stream restarts
  // at the end of the data.
  std::tuple<int64_t, int64_t, bool> Loop() const override { return {loopS, loopE, loopE > 0}; }

 private:
  int64_t frames_, rate_, ch_, pos_ = 0;
};

TEST(CodecDecodeAll, BudgetHoldsForTheKeptSamples) {
  {
    // Exactly on the limit: 8388608 frames of 2 channels are 16777216 samples. The next case adds
    // one frame, two samples too many.
    rampDecoder d(8388608, 44100, 2);
    EXPECT_TRUE(DecodeAll(d, 0).has_value());
  }
  {
    rampDecoder d(8388609, 44100, 2);
    EXPECT_EQ(DecodeAll(d, 0).error().Text(), "codec: the sound is larger than 64 MB decoded; stream it instead");
  }
  {
    // A small sound at a very low rate grows past the budget when resampled up.
    rampDecoder d(1000, 1, 1);
    EXPECT_EQ(DecodeAll(d, 48000).error().Text(), "codec: the sound is larger than 64 MB decoded; stream it instead");
  }
  {
    // The rate doubles, so the 2400 frames and both loop points must double with it.
    rampDecoder d(2400, 22050, 2);
    d.loopS = 100;
    d.loopE = 2000;
    auto m = DecodeAll(d, 44100);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->get()->LoopStart, 200);
    EXPECT_EQ(m->get()->LoopEnd, 4000);
    EXPECT_EQ(m->get()->Frames(), 4800);
    EXPECT_EQ(m->get()->Rate, 44100);
  }
  rampDecoder three(10, 100, 3);
  EXPECT_EQ(DecodeAll(three, 0).error().Text(),
            "codec: only mono and stereo sounds with a positive sample rate are supported");
}

TEST(CodecPeaks, BucketsOf256Frames) {
  // The 300 frames fill one bucket with frames 0 to 255 and leave 44 in a second; on a rising ramp
  // the peak is the last frame of each.
  rampDecoder d(300, 100, 1);
  auto p = Peaks(d, 5);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->size(), 5u);
  // 2 buckets: peaks 255e-6 and 299e-6; five outputs repeat them
  EXPECT_FLOAT_EQ((*p)[0], 255e-6f);
  EXPECT_FLOAT_EQ((*p)[4], 299e-6f);
  EXPECT_FALSE(Peaks(d, 0).has_value());
}

// Polls the ring until enough has arrived or the time is up. It may return more than asked, as it
// reads up to 256 at once, or less on a timeout, so callers check the size. Frames and samples are
// counted as one, which holds for the mono rings used here.
std::vector<float> drainRing(mix::Ring& ring, int64_t frames, std::chrono::seconds limit = std::chrono::seconds(10)) {
  std::vector<float> out;
  std::vector<float> buf(256);
  auto until = std::chrono::steady_clock::now() + limit;
  while (int64_t(out.size()) < frames && std::chrono::steady_clock::now() < until) {
    int64_t n = ring.Read(buf);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

TEST(CodecStream, LoopsBetweenTheLoopPoints) {
  auto d = std::make_shared<rampDecoder>(100, 48000, 1);
  auto ring = std::make_shared<mix::Ring>(64, 1);
  auto st = mix::NewStream(ring, 48000, 1);
  StreamOptions o;
  o.Loop = true;
  o.LoopStart = 10;
  o.LoopEnd = 20;
  auto stop = std::make_shared<mix::Signal>();
  auto feed = Stream(d, st, o, stop);
  auto got = drainRing(*ring, 40);
  ASSERT_GE(got.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    // Frames 0 to 19 play once and then 10 to 19 repeat: item 25 must be 10 + 5 = 15.
    int want = i < 20 ? i : 10 + (i - 20) % 10;
    EXPECT_FLOAT_EQ(got[size_t(i)] * 1e6f, float(want)) << i;
  }
  // An endless loop never finishes by itself, so the stop signal has to be closed before Wait.
  stop->Close();
  EXPECT_FALSE(feed->Wait());
  EXPECT_TRUE(st->IsEOF());
}

TEST(CodecStream, EndsAfterTwoEmptyRestartsAndChecksItsStart) {
  auto d = std::make_shared<rampDecoder>(100, 48000, 1);
  d->emptyAfterRestart = true;
  // Large enough for all 100 frames, so the task can finish although nothing reads the ring.
  auto ring = std::make_shared<mix::Ring>(4096, 1);
  StreamOptions o;
  o.Loop = true;
  auto feed = Stream(d, mix::NewStream(ring, 48000, 1), o, nullptr);
  EXPECT_FALSE(feed->Wait());
  // All 100 frames play first, then two seeks in a row bring nothing and the task ends without an
  // error.
  EXPECT_EQ(d->restarts, 2);
  EXPECT_EQ(ring->Len(), 100);

  struct Case {
    int64_t start, ch;
    const char* msg;
  };
  // Frame 100 is the first one outside a sound of 100 frames. The last case pairs a stereo stream
  // with a mono decoder.
  for (const Case& c : {Case{-1, 1, "codec: the starting frame cannot be negative"},
                        Case{100, 1, "codec: the starting frame is outside the playable range"},
                        Case{0, 2, "codec: the stream and the decoder have different channel counts"}}) {
    StreamOptions so;
    so.StartFrame = c.start;
    auto s = mix::NewStream(std::make_shared<mix::Ring>(64, c.ch), 48000, c.ch);
    auto f = Stream(std::make_shared<rampDecoder>(100, 48000, 1), s, so, nullptr);
    EXPECT_EQ(f->Wait().Text(), c.msg);
    // The end flag is set even when the task refuses to start.
    EXPECT_TRUE(s->IsEOF());
  }
}

// Nothing reads this ring, so after 64 frames the task can only wait for room. Closing the signal
// must wake it from that wait; otherwise Wait would block forever.
TEST(CodecStream, StopWhileWaitingForRoomEndsAtOnce) {
  auto d = std::make_shared<rampDecoder>(1000000, 48000, 1);
  auto ring = std::make_shared<mix::Ring>(64, 1);
  auto stop = std::make_shared<mix::Signal>();
  auto feed = Stream(d, mix::NewStream(ring, 48000, 1), {}, stop);
  while (ring->Free() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto t0 = std::chrono::steady_clock::now();
  stop->Close();
  EXPECT_FALSE(feed->Wait());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// The mixer plays a streamed Ogg Vorbis file through the feeding task, skipping included.
TEST(CodecStream, MixerPlaysAStreamedFileToItsEnd) {
  tf::TempDir dir;
  // Half a second of stereo: 24000 frames at 48000 Hz.
  auto ogg = tf::Oggenc(dir, tf::Wav16(tf::Material(24000, 2, 48000), 2, 48000), "3");
  if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
  auto dec = Open(bytes(ogg), "a.ogg");
  ASSERT_TRUE(dec.has_value()) << dec.error().Text();
  std::shared_ptr<Decoder> d(std::move(*dec));
  auto m = std::move(*mix::Mixer::New({48000, 0, 0, {}, 0}));
  // The ring has room for 48000 frames, twice the length of the sound.
  auto st = mix::NewStream(std::make_shared<mix::Ring>(48000, 2), 48000, 2);
  auto stop = std::make_shared<mix::Signal>();
  auto feed = Stream(d, st, {}, stop);
  mix::PlayParams p;
  p.Stream = st;
  auto id = m->Play(p);
  std::vector<float> out(2 * 512);
  double energy = 0;
  m->Skip(4800);  // skipping the first tenth of a second hands a skip to the task
  // The round limit keeps a voice that never ends from hanging the test; the check after the loop
  // reports it instead. The short sleep gives the feeding thread time to decode.
  for (int i = 0; i < 2000 && m->Live(id); ++i) {
    m->Mix(out);
    for (float x : out) energy += double(x) * x;
    if (m->Live(id)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_FALSE(m->Live(id));
  // Fails on silence, which ending on time alone would not reveal.
  EXPECT_GT(energy, 1.0);
  stop->Close();
  EXPECT_FALSE(feed->Wait());
}

}  // namespace
}  // namespace vorn::audio::codec
