// The editor of one field value that is neither a list nor a structure, picked by the
// field's kind and hints, and the two editors of integers that name entries of a list a
// module section offers (a choice, or a set of bits).

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/ui/widgets/curve.hpp"

namespace vorn::editor::panels::inspector {

namespace {

namespace rowui = ui::widgets;
using schema::Kind;
using schema::Value;

// Draws the editor for one value and turns what the user did into a new Value plus edit flags.
// RowState::scalar switches on the field's kind; integers with a Choices, Bitset or Flags hint
// become pickers, and the others go through intEdit and rowIntValue. The editors written out here
// work on local copies and replace v when a change is reported, so an untouched row keeps its
// exact value. Picks, ticks and committed text return kOneShot, with all three flags set, because
// they begin, change and end in one call; drags hand back the widget's own flags.
constexpr RowEdit kOneShot{true, true, true};

// An explicit step hint wins. Otherwise a field with a real range moves by a two-hundredth of it,
// so 0 to 10 gives 0.05, and an open range falls back to a fixed speed. An empty or reversed range
// also takes the fallback, which keeps the speed above zero.
rowui::NumberOpts rowNumberOpts(const schema::FieldDescriptor& f, bool mixed, bool integer) {
  rowui::NumberOpts o;
  o.Speed = f.Hints.Step;
  if (o.Speed == 0) {
    if (f.HasMin && f.HasMax && f.Min < f.Max)
      o.Speed = (f.Max - f.Min) / 200;
    else
      o.Speed = integer ? 0.1 : 0.05;
  }
  o.Min = f.Min;
  o.Max = f.Max;
  o.HasMin = f.HasMin;
  o.HasMax = f.HasMax;
  o.Unit = f.Hints.Unit;
  o.Mixed = mixed;
  o.Integer = integer;
  return o;
}

// A typed or dragged number as a whole number of the field's kind (rounded half away from
// zero). A number the kind cannot hold, or NaN, is refused as the type registry refuses it,
// rather than wrapped, saturated or converted with undefined behaviour.
rowerrs::Result<Value> rowIntValue(const schema::FieldDescriptor& f, Kind k, double x) {
  const double r = std::round(x);
  const bool narrow = k == Kind::Int32;
  const double lo = narrow ? -2147483648.0 : -9223372036854775808.0;
  // The upper bound is exclusive because the largest 64-bit integer has no exact double; the
  // nearest one is already one too big. For Int32, 2147483647.6 rounds to 2147483648 and is
  // refused.
  const double hi = narrow ? 2147483648.0 : 9223372036854775808.0;
  // Written as a negated "in range" test so that NaN, which fails both comparisons, lands in the
  // error branch before the integer cast.
  if (!(r >= lo && r < hi))
    return std::unexpected(rowerrs::New("schema.bad_value", "value does not fit the field",
                                        rowerrs::F("field", f.Name), rowerrs::F("value", rowui::FormatNumber(x, {})),
                                        rowerrs::F("want", std::string(schema::String(k)))));
  return Value{.Kind = k, .I = int64_t(r)};
}

// The views point into the strings of v, so v must outlive the widget call that uses them.
std::vector<std::string_view> rowViews(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

// The names a module section offers for a hint's list; none without sections.
std::vector<std::string> rowHintNames(engine::module::Sections* sections, const schema::HintSource& src) {
  if (sections == nullptr) return {};
  return sections->Names(src.Section, src.List);
}

Value rowQuat(vorn::core::mathx::Vec3 deg) {
  return Value{.Kind = Kind::Quat, .Q = editor::core::props::QuatFromEulerDeg(deg)};
}

}  // namespace

RowEdit RowState::choices(RowID id, const schema::FieldDescriptor& f, Value& v, bool mixed, RowRect r) {
  const std::vector<std::string> names = rowHintNames(d.Sections, f.Hints.Choices);
  std::vector<std::string> texts;
  std::vector<int64_t> pos;
  int sel = -1;
  for (size_t k = 0; k < names.size(); ++k) {
    // Unnamed entries are hidden unless the value already is that entry, which then shows its
    // number. List positions and row positions can therefore differ, and pos maps back: with names
    // A, empty, C and a value of 2, the rows are A and C, sel is 1 and pos holds 0 and 2.
    if (names[k].empty() && int64_t(k) != v.I) continue;
    if (int64_t(k) == v.I) sel = int(texts.size());
    texts.push_back(names[k].empty() ? std::to_string(k) : names[k]);
    pos.push_back(int64_t(k));
  }
  const std::vector<std::string_view> opts = rowViews(texts);
  // A value outside the list leaves sel at -1, so the index is checked again before it is used on
  // pos.
  if (!rowui::Combo(*d.UI, id, &sel, opts, mixed, r) || sel < 0 || size_t(sel) >= pos.size()) return {};
  v = Value{.Kind = f.Kind == Kind::Int32 ? Kind::Int32 : Kind::Int64,
            .I = f.Kind == Kind::Int32 ? int64_t(int32_t(uint32_t(uint64_t(pos[size_t(sel)])))) : pos[size_t(sel)]};
  return kOneShot;
}

RowEdit RowState::bitset(RowID id, const schema::FieldDescriptor& f, Value& v, bool mixed, RowRect r) {
  const std::vector<std::string> names = rowHintNames(d.Sections, f.Hints.Bitset);
  const size_t n = names.size();
  // The mask has 64 bits, so a longer list cannot be shown, and an empty one has nothing to tick.
  // Both return no edit.
  if (n == 0 || n > 64) return {};
  std::vector<std::string> labels;
  for (size_t i = 0; i < n; ++i) labels.push_back(names[i].empty() ? std::to_string(i) : names[i]);
  const std::vector<std::string_view> opts = rowViews(labels);
  uint64_t mask = uint64_t(v.I);
  if (!rowui::MaskField(*d.UI, id, &mask, opts, mixed, r)) return {};
  // Shifting a 64-bit one by 64 is undefined in C++, so a full list of 64 names gets its mask
  // separately.
  const uint64_t full = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
  // Ticking all the named bits stores -1, which also covers bits named later. Anything less keeps
  // just the named bits: with three names, a mask of 7 becomes -1, while clearing the first bit of
  // -1 gives 6.
  const int64_t out = (mask & full) == full ? int64_t(-1) : int64_t(mask & full);
  v = Value{.Kind = f.Kind == Kind::Int32 ? Kind::Int32 : Kind::Int64,
            .I = f.Kind == Kind::Int32 ? int64_t(int32_t(uint32_t(uint64_t(out)))) : out};
  return kOneShot;
}

RowEdit RowState::intEdit(RowID id, const schema::FieldDescriptor& f, Kind k, Value& v, bool mixed, RowRect r) {
  double x = double(v.AsInt());
  RowEdit e = rowui::DragNumber(*d.UI, id, x, r.X, r.Y, r.W, r.H, rowNumberOpts(f, mixed, true));
  if (!e.Changed) return e;
  auto n = rowIntValue(f, k, x);
  if (n) {
    v = std::move(*n);
    return e;
  }
  if (d.Report) d.Report(n.error());
  // A refused number leaves v as it was and clears the change flag alone. The rest of e still goes
  // back, so a caller tracking the edit step learns what else the widget reported.
  e.Changed = false;
  return e;
}

RowEdit RowState::scalar(RowDoc* doc, RowID id, const schema::FieldDescriptor& f, Value& v, bool mixed, RowRect r) {
  ui::core::Context& c = *d.UI;
  switch (f.Kind) {
    case Kind::Bool: {
      const int state = mixed ? 2 : (v.I != 0 ? 1 : 0);
      const bool clicked = d.TriCheck ? d.TriCheck(c, id, state, r.X, r.Y, r.H, r.H)
                                      : rowui::ButtonRect(c, id, state == 1 ? "x" : "", {r.X, r.Y, r.H, r.H});
      if (!clicked) return {};
      // Clicking a mixed box sets true for the whole selection; after that it toggles.
      v = Value{.Kind = Kind::Bool, .I = (mixed || v.I == 0) ? 1 : 0};
      return kOneShot;
    }
    case Kind::Int32:
    case Kind::Int64: {
      // The hints are tried in a fixed order: Choices, then Bitset, then Flags. A field with none
      // of them is a plain number.
      if (!f.Hints.Choices.Section.empty()) return choices(id, f, v, mixed, r);
      if (!f.Hints.Bitset.Section.empty()) return bitset(id, f, v, mixed, r);
      if (!f.Hints.Flags.empty()) {
        const std::vector<std::string_view> names = rowViews(f.Hints.Flags);
        uint64_t mask = uint64_t(v.AsInt());
        if (!rowui::MaskField(c, id, &mask, names, mixed, r)) return {};
        // An Int32 mask keeps its low 32 bits and is sign-extended, so ticking bit 31 alone stores
        // -2147483648, a value the kind can hold.
        v = Value{.Kind = f.Kind,
                  .I = f.Kind == Kind::Int32 ? int64_t(int32_t(uint32_t(mask))) : int64_t(mask)};
        return kOneShot;
      }
      return intEdit(id, f, f.Kind, v, mixed, r);
    }
    case Kind::Float32:
    case Kind::Float64: {
      double x = v.AsFloat();
      const RowEdit e = rowui::DragNumber(c, id, x, r.X, r.Y, r.W, r.H, rowNumberOpts(f, mixed, false));
      // Rounding through float stores the number a Float32 field will really hold, so later
      // comparisons with the saved value agree.
      if (e.Changed) v = Value{.Kind = f.Kind, .F = f.Kind == Kind::Float32 ? double(float(x)) : x};
      return e;
    }
    case Kind::Vec2: {
      auto p = v.V;
      float* lanes[] = {&p.X, &p.Y};
      const bool mx[] = {mixed, mixed};
      rowui::NumberOpts o = rowNumberOpts(f, mixed, false);
      // Declared outside the if so that the label strings live until vecField has used o.
      std::string lo, hi;
      if (f.Hints.MinMaxPair) {
        lo = c.Tr("editor.inspector.range_min", "Min");
        hi = c.Tr("editor.inspector.range_max", "Max");
        o.LaneLabels[0] = lo;
        o.LaneLabels[1] = hi;
      }
      const RowEdit e = rowui::vecField(c, id, lanes, mx, r.X, r.Y, r.W, r.H, o);
      if (e.Changed) v = Value{.Kind = Kind::Vec2, .V = p};
      return e;
    }
    case Kind::Color: {
      auto col = v.C;
      const RowEdit e = rowui::ColorField(c, id, r, col, mixed);
      if (e.Changed) v = Value{.Kind = Kind::Color, .C = col};
      return e;
    }
    case Kind::Rect:
    case Kind::Vec4: {
      float lanes[4] = {v.R.X, v.R.Y, v.R.W, v.R.H};
      if (f.Kind == Kind::Vec4) {
        lanes[0] = v.V4.X;
        lanes[1] = v.V4.Y;
        lanes[2] = v.V4.Z;
        lanes[3] = v.V4.W;
      }
      const rowui::NumberOpts o = rowNumberOpts(f, mixed, false);
      // Four lanes share the width with three gaps of 2: a width of 206 gives lanes of 50 starting
      // at 0, 52, 104 and 156.
      const float cw = (r.W - 6) * 0.25f;
      RowEdit e;
      // Each lane is drawn on every pass and its edit merged into e. The ids run from 1 to 4, the
      // same sequence that Panel::editing checks to tell whether a lane of this row is in use.
      for (int k = 0; k < 4; ++k)
        e = e.Or(rowui::DragFloat32(c, ui::core::IDSeq(id, k + 1), lanes[k], r.X + float(k) * (cw + 2), r.Y, cw, r.H, o));
      if (!e.Changed) return e;
      if (f.Kind == Kind::Rect)
        v = Value{.Kind = Kind::Rect, .R = {lanes[0], lanes[1], lanes[2], lanes[3]}};
      else
        v = Value{.Kind = Kind::Vec4, .V4 = {lanes[0], lanes[1], lanes[2], lanes[3]}};
      return e;
    }
    case Kind::String: {
      const std::string shown = mixed ? c.Theme.Mixed : v.S;
      std::string text = shown;
      const rowui::TextEdit t = rowui::TextFieldRect(c, id, text, false, r.X, r.Y, r.W, r.H);
      // Comparing with the shown text, not with v.S, keeps the mixed placeholder from being
      // written into the nodes when the user commits without typing.
      if (!t.Committed || text == shown) return {};
      v = Value{.Kind = Kind::String, .S = std::move(text)};
      return kOneShot;
    }
    case Kind::Enum: {
      if (f.Enum.empty()) return intEdit(id, f, Kind::Enum, v, mixed, r);
      std::vector<std::string> labels;
      int sel = -1;
      for (size_t i = 0; i < f.Enum.size(); ++i) {
        labels.push_back(schema::EnumLabel(schema::EngineCatalog(), f, i));
        // There is no break, so when two enumerators share a value the later one is shown as
        // selected. A value that matches none leaves sel at -1 and the combo is drawn as mixed.
        if (f.Enum[i].Value == v.I) sel = int(i);
      }
      const std::vector<std::string_view> opts = rowViews(labels);
      if (!rowui::Combo(c, id, &sel, opts, mixed || sel < 0, r) || sel < 0) return {};
      v = Value{.Kind = Kind::Enum, .I = f.Enum[size_t(sel)].Value};
      return kOneShot;
    }
    case Kind::AssetRef:
      return assetField(id, f, v, mixed, r);
    case Kind::NodeRef:
      return nodeField(doc, id, v, mixed, f.Component, r);
    case Kind::Vec3: {
      auto p = v.V3;
      float* lanes[] = {&p.X, &p.Y, &p.Z};
      const bool mx[] = {mixed, mixed, mixed};
      const RowEdit e = rowui::vecField(c, id, lanes, mx, r.X, r.Y, r.W, r.H, rowNumberOpts(f, mixed, false));
      if (e.Changed) v = Value{.Kind = Kind::Vec3, .V3 = p};
      return e;
    }
    case Kind::Quat: {
      auto deg = editor::core::props::EulerDeg(v.Q);
      float* lanes[] = {&deg.X, &deg.Y, &deg.Z};
      const bool mx[] = {mixed, mixed, mixed};
      rowui::NumberOpts o = rowNumberOpts(f, mixed, false);
      o.Speed = 0.5;
      o.Decimals = 2;
      o.Suffix = "°";
      const RowEdit e = rowui::vecField(c, id, lanes, mx, r.X, r.Y, r.W, r.H, o);
      // The quaternion is rebuilt from degrees after a change only; converting on each draw would
      // let rounding alter a rotation nobody touched.
      if (e.Changed) v = rowQuat(deg);
      return e;
    }
    case Kind::Curve: {
      auto& st = curves[id];
      // The curve editor's state has to survive between frames, so it is created once per row id
      // and kept in curves.
      if (!st) st = std::make_shared<rowui::CurveState>();
      vorn::core::curve::Curve cv = v.Cv;
      const RowEdit e = rowui::CurveField(c, id, cv, mixed, *st, r);
      if (e.Changed) v = Value{.Kind = Kind::Curve, .Cv = std::move(cv)};
      return e;
    }
    default:
      return {};
  }
}

}  // namespace vorn::editor::panels::inspector
