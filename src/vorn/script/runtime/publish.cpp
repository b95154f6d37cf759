// Script types published to the type registry as dynamic types with their exported
// fields, and the decoding of a project's compiled module files.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "vorn/schema/registry.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;
using schema::Kind;

namespace detail {

// The schema kind of an exported script type, or Invalid when it cannot be exported.
Kind exportKind(abi::Kind k) {
  // Node and component references share one schema kind; Describe keeps the component's name in a
  // separate field. An Invalid result becomes an error there.
  switch (k) {
    case abi::Kind::Bool: return Kind::Bool;
    case abi::Kind::Int: return Kind::Int64;
    case abi::Kind::Float: return Kind::Float32;
    case abi::Kind::String: return Kind::String;
    case abi::Kind::Vec2: return Kind::Vec2;
    case abi::Kind::Vec3: return Kind::Vec3;
    case abi::Kind::Color: return Kind::Color;
    case abi::Kind::Quat: return Kind::Quat;
    case abi::Kind::Rect: return Kind::Rect;
    case abi::Kind::NodeRef:
    case abi::Kind::ComponentRef: return Kind::NodeRef;
    case abi::Kind::AssetRef: return Kind::AssetRef;
    case abi::Kind::Enum: return Kind::Enum;
    default: return Kind::Invalid;
  }
}

// Reads a default held in a single number or string. Kinds without a case, such as references, get
// a value with just its kind set.
schema::Value defaultValue(Kind k, const bytecode::Const& c) {
  schema::Value v;
  v.Kind = k;
  switch (k) {
    case Kind::Bool: v.I = c.A != 0 ? 1 : 0; break;
    case Kind::Int64:
    case Kind::Enum: v.I = int64_t(c.A); break;
    // The low 32 bits of A hold the float's bit pattern: 0x3F000000 becomes 0.5.
    case Kind::Float32: v.F = double(std::bit_cast<float>(uint32_t(c.A))); break;
    case Kind::String: v.S = c.Str; break;
    default: break;
  }
  return v;
}

// Reads defaults made of several floats. An empty result means that the type does not parse, the
// constant is not stored as lanes, or the type is not one of the five below; Describe then falls
// back to defaultValue.
std::optional<schema::Value> laneDefault(const bytecode::Const& c, std::string_view type) {
  auto t = abi::Parse(type);
  if (!t || c.Kind != bytecode::ConstKind::Lanes) return std::nullopt;
  // The lanes run from the low half of A to the high half of B. Vec2{1, 2} has 1 in the low half
  // of A and 2 in the high half, and the lanes in B are ignored.
  const float l0 = std::bit_cast<float>(uint32_t(c.A)), l1 = std::bit_cast<float>(uint32_t(c.A >> 32));
  const float l2 = std::bit_cast<float>(uint32_t(c.B)), l3 = std::bit_cast<float>(uint32_t(c.B >> 32));
  schema::Value v;
  switch (t->Kind) {
    case abi::Kind::Vec2: v.Kind = Kind::Vec2; v.V = {l0, l1}; return v;
    case abi::Kind::Vec3: v.Kind = Kind::Vec3; v.V3 = {l0, l1, l2}; return v;
    case abi::Kind::Color: v.Kind = Kind::Color; v.C = {l0, l1, l2, l3}; return v;
    case abi::Kind::Quat: v.Kind = Kind::Quat; v.Q = {l0, l1, l2, l3}; return v;
    case abi::Kind::Rect: v.Kind = Kind::Rect; v.R = {l0, l1, l2, l3}; return v;
    default: return std::nullopt;
  }
}

}  // namespace detail

// Builds one descriptor per script, in module order and then script order. The first field or type
// that fails ends the call with an error, so a caller gets a full list or none. The surface may be
// null; enums declared outside the modules then get no member values.
errs::Result<std::vector<std::shared_ptr<const schema::TypeDescriptor>>> Describe(
    std::span<const std::shared_ptr<const bytecode::Module>> modules, const abi::Surface* surface) {
  // Enums of all modules are gathered before any field is described, so a field may use an enum
  // from a module later in the list.
  std::unordered_map<std::string, std::vector<schema::EnumValue>> enums;
  for (const auto& m : modules)
    for (const auto& e : m->Enums) {
      std::vector<schema::EnumValue> vals;
      // A script enum member's value is its position in the declaration, starting at 0.
      for (size_t i = 0; i < e.Members.size(); ++i) vals.push_back(schema::EnumValue{e.Members[i], int64_t(i)});
      enums[e.Name] = std::move(vals);
    }
  // Looks among the script enums first, then splits the name at its last dot for the surface:
  // "a.b.Mode" is looked up as package "a.b" and enum "Mode". A name found in neither gives an
  // empty list, not an error.
  auto enumValues = [&](const std::string& name) -> std::vector<schema::EnumValue> {
    if (auto it = enums.find(name); it != enums.end()) return it->second;
    const size_t dot = name.rfind('.');
    if (!surface || dot == std::string::npos || dot == 0) return {};
    auto def = surface->Enum(std::string_view(name).substr(0, dot), std::string_view(name).substr(dot + 1));
    if (!def) return {};
    std::vector<schema::EnumValue> vals;
    for (const auto& m : def->Members) vals.push_back(schema::EnumValue{m.Name, m.Value});
    return vals;
  };
  std::vector<std::shared_ptr<const schema::TypeDescriptor>> out;
  for (const auto& m : modules) {
    for (const auto& s : m->Scripts) {
      std::vector<schema::FieldDescriptor> fields;
      for (const auto& f : s.Fields) {
        // Skipped before the type is parsed, so a field that is not exported may have a type the
        // schema cannot hold.
        if (!f.Export) continue;
        auto t = abi::Parse(f.Type);
        // A type that does not parse is reported in the same way as one that parses but has no
        // schema kind.
        const Kind k = t ? detail::exportKind(t->Kind) : Kind::Invalid;
        if (k == Kind::Invalid)
          return std::unexpected(
              errs::Plain(fmt::format("script {}: field {} has type {} that cannot be exported", s.FullName, f.Name, f.Type)));
        schema::FieldDescriptor d;
        d.Flags = schema::FlagsDefault;
        d.Name = f.Name;
        d.Former = f.Former;
        d.Kind = k;
        d.Min = f.Hints.Min;
        d.Max = f.Hints.Max;
        d.HasMin = f.Hints.HasMin;
        d.HasMax = f.Hints.HasMax;
        d.Hints.DisplayName = f.Hints.Display;
        d.Hints.Tooltip = f.Hints.Tip;
        d.Hints.Category = f.Hints.Category;
        d.Hints.Step = f.Hints.Step;
        d.Hints.Unit = f.Hints.Unit;
        d.Hints.Gizmo = f.Hints.Gizmo;
        d.Hints.GizmoSpace = f.Hints.Space;
        if (t->Kind == abi::Kind::Enum) {
          d.EnumName = t->Name;
          d.Enum = enumValues(t->Name);
        } else if (t->Kind == abi::Kind::AssetRef) {
          d.AssetKind = t->Name;
        } else if (t->Kind == abi::Kind::ComponentRef) {
          d.Component = t->Name;
        }
        if (f.HasDefault) {
          // Lanes are tried first because defaultValue has no case for vectors, colors,
          // quaternions or rectangles and would drop their numbers.
          if (auto lv = detail::laneDefault(f.Default, f.Type))
            d.Default = std::move(*lv);
          else
            d.Default = detail::defaultValue(k, f.Default);
          d.HasDefault = true;
        }
        fields.push_back(std::move(d));
      }
      auto td = schema::NewScriptType(s.FullName, s.Former, std::move(fields));
      if (!td) return std::unexpected(td.error());
      (*td)->Hidden = s.Hidden;
      out.push_back(std::move(*td));
    }
  }
  return out;
}

// Describes all modules before touching the registry, so a field that cannot be exported leaves
// the registered dynamic types as they were.
errs::Status Publish(schema::Registry& types, std::span<const std::shared_ptr<const bytecode::Module>> modules,
                     const abi::Surface* surface) {
  auto d = Describe(modules, surface);
  if (!d) return std::unexpected(d.error());
  return types.SetDynamic(*d);
}

// Decodes the files in name order and stops at the first failure, dropping the modules decoded so
// far.
errs::Result<std::vector<std::shared_ptr<const bytecode::Module>>> DecodeAll(
    const std::unordered_map<std::string, std::vector<uint8_t>>& files) {
  std::vector<std::string> names;
  for (const auto& [n, _] : files) names.push_back(n);
  // The hash map's order is unspecified. Sorting fixes the order of the modules and also which
  // package is named when several are broken.
  std::sort(names.begin(), names.end());
  std::vector<std::shared_ptr<const bytecode::Module>> out;
  for (const auto& n : names) {
    auto m = bytecode::Decode(std::span<const uint8_t>(files.at(n)));
    // The message gains the package name, and the decoder's own error is passed along with it.
    if (!m) return std::unexpected(errs::Plain(fmt::format("script package {}: {}", n, m.error().Text()), m.error()));
    out.push_back(std::make_shared<const bytecode::Module>(std::move(*m)));
  }
  return out;
}

}  // namespace vorn::script::runtime
