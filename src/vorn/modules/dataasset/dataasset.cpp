/*
 * Checks data records and tables and registers those checks with the engine. Both checks first
 * parse the source text, which catches syntax errors and names the data type, then have a data
 * library build the real value from the asset id. The built value goes through the field checks
 * and then the type's own check, if one is set. Failures that leave no value to inspect block play
 * and end the check, while problems found in a built value by the library or the field checks are
 * warnings.
 */
#include "vorn/modules/dataasset/dataasset.hpp"

#include <memory>

#if !defined(VORN_NO_DEV_HOOKS)
#include "vorn/asset/importers/datafile/datafile.hpp"
#include "vorn/asset/importers/dev.hpp"
#endif
#include "vorn/data/datatype.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::dataasset {

namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
using Reports = std::vector<problems::Diagnostic>;

namespace dataassetdetail {

problems::Diagnostic blocking(std::string code, std::string msg) {
  return problems::Diagnostic{
      .Owner = "", .Code = std::move(code), .Severity = problems::Error, .Message = std::move(msg), .Help = "",
      .Subject = {}, .BlocksPlay = true};
}

problems::Diagnostic warning(std::string code, std::string msg) {
  return problems::Diagnostic{
      .Owner = "", .Code = std::move(code), .Severity = problems::Warning, .Message = std::move(msg), .Help = "",
      .Subject = {}, .BlocksPlay = false};
}

// The data type of the name; a report unless the check is partial.
const schema::TypeDescriptor* knownType(const module::AssetCheck& c, const std::string& name, Reports& out) {
  // A check without a schema is treated like one whose type is unknown.
  const schema::TypeDescriptor* t = c.Schema ? data::FindDataType(*c.Schema, name) : nullptr;
  // A partial check stays silent here, yet the caller still gets null and returns its empty list.
  if (!t && !c.Partial)
    out.push_back(blocking("DAT004", "unknown data type " + name + "; the module that registers it is not loaded"));
  return t;
}

std::shared_ptr<data::Library> library(const module::AssetCheck& c) {
  // The registry outlives the check: the library borrows it.
  return data::NewLibrary(std::shared_ptr<const schema::Registry>(std::shared_ptr<void>{}, c.Schema), c.Data);
}

// Appends in a fixed order: build issues, field problems, then the type's own reports. The prefix
// marks the table row, so field hp of row a is reported as "a.hp"; records pass an empty one.
void report(Reports& out, const module::AssetCheck& c, const schema::TypeDescriptor& t, const void* value,
            const std::vector<std::string>& issues, const std::string& prefix) {
  for (const std::string& i : issues) out.push_back(warning("DAT005", i));
  for (const data::Issue& i : data::Validate(t, value, c.Exists)) {
    problems::Diagnostic d = warning(i.Code, prefix + i.Message);
    d.Subject = problems::Subject{.Kind = problems::SubjectAsset, .Field = prefix + i.Field, .Asset = c.ID, .File = c.Path};
    out.push_back(std::move(d));
  }
  // A type's own check sees the value as built and speaks for itself: its reports go in
  // unchanged.
  if (const module::dataValidate* own = c.TypeChecks ? c.TypeChecks->DataCheck(t.ID) : nullptr; own && own->fn) {
    // The hook takes a mutable pointer, hence the cast; it receives the library's own built value,
    // not a copy.
    std::vector<problems::Diagnostic> more = own->fn(const_cast<void*>(value));
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
}

// The view borrows the bytes of c.Source and is valid only as long as they are.
std::string_view text(const module::AssetCheck& c) {
  return {reinterpret_cast<const char*>(c.Source.data()), c.Source.size()};
}

}  // namespace dataassetdetail

Reports checkRecord(const module::AssetCheck& c) {
  using namespace dataassetdetail;
  Reports out;
  auto doc = data::ParseDoc(text(c), c.Path);
  // Parse errors are reported even for a partial check, since this comes before the type lookup.
  if (!doc) return {blocking("DAT001", doc.error().Text())};
  const schema::TypeDescriptor* t = knownType(c, doc->Type, out);
  if (!t) return out;
  // Loads by id through c.Data, not from the text parsed above, so both must hold the same asset.
  // Problems with the base, such as a loop, surface here.
  auto rec = library(c)->Record(c.ID);
  if (!rec) return {blocking("DAT001", rec.error().Text())};
  report(out, c, *(*rec)->Type, (*rec)->Ptr.get(), (*rec)->Issues, "");
  return out;
}

Reports checkTable(const module::AssetCheck& c) {
  using namespace dataassetdetail;
  Reports out;
  auto doc = data::ParseTable(text(c), c.Path);
  if (!doc) return {blocking("DAT001", doc.error().Text())};
  const schema::TypeDescriptor* t = knownType(c, doc->Type, out);
  if (!t) return out;
  auto tab = library(c)->Table(c.ID);
  if (!tab) return {blocking("DAT001", tab.error().Text())};
  // Table-wide issues are added once here, which is why the rows below pass an empty issue list.
  for (const std::string& i : (*tab)->Issues) out.push_back(warning("DAT005", i));
  for (size_t r = 0; r < (*tab)->Rows.size(); r++)
    report(out, c, *(*tab)->Type, (*tab)->Rows[r].get(), {}, (*tab)->IDs[r] + ".");
  return out;
}

module::Info Module::Info() const {
  return module::Info{.ID = "data",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Data assets",
                      .DocsOrder = 90,
                      .DocsIcon = "file.data",
                      .DocsGroup = "",
                      .Codes = {}};
}

core::errs::Status Module::Register(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  r.Validator("data", checkRecord);
  r.Validator("table", checkTable);
#if !defined(VORN_NO_DEV_HOOKS)
  // The first importer that fails to register ends the step with its error, and the second is then
  // not tried.
  r.Dev(asset::importers::Dev([](asset::importers::ImporterRegistry& reg, const asset::importers::DevEnv&) -> core::errs::Status {
    if (auto ok = reg.Register(asset::importers::datafile::NewData()); !ok) return ok;
    return reg.Register(asset::importers::datafile::NewTable());
  }));
#endif
  r.Finalize(module::FinalizeData);
  return {};
}

}  // namespace vorn::modules::dataasset
