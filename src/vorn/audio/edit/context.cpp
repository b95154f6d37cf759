/*
 * Carries one cancellation from any thread to pollers, waiters and registered hooks.
 */
#include "vorn/audio/edit/context.hpp"

namespace vorn::audio::edit {

core::errs::Error Canceled() {
  static const core::errs::Error e = core::errs::Plain("context canceled");
  return e;
}

void Context::Cancel() {
  std::map<uint64_t, std::function<void()>> run;
  {
    std::lock_guard lk(mu_);
    if (cancelled_.exchange(true)) return;
    // Taking the hooks out under the lock and running them after it is released lets a hook call
    // AfterCancel or Withdraw without deadlock.
    run.swap(hooks_);
  }
  done_.Close();
  for (auto& [id, fn] : run) fn();
}

core::errs::Error Context::Err() const { return cancelled_.load(std::memory_order_acquire) ? Canceled() : core::errs::Error(); }

uint64_t Context::AfterCancel(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    if (!cancelled_.load()) {
      hooks_.emplace(++next_, std::move(fn));
      return next_;
    }
  }
  fn();
  // Registered numbers start at 1, so 0 means nothing is left to withdraw.
  return 0;
}

bool Context::Withdraw(uint64_t id) {
  std::lock_guard lk(mu_);
  return hooks_.erase(id) > 0;
}

}  // namespace vorn::audio::edit
