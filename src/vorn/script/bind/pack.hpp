// The packed forms in which the engine's small value types cross the script boundary as
// one script value each. Float components keep their bit patterns exactly (negative zero
// and NaN payloads included); packing clears the bits that unpacking ignores, so each
// value has exactly one word pattern.
#pragma once

#include <bit>
#include <cstdint>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::bind {

namespace detail {
constexpr uint64_t packPair(float lo, float hi) {
  return uint64_t(std::bit_cast<uint32_t>(lo)) | (uint64_t(std::bit_cast<uint32_t>(hi)) << 32);
}
constexpr float packLo(uint64_t w) { return std::bit_cast<float>(static_cast<uint32_t>(w)); }
constexpr float packHi(uint64_t w) { return std::bit_cast<float>(static_cast<uint32_t>(w >> 32)); }
}  // namespace detail

constexpr vm::Value Vec2Value(core::mathx::Vec2 v) { return {detail::packPair(v.X, v.Y), 0}; }
constexpr core::mathx::Vec2 Vec2Of(vm::Value v) { return {detail::packLo(v.A), detail::packHi(v.A)}; }

constexpr vm::Value Vec3Value(core::mathx::Vec3 v) {
  return {detail::packPair(v.X, v.Y), uint64_t(std::bit_cast<uint32_t>(v.Z))};
}
constexpr core::mathx::Vec3 Vec3Of(vm::Value v) { return {detail::packLo(v.A), detail::packHi(v.A), detail::packLo(v.B)}; }

constexpr vm::Value ColorValue(core::mathx::Color c) { return {detail::packPair(c.R, c.G), detail::packPair(c.B, c.A)}; }
constexpr core::mathx::Color ColorOf(vm::Value v) {
  return {detail::packLo(v.A), detail::packHi(v.A), detail::packLo(v.B), detail::packHi(v.B)};
}

constexpr vm::Value QuatValue(core::mathx::Quat q) { return {detail::packPair(q.X, q.Y), detail::packPair(q.Z, q.W)}; }
constexpr core::mathx::Quat QuatOf(vm::Value v) {
  return {detail::packLo(v.A), detail::packHi(v.A), detail::packLo(v.B), detail::packHi(v.B)};
}

constexpr vm::Value RectValue(core::mathx::Rect r) { return {detail::packPair(r.X, r.Y), detail::packPair(r.W, r.H)}; }
constexpr core::mathx::Rect RectOf(vm::Value v) {
  return {detail::packLo(v.A), detail::packHi(v.A), detail::packLo(v.B), detail::packHi(v.B)};
}

// Index in the low 32 bits, generation in the high 32 bits.
constexpr vm::Value NodeValue(scene::NodeHandle h) { return {uint64_t(h.Index) | (uint64_t(h.Gen) << 32), 0}; }
constexpr scene::NodeHandle NodeOf(vm::Value v) {
  return {static_cast<uint32_t>(v.A), static_cast<uint32_t>(v.A >> 32)};
}

constexpr vm::Value AssetValue(core::ids::AssetID id) { return {id.Hi, id.Lo}; }
constexpr core::ids::AssetID AssetOf(vm::Value v) { return {v.A, v.B}; }

}  // namespace vorn::script::bind
