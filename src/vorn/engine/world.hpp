// Worlds: one simulated place each, with its clock, random source, input, event recorder
// and the services through which modules reach each other's state without calling each
// other.
//
// Rules:
//  1. Frame code finds a service by key: KeyOf(identity) once at set-up, then Get<T>(key),
//     or better, keep the pointer Get returned. A pointer stays valid until the entry is
//     replaced or removed; the world releases nothing else while it lives.
//  2. The world destroys its services in the reverse of the order they were first set,
//     when it ends; a replaced or removed value is released at once.
//  3. Lookups by identity text (ServiceAny, ServiceOf) compare strings: for tools and
//     set-up, not for every frame.
//  4. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/service_value.hpp"

namespace vorn::core::clock {
class Time;
}
namespace vorn::core::rng {
class Source;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::platform::input {
class State;
}

namespace vorn::engine {

using WorldID = uint64_t;

class World {
 public:
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Releases the services, newest first.
  ~World();

  WorldID ID() const { return id_; }
  const std::string& Name() const { return name_; }

  // Owns the service: the identity stops being a view; an entry of that identity gets
  // the value in place, else an entry is appended.
  void SetService(std::string_view id, ServiceValue value);
  // Views the service: stored as SetService stores it, then marked as a view.
  void SetView(std::string_view id, ServiceValue value);
  // Deletes the entry, keeping the others in order; nothing when there is none.
  void RemoveService(std::string_view id);
  // The value stored under exactly this identity, or nothing.
  std::optional<ServiceValue> ServiceAny(std::string_view id) const;
  // Calls fn for every owned entry, in list order. fn must not change the services.
  void EachOwner(const std::function<void(const std::string& id, const ServiceValue& value)>& fn) const;
  // The number of entries, owned and viewed.
  size_t Services() const { return entries_.size(); }

  // The value under a key, or null.
  const ServiceValue* Service(ServiceKey k) const {
    if (k >= slots_.size() || slots_[k] < 0) return nullptr;
    return &entries_[size_t(slots_[k])].value;
  }
  // The service under a key as T (the stored type or a contract named when it was
  // stored), or null.
  template <class T>
  T* Get(ServiceKey k) const {
    const ServiceValue* v = Service(k);
    return v ? v->Ptr<T>() : nullptr;
  }

  bool Replaying() const { return replaying_; }
  void SetReplaying(bool on) { replaying_ = on; }

  // The world's own input; null means the engine's.
  platform::input::State* Input = nullptr;
  // The world's clock: the one NewWorld made, unless replaced; may be set to null.
  core::clock::Time* Time = nullptr;
  // Null means the engine's random source.
  core::rng::Source* Random = nullptr;
  // Null means no event recording.
  recorder::Recorder* Recorder = nullptr;
  // Asked after every fixed step and after the update phases; true pauses the clock.
  std::function<bool()> Break;

 private:
  friend std::unique_ptr<World> NewWorld(std::string name);
  World(WorldID id, std::string name);

  struct entry {
    ServiceKey key;
    std::string id;
    ServiceValue value;
    bool view;
  };
  void put(std::string_view sid, ServiceValue value, bool view);
  void reindex();

  WorldID id_;
  std::string name_;
  bool replaying_ = false;
  std::vector<entry> entries_;  // in the order of first registration
  std::vector<int32_t> slots_;  // key → position in entries_, -1 for none
  std::unique_ptr<core::clock::Time> clock_;
};

// A new world with the next process-wide identity (the first world is 1), a clock of the
// default configuration and no services.
std::unique_ptr<World> NewWorld(std::string name);

// The service under id in the world as T (see ServiceValue::Ptr), sharing ownership;
// empty for an absent world, a missing identity or a value that is not a T.
template <class T>
std::shared_ptr<T> ServiceOf(const World* w, std::string_view id) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(id);
  return v ? v->As<T>() : nullptr;
}

// Replaying of a world that may be absent.
inline bool Replaying(const World* w) { return w && w->Replaying(); }

}  // namespace vorn::engine
