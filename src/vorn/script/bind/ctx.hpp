// The binding context: what a host function bound for scripts receives first. One per
// script runtime, refreshed before scripts run; host functions reach the world, scene,
// input, random source, log and clock only through it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::core::clock {
class Time;
}
namespace vorn::core::log {
class ChannelLogger;
}
namespace vorn::core::rng {
class Source;
}
namespace vorn::engine {
class World;
}
namespace vorn::platform::input {
class State;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::script::bind {

struct Ctx {
  engine::World* World = nullptr;
  scene::Scene* Scene = nullptr;  // absent when the runtime has no scene
  platform::input::State* Input = nullptr;
  core::rng::Source* Random = nullptr;
  core::log::ChannelLogger* Log = nullptr;
  core::clock::Time* Time = nullptr;
  scene::NodeHandle Node{};  // the node of the calling script instance
  scene::NodeHandle Recv{};  // the receiver node of the component method being called
  uint32_t Self = 0;         // the calling script instance
  float Dt = 0;
  float Fixed = 0;
  double Elapsed = 0;
  uint64_t Frame = 0;

  // The first failure of a call wins: later ones are dropped.
  void Fail(std::string msg);
  template <class... Args>
  void Failf(fmt::format_string<Args...> f, Args&&... args) {
    if (!err) err = core::errs::Plain(fmt::format(f, std::forward<Args>(args)...));
  }
  void FailErr(core::errs::Error e);
  bool Failed() const { return static_cast<bool>(err); }
  // The recorded failure, cleared: every bound call ends with it.
  core::errs::Status finish();

 private:
  core::errs::Error err;
};

// Ends a bound call on every way out: a call left by a throw (which the machine's host
// call boundary turns into a fault) drops what it had recorded, so the next call does
// not begin with the failure of the one that threw.
class callScope {
 public:
  explicit callScope(Ctx& c) : c_(c) {}
  callScope(const callScope&) = delete;
  callScope& operator=(const callScope&) = delete;
  ~callScope() {
    if (c_.Failed()) (void)c_.finish();
  }

 private:
  Ctx& c_;
};

// The binding context installed in the machine, or "host function called without a
// binding context".
core::errs::Result<Ctx*> ctxOf(vm::Machine& m);

}  // namespace vorn::script::bind
