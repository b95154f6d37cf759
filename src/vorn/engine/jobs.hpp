// The job pool: a fixed set of worker threads fed through one bounded queue, and a queue
// of functions that the main thread runs at the start of the next frame.
//
// A pool without worker threads (a page without cross-origin isolation has none; a web
// build without threads always takes it) runs each job inside Submit, on the calling
// thread, before Submit returns. That is one of the orders a pool with threads allows
// (an idle worker that finishes at once), so callers need nothing special: what a job
// sends back through OnMain still runs at the next drain, a caller that waits for a job
// finds it done, and a job that submits another runs it in place. A job must therefore
// not wait for its submitter's later work, which a pool with threads forbids too when
// every worker is busy.
//
// Rules:
//  1. Submit, OnMain and SetPanicHandler may be called from any thread; drain and stop
//     only from the main thread.
//  2. A job that throws hands the failure to the panic handler and then ends the process:
//     a half-done job may have left shared state broken.
//  3. Work handed over after stop is dropped with a log line; it never runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/log/log.hpp"

namespace vorn::engine {

using Job = std::move_only_function<void()>;

// What a failing job leaves behind: the exception, its text and the failing worker's
// stack (the throw site's when the exception recorded it).
struct JobFailure {
  std::exception_ptr Value;
  std::string Message;
  std::string Stack;
};
using PanicHandler = std::function<void(const JobFailure&)>;

// The worker count that asks for a pool without threads.
inline constexpr int64_t NoWorkerThreads = INT64_MIN;

class Jobs {
 public:
  static constexpr size_t kQueue = 1024;

  // Starts the workers and returns once every one of them runs. A count of 0 or less
  // takes one fewer than the logical processors, at least 1; NoWorkerThreads (and any
  // count in a build without threads) makes a pool that runs jobs inside Submit.
  explicit Jobs(int64_t workers, core::log::ChannelLogger log = {});
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  // Stops the pool when that has not happened yet.
  ~Jobs();

  // Queues a job for any idle worker; blocks while the queue is full. Without worker
  // threads, runs it here.
  void Submit(Job fn);
  // Queues fn to run on the main thread at the start of the next frame, and wakes a main
  // thread that waits in WaitMain.
  void OnMain(Job fn);
  // The main thread's rest between frames: returns after d, or as soon as a function is
  // queued for it (or was queued and not drained yet), so a hop from another thread is
  // never held up by an idle frame interval.
  void WaitMain(std::chrono::nanoseconds d);
  // Replaces the handler that failing jobs report to.
  void SetPanicHandler(PanicHandler h);
  // The worker threads; 0 for a pool that runs jobs inside Submit.
  int64_t Workers() const { return workers_; }
  bool Threaded() const { return workers_ > 0; }

  // Runs the functions queued for the main thread, in the order queued. Functions they
  // queue run at the next drain. A function that throws unwinds out of drain; the rest of
  // the batch is dropped.
  void drain();
  // No new work; the workers finish what is queued and exit; the main-thread queue runs
  // once more. A second call does nothing.
  void stop();

 private:
  void worker(std::stop_token);
  void run(Job& job);
  void runHere(Job& job);

  // The bounded work queue: a ring under mu_ with two condition variables.
  std::mutex workMu_;
  std::condition_variable notEmpty_, notFull_;
  std::vector<Job> ring_;
  size_t head_ = 0, count_ = 0;
  bool closed_ = false;

  std::mutex mu_;  // guards main_ and spare_
  std::condition_variable mainQueued_;
  std::vector<Job> main_, spare_;
  std::atomic<bool> queued_{false};  // main_ may hold something

  int64_t workers_ = 0;
  bool stopped_ = false;
  std::atomic<bool> dead_{false};
  std::atomic<PanicHandler*> onPanic_{nullptr};
  std::mutex handlersMu_;
  std::vector<std::unique_ptr<PanicHandler>> handlers_;  // kept so a racing reader never sees a freed one
  core::log::ChannelLogger log_;
  std::vector<std::jthread> threads_;
};

// The number of workers a pool takes for a requested count on a machine with cpus
// logical processors: 0 for NoWorkerThreads.
int64_t WorkerCount(int64_t requested, int64_t cpus);
// Whether this build can start threads at all.
bool ThreadsAvailable();
// The logical processors available to this process.
int64_t LogicalCPUs();

}  // namespace vorn::engine
