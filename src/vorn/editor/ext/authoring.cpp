/*
 * Keeps the asset drops of extensions in one list, refusing entries without a kind or a setup.
 */
#include "vorn/editor/ext/authoring.hpp"

#include <algorithm>

#include "vorn/schema/registry.hpp"

namespace vorn::editor::ext {

errs::Status Templates::AddDrop(std::string_view owner, std::string_view kind, schema::SpaceKind space, DropSetup setup) {
  if (kind.empty() || !setup)
    return std::unexpected(errs::New("editor.panel", "asset drop needs a kind and a setup", errs::F("module", owner)));
  drops.push_back({std::string(owner), std::string(kind), space, std::move(setup)});
  return {};
}

void Templates::RemoveDrops(std::string_view owner) {
  std::erase_if(drops, [&](const Drop& d) { return d.Owner == owner; });
}

// Several drops may share a kind and space; the earliest registered wins. The pointer goes stale
// with the next AddDrop or RemoveDrops.
const Drop* Templates::DropFor(std::string_view kind, schema::SpaceKind space, bool anySpace) const {
  for (const auto& d : drops)
    if (d.Kind == kind && (anySpace || d.Space == space)) return &d;
  return nullptr;
}

}  // namespace vorn::editor::ext
