// Equality of field values as overrides see it, the 8-bit key of a colour, and the
// rewriting of node references when nodes get new ids.
#pragma once

#include <unordered_map>
#include <utility>

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// Exact equality: kinds must match; floats compare as IEEE numbers (float32 after
// narrowing, NaN never equal, -0 == +0); colours by their 8-bit key; lists, structures
// and curves element by element.
bool Equal(const schema::Value& a, const schema::Value& b);

// The colour as four bytes (red highest): red, green and blue clamped, sRGB-encoded and
// clamped again, alpha clamped; each byte the channel times 255 plus 0.5, truncated.
uint32_t ColorKey(float r, float g, float b, float a);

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
