// Script fields: how other modules read and write an exported field of a node's script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/contracts/nodes.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::contracts::scriptfields {

// A resolved field; Slot and Layout are brought up to date by LoadField and StoreField
// when a hot reload moved the field.
struct Ref {
  NodeHandle Node{};
  uint32_t Instance = 0;
  std::string Script;
  std::string Field;
  script::abi::Kind Kind = script::abi::Kind::Void;
  int Slot = 0;
  const void* Layout = nullptr;
};

class Fields {
 public:
  virtual ~Fields() = default;
  // The field of the node's first script (full name or its last dotted part) that has it.
  virtual std::optional<Ref> ResolveField(NodeHandle node, std::string_view script, std::string_view field) = 0;
  virtual std::optional<script::vm::Value> LoadField(Ref& ref) = 0;
  virtual bool StoreField(Ref& ref, script::vm::Value v) = 0;
};

}  // namespace vorn::contracts::scriptfields
