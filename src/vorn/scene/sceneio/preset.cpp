/*
 * Checks the fields of a preset component against its type, changing and converting nothing.
 * `ValidatePresetFields` refuses child blocks and passes the fields to `presetFields`, which
 * judges each literal with `presetValue`; struct fields lead back into `presetFields`, so nested
 * objects obey the same rules. The first bad field ends the check with an error.
 */
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_set>

#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/sceneio/value.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
using schema::Kind;

namespace preset_detail {

// An integer, or a float that is neither NaN nor infinite.
bool presetNumber(const vntext::Value& v) {
  return v.Kind() == vntext::KindInt || (v.Kind() == vntext::KindFloat && std::isfinite(v.Float()));
}

// The limit is the largest finite 32-bit float, so 1e39 is refused here though `presetNumber`
// accepts it.
bool presetSingle(const vntext::Value& v) {
  return presetNumber(v) && std::fabs(v.AsFloat()) <= 3.4028234663852886e38;
}

// The length must match exactly: [1, 2, 3] is no Vec2.
bool presetVector(size_t n, const vntext::Value& v) {
  if (v.Kind() != vntext::KindList || v.List().size() != n) return false;
  for (const vntext::Value& e : v.List())
    if (!presetSingle(e)) return false;
  return true;
}

// A float with no fraction that lies in [-2^63, 2^63).
bool wholeFloat(double x) { return std::isfinite(x) && std::trunc(x) == x && x >= -0x1p63 && x < 0x1p63; }

bool presetValue(const schema::Registry& reg, const schema::FieldDescriptor& f, const vntext::Value& v) {
  switch (f.Kind) {
    case Kind::Bool:
      return v.Kind() == vntext::KindBool;
    case Kind::Int32:
    case Kind::Int64: {
      int64_t x;
      // The range test in `wholeFloat` has to come before the cast, which is undefined for a float
      // outside int64. So 3.0 passes as an integer and 3.5 does not, while 2147483648.0 passes for
      // Int64 but not for Int32.
      if (v.Kind() == vntext::KindInt) {
        x = v.Int();
      } else if (v.Kind() == vntext::KindFloat && wholeFloat(v.Float())) {
        x = int64_t(v.Float());
      } else {
        return false;
      }
      return f.Kind == Kind::Int64 || (x >= INT32_MIN && x <= INT32_MAX);
    }
    case Kind::Float32:
      return presetSingle(v);
    case Kind::Float64:
      return presetNumber(v);
    case Kind::Vec2:
      return presetVector(2, v);
    case Kind::Vec3:
      return presetVector(3, v);
    case Kind::Rect:
    case Kind::Vec4:
    case Kind::Quat:
      return presetVector(4, v);
    case Kind::Color:
      return v.Kind() == vntext::KindColor;
    case Kind::String:
      return v.Kind() == vntext::KindString;
    case Kind::Enum:
      // An enum may be given by name or by number, but either must belong to a declared value.
      if (v.Kind() == vntext::KindIdent) return f.EnumValueOf(v.Ident()).has_value();
      if (v.Kind() == vntext::KindInt) return f.EnumNameOf(v.Int()).has_value();
      return false;
    case Kind::AssetRef:
      return v.Kind() == vntext::KindAssetRef || v.Kind() == vntext::KindString;
    case Kind::NodeRef:
      return v.Kind() == vntext::KindNodeRef || v.Kind() == vntext::KindString;
    case Kind::List: {
      if (v.Kind() != vntext::KindList) return false;
      // Elements are judged by a descriptor of their own, so lists of lists or of structs recurse.
      // An empty list passes.
      const schema::FieldDescriptor elem = elemField(reg, f);
      for (const vntext::Value& e : v.List())
        if (!presetValue(reg, elem, e)) return false;
      return true;
    }
    case Kind::Struct: {
      if (v.Kind() != vntext::KindStruct) return false;
      const schema::TypeDescriptor* t = reg.ByID(f.Struct);
      // Only success or failure is passed on; the nested message is lost and the outer field is
      // reported as invalid.
      return t && presetFields(reg, *t, v.Obj()).has_value();
    }
    case Kind::Curve: {
      if (v.Kind() != vntext::KindStruct) return false;
      // Checks only that the first four entries of each key are numbers that fit a float. Members
      // and keys of another shape are skipped here and left to `ReadCurve` to judge.
      for (const vntext::Field& m : v.Obj()) {
        if (m.Name != "keys" || m.Value.Kind() != vntext::KindList) continue;
        for (const vntext::Value& k : m.Value.List()) {
          if (k.Kind() != vntext::KindList) continue;
          const auto& xs = k.List();
          for (size_t i = 0; i < xs.size() && i < 4; i++)
            if (!presetSingle(xs[i])) return false;
        }
      }
      return ReadCurve(v).has_value();
    }
    default:
      return false;
  }
}

}  // namespace preset_detail

errs::Status presetFields(const schema::Registry& reg, const schema::TypeDescriptor& d,
                          const vntext::FieldList& fields) {
  // Holds field ids, not names, so two names that resolve to one field also count as a duplicate.
  std::unordered_set<schema::FieldID> seen;
  for (const vntext::Field& fld : fields) {
    const schema::FieldDescriptor* f = d.Field(fld.Name);
    if (!f) return std::unexpected(errs::Plain("unknown preset field " + d.FullName + "." + fld.Name));
    if (!seen.insert(f->ID).second)
      return std::unexpected(errs::Plain("duplicate preset field " + d.FullName + "." + fld.Name));
    if (!preset_detail::presetValue(reg, *f, fld.Value))
      return std::unexpected(errs::Plain("invalid " + std::string(schema::String(f->Kind)) + " literal for " +
                                         d.FullName + "." + f->Name));
  }
  return {};
}

errs::Status ValidatePresetFields(const schema::Registry& reg, const schema::TypeDescriptor& d,
                                  const vntext::Node& obj) {
  if (!obj.Blocks.empty())
    return std::unexpected(errs::Plain("unexpected child block in preset component " + d.FullName));
  return presetFields(reg, d, obj.Fields);
}

}  // namespace vorn::scene::sceneio
