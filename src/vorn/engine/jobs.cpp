#include "vorn/engine/jobs.hpp"

#include <execinfo.h>
#include <sched.h>

#include <latch>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine {

namespace errs = vorn::core::errs;

int64_t WorkerCount(int64_t requested, int64_t cpus) {
  if (requested == NoWorkerThreads) return 0;
  if (requested > 0) return requested;
  return cpus - 1 < 1 ? 1 : cpus - 1;
}

bool ThreadsAvailable() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return false;
#else
  return true;
#endif
}

int64_t LogicalCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  auto n = std::thread::hardware_concurrency();
  return n > 0 ? int64_t(n) : 1;
}

Jobs::Jobs(int64_t workers, core::log::ChannelLogger log) : log_(std::move(log)) {
  workers_ = ThreadsAvailable() ? WorkerCount(workers, LogicalCPUs()) : 0;
  if (workers_ > 0) ring_.resize(kQueue);
  main_.reserve(64);
  spare_.reserve(64);
  std::latch started(workers_);
  threads_.reserve(size_t(workers_));
  for (int64_t i = 0; i < workers_; ++i)
    threads_.emplace_back([this, &started](std::stop_token st) {
      started.count_down();
      worker(st);
    });
  started.wait();
}

Jobs::~Jobs() { stop(); }

void Jobs::Submit(Job fn) {
  if (!fn) return;
  if (workers_ == 0) {
    runHere(fn);
    return;
  }
  std::unique_lock lk(workMu_);
  notFull_.wait(lk, [&] { return count_ < ring_.size() || closed_; });
  if (closed_) {
    lk.unlock();
    log_.Warn("job dropped: the job pool has stopped");
    return;
  }
  ring_[(head_ + count_) % ring_.size()] = std::move(fn);
  ++count_;
  lk.unlock();
  notEmpty_.notify_one();
}

void Jobs::OnMain(Job fn) {
  if (!fn) return;
  {
    std::lock_guard lk(mu_);
    if (!dead_.load(std::memory_order_relaxed)) {
      main_.push_back(std::move(fn));
      queued_.store(true, std::memory_order_release);
      mainQueued_.notify_one();
      return;
    }
  }
  log_.Warn("main-thread function dropped: the job pool has stopped");
}

void Jobs::WaitMain(std::chrono::nanoseconds d) {
  std::unique_lock lk(mu_);
  mainQueued_.wait_for(lk, d, [&] { return !main_.empty() || dead_.load(std::memory_order_relaxed); });
}

void Jobs::SetPanicHandler(PanicHandler h) {
  auto p = std::make_unique<PanicHandler>(std::move(h));
  std::lock_guard lk(handlersMu_);
  onPanic_.store(p.get(), std::memory_order_release);
  handlers_.push_back(std::move(p));
}

void Jobs::worker(std::stop_token) {
  for (;;) {
    Job job;
    {
      std::unique_lock lk(workMu_);
      notEmpty_.wait(lk, [&] { return count_ > 0 || closed_; });
      if (count_ == 0) return;  // closed and empty
      job = std::move(ring_[head_]);
      head_ = (head_ + 1) % ring_.size();
      --count_;
    }
    notFull_.notify_one();
    run(job);
  }
}

namespace {

std::string jobsStackHere() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::string out;
  char** syms = backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    out += syms ? syms[i] : "?";
    out += '\n';
  }
  free(syms);
  return out;
}

}  // namespace

void Jobs::run(Job& job) {
  try {
    job();
  } catch (...) {
    JobFailure f{std::current_exception(), errs::DescribeCurrentException(), {}};
    try {
      throw;
    } catch (const errs::Panic& p) {
      f.Stack = p.Stack();
    } catch (...) {
      f.Stack = jobsStackHere();
    }
    if (PanicHandler* h = onPanic_.load(std::memory_order_acquire); h && *h) (*h)(f);
    // The failure goes on: leaving the worker ends the process.
    std::rethrow_exception(f.Value);
  }
}

void Jobs::runHere(Job& job) {
  bool closed;
  {
    std::lock_guard lk(workMu_);
    closed = closed_;
  }
  if (closed) {
    log_.Warn("job dropped: the job pool has stopped");
    return;
  }
  try {
    run(job);
  } catch (...) {
    // As on a worker thread: the handler has seen the failure, the process ends.
    std::terminate();
  }
}

void Jobs::drain() {
  // Most frames nothing was sent back: one load instead of a lock.
  if (!queued_.exchange(false, std::memory_order_acquire)) return;
  {
    std::lock_guard lk(mu_);
    main_.swap(spare_);
  }
  // spare_ now holds the batch; the main list is the emptied one with its room.
  struct restore {
    Jobs* j;
    ~restore() {
      // Whatever ran or not, the batch's list goes back empty, keeping its room, unless
      // something queued while the batch ran needs it (the lists only swap under mu_).
      j->spare_.clear();
    }
  } guard{this};
  for (auto& fn : spare_) {
    Job f = std::move(fn);
    f();
  }
}

void Jobs::stop() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard lk(workMu_);
    closed_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  {
    // From here on OnMain drops what it is given: nothing would ever run it.
    std::lock_guard lk(mu_);
    dead_.store(true, std::memory_order_relaxed);
  }
  drain();
}

}  // namespace vorn::engine
