// The audio pump: moves mixed blocks from a Mixer into an audio output, keeping a target
// number of blocks queued, timing each Mix and counting underruns; while the output is
// silent it advances the mixer by wall-clock time instead. It runs its own task on a
// ticker (Start/Stop), or its owner calls Fill once per frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "vorn/audio/mix/mixer.hpp"

namespace vorn::platform {
class AudioOutput;
}

namespace vorn::audio::pump {

struct Config {
  int64_t SampleRate = 0;  // 0 or less: the mixer's rate
  int64_t Channels = 0;    // 0 or less: 2
  int64_t Block = 0;       // frames per write; 0 or less: 512
  int64_t Target = 0;      // blocks kept queued; 0 or less: 3
};

// What the pump needs of an output; it must take interleaved stereo.
class Output {
 public:
  virtual ~Output() = default;
  virtual void Close() = 0;
  virtual int64_t Queued() = 0;
  virtual int64_t Write(std::span<const float> samples) = 0;
};

// Optional capabilities of an output.
class MutedOutput {
 public:
  virtual ~MutedOutput() = default;
  virtual bool Muted() = 0;
};
class RunningOutput {
 public:
  virtual ~RunningOutput() = default;
  virtual bool Running() = 0;
};
class PrimedOutput {
 public:
  virtual ~PrimedOutput() = default;
  virtual void BeginAudioPrime(int64_t frames) = 0;
  virtual void EndAudioPrime() = 0;
};

// The platform layer's audio output (SDL or headless) as a pump output. It offers none of
// the optional capabilities.
std::shared_ptr<Output> PlatformOutput(std::shared_ptr<platform::AudioOutput> out);

struct Stats {
  uint64_t Underruns = 0;
  uint64_t Dropped = 0;
  uint64_t Blocks = 0;
  int64_t MixMax = 0;  // nanoseconds
  int64_t MixAvg = 0;
  int64_t Voices = 0;
};

class Pump {
 public:
  explicit Pump(mix::Mixer& m) : m_(m) {}
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;
  ~Pump() { Stop(); }

  // While the task is not running.
  void SetOutput(std::shared_ptr<Output> out, Config cfg);
  void SetTarget(int64_t blocks) {
    if (blocks > 0) cfg_.Target = blocks;
  }
  int64_t Fill();
  pump::Stats Stats();
  void Start();
  void Stop();
  void Close();
  bool Running() const { return stop_ != nullptr; }
  const Config& Cfg() const { return cfg_; }
  // The task's tick period while the output plays.
  std::chrono::nanoseconds Period() const;

 private:
  bool silent();
  void skip();
  void run(mix::Signal* stop);

  mix::Mixer& m_;
  std::chrono::steady_clock::time_point quiet_{};
  double frac_ = 0;
  std::shared_ptr<Output> out_;
  MutedOutput* muted_ = nullptr;
  RunningOutput* running_ = nullptr;
  PrimedOutput* primer_ = nullptr;
  Config cfg_;
  std::vector<float> buf_;
  std::mutex mu_;
  pump::Stats st_;
  std::chrono::nanoseconds total_{0};
  bool primed_ = false;
  std::unique_ptr<mix::Signal> stop_;
  std::thread task_;
};

}  // namespace vorn::audio::pump
