/*
 * Converts single field values between parsed text and schema values, in both directions. Reading
 * runs through convert, which switches on the field's kind and calls itself for list elements and,
 * by way of readStruct, for the members of nested structures; the first error met is handed up and
 * ends the whole read. Writing runs through value_detail::write, which switches on the value's own
 * kind and takes names and element types from the field. With a registry at hand both directions
 * describe list elements through elemField, so they agree on enumeration names. Curves and colours
 * have their own pairs of functions, which must stay inverse to each other.
 */
#include "vorn/scene/sceneio/value.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/schema/access.hpp"

namespace vorn::scene::sceneio {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace curve = vorn::core::curve;
namespace mathx = vorn::core::mathx;
using errs::F;
using schema::Kind;

namespace value_detail {

constexpr std::string_view kParse = "sceneio.parse";

// Whether a double is a number a 32-bit float holds without turning infinite.
bool fitsSingle(double x) { return !(std::isfinite(x) && std::fabs(x) > double(FLT_MAX)); }

// Puts the offending number into the error, as a float when the text held one and as an integer
// otherwise, so the message can show 3e+09 or 4294967297 as it was given.
errs::Error doesNotFit(const schema::FieldDescriptor& f, const vntext::Value& v) {
  schema::Value given = v.Kind() == vntext::KindFloat ? schema::Value{.Kind = Kind::Float64, .F = v.Float()}
                                                      : schema::Value{.Kind = Kind::Int64, .I = v.AsInt()};
  return schema::detail::OutOfRange(f.Name, given, f.Kind);
}

// The integer of an integer value, or the float truncated toward zero; false when it
// does not fit I (a float's NaN never does). Other kinds give 0.
template <class I>
bool integerOf(const vntext::Value& v, int64_t& out) {
  // Both number kinds are wrapped as schema values so that FitInt alone decides on truncation and
  // range. For int32 the input 4294967297 is refused here; its low 32 bits would have read as 1.
  schema::Value s;
  if (v.Kind() == vntext::KindFloat) {
    s = schema::Value{.Kind = Kind::Float64, .F = v.Float()};
  } else if (v.Kind() == vntext::KindInt) {
    s = schema::Value{.Kind = Kind::Int64, .I = v.Int()};
  } else {
    // A text value that is no number is not a failure: the field simply reads as zero.
    out = 0;
    return true;
  }
  I x{};
  if (!schema::detail::FitInt<I>(s, x)) return false;
  out = int64_t(x);
  return true;
}

// Whether the asset resolves: the resolver is asked the question that suits the kind;
// one that cannot answer it counts the asset as present.
bool resolves(asset::Resolver& r, std::string_view kind, const ids::AssetID& id) {
  if (kind == "anim") {
    auto* s = dynamic_cast<asset::AnimSource*>(&r);
    return !s || s->Anim(id) != nullptr;
  }
  if (kind == "animctrl") {
    auto* s = dynamic_cast<asset::CtrlSource*>(&r);
    return !s || s->Controller(id) != nullptr;
  }
  if (kind == "audio") {
    // A built-in sound counts as present before the resolver is asked.
    if (auto b = asset::LookupBuiltin(id); b && b->Kind == "audio") return true;
    auto* s = dynamic_cast<asset::AudioSource*>(&r);
    return !s || s->Audio(id) != nullptr;
  }
  if (kind == "data" || kind == "table") {
    auto* s = dynamic_cast<asset::DataSource*>(&r);
    return !s || (kind == "data" ? s->Data(id) : s->Table(id)) != nullptr;
  }
  if (kind == "mesh") {
    // The mesh is only an output argument and is thrown away; the returned flag is the answer. The
    // texture region below is used the same way.
    render::mesh::Mesh m;
    return r.Mesh(id, m);
  }
  if (kind == "prefab") return r.Prefab(id) != nullptr;
  if (kind == "scene") return r.Scene(id) != nullptr;
  // A kind not named above ends up here and is looked up as a texture.
  render::texture::Region region;
  return r.Texture(id, region);
}

// Makes an object with one slot per field of the nested type, in the type's order, fills slots
// from the text and then defaults the rest. A value that is no structure leaves every slot to the
// defaults. Members whose name the type lacks are passed over without an error.
errs::Result<schema::Value> readStruct(const readCtx& c, const schema::FieldDescriptor& f, const vntext::Value& v) {
  const schema::TypeDescriptor* t = c.reg->ByID(f.Struct);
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
        auto fv = convert(c, nf, m.Value);
        // An earlier member of a repeated name must convert too, although a later one would
        // replace it.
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
    // Reached only for a field the text left out, so a fully written structure makes no instance.
    // New is the fallback when Default is unset or returns null.
    if (!defaults) {
      if (t->Default) defaults = t->Default();
      if (!defaults && t->New) defaults = t->New();
    }
    if (defaults && nf.getter) {
      nf.Get(defaults.get(), obj->Fields[i]);
    } else {
      // A type without instances (declared by a script): the zero of the field's kind.
      obj->Fields[i].Kind = nf.Kind;
      // The identity rotation has W = 1; an all-zero quaternion would be no rotation at all.
      if (nf.Kind == Kind::Quat) obj->Fields[i].Q.W = 1;
    }
  }
  schema::Value out{.Kind = Kind::Struct};
  out.Obj = std::move(obj);
  return out;
}

// The member's name goes into the message and also into a separate error field, so the text ends
// in, for example, field=ease.
errs::Error malformedCurve(std::string_view member) {
  return errs::New(kParse, "curve field " + std::string(member) + " is malformed",
                   F("field", std::string(member)));
}

float number(const vntext::Value& v) { return float(v.AsFloat()); }

// One key: time and value, then optional in and out tangents, interpolation and tangent
// mode names. False when the list is not 2 to 6 long or a name is unknown.
bool readKey(const vntext::Value& v, curve::Key& k) {
  if (v.Kind() != vntext::KindList) return false;
  const vntext::ValueList& xs = v.List();
  if (xs.size() < 2 || xs.size() > 6) return false;
  // The optional elements get their defaults first, and each extra element then overwrites one of
  // them. [1, 5] is therefore a complete key with zero tangents, bezier interpolation and
  // automatic tangents.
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

}  // namespace value_detail

// Unlike the template of the same name, this has no way to report a number that does not fit;
// convert uses the template with an explicit width.
int64_t integerOf(const vntext::Value& v) {
  return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat ? v.AsInt() : 0;
}

// Returns 1 when out is filled, 0 when v is not a list of exactly n elements, and -1 when an
// element is beyond single precision. After -1 out may be partly written: [1, 1e39] has already
// stored the 1. Callers must therefore look at the result before using out.
int vecOf(const vntext::Value& v, size_t n, float* out) {
  if (v.Kind() != vntext::KindList || v.List().size() != n) return 0;
  for (size_t i = 0; i < n; i++) {
    const double x = v.List()[i].AsFloat();
    if (!value_detail::fitsSingle(x)) return -1;
    out[i] = float(x);
  }
  return 1;
}

// Describes one element of the list field f, so that convert and write can treat an element like a
// field. It keeps the list's name, which is why a bad element of ints is reported as field=ints.
schema::FieldDescriptor elemField(const schema::Registry& reg, const schema::FieldDescriptor& f) {
  schema::FieldDescriptor elem;
  elem.Name = f.Name;
  elem.Kind = f.Elem;
  elem.Struct = f.Struct;
  elem.Enum = f.Enum;
  elem.EnumName = f.EnumName;
  elem.AssetKind = f.AssetKind;
  // The registry gives the entries of an enumeration to enum fields only; a list of a
  // registered enumeration finds them through its element's native type.
  if (f.Elem == Kind::Enum && f.Enum.empty() && f.native && f.native->Elem) {
    // Entries already present on the list field win, as this lookup runs only when there are none.
    if (const schema::Registry::EnumInfo* info = reg.EnumOf(f.native->Elem())) {
      elem.Enum = info->values;
      elem.EnumName = info->name;
    }
  }
  return elem;
}

// A name and a kind are enough for numbers, vectors, strings and curves. A list, an enumeration
// name or a structure also needs the element kind, the entries or the type ID, which stay unset
// here.
schema::FieldDescriptor pseudo(std::string_view name, Kind k) {
  schema::FieldDescriptor f;
  f.Name = std::string(name);
  f.Kind = k;
  return f;
}

// Each case fills the member of out that belongs to its kind; booleans, integers and enumeration
// values share I. The context's registry must be set for lists and structures. A null resolver or
// report switches the asset check off, while a null missing set only stops repeated reports from
// being suppressed.
errs::Result<schema::Value> convert(const readCtx& c, const schema::FieldDescriptor& f, const vntext::Value& v) {
  using namespace value_detail;
  schema::Value out{.Kind = f.Kind};
  switch (f.Kind) {
    case Kind::Bool:
      out.I = v.Bool() ? 1 : 0;
      return out;
    case Kind::Int32:
      if (!integerOf<int32_t>(v, out.I)) return std::unexpected(doesNotFit(f, v));
      return out;
    case Kind::Int64:
      if (!integerOf<int64_t>(v, out.I)) return std::unexpected(doesNotFit(f, v));
      return out;
    case Kind::Float32: {
      const double x = v.AsFloat();
      if (!fitsSingle(x)) return std::unexpected(doesNotFit(f, v));
      // Rounding to single precision here makes the schema value equal what the field will hold:
      // 0.1 becomes double(0.1f), not the double 0.1.
      out.F = double(float(x));
      return out;
    }
    case Kind::Float64:
      out.F = v.AsFloat();
      return out;
    case Kind::Vec2:
    case Kind::Vec3:
    case Kind::Vec4:
    case Kind::Quat:
    case Kind::Rect: {
      // Vec4, Quat and Rect all take four numbers. The count must match exactly, so [1, 2, 3] for
      // a Vec2 reads as zero and not as its first two numbers.
      const size_t n = f.Kind == Kind::Vec2 ? 2 : f.Kind == Kind::Vec3 ? 3 : 4;
      float xs[4] = {0, 0, 0, 0};
      const int got = vecOf(v, n, xs);
      // The value passed along is a bare list without a number, so the message shows value=0 and
      // not the element that was too large.
      if (got < 0) return std::unexpected(schema::detail::OutOfRange(f.Name, schema::Value{.Kind = Kind::List}, f.Kind));
      // Set before the early return, so that a value of the wrong shape reads as the identity
      // rotation.
      if (f.Kind == Kind::Quat) out.Q = {0, 0, 0, 1};
      if (got == 0) return out;
      switch (f.Kind) {
        case Kind::Vec2: out.V = {xs[0], xs[1]}; break;
        case Kind::Vec3: out.V3 = {xs[0], xs[1], xs[2]}; break;
        case Kind::Vec4: out.V4 = {xs[0], xs[1], xs[2], xs[3]}; break;
        case Kind::Quat: out.Q = {xs[0], xs[1], xs[2], xs[3]}; break;
        // Only Rect is left for this branch, as the outer case lets in just these five kinds.
        default: out.R = {xs[0], xs[1], xs[2], xs[3]}; break;
      }
      return out;
    }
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
        // A name must match an entry, but a number below is only truncated and not compared with
        // the entries: 99 stays 99 and 2.7 becomes 2.
        out.I = *n;
      } else if (!integerOf<int64_t>(v, out.I)) {
        return std::unexpected(doesNotFit(f, v));
      }
      return out;
    case Kind::AssetRef:
      if (!v.Str().empty()) {
        auto id = ids::ParseAssetID(v.Str());
        if (!id) return std::unexpected(id.error());
        out.Asset = *id;
        // A zero ID stands for no asset, so there is nothing to look up.
        if (c.res && c.report && !id->IsZero()) {
          // The key joins ID, asset kind and field name. It is searched before the resolver is
          // asked, so a repeat costs no second lookup and adds no second report entry, while the
          // same asset under another field name is reported again.
          const missingAssetKey k{*id, f.AssetKind, f.Name};
          if ((!c.missing || !c.missing->contains(k)) && !resolves(*c.res, f.AssetKind, *id)) {
            // A missing asset is only noted; the ID stays in the value and the read succeeds.
            c.report->Unresolved.push_back({{}, *id, {}, f.AssetKind, f.Name});
            if (c.missing) c.missing->insert(missingAsset{*id, f.AssetKind, f.Name});
          }
        }
      }
      return out;
    case Kind::NodeRef:
      if (!v.Str().empty()) {
        auto id = ids::ParseNodeID(v.Str());
        if (!id) return std::unexpected(id.error());
        // Only the form of the ID is checked here, not whether such a node exists.
        out.Node = *id;
      }
      return out;
    case Kind::List: {
      // An empty list and a value that is no list both leave the List pointer unset, so code that
      // reads the result should go through Items().
      if (v.Kind() != vntext::KindList || v.List().empty()) return out;
      const schema::FieldDescriptor elem = elemField(*c.reg, f);
      auto items = std::make_shared<std::vector<schema::Value>>();
      items->reserve(v.List().size());
      for (const vntext::Value& item : v.List()) {
        auto e = convert(c, elem, item);
        if (!e) return e;
        items->push_back(std::move(*e));
      }
      out.List = std::move(items);
      return out;
    }
    case Kind::Struct:
      return readStruct(c, f, v);
    case Kind::Curve: {
      auto cv = ReadCurve(v);
      if (!cv) return std::unexpected(cv.error());
      out.Cv = std::move(*cv);
      return out;
    }
    default:
      return std::unexpected(
          errs::New(kParse, "field kind cannot be read from text", F("field", f.Name)));
  }
}

// Searches depth first and stops at the first node reference that is not zero. Zero references and
// structures without an object do not count.
bool hasNodes(const schema::Value& v) {
  switch (v.Kind) {
    case Kind::NodeRef:
      return !v.Node.IsZero();
    case Kind::List:
      for (const schema::Value& e : v.Items())
        if (hasNodes(e)) return true;
      return false;
    case Kind::Struct:
      if (v.Obj)
        for (const schema::Value& e : v.Obj->Fields)
          if (hasNodes(e)) return true;
      return false;
    default:
      return false;
  }
}

errs::Result<schema::Value> ReadValue(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                      const vntext::Value& v) {
  // The resolver is null, so convert skips the asset check and nothing is written to this report.
  Report scratch;
  return convert(readCtx{&reg, nullptr, &scratch}, f, v);
}

// Members apply in the order written: a repeated ease, pre or post replaces the earlier one, while
// a repeated keys adds to the list. Names are compared exactly, so Ease is malformed.
errs::Result<curve::Curve> ReadCurve(const vntext::Value& v) {
  using namespace value_detail;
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
  // Runs once after all members, because keys from several lists must be sorted and merged
  // together. Times 1, 0 and 1 come out as 0 and 1, with the later key kept at 1.
  c.Fix();
  return c;
}

vntext::Value CurveValue(const curve::Curve& c) {
  vntext::FieldList members;
  // The values left out here must be those a fresh Curve has in ReadCurve. If one side changed
  // alone, a saved curve would read back differently.
  if (c.Ease != curve::Easing::None) members.push_back({"ease", vntext::Ident(curve::String(c.Ease)), {}});
  if (c.Pre != curve::Wrap::Clamp) members.push_back({"pre", vntext::Ident(curve::String(c.Pre)), {}});
  if (c.Post != curve::Wrap::Clamp) members.push_back({"post", vntext::Ident(curve::String(c.Post)), {}});
  if (!c.Keys.empty()) {
    vntext::ValueList keys;
    keys.reserve(c.Keys.size());
    for (const curve::Key& k : c.Keys) {
      vntext::ValueList one;
      one.reserve(6);
      // The order of the six elements is the one readKey indexes, so the two must change together.
      one.push_back(vntext::Float32(k.T));
      one.push_back(vntext::Float32(k.V));
      one.push_back(vntext::Float32(k.In));
      one.push_back(vntext::Float32(k.Out));
      one.push_back(vntext::Ident(curve::String(k.Interp)));
      one.push_back(vntext::Ident(curve::String(k.Tangent)));
      keys.push_back(vntext::List(std::move(one)));
    }
    members.push_back({"keys", vntext::List(std::move(keys)), {}});
  }
  return vntext::Struct(std::move(members));
}

// Uses the prefab code's own packing, so a written colour and a prefab colour key have the same
// bits.
uint32_t packColor(float r, float g, float b, float a) { return scene::prefab::ColorKey(r, g, b, a); }

mathx::Color unpackColor(uint32_t c) {
  // Every colour of a document comes through here and a channel has only 256 values:
  // the conversion is looked up, made once by the same functions.
  struct channelTables {
    std::array<float, 256> linear, straight;
  };
  // A local static is built once, on the first call, even when several threads arrive together;
  // after that it is only read.
  static const channelTables tables = [] {
    channelTables t;
    for (size_t i = 0; i < 256; ++i) {
      t.straight[i] = float(i) / 255.0f;
      t.linear[i] = mathx::SRGBToLinear(t.straight[i]);
    }
    return t;
  }();
  // Red is the top byte and alpha the lowest. For ff000080 red becomes 1 and alpha 128/255, about
  // 0.502, without sRGB decoding.
  return {tables.linear[(c >> 24) & 0xff], tables.linear[(c >> 16) & 0xff], tables.linear[(c >> 8) & 0xff],
          tables.straight[c & 0xff]};
}

vntext::Value floatList(std::initializer_list<float> xs) {
  vntext::ValueList items;
  items.reserve(xs.size());
  for (float x : xs) items.push_back(vntext::Float32(x));
  return vntext::List(std::move(items));
}

namespace value_detail {
// Goes by the kind of v, not of f, and calls itself for elements and members. The registry may be
// null: structures are then written empty, and lists rely on what f itself carries.
vntext::Value write(const schema::Registry* reg, const schema::FieldDescriptor& f, const schema::Value& v) {
  switch (v.Kind) {
    case Kind::Bool:
      return vntext::Bool(v.I != 0);
    case Kind::Int32:
    case Kind::Int64:
      return vntext::Int(v.I);
    case Kind::Float32:
      return vntext::Float32(float(v.F));
    case Kind::Float64:
      return vntext::Float64(v.F);
    case Kind::Vec2:
      return floatList({v.V.X, v.V.Y});
    case Kind::Vec3:
      return floatList({v.V3.X, v.V3.Y, v.V3.Z});
    case Kind::Vec4:
      return floatList({v.V4.X, v.V4.Y, v.V4.Z, v.V4.W});
    case Kind::Quat:
      return floatList({v.Q.X, v.Q.Y, v.Q.Z, v.Q.W});
    case Kind::Rect:
      return floatList({v.R.X, v.R.Y, v.R.W, v.R.H});
    case Kind::Color:
      return vntext::Color(packColor(v.C.R, v.C.G, v.C.B, v.C.A));
    case Kind::String:
      return vntext::String(v.S);
    case Kind::Enum:
      if (auto name = f.EnumNameOf(v.I)) return vntext::Ident(*name);
      // The number form can be read back, since convert accepts a number for an enumeration
      // unchecked.
      return vntext::Int(v.I);
    case Kind::AssetRef:
      return vntext::AssetRef(v.Asset);
    case Kind::NodeRef:
      return vntext::NodeRef(v.Node);
    case Kind::List: {
      // The copy made without a registry has only the entries stored on f; those that elemField
      // would find by native type are not available.
      const schema::FieldDescriptor elem = reg ? elemField(*reg, f) : [&] {
        schema::FieldDescriptor e;
        e.Name = f.Name;
        e.Kind = f.Elem;
        e.Struct = f.Struct;
        e.Enum = f.Enum;
        return e;
      }();
      vntext::ValueList items;
      items.reserve(v.Items().size());
      for (const schema::Value& e : v.Items()) items.push_back(write(reg, elem, e));
      return vntext::List(std::move(items));
    }
    case Kind::Struct: {
      if (!v.Obj || !reg) return vntext::Struct({});
      // The type comes from the object and not from f.Struct, so the names belong to the fields
      // the object was built with.
      const schema::TypeDescriptor* t = reg->ByID(v.Obj->Type);
      if (!t) return vntext::Struct({});
      vntext::FieldList members;
      // The object and the registered type may differ in length, and only the shared part is
      // written: two stored values against three declared fields give two members.
      const size_t n = std::min(t->Fields.size(), v.Obj->Fields.size());
      members.reserve(n);
      for (size_t i = 0; i < n; i++)
        members.push_back({t->Fields[i].Name, write(reg, t->Fields[i], v.Obj->Fields[i]), {}});
      return vntext::Struct(std::move(members));
    }
    case Kind::Curve:
      return CurveValue(v.Cv);
    default:
      return vntext::Bool(false);
  }
}
}  // namespace value_detail

// For callers that hold a writer; its registry pointer is passed on as it is, null included.
vntext::Value value(const writer& w, const schema::FieldDescriptor& f, const schema::Value& v) {
  return value_detail::write(w.reg, f, v);
}

vntext::Value WriteValue(const schema::Registry& reg, const schema::FieldDescriptor& f, const schema::Value& v) {
  return value_detail::write(&reg, f, v);
}

}  // namespace vorn::scene::sceneio
