/*
 * Checks Latest and Runner with real threads: which requests run, when an answer is dropped, how
 * an exception arrives, and that Close and StopAll reach the tasks. Many of the tasks wait at a
 * gate or spin until they are stopped, so the state while they run can be checked without
 * depending on timing; Join or polling then waits for their end.
 */
#include "vorn/editor/core/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <vector>

namespace vorn::editor::core::jobs {
namespace {

// A gate the tasks wait at until the test opens it, so the order of events is the test's.
struct jobsGate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu);
    // The condition makes either order work: a task that arrives after Open passes at once.
    cv.wait(lk, [&] { return open; });
  }
};

// Polls until an answer or a stale result arrives (the task ends either way).
template <class T>
std::optional<Answer<T>> jobsAwait(Latest<T>& j, uint64_t rev, uint64_t dev, bool lost = false) {
  for (int i = 0; i < 5000; ++i) {
    if (auto a = j.Poll(rev, dev, lost)) return a;
    // Poll clears running_ when it takes an answer, so false here means a stale answer with
    // nothing waiting. With a request waiting, Poll has launched it and the loop goes on.
    if (!j.Running()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the task never answered";
  return std::nullopt;
}

TEST(LatestJob, ANewerRequestReplacesTheWaitingOneWhichNeverRuns) {
  Latest<int> j;
  jobsGate gate;
  std::atomic<int> ran{0};
  std::vector<int> started;
  std::mutex startedMu;
  auto work = [&](int v, bool wait) {
    return [&, v, wait](std::stop_token) -> errs::Result<int> {
      {
        std::lock_guard lk(startedMu);
        started.push_back(v);
      }
      if (wait) gate.Wait();
      ++ran;
      return v;
    };
  };
  j.Start(1, 7, work(1, true));
  EXPECT_TRUE(j.Running());
  j.Start(2, 7, work(2, false));
  j.Start(3, 7, work(3, false));
  EXPECT_TRUE(j.Waiting());
  gate.Open();
  // The first answer is stale (an older generation); polling it launches request 3.
  auto a = jobsAwait(j, 3, 7);
  if (!a) a = jobsAwait(j, 3, 7);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Value);
  EXPECT_EQ(*a->Value, 3);
  EXPECT_EQ(a->Revision, 3u);
  EXPECT_FALSE(j.Pending());
  // Once the tasks have ended, started can be read below without startedMu.
  j.Tasks()->Join();
  EXPECT_EQ(started, (std::vector<int>{1, 3}));
  EXPECT_EQ(ran.load(), 2);
}

TEST(LatestJob, StaleAnswersAreDropped) {
  struct staleCase {
    const char* name;
    uint64_t rev, dev;
    bool lost, cancel;
  };
  // Each row after the first changes one of the things Poll checks against the answer of Start(1,
  // 1).
  const staleCase cases[] = {
      {"current", 1, 1, false, false},   {"other revision", 2, 1, false, false},
      {"other device", 1, 2, false, false}, {"context lost", 1, 1, true, false},
      {"cancelled", 1, 1, false, true},
  };
  for (const auto& k : cases) {
    Latest<int> j;
    jobsGate gate;
    j.Start(1, 1, [&](std::stop_token) -> errs::Result<int> {
      gate.Wait();
      return 5;
    });
    // Raises the generation to 2 while the answer carries 1; the task ignores its token and still
    // returns 5.
    if (k.cancel) j.Cancel();
    gate.Open();
    // Waits until the answer is in its slot, so the single Poll below finds it.
    j.Tasks()->Join();
    auto a = j.Poll(k.rev, k.dev, k.lost);
    const bool current = std::string_view(k.name) == "current";
    EXPECT_EQ(a.has_value(), current) << k.name;
    EXPECT_FALSE(j.Running()) << k.name;
  }
}

TEST(LatestJob, AnExceptionBecomesTheErrorWithThePrefix) {
  Latest<int> j(nullptr, "image candidate importer panicked: ");
  j.Start(1, 0, [](std::stop_token) -> errs::Result<int> { throw std::runtime_error("bad chunk"); });
  auto a = jobsAwait(j, 1, 0);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->Value);
  EXPECT_NE(a->Err.Text().find("image candidate importer panicked: "), std::string::npos) << a->Err.Text();
  EXPECT_NE(a->Err.Text().find("bad chunk"), std::string::npos) << a->Err.Text();
}

// Cancel asks the running task to stop; a closed job reports nothing, and the task ends
// into its own slot even after the job is gone; the runner waits for it.
TEST(LatestJob, CloseStopsTheTaskAndItMayOutliveTheJob) {
  auto runner = std::make_shared<Runner>();
  std::atomic<bool> sawStop{false};
  jobsGate gate;
  {
    Latest<int> j(runner);
    j.Start(1, 0, [&](std::stop_token st) -> errs::Result<int> {
      gate.Wait();
      sawStop = st.stop_requested();
      return 1;
    });
    // The task cannot pass the gate yet, so it reads its stop token only after the stop was
    // requested.
    j.Close();
    EXPECT_TRUE(j.Closed());
    EXPECT_FALSE(j.Poll(1, 0, false));
    EXPECT_EQ(runner->Running(), 1u);
  }
  gate.Open();
  runner->Join();
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(runner->Running(), 0u);
}

TEST(LatestJob, StopAllReachesEveryTaskOfTheRunner) {
  auto runner = std::make_shared<Runner>();
  Latest<int> a(runner), b(runner);
  auto spin = [](std::stop_token st) -> errs::Result<int> {
    while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  };
  a.Start(1, 0, spin);
  b.Start(1, 0, spin);
  // Neither task can end before StopAll, so the count is exactly 2.
  EXPECT_EQ(runner->Running(), 2u);
  runner->StopAll();
  runner->Join();
  EXPECT_EQ(runner->Running(), 0u);
}

}  // namespace
}  // namespace vorn::editor::core::jobs
