/*
 * Stores bounds functions and overlay drawers by owner, and answers a view's questions from them.
 * Registry holds the two lists; Set borrows a registry, adds the view's hiding rule, and walks the
 * lists directly.
 */
#include "vorn/editor/core/shape/shape.hpp"

#include <algorithm>

#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::shape {

namespace errs = vorn::core::errs;

errs::Status Registry::Register(std::string_view owner, schema::TypeID t, Func fn) {
  if (!fn)
    return std::unexpected(errs::New("editor.panel", "bounds function is nil", errs::F("module", std::string(owner))));
  for (auto& e : entries_) {
    if (e.Type != t) continue;
    if (e.Owner != owner)
      return std::unexpected(errs::New("editor.panel", "bounds are already registered for this component",
                                       errs::F("module", std::string(owner))));
    // Replacing in place keeps the entry's position, which decides ties in Set::Of.
    e.Fn = std::move(fn);
    return {};
  }
  entries_.push_back(Bounds{std::string(owner), t, std::move(fn)});
  return {};
}

void Registry::AddOverlayIn(std::string_view owner, Overlay fn, bool game) {
  if (!fn) return;
  overlays_.push_back(OverlayEntry{std::string(owner), std::move(fn), game});
}

void Registry::Remove(std::string_view owner) {
  std::erase_if(entries_, [&](const Bounds& e) { return e.Owner == owner; });
  std::erase_if(overlays_, [&](const OverlayEntry& o) { return o.Owner == owner; });
}

// The pointer reaches into the vector, so a later Register or Remove can leave it dangling.
const Func* Registry::For(schema::TypeID t) const {
  for (const auto& e : entries_)
    if (e.Type == t) return &e.Fn;
  return nullptr;
}

std::unique_ptr<Registry> NewRegistry() { return std::make_unique<Registry>(); }

std::pair<Shape, bool> Set::Of(scene::Scene* s, scene::NodeHandle n) const {
  // Liveness is tested before Hidden, so the view's rule is not called with a dead node.
  if (Reg == nullptr || s == nullptr || n.IsZero() || !s->IsAlive(n) || Hidden(*s, n)) return {Shape{}, false};
  Shape best;
  bool found = false;
  for (const auto& e : Reg->entries_) {
    if (s->GetByType(n, e.Type) == nullptr) continue;
    auto [sh, ok] = e.Fn(*s, Res, n);
    if (!ok) continue;
    // Strictly larger wins: with orders 0, 5 and 5 the second shape is kept. The found test lets a
    // first shape of negative order through.
    if (!found || sh.Order > best.Order) {
      best = sh;
      found = true;
    }
  }
  if (!found) return {Shape{}, false};
  return {best, true};
}

void Set::Overlays(const OverlayCtx& ctx) const {
  if (Reg == nullptr) return;
  // The scene view runs all drawers; the game view runs just those registered with the game flag.
  for (const auto& o : Reg->overlays_)
    if (!ctx.Game || o.Game) o.Fn(ctx);
}

}  // namespace vorn::editor::core::shape
