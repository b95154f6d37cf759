#include "vorn/schema/plan.hpp"

#include <cstring>

#include "vorn/schema/registry.hpp"
#include "vorn/schema/registry_internal.hpp"

namespace vorn::schema {

namespace {

// The unsigned bit of an integer or enum stored in t.
uint8_t planIntBits(const NativeType& t) {
  NativeClass c = t.Class == NativeClass::Enum ? t.Elem().Class : t.Class;
  return c == NativeClass::Uint8 || c == NativeClass::Uint16 || c == NativeClass::Uint32 ? PlanUnsigned : 0;
}

// One list element: kind, width and references as the element's own type says.
PlanField planItem(const FieldDescriptor& f, const NativeType& elem) {
  PlanField e;
  e.Size = static_cast<uint32_t>(elem.Size);
  e.Flags = f.Flags;
  e.Kind = f.Elem;
  e.Native = &elem;
  if (f.Elem == Kind::Enum || f.Elem == Kind::Int32 || f.Elem == Kind::Int64) e.Bits |= planIntBits(elem);
  if ((f.Elem == Kind::AssetRef || f.Elem == Kind::NodeRef) && elem.Direct) e.Bits |= PlanDirect;
  if (f.Elem == Kind::Struct && f.nested) e.Nested = f.nested->plan;
  return e;
}

}  // namespace

void Plan::Clone(void* dst, const void* src) const {
  if (flat_) {
    std::memcpy(dst, src, size_);
  } else if (copy_) {
    copy_(dst, src);
  } else if (type_->CloneInto) {
    type_->CloneInto(dst, src);
  }
}

// Every native type gets its plan object first, so that a field can point at the plan of
// its nested record whatever order the types were registered in.
void Registry::buildPlans() {
  for (const auto& d : order_) {
    st_->plans_.push_back(std::make_unique<Plan>());
    d->plan = st_->plans_.back().get();
  }
  for (const auto& dp : order_) {
    const TypeDescriptor& d = *dp;
    Plan& p = *st_->plans_[size_t(&dp - order_.data())];
    p.type_ = &d;
    p.size_ = d.Size;
    p.flat_ = d.Flat;
    using CopyFn = void (*)(void*, const void*);
    if (const CopyFn* c = d.CloneInto.target<CopyFn>(); c && *c == d.Copy) p.copy_ = d.Copy;

    size_t lists = 0;
    for (const FieldDescriptor& f : d.Fields) lists += f.Kind == Kind::List;
    p.items_.reserve(lists);  // fields point into it: it must not move
    p.fields_.reserve(d.Fields.size());
    p.names_.reserve(d.Fields.size());
    for (const FieldDescriptor& f : d.Fields) {
      PlanField e;
      e.Offset = static_cast<uint32_t>(f.Offset);
      e.Size = static_cast<uint32_t>(f.Size);
      e.Flags = f.Flags;
      e.Kind = f.Kind;
      e.Elem = f.Elem;
      e.Native = f.native;
      if (f.Unsigned) e.Bits |= PlanUnsigned;
      if (f.Direct) e.Bits |= PlanDirect;
      if (f.Kind == Kind::Struct && f.nested) e.Nested = f.nested->plan;
      if (f.Kind == Kind::List) {
        p.items_.push_back(planItem(f, f.native->Elem()));
        e.Item = &p.items_.back();
      }
      p.fields_.push_back(e);
      p.names_.push_back(f.Name);
    }
  }
}

}  // namespace vorn::schema
