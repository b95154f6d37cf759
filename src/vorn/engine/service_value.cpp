#include "vorn/engine/service_value.hpp"

namespace vorn::engine {

void* ServiceValue::contract(const holder& h, const std::type_info& want, void* (*conv)(const holder&)) {
  {
    std::lock_guard lk(h.mu);
    for (const auto& [t, p] : h.casts)
      if (*t == want) return p;
  }
  // Worked out outside the lock: the conversion throws and catches, and no lock needs to
  // be held across that. Two threads racing here compute the same answer.
  void* p = conv(h);
  std::lock_guard lk(h.mu);
  for (const auto& [t, q] : h.casts)
    if (*t == want) return q;
  h.casts.emplace_back(&want, p);
  return p;
}

}  // namespace vorn::engine
