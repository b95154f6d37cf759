// The values that cross between scripts and the engine: host value kinds, type
// references with their text form, signatures and the definition records that the host
// interface table stores, hashes and hands to the checker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::script::abi {

// A host value kind. Values above Handle never name a kind but still print.
enum class Kind : uint8_t {
  Void = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  String = 4,
  Vec2 = 5,
  Vec3 = 6,
  Color = 7,
  Quat = 8,
  Rect = 9,
  Transform2D = 10,
  Transform3D = 11,
  NodeRef = 12,
  AssetRef = 13,
  ComponentRef = 14,
  Enum = 15,
  Struct = 16,
  Slice = 17,
  Coroutine = 18,
  Connection = 19,
  ScriptRef = 20,
  Curve = 21,
  Handle = 22,
};

// The kind's name text; "kind" and the number for a value that names no kind.
std::string String(Kind k);
// The kind whose name text is exactly name.
std::optional<Kind> KindOf(std::string_view name);

// A host type: a kind plus, for some kinds, a name and (for slices) an element.
struct TypeRef {
  abi::Kind Kind = abi::Kind::Void;
  // The asset kind, component name, qualified enum, struct or handle name, or script
  // type name; unused by the other kinds.
  std::string Name;
  // The element of a slice; absent for every other kind. Shared because it never
  // changes once built.
  std::shared_ptr<const TypeRef> Elem;

  // The text form ("AssetRef<texture>", "enum:m.E", "[]int", "Vec2").
  std::string String() const;
  // Kinds and names equal; slices also compare their elements.
  bool Equal(const TypeRef& o) const;
  // Value slots: 0 for void, 3 for transforms, 1 otherwise (a struct counts 1 here).
  int Slots() const;
  // Whether values refer to collected memory (strings and slices).
  bool Heap() const;
  // Allowed inside host structs and as handle-signal parameters.
  bool Plain() const;
  // Allowed as an engine-event parameter: strings and plain kinds.
  bool EventParam() const;

  friend bool operator==(const TypeRef& a, const TypeRef& b) { return a.Equal(b); }
};

// A reference of a kind without name or element.
TypeRef T(Kind k);
// A slice of the given element.
TypeRef SliceOf(TypeRef elem);
// Reads the text form back; nullopt when the text is not one.
std::optional<TypeRef> Parse(std::string_view text);

// A host function's shape. A void result means no result.
struct Signature {
  std::vector<TypeRef> Params;
  TypeRef Result;

  // "(" + parameter texts joined by ", " + ")", then " " + the result unless void.
  std::string String() const;
  int ParamSlots() const;
  int ResultSlots() const;
  // The larger of ParamSlots and ResultSlots.
  int Window() const;
  bool Equal(const Signature& o) const;
  // Whether the signature may cross the host boundary; the first refused parameter, or
  // else a refused result, decides the error.
  core::errs::Status Validate() const;

  friend bool operator==(const Signature& a, const Signature& b) { return a.Equal(b); }
};

Signature Sig(TypeRef result, std::vector<TypeRef> params = {});
// The shape of the signal-connection operations: (recv, int, int, string) Connection,
// where recv is a reference of the given kind (ComponentRef or Handle).
Signature ConnectSig(Kind recv);

// ---- definition records ---------------------------------------------------------

struct EnumMember {
  std::string Name;
  int64_t Value = 0;
};

struct EnumDef {
  std::string Module;
  std::string Name;
  std::vector<EnumMember> Members;

  std::string Qualified() const { return Module + "." + Name; }
};

struct StructField {
  std::string Name;
  TypeRef Type;
};

struct StructDef {
  std::string Module;
  std::string Name;
  std::vector<StructField> Fields;
  // The struct's value-slot count, supplied by whoever registers it (1 to 32).
  int Slots = 0;

  std::string Qualified() const { return Module + "." + Name; }
};

struct HandleDef {
  std::string Name;    // qualified: module path, ".", type name
  bool Await = false;  // a script coroutine may yield on values of this type
};

struct EventDef {
  std::string Name;
  std::vector<TypeRef> Params;

  abi::Signature Sig() const { return abi::Signature{Params, TypeRef{}}; }
};

struct SignalDef {
  std::string Name;
  std::vector<TypeRef> Params;

  abi::Signature Sig() const { return abi::Signature{Params, TypeRef{}}; }
};

// One field of a component as scripts see it.
struct Field {
  std::string Name;
  TypeRef Type;
  bool ReadOnly = false;
  int Index = 0;  // position in the component's fields
};

// A component as scripts see it.
struct Component {
  std::string Name;   // the full registered name
  std::string Short;  // the name scripts use
  int Index = 0;      // position in the table
  std::vector<abi::Field> Fields;
  std::vector<SignalDef> Signals;
  bool Builtin = false;  // an engine component rather than a project one

  // The first field of that name, or nullptr.
  const abi::Field* Field(std::string_view name) const;
  // The position of the first signal of that name.
  std::optional<int> Signal(std::string_view name) const;
};

// A host constant; the value sits in the member that suits the kind of Type.
struct Const {
  TypeRef Type;
  int64_t Int = 0;
  double Float = 0;
  bool Bool = false;
  std::string Str;
};

// ---- list entries -----------------------------------------------------------------

struct FuncEntry {
  std::string Module;
  std::string Name;
  Signature Sig;
};

struct MethodEntry {
  Kind Recv = Kind::Void;
  std::string Name;
  Signature Sig;
};

struct ComponentMethodEntry {
  std::string Comp;
  std::string Name;
  Signature Sig;
};

struct ConstEntry {
  std::string Module;
  std::string Name;
  abi::Const Val;
};

struct HandleMethodEntry {
  std::string Handle;
  std::string Name;
  Signature Sig;
};

struct HandleSignalEntry {
  std::string Handle;
  int Index = 0;  // the signal's position in its handle's list
  SignalDef Def;
};

// ---- names ------------------------------------------------------------------------

// Whether the first character (UTF-8) is an upper-case letter.
bool Exported(std::string_view name);
// The 64-bit identity of a handle type: FNV-1a 64 over the qualified name, 0 mapped
// to 1 so that 0 can mean "no handle".
uint64_t HandleID(std::string_view name);

}  // namespace vorn::script::abi
