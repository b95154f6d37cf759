// A wake-up signal with room for one pending raise, safe to raise from the mixing thread:
// raising stores a flag and wakes sleepers through one futex call, never a lock. Close
// makes the signal pending for good (a stop signal). A sleeper waits for any of several
// signals, with an optional time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace vorn::audio::mix {

class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Leaves one raise pending; a pending raise absorbs further ones. Never blocks.
  void Raise();
  // Makes the signal pending for ever; takes never clear it.
  void Close();
  // Takes the pending raise; true when there was one (always true once closed).
  bool Take();
  // Whether a raise is pending, without taking it.
  bool Pending() const { return state_.load(std::memory_order_acquire) != 0; }
  bool Closed() const { return state_.load(std::memory_order_acquire) == 2; }

  // Waits until one of the signals is pending and returns its index in the list, taking
  // its raise; -1 when the time limit passed first (a negative limit waits for ever).
  static int WaitAny(std::initializer_list<Signal*> signals,
                     std::chrono::nanoseconds limit = std::chrono::nanoseconds(-1));

 private:
  std::atomic<uint32_t> state_{0};  // 0 idle, 1 raised, 2 closed
};

}  // namespace vorn::audio::mix
