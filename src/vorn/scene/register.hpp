// Registering a record type as a scene component: the schema registration and the store
// maker of the type table, in one step. Included where components are declared; the
// typed access of store.hpp does not need it.
#pragma once

#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace detail {
template <class T>
anyStore* makeStore(Scene& s, const schema::TypeDescriptor* d, uint32_t index) {
  auto st = std::make_unique<ComponentStore<T>>(&s, d);
  anyStore* p = st.get();
  s.enterStore(std::move(st), index);
  return p;
}
}  // namespace detail

// Registers T in the table's schema as a component type and records its store maker
// under T's component index. A refused registration changes nothing and returns the
// schema's error unchanged.
template <class T>
core::errs::Status RegisterComponent(Types& types, std::vector<schema::Option> opts = {}) {
  auto d = schema::Register<T>(*types.Schema(), std::move(opts));
  if (!d) return std::unexpected(d.error());
  std::atomic<uint32_t>& idx = detail::componentIndex<T>;
  uint32_t i = idx.load(std::memory_order_acquire);
  if (i == 0) {
    // Another thread may register T in another registry at the same time: the first
    // index stored wins (a failed exchange leaves it in i).
    const uint32_t fresh = detail::newComponentIndex();
    if (idx.compare_exchange_strong(i, fresh)) i = fresh;
  }
  types.enter(*d, i, &detail::makeStore<T>);
  return {};
}

}  // namespace vorn::scene
