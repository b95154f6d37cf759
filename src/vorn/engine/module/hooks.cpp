// The hook table and the runners of a component type's add and removal hooks.
#include "vorn/engine/module/hooks.hpp"

#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

ComponentHooks& Hooks::Edit(uint32_t index) {
  if (index >= byIndex_.size()) byIndex_.resize(size_t(index) + 1);
  if (!byIndex_[index]) byIndex_[index] = std::make_unique<ComponentHooks>();
  return *byIndex_[index];
}

const dataValidate* Hooks::DataCheck(schema::TypeID id) const {
  auto it = data_.find(id);
  return it != data_.end() && it->second.fn ? &it->second : nullptr;
}

namespace {

// Runs one of the type's node hooks on the node's component, found through the scene's
// store of the type's component index; false when there is no hook, scene or component.
template <class H>
bool runNodeHook(H ComponentHooks::*member, const Hooks& h, scene::Scene* s, scene::NodeHandle n,
                 const VisualFn& visual, const schema::TypeDescriptor& t) {
  if (!s) return false;
  const uint32_t index = s->Types()->IndexOf(t.ID);
  const ComponentHooks* hs = h.At(index);
  if (!hs || !(hs->*member).fn) return false;
  scene::anyStore* st = s->storeAt(index);
  void* comp = st ? st->pointer(n) : nullptr;
  if (!comp) return false;
  (hs->*member).fn(*s, n, visual, comp);
  return true;
}

}  // namespace

bool RunOnAdd(const Hooks& h, scene::Scene* s, scene::NodeHandle n, const VisualFn& visual,
              const schema::TypeDescriptor& t) {
  return runNodeHook(&ComponentHooks::OnAdd, h, s, n, visual, t);
}

bool RunOnRemoving(const Hooks& h, scene::Scene* s, scene::NodeHandle n, const VisualFn& visual,
                   const schema::TypeDescriptor& t) {
  return runNodeHook(&ComponentHooks::OnRemoving, h, s, n, visual, t);
}

}  // namespace vorn::engine::module
