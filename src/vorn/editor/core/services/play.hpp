// Play mode as the shell drives it: the play state, starting a scene document or the
// project's main scene, pausing, stepping, rewinding and stopping, and the clock the status
// bar shows. The play controller implements it; without one the editor has no Play menu
// and its toolbar play group stays disabled. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::core::services {

// The play states.
inline constexpr uint8_t PlayStopped = 0, PlayRunning = 1, PlayPaused = 2;

// The running world's clock as the status bar shows it.
struct PlayClock {
  double Time = 0;     // the world's total game time in seconds
  int64_t Tick = 0;    // fixed ticks run
  int64_t Frame = 0;   // updates run
};

// Told of every change of the play state, on the main thread.
class PlayListener {
 public:
  virtual ~PlayListener() = default;
  virtual void PlayStateChanged(uint8_t state) = 0;
};

class PlaySession {
 public:
  virtual ~PlaySession() = default;
  virtual uint8_t State() const = 0;
  // Paused by the user or a breakpoint, so the editor may idle.
  virtual bool Held() const = 0;
  // Plays a copy of the document's scene; refuses while scripts or problems block play.
  virtual vorn::core::errs::Status Start(document::SceneDocument* doc) = 0;
  // Opens the project's main scene and plays it.
  virtual vorn::core::errs::Status StartProject() = 0;
  // Ends play and returns to the edit document; nothing when stopped.
  virtual void Stop() = 0;
  // Switches between playing and paused; nothing when stopped.
  virtual void Pause() = 0;
  // One frame while paused.
  virtual void Step() = 0;
  virtual bool CanSeekBack() const = 0;
  virtual void StepBack() = 0;
  virtual void StepForward() = 0;
  virtual double Scale() const = 0;
  // Kept within 0 to 8; it outlives a play run and applies to the next.
  virtual void SetScale(double scale) = 0;
  // One fixed tick while paused.
  virtual void StepFixed() = 0;
  // Whether the running game holds the mouse and keyboard, and giving them back.
  virtual bool Captured() const = 0;
  virtual void ReleaseInput() = 0;
  virtual PlayClock Clock() const = 0;
  // Adds a listener of the play state. It is held weakly: one that has gone away is
  // passed over, so neither side has to outlive the other.
  virtual void Subscribe(std::weak_ptr<PlayListener> l) = 0;
};

}  // namespace vorn::editor::core::services
