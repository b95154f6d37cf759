// The data table panel: one data table asset at a time as a grid (a row-number gutter, the
// id column and one column per editable field of the row type) with a filter field, the
// row, history, CSV and save buttons, and sorting by a header click. The panel owns only
// view state: the data editing service's table holds the rows and turns every change into
// an undoable step. The selection is kept by row id, so it survives sorting and
// filtering. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::editor::core::dataedit {
class Service;
class Table;
}  // namespace vorn::editor::core::dataedit

namespace vorn::editor::panels::datatable {

namespace services = vorn::editor::core::services;
namespace dataedit = vorn::editor::core::dataedit;
namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using vorn::core::mathx::Rect;

struct Deps {
  dataedit::Service* Data = nullptr;  // absent: no table can be opened, exported, imported or saved
  services::Notices* Notices = nullptr;  // absent: notices are dropped
};

// The order of two values of one column: a total order over mixed kinds (the kind's
// class first: numbers, texts, asset references, lists, then everything else, which
// compares equal), numbers by value with NaN below every number and equal to NaN.
int CompareValues(const schema::Value& x, const schema::Value& y);
// The text a cell shows for a value of the field; asset references through the service
// when it is given.
std::string ValueText(const schema::FieldDescriptor& f, const schema::Value& v, const dataedit::Service* data);

// The toolbar's actions, in button order.
enum Action : int { AddRow = 0, DuplicateRows, DeleteRows, UndoStep, RedoStep, ExportCSV, ImportCSV, SaveTable };

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d(d) {}

  std::string ID() const override { return "datatable"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.table"; }
  void Draw(services::Frame& frame, Rect r) override;
  core::document::AssetDocument* EditedDocument() override;

  // Opens the table of the asset; the service's error, and the panel unchanged, on failure.
  errs::Status Open(vorn::core::ids::AssetID id);
  void Show(dataedit::Table* t);
  void SetSort(int col, bool descending);
  void Select(std::span<const std::string> ids);
  // Runs a toolbar action as its button does.
  void Act(int action) { act(action, readOnly()); }

  dataedit::Table* Shown() const { return table; }
  const std::set<std::string, std::less<>>& Selection() const { return sel; }
  const std::string& Anchor() const { return anchor; }
  // The table rows in display order, as the last frame built them.
  const std::vector<int>& View() const { return view; }
  std::string& Filter() { return filter; }
  int SortColumn() const { return sortCol; }
  bool Descending() const { return desc; }
  const std::vector<const schema::FieldDescriptor*>& Columns() const { return cols; }
  Deps& Dependencies() { return d; }
  // Where the last frame drew a header cell (0 the id column); false when it did not.
  std::pair<Rect, bool> HeadRect(int col) const {
    if (col < 0 || size_t(col) >= heads_.size()) return {{}, false};
    return {heads_[size_t(col)], true};
  }

 private:
  void notify(const errs::Status& st);
  void info(std::string text);
  bool readOnly() const;
  void act(int action, bool ro);
  void toolbar(bool ro, Rect row);
  void header(Rect row);
  void headCell(int col, std::string_view label, Rect r);
  void columns();
  void build();
  bool matches(size_t row, std::string_view query);
  int compare(int a, int b) const;
  void drawRow(size_t row, bool ro, Rect r);
  void press(const std::string& id);
  int64_t viewPos(std::string_view id) const;
  std::vector<size_t> selected() const;
  // ---- cells (cells.cpp) ----
  void beginEdit(const std::string& id, int col, std::string text);
  void idCell(size_t row, bool ro, Rect r);
  void cell(size_t row, int col, const schema::FieldDescriptor& f, bool ro, Rect r);
  bool textEdit(const std::function<errs::Status(const std::string&)>& commit, Rect r);
  void set(size_t row, const schema::FieldDescriptor& f, bool newStep, const schema::Value& v);
  std::vector<size_t> targets(size_t row) const;

  Deps d;
  services::Frame f{};
  dataedit::Table* table = nullptr;
  vorn::core::ids::AssetID shownID{};
  std::vector<const schema::FieldDescriptor*> cols;
  std::vector<int> view;
  std::vector<float> w;
  std::set<std::string, std::less<>> sel;
  std::string anchor;
  std::string filter;
  int sortCol = -1;
  bool desc = false;
  float scroll = 0;
  std::string editRow;
  int editCol = 0;
  bool editStart = false;
  std::string editText;
  std::string editOrig_;  // the text the cell edit began with
  bool step = false;
  std::vector<Rect> heads_;
  std::string query_, scratch_;  // the frame's filter text and a display text, kept for their storage
};

}  // namespace vorn::editor::panels::datatable
