// What every system receives when it runs.
#pragma once

#include <cstdint>

namespace vorn::core::clock {
class Time;
}
namespace vorn::core::rng {
class Source;
}
namespace vorn::core::errs {
class Error;
}

namespace vorn::platform::input {
class State;
}

namespace vorn::engine {

class Engine;
class World;

// The frame context of one world's systems. The frame loop fills it before each phase.
struct Context {
  engine::Engine* Engine = nullptr;
  engine::World* World = nullptr;
  core::clock::Time* Time = nullptr;  // absent in RunPhase for a world without a clock
  double Dt = 0;        // the fixed step in fixed phases, else the frame's game step (0 while paused)
  double Unscaled = 0;  // the frame's step before time scaling, after the frame cut
  double Alpha = 0;     // interpolation between the last two fixed steps; 0 in fixed phases
  uint64_t Frame = 0;
  uint64_t Tick = 0;
  bool Paused = false;
  core::rng::Source* Random = nullptr;  // the world's random source, else the engine's

  // The world's input when it has one, else the engine's.
  platform::input::State* Input() const;
  // Reports a failure the running system recovered from (it skipped a node, kept the
  // last good value): the engine hands it to its failure sink, which logs it once per
  // system and code. A system reports instead of throwing; throwing is for faults.
  void Fail(const core::errs::Error& err) const;
};

}  // namespace vorn::engine
