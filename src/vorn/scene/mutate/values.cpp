// Value literals against field kinds: the shape check, reading with node and asset
// references resolved, lanes, and the checks a value passes before it is stored.
#include <charconv>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
using errs::F;
using schema::Kind;

namespace mutate_values {

bool number(const vt::Value& v) { return v.Kind() == vt::KindInt || v.Kind() == vt::KindFloat; }

// The length has to match exactly, so [1, 2, 3] is refused for a Vec2 and not cut short.
bool numbers(const vt::Value& v, size_t n) {
  if (v.Kind() != vt::KindList || v.List().size() != n) return false;
  for (const vt::Value& x : v.List())
    if (!number(x)) return false;
  return true;
}

// The element descriptor of a list field.
schema::FieldDescriptor elemOf(const schema::FieldDescriptor& f) {
  // Copies what reading an element needs, such as its type, enum and registry. The list's Min and
  // Max are not carried over to the element.
  schema::FieldDescriptor e;
  e.Name = f.Name;
  e.Kind = f.Elem;
  e.Struct = f.Struct;
  e.Enum = f.Enum;
  e.EnumName = f.EnumName;
  e.AssetKind = f.AssetKind;
  e.Component = f.Component;
  // The list's own flags are left behind. validate tests them on the list field before check goes
  // through the elements.
  e.Flags = schema::FlagSerialized;
  e.reg = f.reg;
  e.nested = f.nested;
  return e;
}

// Whether the text value fits the kind, and the hint named when it does not.
bool accepts(Kind k, const vt::Value& v, std::string_view& hint) {
  // The hint is set whether or not the value fits, so callers may use it only after a false
  // result. Kinds without a case are let through with an empty hint and left to ReadValue.
  switch (k) {
    case Kind::Bool: hint = "true or false"; return v.Kind() == vt::KindBool;
    case Kind::Int32:
    case Kind::Int64:
      hint = "a whole number";
      // A float without a fraction passes, so 3.0 is taken and 3.5 is not. The finite test is
      // needed because trunc leaves infinity unchanged and the comparison would hold.
      return v.Kind() == vt::KindInt || (v.Kind() == vt::KindFloat && std::isfinite(v.Float()) &&
                                         std::trunc(v.Float()) == v.Float());
    case Kind::Float32:
    case Kind::Float64: hint = "a number"; return number(v);
    case Kind::Vec2: hint = "[x, y]"; return numbers(v, 2);
    case Kind::Vec3: hint = "[x, y, z]"; return numbers(v, 3);
    case Kind::Vec4:
    case Kind::Quat: hint = "[x, y, z, w]"; return numbers(v, 4);
    case Kind::Rect: hint = "[x, y, w, h]"; return numbers(v, 4);
    case Kind::Color: hint = "a colour like #rrggbbaa"; return v.Kind() == vt::KindColor;
    case Kind::String: hint = "a quoted string"; return v.Kind() == vt::KindString;
    case Kind::Enum: hint = "an enum name"; return v.Kind() == vt::KindIdent || v.Kind() == vt::KindInt;
    case Kind::AssetRef:
      hint = "asset(\"<id>\") or a project path";
      return v.Kind() == vt::KindAssetRef || v.Kind() == vt::KindString;
    case Kind::NodeRef:
      hint = "node(\"<id>\"), \"#<id>\" or a node path like \"Root/Player\"";
      return v.Kind() == vt::KindNodeRef || v.Kind() == vt::KindString;
    case Kind::List: hint = "a list [ … ]"; return v.Kind() == vt::KindList;
    case Kind::Curve: hint = "{ ease=… keys=[…] }"; return v.Kind() == vt::KindStruct;
    default: hint = {}; return true;
  }
}

// Tests the value and, for a list, each item, so that the message shows the item at fault. The
// outer test comes first since List() is only read once the value is known to be a list.
errs::Status shape(const schema::FieldDescriptor& f, const vt::Value& v) {
  std::string_view hint;
  if (!accepts(f.Kind, v, hint))
    return std::unexpected(errs::New("editor.props", f.Name + " takes " + std::string(hint), F("value", mutate::FormatValue(v))));
  if (f.Kind == Kind::List) {
    const schema::FieldDescriptor e = elemOf(f);
    for (const vt::Value& item : v.List())
      if (!accepts(e.Kind, item, hint))
        return std::unexpected(
            errs::New("editor.props", f.Name + " takes " + std::string(hint), F("value", mutate::FormatValue(item))));
  }
  return {};
}

// Returns a pointer into v, valid only while v lives, or null when the kind has no such part. The
// letter depends on the kind: w is the fourth number of a Vec4 but the width of a Rect.
float* laneOf(schema::Value& v, std::string_view lane) {
  if (lane.size() != 1) return nullptr;
  const char c = lane[0];
  switch (v.Kind) {
    case Kind::Vec2: return c == 'x' ? &v.V.X : c == 'y' ? &v.V.Y : nullptr;
    case Kind::Vec3: return c == 'x' ? &v.V3.X : c == 'y' ? &v.V3.Y : c == 'z' ? &v.V3.Z : nullptr;
    case Kind::Vec4: return c == 'x' ? &v.V4.X : c == 'y' ? &v.V4.Y : c == 'z' ? &v.V4.Z : c == 'w' ? &v.V4.W : nullptr;
    case Kind::Quat: return c == 'x' ? &v.Q.X : c == 'y' ? &v.Q.Y : c == 'z' ? &v.Q.Z : c == 'w' ? &v.Q.W : nullptr;
    case Kind::Color: return c == 'r' ? &v.C.R : c == 'g' ? &v.C.G : c == 'b' ? &v.C.B : c == 'a' ? &v.C.A : nullptr;
    case Kind::Rect: return c == 'x' ? &v.R.X : c == 'y' ? &v.R.Y : c == 'w' ? &v.R.W : c == 'h' ? &v.R.H : nullptr;
    default: return nullptr;
  }
}

}  // namespace mutate_values

std::optional<float> Lane(const schema::Value& v, std::string_view lane) {
  // laneOf needs a value it could change, so the read works on a copy.
  schema::Value copy = v;
  if (float* p = mutate_values::laneOf(copy, lane)) return *p;
  return std::nullopt;
}

// Changes one part of a copy; cur stays as it was, also when the input is refused.
errs::Result<schema::Value> SetLane(std::string_view lane, const schema::Value& cur, const vt::Value& given) {
  schema::Value out = cur;
  float* p = mutate_values::laneOf(out, lane);
  if (!p) return std::unexpected(errs::New("editor.props", "the value has no part " + std::string(lane)));
  auto refuse = [&] { return std::unexpected(errs::New("editor.props", "a part takes a number", F("part", std::string(lane)))); };
  if (!mutate_values::number(given)) return refuse();
  // Going through text treats whole numbers and floats alike and lets from_chars judge the range:
  // 1e39 is too large for a float and is refused, not turned into infinity.
  const std::string text = mutate::FormatValue(given);
  float f = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(f)) return refuse();
  *p = f;
  return out;
}

// Turns a literal into a typed value. References are resolved first, then the shape is checked,
// then ReadValue converts; the order lets a bare word stand for a node although the shape check
// takes no identifiers there.
errs::Result<schema::Value> Document::read(const schema::FieldDescriptor& f, const vt::Value& v) const {
  vt::Value given = v;
  if (f.Kind == Kind::NodeRef && (v.Kind() == vt::KindString || v.Kind() == vt::KindIdent)) {
    const std::string text(v.Kind() == vt::KindString ? v.Str() : v.Ident());
    // An empty text or the word none means no node. This comes before the path lookup, so a path
    // that consists only of none never reaches it.
    if (text.empty() || text == "none") return sceneio::ReadValue(*reg_, f, vt::NodeRef(ids::NodeID{}));
    // Only a bare id of 32 characters is taken directly. Other forms, such as "#<id>", go on to
    // the path lookup.
    if (auto id = ids::ParseNodeID(text); text.size() == 32 && id) {
      given = vt::NodeRef(*id);
    } else {
      // A document without a scene can still take node ids, but it has nothing to look a path up
      // in.
      if (!Scene) return std::unexpected(errs::New("scene.dead_node", "no node at this path", F("node", text)));
      auto h = Node(text);
      if (!h) return std::unexpected(h.error());
      given = vt::NodeRef(Scene->ID(*h));
    }
  }
  if (auto ok = mutate_values::shape(f, given); !ok) return std::unexpected(ok.error());
  auto r = sceneio::ReadValue(*reg_, f, given);
  // The path lookup is a second attempt, made only after ReadValue has refused the text. It needs
  // a Lookup in the environment; without one the first error is returned.
  if (!r && f.Kind == Kind::AssetRef && env_.Lookup && !given.Str().empty()) {
    const std::string path(given.Str());
    if (auto id = env_.Lookup(path)) return sceneio::ReadValue(*reg_, f, vt::AssetRef(*id));
    return std::unexpected(errs::New("asset.not_found", "no asset at this path", F("path", path)));
  }
  return r;
}

std::string Document::Text(const schema::FieldDescriptor& f, const schema::Value& v) const {
  return mutate::FormatValue(sceneio::WriteValue(*reg_, f, v));
}

errs::Status Document::validate(const schema::FieldDescriptor& f, std::string_view path, bool live,
                                const schema::Value& v) const {
  // Read-only is refused even for a live change. The live flag lifts only the demand that the
  // field be saved, and a transient field counts as not saved even if it is serialized.
  if (f.Flags.Has(schema::FlagReadOnly))
    return std::unexpected(errs::New("editor.props", std::string(path) + " is read-only"));
  const bool saved = f.Flags.Has(schema::FlagSerialized) && !f.Flags.Has(schema::FlagTransient);
  if (live || saved) return check(f, path, v);
  return std::unexpected(errs::New("editor.props", std::string(path) + " is not saved with the scene"));
}

errs::Status Document::check(const schema::FieldDescriptor& f, std::string_view path, const schema::Value& v) const {
  double n = 0;
  switch (v.Kind) {
    case Kind::Int32:
    case Kind::Int64: n = double(v.I); break;
    case Kind::Float32:
    case Kind::Float64:
      n = v.F;
      // Must come before the limits: NaN compares false with both and would otherwise pass them.
      if (!std::isfinite(n)) return std::unexpected(errs::New("editor.props", std::string(path) + " must be a finite number"));
      break;
    case Kind::AssetRef:
      // An empty reference is accepted. When the environment has no Assets function, existence is
      // not checked at all.
      if (v.Asset != ids::AssetID{} && env_.Assets && !env_.Assets(v.Asset))
        return std::unexpected(errs::New("asset.not_found",
                                         std::string(path) + " references an asset that is not in the project",
                                         F("asset", v.Asset.String())));
      return {};
    case Kind::List: {
      const schema::FieldDescriptor e = mutate_values::elemOf(f);
      size_t i = 0;
      for (const schema::Value& item : v.Items()) {
        // The index is added to the path, so a bad third item of "items" is reported as
        // "items[2]". The first bad item ends the check.
        if (auto ok = check(e, std::string(path) + "[" + std::to_string(i) + "]", item); !ok) return ok;
        ++i;
      }
      return {};
    }
    // Vectors, colours, strings and the other kinds have no range test here.
    default: return {};
  }
  // Both limits are inclusive: with a minimum of 0, the value 0 passes.
  if (f.HasMin && n < f.Min)
    return std::unexpected(errs::New("editor.props", std::string(path) + " must be at least " + core::strs::FormatFloat(f.Min),
                                     F("value", n)));
  if (f.HasMax && n > f.Max)
    return std::unexpected(errs::New("editor.props", std::string(path) + " must be at most " + core::strs::FormatFloat(f.Max),
                                     F("value", n)));
  return {};
}

errs::Result<schema::Value> Document::next(const schema::FieldDescriptor& f, std::string_view lane, int64_t index,
                                           std::string_view path, const schema::Value& cur, const vt::Value& given) const {
  // A lane takes precedence over an index, and a negative index means the whole value is replaced.
  if (!lane.empty()) return SetLane(lane, cur, given);
  if (index < 0) return read(f, given);
  const int64_t len = f.Kind == Kind::List ? int64_t(cur.Items().size()) : 0;
  if (f.Kind == Kind::List && index < len) {
    auto item = read(mutate_values::elemOf(f), given);
    if (!item) return item;
    // The list is held by a shared pointer, so a new vector is made. Writing into the old one
    // would also change cur, which callers may still need as the former value.
    auto list = std::make_shared<std::vector<schema::Value>>(cur.Items().begin(), cur.Items().end());
    (*list)[size_t(index)] = std::move(*item);
    schema::Value out = cur;
    out.List = std::move(list);
    return out;
  }
  // An index equal to the length is refused and does not append: a list of three takes 0 to 2. For
  // a field that is no list, len is 0 and every index ends here.
  return std::unexpected(errs::New("editor.props", "index out of range", F("path", std::string(path)), F("len", len)));
}

errs::Result<schema::Value> Document::TypedLiteral(Kind kind, std::string_view literal) {
  auto v = ParseValue(literal);
  if (!v) return std::unexpected(v.error());
  if (kind == Kind::Int32) {
    // Literals that are not numbers count as 0 to get past the range test; the shape check in read
    // then refuses them. NaN passes this comparison too and is stopped there.
    const double n = v->Kind() == vt::KindInt ? double(v->Int()) : v->Kind() == vt::KindFloat ? v->Float() : 0;
    if (n < -2147483648.0 || n > 2147483647.0) return std::unexpected(errs::Plain("integer outside int32 range"));
  }
  schema::FieldDescriptor f;
  f.Kind = kind;
  f.Flags = schema::FlagSerialized;
  f.reg = reg_;
  return read(f, *v);
}

// Calls fn for each field in the order of the block and stops at the first error, so fn may
// already have run for earlier fields. A null block counts as one without fields.
errs::Status Document::values(const schema::TypeDescriptor& t, const vt::Node* block,
                              const std::function<errs::Status(const schema::FieldDescriptor&, const schema::Value&)>& fn) const {
  if (!block) return {};
  for (const vt::Field& bf : block->Fields) {
    const schema::FieldDescriptor* f = t.Field(bf.Name);
    if (!f) {
      // Tried only when the exact name is unknown. Fields are taken in order, each by its current
      // name and then its former names, ignoring ASCII case. A former name of an earlier field
      // thus wins over a current name of a later one that differs in case.
      for (const schema::FieldDescriptor& c : t.Fields) {
        if (vorn::core::strs::EqualFoldASCII(c.Name, bf.Name)) {
          f = &c;
          break;
        }
        for (const std::string& old : c.Former)
          if (vorn::core::strs::EqualFoldASCII(old, bf.Name)) f = &c;
        if (f) break;
      }
    }
    if (!f) return std::unexpected(errs::New("editor.props", t.FullName + " has no field " + bf.Name));
    auto v = read(*f, bf.Value);
    if (!v) return std::unexpected(v.error());
    if (auto ok = fn(*f, *v); !ok) return ok;
  }
  return {};
}

}  // namespace vorn::scene::mutate
