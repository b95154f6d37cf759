// Script curves as host functions receive them. A script curve value names a curve field
// of a component; it crosses the boundary unchanged, and is turned into the engine curve
// only when the host function asks, through the machine that made the call.
#pragma once

#include <span>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/bind/value_codec.hpp"

namespace vorn::core::curve {
struct Curve;
}

namespace vorn::script::bind {

// What answers curve lookups: the script runtime offers it on the object it installs as
// the machine's component hook.
class CurveSource {
 public:
  virtual ~CurveSource() = default;
  // The curve the value names, owned by its component (not a copy), or why not.
  virtual core::errs::Result<const core::curve::Curve*> CurveOf(vm::Value v) = 0;
};

// A script curve argument: the script's value and the machine of the call. Valid for the
// one host call that received it; a function that keeps a curve copies it.
struct Curve {
  vm::Value v;
  vm::Machine* m = nullptr;

  bool IsZero() const { return v.IsZero(); }
  // The engine curve; fault VNS6004 "curve reference is nil or its owner is gone" for the
  // zero value, a call without a machine, or a machine whose component hook offers no
  // curve lookup; else exactly what the curve source answers.
  core::errs::Result<const core::curve::Curve*> Resolve() const;
};

// The one fault of an unresolvable curve reference; never changed.
const core::errs::Error& curveFault();

template <>
struct ValueCodec<Curve> {
  static abi::TypeRef Ref() { return abi::T(abi::Kind::Curve); }
  static constexpr int64_t Slots = 1;
  static Curve Get(vm::Machine* m, std::span<const vm::Value> w) { return Curve{w[0], m}; }
  static void Put(vm::Machine*, std::span<vm::Value> w, const Curve& c) { w[0] = c.v; }
};

}  // namespace vorn::script::bind
