/*
 * Holds the accessors that need no template parameter, for strings, curves and nested records, and
 * the error builders shared with the templates. A getter resets the value, sets its kind and then
 * fills it; a setter checks the kind before it touches the record. Nested records recurse: the
 * struct accessors find the type descriptor, then run the getter or setter of each of its fields
 * at the nested address.
 */
#include "vorn/schema/access.hpp"

#include "vorn/schema/registry.hpp"

namespace vorn::schema::detail {

namespace errs = vorn::core::errs;
using errs::F;

errs::Error BadValue(std::string_view field, Kind got, Kind want) {
  return errs::New("schema.bad_value", "value kind does not match the field", F("field", std::string(field)),
                   F("got", String(got)), F("want", String(want)));
}

namespace {
errs::Field givenValue(const Value& v) {
  if (v.Kind == Kind::Float32 || v.Kind == Kind::Float64) return F("value", v.F);
  return F("value", v.I);
}
}  // namespace

errs::Error OutOfRange(std::string_view field, const Value& v, Kind want) {
  return errs::New("schema.bad_value", "value does not fit the field", F("field", std::string(field)),
                   givenValue(v), F("want", String(want)));
}

errs::Error OutOfRangeAt(std::string_view field, const Value& v, Kind want, size_t index) {
  return errs::New("schema.bad_value", "value does not fit the field", F("field", std::string(field)),
                   F("index", index), givenValue(v), F("want", String(want)));
}

errs::Error CannotAssignStruct() { return errs::New("schema.bad_value", "cannot assign struct element"); }

errs::Error UnsupportedElement(Kind elem) {
  return errs::New("schema.bad_value", "unsupported list element kind", F("kind", String(elem)));
}

void GetString(const FieldDescriptor& f, const void* rec, Value& out) {
  const auto& s = At<std::string>(rec, f.Offset);
  out.Reset();
  out.Kind = Kind::String;
  out.S.assign(s);  // reuses the scratch value's storage
}

errs::Status SetString(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::String) return std::unexpected(BadValue(f.Name, v.Kind, Kind::String));
  At<std::string>(rec, f.Offset) = v.S;
  return {};
}

void GetCurve(const FieldDescriptor& f, const void* rec, Value& out) {
  const auto& c = At<core::curve::Curve>(rec, f.Offset);
  out.Reset();
  out.Kind = Kind::Curve;
  out.Cv.Ease = c.Ease;
  out.Cv.Keys.assign(c.Keys.begin(), c.Keys.end());
  out.Cv.Pre = c.Pre;
  out.Cv.Post = c.Post;
}

errs::Status SetCurve(const FieldDescriptor& f, void* rec, const Value& v) {
  if (v.Kind != Kind::Curve) return std::unexpected(BadValue(f.Name, v.Kind, Kind::Curve));
  // Fix works on a copy, since the value is const and its keys must keep the caller's order.
  core::curve::Curve c = v.Cv;
  c.Fix();
  At<core::curve::Curve>(rec, f.Offset) = std::move(c);
  return {};
}

const TypeDescriptor* StructType(const FieldDescriptor& f) {
  // A direct pointer wins; otherwise the identifier is looked up in the field's registry, and null
  // means that neither is known.
  if (f.nested) return f.nested;
  return f.reg ? f.reg->ByID(f.Struct) : nullptr;
}

void ReadRecord(const TypeDescriptor* t, const void* addr, Value& out) {
  out.Reset();
  out.Kind = Kind::Struct;
  if (!t) return;
  auto obj = std::make_shared<Object>();
  obj->Type = t->ID;
  obj->Fields.resize(t->Fields.size());
  // Values are stored in descriptor order, the same positions that WriteRecord relies on.
  for (size_t i = 0; i < t->Fields.size(); ++i) t->Fields[i].Get(addr, obj->Fields[i]);
  out.Obj = std::move(obj);
}

errs::Status WriteRecord(const TypeDescriptor& t, void* addr, const Object& obj) {
  // A short object leaves the remaining fields alone and surplus values are ignored: two values on
  // three fields write the first two.
  size_t n = std::min(obj.Fields.size(), t.Fields.size());
  for (size_t i = 0; i < n; ++i)
    if (auto st = t.Fields[i].Set(addr, obj.Fields[i]); !st) return st;
  return {};
}

void GetStruct(const FieldDescriptor& f, const void* rec, Value& out) {
  ReadRecord(StructType(f), static_cast<const char*>(rec) + f.Offset, out);
}

errs::Status SetStruct(const FieldDescriptor& f, void* rec, const Value& v) {
  // A struct value without an object fails here too, with an error that reads got=struct
  // want=struct.
  if (v.Kind != Kind::Struct || !v.Obj) return std::unexpected(BadValue(f.Name, v.Kind, Kind::Struct));
  const TypeDescriptor* t = StructType(f);
  if (!t)
    return std::unexpected(
        errs::New("schema.unknown_type", "nested struct type is not registered", F("field", f.Name)));
  return WriteRecord(*t, static_cast<char*>(rec) + f.Offset, *v.Obj);
}

}  // namespace vorn::schema::detail
