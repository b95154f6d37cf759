/*
 * Converts records to and from text nodes, guided by the type's descriptor. Writing goes from the
 * record through schema::Value to a text value, and reading takes the same path backwards. The
 * value conversions report a bare reason, to which decodeFields adds the section and setting
 * names. codecFits is the check to make beforehand, since encodeFields itself reports no error for
 * a kind it cannot write.
 */
#include "vorn/engine/module/codec.hpp"

#include <cmath>
#include <string>

#include "vorn/format/vntext/writer.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using schema::Kind;

namespace {

// This list must match the cases of toText and fromText. A kind added only here would pass
// codecFits, then be written as an empty value and refused on reading.
bool supported(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int32: case Kind::Int64: case Kind::Float32: case Kind::Float64:
    case Kind::Vec2: case Kind::Color: case Kind::String: case Kind::Enum:
      return true;
    default:
      return false;
  }
}

bool number(const vntext::Value& v) { return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat; }

errs::Error reason(std::string msg) { return errs::Plain(std::move(msg)); }

// An integer, or a float truncated toward zero, that must lie in [lo, hi]. A number the
// field cannot hold is refused rather than cut to its low bits, which would store a
// different number without a word.
errs::Result<int64_t> integer(const vntext::Value& v, int64_t lo, int64_t hi, std::string_view kind) {
  auto refuse = [&] {
    return std::unexpected(reason("value " + vntext::FormatValue(v) + " does not fit " + std::string(kind)));
  };
  // Integers are compared as integers, since a double cannot represent every value above 2^53.
  if (v.Kind() == vntext::KindInt) {
    if (v.Int() < lo || v.Int() > hi) return refuse();
    return v.Int();
  }
  if (v.Kind() == vntext::KindFloat) {
    // 2.9 becomes 2 and -2.9 becomes -2. The upper bound is built by halving because hi + 1 would
    // overflow for int64. For int32, 2147483647 / 2 + 1 is 1073741824, doubled 2147483648, so
    // 2147483647.9 is accepted as 2147483647 and 2147483648.0 is refused.
    double t = std::trunc(v.Float());
    // lo is exact as a double, hi + 1 is a power of two: the test is exact at both ends.
    if (!(t >= double(lo) && t < double(hi / 2 + 1) * 2)) return refuse();
    // The cast is well defined only because t was found in range. NaN fails both comparisons and
    // is refused by the negated test.
    return int64_t(t);
  }
  return std::unexpected(reason("expected a number"));
}

errs::Error badBlock(const vntext::Node& n, std::string detail) {
  return errs::New("project.bad_file", n.Head + ": " + detail, errs::F("section", n.Head));
}

}  // namespace

errs::Status codecFits(const schema::TypeDescriptor& t) {
  for (const auto& f : t.Fields) {
    // Fields that are not serialized may be of any kind. The first unsupported one that is
    // serialized ends the check.
    if (!f.Flags.Has(schema::FlagSerialized) || supported(f.Kind)) continue;
    return std::unexpected(errs::New("engine.module", "field " + t.FullName + "." + f.Name + " of kind " +
                                                          std::string(schema::String(f.Kind)) +
                                                          " needs a custom section codec"));
  }
  return {};
}

vntext::Value toText(const schema::FieldDescriptor& f, const schema::Value& v) {
  switch (f.Kind) {
    case Kind::Bool:
      return vntext::Bool(v.I != 0);
    case Kind::Int32:
    case Kind::Int64:
      return vntext::Int(v.I);
    case Kind::Float32:
      // The value is held as a double, in which a float 0.1 reads 0.10000000149011612, so it is
      // narrowed back before it is written.
      return vntext::Float32(float(v.F));
    case Kind::Float64:
      return vntext::Float64(v.F);
    case Kind::Vec2:
      return vntext::List({vntext::Float32(v.V.X), vntext::Float32(v.V.Y)});
    case Kind::Color:
      return vntext::List({vntext::Float32(v.C.R), vntext::Float32(v.C.G), vntext::Float32(v.C.B),
                           vntext::Float32(v.C.A)});
    case Kind::String:
      return vntext::String(v.S);
    case Kind::Enum:
      // A number without a name is written as an integer, which fromText accepts for an enum, so
      // it survives a round trip.
      if (auto name = f.EnumNameOf(v.I)) return vntext::Ident(std::string(*name));
      return vntext::Int(v.I);
    default:
      return vntext::Value();
  }
}

errs::Result<std::vector<float>> numbers(size_t n, const vntext::Value& v) {
  // The length must match exactly; a color without its fourth number is refused, not filled in.
  if (v.Kind() != vntext::KindList || v.List().size() != n)
    return std::unexpected(reason("expected a list of numbers"));
  std::vector<float> out;
  out.reserve(n);
  for (const auto& e : v.List()) {
    // Integers and floats may be mixed, so a list of 1 and 0.5 is accepted.
    if (!number(e)) return std::unexpected(reason("expected a list of numbers"));
    out.push_back(float(e.AsFloat()));
  }
  return out;
}

errs::Result<schema::Value> fromText(const schema::FieldDescriptor& f, const vntext::Value& v) {
  switch (f.Kind) {
    case Kind::Bool:
      if (v.Kind() != vntext::KindBool) return std::unexpected(reason("expected true or false"));
      return schema::Value{.Kind = Kind::Bool, .I = v.Bool() ? 1 : 0};
    case Kind::Int32: {
      // A setting written as 3.0 is accepted for an integer field too, by way of integer().
      auto i = integer(v, INT32_MIN, INT32_MAX, "int32");
      if (!i) return std::unexpected(i.error());
      return schema::Value{.Kind = Kind::Int32, .I = *i};
    }
    case Kind::Int64: {
      auto i = integer(v, INT64_MIN, INT64_MAX, "int64");
      if (!i) return std::unexpected(i.error());
      return schema::Value{.Kind = Kind::Int64, .I = *i};
    }
    case Kind::Float32:
      if (!number(v)) return std::unexpected(reason("expected a number"));
      // Rounding to float first gives the value a 32-bit field can really hold, not the longer one
      // in the text.
      return schema::Value{.Kind = Kind::Float32, .F = double(float(v.AsFloat()))};
    case Kind::Float64:
      if (!number(v)) return std::unexpected(reason("expected a number"));
      return schema::Value{.Kind = Kind::Float64, .F = v.AsFloat()};
    case Kind::Vec2: {
      auto xs = numbers(2, v);
      if (!xs) return std::unexpected(xs.error());
      return schema::Value{.Kind = Kind::Vec2, .V = {(*xs)[0], (*xs)[1]}};
    }
    case Kind::Color: {
      auto xs = numbers(4, v);
      if (!xs) return std::unexpected(xs.error());
      schema::Value out{.Kind = Kind::Color};
      out.C = {(*xs)[0], (*xs)[1], (*xs)[2], (*xs)[3]};
      return out;
    }
    case Kind::String:
      if (v.Kind() != vntext::KindString) return std::unexpected(reason("expected a string"));
      return schema::Value{.Kind = Kind::String, .S = std::string(v.Str())};
    case Kind::Enum:
      // The counterpart of toText's fallback: the number is taken as it stands, without looking
      // for a name.
      if (v.Kind() == vntext::KindInt) return schema::Value{.Kind = Kind::Enum, .I = v.Int()};
      if (v.Kind() == vntext::KindIdent) {
        if (auto n = f.EnumValueOf(v.Ident())) return schema::Value{.Kind = Kind::Enum, .I = *n};
        return std::unexpected(reason("unknown value " + std::string(v.Ident())));
      }
      return std::unexpected(reason("expected an enum name"));
    default:
      return std::unexpected(reason("unsupported kind " + std::string(schema::String(f.Kind))));
  }
}

void encodeFields(const schema::TypeDescriptor& t, const void* rec, vntext::Node& n) {
  schema::Value v;
  // Fields are appended to the node; its Head is left to the caller.
  t.Serializable([&](const schema::FieldDescriptor& f) {
    f.Get(rec, v);
    n.Fields.push_back(vntext::Field{f.Name, toText(f, v), {}});
  });
}

errs::Status decodeFields(const schema::TypeDescriptor& t, void* rec, const vntext::Node& n) {
  // Fields here are flat settings, so a nested block is an error and is found before the record is
  // touched.
  if (!n.Blocks.empty()) return std::unexpected(badBlock(n, "unknown block " + n.Blocks.front().Head));
  for (const auto& field : n.Fields) {
    // Current names only: a field under a former name is not taken.
    const schema::FieldDescriptor* f = t.Field(field.Name);
    // A field that exists but is not serialized is reported just like an unknown name.
    if (!f || f->Name != field.Name || !f->Flags.Has(schema::FlagSerialized))
      return std::unexpected(badBlock(n, "unknown setting " + field.Name));
    auto v = fromText(*f, field.Value);
    if (!v) return std::unexpected(badBlock(n, field.Name + ": " + v.error().Text()));
    // Each field is stored as soon as it is read. On an error the earlier ones stay changed in
    // rec, and fields the node does not mention keep the values rec came with.
    if (auto ok = f->Set(rec, *v); !ok) return std::unexpected(badBlock(n, field.Name + ": " + ok.error().Text()));
  }
  return {};
}

}  // namespace vorn::engine::module
