// Small helpers shared by the runtime's files.
#pragma once

#include <bit>
#include <cstdint>

#include <string_view>

#include "vorn/scene/node_handle.hpp"
#include "vorn/script/signal/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::runtime::detail {

// A node handle as one word: index low, generation high.
inline uint64_t nodeWord(scene::NodeHandle h) { return uint64_t(h.Index) | uint64_t(h.Gen) << 32; }
inline scene::NodeHandle nodeOfWord(uint64_t w) { return {uint32_t(w), uint32_t(w >> 32)}; }
// Two floats as the low and high lanes of one word.
inline uint64_t lanePair(float lo, float hi) {
  return uint64_t(std::bit_cast<uint32_t>(lo)) | uint64_t(std::bit_cast<uint32_t>(hi)) << 32;
}
// The last segment of a dotted name ("game.Mover" -> "Mover"), or all of it.
inline std::string_view lastSegment(std::string_view full) {
  const size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

// The tag of a host handle type: FNV-1a 64 of its name, 1 in place of 0.
uint64_t handleTag(std::string_view name);
// A connection as a script value (zero for generation 0), and back.
vm::Value connValue(signal::Handle h);
signal::Handle connHandle(vm::Value v);

}  // namespace vorn::script::runtime::detail
