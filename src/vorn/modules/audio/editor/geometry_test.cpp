// The clip editor's arithmetic: settings merging and equality, the loop shown, the page's
// waveform height, window zoom and pan, pointer frames, selection and bar rectangles, the
// ruler's ticks and labels, resampled frames and the stale-source translation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/audio/editor/parts.hpp"

namespace vorn::modules::audio::editor {
namespace {

namespace vt = vorn::format::vntext;
using PairI = std::pair<int64_t, int64_t>;
using PairB = std::pair<int64_t, bool>;

ImportSettings settingsOf(std::initializer_list<std::pair<std::string_view, vt::Value>> kv) {
  ImportSettings s;
  for (const auto& [k, v] : kv) s.Set(k, v);
  return s;
}

// The merge is three-way: keys that differ between before and after are the edit, and current is
// what is stored now. Each edited key must still hold its before value in current.
TEST(ClipSettings, MergeFoldsOnlyTheChangedKeysAndRefusesKeysChangedElsewhere) {
  const ImportSettings before = settingsOf({{"gain", vt::Float64(1)}, {"bus", vt::Ident("sfx")}});
  // Another view changed the bus meanwhile; the gain edit still lands and keeps it.
  ImportSettings current = settingsOf({{"gain", vt::Float64(1)}, {"bus", vt::Ident("music")}, {"other", vt::Int(3)}});
  ImportSettings after = before.Clone();
  after.Set("gain", vt::Float64(2.5));
  auto ok = mergeClipSettings(current, before, after);
  ASSERT_TRUE(ok) << ok.error().Text();
  // The value inside the result says whether current was changed, separately from whether the
  // merge was allowed.
  EXPECT_TRUE(*ok);
  EXPECT_EQ(current.Float("gain", 0), 2.5);
  EXPECT_EQ(current.String("bus", ""), "music");
  EXPECT_EQ(current.Int("other", 0), 3);

  // The gain itself changed elsewhere: refused, nothing folded.
  ImportSettings changed = settingsOf({{"gain", vt::Float64(3)}});
  // The edit takes gain from 1 to 2.5, but 3 is stored, which no longer matches the 1 the edit
  // started from. Folding it in would silently overwrite the other view's value.
  auto refused = mergeClipSettings(changed, before, after);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "This audio setting changed in another view. Review it before editing again.");
  EXPECT_EQ(changed.Float("gain", 0), 3);

  // A loop edit refuses a loop half changed elsewhere although that half is not edited.
  const ImportSettings loopBefore = settingsOf({{"loopStart", vt::Int(10)}, {"loopEnd", vt::Int(100)}});
  ImportSettings loopAfter = loopBefore.Clone();
  loopAfter.Set("loopStart", vt::Int(20));
  // Only the start is edited, 10 to 20, while the end moved from 100 to 90. Accepting it would
  // store 20 to 90, a loop that neither view chose, so the two halves are checked as a pair.
  ImportSettings endMoved = settingsOf({{"loopStart", vt::Int(10)}, {"loopEnd", vt::Int(90)}});
  EXPECT_FALSE(mergeClipSettings(endMoved, loopBefore, loopAfter));

  // A key absent from after is removed; equal before and after change nothing.
  ImportSettings cur2 = before.Clone();
  ImportSettings noBus = before.Clone();
  noBus.Delete("bus");
  ASSERT_TRUE(mergeClipSettings(cur2, before, noBus));
  EXPECT_FALSE(cur2.Has("bus"));
  // The first argument is modified in place, so clones stand for before and after. Success holding
  // false means there is nothing to write.
  auto same = mergeClipSettings(cur2, cur2.Clone(), cur2.Clone());
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
}

// Presence is passed apart from the value, with a null pointer for an absent one, so a missing key
// is told from a stored one.
TEST(ClipSettings, EqualityOfStoredValues) {
  struct row {
    const char* what;
    std::optional<vt::Value> a, b;
    bool equal;
  };
  // Two to the power 54 is exact as a double, so this row's two numbers are truly equal. They
  // still compare as different, because above 2^53 neighbouring integers share one double and
  // equality there proves nothing.
  const double big = std::ldexp(1.0, 54);
  const std::vector<row> rows = {
      {"both absent", std::nullopt, std::nullopt, true},
      {"one absent", vt::Int(1), std::nullopt, false},
      {"integer equals float", vt::Int(3), vt::Float64(3.0), true},
      {"float equals integer", vt::Float64(3.0), vt::Int(3), true},
      {"integer beyond 2^53", vt::Int(int64_t(1) << 54), vt::Float64(big), false},
      {"floats numerically", vt::Float32(0.5f), vt::Float64(0.5), true},
      {"identifier and string differ", vt::Ident("on"), vt::String("on"), false},
      {"identifiers", vt::Ident("sfx"), vt::Ident("sfx"), true},
  };
  for (const row& r : rows)
    EXPECT_EQ(equalClipSetting(r.a.has_value(), r.a ? &*r.a : nullptr, r.b.has_value(), r.b ? &*r.b : nullptr),
              r.equal)
        << r.what;
}

// Each loop half comes from the settings if usable, otherwise from the artifact. The pair must
// then satisfy start < end <= frames, or the whole sound is shown. With -5 stored and an artifact
// loop of 200 to 800, the start falls back to 200 and the end is 800.
TEST(ClipSettings, LoopShownAndStoredValuesAsRead) {
  struct row {
    const char* what;
    ImportSettings s;
    int64_t artStart, artEnd;
    std::pair<int64_t, int64_t> want;
  };
  const std::vector<row> rows = {
      {"nothing stored, no artifact loop: the whole sound", {}, 0, 0, {0, 1000}},
      {"the artifact's loop", {}, 100, 900, {100, 900}},
      {"start not below end: the whole sound", settingsOf({{"loopStart", vt::Int(100)}, {"loopEnd", vt::Int(100)}}), 0,
       0, {0, 1000}},
      {"floats truncated", settingsOf({{"loopStart", vt::Float64(10.9)}, {"loopEnd", vt::Float64(500.5)}}), 0, 0,
       {10, 500}},
      {"negative counts as absent", settingsOf({{"loopStart", vt::Int(-5)}}), 200, 800, {200, 800}},
      {"end beyond the sound: the whole sound", settingsOf({{"loopEnd", vt::Int(1001)}}), 0, 0, {0, 1000}},
  };
  for (const row& r : rows) {
    clipView v;
    v.frames = 1000;
    v.loopStart = r.artStart;
    v.loopEnd = r.artEnd;
    v.settings = r.s;
    EXPECT_EQ(loopOf(v), r.want) << r.what;
  }
  // Booleans map to on and off, strings pass through even when unknown, and another type such as
  // an integer reads as auto.
  EXPECT_EQ(streamText(settingsOf({{"stream", vt::Bool(true)}})), "on");
  EXPECT_EQ(streamText(settingsOf({{"stream", vt::Bool(false)}})), "off");
  EXPECT_EQ(streamText(settingsOf({{"stream", vt::String("yes")}})), "yes");
  EXPECT_EQ(streamText(settingsOf({{"stream", vt::Int(1)}})), "auto");
  // Empty settings give the defaults: unity gain and the sfx bus.
  EXPECT_EQ(gainOf({}), 1);
  EXPECT_EQ(busText({}), "sfx");
}

// The height is what remains after the rows below the waveform, each rowH + spacing high, held
// between 72 and 260. At width 200, 20 rows of 24 leave 600 - 480 = 120. With 300 available the
// remainder is negative, so the floor applies, as it does for unusable input.
TEST(ClipSettings, DocumentWaveformHeight) {
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    float avail, width, rowH, spacing, want;
  };
  for (const row& r : std::vector<row>{
           {600, 400, 20, 4, 240},    // 600 - 15 × 24
           {600, 200, 20, 4, 120},    // narrower than 220: 20 rows
           {2000, 400, 20, 4, 260},   // capped
           {300, 400, 20, 4, 72},     // floor
           {inf, 400, 20, 4, 72},     // not finite
           {600, 400, 0, 4, 72},      // no row height
           {600, 400, 20, -1, 72},    // negative spacing
           {0, 400, 20, 4, 72},       // no room
       })
    EXPECT_EQ(clipDocumentWaveHeight(r.avail, r.width, r.rowH, r.spacing), r.want)
        << r.avail << " " << r.width << " " << r.rowH << " " << r.spacing;
}

// Zoom keeps the centre and pan keeps the width. Zooming into 0 to 1000 would give 500 frames,
// which is raised to 512 around the centre 500: 244 to 756. Panning 99400 to 99912 right by 256
// would pass the end, so the start stops at 100000 - 512 = 99488.
TEST(WaveWindow, ZoomAndPan) {
  using W = std::pair<int64_t, int64_t>;
  struct row {
    const char* what;
    int64_t start, end, frames;
    int action;
    W want;
  };
  const std::vector<row> rows = {
      {"a short sound stays whole", 0, 0, 300, waveZoomIn, {0, 300}},
      {"zoom in never below 512 frames", 0, 1000, 100000, waveZoomIn, {244, 756}},
      {"zoom in halves", 0, 100000, 100000, waveZoomIn, {25000, 75000}},
      {"zoom out doubles", 40000, 60000, 100000, waveZoomOut, {30000, 70000}},
      {"zoom out to the whole sound", 10000, 70000, 100000, waveZoomOut, {0, 100000}},
      {"pan left at the start", 0, 512, 100000, wavePanLeft, {0, 512}},
      {"pan right at the end", 99488, 100000, 100000, wavePanRight, {99488, 100000}},
      {"pan by half a window", 1000, 1512, 100000, wavePanRight, {1256, 1768}},
      {"pan near the end by half a window", 99000, 99512, 100000, wavePanRight, {99256, 99768}},
      {"pan by less where the sound ends", 99400, 99912, 100000, wavePanRight, {99488, 100000}},
      {"an invalid window is the whole sound", 500, 400, 1000, 99, {0, 1000}},
      {"no frames", 0, 10, 0, waveZoomIn, {0, 0}},
  };
  for (const row& r : rows) EXPECT_EQ(adjustAudioWave(r.start, r.end, r.frames, r.action), r.want) << r.what;
}

// Pointer positions outside the box clamp to the window's ends, so a drag that leaves the waveform
// still yields a frame. The flag is false only when no frame can be computed.
TEST(WaveWindow, PointerFramesAndRectangles) {
  EXPECT_EQ(audioWaveFrame(0, 1000, 50, 0, 100), PairB(500, true));
  EXPECT_EQ(audioWaveFrame(0, 1000, -5, 0, 100), PairB(0, true));
  EXPECT_EQ(audioWaveFrame(0, 1000, 500, 0, 100), PairB(1000, true));
  EXPECT_EQ(audioWaveFrame(100, 103, 50, 0, 100).first, 102);  // 101.5 rounds away from zero
  // An empty window, a pointer that is not a number and a window end above 2^53, where doubles
  // skip integers, are all refused.
  EXPECT_FALSE(audioWaveFrame(5, 5, 1, 0, 100).second);
  EXPECT_FALSE(audioWaveFrame(0, 100, std::nanf(""), 0, 100).second);
  EXPECT_FALSE(audioWaveFrame(0, (int64_t(1) << 53) + 1, 1, 0, 100).second);

  // The selection 50 to 150 is first cut to the window 100 to 200, leaving 100 to 150. That is the
  // left half of a box 100 wide at x 10.
  auto [ok, r] = audioWaveSelectionRect(100, 200, 50, 150, 10, 20, 100, 40);
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(r.X, 10);
  EXPECT_FLOAT_EQ(r.W, 50);
  EXPECT_FALSE(audioWaveSelectionRect(100, 200, 250, 300, 10, 20, 100, 40).first);  // outside the window
  EXPECT_FALSE(audioWaveSelectionRect(100, 200, 150, 150, 10, 20, 100, 40).first);  // empty

  // Four bars share a width of 10, so bar 3 starts at 3 × 2.5 = 7.5. Channel 1 takes the lower
  // half of the height 40, centred on 30, and the peak 2 is limited to 1.
  auto [bar, br] = stereoWaveRect(4, 3, 1, 0, 0, 10, 40, 2);
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(br.X, 7.5f);
  EXPECT_FLOAT_EQ(br.W, 2.5f);
  EXPECT_FLOAT_EQ(br.H, 14);  // (10 - 3) × 1, both halves
  EXPECT_FLOAT_EQ(br.Y + br.H / 2, 30);
  // Bar 4 of 4 and channel 2 are one past their ranges, and a peak that is not a number has no
  // height.
  EXPECT_FALSE(stereoWaveRect(4, 4, 0, 0, 0, 10, 40, 1).first);
  EXPECT_FALSE(stereoWaveRect(4, 0, 2, 0, 0, 10, 40, 1).first);
  EXPECT_FALSE(stereoWaveRect(4, 0, 0, 0, 0, 10, 40, std::nanf("")).first);
}

TEST(WaveRuler, TicksStepsAndLabels) {
  // The blocks reuse this array, so only the first n entries belong to the latest call; later ones
  // may be left from an earlier block.
  std::array<rulerTick, kMaxRulerTicks> t{};
  {
    // Ten seconds on 600 pixels is 60 pixels per second, so a 2 s step puts ticks 120 pixels
    // apart. Both ends get one: 0, 2, 4, 6, 8 and 10.
    auto [n, step] = audioRulerTicks(0, 480000, 48000, 600, t);
    EXPECT_EQ(step, 2);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < n; ++i) EXPECT_EQ(audioRulerLabel(t[size_t(i)].time, step), std::to_string(2 * i) + " s");
    EXPECT_DOUBLE_EQ(t[5].x, 600);
  }
  {
    // Five times the width allows a finer step: 0.5 s is 150 pixels here, giving 20 intervals and
    // 21 ticks.
    auto [n, step] = audioRulerTicks(0, 480000, 48000, 3000, t);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(n, 21);
    EXPECT_EQ(audioRulerLabel(t[1].time, step), "0.5 s");
  }
  {
    // Ten frames last about 227 microseconds, so ticks fall at 0, 50, 100, 150 and 200. The label
    // needs five decimals to tell them apart.
    auto [n, step] = audioRulerTicks(0, 10, 44100, 800, t);
    EXPECT_DOUBLE_EQ(step, 5e-5);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(audioRulerLabel(t[1].time, step), "0.00005 s");
  }
  {
    // 3360 / 48000 / 0.01 is 7.000000000000001 steps: the first tick is on the left edge.
    auto [n, step] = audioRulerTicks(3360, 3360 + 4800, 48000, 800, t);
    ASSERT_GT(n, 0);
    EXPECT_DOUBLE_EQ(step, 0.01);
    // Rounding the step count straight up would give 8 and start the ruler at 0.08 s, 80 pixels
    // in. The tolerances only absorb floating-point error.
    EXPECT_NEAR(t[0].x, 0, 1e-6);
    EXPECT_NEAR(t[0].time, 0.07, 1e-12);
  }
  // An empty window, a zero rate and a width that is not a number yield no ticks.
  EXPECT_EQ(audioRulerTicks(10, 10, 48000, 600, t).first, 0);
  EXPECT_EQ(audioRulerTicks(0, 10, 0, 600, t).first, 0);
  EXPECT_EQ(audioRulerTicks(0, 10, 48000, std::nan(""), t).first, 0);
  // The decimals follow the step, not the time: the same 1 s gains digits as the step gets finer,
  // so neighbouring labels stay distinct.
  for (auto [step, want] : std::vector<std::pair<double, std::string>>{
           {0.5, "1.0 s"}, {0.2, "1.0 s"}, {0.05, "1.00 s"}, {0.002, "1.000 s"}, {5, "1 s"}})
    EXPECT_EQ(audioRulerLabel(1, step), want) << step;
}

// The arguments are frame, source rate and target rate. One frame from 3 to 2 is 0.67 and gives 1,
// from 4 to 2 is exactly 0.5 and also gives 1, and from 5 to 2 is 0.4 and gives 0.
TEST(WaveRuler, ResampledFramesRoundHalfUpWithoutOverflow) {
  using R = std::pair<int64_t, bool>;
  const int64_t top = int64_t(1) << 53;
  EXPECT_EQ(audioResampledFrame(1, 3, 2), R(1, true));
  EXPECT_EQ(audioResampledFrame(1, 4, 2), R(1, true));
  EXPECT_EQ(audioResampledFrame(1, 5, 2), R(0, true));
  // A long sound at a high rate: the product passes 64 bits, the quotient fits.
  EXPECT_EQ(audioResampledFrame(top - 1, 384000, 192000), R(top / 2, true));
  // The input is at the limit, but doubling the rate would give 2^54, so the result is checked
  // too.
  EXPECT_EQ(audioResampledFrame(top, 192000, 384000).second, false);  // beyond 2^53
  EXPECT_EQ(audioResampledFrame(-1, 48000, 44100).second, false);
  EXPECT_EQ(audioResampledFrame(1, 0, 44100).second, false);
}

// The stale-source error is recognised on its own and as the cause inside another error. The
// translation then replaces the whole text, so the outer "seek: outer" is gone.
TEST(WaveRuler, OnlyTheStaleSourceErrorIsTranslated) {
  const auto stale = errs::Plain(std::string(kStalePreviewSource));
  EXPECT_EQ(localizeAudioSeekError(stale).Text(), "The preview source is different or cannot be verified.");
  EXPECT_EQ(localizeAudioSeekError(errs::Plain("seek: outer", stale)).Text(),
            "The preview source is different or cannot be verified.");
  EXPECT_EQ(localizeAudioSeekError(errs::Plain("queue full")).Text(), "queue full");
  // An empty error means no failure and must stay empty, or a successful seek would be reported as
  // failed.
  EXPECT_FALSE(localizeAudioSeekError(errs::Error{}));
}

}  // namespace
}  // namespace vorn::modules::audio::editor
