/*
 * Turns the text of a field tag into a ParsedTag, checks gizmo hints against a field's kind, and
 * looks up enum entries by value or by name. parseTag starts from the lowered declared name and
 * the default flags, then applies the comma-separated options in order, so a later option works on
 * what earlier ones left. The first bad option ends the parse with an error naming the type and
 * the field. Gizmo words are only stored by the parser; ValidGizmo judges them, because that needs
 * the field's kind, which a tag does not carry.
 */
#include "vorn/schema/field.hpp"

#include "vorn/core/strs/strs.hpp"

namespace vorn::schema {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

// The returned view points into the descriptor's own Enum entry, so it must not outlive that entry
// or a change to it.
std::optional<std::string_view> FieldDescriptor::EnumNameOf(int64_t v) const {
  for (const auto& e : Enum)
    if (e.Value == v) return e.Name;
  return std::nullopt;
}

std::optional<int64_t> FieldDescriptor::EnumValueOf(std::string_view name) const {
  for (const auto& e : Enum)
    if (e.Name == name) return e.Value;
  return std::nullopt;
}

errs::Status ValidGizmo(schema::Kind k, std::string_view gizmo, std::string_view space) {
  auto bad = [](std::string msg) { return std::unexpected(errs::New("schema.bad_field", std::move(msg))); };
  if (gizmo.empty()) {
    if (!space.empty()) return bad("gizmo space needs a gizmo");
    return {};
  }
  if (gizmo == "point" || gizmo == "vector") {
    if (k != Kind::Vec2) return bad("gizmo " + std::string(gizmo) + " needs a Vec2 field");
  } else if (gizmo == "radius") {
    if (k != Kind::Float32 && k != Kind::Float64) return bad("gizmo radius needs a float field");
  } else {
    return bad("unknown gizmo " + std::string(gizmo) + ", use vector, point or radius");
  }
  // Reached only with a known gizmo on a fitting kind, so a wrong kind is reported before a wrong
  // space.
  if (!space.empty() && space != "local" && space != "world")
    return bad("gizmo space must be local or world");
  return {};
}

namespace {
bool isCap(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

std::string lowerFirst(std::string_view declared) {
  std::string out(declared);
  size_t run = 0;
  while (run < out.size() && isCap(out[run])) ++run;
  // Without this return a name such as speed would reach run - 1 with run 0, which wraps to a huge
  // size_t and sends the loop past the end of the string.
  if (run == 0) return out;
  // A run that is the whole name, or a single capital, is lowered whole; otherwise the
  // run's last capital begins the next word and stays.
  size_t lowered = (run == out.size() || run == 1) ? run : run - 1;
  // For UVMin the run is 3 (U, V, M), so two letters are lowered and M stays. For TypeID the run
  // is 1, so only T is lowered and the later ID is untouched.
  for (size_t i = 0; i < lowered; ++i) out[i] = strs::LowerASCII(out[i]);
  return out;
}

namespace {

std::vector<std::string> splitList(std::string_view v) { return strs::Split(v, "|"); }

}  // namespace

errs::Result<ParsedTag> parseTag(std::string_view typeName, std::string_view declared,
                                 std::string_view tag) {
  ParsedTag t;
  t.Name = lowerFirst(declared);
  t.Flags = FlagsDefault;
  if (tag.empty()) return t;
  // Only a tag that is exactly "-" skips the field; with anything after it, the dash is taken as
  // the name.
  if (tag == "-") {
    t.Skip = true;
    return t;
  }
  auto fail = [&](std::string msg) {
    return std::unexpected(errs::New("schema.bad_field", std::move(msg), F("type", std::string(typeName)),
                                     F("field", std::string(declared))));
  };
  std::vector<std::string> parts = strs::Split(tag, ",");
  if (!parts[0].empty()) t.Name = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty()) continue;
    // Only the first '=' splits, so doc=a=b gives the value "a=b". Without one, eq is npos and
    // substr(0, eq) takes the whole part as the key. A value cannot hold a comma, since the tag
    // was already cut there.
    size_t eq = part.find('=');
    bool hasValue = eq != std::string_view::npos;
    std::string_view key = part.substr(0, eq);
    std::string value(hasValue ? part.substr(eq + 1) : std::string_view());
    if (key == "min" || key == "max") {
      if (!hasValue) return fail("option " + std::string(key) + " needs a value");
      auto f = strs::ParseFloat(value);
      if (!f) return fail("option " + std::string(key) + " is not a number");
      if (key == "min") {
        t.Min = *f;
        t.HasMin = true;
      } else {
        t.Max = *f;
        t.HasMax = true;
      }
    } else if (key == "step") {
      // A missing value is an empty string here, which ParseFloat refuses, so a bare step gets the
      // not-a-number message.
      auto f = strs::ParseFloat(value);
      if (!f) return fail("option step is not a number");
      t.Hints.Step = *f;
    } else if (key == "unit") {
      t.Hints.Unit = value;
    } else if (key == "asset") {
      t.AssetKind = value;
    } else if (key == "flags") {
      t.Hints.Flags = splitList(value);
    } else if (key == "gizmo") {
      t.Hints.Gizmo = value;
    } else if (key == "gizmospace") {
      t.Hints.GizmoSpace = value;
    } else if (key == "former") {
      // Appends, unlike flags above, which replaces its list, so repeated former options add up in
      // tag order.
      for (auto& n : splitList(value)) t.Former.push_back(std::move(n));
    } else if (key == "hidden") {
      t.Hints.Hidden = true;
    } else if (key == "minmax") {
      t.Hints.MinMaxPair = true;
    } else if (key == "display") {
      t.Hints.DisplayName = value;
    } else if (key == "tip") {
      t.Hints.Tooltip = value;
    } else if (key == "doc") {
      t.Doc = value;
    } else if (key == "category") {
      t.Hints.Category = value;
    } else if (key == "readonly") {
      t.Flags |= FlagReadOnly;
    } else if (key == "noeditor") {
      t.Flags &= ~FlagEditor;
    } else if (key == "noscript") {
      t.Flags &= ~FlagScript;
    } else if (key == "omitempty") {
      t.Flags |= FlagOmitEmpty;
    } else if (key == "transient") {
      // Clears one bit and sets another: the default 0x013 becomes 0x01A.
      t.Flags &= ~FlagSerialized;
      t.Flags |= FlagTransient;
    } else if (key == "replicated") {
      t.Flags |= FlagReplicated;
    } else {
      return fail("unknown tag option " + std::string(key));
    }
  }
  // Runs after the loop so that the order of tip and doc does not matter; an empty tip= also falls
  // back to the documentation.
  if (t.Hints.Tooltip.empty()) t.Hints.Tooltip = t.Doc;
  return t;
}

}  // namespace vorn::schema
