// Script events: engine events that modules declare for scripts to handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/script/abi/abi.hpp"

namespace vorn::contracts::scriptevents {

// A script event declaration.
struct Event {
  std::string Name{};
  std::vector<script::abi::TypeRef> Params{};
  std::vector<std::string> Names{};  // parameter names; may be empty
  std::string Doc{};
};

// An event's identity: its position in the module registry's event list.
using EventID = uint16_t;

}  // namespace vorn::contracts::scriptevents
