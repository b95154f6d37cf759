// The game clock of a world, which turns the real time of each frame into a plan of
// fixed simulation steps and a variable-rate update, with time scale, pause and single
// stepping; and a plain wall clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "vorn/core/rewind/rewind.hpp"

namespace vorn::core::clock {

struct Config {
  double FixedDelta;    // one fixed step in seconds; default 1/60
  double MaxFrameDelta; // the longest real frame time taken into account; default 0.1
  int64_t MaxFixedSteps;// the most fixed steps in one frame; default 4

  // A copy with every field that is 0 or less replaced by its default.
  Config WithDefaults() const;
};

// The time of one domain for the current frame.
struct Span {
  double Delta;    // seconds this frame
  double Elapsed;  // seconds in total
  double Scale;
  bool Paused;
};

// Selects a span. Domains 3 and 4 carry the same values as the real-time domain, for
// services that keep a time domain of their own name.
using Domain = uint8_t;
inline constexpr Domain Real = 0;   // unscaled real time after the frame cut; never paused
inline constexpr Domain Game = 1;   // scaled game time; stops while paused
inline constexpr Domain Fixed = 2;  // fixed-step time, advancing by whole steps
inline constexpr int kDomains = 5;

// What Begin plans for one frame.
struct Plan {
  int64_t Steps;  // fixed steps to run
  bool Update;    // the frame advances game time (running, or a single frame step)
  bool Paused;    // paused and not frame-stepping
};

// Single steps requested while paused.
enum class Pending : uint8_t { None = 0, Fixed = 1, Frame = 2 };

// The whole state of a game clock: its keyframe.
struct TimeState {
  clock::Config cfg;
  std::array<clock::Span, kDomains> spans;
  double scale;
  bool paused;
  Pending pending;
  double acc;       // game time not yet consumed by fixed steps
  double alpha;     // acc / FixedDelta after the frame's steps
  uint64_t frame;   // frames begun
  uint64_t updates; // frames that advanced the simulation
  uint64_t tick;    // fixed steps counted by BeginTick
  uint64_t dropped; // fixed steps owed but not run
  double clamped;   // real time cut off by MaxFrameDelta
  double lastGame;  // the last positive game delta of a running frame
};

// The game clock of one world. Not locked: it belongs to the thread that steps its world.
class Time {
 public:
  // Scale 1, the default configuration, everything else 0.
  Time();

  // Plans the frame for dt real seconds since the previous one. Negative, NaN and
  // infinite times count as 0; long frames are cut to MaxFrameDelta.
  clock::Plan Begin(double dt);
  // Counts one fixed step run; returns the new tick.
  uint64_t BeginTick() { return ++st.tick; }

  void Configure(const clock::Config& c) { st.cfg = c.WithDefaults(); }
  clock::Config Config() const { return st.cfg; }
  double FixedDelta() const { return st.cfg.FixedDelta; }

  // Clamps to 0…8; NaN gives 0.
  void SetScale(double s);
  // Sets pause and cancels any pending single step.
  void SetPaused(bool p) {
    st.paused = p;
    st.pending = Pending::None;
  }
  // While paused: one fixed step, or one frame, at the next Begin. Ignored while running.
  void StepFixed() {
    if (st.paused) st.pending = Pending::Fixed;
  }
  void StepFrame() {
    if (st.paused) st.pending = Pending::Frame;
  }

  uint64_t Frame() const { return st.frame; }
  uint64_t Updates() const { return st.updates; }
  uint64_t Tick() const { return st.tick; }
  double Alpha() const { return st.alpha; }
  double Scale() const { return st.scale; }
  bool Paused() const { return st.paused; }
  uint64_t DroppedSteps() const { return st.dropped; }
  double ClampedTime() const { return st.clamped; }
  // The span of a domain; all zeros for a domain above 4.
  clock::Span Span(Domain d) const { return d < kDomains ? st.spans[d] : clock::Span{}; }

  void Capture(TimeState& out) const { out = st; }
  void Restore(const TimeState& in) { st = in; }
  // Writes the state (not the configuration), tagged "time".
  void Hash(rewind::Hasher& h) const;

 private:
  int64_t drain(int64_t limit);

  TimeState st;
};

// Seconds since the clock was made, on the monotonic clock.
class Clock {
 public:
  Clock() : start(std::chrono::steady_clock::now()) {}
  double Now() const;

 private:
  std::chrono::steady_clock::time_point start;
};

}  // namespace vorn::core::clock
