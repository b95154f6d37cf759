// The options of a game run, shared by "run" and the program a native project is built
// into, so both read them the same way.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/run.hpp"

namespace vorn::cmd {

struct RunOptions {
  bool* Headless;
  int64_t* Frames;
  bool* Debug;
  std::string *Scene, *Trace, *Profile;

  // The run's settings from the parsed options (the window watches its sources unless a
  // number of frames is asked for).
  app::run::Config Config() const {
    app::run::Config cfg;
    cfg.Headless = *Headless;
    // A headless frame is a sixtieth of a second of game, as the determinism pass and the
    // agent's play-tests step it: "--frames 120" plays two seconds whatever the machine.
    if (*Headless) cfg.FrameTime = 1.0 / 60;
    cfg.Frames = *Frames;
    cfg.Debug = *Debug;
    cfg.Watch = *Frames == 0;
    cfg.ScenePath = *Scene;
    cfg.Trace = *Trace;
    cfg.Profile = *Profile;
    return cfg;
  }
};

// Defines the run options on the set.
RunOptions DefineRunOptions(app::flags::Set& fs);

}  // namespace vorn::cmd
