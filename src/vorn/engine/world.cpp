#include "vorn/engine/world.hpp"

#include <atomic>

#include "vorn/core/clock/clock.hpp"

namespace vorn::engine {

namespace {
std::atomic<WorldID> lastWorldID{0};
}  // namespace

std::unique_ptr<World> NewWorld(std::string name) {
  return std::unique_ptr<World>(new World(lastWorldID.fetch_add(1) + 1, std::move(name)));
}

World::World(WorldID id, std::string name)
    : id_(id), name_(std::move(name)), clock_(std::make_unique<core::clock::Time>()) {
  Time = clock_.get();
}

World::~World() {
  // Newest first: a service set later may lean on one set before it.
  while (!entries_.empty()) entries_.pop_back();
}

void World::reindex() {
  for (auto& s : slots_) s = -1;
  for (size_t i = 0; i < entries_.size(); ++i) slots_[entries_[i].key] = int32_t(i);
}

void World::put(std::string_view sid, ServiceValue value, bool view) {
  for (auto& e : entries_) {
    if (e.id == sid) {
      // Replaced in place: the old value goes only after the entry holds the new one.
      ServiceValue old = std::exchange(e.value, std::move(value));
      e.view = view;
      return;
    }
  }
  ServiceKey k = KeyOf(sid);
  if (k >= slots_.size()) slots_.resize(size_t(k) + 1, -1);
  slots_[k] = int32_t(entries_.size());
  entries_.push_back(entry{k, std::string(sid), std::move(value), view});
}

void World::SetService(std::string_view id, ServiceValue value) { put(id, std::move(value), false); }

void World::SetView(std::string_view id, ServiceValue value) { put(id, std::move(value), true); }

void World::RemoveService(std::string_view id) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id != id) continue;
    entry gone = std::move(entries_[i]);
    entries_.erase(entries_.begin() + ptrdiff_t(i));
    reindex();
    return;  // gone releases the value here, after the world is consistent again
  }
}

std::optional<ServiceValue> World::ServiceAny(std::string_view id) const {
  for (const auto& e : entries_)
    if (e.id == id) return e.value;
  return std::nullopt;
}

void World::EachOwner(const std::function<void(const std::string&, const ServiceValue&)>& fn) const {
  for (const auto& e : entries_)
    if (!e.view) fn(e.id, e.value);
}

}  // namespace vorn::engine
