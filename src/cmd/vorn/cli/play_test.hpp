// How the end-to-end tests play a project in process: a fixed frame time, no profile, the
// shared asset index and a fixed seed, so that runs in different processes compare.
#pragma once

#include <cstdint>

#include "vorn/app/run/run.hpp"

namespace vorn::cmd::clitest {

// Headless, or in a hidden window when asked.
inline app::run::Config PlayConfig(uint64_t seed = 1, bool hidden = false) {
  app::run::Config cfg;
  cfg.Headless = !hidden;
  cfg.Hidden = hidden;
  cfg.FrameTime = 1.0 / 60;
  cfg.NoProfile = true;
  cfg.SharedIndex = true;
  cfg.Seed = seed;
  return cfg;
}

}  // namespace vorn::cmd::clitest
