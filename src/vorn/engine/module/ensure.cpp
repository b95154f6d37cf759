// The small scene helpers of the component builder: giving a node the components its
// type requires, and finding a field by the name scripts use.
#include <string>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

void Ensure(scene::Scene& s, scene::NodeHandle n, const schema::TypeDescriptor& t) {
  if (s.GetByType(n, t.ID)) return;
  auto added = s.AddByType(n, t.ID);
  if (!added) return;
  if (t.Default && t.Copy) {
    if (auto def = t.Default()) t.Copy(*added, def.get());
  }
}

bool hasAny(const scene::Scene& s, scene::NodeHandle n, std::span<const std::string> names) {
  auto* reg = s.Registry();
  if (!reg) return false;
  for (const auto& name : names) {
    auto t = reg->ByName(name);
    if (t && s.GetByType(n, t->ID)) return true;
  }
  return false;
}

namespace {

const schema::FieldDescriptor* current(const schema::TypeDescriptor& t, std::string_view name) {
  for (const auto& f : t.Fields)
    if (f.Name == name) return &f;
  return nullptr;
}

}  // namespace

const schema::FieldDescriptor* scriptField(const schema::TypeDescriptor& t, std::string_view name) {
  if (const auto* f = current(t, name)) return f;
  auto first = core::strs::DecodeRune(name);
  if (first.size == 0) return nullptr;
  std::string lowered;
  core::strs::AppendRune(lowered, core::strs::ToLower(first.r));
  lowered.append(name.substr(static_cast<size_t>(first.size)));
  return current(t, lowered);
}

}  // namespace vorn::engine::module
