// Script structs: small plain host records handed to scripts as value types. A struct is
// described once, when it is registered: its leaf list says which bytes of the record go
// into which script value and how they are packed; crossing the boundary is then a flat
// loop over the leaves, with no type inspection and no allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::bind {

// How one leaf packs into its script value (word A, word B):
enum class leafKind : uint8_t {
  Bool = 0,   // 1 or 0; 0
  Int = 1,    // the value sign-extended; 0
  Uint = 2,   // the value zero-extended; 0
  F32 = 3,    // the float's bits in the low half; 0
  F64 = 4,    // narrowed to the nearest 32-bit float, then as F32
  Vec2 = 5,   // two floats from off: low and high half of A; 0
  Vec3 = 6,   // as Vec2; the third float in the low half of B
  Vec4 = 7,   // as Vec2; the third and fourth float in B
  Node = 8,   // the 32-bit Index at off in the low half, the Gen at off2 in the high half; 0
  Asset = 9,  // the 64-bit Hi at off; the 64-bit Lo at off2
};

// One leaf: a part of the host record and the value slot it fills.
struct leaf {
  leafKind kind = leafKind::Bool;
  uint8_t size = 0;  // integer width in bytes (Int and Uint)
  uint32_t off = 0;
  uint32_t off2 = 0;  // Node and Asset: the offset of the second part
  int32_t slot = 0;
};
static_assert(sizeof(leaf) == 16);

struct StructField {
  std::string Name;  // the host field's name, also its script name
  abi::TypeRef Type;
  int Slot = 0;   // the field's first slot in the struct
  int Slots = 0;  // its slot count
};

// The description of one script struct; owned by the registry, never changed after
// registration.
struct StructDesc {
  std::string Module;
  std::string Name;
  std::vector<StructField> Fields;
  int Slots = 0;
  std::vector<leaf> leaves;

  // Module, ".", Name: the struct's script type name everywhere.
  std::string Qualified() const { return Module + "." + Name; }
};

// Writes every leaf of the record at rec into its slot of w.
void encodeLeaves(const void* rec, std::span<const leaf> leaves, std::span<vm::Value> w);
// Reads every leaf's slot of w back into the record at rec; bytes no leaf covers stay.
void decodeLeaves(void* rec, std::span<const leaf> leaves, std::span<const vm::Value> w);

// The layout of one field type: its script type, leaves (slots and offsets relative to a
// value of the type) and slot count.
struct fieldLayout {
  abi::TypeRef ref;
  std::vector<leaf> leaves;
  int slots = 0;
};
core::errs::Result<fieldLayout> leafFor(const Registry& r, const schema::NativeType& t);
// The script type of a host integer type: int for a built-in integer, the enum for a
// registered one, else "integer type %s is neither a builtin int nor a registered enum".
core::errs::Result<abi::TypeRef> intRef(const Registry& r, const schema::NativeType& t);

// A struct being laid out: its description and its table definition, both named.
struct structBuild {
  std::unique_ptr<StructDesc> desc;
  std::shared_ptr<abi::StructDef> def;
};
structBuild beginStruct(const Module& m, std::string_view name);
// Lays field f out after the fields added before it.
void addField(structBuild& b, const schema::NativeField& f, const fieldLayout& lay);
// Adds the definition to the table and keeps the description under t; the table's
// refusal is returned and nothing is kept.
core::errs::Result<const StructDesc*> finishStruct(Registry& r, const schema::NativeType& t, structBuild b);

// How messages print a host type from its description: "int32", "string", "[]float32",
// "mathx.Vec4".
std::string typeName(const schema::NativeType& t);

// Registers the record type t under module m as script struct name. fields lists t's
// members when t cannot list its own; otherwise t's own list. Failures are recorded; the
// description, or nullptr.
const StructDesc* registerStruct(Module& m, const Name& name, const schema::NativeType& t,
                                 const std::vector<schema::NativeField>* fields, std::span<const Option> opts);

// Registers T as a script struct of module m: its listed fields, in order, each a script
// field of the same name. Nested struct types must be registered first.
template <class T, class... O>
  requires(std::convertible_to<O, Option> && ...)
const StructDesc* Struct(Module& m, const Name& name, O&&... opts) {
  const auto os = detail::options(std::forward<O>(opts)...);
  return registerStruct(m, name, schema::NativeOf<T>(), nullptr, os);
}

// The same for a record that cannot list its own fields (a type of a lower layer, such
// as mathx::Vec4): list reads them as vorn_fields would.
template <class T, class... O>
  requires(std::convertible_to<O, Option> && ...)
const StructDesc* Struct(Module& m, const Name& name, void (*list)(schema::FieldList<T>&), O&&... opts) {
  schema::FieldList<T> f;
  list(f);
  const auto fields = f.Take();
  const auto os = detail::options(std::forward<O>(opts)...);
  return registerStruct(m, name, schema::NativeOf<T>(), &fields, os);
}

}  // namespace vorn::script::bind
