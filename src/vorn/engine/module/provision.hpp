// Provisions: values one module offers the others under a kind string, as the registry
// collects them and as an initialising module reads them back. Apart from registry.hpp so
// that what modules are handed (context.hpp) needs neither the registry nor the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/service_value.hpp"

namespace vorn::engine::module {

// A value one module offers others under a kind string.
struct Provision {
  std::string Owner;
  engine::ServiceValue Value;
};

// One provision with its kind, in the registry's list.
struct provision {
  std::string kind;
  module::Provision p;
};

// The provisions of a kind, in declaration order.
std::vector<Provision> provisionsOf(const std::vector<provision>& all, std::string_view kind);

}  // namespace vorn::engine::module
