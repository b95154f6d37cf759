#include "vorn/engine/service_value.hpp"

#include <deque>
#include <mutex>
#include <string>

#include "vorn/core/strs/strs.hpp"

namespace vorn::engine {

namespace {

// Identities are only ever added; a deque keeps the names where they are, so KeyName
// may hand out views that stay valid.
struct serviceKeyTable {
  std::mutex mu;
  std::deque<std::string> names{std::string()};  // key 0 is no service
  core::strs::StringMap<ServiceKey> keys;
};

serviceKeyTable& serviceKeys() {
  static serviceKeyTable t;
  return t;
}

}  // namespace

ServiceKey KeyOf(std::string_view id) {
  if (id.empty()) return 0;
  auto& t = serviceKeys();
  std::lock_guard lk(t.mu);
  if (auto it = t.keys.find(id); it != t.keys.end()) return it->second;
  auto k = ServiceKey(t.names.size());
  t.names.emplace_back(id);
  t.keys.emplace(t.names.back(), k);
  return k;
}

ServiceKey FindKey(std::string_view id) {
  auto& t = serviceKeys();
  std::lock_guard lk(t.mu);
  auto it = t.keys.find(id);
  return it == t.keys.end() ? 0 : it->second;
}

std::string_view KeyName(ServiceKey k) {
  auto& t = serviceKeys();
  std::lock_guard lk(t.mu);
  return k < t.names.size() ? std::string_view(t.names[k]) : std::string_view();
}

}  // namespace vorn::engine
