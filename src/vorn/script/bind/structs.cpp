/*
 * Registers host structs as script structs and copies their records to and from script values.
 * Registration asks leafFor for the layout of each field's host type and addField appends it,
 * shifting byte offsets and slots to the field's place; finishStruct then publishes the result.
 * What remains is one flat list of leaves, which encodeLeaves and decodeLeaves walk without
 * knowing about nesting. A struct used as a field must therefore be registered before the struct
 * that holds it.
 */
#include "vorn/script/bind/structs.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/names.hpp"
#include "vorn/script/bind/narrow.hpp"

namespace vorn::script::bind {

namespace errs = core::errs;
namespace mathx = core::mathx;

namespace structsDetail {

// Copying bytes keeps the read valid for any alignment and avoids aliasing trouble. T has to be
// trivially copyable.
template <class T>
T loadAt(const void* rec, uint32_t off) {
  T v;
  std::memcpy(&v, static_cast<const char*>(rec) + off, sizeof v);
  return v;
}
template <class T>
void storeAt(void* rec, uint32_t off, const T& v) {
  std::memcpy(static_cast<char*>(rec) + off, &v, sizeof v);
}
// The bits are zero-extended, so the upper half is clear and a second lane can be or-ed in.
uint64_t f32(float f) { return std::bit_cast<uint32_t>(f); }
// Packs two neighbouring floats, the first in the low half. The pair (1, 2) becomes
// 0x400000003f800000.
uint64_t lanes(const void* rec, uint32_t off) {
  return f32(loadAt<float>(rec, off)) | f32(loadAt<float>(rec, off + 4)) << 32;
}
void unlanes(void* rec, uint32_t off, uint64_t w) {
  storeAt(rec, off, std::bit_cast<float>(uint32_t(w)));
  storeAt(rec, off + 4, std::bit_cast<float>(uint32_t(w >> 32)));
}

// Wraps a single leaf as a layout of one slot. The leaf's offsets are relative to the field's own
// start until addField moves them.
fieldLayout one(abi::TypeRef ref, leaf l) { return fieldLayout{std::move(ref), {l}, 1}; }

// Whether a typed asset reference keeps its identity at its start (Hi, then Lo): read
// through the reference's own accessor from storage that holds a known pattern there.
bool identityFirst(const schema::NativeType& t) {
  // Only a trivial type may be conjured up from raw bytes, and it must be large enough to contain
  // an identity.
  if (!t.Trivial || !t.AssetOf || t.Size < sizeof(core::ids::AssetID)) return false;
  // Rounds up to whole units so the buffer is aligned for any ordinary type. With 16-byte units,
  // 24 bytes would take 2.
  const size_t words = (t.Size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  auto buf = std::make_unique<std::max_align_t[]>(words);
  std::memset(buf.get(), 0, words * sizeof(std::max_align_t));
  // The two halves differ, so an accessor that swaps them or reads from another offset fails the
  // comparison.
  const uint64_t hi = 0x0123456789abcdefu, lo = 0xfedcba9876543210u;
  std::memcpy(buf.get(), &hi, 8);
  std::memcpy(reinterpret_cast<char*>(buf.get()) + 8, &lo, 8);
  const core::ids::AssetID id = t.AssetOf(buf.get());
  return id.Hi == hi && id.Lo == lo;
}

errs::Error fieldError(const schema::NativeType& t) {
  return errs::Plain(fmt::format("host type {} cannot be a field of a script struct", typeName(t)));
}

}  // namespace structsDetail

// Fills one value per leaf. Each leaf names its slot, so the order of leaves does not matter, but
// w must reach the highest slot used.
void encodeLeaves(const void* rec, std::span<const leaf> leaves, std::span<vm::Value> w) {
  using namespace structsDetail;
  for (const leaf& l : leaves) {
    vm::Value v;
    switch (l.kind) {
      case leafKind::Bool:
        v.A = loadAt<bool>(rec, l.off) ? 1 : 0;
        break;
      // Signed integers are sign-extended to 64 bits: an int8_t of -1 becomes all ones, so the
      // script sees -1 and not 255.
      case leafKind::Int:
        switch (l.size) {
          case 1: v.A = uint64_t(int64_t(loadAt<int8_t>(rec, l.off))); break;
          case 2: v.A = uint64_t(int64_t(loadAt<int16_t>(rec, l.off))); break;
          case 4: v.A = uint64_t(int64_t(loadAt<int32_t>(rec, l.off))); break;
          default: v.A = uint64_t(loadAt<int64_t>(rec, l.off)); break;
        }
        break;
      // Zero-extended, at most 4 bytes wide; leafFor turns 8-byte unsigned fields away, so the
      // default case is the 4-byte one.
      case leafKind::Uint:
        switch (l.size) {
          case 1: v.A = loadAt<uint8_t>(rec, l.off); break;
          case 2: v.A = loadAt<uint16_t>(rec, l.off); break;
          default: v.A = loadAt<uint32_t>(rec, l.off); break;
        }
        break;
      case leafKind::F32:
        v.A = f32(loadAt<float>(rec, l.off));
        break;
      case leafKind::F64:
        // Script floats have 32 bits. Decoding widens again, so a double comes back with float
        // precision only.
        v.A = f32(narrow(loadAt<double>(rec, l.off)));
        break;
      case leafKind::Vec2:
        v.A = lanes(rec, l.off);
        break;
      // Two lanes go into A, and the third sits alone in the low half of B.
      case leafKind::Vec3:
        v.A = lanes(rec, l.off);
        v.B = f32(loadAt<float>(rec, l.off + 8));
        break;
      case leafKind::Vec4:
        v.A = lanes(rec, l.off);
        v.B = lanes(rec, l.off + 8);
        break;
      case leafKind::Node:
        // Index goes into the low half and Gen into the high half: index 5 with generation 2 gives
        // 0x0000000200000005.
        v.A = uint64_t(loadAt<uint32_t>(rec, l.off)) | uint64_t(loadAt<uint32_t>(rec, l.off2)) << 32;
        break;
      case leafKind::Asset:
        v.A = loadAt<uint64_t>(rec, l.off);
        v.B = loadAt<uint64_t>(rec, l.off2);
        break;
    }
    w[size_t(l.slot)] = v;
  }
}

// The reverse of encodeLeaves. It writes only the bytes its leaves cover, so padding and host
// members that are not script fields keep their contents.
void decodeLeaves(void* rec, std::span<const leaf> leaves, std::span<const vm::Value> w) {
  using namespace structsDetail;
  for (const leaf& l : leaves) {
    const vm::Value v = w[size_t(l.slot)];
    switch (l.kind) {
      case leafKind::Bool:
        // Any non-zero value is stored as a proper true, since copying raw bits could leave a bool
        // with an invalid pattern.
        storeAt(rec, l.off, v.A != 0);
        break;
      // Signed and unsigned need no distinction here, as the low bytes are the same. A value too
      // wide for the field keeps just those: 300 written to one byte becomes 44.
      case leafKind::Int:
      case leafKind::Uint:
        // The low bytes of A (little-endian), however wide the integer.
        std::memcpy(static_cast<char*>(rec) + l.off, &v.A, l.size == 1 || l.size == 2 || l.size == 4 ? l.size : 8);
        break;
      case leafKind::F32:
        storeAt(rec, l.off, std::bit_cast<float>(uint32_t(v.A)));
        break;
      case leafKind::F64:
        storeAt(rec, l.off, double(std::bit_cast<float>(uint32_t(v.A))));
        break;
      case leafKind::Vec2:
        unlanes(rec, l.off, v.A);
        break;
      case leafKind::Vec3:
        unlanes(rec, l.off, v.A);
        storeAt(rec, l.off + 8, std::bit_cast<float>(uint32_t(v.B)));
        break;
      case leafKind::Vec4:
        unlanes(rec, l.off, v.A);
        unlanes(rec, l.off + 8, v.B);
        break;
      case leafKind::Node:
        storeAt(rec, l.off, uint32_t(v.A));
        storeAt(rec, l.off2, uint32_t(v.A >> 32));
        break;
      case leafKind::Asset:
        storeAt(rec, l.off, v.A);
        storeAt(rec, l.off2, v.B);
        break;
    }
  }
}

// Gives the type name used in error messages. Lists recurse into their element, so a list of lists
// of strings reads "[][]string".
std::string typeName(const schema::NativeType& t) {
  if (t.Class == schema::NativeClass::List && t.Elem) return "[]" + typeName(t.Elem());
  if (t.Class == schema::NativeClass::String) return "string";
  if (t.Class == schema::NativeClass::Bool) return "bool";
  // A range test that relies on the order of the enumerators; enums are taken out so they get the
  // shortened name below.
  if (t.Class >= schema::NativeClass::Int8 && t.Class <= schema::NativeClass::Float64 &&
      t.Class != schema::NativeClass::Enum)
    return std::string(t.Name);
  return detail::shortTypeName(t.Name);
}

// Plain integers of every width become the script's one int type. An enum keeps its own script
// type and so must have been registered first.
errs::Result<abi::TypeRef> intRef(const Registry& r, const schema::NativeType& t) {
  using C = schema::NativeClass;
  if (t.Class >= C::Int8 && t.Class <= C::Uint64) return abi::T(abi::Kind::Int);
  if (t.Class == C::Enum)
    if (const std::string* n = r.enumName(&t)) return abi::TypeRef{abi::Kind::Enum, *n, nullptr};
  return std::unexpected(
      errs::Plain(fmt::format("integer type {} is neither a builtin int nor a registered enum", typeName(t))));
}

// Finds the script type and leaves for a host type. Exact types and registered ones are tried
// before the general class, because a vector or a registered struct needs its own layout.
errs::Result<fieldLayout> leafFor(const Registry& r, const schema::NativeType& t) {
  using namespace structsDetail;
  using C = schema::NativeClass;
  // Types are compared by the address of their descriptor, so two types that happen to share a
  // name stay distinct.
  auto is = [&t]<class U>(std::type_identity<U>) { return &t == &schema::NativeOf<U>(); };
  if (is(std::type_identity<mathx::Vec2>{})) return one(abi::T(abi::Kind::Vec2), {leafKind::Vec2});
  if (is(std::type_identity<mathx::Vec3>{})) return one(abi::T(abi::Kind::Vec3), {leafKind::Vec3});
  if (is(std::type_identity<mathx::Color>{})) return one(abi::T(abi::Kind::Color), {leafKind::Vec4});
  if (is(std::type_identity<mathx::Quat>{})) return one(abi::T(abi::Kind::Quat), {leafKind::Vec4});
  if (is(std::type_identity<mathx::Rect>{})) return one(abi::T(abi::Kind::Rect), {leafKind::Vec4});
  if (is(std::type_identity<scene::NodeHandle>{}))
    return one(abi::T(abi::Kind::NodeRef), {leafKind::Node, 0, offsetof(scene::NodeHandle, Index),
                                            offsetof(scene::NodeHandle, Gen), 0});
  const leaf asset{leafKind::Asset, 0, offsetof(core::ids::AssetID, Hi), offsetof(core::ids::AssetID, Lo), 0};
  // A kind registered for this reference type takes precedence, so this branch is skipped and the
  // lookup below handles it.
  if (t.Class == C::AssetRef && t.RefKind && !r.refKind(&t)) {
    std::string kind = t.RefKind();
    // An asset leaf reads Hi and Lo at fixed offsets, so a builtin kind is accepted only when the
    // probe finds the identity there.
    if (BuiltinAssetKind(kind) && identityFirst(t)) return one(abi::TypeRef{abi::Kind::AssetRef, kind, nullptr}, asset);
  }
  if (const std::string* kind = r.refKind(&t)) return one(abi::TypeRef{abi::Kind::AssetRef, *kind, nullptr}, asset);
  // The nested struct's finished leaves are copied, so its fields end up directly in the outer
  // struct's flat list.
  if (const StructDesc* d = r.structOf(&t))
    return fieldLayout{abi::TypeRef{abi::Kind::Struct, d->Qualified(), nullptr}, d->leaves, d->Slots};
  switch (t.Class) {
    case C::Bool:
      return one(abi::T(abi::Kind::Bool), {leafKind::Bool});
    case C::Int8:
    case C::Int16:
    case C::Int32:
    case C::Int64:
    case C::Uint8:
    case C::Uint16:
    case C::Uint32:
    case C::Enum: {
      auto ref = intRef(r, t);
      if (!ref) return std::unexpected(ref.error());
      // Width and sign of an enum come from its underlying type: one based on uint16_t gives a
      // Uint leaf of size 2.
      const schema::NativeType& rep = t.Class == C::Enum ? t.Elem() : t;
      if (rep.Class == C::Uint64) return std::unexpected(fieldError(t));
      const bool u = rep.Class >= C::Uint8 && rep.Class <= C::Uint64;
      return one(*ref, {u ? leafKind::Uint : leafKind::Int, uint8_t(rep.Size)});
    }
    case C::Float32:
      return one(abi::T(abi::Kind::Float), {leafKind::F32});
    case C::Float64:
      return one(abi::T(abi::Kind::Float), {leafKind::F64});
    default:
      return std::unexpected(fieldError(t));
  }
}

// Returns null after recording the reason on the module. When given is set, it replaces the field
// list the host type describes itself.
const StructDesc* registerStruct(Module& m, const Name& nm, const schema::NativeType& t,
                                 const std::vector<schema::NativeField>* given, std::span<const Option> opts) {
  Registry& r = m.Registry();
  const std::string_view name = nm.Text;
  auto fail = [&](errs::Error e) {
    m.valid(name, {std::move(e)});
    return nullptr;
  };
  if (m.KindMethods()) return fail(errs::Plain("structs cannot live in a method module"));
  if (!given && !t.Record) return fail(errs::Plain(fmt::format("{} is not a struct", typeName(t))));
  // One host type maps to one script struct, because later lookups start from the host type alone.
  if (r.structOf(&t))
    return fail(errs::Plain(fmt::format("host type {} is already registered as a script struct", typeName(t))));

  // The build stays local until finishStruct, so a bad field can return early without leaving a
  // half-made struct registered.
  structBuild b = beginStruct(m, name);
  // Holds the list returned by Fields for as long as the loop below refers to its elements.
  const std::vector<schema::NativeField> own = given ? std::vector<schema::NativeField>() : t.Fields();
  for (const schema::NativeField& f : given ? *given : own) {
    if (!abi::Exported(f.Name)) return fail(errs::Plain(fmt::format("field {} is not exported", f.Name)));
    auto lay = leafFor(r, *f.Type);
    // The inner error is put into the text and also passed along as the cause.
    if (!lay) return fail(errs::Plain(fmt::format("field {}: {}", f.Name, lay.error().Text()), lay.error()));
    addField(b, f, *lay);
  }
  auto out = finishStruct(r, t, std::move(b));
  if (!out) return fail(out.error());
  auto st = r.describe(m.Path(), name, opts, -1, nm.Loc);
  // The struct is already in place here, so faulty options add an error but do not take it back.
  if (!st) m.valid(name, {st.error()});
  return *out;
}

// Starts two parallel descriptions under one name: desc keeps host offsets and leaves for copying,
// def is the shape the script table holds.
structBuild beginStruct(const Module& m, std::string_view name) {
  structBuild b{std::make_unique<StructDesc>(), std::make_shared<abi::StructDef>()};
  b.desc->Module = m.Path();
  b.desc->Name = std::string(name);
  b.def->Module = b.desc->Module;
  b.def->Name = b.desc->Name;
  return b;
}

// Appends a field behind those added so far. For a Vec2 at offset 0 and a float at offset 8, the
// leaves get slots 0 and 1 and the total reaches 2.
void addField(structBuild& b, const schema::NativeField& f, const fieldLayout& lay) {
  StructDesc& d = *b.desc;
  // Copied by value, since the layout's own leaves must stay relative. A nested leaf at offset 8,
  // slot 1, inside a field at offset 4 that starts at slot 3, lands at offset 12, slot 4.
  for (leaf l : lay.leaves) {
    l.off += uint32_t(f.Offset);
    l.off2 += uint32_t(f.Offset);
    l.slot += d.Slots;
    d.leaves.push_back(l);
  }
  d.Fields.push_back(StructField{std::string(f.Name), lay.ref, d.Slots, lay.slots});
  b.def->Fields.push_back(abi::StructField{std::string(f.Name), lay.ref});
  // Raised last, because both the leaves and the field entry above need the slot where this field
  // begins.
  d.Slots += lay.slots;
}

errs::Result<const StructDesc*> finishStruct(Registry& r, const schema::NativeType& t, structBuild b) {
  // addField counts slots only in desc, so the total is carried over before the table sees the
  // definition.
  b.def->Slots = b.desc->Slots;
  // The table goes first: if it refuses the struct, the host type is not entered in the registry
  // and leafFor will not find it.
  if (auto st = r.Table().AddStruct(b.def); !st) return std::unexpected(st.error());
  return r.putStruct(&t, std::move(b.desc));
}

}  // namespace vorn::script::bind
