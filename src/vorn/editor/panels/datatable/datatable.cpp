/*
 * Shows a data table as a sortable, filterable grid and turns clicks into changes of that table.
 * Each frame Draw looks the table up again, runs the toolbar, builds the view (the row indexes
 * that pass the filter, in sort order), then draws the header and the visible rows through it.
 * Selection, anchor and the row being edited are held by row id, so they survive sorting and
 * reordering, while the view is good for one frame only. Changes go through the table or the data
 * service, and their errors are shown as notices.
 */
#include "vorn/editor/panels/datatable/datatable.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/dataedit/service.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::datatable {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;
using schema::Kind;

namespace {

constexpr float kGutterW = 32, kIdW = 140, kMinColW = 80;

// The class a kind sorts in: values of different classes order by class, so a column
// holding values of several kinds still sorts consistently.
int dtSortClass(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int32: case Kind::Int64: case Kind::Enum: case Kind::Float32: case Kind::Float64:
      return 0;
    case Kind::String:
      return 1;
    case Kind::AssetRef:
      return 2;
    case Kind::List:
      return 3;
    default:
      return 4;
  }
}

// Needs only operator<. Two values of which neither is less give 0, so a NaN would equal every
// number; CompareValues deals with NaN before it comes here.
template <class T>
int dtOrder(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Drops the folder and the last extension: "data/items.vntable" gives "items", and "a.b.vntable"
// gives "a.b".
std::string_view dtLastName(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return base;
}

std::string dtLabel(const schema::FieldDescriptor& f) {
  return f.Hints.DisplayName.empty() ? schema::Humanize(f.Name) : f.Hints.DisplayName;
}

}  // namespace

int CompareValues(const schema::Value& x, const schema::Value& y) {
  const int cx = dtSortClass(x.Kind), cy = dtSortClass(y.Kind);
  if (cx != cy) return dtOrder(cx, cy);
  switch (cx) {
    case 0: {
      const double a = x.AsFloat(), b = y.AsFloat();
      const bool na = std::isnan(a), nb = std::isnan(b);
      // NaN sorts before every number and equals another NaN. Without this the order would not be
      // consistent, which std::stable_sort requires.
      if (na || nb) return na && nb ? 0 : (na ? -1 : 1);
      return dtOrder(a, b);
    }
    case 1:
      return x.S.compare(y.S) < 0 ? -1 : (x.S == y.S ? 0 : 1);
    case 2: {
      const std::string a = x.Asset.String(), b = y.Asset.String();
      return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    case 3:
      // Lists are ordered by length alone, not by their items.
      return dtOrder(x.Items().size(), y.Items().size());
    default:
      // Remaining kinds, such as colours, compare equal, so the stable sort leaves their rows in
      // table order.
      return 0;
  }
}

// Used both for the text of read-only cells and for the filter, so a search finds enum names and
// asset labels and not their stored numbers or ids.
std::string ValueText(const schema::FieldDescriptor& f, const schema::Value& v, const dataedit::Service* data) {
  switch (v.Kind) {
    case Kind::Bool:
      return v.AsBool() ? "true" : "false";
    case Kind::Int32: case Kind::Int64:
      return std::to_string(v.I);
    case Kind::Float32: case Kind::Float64:
      return widgets::FormatNumber(v.F, {});
    case Kind::Color:
      return widgets::HexColor(v.C);
    case Kind::String:
      return v.S;
    case Kind::Enum:
      // A number without a name in the enum is shown as the number itself.
      if (auto name = f.EnumNameOf(v.I)) return std::string(*name);
      return std::to_string(v.I);
    case Kind::AssetRef:
      if (v.Asset.IsZero()) return i18n::Tr("editor.datatable.none", "None");
      return data != nullptr ? data->AssetLabel(v.Asset) : v.Asset.Short();
    case Kind::List:
      return "[" + std::to_string(v.Items().size()) + "]";
    default:
      return "\u2026";
  }
}

// For an unsaved table "data/items.vntable" the English title reads "Table · items •".
std::string Panel::Title() const {
  std::string t = i18n::Tr("editor.datatable.title", "Table");
  if (table == nullptr) return t;
  t += " \u00b7 ";
  t += dtLastName(table->Path);
  if (table->Dirty()) t += " \u2022";
  return t;
}

core::document::AssetDocument* Panel::EditedDocument() {
  return table != nullptr && d.Data != nullptr ? d.Data->AssetDocument(table->ID) : nullptr;
}

errs::Status Panel::Open(vorn::core::ids::AssetID id) {
  // Without a data service this succeeds and leaves the panel unchanged; a failed lookup below
  // also keeps the table shown so far.
  if (d.Data == nullptr) return {};
  auto t = d.Data->Table(id);
  if (!t) return std::unexpected(t.error());
  Show(*t);
  return {};
}

void Panel::Show(dataedit::Table* t) {
  // Draw calls this every frame with the same asset, so the state is reset only when the asset
  // changes. Otherwise filter, sorting, selection and a running edit would be lost each frame.
  if (table == nullptr || t == nullptr || t->ID != shownID) {
    sel.clear();
    anchor.clear();
    filter.clear();
    sortCol = -1;
    desc = false;
    scroll = 0;
    editRow.clear();
  }
  table = t;
  shownID = t != nullptr ? t->ID : vorn::core::ids::AssetID{};
  // Done even for the same asset: the columns point into the table's type, and the table object
  // may be a new one.
  columns();
}

// Collects pointers to the type's fields, not copies. Column 0 is the row id and is not in cols,
// so column k of the grid is cols[k - 1].
void Panel::columns() {
  cols.clear();
  if (table == nullptr || table->Type == nullptr) return;
  for (const auto& fd : table->Type->Fields)
    if (fd.Flags.Has(schema::FlagEditor) && !fd.Hints.Hidden) cols.push_back(&fd);
}

void Panel::SetSort(int col, bool descending) {
  sortCol = col;
  desc = descending;
}

void Panel::Select(std::span<const std::string> ids) {
  sel.clear();
  sel.insert(ids.begin(), ids.end());
  // The first id becomes the start of a later range; an empty selection leaves the old anchor.
  if (!ids.empty()) anchor = ids.front();
}

void Panel::notify(const errs::Status& st) {
  if (!st && d.Notices != nullptr) d.Notices->Notify(ctxns::LevelError, st.error().Text());
}

void Panel::info(std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(ctxns::LevelInfo, std::move(text));
}

bool Panel::readOnly() const { return d.Data != nullptr && d.Data->InPlay(); }

// Gives indexes in table order, whatever the order of selecting or sorting, and includes selected
// rows that the filter hides.
std::vector<size_t> Panel::selected() const {
  std::vector<size_t> out;
  if (table == nullptr) return out;
  for (size_t i = 0; i < table->Rows.size(); ++i)
    if (sel.contains(table->Rows[i].ID)) out.push_back(i);
  return out;
}

void Panel::act(int action, bool ro) {
  if (table == nullptr) return;
  // Export only reads the table, so it stays available during Play.
  if (ro && action != ExportCSV) {
    info(i18n::Tr("editor.datatable.read_only_in_play", "Tables are read-only during Play"));
    return;
  }
  switch (action) {
    case AddRow: {
      auto r = table->AddRow();
      if (!r) {
        notify(std::unexpected(r.error()));
        return;
      }
      // A new row might not match the filter and would then be hidden right after it was added.
      filter.clear();
      const std::string id = table->Rows[size_t(*r)].ID;
      Select({&id, 1});
      return;
    }
    case DuplicateRows: {
      const auto rows = selected();
      auto r = table->Duplicate(rows);
      if (!r) {
        notify(std::unexpected(r.error()));
        return;
      }
      // With nothing duplicated the present selection is kept.
      if (r->empty()) return;
      std::vector<std::string> ids;
      for (int64_t i : *r) ids.push_back(table->Rows[size_t(i)].ID);
      Select(ids);
      return;
    }
    case DeleteRows:
      notify(table->Delete(selected()));
      sel.clear();
      return;
    case UndoStep:
      notify(table->Undo());
      return;
    case RedoStep:
      notify(table->Redo());
      return;
    case ExportCSV:
    case ImportCSV: {
      if (d.Data == nullptr) return;
      const bool out = action == ExportCSV;
      auto [path, err] = out ? d.Data->ExportCSV(*table) : d.Data->ImportCSV(*table);
      if (err)
        notify(std::unexpected(err));
      else if (out)
        info(i18n::Tr("editor.datatable.exported", "Exported {path}", {i18n::Str("path", path)}));
      else
        info(i18n::Tr("editor.datatable.imported", "Imported {path}", {i18n::Str("path", path)}));
      return;
    }
    case SaveTable:
      if (d.Data != nullptr) notify(d.Data->SaveTable(*table));
      return;
    default:
      return;
  }
}

void Panel::Draw(services::Frame& frame, Rect r) {
  // Kept in the member so that the helpers called below reach the UI without a parameter.
  f = frame;
  // Cleared before the early return below, so a frame without a table leaves no header rectangles
  // of an earlier one.
  heads_.clear();
  auto& c = *frame.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  // The service hands out a new table object when the file changed on disk: the shown one
  // is looked up again by its asset every frame, so a replaced object is never touched.
  if (d.Data != nullptr && !shownID.IsZero()) {
    if (auto t = d.Data->Table(shownID)) {
      Show(*t);
    } else {
      // A read error keeps what the service still holds; the next frame asks again.
      table = d.Data->CachedTable(shownID);
      columns();
    }
  }
  // Also reached when the lookup failed and the service holds no cached table.
  if (table == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.datatable.open_a_vntable_asset_to", "Open a .vntable asset to edit it here"));
    return;
  }
  const bool ro = readOnly();
  toolbar(ro, c.Cursor().Next(0));
  if (ro) widgets::LabelDim(c, i18n::Tr("editor.datatable.tables_are_read_only_during", "Tables are read-only during Play"));
  for (size_t i = 0; i < table->Issues.size(); ++i) {
    // Three issues get a line each and the rest share one: five issues give three lines and "2
    // more issues".
    if (i == 3) {
      const int64_t more = int64_t(table->Issues.size()) - 3;
      const i18n::Arg v = i18n::Int("v", more);
      widgets::LabelDim(c, i18n::TrN("editor.datatable.v_more_issue_s", more, "{v} more issue", "{v} more issues", {&v, 1}));
      break;
    }
    const Rect row = c.Cursor().Next(0);
    widgets::IconAt(c, "status.warning", {row.X, row.Y + (row.H - 16) / 2, 16, 16}, th.Warn);
    c.PushClip(row);
    c.Text(table->Issues[i], row.X + 20, c.TextY(row), th.TextDim);
    c.PopClip();
  }
  // Must follow the toolbar, whose actions can add or delete rows and change the filter: the view
  // holds row indexes, and old ones could point past the end.
  build();
  const Rect head = c.Cursor().Next(0);
  // w[0] is the id column and w[k] belongs to cols[k - 1]. In a head 800 wide, four columns get
  // (800 - 32 - 140) / 4 = 157 each; ten would get 62.8, so they are held at 80 and run past the
  // right edge.
  w.assign(cols.size() + 1, kIdW);
  for (size_t k = 1; k <= cols.size(); ++k)
    w[k] = std::max((head.W - kGutterW - kIdW) / float(cols.size()), kMinColW);
  // A click on a header changes the sorting after the view was built, so the new order shows in
  // the next frame.
  header(head);
  const float top = c.Cursor().Y;
  const Rect list{head.X, top, head.W, std::max(0.0f, r.Y + r.H - top)};
  widgets::VirtualList(c, c.ID("rows"), list, int64_t(view.size()), th.RowHeight, scroll,
                       [&](int64_t i, Rect rr) { drawRow(size_t(view[size_t(i)]), ro, rr); });
  if (view.empty()) {
    // An empty view has two causes, and the filter text tells which message fits.
    const std::string msg = filter.empty()
                                ? i18n::Tr("editor.datatable.the_table_is_empty_add", "The table is empty, add a row")
                                : i18n::Tr("editor.datatable.no_rows_match_the_filter", "No rows match the filter");
    c.TextIn(msg, ui::core::AlignCenter, list, th.TextDisabled);
  }
}

void Panel::toolbar(bool ro, Rect row) {
  auto& c = *f.UI;
  // The position in this array is the action number handed to act, so the order must agree with
  // the action constants.
  static constexpr std::pair<std::string_view, std::string_view> labels[] = {
      {"editor.datatable.action.add_row", "+ Row"},       {"editor.datatable.action.duplicate", "Duplicate"},
      {"editor.datatable.action.delete", "Delete"},       {"editor.datatable.action.undo", "Undo"},
      {"editor.datatable.action.redo", "Redo"},           {"editor.datatable.action.export_csv", "Export CSV"},
      {"editor.datatable.action.import_csv", "Import CSV"}, {"editor.datatable.action.save", "Save"}};
  std::string texts[std::size(labels)];
  float widths[std::size(labels)];
  float total = 0;
  for (size_t i = 0; i < std::size(labels); ++i) {
    texts[i] = i18n::Tr(labels[i].first, labels[i].second);
    widths[i] = (c.Font() != nullptr ? c.TextSize(texts[i]).X : 0) + 14;
    total += widths[i] + 4;
  }
  // The filter takes what the buttons leave, but at least 100; in a narrow panel the buttons then
  // run past the right edge.
  const float fw = std::max(row.W - total, 100.0f);
  widgets::SearchField(c, c.ID("filter"), &filter, {row.X, row.Y, fw, row.H});
  float x = row.X + fw + 4;
  // Only noted here and carried out after the loop, so all buttons are drawn before an action
  // changes the table.
  int clicked = -1;
  for (size_t i = 0; i < std::size(labels); ++i) {
    if (widgets::ButtonRect(c, ui::core::IDSeq(c.ID("action"), int64_t(i)), texts[i], {x, row.Y, widths[i], row.H}))
      clicked = int(i);
    x += widths[i] + 4;
  }
  if (clicked >= 0) act(clicked, ro);
}

void Panel::header(Rect row) {
  auto& c = *f.UI;
  c.Rect(row, c.Theme.CardHeader);
  c.PushClip(row);
  heads_.clear();
  float x = row.X + kGutterW;
  headCell(0, "ID", {x, row.Y, w[0], row.H});
  x += w[0];
  for (size_t k = 1; k <= cols.size(); ++k) {
    headCell(int(k), dtLabel(*cols[k - 1]), {x, row.Y, w[k], row.H});
    x += w[k];
  }
  c.PopClip();
}

void Panel::headCell(int col, std::string_view label, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const uint64_t id = ui::core::IDSeq(c.ID("head"), col);
  heads_.push_back(r);
  if (c.Clicked(id, r)) {
    // Clicks on one header go from ascending to descending to unsorted, which is -1; another
    // header starts again at ascending.
    if (sortCol != col)
      SetSort(col, false);
    else if (!desc)
      desc = true;
    else
      SetSort(-1, false);
  }
  if (c.Hot() == id) c.Rect(r, th.WidgetHot);
  c.PushClip(r);
  c.Text(label, r.X + 4, c.TextY(r), th.Text);
  if (sortCol == col) {
    const float lw = c.Font() != nullptr ? c.TextSize(label).X : 0;
    widgets::IconAt(c, desc ? "ui.chevron_down" : "ui.chevron_up", {r.X + 6 + lw, r.Y + (r.H - 16) / 2, 16, 16},
                    th.TextDim);
  }
  c.PopClip();
}

// The query must already be in lower case, as build makes it; here only the row's texts are
// lowered. Hidden fields are not searched, since just the id and the shown columns are compared.
bool Panel::matches(size_t row, std::string_view query) {
  scratch_.clear();
  strs::AppendLowerASCII(scratch_, table->Rows[row].ID);
  if (scratch_.find(query) != std::string::npos) return true;
  for (const auto* fd : cols) {
    scratch_ = strs::LowerASCII(ValueText(*fd, table->Value(row, *fd), d.Data));
    if (scratch_.find(query) != std::string::npos) return true;
  }
  return false;
}

// Needs sortCol between 0 and the number of columns, which build checks before it sorts.
int Panel::compare(int a, int b) const {
  if (sortCol == 0) {
    const std::string& x = table->Rows[size_t(a)].ID;
    const std::string& y = table->Rows[size_t(b)].ID;
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  const auto& fd = *cols[size_t(sortCol - 1)];
  return CompareValues(table->Value(size_t(a), fd), table->Value(size_t(b), fd));
}

void Panel::build() {
  query_.assign(strs::TrimSpace(filter));
  query_ = strs::LowerASCII(query_);
  view.clear();
  for (size_t i = 0; i < table->Rows.size(); ++i)
    if (query_.empty() || matches(i, query_)) view.push_back(int(i));
  // A sort column beyond the present columns, possible when the type's fields have changed, leaves
  // the rows in table order.
  if (sortCol < 0 || size_t(sortCol) > cols.size()) return;
  // Descending turns the test around and does not reverse the result, so equal rows keep their
  // table order both ways: equal rows 3 and 5 stay 3, 5.
  std::stable_sort(view.begin(), view.end(), [&](int a, int b) { return desc ? compare(a, b) > 0 : compare(a, b) < 0; });
}

int64_t Panel::viewPos(std::string_view id) const {
  for (size_t i = 0; i < view.size(); ++i)
    if (table->Rows[size_t(view[i])].ID == id) return int64_t(i);
  return -1;
}

// Modifier bit 2 toggles one row, bit 1 selects the range from the anchor, and a plain press
// selects the row alone. Bit 2 is tested first, so it wins when both are set.
void Panel::press(const std::string& id) {
  const uint16_t mods = f.UI != nullptr ? f.UI->Mods() : 0;
  if ((mods & 2) != 0) {
    if (!sel.erase(id)) sel.insert(id);
    anchor = id;
    return;
  }
  if ((mods & 1) != 0 && !anchor.empty()) {
    // Positions in the view, so the range covers what the user sees between the two rows. The
    // anchor stays: from position 2 a press at 5 selects 2 to 5, and a next one at 0 selects 0 to
    // 2. If the filter hides the anchor, the press falls through to a plain selection.
    const int64_t a = viewPos(anchor), b = viewPos(id);
    if (a >= 0 && b >= 0) {
      sel.clear();
      for (int64_t i = std::min(a, b); i <= std::max(a, b); ++i) sel.insert(table->Rows[size_t(view[size_t(i)])].ID);
      return;
    }
  }
  sel.clear();
  sel.insert(id);
  anchor = id;
}

void Panel::drawRow(size_t row, bool ro, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // A copy: an edit in one of the row's cells rebuilds the table's rows.
  const std::string id = table->Rows[row].ID;
  if (sel.contains(id)) c.Rect(r, th.Selection);
  // Widget ids hang on the row's id and not on its position, so focus and a running drag stay with
  // the row when the order changes.
  c.PushID(id);
  const Rect gutter{r.X, r.Y, kGutterW, r.H};
  if (c.Pressed(c.ID("gutter"), gutter)) press(id);
  // The number is the row's place in the table, so it stays the same under sorting and filtering.
  scratch_ = std::to_string(row + 1);
  c.TextIn(scratch_, ui::core::AlignCenter, gutter, th.TextDisabled);
  idCell(row, ro, {r.X + kGutterW, r.Y, w[0], r.H});
  float x = r.X + kGutterW + w[0];
  // Table and row are checked again before each cell, because an edit in the cell before may have
  // changed the rows.
  for (size_t k = 1; k <= cols.size() && table != nullptr && row < table->Rows.size(); ++k) {
    c.PushIDInt(int64_t(k));
    cell(row, int(k), *cols[k - 1], ro, {x + 2, r.Y + 1, w[k] - 4, r.H - 2});
    c.PopID();
    x += w[k];
  }
  c.PopID();
}

}  // namespace vorn::editor::panels::datatable
