// Services that read a source sound through a frame reader: the waveform peak pyramid,
// the render window (a span with an edit document applied) and the signal analysis.
// Each takes a cancellation context, tests it between steps and returns its error.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vorn/audio/edit/context.hpp"
#include "vorn/audio/edit/document.hpp"

namespace vorn::audio::edit {

// Random access to the frames of a source.
class Reader {
 public:
  virtual ~Reader() = default;
  // Exactly count interleaved frames from start, or an error.
  virtual core::errs::Result<std::vector<float>> ReadFrames(Context* ctx, int64_t start, int64_t count) = 0;
};

struct Peak {
  float Min = 0;
  float Max = 0;
  float RMS = 0;
  uint32_t Clipped = 0;
  int64_t Frames = 0;  // 0: an empty bucket
  friend bool operator==(const Peak&, const Peak&) = default;
};

struct Level {
  int64_t FramesPerBucket = 0;
  std::vector<Peak> Samples;  // bucket b of channel c at b * channels + c
};

struct Pyramid {
  int64_t Channels = 0;
  int64_t TotalFrames = 0;
  std::vector<Level> Levels;

  struct View {
    int64_t FramesPerBucket = 0;
    const std::vector<Peak>* Samples = nullptr;
    int64_t FirstBucket = 0;
    int64_t EndBucket = 0;
  };
  // The level and buckets to draw source frames [start, end) on columns pixels.
  core::errs::Result<View> Visible(int64_t start, int64_t end, int64_t columns) const;
};

core::errs::Result<Pyramid> BuildPyramid(Context* ctx, Reader* reader, int64_t totalFrames, int64_t channels,
                                         int64_t framesPerBucket);

// Edited frames [start, end), each sample limited to [-1, 1].
core::errs::Result<std::vector<float>> RenderWindow(Context* ctx, Reader* reader, int64_t start, int64_t end,
                                                    int64_t maxFrames, const Document& doc);

struct ChannelAnalysis {
  double Peak = 0;
  double RMS = 0;
  int64_t ClippedFrames = 0;
};

struct SignalAnalysis {
  int64_t Frames = 0;
  std::vector<ChannelAnalysis> Channels;
};

core::errs::Result<SignalAnalysis> Analyze(Context* ctx, Reader* reader, int64_t start, int64_t end,
                                           const Document& doc);

}  // namespace vorn::audio::edit
