/*
 * Runs tasks in two ways: work functions go to worker threads, and step functions are called again
 * and again on the main thread until they are done. Tick first takes in finished work, then starts
 * pending tasks while worker slots are free, then runs the main lane; the render lane runs through
 * the same function. Both ways end in finish, which settles the final state and calls the
 * continuations. Workers never touch the queue: their completions reach it on the main thread
 * through the shared block.
 */
#include "vorn/editor/core/tasks/tasks.hpp"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorn::editor::core::tasks {

void Task::SetProgress(float p) {
  if (!(p >= 0)) p = 0;  // NaN reads as 0
  if (p > 1) p = 1;
  // The float is stored as its bits in an atomic integer, so a worker can set it while the main
  // thread reads it.
  progress.store(std::bit_cast<uint32_t>(p));
}

float Task::Progress() const { return std::bit_cast<float>(progress.load()); }

Task& Task::Then(std::function<void(Task&)> fn) {
  // Done, failed and canceled are the highest states, so this one comparison means the task has
  // ended and fn can run at once.
  if (state >= StateDone) {
    fn(*this);
  } else {
    then.push_back(std::move(fn));
  }
  return *this;
}

// What the queue shares with the work it handed out: the count of work functions not yet
// returned (the destructor waits for it), and whether the queue still exists (read and
// cleared on the main thread only).
struct Queue::shared {
  std::mutex mu;
  std::condition_variable cv;
  int64_t inflight = 0;
  Queue* queue = nullptr;
  // Completions when the queue runs them itself.
  std::vector<std::function<void()>> completions;
};

// The queue's own worker threads, when no job pool was given.
struct Queue::pool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stop = false;
  std::vector<std::thread> threads;

  explicit pool(int64_t n) {
    for (int64_t i = 0; i < n; ++i) threads.emplace_back([this] { loop(); });
  }
  ~pool() {
    {
      std::lock_guard lk(mu);
      stop = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
  }
  void submit(std::function<void()> fn) {
    {
      std::lock_guard lk(mu);
      jobs.push_back(std::move(fn));
    }
    cv.notify_one();
  }
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return stop || !jobs.empty(); });
        // After the wait an empty list means stop was set. Jobs still listed at that point are run
        // first, so none that was submitted is lost.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // Runs without the lock, so other threads can fetch and submit jobs meanwhile.
      job();
    }
  }
};

std::unique_ptr<Queue> Queue::New(Deps d) { return std::make_unique<Queue>(std::move(d)); }

Queue::Queue(Deps deps) : d(std::move(deps)), sh(std::make_shared<shared>()) {
  if (d.Workers < 1) d.Workers = 2;
  if (d.Budget < std::chrono::nanoseconds(1)) d.Budget = std::chrono::milliseconds(4);
  if (!d.Now) d.Now = [] { return Clock::now(); };
  sh->queue = this;
  if (!d.Submit) {
    own = std::make_unique<pool>(d.Workers);
    d.Submit = [p = own.get()](std::function<void()> fn) { p->submit(std::move(fn)); };
  }
  if (!d.OnMain) {
    // A plain pointer is enough: the queue holds the block, and a job that carries a copy of this
    // function holds the block as well.
    d.OnMain = [s = sh.get()](std::function<void()> fn) {
      std::lock_guard lk(s->mu);
      s->completions.push_back(std::move(fn));
    };
  }
}

// The order matters: cancelling lets running work notice and stop early, and clearing the queue
// pointer disarms completions that come later. With an outside Submit, each accepted job must
// still be run, because only the job itself lowers the count awaited here.
Queue::~Queue() {
  CancelAll();
  sh->queue = nullptr;
  {
    std::unique_lock lk(sh->mu);
    sh->cv.wait(lk, [&] { return sh->inflight == 0; });
    sh->completions.clear();  // they hold the shared block: drop them with the queue
  }
  own.reset();  // joins the own threads
}

TaskPtr Queue::add(const Spec& s, tasks::Lane lane) {
  auto t = std::make_shared<Task>();
  t->Title = s.Title;
  t->Kind = s.Kind;
  t->Detail = s.Detail;
  t->Priority = s.Priority;
  t->ID = ++next;
  t->lane = lane;
  live.push_back(t);
  return t;
}

TaskPtr Queue::Work(const Spec& s, WorkFn work) {
  auto t = add(s, LaneWorker);
  t->work = std::move(work);
  pending.push_back(t);
  return t;
}

TaskPtr Queue::Step(const Spec& s, tasks::Lane lane, StepFn step) {
  // Steps never run on workers; the worker lane would be visited by neither Tick nor Render, so it
  // becomes the main lane.
  auto t = add(s, lane == LaneWorker ? LaneMain : lane);
  t->step = std::move(step);
  steps.push_back(t);
  return t;
}

namespace {
void sortByPriority(std::vector<TaskPtr>& l) {
  // Higher priority first, then the older task: priorities 0, 0 and 5 with IDs 1, 2 and 3 give the
  // order 3, 1, 2.
  std::stable_sort(l.begin(), l.end(), [](const TaskPtr& a, const TaskPtr& b) {
    if (a->Priority != b->Priority) return a->Priority > b->Priority;
    return a->ID < b->ID;
  });
}
}  // namespace

void Queue::drainOwn() {
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard lk(sh->mu);
    // Taken out under the lock but called without it, because completions run foreign code and
    // workers need the lock to add more.
    fns.swap(sh->completions);
  }
  for (auto& f : fns) f();
}

void Queue::Tick() {
  // Comes first because completions free worker slots that the loop below can fill in the same
  // call.
  drainOwn();
  sortByPriority(pending);
  // A slot stays taken until the completion has run on the main thread, not just until the work
  // returns. With two workers and three pending tasks, the third waits for a later Tick.
  while (!pending.empty() && running < d.Workers) {
    TaskPtr t = pending.front();
    pending.erase(pending.begin());
    if (t->Canceled()) {
      finish(t, {});
      continue;
    }
    t->state = StateRunning;
    ++running;
    {
      std::lock_guard lk(sh->mu);
      // Counted before the hand-over, so the destructor cannot miss a job that has not started
      // yet.
      ++sh->inflight;
    }
    d.Submit([t, s = sh, onMain = d.OnMain] {
      errs::Error err;
      // A task cancelled while it waited for a thread skips its work, but its completion is still
      // sent to free the slot.
      if (!t->Canceled()) {
        auto st = t->work(*t);
        if (!st) err = st.error();
      }
      // The completion holds the task and the shared block, never the queue itself.
      onMain([t, s, err] {
        if (Queue* q = s->queue) {
          --q->running;
          q->finish(t, err);
        }
      });
      // Lowered only after the completion was handed over, so at a count of zero no job can add
      // another.
      std::lock_guard lk(s->mu);
      --s->inflight;
      s->cv.notify_all();
    });
  }
  run(LaneMain);
}

void Queue::run(tasks::Lane lane) {
  sortByPriority(steps);
  const auto deadline = d.Now() + d.Budget;
  // Walks a copy, because steps and continuations may add tasks; those get their first turn in a
  // later call.
  const std::vector<TaskPtr> walk = steps;
  for (const TaskPtr& t : walk) {
    if (t->lane != lane) continue;
    bool done = false;
    errs::Error err;
    if (t->Canceled()) {
      done = true;
    } else {
      t->state = StateRunning;
      auto [fin, st] = t->step(*t);
      done = fin;
      // An error ends the task even when the step said it was not done.
      if (!st) err = st.error(), done = true;
    }
    if (done) {
      std::erase(steps, t);
      finish(t, err);
    }
    // Checked after a task had its turn, so at least one task of the lane advances in a call, and
    // a long step can overrun the budget.
    if (d.Now() > deadline) break;
  }
}

bool Queue::WantsRender() const {
  return std::any_of(steps.begin(), steps.end(), [](const TaskPtr& t) { return t->lane == LaneRender; });
}

// Only sets the flags; the tasks leave the live list when Tick or Render next comes to them.
void Queue::CancelAll() {
  for (auto& t : live) t->Cancel();
}

void Queue::finish(const TaskPtr& t, errs::Error err) {
  if (t->state >= StateDone) return;
  // Cancellation outranks the result: work that succeeded or failed after Cancel still ends as
  // canceled. The passed pointer must not be an element of the live list itself, since the erase
  // below shifts that list.
  if (t->Canceled()) {
    t->state = StateCanceled;
  } else if (err) {
    t->state = StateFailed;
    t->err = std::move(err);
  } else {
    t->state = StateDone;
  }
  std::erase(live, t);
  // Tasks of kind "preview" enter the recent list only when they failed.
  if (!(t->Kind == "preview" && t->state != StateFailed)) {
    recent.push_back(t);
    // Drops from the front, where the oldest are: with 51 entries one goes and 50 stay.
    if (recent.size() > 50) recent.erase(recent.begin(), recent.end() - 50);
  }
  // Moved out first because a continuation may call Then again; the state is already final, so
  // that call runs its function directly and leaves this list alone.
  auto conts = std::move(t->then);
  t->then.clear();
  for (auto& c : conts) c(*t);
}

}  // namespace vorn::editor::core::tasks
