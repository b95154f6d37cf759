/*
 * Delivers scene events to subscribers kept in a shared state, which the unsubscribers reach
 * through a weak pointer. Dispatch counts its nesting in that state; while the count is above
 * zero, unsubscribing moves the function to a parked list, which the outermost dispatch empties as
 * it leaves.
 */
#include "vorn/scene/events.hpp"

#include <array>

namespace vorn::scene {

std::string_view String(EventKind k) {
  static constexpr std::array<std::string_view, 9> names = {
      "NodeCreated",     "NodeDestroyed",   "NodeReparented",   "NodeRenamed", "ComponentAdded",
      "ComponentRemoved", "PropertyChanged", "HierarchyChanged", "SpaceChanged"};
  const size_t i = size_t(k);
  return i < names.size() ? names[i] : "Unknown";
}

Events::Events() : st_(std::make_shared<state>()) {}

std::function<void()> Events::Subscribe(Fn fn) {
  const uint64_t id = ++st_->nextID;
  st_->subs.push_back({id, std::make_unique<Fn>(std::move(fn))});
  return [weak = std::weak_ptr<state>(st_), id] {
    auto st = weak.lock();
    if (!st) return;
    for (size_t i = 0; i < st->subs.size(); i++) {
      if (st->subs[i].id != id) continue;
      // A running dispatch may be inside this very function: park it until the
      // outermost dispatch returns.
      if (st->depth > 0) st->parked.push_back(std::move(st->subs[i].fn));
      st->subs.erase(st->subs.begin() + std::ptrdiff_t(i));
      return;
    }
  };
}

void Events::dispatch(const Event& e) {
  state& st = *st_;
  if (st.subs.empty() || st.depth > 4) return;
  st.depth++;
  struct leave {
    state& s;
    ~leave() {
      if (--s.depth == 0) s.parked.clear();
    }
  } guard{st};
  // Fixed before the loop so that subscribers added meanwhile wait for a later event; the second
  // bound covers removals that shrink the list.
  const size_t n = st.subs.size();
  for (size_t i = 0; i < n && i < st.subs.size(); i++) {
    // Points at the boxed function, which stays put when a nested Subscribe makes subs reallocate.
    Fn* fn = st.subs[i].fn.get();
    (*fn)(e);
  }
}

}  // namespace vorn::scene
