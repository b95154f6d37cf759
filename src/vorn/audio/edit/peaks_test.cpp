/*
 * Runs the pyramid, render, analysis and codec source code over in-memory sources whose samples
 * are simple enough to work the results out by hand. A frame reader feeds the first three, and a
 * decoder feeds the codec source tests, which stack the production reader and edited decoder on
 * top of it. Both fakes count their calls or withhold data, so the tests can check access patterns
 * and short input as well as samples. Failures are matched by their exact text, so rewording an
 * error message breaks the test that expects it.
 */
#include "vorn/audio/edit/peaks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/audio/edit/codecsource/codecsource.hpp"

namespace vorn::audio::edit {
namespace {

// A reader over samples in memory that counts its reads.
class memReader : public Reader {
 public:
  memReader(std::vector<float> pcm, int64_t ch) : pcm_(std::move(pcm)), ch_(ch) {}
  int reads = 0;
  // Frames withheld from each read. With 1, a mono request for 1000 frames returns 999 samples,
  // which the caller has to notice by itself because no error comes with them.
  int64_t shortBy = 0;
  core::errs::Result<std::vector<float>> ReadFrames(Context*, int64_t start, int64_t count) override {
    ++reads;
    count -= shortBy;
    // There is no bounds check, so a test may only let a read through if its range lies inside
    // pcm_.
    return std::vector<float>(pcm_.begin() + start * ch_, pcm_.begin() + (start + count) * ch_);
  }

 private:
  std::vector<float> pcm_;
  int64_t ch_;
};

// Dereferences the result of New unchecked, so the arguments must describe a document that New
// accepts. The rate equals the one memDecoder reports, which leaves channels and frames as the
// layout fields a test can make differ.
Document docFor(int64_t frames, int64_t ch) {
  return *New(Source{"a", "", std::string(64, '0'), "wav", 48000, ch, frames});
}

TEST(EditPeaks, PyramidLevelsAndVisible) {
  std::vector<float> pcm(1000, 0.25f);
  // Full scale in either direction counts as clipped and 0.9999 does not, hence the count of 2 in
  // the first bucket.
  pcm[10] = 1.0f;
  pcm[11] = -1.0f;
  pcm[12] = 0.9999f;
  memReader r(pcm, 1);
  Context ctx;
  auto py = BuildPyramid(&ctx, &r, 1000, 1, 256);
  ASSERT_TRUE(py.has_value()) << py.error().Text();
  ASSERT_EQ(py->Levels.size(), 2u);
  ASSERT_EQ(py->Levels[0].Samples.size(), 4u);
  // 1000 frames in buckets of 256 need four buckets, and the last holds 1000 - 3 * 256 = 232. The
  // next level is four times coarser, so its single bucket of 1024 covers all 1000 frames and must
  // carry the clip count and maximum up unchanged.
  EXPECT_EQ(py->Levels[0].Samples[3].Frames, 232);
  EXPECT_EQ(py->Levels[0].Samples[0].Clipped, 2u);
  EXPECT_EQ(py->Levels[1].FramesPerBucket, 1024);
  EXPECT_EQ(py->Levels[1].Samples[0].Frames, 1000);
  EXPECT_EQ(py->Levels[1].Samples[0].Clipped, 2u);
  EXPECT_FLOAT_EQ(py->Levels[1].Samples[0].Max, 1.0f);

  // One column spans 1000 frames, which selects the 1024 level. Eight columns span 125 frames
  // each, finer than any level, so the finest one is used with all four of its buckets. EndBucket
  // is exclusive.
  auto v1 = py->Visible(0, 1000, 1);
  ASSERT_TRUE(v1.has_value());
  EXPECT_EQ(v1->FramesPerBucket, 1024);
  EXPECT_EQ(v1->EndBucket, 1);
  auto v8 = py->Visible(0, 1000, 8);
  EXPECT_EQ(v8->FramesPerBucket, 256);
  EXPECT_EQ(v8->EndBucket, 4);
  EXPECT_FALSE(py->Visible(0, 1001, 8).has_value());
  Pyramid bad = *py;
  // Swapping the levels puts the coarser one first, an order that Visible must refuse.
  std::swap(bad.Levels[0], bad.Levels[1]);
  EXPECT_EQ(bad.Visible(0, 1000, 8).error().Text(), "invalid waveform pyramid");

  std::vector<float> nan(100, 0.0f);
  nan[50] = NAN;
  memReader rn(nan, 1);
  EXPECT_EQ(BuildPyramid(&ctx, &rn, 100, 1, 32).error().Text(), "non-finite PCM sample");
  memReader rs(pcm, 1);
  rs.shortBy = 1;
  EXPECT_EQ(BuildPyramid(&ctx, &rs, 1000, 1, 256).error().Text(), "decoder returned 999 samples, want 1000");
}

TEST(EditRender, OperationsApplyInListOrder) {
  std::vector<float> pcm(200);
  for (int i = 0; i < 200; ++i) pcm[size_t(i)] = float(i) / 1000.0f;
  Context ctx;
  Document d = docFor(200, 1);
  {
    // Output frame 0 comes from source frame 199, so it is 0.199 * 2 = 0.398, and the last output
    // frame is source frame 0.
    d.Operations = {{"gain", {0, 200}, 2}, {"reverse", {0, 200}, 0}};
    memReader r(pcm, 1);
    auto out = RenderWindow(&ctx, &r, 0, 200, 4096, d);
    ASSERT_TRUE(out.has_value()) << out.error().Text();
    EXPECT_EQ(r.reads, 1);  // one read for the reversed span
    EXPECT_FLOAT_EQ((*out)[0], 2 * 0.199f);
    EXPECT_FLOAT_EQ((*out)[199], 0.0f);
  }
  {
    // The fade factor is the offset divided by length - 1, so 101 frames run from 0 to exactly 1:
    // frame 1 gives 0.5 * 1 / 100 = 0.005 and frame 100 the full 0.5. A fade of a single frame has
    // no such divisor and must yield 0 rather than NaN.
    d.Operations = {{"fade_in", {0, 101}, 0}, {"fade_in", {150, 151}, 0}};
    memReader r(std::vector<float>(200, 0.5f), 1);
    auto out = *RenderWindow(&ctx, &r, 0, 200, 4096, d);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.005f);
    EXPECT_FLOAT_EQ(out[100], 0.5f);
    EXPECT_FLOAT_EQ(out[150], 0.0f);
  }
  {
    d.Operations = {};
    // 200 gains of 100 multiply to 10^400, beyond the range of double. The overflow has to surface
    // as an error, not as a sample limited to 1.
    for (int i = 0; i < 200; ++i) d.Operations.push_back({"gain", {0, 10}, 100});
    memReader r(pcm, 1);
    EXPECT_EQ(RenderWindow(&ctx, &r, 0, 10, 4096, d).error().Text(), "audio operation gain overflow");
  }
  {
    d.Operations = {{"gain", {0, 200}, 10}};
    memReader r(std::vector<float>(200, 0.5f), 1);
    // 0.5 * 10 = 5 is limited to 1 in the rendered window, while Analyze measures the value before
    // limiting. It therefore reports a peak of 5 and counts all 200 frames as clipped.
    EXPECT_EQ((*RenderWindow(&ctx, &r, 0, 10, 4096, d))[0], 1.0f);
    auto a = Analyze(&ctx, &r, 0, 200, d);
    ASSERT_TRUE(a.has_value());
    EXPECT_DOUBLE_EQ(a->Channels[0].Peak, 5.0);
    EXPECT_NEAR(a->Channels[0].RMS, 5.0, 1e-12);
    EXPECT_EQ(a->Channels[0].ClippedFrames, 200);
  }
}

TEST(EditRender, RangeAndBudgetChecks) {
  Context ctx;
  Document d = docFor(2000000, 2);
  d.Trim = {100, 1500000};
  // Holds just five stereo frames, so each rejected range below must fail before anything is read.
  memReader r(std::vector<float>(10), 2);
  struct Case {
    int64_t start, end, max;
    const char* msg;
  };
  // The first two cases step one frame outside the trim on either side. The third exceeds a fixed
  // limit of 1048576 frames although the caller allows 2097152, and the fourth exceeds the
  // caller's own limit of 4096.
  const Case cases[] = {
      {99, 200, 4096, "invalid audio render range"},
      {100, 1500001, 1 << 21, "invalid audio render range"},
      {100, 100 + 1048577, 1 << 21, "audio render window exceeds memory budget"},
      {100, 100 + 4097, 4096, "audio render window exceeds memory budget"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderWindow(&ctx, &r, c.start, c.end, c.max, d).error().Text(), c.msg);
  ctx.Cancel();
  EXPECT_EQ(RenderWindow(&ctx, &r, 100, 200, 4096, d).error().Text(), "context canceled");
  Context fresh;
  memReader quiet(std::vector<float>(400, 0.0f), 2);
  auto silent = Analyze(&fresh, &quiet, 0, 200, docFor(200, 2));
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->Channels[1].Peak, 0.0);
  EXPECT_EQ(silent->Channels[1].RMS, 0.0);
  EXPECT_EQ(silent->Channels[1].ClippedFrames, 0);
}

// A decoder over samples in memory that counts seeks.
class memDecoder : public codec::Decoder {
 public:
  memDecoder(std::vector<float> pcm, int64_t ch, int64_t frames) : pcm_(std::move(pcm)), ch_(ch), frames_(frames) {}
  int seeks = 0;
  int64_t endEarly = 0;  // frames missing at the end of the data
  bool closed = false;
  core::errs::Status Close() override {
    closed = true;
    return {};
  }
  codec::Info Info() const override { return {48000, ch_, frames_}; }
  // The span is measured in samples and the returned count in frames.
  vfs::Counted Read(std::span<float> s) override {
    const int64_t have = frames_ - endEarly;
    int64_t n = std::min<int64_t>(int64_t(s.size()) / ch_, have - pos_);
    if (n <= 0) return {0, vfs::EndOfData()};
    // The index wraps, so pcm_ may be shorter than the frame count the decoder claims.
    for (int64_t i = 0; i < n * ch_; ++i) s[size_t(i)] = pcm_[size_t(pos_ * ch_ + i) % pcm_.size()];
    pos_ += n;
    // The end mark arrives together with the last frames, so a caller must use the count before it
    // looks at the error.
    return {n, pos_ == have ? vfs::EndOfData() : core::errs::Error()};
  }
  core::errs::Status SeekFrame(int64_t f) override {
    ++seeks;
    pos_ = f;
    return {};
  }

 private:
  std::vector<float> pcm_;
  int64_t ch_, frames_, pos_ = 0;
};

TEST(EditCodecSource, SequentialReadsDoNotSeek) {
  memDecoder dec(std::vector<float>(400, 0.5f), 2, 200);
  auto r = codecsource::Reader::New(&dec);
  ASSERT_TRUE(r.has_value());
  Context ctx;
  EXPECT_TRUE((*r)->ReadFrames(&ctx, 0, 100).has_value());
  EXPECT_TRUE((*r)->ReadFrames(&ctx, 100, 100).has_value());
  // One seek covers both reads, since the second begins at frame 100, where the first stopped.
  // Going back to frame 50 costs another.
  EXPECT_EQ(dec.seeks, 1);
  EXPECT_TRUE((*r)->ReadFrames(&ctx, 50, 10).has_value());
  EXPECT_EQ(dec.seeks, 2);
  // An empty read exactly at the end is valid, but a start past the end fails even with a count of
  // 0.
  EXPECT_TRUE((*r)->ReadFrames(&ctx, 200, 0)->empty());
  EXPECT_EQ((*r)->ReadFrames(&ctx, 201, 0).error().Text(), "audio edit frame range exceeds source or memory budget");
  dec.endEarly = 1;
  EXPECT_EQ((*r)->ReadFrames(&ctx, 0, 200).error().Text(), "unexpected EOF");

  memDecoder three(std::vector<float>(30), 3, 10);
  EXPECT_EQ(codecsource::Reader::New(&three).error().Text(),
            "audio edit decoder has an unsupported layout or unknown length");
}

TEST(EditCodecSource, EditedDecoderPlaysTheTrimmedSpan) {
  Context ctx;
  Document d = docFor(20000, 2);
  d.Trim = {1000, 5000};
  d.Loop = Range{2000, 3000};
  auto dec = std::make_unique<memDecoder>(std::vector<float>(40000, 0.25f), 2, 20000);
  memDecoder* raw = dec.get();
  auto ed = codecsource::EditedDecoder::New(&ctx, std::move(dec), d);
  ASSERT_TRUE(ed.has_value()) << ed.error().Text();
  EXPECT_EQ((*ed)->Info().Frames, 4000);
  // The document gives the loop in source frames and the decoder reports it relative to the trim
  // start: 2000 - 1000 and 3000 - 1000.
  EXPECT_EQ((*ed)->Loop(), std::make_tuple(int64_t(1000), int64_t(2000), true));
  std::vector<float> buf(10000);
  // The buffer has room for 5000 stereo frames, but 4000 remain after trimming. The end is then
  // reported by a read that returns no frames.
  EXPECT_EQ((*ed)->Read(buf).N, 4000);
  auto end = (*ed)->Read(buf);
  EXPECT_EQ(end.N, 0);
  EXPECT_TRUE(codec::IsEnd(end.Err));
  std::vector<float> seven(7);
  EXPECT_EQ((*ed)->Read(seven).Err.Text(), "edited audio destination must contain complete frames");
  EXPECT_TRUE((*ed)->SeekFrame(4000).has_value());
  EXPECT_EQ((*ed)->SeekFrame(4001).error().Text(), "edited audio seek 4001 is outside [0,4000]");
  EXPECT_TRUE((*ed)->Close().has_value());
  EXPECT_TRUE((*ed)->Close().has_value());
  // The decoder belongs to ed by now, so raw can be read only while ed keeps it alive.
  EXPECT_TRUE(raw->closed);
  EXPECT_EQ((*ed)->Read(buf).Err.Text(), "edited audio decoder is closed");

  Document wide = docFor(20000, 2);
  auto big = codecsource::EditedDecoder::New(&ctx, std::make_unique<memDecoder>(std::vector<float>(40000), 2, 20000), wide);
  // A single read delivers at most 4096 frames even though the buffer could take 5000, so callers
  // have to loop.
  EXPECT_EQ((*big)->Read(buf).N, 4096);
  Document mismatch = docFor(20001, 2);
  EXPECT_EQ(codecsource::EditedDecoder::New(&ctx, std::make_unique<memDecoder>(std::vector<float>(4), 2, 20000), mismatch)
                .error()
                .Text(),
            "edited audio source layout does not match the document");
}

}  // namespace
}  // namespace vorn::audio::edit
