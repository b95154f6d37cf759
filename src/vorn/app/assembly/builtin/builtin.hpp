// The built-in module catalogue from which every game is assembled, and the tools built
// on it: the icon audit and the list of icon source folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/engine/module/icons.hpp"

namespace vorn::app::assembly::builtin {

// A new catalogue of the built-in modules in their fixed order. No entry carries an
// editor part.
Catalog Default();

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
