#include "vorn/editor/ext/authoring.hpp"

#include <algorithm>

#include "vorn/schema/registry.hpp"

namespace vorn::editor::ext {

errs::Status Gizmos::Register(TypeID type, std::shared_ptr<Gizmo> g) {
  if (!g) return std::unexpected(errs::New("editor.panel", "gizmo is nil"));
  if (byType.contains(type))
    return std::unexpected(errs::New("editor.panel", "a gizmo is already registered for this component"));
  byType.emplace(type, std::move(g));
  order.push_back(type);
  return {};
}

void Gizmos::Remove(TypeID type) {
  if (!byType.erase(type)) return;
  if (auto it = std::find(order.begin(), order.end(), type); it != order.end()) order.erase(it);
}

Gizmo* Gizmos::For(TypeID type) const {
  auto it = byType.find(type);
  return it == byType.end() ? nullptr : it->second.get();
}

errs::Status Shapes::Register(std::string_view owner, TypeID type, BoundsFunc fn) {
  if (!fn) return std::unexpected(errs::New("editor.panel", "bounds function is nil", errs::F("module", owner)));
  for (const auto& b : bounds)
    if (b.Type == type)
      return std::unexpected(
          errs::New("editor.panel", "bounds are already registered for this component", errs::F("module", owner)));
  bounds.push_back({std::string(owner), type, std::move(fn)});
  return {};
}

void Shapes::AddOverlay(std::string_view owner, OverlayFunc fn, bool game) {
  if (!fn) return;
  overlays.push_back({std::string(owner), std::move(fn), game});
}

void Shapes::Remove(std::string_view owner) {
  std::erase_if(bounds, [&](const Bounds& b) { return b.Owner == owner; });
  std::erase_if(overlays, [&](const Overlay& o) { return o.Owner == owner; });
}

const BoundsFunc* Shapes::For(TypeID type) const {
  for (const auto& b : bounds)
    if (b.Type == type) return &b.Fn;
  return nullptr;
}

void Shapes::DrawOverlays(OverlayCtx& c) const {
  // An overlay may register or remove overlays while it draws: walk a copy.
  const auto list = overlays;
  for (const auto& o : list)
    if (!c.Game || o.Game) o.Fn(c);
}

errs::Status Templates::AddDrop(std::string_view owner, std::string_view kind, schema::SpaceKind space, DropSetup setup) {
  if (kind.empty() || !setup)
    return std::unexpected(errs::New("editor.panel", "asset drop needs a kind and a setup", errs::F("module", owner)));
  drops.push_back({std::string(owner), std::string(kind), space, std::move(setup)});
  return {};
}

void Templates::RemoveDrops(std::string_view owner) {
  std::erase_if(drops, [&](const Drop& d) { return d.Owner == owner; });
}

const Drop* Templates::DropFor(std::string_view kind, schema::SpaceKind space, bool anySpace) const {
  for (const auto& d : drops)
    if (d.Kind == kind && (anySpace || d.Space == space)) return &d;
  return nullptr;
}

}  // namespace vorn::editor::ext
