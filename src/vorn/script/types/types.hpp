// The checker's type model, shared by the resolver, checker, compiler and language
// service: script types, the predeclared basic and engine types, compile-time constants
// and the interner that makes named types once per check so that types compare by
// identity.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/abi/table.hpp"

namespace vorn::script::types {

// Checker kinds; the numbering differs from the host kinds (see FromABI and ToABI).
enum class Kind : uint8_t {
  Invalid = 0,  // the type of an erroneous expression
  Void = 1,
  Bool = 2,
  Int = 3,    // 64-bit
  Float = 4,  // 32-bit range
  String = 5,
  Vec2 = 6,
  Vec3 = 7,
  Color = 8,
  Quat = 9,
  Rect = 10,
  Transform2D = 11,
  Transform3D = 12,
  NodeRef = 13,
  AssetRef = 14,
  ComponentRef = 15,
  Enum = 16,
  Struct = 17,
  Slice = 18,
  Nil = 19,
  UntypedInt = 20,
  UntypedFloat = 21,
  Coroutine = 22,
  Connection = 23,
  ScriptRef = 24,
  Curve = 25,
  Handle = 26,
};

struct Type;

// The most value slots a value can take in compiled code: a module stores a struct's slot
// count, like a script instance's, in 16 bits. The checker refuses a wider struct where it
// is declared, so the compiler never lays out or walks the slots of one.
inline constexpr int kMaxSlots = 65535;
// Slot counts and field offsets saturate here. Structs that nest by doubling reach 2^31
// slots in a few dozen lines; every count this large is refused long before, and a ceiling
// far below INT_MAX keeps the sums and offsets made of saturated counts within int.
inline constexpr int kSlotCeiling = 1 << 30;

// a + b for slot counts of at most kSlotCeiling, saturating at kSlotCeiling.
constexpr int AddSlots(int a, int b) { return b > kSlotCeiling - a ? kSlotCeiling : a + b; }

// A field of a struct, vector or transform.
struct Field {
  std::string Name;
  types::Type* Type = nullptr;
  int Slot = 0;   // offset in value slots from the start of the owning value
  int Lane = -1;  // lane inside the slot for vector components; -1 for whole slots
};

// A script type. Types are compared by identity: the predeclared ones are shared
// records, the named ones are made once per check by an Interner (or, for script
// structs and enums, once per resolve). Pointers between types do not own.
struct Type {
  types::Kind Kind = types::Kind::Invalid;
  std::string Name;   // display name
  std::string Local;  // the name inside its package
  std::string Pkg;    // full package or module path of enums, structs and handles
  types::Type* Elem = nullptr;      // slice element
  std::vector<types::Field> Fields;  // structs, vectors and transforms
  std::vector<std::string> Members;  // enum member names
  std::vector<int64_t> Values;       // enum member values, parallel to Members
  std::string Asset;                 // asset kind text of an asset reference
  std::shared_ptr<const abi::Component> Component;  // component references
  std::string Script;  // full script type name of a script reference
  std::string Handle;  // qualified handle type name
  bool Await = false;  // a coroutine may yield on values of this handle type
  bool Host = false;   // comes from the host interface
  // Value-slot count; -1 a struct not laid out yet, -2 a struct under layout. Changed
  // only by Layout; read through Slots().
  int slots = 1;

  const std::string& String() const { return Name; }
  // Pkg + "." + Local when Pkg is set, else Local.
  std::string Qualified() const;
  int Slots() const { return slots < 0 ? 1 : slots; }
  // Lays out a struct's fields; false when the struct contains itself by value. A struct
  // takes the sum of its fields' slots (saturating at kSlotCeiling), and at least one
  // slot (empty structs included).
  bool Layout();
  types::Field* Field(std::string_view name);
  const types::Field* Field(std::string_view name) const;
  std::optional<int64_t> Member(std::string_view name) const;

  bool IsUntyped() const;
  bool IsNumeric() const;
  bool IsInteger() const;
  bool IsVector() const;
  bool IsRef() const;
  bool IsHeap() const;
  bool Ordered() const;
  bool Comparable() const;
  // Calls visit with the slot number of every slot of a value of this type (starting at
  // base) that holds a string or slice.
  void HeapSlots(int base, const std::function<void(int)>& visit) const;
};

// ---- predeclared types (shared, never changed after start-up) -------------------------

extern Type* const Invalid;
extern Type* const Void;
extern Type* const Bool;
extern Type* const Int;
extern Type* const Float;
extern Type* const String;
extern Type* const NodeRef;
extern Type* const Nil;
extern Type* const UntypedInt;
extern Type* const UntypedFloat;
extern Type* const Coroutine;
extern Type* const Connection;
extern Type* const Curve;
extern Type* const Vec2;
extern Type* const Vec3;
extern Type* const Color;
extern Type* const Quat;
extern Type* const Rect;
extern Type* const Transform2D;
extern Type* const Transform3D;

// ---- constants ---------------------------------------------------------------------

enum class ConstKind : uint8_t { Int = 0, Float = 1, Bool = 2, String = 3, Lanes = 4 };

// A compile-time constant; the value sits in the member that suits Kind.
struct Const {
  ConstKind Kind = ConstKind::Int;
  int64_t Int = 0;
  double Float = 0;
  bool Bool = false;
  std::string Str;
  std::array<double, 4> Lanes{};  // a vector or colour value
  int N = 0;                      // lanes in use

  // Int as a float for integer constants, else Float.
  double Float64() const;
  // Decimal integers, shortest floats, true/false, "{x, y}" lanes, quoted strings.
  std::string String() const;
  // The kind number, ":" and String(): identifies equal constants.
  std::string Key() const;
};

// Constants are immutable and shared; Represent gives back the same record when no
// conversion was needed.
using ConstPtr = std::shared_ptr<const Const>;

ConstPtr IntConst(int64_t v);
ConstPtr FloatConst(double v);
ConstPtr BoolConst(bool v);
ConstPtr StringConst(std::string v);
ConstPtr LanesConst(std::array<double, 4> lanes, int n);

// The constant to use for a value of type t, or one of "overflows int", "overflows
// float", "would be truncated", "mismatched types".
std::expected<ConstPtr, std::string> Represent(const ConstPtr& c, const Type* t);

// ---- free functions ---------------------------------------------------------------------

// A script enum: members valued 0, 1, 2 by position.
std::unique_ptr<Type> NewEnum(std::string_view pkg, std::string_view name, std::vector<std::string> members);
// A script struct not laid out yet; the checker appends its fields and calls Layout.
std::unique_ptr<Type> NewStruct(std::string_view pkg, std::string_view name);
// The type a variable takes from an untyped constant.
Type* Default(Type* t);
// The asset kind text of an engine asset's script type name ("Clip" → "audio").
std::optional<std::string> AssetKind(std::string_view typeName);
// The script type name whose asset kind is kind ("audio" → "Clip").
std::optional<std::string> AssetTypeName(std::string_view kind);
// The part of a package path after its last "/" (the whole path when there is none).
std::string shortPkg(std::string_view path);

// The host type reference of a checker type; void for types that have none.
abi::TypeRef ToABI(const Type* t);

// Makes the named types of one check, once each. The records it makes live as long as
// the interner.
class Interner {
 public:
  Interner() = default;
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;

  Type* Handle(std::string_view name, bool await);
  Type* ScriptRef(std::string_view name);
  Type* SliceOf(Type* elem);
  Type* AssetRef(std::string_view kind);
  Type* ComponentRef(std::shared_ptr<const abi::Component> c);
  Type* HostEnum(const abi::EnumDef& e);
  Type* HostStruct(const abi::StructDef& s, const abi::Surface* surface);
  // The checker type of a host reference; references that need a lookup give Invalid
  // without a surface.
  Type* FromABI(const abi::TypeRef& t, const abi::Surface* surface);

 private:
  Type* fromBase(const abi::TypeRef& t, const abi::Surface* surface);

  template <class V>
  using Map = core::strs::StringMap<V>;
  std::unordered_map<const Type*, std::unique_ptr<Type>> slices;
  Map<std::unique_ptr<Type>> assets;
  std::unordered_map<const abi::Component*, std::unique_ptr<Type>> comps;
  Map<std::unique_ptr<Type>> enums;
  Map<std::unique_ptr<Type>> scripts;
  Map<std::unique_ptr<Type>> structs;
  Map<std::unique_ptr<Type>> handles;
};

inline std::unique_ptr<Interner> NewInterner() { return std::make_unique<Interner>(); }

}  // namespace vorn::script::types
