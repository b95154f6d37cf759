// The data group: read and edit data assets (.vndata) and tables (.vntable) through
// transactions of named data operations, and move table rows to and from CSV files.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/data/csv.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

// Loads afresh from disk on each call: resolves the "file" argument to a project path, reads the
// bytes, then parses them, handing back the first error met. The result carries the path and the
// bytes as read beside the parsed document, because dataTx passes both old and new bytes when it
// writes.
errs::Result<DataDoc> Session::dataDoc(const Args& a) {
  auto r = rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  auto bytes = read(*r);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = mutate::DataDocument::Load(*bytes, *r, Env());
  if (!doc) return std::unexpected(doc.error());
  return DataDoc{*r, std::move(*bytes), std::move(*doc)};
}

// Applies the operations as one transaction to a newly loaded document, then writes the result
// through the editor host or, without one, through save. A failed load or transaction returns
// before either write, so the file stays as it was.
RunResult Session::dataTx(const Args& a, const std::vector<mutate::Op>& ops) {
  auto d = dataDoc(a);
  if (!d) return std::unexpected(d.error());
  // DryRun and Apply give the same kind of result, so the output is built from it in one place,
  // and the early return below tests the result's own flag instead of reading the argument again.
  auto r = a.Bool("dry-run") ? d->Doc->DryRun("Data", ops) : d->Doc->Apply("Data", ops);
  if (!r) return std::unexpected(r.error());
  // Built before writing, so that a refused host write can still attach the transaction's output
  // to its failure.
  auto out = ResultOutput(*r);
  if (r->DryRun) return out;
  if (host) {
    // Inside the editor the write is one undo step, refused while the file is open with
    // unsaved changes.
    auto files = host->WriteFile(d->Rel, d->Bytes, d->Doc->Bytes(), "Edit " + d->Rel);
    if (!files) return std::unexpected(Failure(files.error(), out));
    out->Files = std::move(*files);
    return out;
  }
  // save returns its file list together with an error instead of one or the other. The list is
  // stored first, so Outcome receives the files even when the write reported an error.
  auto [files, werr] = save(d->Rel, d->Bytes, d->Doc->Bytes());
  out->Files = std::move(files);
  return Outcome(std::move(out), werr);
}

namespace {

// The fields a document sets, each as the literal the file holds.
Json dataValues(const vt::FieldList& fields) {
  // Values are strings of source text, not JSON numbers or strings: price=5 becomes "5", and a
  // text value keeps its own quotes inside the JSON string. A field that the document does not set
  // has no key here, and a repeated name would keep its last value.
  Json m = Json::object();
  for (const auto& f : fields) m[f.Name] = mutate::FormatValue(f.Value);
  return m;
}

// Turns a function that builds one operation from the arguments into a command body. The builder
// is captured by copy because the returned function outlives this call. It runs before the file is
// loaded, so it can use only the arguments; checks that depend on the document come later, inside
// dataTx.
RunFn dataOneOp(std::function<mutate::Op(const Args&)> build) {
  return [build](Session& s, const Args& a) { return s.dataTx(a, {build(a)}); };
}

// Answers in one of two shapes: a table gives type, row and fields, a data asset gives type,
// fields and a base if it has one. A table needs "row", while for an asset that argument is not
// read at all.
RunResult dataGet(Session& s, const Args& a) {
  auto d = s.dataDoc(a);
  if (!d) return std::unexpected(d.error());
  Json v = Json::object();
  // A document whose type did not resolve still answers, with an empty type name.
  v["type"] = d->Doc->Type ? d->Doc->Type->FullName : "";
  if (d->Doc->Table()) {
    const std::string row = a.Str("row");
    if (row.empty()) return std::unexpected(errs::Plain("this is a table: pass --row; data rows lists them"));
    // Points into the rows of the loaded document, so it is usable only while d is alive; the
    // values are formatted into v before d goes away.
    const data::TableRow* found = nullptr;
    for (const auto& r : d->Doc->TableDoc()->Rows)
      if (r.ID == row) {
        found = &r;
        break;
      }
    if (!found) return std::unexpected(errs::Plain("no row " + row));
    v["row"] = found->ID;
    v["fields"] = dataValues(found->Fields);
  } else {
    const auto* doc = d->Doc->Doc();
    // An all-default id means that no base is set. The key is then left out, so a caller tests for
    // its presence, not for an empty value.
    if (doc->Base != core::ids::AssetID{}) v["base"] = s.label(doc->Base);
    v["fields"] = dataValues(doc->Fields);
  }
  auto out = std::make_shared<Output>();
  out->Value = std::move(v);
  return out;
}

// Lists the ids in the order the rows have in the document.
RunResult dataRows(Session& s, const Args& a) {
  auto d = s.dataDoc(a);
  if (!d) return std::unexpected(d.error());
  if (!d->Doc->Table()) return std::unexpected(errs::Plain("not a table"));
  Json ids = Json::array();
  for (const auto& r : d->Doc->TableDoc()->Rows) ids.push_back(r.ID);
  auto out = std::make_shared<Output>();
  // A table without rows answers null, as an absent list.
  out->Value = ids.empty() ? Json(nullptr) : std::move(ids);
  return out;
}

// Rebuilds the table row by row, because field values are duplicated through Clone(). dataImport
// needs this second table: one is handed over to the CSV import while the loaded one still has to
// list the old rows.
data::TableDoc dataTableCopy(const data::TableDoc& t) {
  data::TableDoc c;
  c.Type = t.Type;
  for (const auto& r : t.Rows) {
    data::TableRow row;
    row.ID = r.ID;
    for (const auto& f : r.Fields) {
      vt::Field nf;
      nf.Name = f.Name;
      nf.Value = f.Value.Clone();
      row.Fields.push_back(std::move(nf));
    }
    c.Rows.push_back(std::move(row));
  }
  return c;
}

// Replaces the whole row set. The CSV is converted first, and any error there returns before an
// operation exists; the rows then go through dataTx as one transaction, which also gives the
// import its dry run and its single undo step in the editor.
RunResult dataImport(Session& s, const Args& a) {
  auto d = s.dataDoc(a);
  if (!d) return std::unexpected(d.error());
  if (!d->Doc->Table()) return std::unexpected(errs::Plain("not a table"));
  auto csv = s.rel(a.Str("csv"));
  if (!csv) return std::unexpected(csv.error());
  auto bytes = s.read(*csv);
  if (!bytes) return std::unexpected(bytes.error());
  auto table = data::ImportCSV(*s.Types->Schema(), dataTableCopy(*d->Doc->TableDoc()), *bytes);
  if (!table) return std::unexpected(table.error());
  // Removals must come before restorations, since an id may be in both sets. With rows sword and
  // shield and a CSV holding shield and axe, the list is remove sword, remove shield, restore
  // shield, restore axe: four operations, and the table ends in CSV order.
  std::vector<mutate::Op> ops;
  for (const auto& r : d->Doc->TableDoc()->Rows) ops.push_back(mutate::RowRemove(r.ID));
  for (const auto& r : table->Rows) ops.push_back(mutate::RowRestore(r.ID, r.Fields));
  return s.dataTx(a, ops);
}

// Reads the table and writes a different file, so it does not go through dataTx and handles
// "dry-run" itself.
RunResult dataExport(Session& s, const Args& a) {
  auto d = s.dataDoc(a);
  if (!d) return std::unexpected(d.error());
  if (!d->Doc->Table()) return std::unexpected(errs::Plain("not a table"));
  auto csv = s.rel(a.Str("csv"));
  if (!csv) return std::unexpected(csv.error());
  // The conversion runs ahead of the dry-run test, so a dry run also reports a table that cannot
  // be converted.
  auto bytes = data::ExportCSV(*s.Types->Schema(), *d->Doc->TableDoc());
  if (!bytes) return std::unexpected(bytes.error());
  auto out = std::make_shared<Output>();
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    out->Notes.push_back("would write " + *csv);
    return out;
  }
  if (auto ok = s.writeFile(*csv, *bytes); !ok) return std::unexpected(ok.error());
  out->Files.push_back(*csv);
  return out;
}

}  // namespace

// Builds the command list, sharing the argument descriptions between entries. Among the two flags
// after the arguments, the first is false for data.get and data.rows and true for the commands
// that can write a file; the second is true only for data.remove-row.
std::vector<Command> DataCommands() {
  const Arg file = StrArg("file", ".vndata or .vntable file", true, true);
  const Arg row = StrArg("row", "row id, for a table", false, false);
  const Arg path = StrArg("path", "field, field.x or field[2]", true, true);
  Arg value = StrArg("value",
                      "value in scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", asset(\"<id>\") or a project path",
                      true, true);
  const Arg asset = StrArg("asset", "base id or path, empty to clear", false, true);
  const Arg id = StrArg("id", "row id", true, true);
  const Arg name = StrArg("name", "new id", true, true);
  const Arg csv = StrArg("csv", "csv file, relative to the project", true, true);
  std::vector<Command> out;
  out.push_back(MakeCommand("data.get", "fields set in a data asset or a table row; omitted fields use the base or the type default",
                        {file, row}, false, false, dataGet));
  // The row is passed on as given, because the operation itself knows whether the document is a
  // table: naming a row for a data asset is refused there.
  out.push_back(MakeCommand("data.set", "set a field", {file, path, value, row}, true, false, dataOneOp([](const Args& a) {
                          return mutate::DataSet(a.Str("row"), a.Str("path"), a.Str("value"));
                        })));
  out.push_back(MakeCommand("data.reset", "remove a field so it falls back to the base or the default", {file, path, row}, true, false,
                        dataOneOp([](const Args& a) { return mutate::DataReset(a.Str("row"), a.Str("path")); })));
  out.push_back(MakeCommand("data.base", "set or clear the base asset of a data asset", {file, asset}, true, false,
                        dataOneOp([](const Args& a) { return mutate::DataBase(a.Str("asset")); })));
  out.push_back(MakeCommand("data.rows", "row ids of a table", {file}, false, false, dataRows));
  out.push_back(MakeCommand("data.add-row", "add a row with defaults", {file, id}, true, false,
                        dataOneOp([](const Args& a) { return mutate::RowAdd(a.Str("id")); })));
  out.push_back(MakeCommand("data.remove-row", "remove a row", {file, id}, true, true,
                        dataOneOp([](const Args& a) { return mutate::RowRemove(a.Str("id")); })));
  out.push_back(MakeCommand("data.rename-row", "change a row id", {file, id, name}, true, false,
                        dataOneOp([](const Args& a) { return mutate::RowRename(a.Str("id"), a.Str("name")); })));
  // Import and export have bodies of their own instead of dataOneOp: the number of import
  // operations depends on the rows of both files, and export edits no document.
  out.push_back(MakeCommand("data.import", "replace the rows of a table with a csv file", {file, csv}, true, false, dataImport));
  out.push_back(MakeCommand("data.export", "write the rows of a table to a csv file", {file, csv}, true, false, dataExport));
  return out;
}

}  // namespace vorn::app::agent
