// Background work of editor previews, one request at a time: a Runner starts tasks on
// threads of their own and can stop and wait for all of them (the editor does at
// shutdown); Latest<T> runs the newest request of one owner (an image's normal candidate,
// an audio analysis): at most one task runs, a newer request waits in a one-place queue
// and replaces the request waiting before it, which never runs. Every start, cancel and
// close raises the generation; an answer counts only while its generation, revision and
// device generation are the current ones and the graphics context is not lost.
//
// Rules:
// 1. Latest is used on one thread (the editor's main thread); only its tasks run
//    elsewhere, on private copies of what they need.
// 2. A task answers once, into a slot of capacity one made for it: it never waits and
//    always ends, even when nobody reads the answer. A new launch makes a new slot, so an
//    old task never answers into a newer one.
// 3. An exception leaving a task becomes the answer's error, the owner's prefix followed
//    by the exception's text.
// 4. Cancelling does not interrupt a task; it asks it to stop (its stop token) and makes
//    its answer stale.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::jobs {

namespace errs = vorn::core::errs;

class Runner {
 public:
  Runner() = default;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Stops and waits for every task.
  ~Runner();

  // Starts fn on a thread of its own; stop is requested by StopAll.
  void Run(std::function<void()> fn, std::stop_source stop);
  // Asks every running task to stop.
  void StopAll();
  // Waits for every task started so far.
  void Join();
  // Tasks started and not yet ended.
  size_t Running() const;

 private:
  struct task {
    std::thread thread;
    std::stop_source stop;
    std::shared_ptr<bool> done;
  };
  void reap();  // joins ended tasks; mu_ held
  mutable std::mutex mu_;
  std::list<task> tasks_;
};

// The answer of one task.
template <class T>
struct Answer {
  uint64_t Generation = 0, Revision = 0, Device = 0;
  std::optional<T> Value{};
  errs::Error Err{};
};

template <class T>
class Latest {
 public:
  using Work = std::function<errs::Result<T>(std::stop_token)>;

  // Tasks run on the runner (null: a runner of the job's own); panic prefixes the text of
  // an exception leaving a task.
  explicit Latest(std::shared_ptr<Runner> runner = nullptr, std::string panic = "task panicked: ")
      : runner_(runner ? std::move(runner) : std::make_shared<Runner>()), panic_(std::move(panic)) {}
  Latest(const Latest&) = delete;
  Latest& operator=(const Latest&) = delete;
  ~Latest() { Close(); }

  // A new request for the input revision and device generation: launched now when no task
  // runs, else it waits, replacing any request waiting already.
  void Start(uint64_t revision, uint64_t device, Work w) {
    ++gen_;
    revision_ = revision;
    device_ = device;
    pending_ = true;
    closed_ = false;
    request r{gen_, revision, device, std::move(w)};
    if (running_) {
      next_ = std::move(r);
      return;
    }
    launch(std::move(r));
  }

  // Takes an arrived answer without waiting: launches the waiting request, then hands out
  // the answer when it is current for (revision, device) with the context not lost;
  // nothing when closed, when nothing arrived, or when the answer was stale.
  std::optional<Answer<T>> Poll(uint64_t revision, uint64_t device, bool lost) {
    if (closed_ || !slot_) return std::nullopt;
    std::optional<Answer<T>> a;
    {
      std::lock_guard lk(slot_->mu);
      if (!slot_->answer) return std::nullopt;
      a = std::move(slot_->answer);
    }
    slot_.reset();
    running_ = false;
    pending_ = false;
    if (next_) {
      request r = std::move(*next_);
      next_.reset();
      pending_ = true;
      launch(std::move(r));
    }
    if (a->Generation != gen_ || a->Revision != revision || a->Device != device || lost) return std::nullopt;
    return a;
  }

  // Every answer in flight becomes stale and the waiting request is dropped.
  void Cancel() {
    ++gen_;
    pending_ = false;
    next_.reset();
    stop_.request_stop();
  }
  // Cancel, and nothing more is reported until the next Start.
  void Close() {
    Cancel();
    closed_ = true;
    slot_.reset();
    running_ = false;
  }

  bool Running() const { return running_; }
  // A requested answer has not arrived yet.
  bool Pending() const { return pending_; }
  bool Closed() const { return closed_; }
  bool Waiting() const { return next_.has_value(); }
  uint64_t Generation() const { return gen_; }
  uint64_t Revision() const { return revision_; }
  uint64_t Device() const { return device_; }
  const std::shared_ptr<Runner>& Tasks() const { return runner_; }

 private:
  struct request {
    uint64_t generation = 0, revision = 0, device = 0;
    Work work;
  };
  struct slot {
    std::mutex mu;
    std::optional<Answer<T>> answer;
  };

  void launch(request r) {
    running_ = true;
    slot_ = std::make_shared<slot>();
    stop_ = std::stop_source();
    runner_->Run(
        [s = slot_, r = std::move(r), tok = stop_.get_token(), panic = panic_]() mutable {
          Answer<T> a;
          a.Generation = r.generation;
          a.Revision = r.revision;
          a.Device = r.device;
          try {
            if (auto v = r.work(tok)) {
              a.Value = std::move(*v);
            } else {
              a.Err = v.error();
            }
          } catch (...) {
            a.Err = errs::Plain(panic + errs::DescribeCurrentException());
          }
          std::lock_guard lk(s->mu);
          s->answer = std::move(a);
        },
        stop_);
  }

  std::shared_ptr<Runner> runner_;
  std::string panic_;
  uint64_t gen_ = 0, revision_ = 0, device_ = 0;
  std::shared_ptr<slot> slot_;
  std::optional<request> next_;
  std::stop_source stop_{std::nostopstate};
  bool running_ = false, pending_ = false, closed_ = false;
};

}  // namespace vorn::editor::core::jobs
