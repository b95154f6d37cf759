// The runners of a component type's add and removal hooks.
#include "vorn/engine/module/context.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

namespace {

template <class Hook>
bool run(scene::Scene* s, scene::NodeHandle n, const VisualFn& visual, const schema::TypeDescriptor& t,
         const std::any& stored) {
  const auto* h = std::any_cast<Hook>(&stored);
  if (!h || !h->fn || !s) return false;
  void* comp = s->GetByType(n, t.ID);
  if (!comp) return false;
  h->fn(*s, n, visual, comp);
  return true;
}

}  // namespace

bool RunOnAdd(scene::Scene* s, scene::NodeHandle n, const VisualFn& visual, const schema::TypeDescriptor& t) {
  return run<addHook>(s, n, visual, t, t.OnAdd);
}

bool RunOnRemoving(scene::Scene* s, scene::NodeHandle n, const VisualFn& visual, const schema::TypeDescriptor& t) {
  return run<removeHook>(s, n, visual, t, t.OnRemoving);
}

}  // namespace vorn::engine::module
