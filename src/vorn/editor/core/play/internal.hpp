// The play controller's recording records, shared by its files only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <exception>
#include <string_view>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::editor::core::play {

// The accounted sizes: a frame record, a stored input state, a snapshot's own part.
inline constexpr int64_t kFrameBytes = 40, kInputBytes = 880, kSnapshotBytes = 320;
// Transient snapshots: at most this many, and this many bytes.
inline constexpr int64_t kMaxTransient = 32, kTransientBytes = 33554432;
// The frames and input states a recording has room for before it grows: ten minutes at
// 60 Hz, so a warm recorded frame allocates nothing. The input states get the same room
// (a moving pointer changes the input every frame): growing that stream would copy it
// whole now and then, and the room left unused is never touched, so it costs no memory.
inline constexpr size_t kReserveFrames = 36000, kReserveInputs = 36000;

struct frameRec {
  double dt = 0;
  double scale = 0;
  uint64_t tick = 0;
  int32_t input = 0;
  int32_t brk = 0;
  bool paused = false;
  uint8_t step = 0;
};
static_assert(sizeof(frameRec) <= size_t(kFrameBytes), "a frame record stays within its accounted 40 bytes");

// One Play run's recording: the start data and every frame since.
struct recording {
  std::string data;
  std::string name;
  std::vector<frameRec> frames;
  std::vector<platform::input::State> inputs;
  int64_t bytes = 0;
  int64_t limit = 0;
  int64_t end = -1;  // cut: the usable frames; -1 when not cut
  std::string why;

  recording(std::string d, std::string n, int64_t lim);
  int64_t usable() const { return end >= 0 ? end : int64_t(frames.size()); }
  bool cut() const { return end >= 0; }
  // A cut only ever moves earlier.
  void cutAt(int64_t n, std::string_view reason);
  // Keeps the first n frames and the input states they use; a cut beyond n goes.
  void truncate(int64_t n);
  // Appends a frame; false when cut or when the limit would be passed (which cuts).
  bool add(bool paused, uint8_t step, const platform::input::State& in, double dt, double scale);
  // No frames, no inputs, not cut.
  void reset();
};

// A keyframe or transient snapshot of the play world.
struct snapshot {
  int64_t frame = 0;
  uint64_t tick = 0;
  vorn::core::clock::TimeState time{};
  uint64_t rng = 0;
  std::vector<std::shared_ptr<vorn::core::rewind::Key>> keys;
  int64_t size = 0;
};

// Runs fn; a fault inside the game becomes the guard's report and a Stop. The
// project's panics carry the stack of their throw site; other exceptions the catch site's.
template <class Fn>
void Controller::guarded(std::string_view stage, Fn&& fn) {
  try {
    fn();
  } catch (const vorn::core::errs::Panic& p) {
    guard(stage, p.what(), p.Stack());
  } catch (const std::exception& e) {
    guard(stage, e.what(), vorn::core::errs::CurrentStack());
  }
}

}  // namespace vorn::editor::core::play
