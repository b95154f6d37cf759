// The source analysis of a selection in the clip document: exact per-channel peak, RMS and
// full-scale counts for WAV and Ogg fixtures built from known samples, a selection change
// that makes the job stale, a second start that waits for the first, the precondition
// error, a source changed on disk and the document's close.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "vorn/modules/audio/editor/rig_test.hpp"

namespace vorn::modules::audio::editor {
namespace {

using audedtest::Rig;
namespace testfix = vorn::audio::testfix;

// A 16-bit PCM WAV file of the samples as they are.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples, int channels, int rate) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  testfix::putU32(b, 16);
  testfix::putU16(b, 1);
  testfix::putU16(b, uint32_t(channels));
  testfix::putU32(b, uint32_t(rate));
  testfix::putU32(b, uint32_t(rate * channels * 2));
  testfix::putU16(b, uint32_t(channels * 2));
  testfix::putU16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  testfix::putU32(b, uint32_t(samples.size() * 2));
  for (int16_t s : samples) testfix::putU16(b, uint16_t(s));
  const uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

class SourceAnalysis : public Rig {
 protected:
  void open(const AssetID& id) {
    peaks.mono.assign(256, 0.5f);
    frame(id, true);
    frame(id, true);
    ASSERT_TRUE(main.view.wholeSelect || main.view.windowed);
  }
  void select(int64_t s, int64_t e) {
    main.clip.selectAnchor = s;
    main.clip.selectEnd = e;
    frame(main.view.id, true);
  }
  bool answered() {
    auto box = main.analysis.result;
    if (!box) return true;
    std::lock_guard lk(box->mu);
    return box->value.has_value();
  }
  // Frames until no task is left running (a waiting request launches behind the first).
  void settle(const AssetID& id) {
    for (int i = 0; i < 2000 && main.analysis.result; ++i) {
      if (!answered()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame(id, true);
    }
    frame(id, true);
  }
};

TEST_F(SourceAnalysis, AWavSelectionGivesItsExactFigures) {
  // Left repeats 0.5, -0.5, -1.0 (full scale), 0.5; right is 0.25 throughout.
  std::vector<int16_t> s;
  for (int i = 0; i < 12000; ++i) {
    static constexpr int16_t left[4] = {16384, -16384, -32768, 16384};
    s.push_back(left[i % 4]);
    s.push_back(8192);
  }
  const AssetID id = addSound("assets/levels.wav", pcm16(s, 2, 48000));
  open(id);
  select(4000, 400);  // anchor after end: the range is 400 .. 4000
  clickText("Analyze source selection", id, true);
  EXPECT_NE(main.analysis.running, nullptr);
  settle(id);
  ASSERT_TRUE(main.analysis.ready) << (notices().empty() ? "" : notices().back());
  const auto& v = *main.analysis.ready->value;
  EXPECT_EQ(v.Frames, 3600);
  ASSERT_EQ(v.Channels.size(), 2u);
  EXPECT_DOUBLE_EQ(v.Channels[0].Peak, 1.0);
  EXPECT_NEAR(v.Channels[0].RMS, std::sqrt(0.4375), 1e-12);
  EXPECT_EQ(v.Channels[0].ClippedFrames, 900);
  EXPECT_DOUBLE_EQ(v.Channels[1].Peak, 0.25);
  EXPECT_NEAR(v.Channels[1].RMS, 0.25, 1e-12);
  EXPECT_EQ(v.Channels[1].ClippedFrames, 0);
  EXPECT_TRUE(textPos("Channel 1: peak 1, RMS 0.6614, full-scale frames 900"));
  EXPECT_TRUE(textPos("Channel 2: peak 0.25, RMS 0.25, full-scale frames 0"));
  // Editing the metadata text drops the shown result.
  editElsewhere(id, [](ImportSettings& st) { st.Set("gain", format::vntext::Float64(0.5)); });
  frame(id, true);
  EXPECT_FALSE(main.analysis.ready);
}

TEST_F(SourceAnalysis, AnOggSelectionMatchesTheReferenceDecode) {
  testfix::TempDir tmp;
  const auto ogg = testfix::Oggenc(tmp, testfix::Wav16(testfix::Material(48000, 2, 48000), 2, 48000), "4");
  if (ogg.empty()) GTEST_SKIP() << "oggenc is not available";
  const AssetID id = addSound("assets/tone.ogg", ogg);
  open(id);
  ASSERT_EQ(main.view.channels, 2);
  const int64_t s0 = 1000, s1 = 30000;
  select(s0, s1);
  clickText("Analyze source selection", id, true);
  settle(id);
  ASSERT_TRUE(main.analysis.ready) << (notices().empty() ? "" : notices().back());
  const testfix::RefDecode ref = testfix::ReferenceDecode((root / "assets/tone.ogg").string());
  ASSERT_GE(ref.Total, s1);
  const auto& v = *main.analysis.ready->value;
  for (int c = 0; c < 2; ++c) {
    double peak = 0, sum = 0;
    int64_t full = 0;
    for (int64_t f = s0; f < s1; ++f) {
      const double x = ref.PCM[size_t(f * 2 + c)];
      peak = std::max(peak, std::fabs(x));
      sum += x * x;
      full += std::fabs(x) >= 1.0;
    }
    EXPECT_NEAR(v.Channels[size_t(c)].Peak, peak, 1e-6) << c;
    EXPECT_NEAR(v.Channels[size_t(c)].RMS, std::sqrt(sum / double(s1 - s0)), 1e-6) << c;
    EXPECT_EQ(v.Channels[size_t(c)].ClippedFrames, full) << c;
  }
}

TEST_F(SourceAnalysis, ASelectionChangeMakesTheJobStaleAndASecondStartWaits) {
  const AssetID a = ids["assets/a.wav"];
  open(a);
  select(0, 24000);
  ASSERT_TRUE(main.startSourceAnalysis(ed, main.view));
  auto first = main.analysis.running;
  ASSERT_TRUE(main.startSourceAnalysis(ed, main.view));
  EXPECT_TRUE(first->cancel.stop_requested());
  ASSERT_NE(main.analysis.waiting, nullptr);
  settle(a);
  ASSERT_TRUE(main.analysis.ready) << (notices().empty() ? "" : notices().back());
  EXPECT_EQ(main.analysis.ready->value->Frames, 24000);

  ASSERT_TRUE(main.startSourceAnalysis(ed, main.view));
  select(0, 12000);
  frame(a, true);
  EXPECT_EQ(main.analysis.pending(), nullptr);
  EXPECT_TRUE(textPos("Analyze source selection"));
  settle(a);
  EXPECT_FALSE(main.analysis.ready);
  EXPECT_TRUE(notices().empty()) << notices().back();

  // Closing the document cancels its pending job.
  ASSERT_TRUE(main.startSourceAnalysis(ed, main.view));
  main.closeSourceAnalysis(&*docs, doc(a)->ID);
  EXPECT_EQ(main.analysis.pending(), nullptr);
}

TEST_F(SourceAnalysis, PreconditionsAndAChangedSourceAreReported) {
  const AssetID a = ids["assets/a.wav"];
  open(a);
  select(100, 100);  // no frames: no button, and start refuses
  frame(a, true);
  EXPECT_FALSE(textPos("Analyze source selection"));
  EXPECT_EQ(main.startSourceAnalysis(ed, main.view).error().Text(),
            "Analysis requires a selected WAV or OGG source of at most 64 MiB.");
  // A source changed on disk after loading fails the verification.
  select(0, 48000);
  put("assets/a.wav", audedtest::sineWav(48000, 1, 48000, 0.25f));
  ASSERT_TRUE(main.startSourceAnalysis(ed, main.view));
  settle(a);
  EXPECT_FALSE(main.analysis.ready);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back().rfind("Source analysis failed: ", 0), 0u) << notices().back();
}

}  // namespace
}  // namespace vorn::modules::audio::editor
