// List and nested-structure fields as foldable blocks of element rows, the empty value of
// a field's kind, and the one-line summary of any value.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace {

namespace rowui = ui::widgets;
using schema::Kind;
using schema::Value;

// One press of + or - is a complete edit by itself, so it sets all three flags at once; listValue
// then merges it with the element rows' results through Or.
constexpr RowEdit kListOneShot{true, true, true};

// A list element's descriptor: what the list field says about its elements.
schema::FieldDescriptor rowElementOf(const schema::FieldDescriptor& f) {
  // Kind is taken from Elem, while the enum options, limits, flags and hints are copied so that
  // they hold for the elements too. The list's ID and default are not carried over.
  schema::FieldDescriptor e;
  e.Name = f.Name;
  e.Struct = f.Struct;
  e.Enum = f.Enum;
  e.EnumName = f.EnumName;
  e.AssetKind = f.AssetKind;
  e.Component = f.Component;
  e.Flags = f.Flags;
  e.Min = f.Min;
  e.Max = f.Max;
  e.HasMin = f.HasMin;
  e.HasMax = f.HasMax;
  e.Hints = f.Hints;
  e.Kind = f.Elem;
  return e;
}

std::string rowNumber(double x) { return rowui::FormatNumber(x, rowui::NumberOpts{}); }

// The comma is added only once out holds text, so three numbers give two commas, while the suffix
// follows each number.
std::string rowJoined(std::initializer_list<float> xs, std::string_view suffix) {
  std::string out;
  for (float x : xs) {
    if (!out.empty()) out += ", ";
    out += rowNumber(x);
    out += suffix;
  }
  return out;
}

// A missing registry and an unknown id both end as null, so callers need a single check.
const schema::TypeDescriptor* rowStructType(const schema::Registry* reg, uint64_t id) {
  return reg == nullptr ? nullptr : reg->ByID(id);
}

// Shifts the left edge and narrows the width by the same amount, so the right edge stays put: X
// 10, W 200 and by 12 give X 22, W 188, both ending at 210. A negative amount undoes it, and
// callers must pair the two.
void rowIndent(ui::core::Cursor& k, float by) {
  k.X += by;
  k.W -= by;
}

}  // namespace

// Recurses through struct fields and stops at a list field, which starts empty. Kinds without a
// case of their own get a value with nothing but the kind set.
Value zeroValue(const schema::Registry* reg, const schema::FieldDescriptor& f) {
  switch (f.Kind) {
    case Kind::Color:
      return Value{.Kind = Kind::Color, .C = {1, 1, 1, 1}};
    case Kind::Enum:
      // The first declared option is used because 0 need not be among the options; 0 remains for
      // an enum without any.
      return Value{.Kind = Kind::Enum, .I = f.Enum.empty() ? 0 : f.Enum.front().Value};
    case Kind::List:
      return Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>()};
    case Kind::Quat:
      // The identity rotation, since four zeros are not a valid rotation.
      return Value{.Kind = Kind::Quat, .Q = {0, 0, 0, 1}};
    case Kind::Curve: {
      using namespace vorn::core::curve;
      return Value{.Kind = Kind::Curve,
                   .Cv = Keyed({Key{0, 0, 0, 0, Interp{}, Tangent(1)}, Key{1, 1, 0, 0, Interp{}, Tangent(1)}})};
    }
    case Kind::Struct: {
      Value v{.Kind = Kind::Struct};
      const schema::TypeDescriptor* t = rowStructType(reg, f.Struct);
      // An unknown struct type leaves Obj null, so users of the value must test Obj before reading
      // fields.
      if (t == nullptr) return v;
      auto obj = std::make_shared<schema::Object>();
      obj->Type = t->ID;
      // One value per descriptor, in the type's order; structValue pairs values and descriptors by
      // index and relies on this.
      for (const auto& inner : t->Fields) obj->Fields.push_back(zeroValue(reg, inner));
      v.Obj = std::move(obj);
      return v;
    }
    default:
      return Value{.Kind = f.Kind};
  }
}

// The fold state is kept per id and stored as "collapsed", so a header not seen before starts
// open. A press flips it before it is read, so the chevron and the returned state already match
// the click in the same frame.
bool RowState::foldHeader(RowID id, std::string_view text, float x, float y, float w, float h) {
  ui::core::Context& c = *d.UI;
  if (c.Pressed(id, {x, y, w, h})) collapsed[id] = !collapsed[id];
  const bool open = !collapsed[id];
  const float ind = c.Theme.Indent;
  rowui::Chevron(c, open, {x, y, ind, h}, c.Theme.TextDim);
  c.Text(text, x + ind, y + (h - c.LineHeight()) / 2, c.Theme.TextDim);
  return open;
}

// Draws the header, then the buttons, then the element rows, and puts a new list into v when
// something changed. The old vector is never edited in place.
RowEdit RowState::listValue(RowDoc* doc, const schema::FieldDescriptor& f, Value& v, bool mixed,
                            std::string_view label, bool readOnly) {
  ui::core::Context& c = *d.UI;
  ui::core::Cursor& k = c.Cursor();
  const RowID id = c.ID("list");
  const float rh = k.RowH;
  const float x = k.X, y = k.Y, wd = k.W;
  // The cursor moves past the header first so that the elements land below it; x, y and wd keep
  // the header's own place.
  k.Y += rh + k.Space;
  const size_t n = v.Items().size();
  std::string text(label);
  text += mixed ? " " + c.Theme.Mixed : " [" + std::to_string(n) + "]";
  const bool buttons = !readOnly && !mixed;
  // The press area stops short of the buttons, so clicking them does not fold the list. With wd
  // 200 and rh 20 it is 156 wide, + spans 158 to 178 and - spans 180 to 200.
  const bool open = foldHeader(id, text, x, y, buttons ? wd - 2 * rh - 4 : wd, rh);
  RowEdit out;
  if (buttons) {
    if (rowui::ButtonRect(c, ui::core::IDSeq(id, 1), "+", {x + wd - 2 * rh - 2, y, rh, rh})) {
      // Items are copied into a new vector, so another holder of the old list keeps its contents.
      auto items = std::make_shared<std::vector<Value>>(v.Items().begin(), v.Items().end());
      items->push_back(zeroValue(registryFor(doc), rowElementOf(f)));
      v = Value{.Kind = Kind::List, .List = std::move(items)};
      out = kListOneShot;
    }
    // The button is tested first so that it is drawn for an empty list too; the empty check then
    // guards end() - 1.
    if (rowui::ButtonRect(c, ui::core::IDSeq(id, 2), "-", {x + wd - rh, y, rh, rh}) && !v.Items().empty()) {
      auto items = std::make_shared<std::vector<Value>>(v.Items().begin(), v.Items().end() - 1);
      v = Value{.Kind = Kind::List, .List = std::move(items)};
      out = kListOneShot;
    }
  }
  // Mixed lists stop at the header, as there is no single set of elements to show. A button press
  // made while folded is still returned.
  if (!open || mixed) return out;
  rowIndent(k, c.Theme.Indent);
  const schema::FieldDescriptor elem = rowElementOf(f);
  // Taken after the buttons ran, so an added element gets its row in this same frame.
  std::vector<Value> items(v.Items().begin(), v.Items().end());
  bool changed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    // The index goes into the id scope to keep equal widgets of different rows apart, so a nested
    // fold state belongs to a position and not to an element.
    c.PushRawID(ui::core::IDSeq(c.ID(""), int64_t(i)));
    const RowEdit e = value(doc, elem, items[i], false, std::to_string(i), "", readOnly);
    c.PopID();
    changed = changed || e.Changed;
    out = out.Or(e);
  }
  rowIndent(k, -c.Theme.Indent);
  if (changed) v = Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>(std::move(items))};
  return out;
}

RowEdit RowState::structValue(RowDoc* doc, const schema::FieldDescriptor& f, Value& v, bool mixed,
                              std::string_view label, bool readOnly) {
  const schema::Registry* reg = registryFor(doc);
  const schema::TypeDescriptor* t = rowStructType(reg, f.Struct);
  // Leaves before the cursor moves, so an unknown type takes up no space.
  if (t == nullptr) return {};
  ui::core::Context& c = *d.UI;
  ui::core::Cursor& k = c.Cursor();
  const RowID id = c.ID("struct");
  const float x = k.X, y = k.Y, wd = k.W, rh = k.RowH;
  k.Y += rh + k.Space;
  std::string text(label);
  if (mixed) text += " " + c.Theme.Mixed;
  if (!foldHeader(id, text, x, y, wd, rh) || mixed) return {};
  // An object that is missing or has another number of fields is replaced by zero values, which
  // keeps the index into obj->Fields below in range.
  if (!v.Obj || v.Obj->Fields.size() != t->Fields.size()) v = zeroValue(reg, f);
  // Rows edit a copy, which replaces v.Obj only when a row reports a change.
  auto obj = std::make_shared<schema::Object>(*v.Obj);
  rowIndent(k, c.Theme.Indent);
  RowEdit out;
  for (size_t i = 0; i < t->Fields.size(); ++i) {
    const schema::FieldDescriptor& inner = t->Fields[i];
    // Skipped fields still use up their index, so i keeps matching descriptor and value.
    if (!inner.Flags.Has(schema::FlagEditor) || inner.Hints.Hidden) continue;
    c.PushRawID(ui::core::IDSeq(c.ID(""), int64_t(i)));
    const RowEdit e = value(doc, inner, obj->Fields[i], false, labelOf(nullptr, inner), inner.Hints.Tooltip,
                            readOnly || inner.Flags.Has(schema::FlagReadOnly));
    c.PopID();
    out = out.Or(e);
  }
  rowIndent(k, -c.Theme.Indent);
  if (out.Changed) v.Obj = std::move(obj);
  return out;
}

std::string RowState::summary(RowDoc* doc, const schema::FieldDescriptor& f, bool mixed, const Value& v) const {
  if (mixed) return d.UI != nullptr ? d.UI->Theme.Mixed : std::string("—");
  switch (v.Kind) {
    case Kind::Bool:
      return v.I != 0 ? "true" : "false";
    case Kind::Int32:
    case Kind::Int64:
      return std::to_string(v.I);
    case Kind::Float32:
    case Kind::Float64:
      return rowNumber(v.F);
    case Kind::Vec2:
      return rowJoined({v.V.X, v.V.Y}, "");
    case Kind::Vec3:
      return rowJoined({v.V3.X, v.V3.Y, v.V3.Z}, "");
    case Kind::Vec4:
      return rowJoined({v.V4.X, v.V4.Y, v.V4.Z, v.V4.W}, "");
    case Kind::Color:
      return rowui::HexColor(v.C);
    case Kind::String:
      return v.S;
    case Kind::Enum:
      // A number that matches no option is shown as the number itself.
      for (const auto& e : f.Enum)
        if (e.Value == v.I) return e.Name;
      return std::to_string(v.I);
    case Kind::AssetRef:
      return assetState(v.Asset).label;
    case Kind::NodeRef:
      if (doc == nullptr || doc->Scene() == nullptr) return "—";
      return nodeState(*doc->Scene(), v.Node, f.Component).label;
    case Kind::List:
      return "[" + std::to_string(v.Items().size()) + "]";
    case Kind::Quat: {
      const auto e = editor::core::props::EulerDeg(v.Q);
      return rowJoined({e.X, e.Y, e.Z}, "°");
    }
    case Kind::Curve: {
      const int ease = int(v.Cv.Ease);
      // A non-zero ease is shown by name and the keys are ignored; only with ease 0 are the keys
      // counted, so two keys read "2 keys".
      if (ease != 0)
        return ease < vorn::core::curve::kEasingCount ? std::string(vorn::core::curve::String(v.Cv.Ease)) : "none";
      return i18n::Tr("editor.inspector.keys_keys", "{keys} keys",
                      {i18n::Int("keys", int64_t(v.Cv.Keys.size()))});
    }
    default:
      return "…";
  }
}

}  // namespace vorn::editor::panels::inspector
