// How the end-to-end tests play a project in process: a fixed frame time, no profile, the
// shared asset index and a fixed seed, so that runs in different processes compare.
#pragma once

#include <cstdint>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"

namespace vorn::cmd::clitest {

// The executable's subsystems, made once for the tests of this process.
inline const app::Subsystems& Wired() {
  static const app::Subsystems sys = wire();
  return sys;
}

// Headless, or in a hidden window when asked, with the executable's subsystems.
inline app::run::Config PlayConfig(uint64_t seed = 1, bool hidden = false) {
  app::run::Config cfg;
  cfg.Systems = &Wired();
  cfg.Headless = !hidden;
  cfg.Hidden = hidden;
  cfg.FrameTime = 1.0 / 60;
  cfg.NoProfile = true;
  cfg.SharedIndex = true;
  cfg.Seed = seed;
  return cfg;
}

}  // namespace vorn::cmd::clitest
