/*
 * Presents a table document as a list of typed rows and turns edits into mutation ops. The
 * document is the source of truth: Rows and Issues are derived from it and rebuilt by load(). An
 * edit goes through apply(), which records the ops as an undo step and then reloads; undo and redo
 * move the document through steps_ and reload too. Row indexes taken before such a call may
 * therefore name other rows afterwards.
 */
#include "vorn/editor/core/dataedit/table.hpp"

#include "vorn/core/strs/strs.hpp"
#include "vorn/data/csv.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::dataedit {

errs::Result<std::unique_ptr<Table>> Table::New(const mutate::Env& env, AssetID id, std::string path,
                                                std::string_view bytes) {
  auto dd = mutate::DataDocument::Load(bytes, path, env);
  if (!dd) return std::unexpected(dd.error());
  if (!(*dd)->Table()) return std::unexpected(errs::New("editor.document", path + " is not a table"));
  std::unique_ptr<Table> t(new Table());
  t->ID = id;
  t->Path = std::move(path);
  t->Type = (*dd)->Type;
  t->reg_ = env.Types->Schema();
  t->def_ = data::Fresh(*t->Type);
  // Moved only now, because Type and the table check above still read through dd.
  t->dd_ = std::move(*dd);
  t->saved_ = t->dd_->Bytes();
  t->load();
  return t;
}

Table::~Table() = default;

// Rebuilds the rows from the document. Rows without an id and repeats of an id are left out of
// Rows but stay in the document, so positions can differ: document ids a, a, b give a at 0 and b
// at 1.
void Table::load() {
  ++edits_;
  Rows.clear();
  Issues.clear();
  std::set<std::string, std::less<>> seen;
  for (const data::TableRow& r : dd_->TableDoc()->Rows) {
    if (r.ID.empty()) {
      Issues.push_back("a row without an id is ignored");
      continue;
    }
    if (!seen.insert(r.ID).second) {
      Issues.push_back("row " + r.ID + " is declared twice, the second is ignored");
      continue;
    }
    data::NewValueResult v = data::NewValue(*reg_, *Type, r.Fields);
    // A field that cannot be read only adds an issue; the row itself is still listed.
    for (const std::string& p : v.Issues) Issues.push_back("row " + r.ID + ": " + p);
    Rows.push_back(Row{r.ID, std::move(v.Value)});
  }
}

// When recording fails the rows are not rebuilt, so they stay as the last successful load left
// them.
errs::Status Table::apply(std::string_view key, bool newStep, std::span<const mutate::Op> ops) {
  if (auto s = record(key, newStep, ops); !s) return s;
  load();
  return {};
}

// A row out of range or without a value yields an empty Value, not an error.
schema::Value Table::Value(size_t row, const schema::FieldDescriptor& f) const {
  schema::Value out;
  if (row < Rows.size() && Rows[row].Ptr) f.Get(Rows[row].Ptr.get(), out);
  return out;
}

int64_t Table::Index(std::string_view id) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].ID == id) return static_cast<int64_t>(i);
  return -1;
}

data::TableDoc Table::Doc() const { return *dd_->TableDoc(); }

namespace {
// The first document row with the id (ignored repeats come later), or null.
const data::TableRow* dataeditDocRow(const data::TableDoc& t, std::string_view id) {
  for (const data::TableRow& r : t.Rows)
    if (r.ID == id) return &r;
  return nullptr;
}
}  // namespace

// Edits one field on all given rows in one step. The merge key is the field name plus every id,
// each after a NUL so that neighbouring names cannot run together; another field or selection
// makes another key. The indexes must be valid positions in Rows.
errs::Status Table::Set(std::span<const size_t> rows, const schema::FieldDescriptor& f, bool newStep,
                        const schema::Value& v) {
  if (rows.empty()) return {};
  schema::Value def;
  if (def_) f.Get(def_.get(), def);
  const bool isDefault = def_ && scene::prefab::Equal(def, v);
  std::vector<mutate::Op> ops;
  std::string key = f.Name;
  for (size_t i : rows) {
    const std::string& id = Rows[i].ID;
    key += '\0';
    key += id;
    // A value equal to the type's default is not written; the field is removed from the rows that
    // set it themselves, and other rows need no op.
    if (isDefault) {
      const data::TableRow* dr = dataeditDocRow(*dd_->TableDoc(), id);
      bool own = false;
      if (dr)
        for (const auto& fl : dr->Fields) own = own || fl.Name == f.Name;
      if (own) ops.push_back(mutate::DataReset(id, f.Name));
    } else {
      ops.push_back(mutate::DataSetValue(id, f.Name, scene::sceneio::WriteValue(*reg_, f, v)));
    }
  }
  if (ops.empty()) return {};
  return apply(key, newStep, ops);
}

// The comparison with the row's own id must precede the Index lookup, which would otherwise find
// this very row and report the name as taken.
errs::Status Table::Rename(size_t row, std::string_view id) {
  const std::string name(vorn::core::strs::TrimSpace(id));
  if (name.empty()) return std::unexpected(errs::New("editor.command", "a row id cannot be empty"));
  if (name == Rows[row].ID) return {};
  if (Index(name) >= 0) return std::unexpected(errs::New("editor.command", "the table already has a row " + name));
  const mutate::Op op = mutate::RowRename(Rows[row].ID, name);
  return apply("", true, std::span(&op, 1));
}

// Tries base, then base2, base3 and so on. The set holds ids already handed out in the same batch,
// which Rows cannot show yet: copying a twice gives a_copy and a_copy2.
std::string Table::unique(std::string_view base, std::set<std::string, std::less<>>& taken) const {
  std::string c(base);
  for (int n = 2; Index(c) >= 0 || taken.contains(c); ++n) c = std::string(base) + std::to_string(n);
  taken.insert(c);
  return c;
}

errs::Result<int64_t> Table::AddRow() {
  std::set<std::string, std::less<>> taken;
  const std::string id = unique("row", taken);
  const mutate::Op op = mutate::RowAdd(id);
  if (auto s = apply("", true, std::span(&op, 1)); !s) return std::unexpected(s.error());
  return Index(id);
}

errs::Result<std::vector<int64_t>> Table::Duplicate(std::span<const size_t> rows) {
  if (rows.empty()) return std::vector<int64_t>{};
  std::set<std::string, std::less<>> taken;
  std::vector<std::string> ids;
  std::vector<mutate::Op> ops;
  for (size_t i : rows) {
    const std::string& src = Rows[i].ID;
    ids.push_back(unique(src + "_copy", taken));
    // The fields come from the document row and not from the typed value, so a field the source
    // leaves at its default stays unset in the copy.
    const data::TableRow* dr = dataeditDocRow(*dd_->TableDoc(), src);
    ops.push_back(mutate::RowRestore(ids.back(), dr ? dr->Fields : format::vntext::FieldList{}));
  }
  if (auto s = apply("", true, ops); !s) return std::unexpected(s.error());
  std::vector<int64_t> out;
  // Positions are looked up only after the reload, in the order of the given rows.
  for (const std::string& id : ids) out.push_back(Index(id));
  return out;
}

errs::Status Table::Delete(std::span<const size_t> rows) {
  if (rows.empty()) return {};
  std::vector<mutate::Op> ops;
  for (size_t i : rows) ops.push_back(mutate::RowRemove(Rows[i].ID));
  return apply("", true, ops);
}

errs::Result<std::string> Table::ExportCSV() const { return data::ExportCSV(*reg_, *dd_->TableDoc()); }

// The text is parsed before any op is built, so a bad file leaves the table alone. Removals come
// ahead of the imported rows, which may use the same ids, and everything forms one step.
errs::Status Table::ImportCSV(std::string_view csv) {
  auto in = data::ImportCSV(*reg_, *dd_->TableDoc(), csv);
  if (!in) return std::unexpected(in.error());
  std::vector<mutate::Op> ops;
  for (const data::TableRow& r : dd_->TableDoc()->Rows) ops.push_back(mutate::RowRemove(r.ID));
  for (const data::TableRow& r : in->Rows) ops.push_back(mutate::RowRestore(r.ID, r.Fields));
  return apply("", true, ops);
}

errs::Status Table::Undo() {
  if (auto s = steps_.Back(*dd_); !s) return s;
  load();
  return {};
}

errs::Status Table::Redo() {
  if (auto s = steps_.Forward(*dd_); !s) return s;
  load();
  return {};
}


}  // namespace vorn::editor::core::dataedit
