/*
 * Pins the soft clipper's knee, the two pan laws and the resampler's lengths and interpolated
 * values with small hand-checked inputs.
 */
#include "vorn/audio/dsp/dsp.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::audio::dsp {
namespace {

TEST(Dsp, SoftClipKnee) {
  EXPECT_EQ(SoftClip(0.5f), 0.5f);
  EXPECT_EQ(SoftClip(-0.5f), -0.5f);
  // The excess over 0.5 is 0.25, and its cube is 0.015625.
  EXPECT_FLOAT_EQ(SoftClip(0.75f), 0.5f + 0.25f - 0.5925926f * 0.015625f);
  EXPECT_EQ(SoftClip(1.25f), 1.0f);
  EXPECT_EQ(SoftClip(-7.0f), -1.0f);
  EXPECT_EQ(SoftClip(NAN), 1.0f);
  EXPECT_NEAR(SoftClip(1.2499f), 1.0f, 1e-6);
}

TEST(Dsp, PanLaws) {
  auto [ml, mr] = Pan(1, 0);
  EXPECT_NEAR(ml, 0.7071f, 1e-4);
  EXPECT_NEAR(mr, 0.7071f, 1e-4);
  auto [sl, sr] = Pan(2, -1);
  EXPECT_EQ(sl, 1.0f);
  EXPECT_EQ(sr, 0.0f);
  // A pan of 5 is clamped to 1 first.
  auto [cl, cr] = Pan(2, 5);
  EXPECT_EQ(cl, 0.0f);
  EXPECT_EQ(cr, 1.0f);
}

TEST(Dsp, ResampleLengthsAndIdentity) {
  std::vector<float> ten(10);
  for (int i = 0; i < 10; ++i) ten[i] = float(i);
  EXPECT_EQ(Resample(ten, 1, 48000, 24000).size(), 5u);
  auto same = Resample(ten, 1, 44100, 44100);
  EXPECT_EQ(same, ten);
  auto up = Resample(ten, 1, 1, 2);
  ASSERT_EQ(up.size(), 20u);
  // Output 2 sits at source position 2 * 1 / 2 = 1, exactly on a sample; output 3 at 1.5, halfway
  // up the ramp.
  EXPECT_FLOAT_EQ(up[2], 1.0f);
  EXPECT_FLOAT_EQ(up[3], 1.5f);
}

}  // namespace
}  // namespace vorn::audio::dsp
