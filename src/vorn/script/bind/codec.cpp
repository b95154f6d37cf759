/*
 * Holds the parts of the codecs that need no template: naming host types, moving scalars and
 * strings in and out of script values, and building the errors for types that cannot cross. The
 * get and put functions share one signature so that scalarCodec can store them as plain function
 * pointers; their first parameter is the codec's context, which scalars ignore. Curve references
 * are resolved here too, through the machine's component source.
 */
#include "vorn/script/bind/codec.hpp"

#include <fmt/format.h>

#include <array>

#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::bind {

namespace detail {

// For "a::Box<b::C>" the cut leaves "a::Box" and the result is "Box"; searching the whole text
// would have found "C>".
std::string_view bareTypeName(std::string_view pretty) {
  // Template arguments may hold "::" of their own: cut them off first.
  if (size_t lt = pretty.find('<'); lt != std::string_view::npos) pretty = pretty.substr(0, lt);
  if (size_t c = pretty.rfind("::"); c != std::string_view::npos) return pretty.substr(c + 2);
  return pretty;
}

// Gives the innermost named namespace, a dot and the bare name: "vorn::math::Vec<a::B>" becomes
// "math.Vec".
std::string shortTypeName(std::string_view pretty) {
  std::string_view base = pretty;
  if (size_t lt = base.find('<'); lt != std::string_view::npos) base = base.substr(0, lt);
  const std::string_view bare = bareTypeName(pretty);
  // Both names are cut at the same "<", so bare is a suffix of base and the subtraction cannot
  // underflow.
  std::string_view ns = base.substr(0, base.size() - bare.size());
  if (ns.ends_with("::")) ns.remove_suffix(2);
  // Anonymous namespaces are no package of their own.
  while (ns.ends_with("(anonymous namespace)")) {
    ns.remove_suffix(std::string_view("(anonymous namespace)").size());
    if (ns.ends_with("::")) ns.remove_suffix(2);
  }
  // A type in the global namespace, or only in anonymous ones, gets no package and no dot.
  if (ns.empty()) return std::string(bare);
  size_t c = ns.rfind("::");
  std::string_view pkg = c == std::string_view::npos ? ns : ns.substr(c + 2);
  return std::string(pkg) + "." + std::string(bare);
}

// Any non-zero A reads as true, but only 1 or 0 is written.
bool getBool(const void*, vm::Machine*, std::span<const vm::Value> w) { return w[0].A != 0; }
void putBool(const void*, vm::Machine*, std::span<vm::Value> w, const bool& v) { w[0] = vm::Value{v ? 1u : 0u, 0}; }
float getF32(const void*, vm::Machine*, std::span<const vm::Value> w) { return w[0].Float(); }
void putF32(const void*, vm::Machine*, std::span<vm::Value> w, const float& v) { w[0] = vm::Float(v); }
double getF64(const void*, vm::Machine*, std::span<const vm::Value> w) { return w[0].Float(); }
void putF64(const void*, vm::Machine*, std::span<vm::Value> w, const double& v) { w[0] = vm::Float(narrow(v)); }

// The text is copied out, so the result does not depend on the script heap.
std::string getString(const void*, vm::Machine* m, std::span<const vm::Value> w) {
  if (!m) return {};
  return std::string(m->Str(w[0]).first);
}

void putString(const void*, vm::Machine* m, std::span<vm::Value> w, const std::string& v) {
  w[0] = m ? m->NewString(v) : vm::Value{};
}

core::errs::Error crossError(const std::string& type) {
  return core::errs::Plain(fmt::format("host type {} cannot cross the script boundary", type));
}

core::errs::Error enumError(const std::string& type) {
  return core::errs::Plain(fmt::format("integer type {} is neither a builtin int nor a registered enum", type));
}

// Throws because codecOf would otherwise cast the stored codec to the wrong type.
void codecMismatch(const std::string& type) {
  throw core::errs::Panic("bind: the codec stored for host type " + type + " carries another type");
}

}  // namespace detail

// The match is exact and case-sensitive.
bool BuiltinAssetKind(std::string_view kind) {
  static constexpr std::array<std::string_view, 6> kinds = {"texture", "scene", "prefab", "mesh", "material", "shader"};
  for (std::string_view k : kinds)
    if (k == kind) return true;
  return false;
}

// Built once, on the first call; each failure returns a copy.
const core::errs::Error& curveFault() {
  static const core::errs::Error f = vm::NewFault("VNS6004", "curve reference is nil or its owner is gone");
  return f;
}

core::errs::Result<const core::curve::Curve*> Curve::Resolve() const {
  if (v.IsZero() || !m) return std::unexpected(curveFault());
  // A null Comps also casts to null, so a machine without a curve source gives the same fault as a
  // zero reference.
  auto* src = dynamic_cast<CurveSource*>(m->Comps);
  if (!src) return std::unexpected(curveFault());
  return src->CurveOf(v);
}

}  // namespace vorn::script::bind
