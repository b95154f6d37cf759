// The texts of the play changes and applying the ticked ones to a document.
#include <span>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/playdiff/playdiff.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::playdiff {

namespace strs = vorn::core::strs;

// The float, vector and transform texts all take their digits from here, so a change to the digit
// count shows in them together. Integers and enums go through std::to_string in Value instead and
// keep every digit.
std::string Num(double v) { return strs::FormatG(v, 5); }

std::string Vec2(double a, double b) { return Num(a) + ", " + Num(b); }

std::string Vec3(double a, double b, double c) { return Num(a) + ", " + Num(b) + ", " + Num(c); }

namespace {

// Indexed by easing value minus one, because value 0 stands for a curve made of keys and has no
// name. Value 1 gives "linear" and value 15 gives "outBack". The order must follow the Easing
// enum, or Value shows wrong names.
constexpr std::string_view kEasings[] = {
    "linear",  "inQuad",    "outQuad",    "inOutQuad",    "inCubic",  "outCubic",  "inOutCubic", "inSine",
    "outSine", "inOutSine", "inExpo",     "outExpo",      "inOutExpo", "inBack",   "outBack",    "inOutBack",
    "inElastic", "outElastic", "inOutElastic", "inBounce", "outBounce", "inOutBounce"};

std::string join4(double a, double b, double c, double d) { return Num(a) + ", " + Num(b) + ", " + Num(c) + ", " + Num(d); }

// A zero id means that nothing is referenced, so it becomes a translated word instead of a row of
// zeros.
std::string idText(const vorn::core::ids::NodeID& id) {
  return id.IsZero() ? i18n::Tr("editor.playdiff.none", "None") : id.String();
}
std::string idText(const vorn::core::ids::AssetID& id) {
  return id.IsZero() ? i18n::Tr("editor.playdiff.none", "None") : id.String();
}

// Adds no degree sign: Value appends one to a quaternion field, while the 3D transform text shows
// the bare angles.
std::string eulerText(vorn::core::mathx::Quat q) {
  const auto e = props::EulerDeg(q);
  return Vec3(e.X, e.Y, e.Z);
}

}  // namespace

std::string Value(const schema::Value& v) {
  using K = schema::Kind;
  // The kind decides which member holds the value: booleans, integers and enums share I, both
  // float widths share F, and the other kinds shown here have a member of their own.
  switch (v.Kind) {
    case K::Bool: return v.I != 0 ? "true" : "false";
    case K::Int32:
    case K::Int64:
    case K::Enum: return std::to_string(v.I);
    case K::Float32:
    case K::Float64: return Num(v.F);
    case K::Vec2: return Vec2(v.V.X, v.V.Y);
    case K::Vec3: return Vec3(v.V3.X, v.V3.Y, v.V3.Z);
    case K::Vec4: return join4(v.V4.X, v.V4.Y, v.V4.Z, v.V4.W);
    // As the inspector shows and takes a colour: its hex form, not the linear floats.
    case K::Color: return ui::widgets::HexColor(v.C);
    case K::Rect: return join4(v.R.X, v.R.Y, v.R.W, v.R.H);
    case K::Quat: return eulerText(v.Q) + "\u00b0";
    // Quoting escapes line breaks and quotes, so a string with several lines still fits one line
    // of the dialog.
    case K::String: return strs::Quote(v.S);
    case K::AssetRef: return idText(v.Asset);
    case K::NodeRef: return idText(v.Node);
    // Just the item count, so a list of three reads "[3]" whatever it holds, and two lists of
    // equal length read the same.
    case K::List: return "[" + std::to_string(v.Items().size()) + "]";
    case K::Curve: {
      const auto ease = uint8_t(v.Cv.Ease);
      if (ease == 0)
        return i18n::Tr("editor.playdiff.keys_keys", "{keys} keys",
                        {i18n::Str("keys", std::to_string(v.Cv.Keys.size()))});
      // The bound includes the size because the index is one lower: value 22 reads the last entry,
      // and 23 falls through to "none".
      if (ease <= std::size(kEasings)) return std::string(kEasings[ease - 1]);
      return "none";
    }
    // Kinds without a text of their own, such as Struct, end up here.
    default: return "\u2026";
  }
}

// Kind picks the pair of members to read. The transform kinds never look at Before and After, and
// a field change never looks at the transforms.
std::string Change::Text(bool after) const {
  if (Kind == KindTransform2D) {
    const scene::Transform2D& t = after ? T2After : T2Before;
    // Degrees in 32-bit floats, as the inspector shows them.
    const float deg = t.Rotation * 180.0f / 3.1415927f;
    return i18n::Tr("editor.playdiff.pos_position_rot_rotation_scale", "pos {position}  rot {rotation}\u00b0  scale {scale}",
                    {i18n::Str("position", Vec2(t.Position.X, t.Position.Y)), i18n::Str("rotation", Num(deg)),
                     i18n::Str("scale", Vec2(t.Scale.X, t.Scale.Y))});
  }
  if (Kind == KindTransform3D) {
    const scene::Transform3D& t = after ? T3After : T3Before;
    return i18n::Tr("editor.playdiff.pos_position_rot_rotation_scale_2", "pos {position}  rot {rotation}  scale {scale}",
                    {i18n::Str("position", Vec3(t.Position.X, t.Position.Y, t.Position.Z)),
                     i18n::Str("rotation", eulerText(t.Rotation)),
                     i18n::Str("scale", Vec3(t.Scale.X, t.Scale.Y, t.Scale.Z))});
  }
  return Value(after ? After : Before);
}

// Changes are written in list order, so of two ticked changes to the same field the later one
// wins.
vorn::core::errs::Result<int64_t> Apply(document::SceneDocument& doc, const std::vector<Change>& changes) {
  if (doc.Props == nullptr) return std::unexpected(vorn::core::errs::New("editor.document", "scene is not open"));
  // Nested into an open transaction, this is one savepoint: a failure undoes this step
  // alone and leaves the user's gesture open.
  auto tx = doc.History.Begin(i18n::Tr("editor.history.apply_play_changes", "Apply Play Changes"));
  int64_t applied = 0;
  for (const Change& c : changes) {
    if (!c.Checked) continue;
    // The property calls take a list of nodes; each change addresses exactly one.
    const NodeID ids[] = {c.Node};
    vorn::core::errs::Status st;
    switch (c.Kind) {
      case KindTransform2D:
        // Replaces the whole transform, so position, rotation and scale are all taken from the
        // after side, even where just one of them differs.
        st = doc.Props->EditTransform(tx.get(), ids, [&](scene::Transform2D& t) { t = c.T2After; });
        break;
      case KindTransform3D:
        st = doc.Props->EditTransform3D(tx.get(), ids, [&](scene::Transform3D& t) { t = c.T3After; });
        break;
      default:
        st = doc.Props->Set(tx.get(), ids, c.Type, c.Field, c.After);
        break;
    }
    // Changes already written in this loop belong to the same transaction, so aborting takes them
    // back too.
    if (!st) {
      tx->Abort();
      return std::unexpected(st.error());
    }
    // Counts ticked changes that were accepted, including those whose value the document already
    // held.
    ++applied;
  }
  // With nothing ticked there is nothing to keep, and aborting leaves no empty step in the undo
  // history.
  if (applied == 0) {
    tx->Abort();
    return 0;
  }
  tx->Commit();
  return applied;
}

}  // namespace vorn::editor::core::playdiff
