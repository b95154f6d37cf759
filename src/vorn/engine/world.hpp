// Worlds: one simulated place each, with the services through which modules reach each
// other's state without calling each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vorn/engine/service_value.hpp"

namespace vorn::engine {

using WorldID = uint64_t;

// A world and its services. A world owns most of its services; a service it only views
// (borrowed from another world or the engine) is listed but not owned, so rewind never
// captures or restores it through this world. Main thread only.
class World {
 public:
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  WorldID ID() const { return id; }
  const std::string& Name() const { return name; }

  // Owns the service: the identity stops being a view; an entry of that identity gets
  // the value in place, else an entry is appended.
  void SetService(std::string_view id, ServiceValue value);
  // Views the service: stored as SetService stores it, then marked as a view.
  void SetView(std::string_view id, ServiceValue value);
  // Drops the view mark and deletes the entry, keeping the others in order; nothing
  // when there is none.
  void RemoveService(std::string_view id);
  // The value stored under exactly this identity, or nothing.
  std::optional<ServiceValue> ServiceAny(std::string_view id) const;
  // Calls fn for every owned entry, in list order. fn must not change the services.
  void EachOwner(const std::function<void(const std::string& id, const ServiceValue& value)>& fn) const;

 private:
  friend std::unique_ptr<World> NewWorld(std::string name);
  World(WorldID id, std::string name) : id(id), name(std::move(name)) {}

  struct serviceEntry {
    std::string id;
    ServiceValue value;
  };
  serviceEntry* find(std::string_view sid);
  void put(std::string_view sid, ServiceValue value);

  WorldID id;
  std::string name;
  std::vector<serviceEntry> services;  // in the order of first registration
  std::unordered_set<std::string> views;
};

// A new world with the next process-wide identity (the first world is 1) and no services.
std::unique_ptr<World> NewWorld(std::string name);

// The service under id in the world as T (see ServiceValue::As); empty for an absent
// world, a missing identity or a value that is not a T.
template <class T>
std::shared_ptr<T> ServiceOf(const World* w, std::string_view id) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(id);
  return v ? v->As<T>() : nullptr;
}

}  // namespace vorn::engine
