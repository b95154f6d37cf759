/*
 * Models a sound device as counters: written frames join a queue, and passing time takes them off
 * at the sample rate. With a fixed frame time only advance consumes; otherwise advance and Queued
 * both read the clock, so the count is current between polls. consume and tickClock expect the
 * caller to hold the lock.
 */
#include "vorn/platform/headless/audio.hpp"

#include <cmath>

#include "vorn/core/strs/strs.hpp"

namespace vorn::platform::headless {

Audio::Audio(AudioSpec spec, double frameTime, TimeSource now)
    : spec_(spec), frameTime_(frameTime), now_(std::move(now)) {}

void Audio::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  queued_ = 0;
}

void Audio::Pause(bool paused) {
  std::lock_guard lk(mu_);
  paused_ = paused;
}

int64_t Audio::Queued() {
  std::lock_guard lk(mu_);
  if (frameTime_ <= 0) tickClock();
  return queued_;
}

int64_t Audio::Write(std::span<const float> samples) {
  std::lock_guard lk(mu_);
  if (closed_ || spec_.Channels <= 0) return 0;
  // An incomplete last frame is dropped: 5 stereo samples count as 2 frames, and the sink gets 4
  // samples.
  const int64_t frames = int64_t(samples.size()) / spec_.Channels;
  queued_ += frames;
  written_ += frames;
  if (sink_) sink_(samples.first(size_t(frames * spec_.Channels)));
  return frames;
}

int64_t Audio::Written() {
  std::lock_guard lk(mu_);
  return written_;
}

int64_t Audio::Consumed() {
  std::lock_guard lk(mu_);
  return consumed_;
}

void Audio::SetSink(Sink s) {
  std::lock_guard lk(mu_);
  sink_ = std::move(s);
}

void Audio::Stall(bool stalled) {
  std::lock_guard lk(mu_);
  stalled_ = stalled;
}

void Audio::advance() {
  std::lock_guard lk(mu_);
  if (frameTime_ > 0) {
    consume(frameTime_);
  } else {
    tickClock();
  }
}

void Audio::consume(double dt) {
  if (paused_ || stalled_ || closed_ || !(dt > 0)) return;
  const double x = dt * double(spec_.SampleRate) + carry_;
  const double whole = std::floor(x);
  // The fraction carries over: 1/64 s at 44100 Hz is 689.0625 frames, so 689 now and 0.0625 later.
  carry_ = x - whole;
  int64_t n = core::strs::SatCast<int64_t>(whole);
  // Time for which nothing was queued is lost, as in an underrun; the fraction stays.
  if (n > queued_) n = queued_;
  queued_ -= n;
  consumed_ += n;
}

void Audio::tickClock() {
  const double t = now_ ? now_() : 0;
  // The first reading only sets the starting point.
  if (started_) consume(t - last_);
  started_ = true;
  // Time spent paused, stalled or closed is never consumed later.
  last_ = t;
}

}  // namespace vorn::platform::headless
