/*
 * Compares the decoder with libvorbis, on files encoded during the test and on a stored corpus.
 * Reader is tested directly for samples, length and seeks, including streams with more than two
 * channels; the codec adapter is then tested for what it accepts, refuses and reports. Sample
 * buffers are interleaved, so counts of frames are multiplied by the channels before they are
 * compared with buffer sizes.
 */
#include "vorn/audio/codec/vorbis/vorbis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/audio/codec/vorbis/internal/oggvorbis/oggvorbis.hpp"
#include "vorn/audio/codec/vorbis/internal/vorbis/vorbis.hpp"

namespace vorn::audio::codec::vorbis {
namespace {

namespace tf = vorn::audio::testfix;
using internal::oggvorbis::Reader;

// Reads until an error, an empty read or the limit; a negative limit means none. The limit counts
// floats and is tested after a whole read, so the result can be longer than asked and callers trim
// it.
std::vector<float> decodeAll(Reader& r, int64_t maxSamples = -1) {
  std::vector<float> out;
  std::vector<float> buf(4096 * r.Channels());
  for (;;) {
    auto got = r.Read(buf);
    // Samples are kept before the error is looked at, since a read may return both.
    out.insert(out.end(), buf.begin(), buf.begin() + got.N);
    if (maxSamples >= 0 && int64_t(out.size()) >= maxSamples) break;
    if (got.Err || got.N == 0) break;
  }
  return out;
}

// Only the common length is compared, so callers must check the sizes themselves. The reference
// alone is limited to -1..1: where it holds 1.2, our sample is expected to be 1.0.
float worstDiff(const std::vector<float>& ours, const std::vector<float>& ref) {
  float worst = 0;
  for (size_t i = 0; i < std::min(ours.size(), ref.size()); ++i)
    worst = std::max(worst, std::fabs(ours[i] - std::clamp(ref[i], -1.0f, 1.0f)));
  return worst;
}

struct RefCase {
  const char* name;
  int rate;
  int channels;
  // Passed to oggenc as text.
  const char* quality;
  // Multiplied by the rate to get frames: 2.5 seconds at 48000 Hz are 120000.
  double seconds;
};

// The six-channel row works because this test uses Reader directly; the adapter would refuse it.
const RefCase kRefCases[] = {
    {"stereo44_q5", 44100, 2, "5", 3.0},  {"stereo44_q-1", 44100, 2, "-1", 3.0}, {"stereo48_q10", 48000, 2, "10", 2.0},
    {"mono48_q2", 48000, 1, "2", 2.5},    {"mono8k_q0", 8000, 1, "0", 2.0},      {"stereo22_q3", 22050, 2, "3", 2.0},
    {"surround44_q4", 44100, 6, "4", 1.5},
};

// Our decoder against libvorbis on files made by oggenc: every sample, the total length,
// and samples after seeks.
TEST(VorbisReference, DecodesSeeksAndMeasuresLikeLibvorbis) {
  tf::TempDir dir;
  float worstAll = 0;
  for (const auto& c : kRefCases) {
    SCOPED_TRACE(c.name);
    const int64_t frames = int64_t(c.seconds * c.rate);
    auto ogg = tf::Oggenc(dir, tf::Wav16(tf::Material(frames, c.channels, c.rate), c.channels, c.rate), c.quality, c.name);
    if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
    const std::string path = dir.File(std::string(c.name) + ".ogg");
    auto ref = tf::ReferenceDecode(path);
    // Checks the reference first, so that a wrong length there is not blamed on our decoder.
    ASSERT_EQ(ref.Total, frames);

    auto r = Reader::NewReader(std::make_shared<BytesFile>(ogg));
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ((*r)->Length(), ref.Total);
    EXPECT_EQ((*r)->Channels(), c.channels);
    auto ours = decodeAll(**r);
    // Must stop the test on a mismatch, because worstDiff would ignore the surplus samples.
    ASSERT_EQ(ours.size(), ref.PCM.size());
    float worst = worstDiff(ours, ref.PCM);
    EXPECT_LT(worst, 1e-4f);
    worstAll = std::max(worstAll, worst);

    // Covers both ends, their neighbours and points inside. For 132300 frames the targets are 0,
    // 1, 44100, 66927, 132295 and 132300.
    for (int64_t target : {int64_t(0), int64_t(1), frames / 3, frames / 2 + 777, frames - 5, frames}) {
      SCOPED_TRACE(target);
      auto rs = tf::ReferenceDecode(path, target, 3000);
      // The same reader is used throughout. It has just been read to the end, so the first target
      // also tests going back from there.
      ASSERT_TRUE((*r)->SetPosition(target).has_value());
      EXPECT_EQ((*r)->Position(), target);
      auto got = decodeAll(**r, 3000 * c.channels);
      // Near the end fewer than 3000 frames remain, so the reference decides how much is compared;
      // both buffers are then cut to that size.
      size_t n = std::min<size_t>(rs.PCM.size(), 3000 * c.channels);
      ASSERT_GE(got.size(), n);
      got.resize(n);
      rs.PCM.resize(n);
      EXPECT_LT(worstDiff(got, rs.PCM), 1e-4f);
    }
  }
  RecordProperty("worst_sample_difference", std::to_string(worstAll));
  std::printf("worst sample difference against libvorbis: %.3g\n", double(worstAll));
}

// The corpus of music encoded by vorbis-tools at every quality from -1 to 10: every
// sample of every file within 1e-4 of libvorbis, the length and a few seeks; the adapter
// takes the mono and stereo files and refuses the others.
TEST(VorbisReference, TheMusicCorpusDecodesLikeLibvorbis) {
  const auto files = tf::VorbisCorpus();
  // Too few files is a failure, not a skip, so a missing corpus cannot pass unnoticed.
  ASSERT_GE(files.size(), 10u) << "no Vorbis corpus in testdata/audio/vorbis (scripts/make-vorbis-corpus.sh)";
  float worstAll = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = tf::ReadFileBytes(path.string());
    auto ref = tf::ReferenceDecode(path.string());
    ASSERT_GT(ref.Total, 0);
    auto r = Reader::NewReader(std::make_shared<BytesFile>(bytes));
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ((*r)->Length(), ref.Total);
    ASSERT_EQ((*r)->Channels(), ref.Channels);
    auto ours = decodeAll(**r);
    ASSERT_EQ(ours.size(), ref.PCM.size());
    const float worst = worstDiff(ours, ref.PCM);
    EXPECT_LT(worst, 1e-4f);
    worstAll = std::max(worstAll, worst);
    // From the second target only 1000 frames remain of the 2000 requested, so that read also runs
    // into the end.
    for (int64_t target : {ref.Total / 3, ref.Total - 1000}) {
      SCOPED_TRACE(target);
      auto rs = tf::ReferenceDecode(path.string(), target, 2000);
      ASSERT_TRUE((*r)->SetPosition(target).has_value());
      auto got = decodeAll(**r, 2000 * ref.Channels);
      const size_t n = std::min<size_t>(rs.PCM.size(), 2000 * size_t(ref.Channels));
      ASSERT_GE(got.size(), n);
      got.resize(n);
      rs.PCM.resize(n);
      EXPECT_LT(worstDiff(got, rs.PCM), 1e-4f);
    }
    // A new BytesFile keeps the adapter's file position apart from that of the reader above.
    auto d = codec::Open(std::make_shared<BytesFile>(bytes), path.filename().string());
    if (ref.Channels <= 2) {
      ASSERT_TRUE(d.has_value()) << d.error().Text();
      EXPECT_EQ((*d)->Info().Frames, ref.Total);
      EXPECT_EQ((*d)->Info().SampleRate, ref.Rate);
    } else {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().Text(), "vorbis: only mono and stereo streams with a positive sample rate are supported");
    }
  }
  std::printf("worst sample difference against libvorbis over %zu files: %.3g\n", files.size(), double(worstAll));
}

TEST(VorbisAdapter, RefusesMoreThanTwoChannelsAndReportsLength) {
  tf::TempDir dir;
  auto ogg = tf::Oggenc(dir, tf::Wav16(tf::Material(8000, 3, 8000), 3, 8000), "2", "three");
  // Oggenc returns nothing when the tool is absent; once past this check, the mono file below can
  // be made without another.
  if (ogg.empty()) GTEST_SKIP() << "oggenc is not installed";
  auto d = Decoder::Open(std::make_shared<BytesFile>(ogg));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().Text(), "vorbis: only mono and stereo streams with a positive sample rate are supported");

  auto mono = tf::Oggenc(dir, tf::Wav16(tf::Material(12345, 1, 22050), 1, 22050), "1", "mono");
  auto m = codec::Open(std::make_shared<BytesFile>(mono), "x.ogg");
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  EXPECT_EQ((*m)->Info().Frames, 12345);
  EXPECT_EQ((*m)->Info().SampleRate, 22050);
  std::vector<float> tiny(0);
  // Room for no frame gives a count of zero, and the decoder stays usable.
  EXPECT_EQ((*m)->Read(tiny).N, 0);
  // A negative frame is taken as 0, so the next read starts at the beginning.
  EXPECT_TRUE((*m)->SeekFrame(-10).has_value());
  std::vector<float> buf(100);
  EXPECT_EQ((*m)->Read(buf).N, 100);
  // Seeking to the length itself is allowed; the end shows only in the read that follows.
  ASSERT_TRUE((*m)->SeekFrame(12345).has_value());
  auto end = (*m)->Read(buf);
  EXPECT_EQ(end.N, 0);
  EXPECT_TRUE(codec::IsEnd(end.Err));
}

}  // namespace
}  // namespace vorn::audio::codec::vorbis
