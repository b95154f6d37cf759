// Script events: named occurrences with typed parameters that modules declare for any
// script to handle; an event's id is its position in the registry's list.
#include <array>
#include <string>
#include <utility>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/script/abi/abi.hpp"

namespace vorn::engine::module {

namespace abi = vorn::script::abi;
namespace strs = vorn::core::strs;
namespace scriptevents = vorn::contracts::scriptevents;

namespace {

constexpr scriptevents::EventID noEvent = 0xFFFF;

// The script life-cycle methods, which an event may not shadow.
constexpr std::array<std::string_view, 4> lifecycle{"Ready", "Update", "FixedUpdate", "Reloaded"};

// Whether an event can carry a value of the type: lists, coroutines, connections, script
// references and void cannot.
bool eventParam(const abi::TypeRef& t) {
  switch (t.Kind) {
    case abi::Kind::Void:
    case abi::Kind::Slice:
    case abi::Kind::Coroutine:
    case abi::Kind::Connection:
    case abi::Kind::ScriptRef:
      return false;
    default:
      return true;
  }
}

}  // namespace

scriptevents::EventID Registry::ScriptEvent(scriptevents::Event e) {
  const std::string& name = e.Name;
  if (!abi::Exported(name)) {
    fail("script event " + strs::Quote(name) + " needs an exported name");
    return noEvent;
  }
  for (std::string_view m : lifecycle) {
    if (name == m) {
      fail("script event " + name + " collides with a lifecycle method");
      return noEvent;
    }
  }
  if (!e.Names.empty() && e.Names.size() != e.Params.size()) {
    fail("script event " + name + " names " + std::to_string(e.Names.size()) + " parameters, it has " +
         std::to_string(e.Params.size()));
    return noEvent;
  }
  if (d->events.size() >= noEvent) {
    fail("too many script events");
    return noEvent;
  }
  if (auto it = eventByName.find(name); it != eventByName.end()) {
    fail("script event " + name + " is declared by " + d->events[it->second].owner + " and " + Owner());
    return noEvent;
  }
  for (size_t i = 0; i < e.Params.size(); ++i) {
    if (eventParam(e.Params[i])) continue;
    fail("script event " + name + " param " + std::to_string(i) + " has type " + e.Params[i].String() +
         ", which cannot be an event parameter");
    return noEvent;
  }
  auto id = static_cast<scriptevents::EventID>(d->events.size());
  eventByName.emplace(name, d->events.size());
  d->events.push_back(ownedEvent{std::move(e), Owner()});
  return id;
}

std::vector<scriptevents::Event> Registry::Events() const {
  std::vector<scriptevents::Event> out;
  out.reserve(d->events.size());
  for (const auto& e : d->events) out.push_back(e.event);
  return out;
}

}  // namespace vorn::engine::module
