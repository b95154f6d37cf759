// Number fields: dragged horizontally, typed after a click without dragging, formatted and
// parsed with bounds, whole numbers, decimals, suffixes, units and percentages.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/widget_state.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace strs = vorn::core::strs;

namespace {
double numRound(double v) { return std::round(v); }  // halves away from zero
// One string per context, shared by the number fields, so its content holds only until the next
// use.
std::string& numScratch(Context& c) { return c.Widgets().NumberText; }
bool numSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
std::string_view numTrim(std::string_view s) {
  while (!s.empty() && numSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && numSpace(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

// A side without its flag is open. The upper bound is applied after the lower one and wins if the
// two cross.
double NumberOpts::clamp(double v) const {
  if (HasMin && v < Min) v = Min;
  if (HasMax && v > Max) v = Max;
  if (Integer) v = numRound(v);
  return v;
}

void AppendNumber(std::string& out, double v, const NumberOpts& o) {
  // The largest double has 309 digits before the point; with a sign, the point and 20 decimals it
  // still fits.
  char buf[384];
  if (o.Percent) {
    // Adding 0.0 turns a negative zero into a plain one: -0.003 gives -0.3, rounds to -0 and would
    // otherwise print as "-0%".
    const int n = std::snprintf(buf, sizeof buf, "%.0f%%", numRound(v * 100) + 0.0);
    // snprintf gives a negative number on failure and the wanted length on truncation, so the
    // count is held to what the buffer can contain.
    out.append(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    return;
  }
  if (o.Integer) {
    const int n = std::snprintf(buf, sizeof buf, "%.0f", numRound(v) + 0.0);
    out.append(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    out.append(o.Suffix);
    return;
  }
  // Zero or fewer decimals means up to three; the cap of 20 keeps the text within the buffer.
  const int d = o.Decimals > 0 ? std::min(o.Decimals, 20) : 3;
  const int n = std::snprintf(buf, sizeof buf, "%.*f", d, v);
  std::string_view s(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
  // Zeros are cut only behind a point: 1.500 becomes 1.5 and 2.000 becomes 2, while a text without
  // a point, such as "inf", stays whole.
  if (s.find('.') != std::string_view::npos) {
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  }
  // A small negative such as -0.0004 prints as -0.000 and is trimmed to "-0".
  if (s == "-0") s = "0";
  out.append(s);
  out.append(o.Suffix);
}

std::string FormatNumber(double v, const NumberOpts& o) {
  std::string s;
  AppendNumber(s, v, o);
  return s;
}

// Reads back what AppendNumber writes, with the suffix, unit and percent sign optional. The flag
// is false for text that is no finite number; otherwise the value has been through clamp.
std::pair<double, bool> ParseNumber(std::string_view text, const NumberOpts& o) {
  std::string_view s = numTrim(text);
  // The suffix comes off before the unit, so a text that has both must end with the suffix.
  if (!o.Suffix.empty() && s.ends_with(o.Suffix)) s = numTrim(s.substr(0, s.size() - o.Suffix.size()));
  if (!o.Unit.empty() && s.ends_with(o.Unit)) s = numTrim(s.substr(0, s.size() - o.Unit.size()));
  const bool pct = o.Percent && s.ends_with('%');
  if (s.ends_with('%')) s.remove_suffix(1);
  s = numTrim(s);
  std::string t(s);
  // A comma counts as the decimal point: "1,5" is 1.5 and "1,234" is 1.234, not a thousand.
  std::replace(t.begin(), t.end(), ',', '.');
  // The shared reader takes a leading "+", gives 0 on underflow and refuses "inf" and
  // "nan" spelt in any way.
  const auto v = strs::ParseFloat(t);
  if (!v || !std::isfinite(*v)) return {0, false};
  double x = *v;
  // In a percent field a bare number above 1 is taken as a percentage: "50" and "0.5" both give
  // 0.5, "1" gives 1, but "1%" gives 0.01.
  if (pct || (o.Percent && x > 1)) x /= 100;
  return {o.clamp(x), true};
}

// One field with two faces: a text field while it has the focus, otherwise a box to drag. Text
// handed back for this id is applied first, so the same frame goes on with the new value.
Edit DragNumber(Context& c, ID id, double& v, float x, float y, float w, float h, const NumberOpts& o) {
  Edit e;
  const Rect r{x, y, w, h};
  bool typed = false;
  if (id != 0) {
    auto [lost, ok] = c.LostText(id);
    if (ok) {
      std::string& shown = numScratch(c);
      shown.clear();
      AppendNumber(shown, v, o);
      // A text handed back exactly as shown leaves the value alone (as Enter on an
      // unchanged text does), and the commit goes only into the value typing started from;
      // a mixed field applies any accepted text.
      if (o.Mixed || (lost != shown && c.LostOrigin(id) == shown)) {
        auto [nv, accepted] = ParseNumber(lost, o);
        // A mixed field stands for several values, so typing the number already in v still counts
        // as a change.
        if (accepted && (nv != v || o.Mixed)) {
          v = nv;
          typed = true;
        }
      }
    }
  }
  if (c.Focus() == id && id != 0) {
    std::string& text = numScratch(c);
    text.clear();
    AppendNumber(text, v, o);
    // The scratch text carries the value in and the committed text out; a text that does not parse
    // leaves v as it was.
    const TextEdit te = TextFieldRect(c, id, text, false, x, y, w, h);
    if (te.Committed) {
      auto [nv, accepted] = ParseNumber(text, o);
      if (accepted) {
        v = nv;
        typed = true;
      }
    }
    // A typed value is a whole edit in one frame, so it begins, changes and ends together.
    return {typed, typed, typed};
  }
  if (c.MouseOver(id, r)) c.SetCursorShape(core::CursorResizeH);
  if (c.Pressed(id, r)) {
    c.CaptureMouse(id);
    // The drag adds up here, unrounded, starting from the current value. Rounding v itself each
    // frame would lose slow movement.
    c.DragValue() = v;
    e.Began = true;
  }
  if (c.Active() == id) {
    const float dx = c.MouseDelta().X;
    if (dx != 0 && c.MouseDown(0)) {
      // This is the change per pixel. A whole-number field at 5 dragged 6 pixels has 5.6 in the
      // accumulator and shows 6.
      double step = o.Speed != 0 ? o.Speed : (o.Integer ? 0.1 : 0.01);
      if ((c.Mods() & 1) != 0) step *= 0.1;
      double& acc = c.DragValue();
      acc += step * double(dx);
      // The accumulator is bounded too, so after overshooting a limit the value moves as soon as
      // the drag turns back.
      if (o.HasMin && acc < o.Min) acc = o.Min;
      if (o.HasMax && acc > o.Max) acc = o.Max;
      const double nv = o.clamp(acc);
      if (nv != v) {
        v = nv;
        e.Changed = true;
      }
    }
    if (c.MouseReleased(0) && !c.MouseDown(0)) {
      c.ReleaseMouse();
      e.Ended = true;
      // A release less than 3 pixels from the press is a click: the field takes the focus with its
      // text selected, and the next call goes down the text branch.
      if (c.Mouse().Sub(c.PressPos()).Len() < 3) {
        c.SetFocus(id);
        c.EditBuffer(id, FormatNumber(v, o)).SelectAll();
      }
    }
  }
  c.Box(r, c.Theme.Radius.Field, c.WidgetColor(id), c.Theme.Border);
  // The bar needs both bounds, and Max above Min keeps the division below from having a zero
  // divisor.
  if (o.HasMin && o.HasMax && o.Max > o.Min && !o.Mixed) {
    const float f = float(std::clamp((v - o.Min) / (o.Max - o.Min), 0.0, 1.0));
    c.List().RoundRect({x + 1, y + 1, (w - 2) * f, h - 2}, c.Theme.Radius.Field - 1, c.Theme.SelectionDim,
                       f < 1 ? draw::Corners(5) : draw::CornersAll);
  }
  c.PushClip(r);
  float tx = x + o.Inset, tw = w - o.Inset;
  if (!o.Unit.empty()) {
    const float uw = c.Font() != nullptr ? c.Font()->Measure(o.Unit).X : 0;
    // The unit is left out when it would leave 24 pixels or less for the number.
    if (w > uw + 24) {
      c.List().Text(o.Unit, x + w - uw - 5, y + (h - c.LineHeight()) / 2, c.Theme.Unit);
      tw -= uw + 8;
    }
  }
  if (o.Mixed && !e.Changed) {
    c.TextIn(c.Theme.Mixed, core::AlignCenter, {tx, y, tw, h}, c.Theme.Text);
  } else {
    std::string& text = numScratch(c);
    text.clear();
    AppendNumber(text, v, o);
    c.TextIn(text, core::AlignCenter, {tx, y, tw, h}, c.Theme.Text);
  }
  c.PopClip();
  e.Changed = e.Changed || typed;
  e.Began = e.Began || typed;
  e.Ended = e.Ended || typed;
  return e;
}

Edit DragFloat32(Context& c, ID id, float& v, float x, float y, float w, float h, const NumberOpts& o) {
  double d = v;
  const Edit e = DragNumber(c, id, d, x, y, w, h, o);
  if (e.Changed) v = float(d);
  return e;
}

Edit DragInt64(Context& c, ID id, int64_t& v, float x, float y, float w, float h, NumberOpts o) {
  o.Integer = true;
  double d = double(v);
  const Edit e = DragNumber(c, id, d, x, y, w, h, o);
  // A double holds whole numbers exactly only up to 2^53, so a larger value is left untouched
  // unless the field really changed.
  if (e.Changed) v = strs::SatCast<int64_t>(d);
  return e;
}

Edit vecField(Context& c, ID id, std::span<float* const> lanes, std::span<const bool> mixed, float x, float y, float w,
              float h, const NumberOpts& o) {
  Edit out;
  const size_t n = std::min<size_t>(lanes.size(), 3);
  if (n == 0) return out;
  // Lanes share the width with gaps of 4: 200 wide with three lanes gives (200 - 8) / 3 = 64 each.
  const float lw = (w - float(n - 1) * 4) / float(n);
  static constexpr std::string_view axes[3] = {"X", "Y", "Z"};
  const Color cols[3] = {c.Theme.AxisX, c.Theme.AxisY, c.Theme.AxisZ};
  // Own labels apply only to two lanes that both have one; otherwise the axis letters and colours
  // are used.
  const bool custom = n == 2 && !o.LaneLabels[0].empty() && !o.LaneLabels[1].empty();
  for (size_t i = 0; i < n; ++i) {
    const float lx = x + float(i) * (lw + 4);
    const std::string_view label = custom ? o.LaneLabels[i] : axes[i];
    const Color col = custom ? c.Theme.TextDim : cols[i];
    NumberOpts lo = o;
    lo.Mixed = i < mixed.size() && mixed[i];
    lo.Inset = custom ? (c.Font() != nullptr ? c.Font()->Measure(label).X : 0) + 9 : 14;
    const ID lid = core::IDSeq(id, int64_t(i + 1));
    // A null lane gets no field, though its label is still drawn, and the other lanes keep their
    // places and ids.
    if (lanes[i] != nullptr) out = out.Or(DragFloat32(c, lid, *lanes[i], lx, y, lw, h, lo));
    // A focused lane is a text field over the full lane width, so the label would lie on top of
    // the text.
    if (c.Focus() != lid) {
      c.List().Rect({lx + 2, y + 4, 2, h - 8}, col);
      c.List().Text(label, lx + 6, y + (h - c.LineHeight()) / 2, col);
    }
  }
  return out;
}

namespace {
// A labelled drag row; gives whether the widget is dragged and the movement.
std::pair<bool, float> numDragRow(Context& c, ID id, std::string_view label, double shown, bool& began) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  // Read before Drag, which can make this id active; the difference between the two readings marks
  // the first frame of a drag.
  const bool wasActive = c.Active() == id;
  const auto [dragging, d] = c.Drag(id, r);
  began = !wasActive && c.Active() == id;
  c.Rect(r, c.WidgetColor(id));
  c.Outline(r, c.Theme.Border);
  char buf[128];
  // The label is printed by length because a string_view need not end in a zero byte; a long row
  // is cut to the buffer.
  const int n = std::snprintf(buf, sizeof buf, "%.*s %.4g", int(label.size()), label.data(), shown);
  c.List().Text(std::string_view(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1))), r.X + 4,
                textY(c, r.X, r.Y, r.W, r.H), c.Theme.Text);
  return {dragging, d.X};
}
}  // namespace

bool DragFloat(Context& c, ID id, std::string_view label, float& v, float speed) {
  bool began = false;
  const auto [dragging, dx] = numDragRow(c, id, label, double(v), began);
  if (dragging && dx != 0) {
    v += dx * speed;
    return true;
  }
  return false;
}

bool DragInt(Context& c, ID id, std::string_view label, int32_t& v) {
  // The drag accumulates in the context and the value is its rounded form, so slow drags
  // move the value and negative values step both ways alike.
  bool began = false;
  const auto [dragging, dx] = numDragRow(c, id, label, double(v), began);
  if (began) c.DragValue() = double(v);
  if (!dragging || dx == 0) return false;
  double& acc = c.DragValue();
  // Four pixels make one step: from 3, one pixel gives 3.25 and still 3, a second gives 3.5 and so
  // 4.
  acc += double(dx) * 0.25;
  const auto nv = strs::SatCast<int32_t>(numRound(acc));
  if (nv == v) return false;
  v = nv;
  return true;
}

}  // namespace vorn::ui::widgets
