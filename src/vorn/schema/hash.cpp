#include "vorn/schema/hash.hpp"

#include <initializer_list>

namespace vorn::schema {

namespace vrewind = vorn::core::rewind;

namespace {
void floats(vrewind::Hasher& h, std::initializer_list<float> fs) {
  for (float f : fs) h.F32(f);
}
}  // namespace

void HashFields(vrewind::Hasher& h, const TypeDescriptor& t, const void* rec) {
  Value scratch;  // one value for all fields: its string storage is reused
  for (const FieldDescriptor& f : t.Fields) {
    f.Get(rec, scratch);
    h.String(f.Name);
    HashValue(h, scratch);
  }
}

void HashValue(vrewind::Hasher& h, const Value& v) {
  h.U64(static_cast<uint64_t>(v.Kind));
  switch (v.Kind) {
    case Kind::Bool:
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      h.I64(v.I);
      break;
    case Kind::Float32:
    case Kind::Float64:
      h.F64(v.F);
      break;
    case Kind::Vec2:
      floats(h, {v.V.X, v.V.Y});
      break;
    case Kind::Color:
      floats(h, {v.C.R, v.C.G, v.C.B, v.C.A});
      break;
    case Kind::Rect:
      floats(h, {v.R.X, v.R.Y, v.R.W, v.R.H});
      break;
    case Kind::Vec3:
      floats(h, {v.V3.X, v.V3.Y, v.V3.Z});
      break;
    case Kind::Vec4:
      floats(h, {v.V4.X, v.V4.Y, v.V4.Z, v.V4.W});
      break;
    case Kind::Quat:
      floats(h, {v.Q.X, v.Q.Y, v.Q.Z, v.Q.W});
      break;
    case Kind::String:
      h.String(v.S);
      break;
    case Kind::AssetRef:
      h.String(v.Asset.String());
      break;
    case Kind::NodeRef:
      h.U64(v.Node.Hi);
      h.U64(v.Node.Lo);
      break;
    case Kind::List: {
      auto items = v.Items();
      h.Int(static_cast<int64_t>(items.size()));
      for (const Value& e : items) HashValue(h, e);
      break;
    }
    case Kind::Struct:
      if (!v.Obj) {
        h.I64(-1);
        break;
      }
      h.Int(static_cast<int64_t>(v.Obj->Fields.size()));
      for (const Value& e : v.Obj->Fields) HashValue(h, e);
      break;
    case Kind::Curve:
      hashCurve(h, v.Cv);
      break;
    default:  // invalid and unknown kinds: the kind word alone
      break;
  }
}

void hashCurve(vrewind::Hasher& h, const core::curve::Curve& c) {
  h.U64(static_cast<uint64_t>(c.Ease));
  h.U64(static_cast<uint64_t>(c.Pre));
  h.U64(static_cast<uint64_t>(c.Post));
  h.Int(static_cast<int64_t>(c.Keys.size()));
  for (const auto& k : c.Keys) {
    floats(h, {k.T, k.V, k.In, k.Out});
    h.U64(static_cast<uint64_t>(k.Interp));
    h.U64(static_cast<uint64_t>(k.Tangent));
  }
}

}  // namespace vorn::schema
