// The editor's task queue: long work as prioritised tasks, either background work on
// worker threads (at most Workers at once) or cooperative steps called on the main thread
// within a time budget per call, in the main lane (Tick) or the render lane (Render).
// Tasks are shared: a worker holds its task until the work returns, so a cancelled task
// never touches freed memory. The queue owns the work it started: its destructor cancels
// every live task and waits until no work function is running, joining its own worker
// threads when it made them; completions that arrive after it is gone do nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::tasks {

namespace errs = vorn::core::errs;

struct Spec {
  std::string Title{};
  std::string Kind{};
  std::string Detail{};
  int64_t Priority = 0;
};

enum Lane : uint8_t { LaneWorker = 0, LaneMain = 1, LaneRender = 2 };
enum State : uint8_t { StateQueued = 0, StateRunning = 1, StateDone = 2, StateFailed = 3, StateCanceled = 4 };

class Task;
// A step: (done, error); the task ends when done or on an error.
using StepFn = std::function<std::pair<bool, errs::Status>(Task&)>;
using WorkFn = std::function<errs::Status(Task&)>;
using Clock = std::chrono::steady_clock;

struct Deps {
  // Runs a function on a worker thread; empty: the queue runs its own Workers threads.
  std::function<void(std::function<void()>)> Submit;
  // Queues a function for the main thread; empty: the queue runs completions in Tick.
  std::function<void(std::function<void()>)> OnMain;
  int64_t Workers = 0;
  std::chrono::nanoseconds Budget{0};
  std::function<Clock::time_point()> Now;
};

class Task {
 public:
  std::string Title;
  std::string Kind;
  std::string Detail;
  int64_t Priority = 0;
  uint64_t ID = 0;

  tasks::Lane Lane() const { return lane; }
  tasks::State State() const { return state; }
  const errs::Error& Err() const { return err; }
  void Cancel() { canceled.store(true); }
  bool Canceled() const { return canceled.load(); }
  void SetProgress(float p);
  float Progress() const;
  void SetPriority(int64_t p) { Priority = p; }
  // Calls fn with the task when it has ended, or appends it for the end (main thread).
  Task& Then(std::function<void(Task&)> fn);

 private:
  friend class Queue;
  tasks::Lane lane = LaneWorker;
  tasks::State state = StateQueued;
  errs::Error err;
  std::atomic<uint32_t> progress{0};
  std::atomic<bool> canceled{false};
  WorkFn work;
  StepFn step;
  std::vector<std::function<void(Task&)>> then;
};

using TaskPtr = std::shared_ptr<Task>;

class Queue {
 public:
  static std::unique_ptr<Queue> New(Deps d);
  explicit Queue(Deps d);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  TaskPtr Work(const Spec& s, WorkFn work);
  TaskPtr Step(const Spec& s, tasks::Lane lane, StepFn step);
  void Tick();
  void Render() { run(LaneRender); }
  bool WantsRender() const;
  bool Busy() const { return !live.empty(); }
  const std::vector<TaskPtr>& Tasks() const { return live; }
  void CancelAll();
  const std::vector<TaskPtr>& Recent() const { return recent; }
  void ClearRecent() { recent.clear(); }

 private:
  struct shared;
  struct pool;
  TaskPtr add(const Spec& s, tasks::Lane lane);
  void run(tasks::Lane lane);
  void finish(const TaskPtr& t, errs::Error err);
  void drainOwn();

  Deps d;
  uint64_t next = 0;
  std::vector<TaskPtr> pending;
  std::vector<TaskPtr> steps;
  int64_t running = 0;
  std::vector<TaskPtr> live;
  std::vector<TaskPtr> recent;
  std::shared_ptr<shared> sh;
  std::unique_ptr<pool> own;
};

}  // namespace vorn::editor::core::tasks
