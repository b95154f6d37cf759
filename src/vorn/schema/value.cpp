/*
 * Implements the operations on a dynamically typed value: numeric reading, the zero test,
 * comparison and deep copying. Empty and Equal switch on the kind and read only the member that
 * kind names, while Clone goes by which shared parts are present. Lists and nested records make
 * Equal call itself, and make Clone and cloneValues call each other, down to the scalar leaves. In
 * stored mode, Equal compares colours through ColorKey, so the rounding there decides which
 * colours count as the same.
 */
#include "vorn/schema/value.hpp"

#include <array>

#include "vorn/core/strs/strs.hpp"

namespace vorn::schema {

namespace strs = vorn::core::strs;

namespace {
// Indexed by the kind's number, so the order must follow the enum: entry 15 is "vec3", after
// "struct" at 14. A new kind needs its name at the matching index, or String returns "unknown" for
// it.
constexpr std::array<std::string_view, 19> kKindNames = {
    "invalid", "bool",   "int32", "int64", "float32", "float64", "vec2",
    "color",   "rect",   "string", "enum", "assetRef", "nodeRef", "list",
    "struct",  "vec3",   "vec4",  "quat",  "curve",
};

bool isFloat(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }
}  // namespace

std::string_view String(Kind k) {
  auto i = static_cast<size_t>(k);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("unknown");
}

int64_t Value::AsInt() const { return isFloat(Kind) ? strs::SatCast<int64_t>(F) : I; }

double Value::AsFloat() const { return isFloat(Kind) ? F : static_cast<double>(I); }

// Zero means all components zero, so an identity quaternion (W = 1) or opaque black is not empty,
// and neither is NaN. A list of zeros and a present record with zero fields are not empty either,
// since their contents are not examined. A curve never counts as empty, even without keys.
bool Value::Empty() const {
  switch (Kind) {
    case schema::Kind::Invalid:
      return true;
    case schema::Kind::Bool:
    case schema::Kind::Int32:
    case schema::Kind::Int64:
    case schema::Kind::Enum:
      return I == 0;
    case schema::Kind::Float32:
    case schema::Kind::Float64:
      return F == 0;
    case schema::Kind::Vec2:
      return V.X == 0 && V.Y == 0;
    case schema::Kind::Vec3:
      return V3.X == 0 && V3.Y == 0 && V3.Z == 0;
    case schema::Kind::Vec4:
      return V4.X == 0 && V4.Y == 0 && V4.Z == 0 && V4.W == 0;
    case schema::Kind::Quat:
      return Q.X == 0 && Q.Y == 0 && Q.Z == 0 && Q.W == 0;
    case schema::Kind::Color:
      return C.R == 0 && C.G == 0 && C.B == 0 && C.A == 0;
    case schema::Kind::Rect:
      return R.X == 0 && R.Y == 0 && R.W == 0 && R.H == 0;
    case schema::Kind::String:
      return S.empty();
    case schema::Kind::AssetRef:
      return Asset.IsZero();
    case schema::Kind::NodeRef:
      return Node.IsZero();
    case schema::Kind::List:
      return !List || List->empty();
    case schema::Kind::Struct:
      return Obj == nullptr;
    case schema::Kind::Curve:
    default:
      return false;
  }
}

namespace {
// NaN reads as 0, so that no conversion below meets it.
float valueClamp01(float x) { return !(x > 0) ? 0.0f : (x > 1 ? 1.0f : x); }
// Expects c already within 0 to 1, since converting a negative or huge float to unsigned is
// undefined. 1 gives 255.5, truncated to 255; 0.5 gives 128.
uint32_t valueByte(float c) { return uint32_t(c * 255.0f + 0.5f); }
}  // namespace

// Alpha skips the sRGB encoding. Linear (1, 0, 0, 0.5) gives the bytes 255, 0, 0, 128, which is
// 0xFF000080.
uint32_t ColorKey(float r, float g, float b, float a) {
  auto rgb = [](float c) { return valueByte(valueClamp01(core::mathx::LinearToSRGB(valueClamp01(c)))); };
  return rgb(r) << 24 | rgb(g) << 16 | rgb(b) << 8 | valueByte(valueClamp01(a));
}

bool Equal(const Value& a, const Value& b, EqualMode mode) {
  if (a.Kind != b.Kind) return false;
  const bool stored = mode == EqualMode::Stored;
  switch (a.Kind) {
    case Kind::Bool:
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      return a.I == b.I;
    case Kind::Float32:
      // A double 0.1 and the float 0.1 widened differ in exact mode but match here once both are
      // narrowed.
      return stored ? float(a.F) == float(b.F) : a.F == b.F;
    case Kind::Float64:
      return a.F == b.F;
    case Kind::Vec2:
      return a.V.X == b.V.X && a.V.Y == b.V.Y;
    case Kind::Vec3:
      return a.V3.X == b.V3.X && a.V3.Y == b.V3.Y && a.V3.Z == b.V3.Z;
    case Kind::Vec4:
      return a.V4.X == b.V4.X && a.V4.Y == b.V4.Y && a.V4.Z == b.V4.Z && a.V4.W == b.V4.W;
    case Kind::Quat:
      return a.Q.X == b.Q.X && a.Q.Y == b.Q.Y && a.Q.Z == b.Q.Z && a.Q.W == b.Q.W;
    case Kind::Rect:
      return a.R.X == b.R.X && a.R.Y == b.R.Y && a.R.W == b.R.W && a.R.H == b.R.H;
    case Kind::Color:
      // Channels outside the range collapse: red 1.5 matches red 1, and NaN matches 0.
      if (stored) return ColorKey(a.C.R, a.C.G, a.C.B, a.C.A) == ColorKey(b.C.R, b.C.G, b.C.B, b.C.A);
      return a.C.R == b.C.R && a.C.G == b.C.G && a.C.B == b.C.B && a.C.A == b.C.A;
    case Kind::String:
      return a.S == b.S;
    case Kind::AssetRef:
      return a.Asset == b.Asset;
    case Kind::NodeRef:
      return a.Node == b.Node;
    case Kind::List: {
      // Items gives an empty span for an absent list, so absent and empty lists are equal.
      auto x = a.Items(), y = b.Items();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); i++)
        if (!Equal(x[i], y[i], mode)) return false;
      return true;
    }
    case Kind::Struct: {
      // Two absent records are equal; an absent one never equals a present one.
      if (!a.Obj || !b.Obj) return !a.Obj && !b.Obj;
      // Equal field counts keep the index below within both vectors.
      if (a.Obj->Type != b.Obj->Type || a.Obj->Fields.size() != b.Obj->Fields.size()) return false;
      for (size_t i = 0; i < a.Obj->Fields.size(); i++)
        if (!Equal(a.Obj->Fields[i], b.Obj->Fields[i], mode)) return false;
      return true;
    }
    case Kind::Curve:
      return a.Cv.Equal(b.Cv);
    default:
      return stored;  // the invalid and unknown kinds
  }
}

std::vector<Value> cloneValues(std::span<const Value> vs) {
  std::vector<Value> out;
  out.reserve(vs.size());
  for (const Value& v : vs) out.push_back(v.Clone());
  return out;
}

// The list, the object and the curve keys are copied whatever the kind says: a value
// built by hand may carry parts its kind does not name, and the copy must still share
// nothing that could change.
Value Value::Clone() const {
  // This copy still shares the list and object with the source; the next two lines replace those
  // pointers with fresh copies, and absent ones stay absent.
  Value c = *this;
  if (List) c.List = std::make_shared<const std::vector<Value>>(cloneValues(*List));
  if (Obj) c.Obj = std::make_shared<const Object>(Object{Obj->Type, cloneValues(Obj->Fields)});
  return c;  // the curve's keys were copied with the record
}

// Gives up only this value's references; other copies holding the same list or object keep them.
void Value::dropShared() {
  List.reset();
  Obj.reset();
}

Value Asset(core::ids::AssetID id) {
  Value v;
  v.Kind = Kind::AssetRef;
  v.Asset = id;
  return v;
}

}  // namespace vorn::schema
