// The built-in module catalogue from which every game is assembled, the one assembly of
// a project's engine from it, and the tools built on it: the icon audit and the list of
// icon source folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/engine/module/icons.hpp"

namespace vorn::schema {
class Registry;
}

namespace vorn::app::assembly::builtin {

// A new catalogue of the built-in modules in their fixed order. No entry carries an
// editor part.
Catalog Default();

// An engine's type tables, binding registry and module manifest, as one assembly made them.
struct Engine {
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Bindings;
  std::shared_ptr<engine::module::Manifest> Modules;
};

// How far an assembly freezes what it made: nothing (a manifest is only described), the
// type registry (the caller publishes more types before it freezes the bindings), or the
// type registry and then the bindings.
enum class Freeze : uint8_t { None, Types, All };

struct EngineOptions {
  Catalog From;          // empty: Default()
  Options Run;           // the constructors' seed and testing flag
  ModuleList Extra;      // loaded after the catalogue's modules
  Freeze Frozen = Freeze::All;
  // Type tables and a binding registry of the caller's to load into; absent: new ones.
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Bindings;
  // Runs between loading the modules and freezing (a project's module sections).
  std::function<core::errs::Status(Engine&)> Loaded;
  // The bindings' freeze; absent: the scripting module's, which adds the components'
  // script surface.
  std::function<core::errs::Status(script::bind::Registry&, schema::Registry&)> FreezeBindings;
};

// The one assembly of a project's engine: new type tables and binding registry (or the
// given ones), the catalogue's modules and the extra ones loaded into a manifest, then the
// freeze asked for. The first error, with nothing returned.
core::errs::Result<Engine> Assemble(EngineOptions o);

// The identifiers of the modules a game's runtime carries, in catalogue order. A web
// runtime is built without the updater (a web game is updated by its server), so its
// list leaves "update" out whatever catalogue this program was built with.
std::vector<std::string> RuntimeIDs(bool web);

// The icon audit of the built-in modules and the extra ones; the report built so far
// comes back with the error of a failed audit.
engine::module::AuditResult AuditIconsWith(const std::optional<std::vector<engine::module::IconUse>>& uses,
                                           ModuleList extra = {});

// The icon source folders, relative to the engine source tree: the engine's own first,
// then each built-in module's that has one, in catalogue order.
std::vector<std::string> IconSources();

}  // namespace vorn::app::assembly::builtin
