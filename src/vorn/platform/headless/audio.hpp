// The headless platform's audio output: a device queue without a device. It accepts
// every written frame and consumes queued frames at the sample rate on the platform's
// time base (stepped by the frame time, or real time), so an audio pump that keeps the
// queue filled runs at its usual pace. A sink may receive every sample written; Stall
// stops consumption as a starved device would.
//
// Every method but Spec holds the lock for its whole work, the sink call included, so a
// sink must not call back into the same output.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "vorn/platform/platform.hpp"

namespace vorn::platform::headless {

class Audio final : public AudioOutput {
 public:
  using Sink = std::function<void(std::span<const float> samples)>;
  using TimeSource = std::function<double()>;

  // frameTime > 0: each advance consumes that much play time; otherwise the time source
  // is read. The audio format is used as given (the caller fills defaults).
  Audio(AudioSpec spec, double frameTime, TimeSource now);

  void Close() override;
  void Pause(bool paused) override;
  int64_t Queued() override;
  AudioSpec Spec() const override { return spec_; }
  int64_t Write(std::span<const float> samples) override;

  int64_t Written();
  int64_t Consumed();
  void SetSink(Sink s);
  void Stall(bool stalled);

  // Once per platform poll.
  void advance();

 private:
  void consume(double dt);
  void tickClock();

  std::mutex mu_;
  const AudioSpec spec_;
  const double frameTime_;
  const TimeSource now_;
  double last_ = 0;
  bool started_ = false;
  double carry_ = 0;
  int64_t queued_ = 0;
  int64_t written_ = 0;
  int64_t consumed_ = 0;
  bool paused_ = false;
  bool stalled_ = false;
  bool closed_ = false;
  Sink sink_;
};

}  // namespace vorn::platform::headless
