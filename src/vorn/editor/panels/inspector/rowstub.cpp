// Plain field rows for a package built without its full field editors (rows.hpp): each
// field of a component on a row of its own, numbers and flags editable, every other kind
// shown as text. The full rows replace all of this when present.
#if !__has_include("vorn/editor/panels/inspector/rows.hpp")

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

// Turns a component's schema fields into inspector rows and sends edits back to the inspected
// nodes. fields filters the descriptors, fieldIn reads the value the nodes share, and value draws
// the widget and changes that value in place. The Edit that value returns tells fieldIn whether to
// run a transaction through apply. Kinds with no widget here go through summary and appear as
// dimmed text.
struct RowState {};

void Panel::fields(SceneDocument* sd, const schema::TypeDescriptor& type) {
  // Without a registry the schema's flags and hints decide alone; with one, FieldVisible can still
  // hide a field for the inspected nodes.
  for (const auto& fd : type.Fields)
    if (fd.Flags.Has(schema::FlagEditor) && !fd.Hints.Hidden && !fd.Hints.Runtime &&
        (reg == nullptr || reg->FieldVisible(type.ID, nodes, fd)))
      fieldIn(sd, type, fd, nullptr);
}

void Panel::fieldIn(SceneDocument* sd, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field,
                    const std::pair<Rect, Rect>*) {
  auto common = sd->Props->Common(nodes, type.ID, field.ID);
  // Leaves before PushRawID, so the early return keeps the ID stack balanced.
  if (!common) return;
  auto& c = ui();
  // value() names its widget "value" for every field, so this scope is what keeps the rows' IDs
  // apart.
  c.PushRawID(field.ID);
  schema::Value v = common->first;
  float y0 = c.Cursor().Y;
  Edit e = value(sd, field, v, common->second, labelOf(&type, field), field.Hints.Tooltip,
                 field.Flags.Has(schema::FlagReadOnly));
  // Height is known only after drawing: a cursor that moved from 100 to 122 gives a row 22 high.
  Rect row{c.Cursor().X, y0, c.Cursor().W, c.Cursor().Y - y0};
  if (row.Contains(c.Mouse()) && !c.MouseInOverlay()) {
    hoverField = {type.ID, field.ID, true};
    if (c.MousePressed(1)) {
      menuField = hoverField;
      rightUsed = true;
      c.OpenPopup(fieldMenuID, c.Mouse());
    }
  }
  if (e.Changed || e.Began || e.Ended) {
    std::string label = i18n::Tr("editor.history.set", "Set {name}", {i18n::Str("name", labelOf(nullptr, field))});
    // The callback copies the IDs and the edited value, so it holds no reference to the
    // descriptors or to this function's locals.
    TypeID t = type.ID;
    FieldID fid = field.ID;
    apply(e.Changed, e.Began, e.Ended, label,
          [this, sd, t, fid, v](Transaction* tx) { return sd->Props->Set(tx, nodes, t, fid, v); });
  }
  c.PopID();
}

Edit Panel::value(SceneDocument* sd, const schema::FieldDescriptor& field, schema::Value& v, bool mixed,
                  std::string_view label, std::string_view tooltip, bool readOnly) {
  auto& c = ui();
  auto [lr, vr] = wd::FieldRects(c, label);
  (void)tooltip;
  UIID id = c.ID("value");
  wd::NumberOpts o;
  o.Mixed = mixed;
  Edit e;
  switch (field.Kind) {
    case schema::Kind::Float32:
    case schema::Kind::Float64: {
      o.Speed = field.Hints.Step > 0 ? field.Hints.Step : 0.1;
      o.Decimals = 3;
      double x = v.F;
      e = wd::DragNumber(c, id, x, vr.X, vr.Y, vr.W, vr.H, o);
      // Rounds to what a 32-bit field can hold, so an entered 0.1 is passed on as the nearest
      // float, not as the double.
      v.F = field.Kind == schema::Kind::Float32 ? double(float(x)) : x;
      break;
    }
    case schema::Kind::Int32:
    case schema::Kind::Int64: {
      int64_t x = v.I;
      e = wd::DragInt64(c, id, x, vr.X, vr.Y, vr.W, vr.H, o);
      v.I = x;
      break;
    }
    case schema::Kind::Bool:
      // State 2 is the mixed look. A click flips v itself, so a mixed selection whose v.I is 1 is
      // set to 0 on all nodes.
      if (triCheck(c, id, mixed ? 2 : int(v.I != 0), vr.X, vr.Y, vr.H, vr.H)) {
        v.I = v.I != 0 ? 0 : 1;
        // A click is a whole edit: begun, changed and ended in one step.
        e = {true, true, true};
      }
      break;
    default:
      c.Text(wd::fitLabel(c, summary(sd, field, v), vr.W), vr.X + 4, c.TextY(vr), c.Theme.TextDim);
  }
  // The widget was still drawn and may have altered v, but an empty Edit keeps fieldIn from
  // applying it.
  if (readOnly) return {};
  return e;
}

std::string Panel::summary(SceneDocument*, const schema::FieldDescriptor&, const schema::Value& v) {
  char buf[96];
  switch (v.Kind) {
    case schema::Kind::Bool: return v.I != 0 ? "true" : "false";
    case schema::Kind::Int32:
    case schema::Kind::Int64:
    case schema::Kind::Enum: return std::to_string(v.I);
    case schema::Kind::Float32:
    // %g keeps six significant digits, so 1234567 reads as 1.23457e+06.
    case schema::Kind::Float64: std::snprintf(buf, sizeof buf, "%g", v.F); return buf;
    case schema::Kind::Vec2: std::snprintf(buf, sizeof buf, "%g, %g", double(v.V.X), double(v.V.Y)); return buf;
    case schema::Kind::String: return v.S;
    default: return std::string(schema::String(v.Kind));
  }
}

bool Panel::copyTexture(SceneDocument*, const schema::TypeDescriptor&, const schema::FieldDescriptor&) { return false; }

std::pair<bool, errs::Status> Panel::pasteAsset(SceneDocument*, const schema::TypeDescriptor&,
                                                const schema::FieldDescriptor&) {
  return {false, {}};
}

errs::Status Panel::pasteImage(SceneDocument*, const schema::TypeDescriptor&, const schema::FieldDescriptor&) {
  return {};
}

}  // namespace vorn::editor::panels::inspector

#endif
