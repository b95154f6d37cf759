#include "vorn/audio/mix/signal.hpp"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace vorn::audio::mix {

namespace {
// Every raise moves one process-wide epoch on and wakes the sleepers on it; each sleeper
// then looks at its own signals again. Raises are rare (commands, ring space, stops), so
// waking every sleeper is cheap, and one futex word serves any set of signals.
std::atomic<uint32_t> signalEpoch{0};
std::atomic<int32_t> signalSleepers{0};

#if defined(__linux__)
void signalWakeAll() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalEpoch), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}
// Sleeps while the epoch is still the one seen, at most left (negative: no limit).
void signalSleep(uint32_t epoch, std::chrono::nanoseconds left) {
  timespec ts{};
  if (left.count() >= 0) {
    ts.tv_sec = left.count() / 1000000000;
    ts.tv_nsec = left.count() % 1000000000;
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalEpoch), FUTEX_WAIT_PRIVATE, epoch,
          left.count() >= 0 ? &ts : nullptr, nullptr, 0);
}
#else
// Without futexes: a condition over the epoch. Only a raise that finds a sleeper takes
// the lock, as only such a raise calls the futex above.
std::mutex signalMu;
std::condition_variable signalCond;
void signalWakeAll() {
  std::lock_guard lock(signalMu);
  signalCond.notify_all();
}
void signalSleep(uint32_t epoch, std::chrono::nanoseconds left) {
  std::unique_lock lock(signalMu);
  const auto moved = [&] { return signalEpoch.load(std::memory_order_seq_cst) != epoch; };
  if (left.count() >= 0)
    signalCond.wait_for(lock, left, moved);
  else
    signalCond.wait(lock, moved);
}
#endif

void wakeSleepers() {
  signalEpoch.fetch_add(1, std::memory_order_seq_cst);
  if (signalSleepers.load(std::memory_order_seq_cst) > 0) signalWakeAll();
}
}  // namespace

void Signal::Raise() {
  uint32_t idle = 0;
  if (state_.compare_exchange_strong(idle, 1, std::memory_order_seq_cst)) wakeSleepers();
}

void Signal::Close() {
  state_.store(2, std::memory_order_seq_cst);
  wakeSleepers();
}

bool Signal::Take() {
  uint32_t s = state_.load(std::memory_order_acquire);
  if (s == 2) return true;
  if (s == 0) return false;
  return state_.compare_exchange_strong(s, 0, std::memory_order_acq_rel) || state_.load() == 2;
}

int Signal::WaitAny(std::initializer_list<Signal*> signals, std::chrono::nanoseconds limit) {
  using clock = std::chrono::steady_clock;
  const bool timed = limit.count() >= 0;
  const auto deadline = clock::now() + (timed ? limit : std::chrono::nanoseconds(0));
  signalSleepers.fetch_add(1, std::memory_order_seq_cst);
  int found = -1;
  for (;;) {
    uint32_t epoch = signalEpoch.load(std::memory_order_seq_cst);
    int i = 0;
    for (Signal* s : signals) {
      if (s && s->Take()) {
        found = i;
        break;
      }
      ++i;
    }
    if (found >= 0) break;
    std::chrono::nanoseconds left(-1);
    if (timed) {
      left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now());
      if (left.count() <= 0) break;
    }
    signalSleep(epoch, left);
  }
  signalSleepers.fetch_sub(1, std::memory_order_seq_cst);
  return found;
}

}  // namespace vorn::audio::mix
