// The engine module through which the frame loop drives a world's script runtime: nine
// stateless systems, each of which finds the runtime the world publishes under
// "script.runtime" and calls one of its frame entry points. Also the last step of
// binding (Freeze), which the application runs once before any runtime links scripts.
#pragma once

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/engine.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::schema {
class Registry;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::runtime {
class Runtime;
}

namespace vorn::modules::scripting::systems {

// The world service identity under which the application publishes a world's runtime.
inline constexpr const char* RuntimeService = "script.runtime";

class Module final : public engine::Module {
 public:
  engine::ModuleInfo Info() const override { return {"engine.script", "1"}; }
  // Registers the nine systems in their fixed order; the first refusal is returned and
  // the later systems stay unregistered.
  core::errs::Status Register(engine::Registry& reg) override;
};

// The runtime the world publishes, or null (no world, no such service, or a value of
// another kind). Looked up on every call: nothing is cached.
script::runtime::Runtime* RuntimeOf(const engine::World* w);

// Declares every component type to scripts (fields, signals, node-reference
// intrinsics), then freezes the binding table; every binding problem recorded so far,
// joined. Call it after the schema registry is frozen.
core::errs::Status Freeze(script::bind::Registry& bindings, const schema::Registry& types);

}  // namespace vorn::modules::scripting::systems
