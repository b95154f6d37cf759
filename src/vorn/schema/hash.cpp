/*
 * Feeds records and values into a Hasher along two paths. With a plan, HashFields reads the
 * record's bytes through views and hashField; without one, it reads each field into a Value and
 * calls HashValue. Both paths must write the same words for the same data, so a change to one
 * switch needs its twin in the other. Floats, asset identifiers and curves go through shared
 * helpers, which keeps those parts equal on both paths.
 */
#include "vorn/schema/hash.hpp"

#include <initializer_list>

#include "vorn/schema/plan.hpp"

namespace vorn::schema {

namespace vrewind = vorn::core::rewind;

namespace {
// No count is written: each caller passes a fixed number of floats, so the kind word or the key
// count before them already tells the length.
void floats(vrewind::Hasher& h, std::initializer_list<float> fs) {
  for (float f : fs) h.F32(f);
}

// The asset identifier's 32 lower-case hex digits, as its text form spells them, without
// making the text.
void hashAssetText(vrewind::Hasher& h, core::ids::AssetID id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[32];
  // The shift runs from 60 down to 0, so the highest digit comes first and leading zeros are kept:
  // a half of 0xab gives fourteen '0' and then "ab".
  for (int i = 0; i < 16; ++i) {
    text[i] = kDigits[(id.Hi >> (60 - 4 * i)) & 0xf];
    text[16 + i] = kDigits[(id.Lo >> (60 - 4 * i)) & 0xf];
  }
  // The buffer has no terminating null, so the length must be passed along.
  h.String(std::string_view(text, sizeof text));
}

// The words HashValue writes for the value the field's accessor would read, taken from
// the field's bytes. Nesting follows the record types, which cannot contain themselves,
// so the depth is bounded by the registered types, not by data.
void hashField(vrewind::Hasher& h, const FieldView& f) {
  // The kind goes first, so an Int32 5 and an Int64 5 give different streams.
  h.U64(static_cast<uint64_t>(f.Kind()));
  switch (f.Kind()) {
    case Kind::Bool:
      h.I64(f.Bool() ? 1 : 0);
      break;
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      h.I64(f.Int());
      break;
    case Kind::Float32:
    case Kind::Float64:
      // Both widths go in as a 64-bit float, matching HashValue; only the parts of vectors,
      // colours, rectangles, quaternions and curve keys are written as 32-bit floats.
      h.F64(f.Float());
      break;
    case Kind::Vec2: {
      auto v = f.Vec2();
      floats(h, {v.X, v.Y});
      break;
    }
    case Kind::Color: {
      auto c = f.Color();
      floats(h, {c.R, c.G, c.B, c.A});
      break;
    }
    case Kind::Rect: {
      auto r = f.Rect();
      floats(h, {r.X, r.Y, r.W, r.H});
      break;
    }
    case Kind::Vec3: {
      auto v = f.Vec3();
      floats(h, {v.X, v.Y, v.Z});
      break;
    }
    case Kind::Vec4: {
      auto v = f.Vec4();
      floats(h, {v.X, v.Y, v.Z, v.W});
      break;
    }
    case Kind::Quat: {
      auto q = f.Quat();
      floats(h, {q.X, q.Y, q.Z, q.W});
      break;
    }
    case Kind::String:
      h.String(f.String());
      break;
    case Kind::AssetRef:
      hashAssetText(h, f.Asset());
      break;
    case Kind::NodeRef: {
      auto n = f.Node();
      h.U64(n.Hi);
      h.U64(n.Lo);
      break;
    }
    case Kind::List: {
      ListView l = f.List();
      // An empty list still writes its kind and a zero length. Each element then adds its own kind
      // word through the recursion.
      h.Int(static_cast<int64_t>(l.Len()));
      for (size_t i = 0; i < l.Len(); ++i) hashField(h, l.At(i));
      break;
    }
    case Kind::Struct: {
      RecordView r = f.Struct();
      // Fields of a nested record go in by position without their names, unlike the top-level
      // fields in HashFields, so their order is part of the digest.
      h.Int(static_cast<int64_t>(r.Len()));
      for (size_t i = 0; i < r.Len(); ++i) hashField(h, r.Field(i));
      break;
    }
    case Kind::Curve:
      hashCurve(h, f.Curve());
      break;
    default:
      break;
  }
}
}  // namespace

void HashFields(vrewind::Hasher& h, const TypeDescriptor& t, const void* rec) {
  // Name i and view field i must describe the same field, and the plan must follow the order of
  // t.Fields; otherwise a record's digest would change once its type has a plan.
  if (const Plan* p = t.plan) {
    RecordView r(*p, rec);
    auto names = p->Names();
    for (size_t i = 0; i < names.size(); ++i) {
      h.String(names[i]);
      hashField(h, r.Field(i));
    }
    return;
  }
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
      hashAssetText(h, v.Asset);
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
      // A field count cannot be -1, so an absent object stays distinct from a record with no
      // fields.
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

// Writes no kind word itself, as both callers have already written it. A curve without keys ends
// after its three settings and a zero count.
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
