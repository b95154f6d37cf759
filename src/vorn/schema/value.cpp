#include "vorn/schema/value.hpp"

#include <array>

#include "vorn/core/strs/strs.hpp"

namespace vorn::schema {

namespace strs = vorn::core::strs;

namespace {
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
  Value c = *this;
  if (List) c.List = std::make_shared<const std::vector<Value>>(cloneValues(*List));
  if (Obj) c.Obj = std::make_shared<const Object>(Object{Obj->Type, cloneValues(Obj->Fields)});
  return c;  // the curve's keys were copied with the record
}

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
