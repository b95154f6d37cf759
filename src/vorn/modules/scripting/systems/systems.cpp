/*
 * Ties the phases of a frame to the script runtime. Deferred work runs at the start of the frame,
 * the fixed update before physics and event dispatch after it, then the update and coroutine
 * systems, and a second event dispatch after the update phase. Each system asks RuntimeOf for the
 * runtime of the world in its context and does nothing when there is none. Freeze is separate from
 * the frame and closes the bindings.
 */
#include "vorn/modules/scripting/systems/systems.hpp"

#include <memory>

#include "vorn/engine/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::scripting::systems {

namespace rt = vorn::script::runtime;
using engine::PauseMode;
using engine::Phase;

rt::Runtime* RuntimeOf(const engine::World* w) {
  if (!w) return nullptr;
  // The key is fixed for the process, so the lookup is an index and a tag compare.
  static const engine::ServiceKey key = engine::KeyOf(RuntimeService);
  return w->Get<rt::Runtime>(key);
}

namespace detail_systems {

// The system that runs deferred work, and one system type per frame entry point of the
// runtime; the events system serves both dispatch rows.
struct swapSystem final : engine::System {
  // RunDeferred takes no context, so it does not fit the entrySystem template and has its own
  // type.
  void Run(engine::Context& c) override {
    if (auto* r = RuntimeOf(c.World)) r->RunDeferred();
  }
};
// The entry point is a template argument, so each alias below is a distinct type without members,
// and its target is fixed at compile time.
template <void (rt::Runtime::*Entry)(const engine::Context&)>
struct entrySystem final : engine::System {
  void Run(engine::Context& c) override {
    if (auto* r = RuntimeOf(c.World)) (r->*Entry)(c);
  }
};
using fixedSystem = entrySystem<&rt::Runtime::FixedUpdate>;
using eventsSystem = entrySystem<&rt::Runtime::DispatchEvents>;
using updateSystem = entrySystem<&rt::Runtime::Update>;
using alwaysSystem = entrySystem<&rt::Runtime::UpdateAlways>;
using pausedSystem = entrySystem<&rt::Runtime::UpdatePaused>;
using coroutineSystem = entrySystem<&rt::Runtime::Coroutines>;
using unscaledSystem = entrySystem<&rt::Runtime::CoroutinesUnscaled>;

}  // namespace detail_systems

// Rows in the Update phase are ordered by After: script.update comes first, and the unscaled
// coroutines wait for both the scaled ones and update_always. No order is declared between
// update_always, update_paused and the scaled coroutines. PauseAlways and PauseWhenPaused mark the
// rows that take part in a paused game.
core::errs::Status Module::Register(engine::Registry& reg) {
  namespace d = detail_systems;
  // One object serves both event rows, which works because it holds no state between runs.
  auto events = std::make_shared<d::eventsSystem>();
  engine::SystemDesc rows[] = {
      {.ID = "script.swap", .Phase = Phase::FrameBegin, .Scope = engine::ScopeGame, .System = std::make_shared<d::swapSystem>()},
      {.ID = "script.fixed", .Phase = Phase::PrePhysics, .Scope = engine::ScopeGame, .System = std::make_shared<d::fixedSystem>()},
      {.ID = "script.events_fixed", .Phase = Phase::PostPhysics, .Scope = engine::ScopeGame, .System = events},
      {.ID = "script.update", .Phase = Phase::Update, .Scope = engine::ScopeGame, .System = std::make_shared<d::updateSystem>()},
      {.ID = "script.update_always",
       .Phase = Phase::Update,
       .Scope = engine::ScopeGame,
       .Pause = PauseMode::PauseAlways,
       .After = {"script.update"},
       .System = std::make_shared<d::alwaysSystem>()},
      {.ID = "script.update_paused",
       .Phase = Phase::Update,
       .Scope = engine::ScopeGame,
       .Pause = PauseMode::PauseWhenPaused,
       .After = {"script.update"},
       .System = std::make_shared<d::pausedSystem>()},
      {.ID = "script.coroutines",
       .Phase = Phase::Update,
       .Scope = engine::ScopeGame,
       .After = {"script.update"},
       .System = std::make_shared<d::coroutineSystem>()},
      {.ID = "script.coroutines_unscaled",
       .Phase = Phase::Update,
       .Scope = engine::ScopeGame,
       .Pause = PauseMode::PauseAlways,
       .After = {"script.coroutines", "script.update_always"},
       .System = std::make_shared<d::unscaledSystem>()},
      {.ID = "script.events", .Phase = Phase::PostUpdate, .Scope = engine::ScopeGame, .System = events},
  };
  // Each row is moved into the registry, so the array is spent afterwards. On a refusal the rows
  // already registered are not taken back.
  for (auto& row : rows)
    if (auto st = reg.Systems()->Register(std::move(row)); !st) return st;
  return {};
}

core::errs::Status Freeze(script::bind::Registry& bindings, const schema::Registry& types) {
  // Must come before the freeze, since it still adds to the bindings. Its own result is not
  // checked here: binding problems come out in the status that Freeze returns.
  rt::BindComponents(bindings, types);
  return bindings.Freeze();
}

}  // namespace vorn::modules::scripting::systems
