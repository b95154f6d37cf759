// The encodings of the engine's small value types: the six lane types in one script
// value each (vectors, colours, quaternions, rectangles, node handles) and the two
// transforms in three. Each is the ValueCodec of exactly that type: a different type
// with the same fields is not carried by it.
#pragma once

#include <span>

#include "vorn/scene/transform.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bind/value_codec.hpp"

namespace vorn::script::bind {

namespace detail {

// The codec of a lane type over its unpacker and packer: one value, the machine unused,
// nothing but the window's first value touched.
template <class T, T (*Of)(vm::Value), vm::Value (*Val)(T), abi::Kind K>
struct lane {
  static abi::TypeRef Ref() { return abi::T(K); }
  static constexpr int64_t Slots = 1;
  static T Get(vm::Machine*, std::span<const vm::Value> w) { return Of(w[0]); }
  static void Put(vm::Machine*, std::span<vm::Value> w, const T& v) { w[0] = Val(v); }
};

}  // namespace detail

template <>
struct ValueCodec<core::mathx::Vec2> : detail::lane<core::mathx::Vec2, &Vec2Of, &Vec2Value, abi::Kind::Vec2> {};
template <>
struct ValueCodec<core::mathx::Vec3> : detail::lane<core::mathx::Vec3, &Vec3Of, &Vec3Value, abi::Kind::Vec3> {};
template <>
struct ValueCodec<core::mathx::Color> : detail::lane<core::mathx::Color, &ColorOf, &ColorValue, abi::Kind::Color> {};
template <>
struct ValueCodec<core::mathx::Quat> : detail::lane<core::mathx::Quat, &QuatOf, &QuatValue, abi::Kind::Quat> {};
template <>
struct ValueCodec<core::mathx::Rect> : detail::lane<core::mathx::Rect, &RectOf, &RectValue, abi::Kind::Rect> {};
template <>
struct ValueCodec<scene::NodeHandle> : detail::lane<scene::NodeHandle, &NodeOf, &NodeValue, abi::Kind::NodeRef> {};

// Position, rotation (a script float: only the low half of word A is read) and scale.
template <>
struct ValueCodec<scene::Transform2D> {
  static abi::TypeRef Ref() { return abi::T(abi::Kind::Transform2D); }
  static constexpr int64_t Slots = 3;
  static scene::Transform2D Get(vm::Machine*, std::span<const vm::Value> w) {
    return {Vec2Of(w[0]), w[1].Float(), Vec2Of(w[2])};
  }
  static void Put(vm::Machine*, std::span<vm::Value> w, const scene::Transform2D& t) {
    const vm::Value p = Vec2Value(t.Position), r = vm::Float(t.Rotation), s = Vec2Value(t.Scale);
    w[0] = p;
    w[1] = r;
    w[2] = s;
  }
};

template <>
struct ValueCodec<scene::Transform3D> {
  static abi::TypeRef Ref() { return abi::T(abi::Kind::Transform3D); }
  static constexpr int64_t Slots = 3;
  static scene::Transform3D Get(vm::Machine*, std::span<const vm::Value> w) {
    return {Vec3Of(w[0]), QuatOf(w[1]), Vec3Of(w[2])};
  }
  static void Put(vm::Machine*, std::span<vm::Value> w, const scene::Transform3D& t) {
    const vm::Value p = Vec3Value(t.Position), r = QuatValue(t.Rotation), s = Vec3Value(t.Scale);
    w[0] = p;
    w[1] = r;
    w[2] = s;
  }
};

}  // namespace vorn::script::bind
