/*
 * Puts an Engine together in a fixed order: types, bindings, the modules loaded against both, the
 * caller's Loaded callback, then as much freezing as was asked for. The first step that fails ends
 * the call with its error.
 */
#include "vorn/app/assembly/builtin/builtin.hpp"

#include <memory>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::assembly::builtin {

namespace errs = vorn::core::errs;

errs::Result<Engine> Assemble(EngineOptions o) {
  Engine e;
  if (o.Types) {
    e.Types = std::move(o.Types);
  } else {
    auto types = engine::base::NewTypes();
    if (!types) return std::unexpected(types.error());
    e.Types = std::move(*types);
  }
  e.Bindings = o.Bindings ? std::move(o.Bindings) : std::make_shared<script::bind::Registry>();
  // An empty catalogue means the default one, so it cannot be used to ask for no modules.
  const Catalog& cat = o.From.Empty() ? Default() : o.From;
  auto mods = cat.Load(e.Types, e.Bindings, o.Run, std::move(o.Extra));
  if (!mods) return std::unexpected(mods.error());
  e.Modules = std::move(*mods);
  // Runs before the freezing steps below.
  if (o.Loaded)
    if (auto ok = o.Loaded(e); !ok) return std::unexpected(ok.error());
  if (o.Frozen == Freeze::None) return e;
  schema::Registry& schemaReg = *e.Types->Schema();
  if (auto ok = schemaReg.Freeze(); !ok) return std::unexpected(ok.error());
  if (o.Frozen == Freeze::Types) return e;
  // The schema is already frozen when it is passed here, whichever function does the work.
  auto frozen = o.FreezeBindings ? o.FreezeBindings(*e.Bindings, schemaReg)
                                 : modules::scripting::systems::Freeze(*e.Bindings, schemaReg);
  if (!frozen) return std::unexpected(frozen.error());
  return e;
}

}  // namespace vorn::app::assembly::builtin
