// The engine's frame-path costs, each beside its floor in the same run:
//  - an empty frame with 300 systems spread over the phases, against 300 direct calls of
//    an empty function (heap allocations per frame are reported as allocs/frame);
//  - the job pool's queue round trip and the main-thread queue's drain;
//  - a service reached through a kept pointer, by key and by name, and a signal emission
//    that nobody listens to.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/engine/world.hpp"

namespace engine = vorn::engine;
namespace stats = vorn::core::stats;
namespace signals = vorn::contracts::signals;

namespace {

struct emptySystem final : engine::System {
  void Run(engine::Context&) override {}
};

// An empty function the compiler may neither inline nor drop.
__attribute__((noinline)) void emptyCall() { asm volatile(""); }

void BM_DirectCalls300(benchmark::State& st) {
  for (auto _ : st)
    for (int i = 0; i < 300; ++i) emptyCall();
}
BENCHMARK(BM_DirectCalls300);

// An engine with 300 systems spread over the sixteen phases; with one fixed step per frame
// each runs once. The three app systems are there too; with no app they return at once.
// frameTime above 0 gives the headless platform its stepped clock, so reading the
// system's clock (about 25 ns a read in this virtual machine, four reads a frame) does
// not hide the loop's own cost; 0 keeps the real clock.
void emptyFrame300(benchmark::State& st, double frameTime, int systems = 300) {
  auto b = engine::NewBuilder({.Headless = true, .HeadlessFrameTime = frameTime, .Workers = 1});
  b->WithLogger(vorn::core::log::Nop());
  for (int i = 0; i < systems; ++i)
    (void)b->Registry()->Systems()->Register({.ID = "bench.s" + std::to_string(i),
                                              .Phase = engine::Phase(i % engine::PhaseCount),
                                              .System = std::make_shared<emptySystem>()});
  auto e = std::move(*b->Build());
  e->SetLockstep(true);
  for (int i = 0; i < 10; ++i) e->Step(nullptr);
  const uint64_t a0 = stats::HeapAllocObjects();
  int64_t frames = 0;
  for (auto _ : st) {
    e->Step(nullptr);
    ++frames;
  }
  st.counters["allocs/frame"] = double(stats::HeapAllocObjects() - a0) / double(frames);
}

void BM_EmptyFrame300Systems(benchmark::State& st) { emptyFrame300(st, 1.0 / 60); }
BENCHMARK(BM_EmptyFrame300Systems);

void BM_EmptyFrame300SystemsRealClock(benchmark::State& st) { emptyFrame300(st, 0); }
BENCHMARK(BM_EmptyFrame300SystemsRealClock);

// The frame's own part: the same frame without the 300 systems (the app systems stay).
void BM_EmptyFrameNoSystems(benchmark::State& st) { emptyFrame300(st, 1.0 / 60, 0); }
BENCHMARK(BM_EmptyFrameNoSystems);

void BM_JobRoundTrip(benchmark::State& st) {
  engine::Jobs j(1);
  std::atomic<int64_t> back{0};
  int64_t sent = 0;
  for (auto _ : st) {
    j.Submit([&] { j.OnMain([&] { back.fetch_add(1, std::memory_order_relaxed); }); });
    ++sent;
    // Wait for the worker, then run what it sent back, as the frame start does.
    while (back.load(std::memory_order_relaxed) < sent) j.drain();
  }
}
BENCHMARK(BM_JobRoundTrip);

// The floor of a round trip: one hand-off to a waiting thread and one back, through a
// mutex and condition variables, with nothing else.
void BM_JobRoundTripFloor(benchmark::State& st) {
  std::mutex mu;
  std::condition_variable toWorker, toMain;
  int64_t sent = 0, done = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock lk(mu);
    int64_t seen = 0;
    while (!stop) {
      toWorker.wait(lk, [&] { return stop || sent > seen; });
      if (stop) break;
      seen = sent;
      done = seen;
      toMain.notify_one();
    }
  });
  for (auto _ : st) {
    std::unique_lock lk(mu);
    ++sent;
    toWorker.notify_one();
    toMain.wait(lk, [&] { return done == sent; });
  }
  {
    std::lock_guard lk(mu);
    stop = true;
  }
  toWorker.notify_one();
  worker.join();
}
BENCHMARK(BM_JobRoundTripFloor);

// The floor of a drain: 64 callables kept in a reused list and called in order.
void BM_OnMainDrainFloor64(benchmark::State& st) {
  std::vector<std::move_only_function<void()>> list;
  list.reserve(64);
  int64_t n = 0;
  for (auto _ : st) {
    for (int i = 0; i < 64; ++i) list.emplace_back([&n] { ++n; });
    for (auto& f : list) f();
    list.clear();
  }
  benchmark::DoNotOptimize(n);
  st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK(BM_OnMainDrainFloor64);

void BM_OnMainDrain64(benchmark::State& st) {
  engine::Jobs j(1);
  int64_t n = 0;
  for (auto _ : st) {
    for (int i = 0; i < 64; ++i) j.OnMain([&n] { ++n; });
    j.drain();
  }
  benchmark::DoNotOptimize(n);
  st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK(BM_OnMainDrain64);

struct benchHub final : signals::Hub {
  using vorn_contracts = engine::Contracts<signals::Hub>;
  bool Wants(const signals::Source&) override { return false; }
  signals::ArgList& Args(int) override { return args; }
  void Emit(const signals::Source&, int, signals::ArgList&) override {}
  signals::ArgList args;
};

struct counterService {
  int64_t n = 0;
};

struct serviceRig {
  std::unique_ptr<engine::World> w = engine::NewWorld("bench");
  engine::ServiceKey key;
  serviceRig() {
    for (int i = 0; i < 16; ++i) w->SetService("bench.other" + std::to_string(i), std::make_shared<counterService>());
    w->SetService("bench.counter", std::make_shared<counterService>());
    w->SetService("signal.hub", std::make_shared<benchHub>());
    key = engine::KeyOf("bench.counter");
  }
};

// The floor: a pointer kept from set-up.
void BM_ServiceKeptPointer(benchmark::State& st) {
  serviceRig r;
  counterService* c = r.w->Get<counterService>(r.key);
  for (auto _ : st) {
    benchmark::DoNotOptimize(c);
    ++c->n;
  }
}
BENCHMARK(BM_ServiceKeptPointer);

void BM_ServiceByKey(benchmark::State& st) {
  serviceRig r;
  for (auto _ : st) {
    auto* c = r.w->Get<counterService>(r.key);
    ++c->n;
  }
}
BENCHMARK(BM_ServiceByKey);

// For tools: string comparisons over the service list and a shared pointer.
void BM_ServiceByName(benchmark::State& st) {
  serviceRig r;
  for (auto _ : st) {
    auto c = engine::ServiceOf<counterService>(r.w.get(), "bench.counter");
    ++c->n;
  }
}
BENCHMARK(BM_ServiceByName);

// An emission nobody listens to, through the hub pointer a system keeps.
void BM_SignalNoListenerKeptHub(benchmark::State& st) {
  serviceRig r;
  signals::Hub* hub = r.w->Get<signals::Hub>(engine::KeyOf("signal.hub"));
  for (auto _ : st) {
    benchmark::DoNotOptimize(hub);
    if (hub->Listening()) hub->Emit({}, 0, hub->Args(0));
  }
}
BENCHMARK(BM_SignalNoListenerKeptHub);

// The same emission through a component signal handle, which finds the hub in the world.
void BM_SignalNoListenerThroughWorld(benchmark::State& st) {
  serviceRig r;
  vorn::engine::module::Signal0 sig{{0xABCD, 0}};
  const vorn::scene::NodeHandle node{1, 1};
  for (auto _ : st) sig.Emit(r.w.get(), node);
}
BENCHMARK(BM_SignalNoListenerThroughWorld);

}  // namespace
