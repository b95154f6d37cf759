// Script events: engine events that modules declare for scripts to handle, and the
// services through which modules queue them for a world's scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/contracts/nodes.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/vm/value.hpp"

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

// Queues events for the scripts of a node; the next event dispatch delivers them.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Emit(NodeHandle node, EventID ev, std::span<const script::vm::Value> args) = 0;
  // Delivers what is queued at once, when no script call is running.
  virtual void Flush() = 0;
};

// Whether a node's scripts handle an event: lets an emitter skip building arguments.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual bool ListensOn(NodeHandle node, EventID ev) = 0;
};

// Queues an event for every node whose scripts handle it.
class Broadcaster {
 public:
  virtual ~Broadcaster() = default;
  virtual void Broadcast(EventID ev, std::span<const script::vm::Value> args) = 0;
};

// Script string values for event arguments: the same value for the same text.
class Strings {
 public:
  virtual ~Strings() = default;
  virtual script::vm::Value Intern(std::string_view text) = 0;
};

}  // namespace vorn::contracts::scriptevents
