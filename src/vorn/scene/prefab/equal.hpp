// Equality of field values as overrides see it, the 8-bit key of a colour, and the
// rewriting of node references when nodes get new ids.
#pragma once

#include <unordered_map>
#include <utility>

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// Equality as overrides see it: the values as a saved document holds them
// (schema::EqualMode::Stored: float32 after narrowing, colours by their 8-bit key).
inline bool Equal(const schema::Value& a, const schema::Value& b) {
  return schema::Equal(a, b, schema::EqualMode::Stored);
}
using schema::ColorKey;

using IDMap = std::unordered_map<NodeID, NodeID>;

struct Mapped {
  schema::Value Value;
  bool Changed;
};
// v with every node reference the map sends elsewhere replaced; v itself, sharing its
// storage, when nothing changed. v is never changed.
Mapped MapValue(const IDMap& m, const schema::Value& v);
// MapValue over every field of every record of the tree, in place.
void MapRefs(const IDMap& m, Node& root);

}  // namespace vorn::scene::prefab
