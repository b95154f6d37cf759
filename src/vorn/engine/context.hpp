// What every system receives when it runs.
#pragma once

#include <cstdint>

namespace vorn::engine {

class Engine;
class World;

// The frame context of one world's systems. The frame loop fills it before each phase.
struct Context {
  engine::Engine* Engine = nullptr;
  engine::World* World = nullptr;
  double Dt = 0;        // the step in seconds: the fixed step in fixed phases, else the frame's game step
  double Unscaled = 0;  // the frame's step before time scaling
  double Alpha = 0;     // interpolation between the last two fixed steps
  uint64_t Frame = 0;
  uint64_t Tick = 0;
  bool Paused = false;
};

}  // namespace vorn::engine
