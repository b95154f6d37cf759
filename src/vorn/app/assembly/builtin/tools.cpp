/*
 * Builds the built-in modules outside a running engine to answer questions about icons: one
 * function audits the icon uses, the other lists the source folders. Both create their modules
 * anew from Default with default options.
 */
#include <memory>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::assembly::builtin {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

// A failure to make the type tables or the modules ends the audit early with an empty report and
// that error.
module::AuditResult AuditIconsWith(const std::optional<std::vector<module::IconUse>>& uses, ModuleList extra) {
  auto types = engine::base::NewTypes();
  if (!types) return module::AuditResult{{}, types.error()};
  Built b = Default().Modules(Options{});
  if (b.Err) return module::AuditResult{{}, b.Err};
  auto bindings = std::make_shared<script::bind::Registry>();
  // Extra modules go after the built-in ones, the same order an engine assembly uses.
  for (auto& m : extra) b.Modules.push_back(std::move(m));
  return module::AuditUses(uses, *types, bindings, std::move(b.Modules));
}

std::vector<std::string> IconSources() {
  std::vector<std::string> out{"engine/res/icons/src"};
  // A build error only loses the modules it could not make.
  Built b = Default().Modules(Options{});
  // A module that reports an empty folder name has no icons of its own and adds nothing to the
  // list.
  for (const auto& m : b.Modules)
    if (std::string dir = m->IconDir(); !dir.empty()) out.push_back(std::move(dir));
  return out;
}

}  // namespace vorn::app::assembly::builtin
