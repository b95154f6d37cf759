// The compiled module: everything the compiler produces for one script package and the
// only thing the machine runs. Every cross-reference inside a module is a position in
// one of its own tables; names that cross package boundaries (host functions, functions
// and scripts of other packages, structures) are stored as text and resolved at link
// time. A module is filled once and never changed afterwards, so any number of readers
// may share it; the records are plain values, compared field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bytecode/instr.hpp"

namespace vorn::script::bytecode {

using Hash = std::array<uint8_t, 32>;

inline constexpr std::array<uint8_t, 4> kMagic = {'V', 'N', 'S', 'B'};
// The bytecode version this package writes and reads.
inline constexpr uint16_t kVersion = 7;
// The newest language version; the compiler's default.
inline constexpr uint16_t kLangVersion = 2;
// The most instructions a function may have (the verifier's bound).
inline constexpr int kMaxCode = 32768;

enum class ConstKind : uint8_t {
  Int = 0,     // A: a 64-bit two's-complement integer (also bools and enum members)
  Float = 1,   // low 32 bits of A: float32 bits; the rest zero
  String = 2,  // Str: the bytes; A and B zero
  Lanes = 3,   // lanes 0, 1 in the low, high half of A; lanes 2, 3 likewise in B
};

// A constant of a function's pool or a field default. A and B are also the machine's
// value words for every kind but strings.
struct Const {
  ConstKind Kind = ConstKind::Int;
  uint64_t A = 0;
  uint64_t B = 0;
  std::string Str;

  // The four 32-bit halves of A then B, as floats, whatever the kind.
  std::array<float, 4> Lanes() const;
  // The listing's text: a decimal integer, the shortest float32, a quoted string, or
  // "0x<A>:0x<B>" for any other kind.
  std::string String() const;

  friend bool operator==(const Const&, const Const&) = default;
};

Const IntK(int64_t v);
Const FloatK(float v);
Const StringK(std::string s);
Const LanesK(const std::array<float, 4>& lanes);

// From instruction PC on, up to the next entry, the source line is Line.
struct LineEntry {
  uint32_t PC = 0;
  uint32_t Line = 0;
  friend bool operator==(const LineEntry&, const LineEntry&) = default;
};

struct Function {
  // A script method: the script's short name, ".", the method; else the bare name.
  std::string Name;
  std::string File;        // the source path; empty without a source manager
  uint8_t Params = 0;      // parameter slots, arriving in registers 0 on
  uint8_t Results = 0;     // result slots
  uint8_t Registers = 0;   // 1 to 255 in a sound module
  int32_t Script = -1;     // owning script's index; -1 for a package function
  bool Coroutine = false;
  std::vector<Instr> Code;
  std::vector<Const> Consts;
  std::vector<LineEntry> Lines;

  // The line of the last entry whose PC is at most pc; 0 before the first or when the
  // table is empty.
  uint32_t Line(int64_t pc) const;

  friend bool operator==(const Function&, const Function&) = default;
};

// A host function the module calls; its index is CALLH's operand. Module names that
// begin with "#" stand for calls of methods on host values, components and handles and
// of engine services.
struct HostImport {
  std::string Module;
  std::string Name;
  abi::Signature Sig;
  friend bool operator==(const HostImport&, const HostImport&) = default;
};

// A function of another script package; its index is CALLX's operand.
struct Extern {
  std::string Package;
  std::string Name;
  uint8_t Params = 0;
  uint8_t Results = 0;
  friend bool operator==(const Extern&, const Extern&) = default;
};

// A slice type the module creates or grows; the index is NEWSLICE's and ENSURE's operand.
struct TypeDef {
  std::string Elem;   // the element's type reference text
  uint8_t Width = 0;  // element slots, 1 to 32 in a sound module
  uint32_t Mask = 0;  // bit i: slot i of an element holds a heap reference
  friend bool operator==(const TypeDef&, const TypeDef&) = default;
};

struct EnumDef {
  std::string Name;  // package, ".", name
  std::vector<std::string> Members;
  friend bool operator==(const EnumDef&, const EnumDef&) = default;
};

struct StructField {
  std::string Name;
  std::string Type;    // type reference text
  uint16_t Slot = 0;   // first slot within the structure
  uint8_t Slots = 0;
  friend bool operator==(const StructField&, const StructField&) = default;
};

struct StructDef {
  std::string Name;    // package, ".", local name (the local name alone without a package)
  uint16_t Slots = 0;  // 1 when the type has no layout
  std::vector<StructField> Fields;
  friend bool operator==(const StructDef&, const StructDef&) = default;
};

// The checked arguments of a field's export attribute.
struct ExportHints {
  double Min = 0;
  double Max = 0;
  double Step = 0;
  bool HasMin = false;
  bool HasMax = false;
  std::string Unit;
  std::string Display;
  std::string Tip;
  std::string Category;
  std::string Gizmo;  // "vector", "point", "radius" or empty
  std::string Space;  // "local", "world" or empty
  friend bool operator==(const ExportHints&, const ExportHints&) = default;
};

struct FieldDef {
  std::string Name;
  std::vector<std::string> Former;
  std::string Type;   // type reference text
  uint16_t Slot = 0;  // first instance slot, at least 1 (slot 0 holds the node)
  uint8_t Slots = 0;
  bool Export = false;
  bool Persist = false;
  ExportHints Hints;
  bool HasDefault = false;
  Const Default;  // meaningful only when HasDefault
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

struct SignalDef {
  std::string Name;
  std::vector<abi::TypeRef> Params;
  uint8_t Slots = 0;  // the parameters' slot total
  friend bool operator==(const SignalDef&, const SignalDef&) = default;
};

// An engine event handler of a script.
struct HandlerDef {
  std::string Name;   // the engine event
  int32_t Func = -1;  // index in Functions
  friend bool operator==(const HandlerDef&, const HandlerDef&) = default;
};

struct ScriptDef {
  std::string FullName;
  std::vector<std::string> Former;  // earlier full names, matched in order on reload
  bool Hidden = false;
  uint8_t Pause = 0;   // 0 normal, 1 always, 2 whenPaused
  uint16_t Slots = 0;  // fields' slot total plus one: slot 0 holds the instance's node
  std::vector<uint16_t> HeapSlots;
  std::vector<FieldDef> Fields;
  std::vector<SignalDef> Signals;  // the index is EMIT's operand
  std::vector<HandlerDef> Events;
  // Indexes in Functions of the life-cycle methods; -1 when absent.
  int32_t Ready = -1;
  int32_t FixedUpdate = -1;
  int32_t Update = -1;
  int32_t Reloaded = -1;

  // The first field with exactly that name, or nullptr.
  const FieldDef* Field(std::string_view name) const;
  // The index of the first signal with exactly that name, or -1.
  int Signal(std::string_view name) const;

  friend bool operator==(const ScriptDef&, const ScriptDef&) = default;
};

// A field of a script reached through a script reference; GETXF's and SETXF's operand.
struct XFieldDef {
  uint16_t Ref = 0;  // index in ScriptRefs
  std::string Name;
  std::string Type;
  uint8_t Slots = 0;
  friend bool operator==(const XFieldDef&, const XFieldDef&) = default;
};

// A method of a script called through a script reference; CALLR's operand.
struct XMethodDef {
  uint16_t Ref = 0;
  std::string Name;
  uint8_t Params = 0;
  uint8_t Results = 0;
  friend bool operator==(const XMethodDef&, const XMethodDef&) = default;
};

// A script-to-script signal connection; CONNECT's operand.
struct ConnectDef {
  std::string Source;   // full name of the script that declares the signal
  std::string Signal;
  std::string Target;   // full name of the handler's script
  std::string Handler;  // method name
  friend bool operator==(const ConnectDef&, const ConnectDef&) = default;
};

struct Module {
  std::array<uint8_t, 4> Magic = kMagic;
  uint16_t Version = kVersion;
  uint16_t LangVersion = kLangVersion;
  std::string Package;
  bytecode::Hash Hash{};     // the package's interface hash
  bytecode::Hash ABIHash{};  // the host table's hash; zero without a host surface
  std::vector<HostImport> Imports;
  std::vector<Extern> Externs;
  std::vector<TypeDef> Types;
  std::vector<EnumDef> Enums;
  std::vector<StructDef> Structs;  // the package's own first, then host structures by name
  std::vector<ScriptDef> Scripts;
  std::vector<std::string> ScriptRefs;
  std::vector<XFieldDef> XFields;
  std::vector<XMethodDef> XMethods;
  std::vector<ConnectDef> Connects;
  std::vector<Function> Functions;  // package functions, then each script's methods

  // The first structure with exactly that name, or nullptr.
  const StructDef* Struct(std::string_view name) const;
  // Slots of a value of that type here: a structure listed in Structs counts its Slots;
  // otherwise void 0, the transforms 3, everything else 1 (unlisted structures too).
  int Slots(const abi::TypeRef& t) const;
  // The register window of a host signature: the parameters' slot total, or the
  // result's slots when larger.
  int64_t Window(const std::vector<abi::TypeRef>& params, const abi::TypeRef& result) const;
  int64_t Window(const abi::Signature& sig) const { return Window(sig.Params, sig.Result); }
  // The index of the first function with exactly that name, or -1.
  int FuncIndex(std::string_view name) const;

  friend bool operator==(const Module&, const Module&) = default;
};

// A module with the magic, the current bytecode version, the default language version
// and the given package path, and every table empty.
Module NewModule(std::string package);

}  // namespace vorn::script::bytecode
