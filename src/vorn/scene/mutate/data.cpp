// Data records and tables: field set and reset, the record's base, and row operations,
// with values kept in their text form.
#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/mutate/internal.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
using errs::F;

namespace mutate_data {

// The row id travels in Node; ops for a single record leave it empty, which is the only form
// fields() accepts when there is no table.
Op make(std::string_view kind, std::string row) {
  Op o;
  o.Kind = kind;
  o.Node = std::move(row);
  return o;
}

// Copies just the name and value of each entry into a "values" node, leaving the third member of
// vt::Field empty. The node owns its copies, so the op stays usable after the row it came from is
// erased.
vt::Node valuesOf(const vt::FieldList& entries) {
  vt::Node n;
  n.Head = "values";
  for (const vt::Field& f : entries) n.Fields.push_back(vt::Field{f.Name, f.Value, {}});
  return n;
}

// A default id becomes the empty string, which setBase reads as "no base". Undoing the first base
// ever set therefore clears it again.
std::string baseText(const ids::AssetID& id) { return id == ids::AssetID{} ? std::string() : id.String(); }

// Tries the type's own lookup first, then a case-blind pass over current and former names, so "XP"
// reaches the field xp. In that second pass the earliest matching field wins. Callers go on with
// f->Name, not with the spelling they were given.
const schema::FieldDescriptor* field(const schema::TypeDescriptor& t, std::string_view name) {
  if (const schema::FieldDescriptor* f = t.Field(name)) return f;
  for (const schema::FieldDescriptor& f : t.Fields) {
    if (vorn::core::strs::EqualFoldASCII(f.Name, name)) return &f;
    for (const std::string& old : f.Former)
      if (vorn::core::strs::EqualFoldASCII(old, name)) return &f;
  }
  return nullptr;
}

// The value a record of the type holds in a field it does not name.
schema::Value fresh(const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
  // The value is read through the getter of a newly made record, after the type's defaults are
  // copied over it when it has both Default and Copy. set() uses the result as the starting value
  // for a field without an entry, so an edit of one lane or list item has a whole value to work
  // on.
  if (t.New && f.getter) {
    std::shared_ptr<void> rec = t.New();
    if (rec && t.Default && t.Copy)
      if (std::shared_ptr<void> d = t.Default()) t.Copy(rec.get(), d.get());
    if (rec) {
      schema::Value v;
      f.Get(rec.get(), v);
      return v;
    }
  }
  // Without a constructor, a getter or a record, all that can be given is a value carrying the
  // field's kind.
  schema::Value v;
  v.Kind = f.Kind;
  return v;
}

}  // namespace mutate_data

namespace md = mutate_data;

// The literal stays unparsed in Text; Do turns it into a value through ValueOf when the op runs.
Op DataSet(std::string row, std::string path, std::string literal) {
  Op o = md::make("data-set", std::move(row));
  o.Path = std::move(path);
  o.Text = std::move(literal);
  return o;
}
// HasValue marks that Value is filled in place of a literal. The undo and redo steps of set() are
// built this way, carrying the stored value itself.
Op DataSetValue(std::string row, std::string path, vt::Value v) {
  Op o = md::make("data-set", std::move(row));
  o.Path = std::move(path);
  o.Value = std::move(v);
  o.HasValue = true;
  return o;
}
Op DataReset(std::string row, std::string path) {
  Op o = md::make("data-reset", std::move(row));
  o.Path = std::move(path);
  return o;
}
// An empty asset clears the base.
Op DataBase(std::string asset) {
  Op o = md::make("data-base", "");
  o.Asset = std::move(asset);
  return o;
}
Op RowAdd(std::string row) { return md::make("row-add", std::move(row)); }
Op RowRemove(std::string row) { return md::make("row-remove", std::move(row)); }
Op RowRename(std::string row, std::string name) {
  Op o = md::make("row-rename", std::move(row));
  o.Name = std::move(name);
  return o;
}
// Adds a row together with its entries. rowRemove uses it as the undo and rowAdd as the redo, both
// with At() so the row returns to its old position.
Op RowRestore(std::string row, const vt::FieldList& entries) {
  Op o = md::make("row-restore", std::move(row));
  o.Values = md::valuesOf(entries);
  return o;
}

// The leading word picks the parser: text starting with "table" after trimming is a table,
// anything else is parsed as a record. Exactly one of table_ and doc_ is set on success, and the
// other methods branch on which one it is.
errs::Result<std::unique_ptr<DataDocument>> DataDocument::Load(std::string_view bytes, std::string name, Env env) {
  if (!env.Types) return std::unexpected(errs::New("editor.command", "a data document needs the type table"));
  const schema::Registry& reg = *env.Types->Schema();
  std::unique_ptr<DataDocument> d(new DataDocument());
  d->Name = name;
  std::string typeName;
  if (mutate_text::trim(bytes).starts_with("table")) {
    auto t = data::ParseTable(bytes, name);
    if (!t) return std::unexpected(t.error());
    typeName = t->Type;
    d->table_ = std::make_unique<data::TableDoc>(std::move(*t));
  } else {
    auto r = data::ParseDoc(bytes, name);
    if (!r) return std::unexpected(r.error());
    typeName = r->Type;
    d->doc_ = std::make_unique<data::Doc>(std::move(*r));
  }
  // The type must be registered and be of kind Data; a component's name is refused with the same
  // error as an unknown one.
  d->Type = reg.ByName(typeName);
  if (!d->Type || d->Type->Kind != schema::TypeKind::Data)
    return std::unexpected(errs::New("schema.unknown_type", "unknown data type " + typeName, F("file", name)));
  // vals_ is a Document without a scene, used for its registry, its environment and its reading,
  // merging and checking of values. env is moved here, so nothing after this line may use it.
  d->vals_ = Document::Values(reg, std::move(env));
  return d;
}

std::string DataDocument::Bytes() const { return table_ ? data::WriteTable(*table_) : data::WriteDoc(*doc_); }

errs::Result<Result> DataDocument::Apply(std::string_view label, std::span<const Op> ops) { return Run(*this, label, ops); }
errs::Result<Result> DataDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return mutate::DryRun(*this, label, ops);
}

// Copies the whole content, replacing the previous mark, so only one level can be put back.
void DataDocument::Mark() {
  markDoc_ = doc_ ? std::make_unique<data::Doc>(*doc_) : nullptr;
  markTable_ = table_ ? std::make_unique<data::TableDoc>(*table_) : nullptr;
}

// Assigns into the existing objects and does not swap the pointers, so doc_ and table_ stay at the
// same address. The mark itself is kept, and without one the content is left as it is.
bool DataDocument::PutBack() {
  if (doc_ && markDoc_) *doc_ = *markDoc_;
  if (table_ && markTable_) *table_ = *markTable_;
  return true;
}

// Returns the position of the first row with this id, or -1 when there is none or the document is
// a record. rowAdd and rowRename rely on the -1 to tell that an id is free.
int64_t DataDocument::row(std::string_view id) const {
  if (!table_) return -1;
  for (size_t i = 0; i < table_->Rows.size(); ++i)
    if (table_->Rows[i].ID == id) return int64_t(i);
  return -1;
}

// The pointer leads into the document's own storage, so it holds only until rows are inserted or
// erased. A record takes an empty id only.
errs::Result<vt::FieldList*> DataDocument::fields(std::string_view id) {
  if (table_) {
    const int64_t i = row(id);
    if (i < 0) return std::unexpected(errs::New("editor.command", "no row " + Quote(id)));
    return &table_->Rows[size_t(i)].Fields;
  }
  if (!id.empty()) return std::unexpected(errs::New("editor.command", "a data asset has no rows"));
  return &doc_->Fields;
}

// Handles both data-set and data-reset. It finds the entry list, resolves the path, works out the
// current value and the undo step, and only then writes. Each error return comes before the first
// change to the list, so a refused op leaves the entries as they were.
errs::Result<Step> DataDocument::set(bool reset, const Op& op, const vt::Value& given) {
  auto list = fields(op.Node);
  if (!list) return std::unexpected(list.error());
  // Splits the path at the dots: "size.x" gives a field and a lane, while "size.x.y" gives three
  // parts and is refused below.
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = op.Path.find('.', start);
    parts.push_back(std::string_view(op.Path).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 2)
    return std::unexpected(errs::New("editor.props", "nested struct fields are not addressable yet", F("path", op.Path)));
  std::string name(parts[0]);
  int64_t index = -1;
  if (const size_t open = name.find('['); open != std::string::npos) {
    // The same index grammar as scene field paths.
    auto bad = [&] { return std::unexpected(errs::New("editor.props", "bad index in field path", F("segment", std::string(parts[0])))); };
    if (!name.ends_with(']')) return bad();
    // For "drops[1]" the bracket is at 5 and the length is 8, so one character from position 6 is
    // taken: "1". "drops[]" gives an empty number and is refused.
    const std::string num = name.substr(open + 1, name.size() - open - 2);
    char* end = nullptr;
    const long long i = num.empty() ? -1 : std::strtoll(num.c_str(), &end, 10);
    // The empty test must come first, because end is still null when strtoll was not called. Only
    // negative numbers are refused here; the length of the list is not known yet.
    if (num.empty() || *end != 0 || i < 0) return bad();
    index = i;
    name = name.substr(0, open);
  }
  const schema::FieldDescriptor* f = md::field(*Type, name);
  if (!f) return std::unexpected(errs::New("editor.props", Type->FullName + " has no field " + name));
  const std::string lane = parts.size() == 2 ? vorn::core::strs::LowerASCII(parts[1]) : "";
  vt::Field* entry = nullptr;
  for (vt::Field& e : **list)
    if (e.Name == f->Name) {
      entry = &e;
      break;
    }
  // The current value is needed even for a plain set: next() gets it together with the lane or
  // index, and the change record reports it as Before.
  schema::Value cur;
  if (entry) {
    auto r = vals_->read(*f, entry->Value);
    if (!r) return std::unexpected(r.error());
    cur = std::move(*r);
  } else {
    cur = md::fresh(*Type, *f);
  }
  Step st;
  st.change.Op = op.Kind;
  st.change.Node = op.Node;
  st.change.Path = f->Name;
  st.change.Before = vals_->Text(*f, cur);
  // Built before the list is touched, because it copies the old value out of the entry. A field
  // that had no entry is undone by a reset, which removes the new entry and does not write the
  // default into the file.
  st.inv = entry ? DataSetValue(op.Node, f->Name, entry->Value) : DataReset(op.Node, f->Name);
  if (reset) {
    // Resetting a field that has no entry is an error, not a silent success.
    if (!entry) return std::unexpected(ErrNothingMatches());
    // The undo puts the entry back where it stood, so the file comes back byte for byte.
    const int64_t at = entry - (*list)->data();
    st.inv = st.inv.At(at);
    (*list)->erase((*list)->begin() + at);
    // No position is needed to redo, as the entry is found by name.
    st.redo = DataReset(op.Node, f->Name);
    return st;
  }
  auto nv = vals_->next(*f, lane, index, op.Path, cur, given);
  if (!nv) return std::unexpected(nv.error());
  // The merged value is checked as a whole, so limits such as the maximum of 100 for hp in the
  // tests apply before anything is stored.
  if (auto ok = vals_->validate(*f, Type->FullName + "." + f->Name, false, *nv); !ok) return std::unexpected(ok.error());
  vt::Value text = sceneio::WriteValue(vals_->Registry(), *f, *nv);
  int64_t placed = -1;
  // An existing entry keeps its place and any index in the op is ignored. A new one goes to the
  // index if that lies between 0 and the list size inclusive, and to the end otherwise.
  if (entry) {
    entry->Value = text;
  } else if (op.HasIndex && op.Index >= 0 && op.Index <= int64_t((*list)->size())) {
    (*list)->insert((*list)->begin() + op.Index, vt::Field{f->Name, text, {}});
    placed = op.Index;
  } else {
    (*list)->push_back(vt::Field{f->Name, text, {}});
  }
  st.change.After = vals_->Text(*f, *nv);
  // Moves the text out, so it has to follow the branches above, which copy it.
  st.redo = DataSetValue(op.Node, f->Name, std::move(text));
  // Only an entry inserted by index needs its position repeated; an appended one is appended again
  // on redo.
  if (placed >= 0) st.redo = st.redo.At(placed);
  return st;
}

// Serves row-add with no entries and row-restore with saved ones.
errs::Result<Step> DataDocument::rowAdd(const vt::FieldList& entries, const Op& op) {
  if (op.Node.empty() || row(op.Node) >= 0)
    return std::unexpected(errs::New("editor.command", "a row needs a new, non-empty id", F("row", op.Node)));
  // The row goes to the end unless the op names a position before an existing row.
  int64_t at = int64_t(table_->Rows.size());
  if (op.HasIndex && op.Index >= 0 && op.Index < int64_t(table_->Rows.size())) at = op.Index;
  data::TableRow r;
  r.ID = op.Node;
  for (const vt::Field& f : entries) r.Fields.push_back(vt::Field{f.Name, f.Value, {}});
  table_->Rows.insert(table_->Rows.begin() + at, std::move(r));
  Step st;
  st.inv = RowRemove(op.Node);
  // The redo is a row-restore even for a plain row-add, with the position actually used, so the
  // row order comes out the same.
  st.redo = RowRestore(op.Node, entries).At(at);
  st.change.Op = op.Kind;
  st.change.Node = op.Node;
  return st;
}

errs::Result<Step> DataDocument::rowRemove(const Op& op) {
  const int64_t at = row(op.Node);
  if (at < 0) return std::unexpected(errs::New("editor.command", "no row " + Quote(op.Node)));
  Step st;
  // The entries and position have to be saved before the erase below.
  st.inv = RowRestore(op.Node, table_->Rows[size_t(at)].Fields).At(at);
  table_->Rows.erase(table_->Rows.begin() + at);
  st.redo = RowRemove(op.Node);
  st.change.Op = op.Kind;
  st.change.Node = op.Node;
  return st;
}

errs::Result<Step> DataDocument::rowRename(const Op& op) {
  const int64_t at = row(op.Node);
  if (at < 0) return std::unexpected(errs::New("editor.command", "no row " + Quote(op.Node)));
  // The lookup also finds the row being renamed, so giving a row its own id is refused too.
  if (op.Name.empty() || row(op.Name) >= 0)
    return std::unexpected(errs::New("editor.command", "the new row id must be new and non-empty", F("row", op.Name)));
  table_->Rows[size_t(at)].ID = op.Name;
  Step st;
  // The undo addresses the row by its new id, since the old one no longer exists at that point.
  st.inv = RowRename(op.Name, op.Node);
  st.redo = RowRename(op.Node, op.Name);
  st.change.Op = op.Kind;
  st.change.Node = op.Node;
  st.change.Before = op.Node;
  st.change.After = op.Name;
  return st;
}

// Sets or clears the asset a record is based on; tables are refused.
errs::Result<Step> DataDocument::setBase(const Op& op) {
  if (table_) return std::unexpected(errs::New("editor.command", "a table has no base"));
  ids::AssetID base{};
  if (!op.Asset.empty()) {
    // vals_->AssetID accepts any well-formed id without asking whether the asset exists, so the
    // Assets callback is asked as well when the environment has one.
    auto id = vals_->AssetID(op.Asset);
    if (!id || (vals_->Environment().Assets && !vals_->Environment().Assets(*id)))
      return std::unexpected(errs::New("asset.not_found", "no asset with this id or path", F("asset", op.Asset)));
    base = *id;
  }
  // Undo and Before read the old base, so both must be filled in before the assignment further
  // down.
  Step st;
  st.inv = DataBase(md::baseText(doc_->Base));
  st.redo = DataBase(md::baseText(base));
  st.change.Op = op.Kind;
  st.change.Path = "base";
  st.change.Before = md::baseText(doc_->Base);
  st.change.After = md::baseText(base);
  doc_->Base = base;
  return st;
}

// Picks the handler by op code. The Result parameter is not used, as everything a data op reports
// is in its Step.
errs::Result<Step> DataDocument::Do(Result&, const Op& op) {
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::DataSet) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    return set(false, op, *v);
  }
  if (code == OpCode::DataReset) return set(true, op, vt::Value());
  if (code == OpCode::DataBase) return setBase(op);
  const bool rowKind = code == OpCode::RowAdd || code == OpCode::RowRemove || code == OpCode::RowRestore || code == OpCode::RowRename;
  // rowAdd uses table_ without a test of its own, so row ops have to be stopped here for a record.
  if (!table_ && rowKind) return std::unexpected(errs::New("editor.command", k + " applies to tables"));
  if (code == OpCode::RowRemove) return rowRemove(op);
  if (code == OpCode::RowRename) return rowRename(op);
  // A row-restore without saved values adds an empty row, the same as row-add.
  if (code == OpCode::RowRestore) return rowAdd(op.Values ? op.Values->Fields : vt::FieldList(), op);
  if (code == OpCode::RowAdd) return rowAdd(vt::FieldList(), op);
  return std::unexpected(errs::New("editor.command", k + " does not apply to data assets"));
}

}  // namespace vorn::scene::mutate
