// The scene's event hub: every change of nodes and components is told to the
// subscribers synchronously, in subscription order, while it happens.
//
// Rules of the hub:
// 1. Only the scene dispatches; a subscriber never calls dispatch itself.
// 2. A subscriber may change the scene, which dispatches nested events at once; at most
//    five dispatches run at a time on one hub, deeper events reach nobody.
// 3. A subscriber added during a dispatch is not called for the current event; one
//    removed during a dispatch is parked, not destroyed, until the outermost dispatch
//    returns, so a subscriber may unsubscribe itself while it runs.
// 4. An unsubscriber called after its scene is gone does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/fwd.hpp"

namespace vorn::scene {

enum class EventKind : uint8_t {
  NodeCreated = 0,
  NodeDestroyed = 1,     // destruction was queued (not at the flush)
  NodeReparented = 2,    // a queued move was applied
  NodeRenamed = 3,
  ComponentAdded = 4,
  ComponentRemoved = 5,
  PropertyChanged = 6,   // one field written by type
  HierarchyChanged = 7,  // the tree order was rebuilt by a flush, or a keyframe restored
  SpaceChanged = 8,
};

// "NodeCreated" … "SpaceChanged"; "Unknown" above 8.
std::string_view String(EventKind k);

struct Event {
  EventKind Kind;
  NodeHandle Node;        // zero for HierarchyChanged
  core::ids::NodeID ID;   // zero for HierarchyChanged and when the handle is no longer current
  schema::TypeID Type;    // the component type of kinds 4 to 6
  schema::FieldID Field;  // the field of kind 6
};

class Events {
 public:
  using Fn = std::function<void(const Event&)>;

  Events();
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // Adds fn at the end of the list; the result removes it again.
  std::function<void()> Subscribe(Fn fn);
  int64_t Len() const { return int64_t(st_->subs.size()); }

  // Calls the subscribers with e (see the rules above). Allocates nothing.
  void dispatch(const Event& e);

 private:
  struct subscriber {
    uint64_t id;
    std::unique_ptr<Fn> fn;  // boxed: a parked function keeps its address while it runs
  };
  struct state {
    std::vector<subscriber> subs;
    std::vector<std::unique_ptr<Fn>> parked;
    uint64_t nextID = 0;
    int64_t depth = 0;
  };
  // Shared with the unsubscribers, which hold it weakly.
  std::shared_ptr<state> st_;
};

}  // namespace vorn::scene
