#include "vorn/engine/world.hpp"

#include <algorithm>
#include <atomic>

namespace vorn::engine {

namespace {
std::atomic<WorldID> lastWorldID{0};
}  // namespace

std::unique_ptr<World> NewWorld(std::string name) {
  return std::unique_ptr<World>(new World(lastWorldID.fetch_add(1) + 1, std::move(name)));
}

World::serviceEntry* World::find(std::string_view sid) {
  for (auto& e : services)
    if (e.id == sid) return &e;
  return nullptr;
}

void World::put(std::string_view sid, ServiceValue value) {
  if (auto* e = find(sid)) {
    e->value = std::move(value);
    return;
  }
  services.push_back({std::string(sid), std::move(value)});
}

void World::SetService(std::string_view id, ServiceValue value) {
  if (!views.empty()) {
    if (auto it = views.find(std::string(id)); it != views.end()) views.erase(it);
  }
  put(id, std::move(value));
}

void World::SetView(std::string_view id, ServiceValue value) {
  put(id, std::move(value));
  views.insert(std::string(id));
}

void World::RemoveService(std::string_view id) {
  if (!views.empty()) views.erase(std::string(id));
  auto it = std::find_if(services.begin(), services.end(), [&](const serviceEntry& e) { return e.id == id; });
  if (it != services.end()) services.erase(it);
}

std::optional<ServiceValue> World::ServiceAny(std::string_view id) const {
  for (const auto& e : services)
    if (e.id == id) return e.value;
  return std::nullopt;
}

void World::EachOwner(const std::function<void(const std::string&, const ServiceValue&)>& fn) const {
  for (const auto& e : services)
    if (!views.contains(e.id)) fn(e.id, e.value);
}

}  // namespace vorn::engine
