// Script waits: how a module wakes the coroutines waiting on one of its host operations.
#pragma once

#include <cstdint>

namespace vorn::contracts::scriptwait {

class Waker {
 public:
  virtual ~Waker() = default;
  // Wakes every coroutine waiting on the operation key; they resume in the next
  // coroutine step.
  virtual void Complete(uint64_t a, uint64_t b) = 0;
};

}  // namespace vorn::contracts::scriptwait
