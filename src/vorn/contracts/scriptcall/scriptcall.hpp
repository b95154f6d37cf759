// Script calls: how other modules call a method of a node's script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorn/contracts/nodes.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::contracts::scriptcall {

// A found method, valid for the runtime generation Gen.
struct Ref {
  NodeHandle Node{};
  uint32_t Instance = 0;
  int32_t Index = 0;
  uint64_t Gen = 0;
};

class Caller {
 public:
  virtual ~Caller() = default;
  virtual std::optional<Ref> Method(NodeHandle node, std::string_view name, int params) = 0;
  // Calls it; false when the reference is stale or the instance stopped.
  virtual bool Call(const Ref& ref, std::span<const script::vm::Value> args) = 0;
  // Changes with every committed hot reload.
  virtual uint64_t Generation() = 0;
};

}  // namespace vorn::contracts::scriptcall
