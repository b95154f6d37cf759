// The binding context: what a host function bound for scripts receives first. One per
// script runtime, refreshed before scripts run; host functions reach the world, scene,
// input, random source, log and clock only through it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/format.hpp"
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
  // Formats the message first; an error among the arguments prints its text and stays
  // attached as the cause (the first one, when there are several).
  template <class... Args>
  void Failf(fmt::format_string<Args...> f, Args&&... args) {
    if (err_) return;
    core::errs::Error cause;
    (causeOf(cause, args), ...);
    std::string text = fmt::format(f, std::forward<Args>(args)...);
    err_ = cause ? core::errs::Plain(std::move(text), cause) : core::errs::Plain(std::move(text));
  }
  void FailErr(core::errs::Error e);
  bool Failed() const { return static_cast<bool>(err_); }
  // The recorded failure, cleared: every bound call ends with it.
  core::errs::Status finish();

  // Whether m's environment holds a context: the machine's slot is untyped, so a context
  // marks itself.
  bool marked() const { return mark_ == kMark; }

 private:
  static constexpr uint64_t kMark = 0x76726e6374787631;  // "vrnctxv1"
  template <class A>
  static void causeOf(core::errs::Error& cause, const A& a) {
    if constexpr (std::is_same_v<std::remove_cvref_t<A>, core::errs::Error>)
      if (!cause && a) cause = a;
  }

  uint64_t mark_ = kMark;
  core::errs::Error err_;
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
// The context of a call, or nullptr: the hot path of the binding templates.
inline Ctx* envCtx(vm::Machine& m) {
  auto* c = static_cast<Ctx*>(m.Env);
  return c && c->marked() ? c : nullptr;
}
// The error of a call made without a binding context (one shared value).
const core::errs::Error& noContext();

}  // namespace vorn::script::bind
