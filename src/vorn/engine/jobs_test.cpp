#include "vorn/engine/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <iostream>
#include <latch>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/fakes_test.hpp"

namespace engine = vorn::engine;
namespace errs = vorn::core::errs;

namespace {

TEST(Jobs, WorkerCount) {
  struct Case {
    int64_t requested, cpus, want;
  } cases[] = {{0, 1, 1}, {0, 8, 7}, {-3, 4, 3}, {5, 2, 5}, {0, 2, 1}, {engine::NoWorkerThreads, 8, 0}};
  for (const auto& c : cases) EXPECT_EQ(engine::WorkerCount(c.requested, c.cpus), c.want) << c.requested << " " << c.cpus;
  EXPECT_GE(engine::LogicalCPUs(), 1);
  engine::Jobs j(2);
  EXPECT_EQ(j.Workers(), 2);
}

TEST(Jobs, SubmitBlocksWhileTheQueueIsFull) {
  engine::Jobs j(1);
  std::latch release(1);
  std::atomic<int> ran{0};
  std::latch busy(1);
  j.Submit([&] {
    busy.count_down();
    release.wait();
    ++ran;
  });
  busy.wait();  // the only worker holds the first job
  for (size_t i = 0; i < engine::Jobs::kQueue; ++i) j.Submit([&] { ++ran; });
  auto extra = std::async(std::launch::async, [&] { j.Submit([&] { ++ran; }); });
  EXPECT_EQ(extra.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.count_down();
  extra.wait();
  j.stop();
  EXPECT_EQ(ran.load(), int(engine::Jobs::kQueue) + 2);
}

TEST(Jobs, MainThreadQueue) {
  engine::Jobs j(1);
  std::vector<std::string> log;
  j.OnMain([&] {
    log.push_back("a");
    j.OnMain([&] { log.push_back("queued while draining"); });
  });
  j.OnMain([&] { log.push_back("b"); });
  j.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  j.drain();
  EXPECT_EQ(log.back(), "queued while draining");
  j.drain();
  EXPECT_EQ(log.size(), 3u);
}

TEST(Jobs, AHopFromAnotherThreadEndsTheMainThreadsRest) {
  engine::Jobs j(1);
  const auto t0 = std::chrono::steady_clock::now();
  j.WaitMain(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20)) << "nothing queued: the whole rest";
  auto hop = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    j.OnMain([] {});
  });
  const auto t1 = std::chrono::steady_clock::now();
  j.WaitMain(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(10)) << "the queued function woke it";
  hop.wait();
  // Queued and not drained yet: the next rest does not start at all.
  const auto t2 = std::chrono::steady_clock::now();
  j.WaitMain(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - t2, std::chrono::seconds(10));
  j.drain();
}

// The same rules hold for a pool with threads and for one that runs jobs inside Submit.
TEST(Jobs, StopFinishesQueuedWorkThenTheirMainThreadWork) {
  for (int64_t workers : {int64_t(2), engine::NoWorkerThreads}) {
    SCOPED_TRACE(workers);
    engine::testing::LogLines logs;
    std::vector<int> order;
    std::atomic<int> ran{0};
    {
      engine::Jobs j(workers, vorn::core::log::ChannelLogger(logs.logger, "jobs"));
      for (int i = 0; i < 50; ++i)
        j.Submit([&, i] {
          ++ran;
          if (i == 49) j.OnMain([&] { order.push_back(49); });
        });
      j.stop();
      EXPECT_EQ(ran.load(), 50);
      EXPECT_EQ(order, std::vector<int>{49});
      j.stop();  // nothing more

      // Work handed over after the stop is dropped, and says so.
      j.Submit([&] { ++ran; });
      j.OnMain([&] { order.push_back(0); });
      j.drain();
    }
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(order, std::vector<int>{49});
    EXPECT_EQ(*logs.lines, (std::vector<std::string>{"WARN  [jobs] job dropped: the job pool has stopped",
                                                     "WARN  [jobs] main-thread function dropped: the job pool has stopped"}));
  }
}

// Without threads a job runs inside Submit, on the caller's thread: a caller that waits for
// it finds it done, a job that submits another runs it in place, a burst longer than the
// queue never blocks, and what a job sends back still waits for the next drain.
TEST(Jobs, APoolWithoutThreadsRunsJobsInsideSubmit) {
  engine::Jobs j(engine::NoWorkerThreads);
  EXPECT_EQ(j.Workers(), 0);
  EXPECT_FALSE(j.Threaded());
  std::vector<std::string> log;
  const auto caller = std::this_thread::get_id();
  std::latch done(1);
  j.Submit([&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    log.push_back("job");
    j.Submit([&] { log.push_back("nested"); });
    log.push_back("job after nested");
    j.OnMain([&] { log.push_back("sent back"); });
    done.count_down();
  });
  done.wait();  // would never return if the job waited for a later drain
  log.push_back("after submit");
  EXPECT_EQ(log, (std::vector<std::string>{"job", "nested", "job after nested", "after submit"}));
  j.drain();
  EXPECT_EQ(log.back(), "sent back");

  int ran = 0;
  for (size_t i = 0; i < 3 * engine::Jobs::kQueue; ++i) j.Submit([&] { ++ran; });
  EXPECT_EQ(ran, int(3 * engine::Jobs::kQueue));

  // A hop from a thread the pool does not own still ends the main thread's rest.
  auto hop = std::async(std::launch::async, [&] { j.OnMain([&] { log.push_back("hop"); }); });
  hop.wait();
  const auto t0 = std::chrono::steady_clock::now();
  j.WaitMain(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  j.drain();
  EXPECT_EQ(log.back(), "hop");
}

TEST(Jobs, AFailingMainThreadFunctionUnwindsOutOfDrain) {
  engine::Jobs j(1);
  int after = 0;
  j.OnMain([] { throw std::runtime_error("boom"); });
  j.OnMain([&] { ++after; });
  EXPECT_THROW(j.drain(), std::runtime_error);
  j.drain();
  EXPECT_EQ(after, 0);  // the rest of the failed batch is dropped
  j.OnMain([&] { ++after; });
  j.drain();
  EXPECT_EQ(after, 1);
}

TEST(JobsDeathTest, AFailingJobReachesTheHandlerThenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int64_t workers : {int64_t(1), engine::NoWorkerThreads}) {
    SCOPED_TRACE(workers);
    EXPECT_DEATH(
        {
          engine::Jobs j(workers);
          j.SetPanicHandler([](const engine::JobFailure& f) {
            std::cerr << "handled: " << f.Message << (f.Stack.empty() ? "" : " with a stack") << std::endl;
          });
          j.Submit([] { throw errs::Panic("job broke"); });
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::cerr << "the submitter went on" << std::endl;
          std::exit(0);
        },
        "handled: job broke with a stack");
  }
}

}  // namespace
