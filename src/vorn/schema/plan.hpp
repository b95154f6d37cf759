// The field plan of a registered record type: one compact entry per field (offset, size,
// kind, element kind, flags, the nested record's plan resolved once), built by Freeze.
// Paths that run every frame or over whole worlds (state hashing, clones and snapshots,
// and the save writer and script field access) read field bytes through it: no Value,
// no registry lookup, no allocation. Names, hints and documentation stay in the
// FieldDescriptor, which these paths never touch.
//
// Rules:
//  1. A plan exists for native types once the registry is frozen; script types (whose
//     fields live in a property bag) and unfrozen registries have none.
//  2. The plan's entries follow the type's Fields order: entry i is field i.
//  3. A view holds the record's address and reads it when asked: it does not outlive
//     the record, and reads see later writes.
//  4. Accessors of a view assume the kind they are named for; asking a float field for
//     a string is a programming error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {

struct TypeDescriptor;
class Plan;

// PlanField::Bits.
inline constexpr uint8_t PlanUnsigned = 0x01;  // an integer stored unsigned (enums)
inline constexpr uint8_t PlanDirect = 0x02;    // a reference whose storage is its identifier

// One field as the byte-reading paths see it.
struct PlanField {
  uint32_t Offset = 0;  // in the record
  uint32_t Size = 0;    // storage bytes; an integer's width
  FieldFlags Flags;
  schema::Kind Kind{};
  schema::Kind Elem{};  // list fields: the element kind
  uint8_t Bits = 0;
  const Plan* Nested = nullptr;        // struct fields and record elements: the record's plan
  const PlanField* Item = nullptr;     // list fields: one element, at offset 0
  const NativeType* Native = nullptr;  // the storage type (lists, references)
};
static_assert(sizeof(void*) != 8 || sizeof(PlanField) == 40, "keep the hot field entry small: five to a cache line pair");

class RecordView;
class ListView;

// One field (or list element) of one record.
class FieldView {
 public:
  FieldView(const PlanField& f, const void* at) : f_(&f), at_(static_cast<const std::byte*>(at)) {}

  schema::Kind Kind() const { return f_->Kind; }
  const PlanField& Entry() const { return *f_; }
  // The field's storage.
  const void* Addr() const { return at_; }

  bool Bool() const { return load<unsigned char>() != 0; }
  // int32, int64 and enum fields, sign- or zero-extended as stored.
  int64_t Int() const {
    const bool u = f_->Bits & PlanUnsigned;
    switch (f_->Size) {
      case 1:
        return u ? int64_t(load<uint8_t>()) : int64_t(load<int8_t>());
      case 2:
        return u ? int64_t(load<uint16_t>()) : int64_t(load<int16_t>());
      case 4:
        return u ? int64_t(load<uint32_t>()) : int64_t(load<int32_t>());
      default:
        return load<int64_t>();
    }
  }
  float Float32() const { return load<float>(); }
  // float32 (widened exactly) and float64 fields.
  double Float() const { return f_->Kind == schema::Kind::Float32 ? double(load<float>()) : load<double>(); }
  core::mathx::Vec2 Vec2() const { return load<core::mathx::Vec2>(); }
  core::mathx::Vec3 Vec3() const { return load<core::mathx::Vec3>(); }
  core::mathx::Vec4 Vec4() const { return load<core::mathx::Vec4>(); }
  core::mathx::Quat Quat() const { return load<core::mathx::Quat>(); }
  core::mathx::Color Color() const { return load<core::mathx::Color>(); }
  core::mathx::Rect Rect() const { return load<core::mathx::Rect>(); }
  std::string_view String() const { return *reinterpret_cast<const std::string*>(at_); }
  const core::curve::Curve& Curve() const { return *reinterpret_cast<const core::curve::Curve*>(at_); }
  core::ids::AssetID Asset() const {
    return (f_->Bits & PlanDirect) ? load<core::ids::AssetID>() : f_->Native->AssetOf(at_);
  }
  core::ids::NodeID Node() const {
    return (f_->Bits & PlanDirect) ? load<core::ids::NodeID>() : f_->Native->NodeOf(at_);
  }
  inline RecordView Struct() const;
  inline ListView List() const;

 private:
  template <class T>
  T load() const {
    T v;
    std::memcpy(&v, at_, sizeof v);
    return v;
  }

  const PlanField* f_;
  const std::byte* at_;
};

// The elements of one list field.
class ListView {
 public:
  ListView(const PlanField& item, const NativeType& list, const void* at)
      : item_(&item), list_(&list), at_(at), span_(list.Span(at)) {}

  size_t Len() const { return span_.Len; }
  FieldView At(size_t i) const {
    if (!span_.Data) return FieldView(*item_, list_->Bit(at_, i) ? &kTrue : &kFalse);  // a list of bool
    return FieldView(*item_, static_cast<const std::byte*>(span_.Data) + i * item_->Size);
  }

 private:
  static constexpr unsigned char kTrue = 1, kFalse = 0;

  const PlanField* item_;
  const NativeType* list_;
  const void* at_;
  ListSpan span_;
};

// One record read through its type's plan.
class RecordView {
 public:
  RecordView(const Plan& p, const void* rec) : p_(&p), rec_(static_cast<const std::byte*>(rec)) {}

  inline size_t Len() const;
  inline FieldView Field(size_t i) const;
  const schema::Plan& Plan() const { return *p_; }

 private:
  const schema::Plan* p_;
  const std::byte* rec_;
};

class Plan {
 public:
  Plan() = default;
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  const TypeDescriptor& Type() const { return *type_; }
  std::span<const PlanField> Fields() const { return fields_; }
  // The file names, in field order (for the state hash, which writes them).
  std::span<const std::string_view> Names() const { return names_; }
  // Byte size of one record.
  size_t Size() const { return size_; }
  // Whether a memory copy is a full clone.
  bool Flat() const { return flat_; }

  // Fills dst from src exactly as the type's CloneInto does: a memory copy for flat
  // records, the record's copy without a custom clone, else CloneInto itself. Copying
  // into a record that already holds lists reuses their storage where it can, so
  // capturing keyframes into kept records allocates nothing once warm.
  void Clone(void* dst, const void* src) const;

 private:
  friend class Registry;

  const TypeDescriptor* type_ = nullptr;
  std::vector<PlanField> fields_;
  std::vector<PlanField> items_;  // list elements, pointed to by the fields
  std::vector<std::string_view> names_;
  size_t size_ = 0;
  bool flat_ = false;
  void (*copy_)(void* dst, const void* src) = nullptr;  // set when the plain copy is the clone
};

RecordView FieldView::Struct() const { return RecordView(*f_->Nested, at_); }
ListView FieldView::List() const { return ListView(*f_->Item, *f_->Native, at_); }
size_t RecordView::Len() const { return p_->Fields().size(); }
FieldView RecordView::Field(size_t i) const {
  const PlanField& f = p_->Fields()[i];
  return FieldView(f, rec_ + f.Offset);
}

}  // namespace vorn::schema
