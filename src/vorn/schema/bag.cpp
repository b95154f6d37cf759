/*
 * Finds entries by a linear scan in insertion order and adapts a bag to the field interface.
 * bagAccessors computes a field's fallback once and installs bagGet and bagSet. These receive the
 * record as an untyped pointer, which must point at a PropertyBag, and go through Get and Set
 * under the field's name.
 */
#include "vorn/schema/bag.hpp"

#include "vorn/schema/access.hpp"

namespace vorn::schema {

namespace errs = vorn::core::errs;

const Value* PropertyBag::Get(std::string_view name) const {
  for (const auto& p : Props)
    if (p.Name == name) return &p.Value;
  return nullptr;
}

void PropertyBag::Set(std::string_view name, Value v) {
  for (auto& p : Props) {
    if (p.Name == name) {
      p.Value = std::move(v);
      return;
    }
  }
  Props.push_back({std::string(name), std::move(v)});
}

bool PropertyBag::Delete(std::string_view name) {
  for (auto it = Props.begin(); it != Props.end(); ++it) {
    if (it->Name == name) {
      Props.erase(it);
      return true;
    }
  }
  return false;
}

PropertyBag PropertyBag::Clone() const {
  PropertyBag out;
  out.Props.reserve(Props.size());
  for (const auto& p : Props) out.Props.push_back({p.Name, p.Value.Clone()});
  return out;
}

namespace {

void bagGet(const FieldDescriptor& f, const void* rec, Value& out) {
  const Value* v = static_cast<const PropertyBag*>(rec)->Get(f.Name);
  out = v && v->Kind == f.Kind ? *v : f.fallback;
}

errs::Status bagSet(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != f.Kind) return std::unexpected(detail::BadValue(f.Name, v.Kind, f.Kind));
  static_cast<PropertyBag*>(rec)->Set(f.Name, v);
  return {};
}

}  // namespace

void bagAccessors(FieldDescriptor& f) {
  // The fallback is a copy taken here, so Default and HasDefault must be set before the call; a
  // later change to Default does not reach reads.
  if (f.HasDefault) {
    f.fallback = f.Default;
  } else {
    f.fallback = Value{.Kind = f.Kind};
    if (f.Kind == Kind::Quat) f.fallback.Q = {0, 0, 0, 1};
  }
  f.getter = &bagGet;
  f.setter = &bagSet;
}

}  // namespace vorn::schema
