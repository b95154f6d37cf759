#include "vorn/scene/sceneio/value.hpp"

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::scene::sceneio {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace curve = vorn::core::curve;
namespace mathx = vorn::core::mathx;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using errs::F;
using schema::Kind;

namespace {

constexpr std::string_view kParse = "sceneio.parse";

// An integer gives itself, a float its value, anything else 0; narrowed to 32 bits.
float number(const vntext::Value& v) { return float(v.AsFloat()); }

// The items of a list of exactly n values, or null.
const vntext::ValueList* listOf(const vntext::Value& v, size_t n) {
  if (v.Kind() != vntext::KindList || v.List().size() != n) return nullptr;
  return &v.List();
}

// A colour literal's bytes (red in the high byte) as linear floats; a value that is no
// colour has a zero colour member and gives (0, 0, 0, 0).
mathx::Color unpackColor(uint32_t c) {
  auto byte = [&](int shift) { return float((c >> shift) & 0xff) / 255.0f; };
  return {mathx::SRGBToLinear(byte(24)), mathx::SRGBToLinear(byte(16)), mathx::SRGBToLinear(byte(8)), byte(0)};
}

errs::Result<schema::Value> convert(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                    const vntext::Value& v);

errs::Result<schema::Value> readList(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                     const vntext::Value& v) {
  schema::Value out{.Kind = Kind::List};
  if (v.Kind() != vntext::KindList || v.List().empty()) return out;
  // The elements read like a field of the element kind with the list's other details.
  schema::FieldDescriptor elem;
  elem.Name = f.Name;
  elem.Kind = f.Elem;
  elem.Struct = f.Struct;
  elem.Enum = f.Enum;
  elem.EnumName = f.EnumName;
  // The registry gives the entries of an enumeration to enum fields only; a list of a
  // registered enumeration finds them through its element's native type.
  if (f.Elem == Kind::Enum && f.Enum.empty() && f.native && f.native->Elem) {
    if (const schema::Registry::EnumInfo* info = reg.EnumOf(f.native->Elem())) {
      elem.Enum = info->values;
      elem.EnumName = info->name;
    }
  }
  elem.AssetKind = f.AssetKind;
  auto items = std::make_shared<std::vector<schema::Value>>();
  items->reserve(v.List().size());
  for (const vntext::Value& item : v.List()) {
    auto e = convert(reg, elem, item);
    if (!e) return e;
    items->push_back(std::move(*e));
  }
  out.List = std::move(items);
  return out;
}

errs::Result<schema::Value> readStruct(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                       const vntext::Value& v) {
  const schema::TypeDescriptor* t = reg.ByID(f.Struct);
  if (!t) return std::unexpected(errs::New(kParse, "unregistered nested struct"));
  auto obj = std::make_shared<schema::Object>();
  obj->Type = t->ID;
  obj->Fields.resize(t->Fields.size());
  std::vector<bool> read(t->Fields.size(), false);
  if (v.Kind() == vntext::KindStruct) {
    for (size_t i = 0; i < t->Fields.size(); ++i) {
      const schema::FieldDescriptor& nf = t->Fields[i];
      // Every member of the name is read, so the last one written wins.
      for (const vntext::Field& m : v.Obj()) {
        if (m.Name != nf.Name) continue;
        auto fv = convert(reg, nf, m.Value);
        if (!fv) return std::unexpected(fv.error());
        obj->Fields[i] = std::move(*fv);
        read[i] = true;
      }
    }
  }
  // Fields the text leaves out take the nested type's defaults, from one instance made
  // on first need.
  std::shared_ptr<void> defaults;
  for (size_t i = 0; i < t->Fields.size(); ++i) {
    if (read[i]) continue;
    const schema::FieldDescriptor& nf = t->Fields[i];
    if (!defaults) {
      if (t->Default) defaults = t->Default();
      if (!defaults && t->New) defaults = t->New();
    }
    if (defaults && nf.getter) {
      nf.Get(defaults.get(), obj->Fields[i]);
    } else {
      // A type without instances (declared by a script): the zero of the field's kind.
      obj->Fields[i].Kind = nf.Kind;
      if (nf.Kind == Kind::Quat) obj->Fields[i].Q.W = 1;
    }
  }
  schema::Value out{.Kind = Kind::Struct};
  out.Obj = std::move(obj);
  return out;
}

errs::Error malformedCurve(std::string_view member) {
  return errs::New(kParse, "curve field " + std::string(member) + " is malformed",
                   F("field", std::string(member)));
}

// One key: time and value, then optional in and out tangents, interpolation and tangent
// mode names. False when the list is not 2 to 6 long or a name is unknown.
bool readKey(const vntext::Value& v, curve::Key& k) {
  if (v.Kind() != vntext::KindList) return false;
  const vntext::ValueList& xs = v.List();
  if (xs.size() < 2 || xs.size() > 6) return false;
  k = curve::Key{number(xs[0]), number(xs[1]), 0, 0, curve::Interp::Bezier, curve::Tangent::Auto};
  if (xs.size() > 2) k.In = number(xs[2]);
  if (xs.size() > 3) k.Out = number(xs[3]);
  if (xs.size() > 4) {
    auto p = curve::ParseInterp(xs[4].Ident());
    if (!p.Ok) return false;
    k.Interp = p.Value;
  }
  if (xs.size() > 5) {
    auto p = curve::ParseTangent(xs[5].Ident());
    if (!p.Ok) return false;
    k.Tangent = p.Value;
  }
  return true;
}

errs::Result<schema::Value> convert(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                    const vntext::Value& v) {
  schema::Value out{.Kind = f.Kind};
  switch (f.Kind) {
    case Kind::Bool:
      out.I = v.Bool() ? 1 : 0;
      return out;
    case Kind::Int32:
    case Kind::Int64:
      out.I = v.AsInt();
      return out;
    case Kind::Float32:
      out.F = double(number(v));
      return out;
    case Kind::Float64:
      out.F = v.AsFloat();
      return out;
    case Kind::Vec2:
      if (auto xs = listOf(v, 2)) out.V = {number((*xs)[0]), number((*xs)[1])};
      return out;
    case Kind::Vec3:
      if (auto xs = listOf(v, 3)) out.V3 = {number((*xs)[0]), number((*xs)[1]), number((*xs)[2])};
      return out;
    case Kind::Vec4:
      if (auto xs = listOf(v, 4))
        out.V4 = {number((*xs)[0]), number((*xs)[1]), number((*xs)[2]), number((*xs)[3])};
      return out;
    case Kind::Quat:
      out.Q = {0, 0, 0, 1};
      if (auto xs = listOf(v, 4)) out.Q = {number((*xs)[0]), number((*xs)[1]), number((*xs)[2]), number((*xs)[3])};
      return out;
    case Kind::Rect:
      if (auto xs = listOf(v, 4)) out.R = {number((*xs)[0]), number((*xs)[1]), number((*xs)[2]), number((*xs)[3])};
      return out;
    case Kind::Color:
      out.C = unpackColor(v.Color());
      return out;
    case Kind::String:
      out.S = v.Str();
      return out;
    case Kind::Enum:
      if (v.Kind() == vntext::KindIdent) {
        auto n = f.EnumValueOf(v.Ident());
        if (!n)
          return std::unexpected(errs::New(kParse, "unknown enum value " + std::string(v.Ident()) +
                                                                    " for field " + f.Name));
        out.I = *n;
      } else {
        out.I = v.AsInt();
      }
      return out;
    case Kind::AssetRef:
      if (!v.Str().empty()) {
        auto id = ids::ParseAssetID(v.Str());
        if (!id) return std::unexpected(id.error());
        out.Asset = *id;
      }
      return out;
    case Kind::NodeRef:
      if (!v.Str().empty()) {
        auto id = ids::ParseNodeID(v.Str());
        if (!id) return std::unexpected(id.error());
        out.Node = *id;
      }
      return out;
    case Kind::List:
      return readList(reg, f, v);
    case Kind::Struct:
      return readStruct(reg, f, v);
    case Kind::Curve: {
      auto c = ReadCurve(v);
      if (!c) return std::unexpected(c.error());
      out.Cv = std::move(*c);
      return out;
    }
    default:
      return std::unexpected(
          errs::New(kParse, "field kind cannot be read from text", F("field", f.Name)));
  }
}

}  // namespace

errs::Result<schema::Value> ReadValue(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                      const vntext::Value& v) {
  return convert(reg, f, v);
}

errs::Result<curve::Curve> ReadCurve(const vntext::Value& v) {
  if (v.Kind() != vntext::KindStruct)
    return std::unexpected(errs::New(kParse, "a curve is written as { ease=… keys=[…] }"));
  curve::Curve c{};
  for (const vntext::Field& m : v.Obj()) {
    // Names are identifiers: a quoted string never matches, as its Ident is empty.
    if (m.Name == "ease") {
      auto p = curve::ParseEasing(m.Value.Ident());
      if (!p.Ok) return std::unexpected(malformedCurve(m.Name));
      c.Ease = p.Value;
    } else if (m.Name == "pre" || m.Name == "post") {
      auto p = curve::ParseWrap(m.Value.Ident());
      if (!p.Ok) return std::unexpected(malformedCurve(m.Name));
      (m.Name == "pre" ? c.Pre : c.Post) = p.Value;
    } else if (m.Name == "keys") {
      if (m.Value.Kind() != vntext::KindList) return std::unexpected(malformedCurve(m.Name));
      for (const vntext::Value& kv : m.Value.List()) {
        curve::Key k{};
        if (!readKey(kv, k)) return std::unexpected(malformedCurve(m.Name));
        c.Keys.push_back(k);
      }
    } else {
      return std::unexpected(malformedCurve(m.Name));
    }
  }
  c.Fix();
  return c;
}

}  // namespace vorn::scene::sceneio
