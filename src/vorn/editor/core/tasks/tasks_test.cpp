/*
 * Drives the task queue through a pool run by hand, so each test decides when submitted work runs,
 * when its completion reaches the main thread and how far the clock moves. A worker task goes
 * through three stages here: Tick submits it, runWork executes it and runMain delivers its end.
 * Stepped tasks need no pool jobs; Tick calls them within a time budget, and Render calls those of
 * the render lane. The last test leaves the pool out and uses the queue's own threads, so it
 * synchronises with a condition variable and a bounded polling loop.
 */
#include "vorn/editor/core/tasks/tasks.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vorn::editor::core::tasks {
namespace {

// A job pool by hand: submitted work and main-thread completions wait until the test runs
// them.
struct FakePool {
  std::vector<std::function<void()>> work, main;
  Clock::time_point now{};
  std::chrono::nanoseconds stepCost{1000};

  Deps deps(int64_t workers = 2, std::chrono::nanoseconds budget = std::chrono::milliseconds(4)) {
    Deps d;
    // The callbacks hold a pointer to this pool, so the pool must outlive the queue; the tests
    // declare it first for that reason.
    d.Submit = [this](std::function<void()> f) { work.push_back(std::move(f)); };
    d.OnMain = [this](std::function<void()> f) { main.push_back(std::move(f)); };
    d.Workers = workers;
    d.Budget = budget;
    d.Now = [this] { return now; };
    return d;
  }
  void runWork(size_t i) {
    // Moved out and erased before the call, so a job that submits more work can grow the vector
    // without disturbing the function being run.
    auto f = std::move(work[i]);
    work.erase(work.begin() + long(i));
    f();
  }
  void runMain() {
    // Takes the whole batch first: a completion posted while these run waits for the next runMain
    // instead of invalidating the loop.
    auto fs = std::move(main);
    main.clear();
    for (auto& f : fs) f();
  }
};

errs::Status ok(Task&) { return {}; }

TEST(TaskQueue, PrioritiesWorkersAndCancel) {
  FakePool p;
  std::vector<uint64_t> started;
  {
    Queue q(p.deps());
    auto work = [&](Task& t) { return started.push_back(t.ID), errs::Status{}; };
    // The fourth value is the priority. The lowest one is queued first, so submission order alone
    // would give it a worker.
    auto low = q.Work({"low", "", "", 0}, work);
    auto a = q.Work({"a", "", "", 5}, work);
    auto b = q.Work({"b", "", "", 5}, work);
    q.Tick();
    ASSERT_EQ(p.work.size(), 2u) << "two workers";
    EXPECT_EQ(a->State(), StateRunning);
    EXPECT_EQ(low->State(), StateQueued);
    p.runWork(0);
    // Index 0 again, because the first runWork erased its entry and moved the second job down.
    p.runWork(0);
    EXPECT_EQ(started, (std::vector<uint64_t>{a->ID, b->ID}));
    EXPECT_EQ(a->State(), StateRunning) << "ends on the main thread";
    p.runMain();
    EXPECT_EQ(a->State(), StateDone);
    q.Tick();
    ASSERT_EQ(p.work.size(), 1u);
    p.runWork(0);
    p.runMain();
    EXPECT_EQ(low->State(), StateDone);

    // Cancelled while queued: never runs.
    bool ran = false;
    auto c = q.Work({"c"}, [&](Task&) { return ran = true, errs::Status{}; });
    c->Cancel();
    q.Tick();
    EXPECT_FALSE(ran);
    EXPECT_EQ(c->State(), StateCanceled);
    // Cancelled while running, failing afterwards: cancelled, no error kept.
    auto d = q.Work({"d"}, [](Task& t) {
      // Cancelling from inside the work makes the order certain: the flag is set before the error
      // is returned.
      t.Cancel();
      return errs::Status(std::unexpected(errs::Plain("late")));
    });
    q.Tick();
    p.runWork(0);
    p.runMain();
    EXPECT_EQ(d->State(), StateCanceled);
    EXPECT_FALSE(d->Err());
    EXPECT_FALSE(q.Busy());
  }
}

TEST(TaskQueue, StepsLanesBudgetsAndContinuations) {
  FakePool p;
  Queue q(p.deps(2, std::chrono::nanoseconds(0)));  // below 1 ns: the 4 ms default
  int calls1 = 0, calls2 = 0, renders = 0;
  // The first value of the returned pair says whether the task is finished, so this one needs
  // three calls. Each call moves the clock 5 ms, past the 4 ms budget, which leaves nothing for
  // the second task in the first tick.
  auto s1 = q.Step({"one"}, LaneWorker, [&](Task&) {
    p.now += std::chrono::milliseconds(5);  // overruns the budget alone
    return std::pair{++calls1 == 3, errs::Status{}};
  });
  auto s2 = q.Step({"two"}, LaneMain, [&](Task&) { return std::pair{++calls2 == 1, errs::Status{}}; });
  auto r = q.Step({"render"}, LaneRender, [&](Task&) {
    ++renders;
    return std::pair{true, errs::Status(std::unexpected(errs::Plain("bad frame")))};
  });
  EXPECT_EQ(s1->Lane(), LaneMain) << "the worker lane means the main lane for steps";
  std::vector<std::string> order;
  // The digit is the state the continuation sees, so "a2" followed by "b" checks both that state
  // and the order of registration.
  s1->Then([&](Task& t) { order.push_back("a" + std::to_string(t.State())); });
  s1->Then([&](Task&) { order.push_back("b"); });
  q.Tick();
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 0) << "the budget ran out after the first step";
  EXPECT_EQ(renders, 0);
  EXPECT_TRUE(q.WantsRender());
  q.Render();
  EXPECT_EQ(r->State(), StateFailed);
  EXPECT_EQ(r->Err().Text(), "bad frame");
  EXPECT_FALSE(q.WantsRender());
  s2->SetPriority(9);
  q.Tick();
  EXPECT_EQ(calls2, 1) << "the higher priority runs first";
  q.Tick();
  q.Tick();
  EXPECT_EQ(s1->State(), StateDone);
  EXPECT_EQ(order, (std::vector<std::string>{"a2", "b"}));
  bool now = false;
  s1->Then([&](Task&) { now = true; });
  EXPECT_TRUE(now) << "an ended task calls at once";
  // Progress is clamped.
  for (auto [in, want] : {std::pair{1.7f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}}) {
    s1->SetProgress(in);
    EXPECT_EQ(s1->Progress(), want);
  }
}

TEST(TaskQueue, RecentKeepsFiftyAndSkipsGoodPreviews) {
  FakePool p;
  Queue q(p.deps());
  // Both tasks share name and kind and differ only in their result, so the single recent entry
  // shows that failure is what keeps a preview listed.
  auto good = q.Step({"p", "preview"}, LaneMain, [](Task&) { return std::pair{true, errs::Status{}}; });
  auto bad = q.Step({"p", "preview"}, LaneMain,
                    [](Task&) { return std::pair{true, errs::Status(std::unexpected(errs::Plain("x")))}; });
  q.Tick();
  ASSERT_EQ(q.Recent().size(), 1u);
  EXPECT_EQ(q.Recent()[0], bad);
  for (int i = 0; i < 50; ++i) q.Step({"s"}, LaneMain, [](Task&) { return std::pair{true, errs::Status{}}; });
  // Fifty ticks are enough even if each one finishes a single task. With the failed preview that
  // makes 51 candidates for 50 places.
  for (int i = 0; i < 50; ++i) q.Tick();
  EXPECT_EQ(q.Recent().size(), 50u);
  EXPECT_NE(q.Recent()[0], bad) << "the 51st pushed the oldest out";
  q.ClearRecent();
  EXPECT_TRUE(q.Recent().empty());
}

// With its own threads: destroying the queue while work runs cancels it, waits for it to
// return and joins the threads; the completion of that work never reaches the freed queue.
TEST(TaskQueue, OwnWorkersAreJoinedAndCancelledWorkOutlivesNothing) {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  // Work adds 1 and the continuation adds 100, so the sum tells which of them ran. Both hold the
  // counter by shared pointer and can touch it whatever the queue's lifetime.
  auto seen = std::make_shared<std::atomic<int>>(0);
  TaskPtr kept;
  {
    Deps d;
    d.Workers = 1;
    Queue q(d);
    kept = q.Work({"long"}, [&, seen](Task& t) {
      {
        std::lock_guard lk(mu);
        started = true;
      }
      cv.notify_all();
      while (!t.Canceled()) std::this_thread::yield();
      seen->fetch_add(1);
      return errs::Status{};
    });
    kept->Then([seen](Task&) { seen->fetch_add(100); });
    q.Tick();
    std::unique_lock lk(mu);
    // Waits until the work is really running; otherwise the queue could be destroyed with the task
    // still waiting, and the count would stay 0. The lock is declared after the queue, so it is
    // released before the queue's destructor starts joining.
    cv.wait(lk, [&] { return started; });
  }
  EXPECT_EQ(seen->load(), 1) << "the work returned; no continuation ran after the queue was gone";
  EXPECT_TRUE(kept->Canceled());

  // A normal round trip through the own threads: the completion arrives in a later Tick.
  Deps d;
  Queue q(d);
  auto t = q.Work({"x"}, ok);
  q.Tick();
  // The bound turns a lost completion into a failed expectation instead of an endless loop.
  for (int i = 0; i < 10000 && t->State() != StateDone; ++i) {
    std::this_thread::yield();
    q.Tick();
  }
  EXPECT_EQ(t->State(), StateDone);
}

}  // namespace
}  // namespace vorn::editor::core::tasks
