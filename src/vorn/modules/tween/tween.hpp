// Tweens, timers and actions: one property of one node animated towards a target with
// easing, delays, legs and ping-pong; timers that fire once, several times or endlessly,
// and cooldowns; actions that run tweens, timers and inner actions in sequence or in
// parallel. All three live in reusable slot pools of one Service per play world
// ("tween.service"), named by generational handles, end by emitting a completion signal,
// waking the coroutines waiting on them and telling their enclosing action, and take
// part in rewind and the state hash. The Module steps the service on game time and on
// real time and installs "vorn/tween", "vorn/timer" and "vorn/action". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/propref/propref.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::propclaim {
class Table;
}
namespace vorn::contracts::signals {
class Hub;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::tween {

using NodeHandle = scene::NodeHandle;
using core::mathx::Vec2;
using core::mathx::Vec3;

// Names a tween, a timer or an action within the pool of its kind; Gen 0 is none.
struct Handle {
  uint32_t Index = 0;
  uint32_t Gen = 0;
  bool IsZero() const { return Gen == 0; }
  // Gen in the high half, Index in the low half.
  uint64_t Key() const { return (uint64_t(Gen) << 32) | Index; }
  friend bool operator==(const Handle&, const Handle&) = default;
};
inline Handle HandleOf(uint64_t key) { return Handle{uint32_t(key), uint32_t(key >> 32)}; }

// The tags of the three script handle types: FNV-1a 64 of their qualified names.
uint64_t TweenTag();
uint64_t TimerTag();
uint64_t ActionTag();

// A pool of reusable slots; a freed slot is reused last-in first-out with the next
// generation, so a freed handle stays stale.
template <class T>
struct pool {
  struct slot {
    uint32_t gen = 0;
    bool live = false;
    T v{};
  };
  std::vector<slot> s;
  std::vector<uint32_t> free;
  int64_t n = 0;

  std::pair<uint32_t, T*> alloc() {
    uint32_t i;
    if (!free.empty()) {
      i = free.back();
      free.pop_back();
    } else {
      i = uint32_t(s.size());
      s.emplace_back();
    }
    slot& sl = s[i];
    sl.gen = sl.gen == 0xFFFFFFFFu ? 1 : sl.gen + 1;
    sl.live = true;
    n++;
    return {i, &sl.v};
  }
  T* get(Handle h) {
    if (h.Gen == 0 || h.Index >= s.size()) return nullptr;
    slot& sl = s[h.Index];
    return sl.live && sl.gen == h.Gen ? &sl.v : nullptr;
  }
  Handle handle(uint32_t i) const { return Handle{i, s[i].gen}; }
  void release(uint32_t i) {
    if (!s[i].live) return;
    s[i].live = false;
    free.push_back(i);
    n--;
  }
  void clear() {
    s.clear();
    free.clear();
    n = 0;
  }
};

struct Options {
  core::curve::Easing Ease = core::curve::Easing::None;
  const core::curve::Curve* Curve = nullptr;  // replaces Ease; copied at start
  float Delay = 0;
  int32_t Legs = 0;  // 0: one leg; negative: endless
  bool PingPong = false;
  bool Unscaled = false;
};

struct TimerOptions {
  int32_t Repeat = 0;  // 0: fires once; negative: endless
  bool Unscaled = false;
  bool Keep = false;
  NodeHandle Owner{};
};

struct tweenRec {
  NodeHandle node{};
  scene::propref::Ref tgt{};
  float from[4]{};
  float to[4]{};
  float dur = 0;
  float t = 0;
  float delay = 0;
  int32_t legs = 0;
  core::curve::Easing ease{};
  core::curve::Curve cv{};
  bool hasCurve = false;
  bool ping = false;
  bool rev = false;
  bool started = false;
  bool unscaled = false;
  Handle act{};
  bool held = false;
  bool moved = false;
  uint64_t crev = 0;
};

struct timerRec {
  float dur = 0;
  float left = 0;
  int32_t legs = 0;
  int32_t repeat = 0;
  uint32_t count = 0;
  NodeHandle owner{};
  bool paused = false;
  bool unscaled = false;
  bool keep = false;
  bool done = false;
  Handle act{};
  bool held = false;
  bool moved = false;
};

enum stepKind : uint8_t { stepTween = 0, stepTimer = 1, stepAction = 2 };

struct actStep {
  stepKind kind = stepTween;
  Handle h{};
  bool done = false;
};

struct actionRec {
  bool parallel = false;
  bool started = false;
  bool held = false;
  std::vector<actStep> steps;
  int64_t cur = 0;
  int64_t left = 0;
  NodeHandle owner{};
  Handle parent{};
};

// The most legs a tween passes, and the most firings a timer makes, one by one in one
// step; beyond them an endless tween or timer drops the rest, so a duration too small to
// move time on never holds the frame.
inline constexpr int kMaxPerStep = 64;

class Service final : public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<core::rewind::Keyframer>;

  // w may be null (no signals, wakes or claims).
  Service(scene::Scene* s, engine::World* w);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetLogger(std::shared_ptr<core::log::Logger> l);
  contracts::signals::Hub* Hub() const { return hub_; }

  // ---- tweens ----
  core::errs::Result<Handle> ToFloat(NodeHandle n, std::string_view path, float to, float dur, const Options& o);
  core::errs::Result<Handle> ToVec2(NodeHandle n, std::string_view path, Vec2 to, float dur, const Options& o);
  core::errs::Result<Handle> ToVec3(NodeHandle n, std::string_view path, Vec3 to, float dur, const Options& o);
  core::errs::Result<Handle> ToColor(NodeHandle n, std::string_view path, core::mathx::Color to, float dur,
                                     const Options& o);
  core::errs::Result<Handle> ToRect(NodeHandle n, std::string_view path, core::mathx::Rect to, float dur,
                                    const Options& o);
  core::errs::Result<Handle> ToQuat(NodeHandle n, std::string_view path, core::mathx::Quat to, float dur,
                                    const Options& o);
  core::errs::Result<Handle> Position(NodeHandle n, Vec2 to, float dur, const Options& o);
  void Stop(Handle h);
  bool Done(Handle h) { return tweens_.get(h) == nullptr; }
  bool Running(Handle h) { return !Done(h); }
  void SetDelay(Handle h, float seconds);
  void SetLegs(Handle h, int32_t legs, bool pingPong);
  void SetUnscaled(Handle h, bool on);
  void SetCurve(Handle h, const core::curve::Curve* c);
  script::vm::Value OnCompleted(Handle h, std::function<void(bool)> fn);
  void Disconnect(script::vm::Value conn);
  int64_t Tweens() const { return tweens_.n; }

  // ---- timers ----
  core::errs::Result<Handle> StartTimer(float seconds, const TimerOptions& o);
  core::errs::Result<Handle> Cooldown(float seconds, TimerOptions o);
  void SetRepeat(Handle h, int32_t count);
  void SetTimerUnscaled(Handle h, bool on);
  bool TimerDone(Handle h);
  bool Ready(Handle h);
  float Remaining(Handle h);
  uint32_t Fired(Handle h);
  void Pause(Handle h);
  void Resume(Handle h);
  bool Restart(Handle h);
  bool Use(Handle h);
  void Cancel(Handle h);
  script::vm::Value OnFired(Handle h, std::function<void(int64_t)> fn);
  int64_t Timers() const { return timers_.n; }

  // ---- actions ----
  Handle Sequence(NodeHandle owner) { return newAction(false, owner); }
  Handle Parallel(NodeHandle owner) { return newAction(true, owner); }
  bool ActionDone(Handle h) { return actions_.get(h) == nullptr; }
  core::errs::Status ThenTween(Handle a, Handle t);
  core::errs::Status ThenTimer(Handle a, Handle t);
  core::errs::Status ThenAction(Handle a, Handle inner);
  core::errs::Status Wait(Handle a, float seconds);
  void StopAction(Handle h);
  script::vm::Value OnActionCompleted(Handle h, std::function<void(bool)> fn);
  int64_t Actions() const { return actions_.n; }

  // Advances actions, then the tweens and timers of one time mode.
  void Step(bool unscaled, float dt);
  // Drops everything without signals: every handle becomes stale.
  void Close();

  bool tweenAlive(uint64_t key) { return tweens_.get(HandleOf(key)) != nullptr; }
  bool timerAlive(uint64_t key) { return timers_.get(HandleOf(key)) != nullptr; }
  bool actionAlive(uint64_t key) { return actions_.get(HandleOf(key)) != nullptr; }

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // Checks the pools' free lists and counts against their slots.
  core::errs::Status Validate() const;

 private:
  core::errs::Result<Handle> start(NodeHandle n, std::string_view path, scene::propref::Shape shape,
                                   const float (&to)[4], float dur, const Options& o);
  void replace(NodeHandle n, const scene::propref::Ref& r);
  void advance(uint32_t i, float dt);
  bool owned(tweenRec& tw);
  float eased(const tweenRec& tw, float f) const;
  void finish(uint32_t i, bool completed);
  void stepTimers(bool unscaled, float dt);
  void dropTimer(uint32_t i);
  void stepActions();
  Handle newAction(bool parallel, NodeHandle owner);
  core::errs::Result<actionRec*> open(Handle a);
  void startAction(Handle a);
  void release(Handle a, size_t step);
  void stepDone(Handle a, stepKind kind, Handle h);
  void finishAction(uint32_t i, bool completed);
  void emitOne(uint64_t tag, Handle h, script::vm::Value arg);
  void endSource(uint64_t tag, Handle h);
  void wake(uint64_t tag, Handle h);
  script::vm::Value connect(uint64_t tag, Handle h, std::function<void(std::span<const script::vm::Value>)> fn);

  scene::Scene* scene_;
  engine::World* world_;
  std::unique_ptr<scene::propref::Resolver> props_;
  pool<tweenRec> tweens_;
  pool<timerRec> timers_;
  pool<actionRec> actions_;
  contracts::signals::Hub* hub_ = nullptr;
  std::shared_ptr<scene::propclaim::Table> cl_;
  std::unique_ptr<core::log::ChannelLogger> log_;
  bool warned_ = false;
};

// The world's tween service, or null.
Service* Of(const engine::World* w);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/tween"; }
};

// The script libraries, in the order they must be installed.
void installTween(script::bind::Module& m);
void installTimer(script::bind::Module& m);
void installAction(script::bind::Module& m);

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::tween
