/*
 * Keeps one list entry for each started thread until that thread has been joined, either by the
 * next Run after it ended or by Join. One mutex guards the list and the done flags.
 */
#include "vorn/editor/core/jobs/jobs.hpp"

namespace vorn::editor::core::jobs {

Runner::~Runner() {
  StopAll();
  Join();
}

void Runner::reap() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // done is written by the task as its last step under mu_.
    if (*it->done) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void Runner::Run(std::function<void()> fn, std::stop_source stop) {
  std::lock_guard lk(mu_);
  reap();
  auto done = std::make_shared<bool>(false);
  tasks_.push_back(task{{}, std::move(stop), done});
  task& t = tasks_.back();
  t.thread = std::thread([this, fn = std::move(fn), done] {
    fn();
    std::lock_guard lk(mu_);
    *done = true;
  });
}

void Runner::StopAll() {
  std::lock_guard lk(mu_);
  for (auto& t : tasks_)
    if (t.stop.stop_possible()) t.stop.request_stop();
}

void Runner::Join() {
  std::list<task> all;
  {
    std::lock_guard lk(mu_);
    // The entries are moved out so that the joins below run without mu_, which an ending task
    // needs to set its flag; joining under the lock would deadlock.
    all.swap(tasks_);
  }
  for (auto& t : all)
    if (t.thread.joinable()) t.thread.join();
}

size_t Runner::Running() const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& t : tasks_)
    if (!*t.done) ++n;
  return n;
}

}  // namespace vorn::editor::core::jobs
