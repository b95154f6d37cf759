// What the data table panel draws inside a row's id cell and field cells: renaming a row
// in place, and the in-cell editor of each field kind (checkbox, drag number, choice,
// text). An edit in a cell of a selected row applies to every selected row.
#include <cmath>

#include "vorn/editor/core/dataedit/table.hpp"
#include "vorn/editor/panels/datatable/datatable.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::datatable {

namespace widgets = vorn::ui::widgets;
using schema::Kind;

namespace {

// Tells which kinds get an editor inside the cell; cell shows the others as dimmed text. An enum
// without values has nothing to choose from and counts among those.
bool dtInline(const schema::FieldDescriptor& f) {
  switch (f.Kind) {
    case Kind::Bool: case Kind::Int32: case Kind::Int64: case Kind::Float32: case Kind::Float64: case Kind::String:
      return true;
    case Kind::Enum:
      return !f.Enum.empty();
    default:
      return false;
  }
}

widgets::NumberOpts dtNumOpts(const schema::FieldDescriptor& f) {
  widgets::NumberOpts o;
  o.Min = f.Min;
  o.Max = f.Max;
  o.HasMin = f.HasMin;
  o.HasMax = f.HasMax;
  o.Unit = f.Hints.Unit;
  const bool integer = f.Kind == Kind::Int32 || f.Kind == Kind::Int64;
  o.Integer = integer;
  o.Speed = f.Hints.Step;
  // Without a step of its own the field takes one from its range: 0 to 100 gives 0.5. With no
  // usable range it is 0.1 for integers and 0.05 for floats.
  if (o.Speed == 0) o.Speed = f.HasMin && f.HasMax && f.Min < f.Max ? (f.Max - f.Min) / 200 : (integer ? 0.1 : 0.05);
  return o;
}

schema::Value dtNumValue(Kind k, double x) {
  switch (k) {
    case Kind::Int32: case Kind::Int64:
      // Truncation goes toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
      return {.Kind = k, .I = int64_t(std::trunc(x))};
    case Kind::Float32:
      // Rounded to float first, so the value set is one a float can hold.
      return {.Kind = k, .F = double(float(x))};
    default:
      return {.Kind = k, .F = x};
  }
}

}  // namespace

void Panel::beginEdit(const std::string& id, int col, std::string text) {
  editRow = id;
  editCol = col;
  editText = std::move(text);
  // Kept to tell an unchanged text at commit; editStart makes the next textEdit take the focus and
  // select everything.
  editOrig_ = editText;
  editStart = true;
}

std::vector<size_t> Panel::targets(size_t row) const {
  // A row outside the selection is edited alone, and the selection is left as it is.
  if (sel.size() >= 2 && sel.contains(table->Rows[row].ID)) return selected();
  return {row};
}

void Panel::set(size_t row, const schema::FieldDescriptor& fd, bool newStep, const schema::Value& v) {
  notify(table->Set(targets(row), fd, newStep, v));
}

bool Panel::textEdit(const std::function<errs::Status(const std::string&)>& commit, Rect r) {
  auto& c = *f.UI;
  const uint64_t id = c.ID("edit");
  if (editStart) {
    editStart = false;
    c.SetFocus(id);
    c.EditBuffer(id, editText).SelectAll();
  }
  const widgets::TextEdit te = widgets::TextFieldRect(c, id, editText, false, r.X, r.Y, r.W, r.H);
  if (te.Committed) {
    // Enter on the text the edit began with changes nothing.
    if (editText != editOrig_) notify(commit(editText));
    // The editor closes even when commit reported an error; the cell then shows the table's value
    // again.
    editRow.clear();
    return true;
  }
  // A field that lost the focus to a click hands its text back on the next frame.
  if (c.Focus() != id && !c.LostFocus(id)) editRow.clear();
  return false;
}

void Panel::idCell(size_t row, bool ro, Rect r) {
  auto& c = *f.UI;
  // A copy, because the rename below changes the row's own string while the old id is still
  // needed.
  const std::string id = table->Rows[row].ID;
  if (editRow == id && editCol == 0) {
    textEdit(
        [this, row, id](const std::string& text) -> errs::Status {
          if (auto st = table->Rename(row, text); !st) return st;
          // Selection and anchor are kept by id, so both must move to the new one, or the renamed
          // row would drop out of the selection.
          const std::string now = table->Rows[row].ID;
          if (sel.erase(id) > 0) sel.insert(now);
          if (anchor == id) anchor = now;
          return {};
        },
        r);
    return;
  }
  const uint64_t wid = c.ID("id");
  if (c.Pressed(wid, r)) {
    press(id);
    // The press has already selected the row. Column 0 stands for the id, and a read-only table
    // still allows selecting but no rename.
    if (c.DoubleClicked(wid) && !ro) beginEdit(id, 0, id);
  }
  c.PushClip(r);
  c.Text(id, r.X + 4, c.TextY(r), c.Theme.Text);
  c.PopClip();
}

void Panel::cell(size_t row, int col, const schema::FieldDescriptor& fd, bool ro, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const schema::Value v = table->Value(row, fd);
  if (ro || fd.Flags.Has(schema::FlagReadOnly) || !dtInline(fd)) {
    c.PushClip(r);
    c.Text(ValueText(fd, v, d.Data), r.X + 2, c.TextY(r), th.TextDim);
    c.PopClip();
    return;
  }
  const uint64_t wid = c.ID("cell");
  switch (fd.Kind) {
    case Kind::Bool: {
      const float s = std::max(r.H - 4, 1.0f);
      const Rect sq{r.X + 2, r.Y + 2, s, s};
      const bool on = v.AsBool();
      const bool clicked = c.Clicked(wid, sq);
      if (on) {
        c.Box(sq, th.Radius.Field, th.Accent, th.Accent);
        widgets::CheckMark(c, sq, th.Background);
      } else {
        c.Box(sq, th.Radius.Field, c.WidgetColor(wid), th.Border);
      }
      // on is the value before the click, so its opposite is written. All target rows get this
      // same value: a mixed selection ends up equal and is not flipped row by row.
      if (clicked) set(row, fd, true, {.Kind = Kind::Bool, .I = on ? 0 : 1});
      return;
    }
    case Kind::Int32: case Kind::Int64: case Kind::Float32: case Kind::Float64: {
      double x = v.AsFloat();
      const widgets::Edit e = widgets::DragNumber(c, wid, x, r.X, r.Y, r.W, r.H, dtNumOpts(fd));
      // step is a member because a drag lasts over many frames. The first change of a drag passes
      // newStep as true and the following ones false.
      if (e.Began) step = true;
      if (e.Changed) {
        set(row, fd, step, dtNumValue(fd.Kind, x));
        step = false;
      }
      return;
    }
    case Kind::Enum: {
      std::vector<std::string_view> names;
      names.reserve(fd.Enum.size());
      // Stays -1 when the stored number matches no value of the enum, and then nothing is written
      // until a choice is made.
      int current = -1;
      for (size_t j = 0; j < fd.Enum.size(); ++j) {
        names.push_back(fd.Enum[j].Name);
        if (fd.Enum[j].Value == v.I) current = int(j);
      }
      if (widgets::Combo(c, wid, &current, names, false, r) && current >= 0)
        set(row, fd, true, {.Kind = Kind::Enum, .I = fd.Enum[size_t(current)].Value});
      return;
    }
    default:
      break;
  }
  // Text.
  const std::string id = table->Rows[row].ID;
  if (editRow == id && editCol == col) {
    textEdit(
        [this, row, &fd](const std::string& text) {
          // The target rows are worked out at commit, so the selection at that moment counts, not
          // the one when the edit began.
          return table->Set(targets(row), fd, true, {.Kind = Kind::String, .S = text});
        },
        r);
    return;
  }
  if (c.Pressed(wid, r)) {
    press(id);
    // No check of ro is needed here as in idCell, because read-only cells have returned above.
    if (c.DoubleClicked(wid)) beginEdit(id, col, v.S);
  }
  c.PushClip(r);
  c.Text(v.S, r.X + 2, c.TextY(r), th.Text);
  c.PopClip();
}

}  // namespace vorn::editor::panels::datatable
