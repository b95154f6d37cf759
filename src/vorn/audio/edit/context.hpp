// A cancellation context for the long operations of the audio edit services: cancelled
// from any thread, it reports the cancellation as an error value, offers a wake-up signal
// and runs after-cancel hooks that their owner can withdraw.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "vorn/audio/mix/signal.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::audio::edit {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Cancels once; later calls do nothing. Runs the hooks still registered.
  void Cancel();
  // The cancellation error ("context canceled"), or absent while not cancelled.
  core::errs::Error Err() const;
  core::errs::Status Check() const {
    if (auto e = Err()) return std::unexpected(e);
    return {};
  }
  // Closed when the context is cancelled.
  mix::Signal& Done() { return done_; }
  // Registers a hook run on cancellation (at once when already cancelled); the returned
  // number withdraws it.
  uint64_t AfterCancel(std::function<void()> fn);
  // True when the hook was withdrawn before it ran.
  bool Withdraw(uint64_t id);

 private:
  std::atomic<bool> cancelled_{false};
  mix::Signal done_;
  std::mutex mu_;
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> hooks_;
};

// The error value a cancelled context reports.
core::errs::Error Canceled();

}  // namespace vorn::audio::edit
