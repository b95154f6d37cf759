/*
 * Packs constants into two 64-bit words and unpacks them, maps instruction positions to source
 * lines, and looks up names in a module's tables. The name lookups scan from the front, so the
 * first of equal names wins. Slot counting relies on the structure lookup, and the window size on
 * slot counting. Returned pointers point into the tables' vectors and last only while those are
 * not resized.
 */
#include "vorn/script/bytecode/module.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::bytecode {

namespace strs = vorn::core::strs;

// The narrowing casts keep the low half of each word: an A of 0x400000003F800000 gives lane 0 as
// 1.0 and lane 1 as 2.0.
std::array<float, 4> Const::Lanes() const {
  return {std::bit_cast<float>(uint32_t(A)), std::bit_cast<float>(uint32_t(A >> 32)),
          std::bit_cast<float>(uint32_t(B)), std::bit_cast<float>(uint32_t(B >> 32))};
}

std::string Const::String() const {
  switch (Kind) {
    case ConstKind::Int: return std::to_string(int64_t(A));
    case ConstKind::Float: return strs::FormatFloat32(Lanes()[0]);
    case ConstKind::String: return strs::Quote(Str);
    // Also catches kind values outside the enum, so a constant with a bad kind can still be
    // listed.
    default: return fmt::format("{:#x}:{:#x}", A, B);
  }
}

Const IntK(int64_t v) { return Const{ConstKind::Int, uint64_t(v), 0, {}}; }

Const FloatK(float v) { return Const{ConstKind::Float, std::bit_cast<uint32_t>(v), 0, {}}; }

Const StringK(std::string s) { return Const{ConstKind::String, 0, 0, std::move(s)}; }

Const LanesK(const std::array<float, 4>& l) {
  // Widening to 64 bits comes before the shift, since shifting a 32-bit value by 32 is undefined.
  auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
  return Const{ConstKind::Lanes, bits(l[0]) | bits(l[1]) << 32, bits(l[2]) | bits(l[3]) << 32, {}};
}

uint32_t Function::Line(int64_t pc) const {
  // The last entry whose PC is at most pc: the entry before the first one above it.
  auto it = std::upper_bound(Lines.begin(), Lines.end(), pc,
                             [](int64_t p, const LineEntry& e) { return p < int64_t(e.PC); });
  if (it == Lines.begin()) return 0;
  return std::prev(it)->Line;
}

const FieldDef* ScriptDef::Field(std::string_view name) const {
  for (const auto& f : Fields)
    if (f.Name == name) return &f;
  return nullptr;
}

int ScriptDef::Signal(std::string_view name) const {
  for (size_t i = 0; i < Signals.size(); ++i)
    if (Signals[i].Name == name) return int(i);
  return -1;
}

const StructDef* Module::Struct(std::string_view name) const {
  for (const auto& s : Structs)
    if (s.Name == name) return &s;
  return nullptr;
}

int Module::Slots(const abi::TypeRef& t) const {
  if (t.Kind == abi::Kind::Struct) {
    if (const StructDef* s = Struct(t.Name)) return s->Slots;
  }
  // A structure that is not in the table falls through to here too.
  return t.Slots();
}

int64_t Module::Window(const std::vector<abi::TypeRef>& params, const abi::TypeRef& result) const {
  int64_t sum = 0;
  for (const auto& p : params) sum += Slots(p);
  // Parameters and result share one window, so the larger counts: an int and a Transform2D need 1
  // + 3 = 4 slots, which also covers a Vec2 result's 1.
  return std::max<int64_t>(sum, Slots(result));
}

int Module::FuncIndex(std::string_view name) const {
  for (size_t i = 0; i < Functions.size(); ++i)
    if (Functions[i].Name == name) return int(i);
  return -1;
}

Module NewModule(std::string package) {
  Module m;
  m.Package = std::move(package);
  return m;
}

}  // namespace vorn::script::bytecode
