// The dynamically typed value through which generic code (hashing, the field codec,
// data validation, property paths, the inspector, script properties) moves the content of
// one registered field without knowing the field's native type.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::schema {

// The value kinds. The numbers are fixed: they are hashed into state digests.
enum class Kind : uint8_t {
  Invalid = 0,
  Bool = 1,
  Int32 = 2,
  Int64 = 3,
  Float32 = 4,
  Float64 = 5,
  Vec2 = 6,
  Color = 7,
  Rect = 8,
  String = 9,
  Enum = 10,
  AssetRef = 11,
  NodeRef = 12,
  List = 13,
  Struct = 14,
  Vec3 = 15,
  Vec4 = 16,
  Quat = 17,
  Curve = 18,
};

// The kind's name ("int32", "vec2", ...); "unknown" for a number above 18.
std::string_view String(Kind k);

// Whether a field of this kind is plain data: its bytes are its whole value.
constexpr bool IsPOD(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int32: case Kind::Int64: case Kind::Float32:
    case Kind::Float64: case Kind::Vec2: case Kind::Color: case Kind::Rect:
    case Kind::Enum: case Kind::Vec3: case Kind::Vec4: case Kind::Quat:
      return true;
    default:
      return false;
  }
}

struct Object;
struct Value;

// The elements of a list value. Shared between copies of a value and never changed in
// place: a changed list is a new list.
using ValueList = std::shared_ptr<const std::vector<Value>>;

// One field's content. Every part sits side by side; only the part named by Kind carries
// meaning and every value the registry builds has all other parts zero. Build one with
// designated initialisers: Value{.Kind = Kind::Int32, .I = 5}.
struct Value {
  schema::Kind Kind{};
  int64_t I = 0;                    // bool (0 or 1), int32, int64, enum
  double F = 0;                     // float32 (widened exactly), float64
  core::mathx::Vec2 V{};
  core::mathx::Vec3 V3{};
  core::mathx::Vec4 V4{};
  core::mathx::Quat Q{};
  core::mathx::Color C{};
  core::mathx::Rect R{};
  std::string S{};
  core::ids::AssetID Asset{};       // zero: no asset
  core::ids::NodeID Node{};         // zero: no node
  ValueList List{};                 // absent or empty: no elements
  std::shared_ptr<const Object> Obj{};  // absent: the record type is not registered
  core::curve::Curve Cv{};

  // True when I is not zero, whatever the kind.
  bool AsBool() const { return I != 0; }
  // F truncated toward zero for the float kinds (saturating, NaN gives 0), else I.
  int64_t AsInt() const;
  // F for the float kinds, else I as a float.
  double AsFloat() const;
  // Whether the value holds the zero of its kind.
  bool Empty() const;
  // A deep copy: lists, objects and curve keys are copied, at any depth.
  Value Clone() const;
  // The list's elements (none without a list).
  std::span<const Value> Items() const {
    return List ? std::span<const Value>(*List) : std::span<const Value>();
  }
  // Back to the zero value. Keeps the string's and curve keys' storage for reuse, so a
  // scratch value that is read into again and again does not allocate.
  void Reset() {
    Kind = {};
    I = 0;
    F = 0;
    V = {};
    V3 = {};
    V4 = {};
    Q = {};
    C = {};
    R = {};
    S.clear();
    Asset = {};
    Node = {};
    if (List || Obj) [[unlikely]]
      dropShared();
    Cv.Ease = {};
    Cv.Keys.clear();
    Cv.Pre = {};
    Cv.Post = {};
  }

 private:
  // Releases the list and the object; kept out of line so that resetting a scalar value
  // stays a run of stores.
  void dropShared();
};

// The value of a nested record: its registered type and one value per field, in the
// type's field order.
struct Object {
  TypeID Type = 0;
  std::vector<Value> Fields;
};

// An assetRef value holding id.
Value Asset(core::ids::AssetID id);

// How Equal reads the parts that have more than one fair reading. In both modes kinds
// must match, floats compare as IEEE numbers (NaN equals nothing, -0 equals +0), and
// lists, records and curves compare element by element in the same mode.
enum class EqualMode : uint8_t {
  // The values as held: float32 at the widened value, colour channels as numbers; a value
  // of the invalid or of an unknown kind equals nothing (it holds nothing to compare).
  Exact,
  // The values as a saved document holds them, so that an override that writes back what
  // it read is no change: float32 after narrowing, colours by their 8-bit key
  // (ColorKey); two values of the invalid or of one unknown kind are equal.
  Stored,
};
bool Equal(const Value& a, const Value& b, EqualMode mode);

// The colour as four bytes (red highest): red, green and blue clamped, sRGB-encoded and
// clamped again, alpha clamped; each byte the channel times 255 plus 0.5, truncated.
uint32_t ColorKey(float r, float g, float b, float a);

// Deep copies of each element of a list of values.
std::vector<Value> cloneValues(std::span<const Value> vs);

}  // namespace vorn::schema
