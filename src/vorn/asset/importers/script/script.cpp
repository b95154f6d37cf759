/*
 * Compiles scripts as one group and keeps the resulting problems for readers. Import merely checks
 * the path and passes the source on; Finalize then hands the members' sources to the workspace,
 * builds, attaches errors to the members of failed packages and emits one page per package. A
 * failed package without a new module keeps its previous page if there is one. The problem list is
 * swapped in under a mutex with a revision number, which Problems and Report read.
 */
#include "vorn/asset/importers/script/script.hpp"

#include <set>

#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::asset::importers::script {

namespace errs = vorn::core::errs;
namespace sdiag = vorn::script::diag;
using errs::F;
using core::ids::AssetID;

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  if (!ctx.Path.starts_with("scripts/"))
    return std::unexpected(errs::New("asset.import_failed",
                                     "scripts belong under scripts/, so " + ctx.Path + " is not compiled; move it there",
                                     F("path", ctx.Path)));
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "script";
  res->Group = "scripts";
  // Finalize takes the text from here, so the source has to travel with the result.
  res->Source = ctx.Source;
  return res;
}

errs::Result<pipeline::GroupOutput> Importer::Finalize(const pipeline::GroupContext& ctx,
                                                       const std::vector<pipeline::GroupMember>& members) {
  pipeline::GroupOutput out;
  std::map<std::string, pipeline::Bytes> files;
  std::map<std::string, std::vector<AssetID>> byPackage;
  // Null when there is no workspace or it is of another type; the package lookups and the sync are
  // then skipped.
  auto* sources = dynamic_cast<Sources*>(ws.get());
  for (const auto& m : members) {
    auto r = std::make_shared<pipeline::Result>();
    r->Kind = "script";
    // Each member gets a result without an error first; the failure loop below relies on these
    // entries being there.
    out.Results[m.ID] = r;
    if (m.Result) files[m.Path] = m.Result->Source;
    // Test files are still compiled with the rest but are not listed under their package, so they
    // do not receive its error.
    if (sources && !m.Path.ends_with("_test.vns"))
      if (auto [pkg, ok] = sources->PackageOf(m.Path); ok) byPackage[pkg].push_back(m.ID);
  }
  if (!ws) {
    // Publishing an empty list clears problems left from an earlier run.
    publish({});
    return out;
  }
  // Must come before the build, which would otherwise not see the sources of this run.
  if (sources) sources->Sync(files);
  BuildResult built = ws->BuildWith(false);
  // Points into the build result, so built has to stay alive while diagnostics are formatted.
  const ::vorn::script::source::Manager* sm = built.Gen && built.Gen->Sources ? built.Gen->Sources.get() : nullptr;

  std::vector<Problem> list;
  std::map<std::string, std::vector<sdiag::Diagnostic>> perPackage;
  std::vector<sdiag::Diagnostic> unplaced;
  for (const auto& d : built.Diagnostics) {
    if (d.Severity == sdiag::Severity::Info) continue;
    Problem p;
    p.Code = d.Code;
    p.Message = d.Message;
    p.Error = d.Severity == sdiag::Severity::Error;
    p.Text = sdiag::Format(sm, d);
    // Report joins these texts directly and needs the line end between them.
    if (!p.Text.ends_with("\n")) p.Text += "\n";
    if (d.Primary.Valid() && sm) {
      p.Path = sm->Path(d.Primary.File);
      auto [line, col] = sm->LineCol(d.Primary.File, d.Primary.Start);
      p.Line = line;
      p.Col = col;
      if (sources)
        if (auto [pkg, ok] = sources->PackageOf(p.Path); ok) p.Package = pkg;
    }
    if (!p.Package.empty()) perPackage[p.Package].push_back(d);
    // A problem without a package is published too, but it marks no package as failed.
    list.push_back(std::move(p));
  }
  // A package fails when it has error diagnostics or no compiled module of its own.
  std::set<std::string> failed;
  for (const auto& [pkg, ds] : perPackage)
    for (const auto& d : ds)
      if (d.Severity == sdiag::Severity::Error) failed.insert(pkg);
  for (const auto& pkg : failed) {
    auto& ds = perPackage[pkg];
    auto err = std::make_shared<CompileError>();
    err->Package = pkg;
    int64_t n = 0;
    for (const auto& d : ds)
      if (d.Severity == sdiag::Severity::Error) {
        ++n;
        std::string t = sdiag::Format(sm, d);
        err->Text_ += t.ends_with("\n") ? t : t + "\n";
      }
    err->Summary = "package " + pkg + " has " + std::to_string(n) + " error(s)";
    err->Diagnostics = ds;
    // One error object is shared by the package's members, so each of them shows the full list.
    errs::Error e(err);
    for (const auto& id : byPackage[pkg]) out.Results[id]->Error = e;
  }

  if (built.Gen)
    for (const auto& [pkg, mod] : built.Gen->Modules) {
      if (!mod) continue;
      auto h = built.Gen->Hashes.find(pkg);
      auto& pg = pages[pkg];
      // Encodes again when the hash changed, nothing is cached or the build gave no hash;
      // otherwise the bytes of an earlier run are reused.
      if (h == built.Gen->Hashes.end() || pg.data.empty() || pg.hash != h->second) {
        pg.data = ::vorn::script::bytecode::Encode(*mod);
        if (h != built.Gen->Hashes.end()) pg.hash = h->second;
      }
      out.Page.push_back(pipeline::Produced{.Kind = "script", .Name = pkg, .Data = pg.data});
    }
  for (const auto& pkg : failed) {
    // A package with a module entry was handled by the loop above; skipping it avoids two pages of
    // the same name.
    if (built.Gen && built.Gen->Modules.contains(pkg)) continue;
    auto [bytes, found] = ctx.Previous ? ctx.Previous(pkg) : std::pair<pipeline::Bytes, bool>{};
    if (!found) continue;
    out.Page.push_back(pipeline::Produced{.Kind = "script", .Name = pkg, .Data = std::move(bytes)});
    if (ctx.Log) ctx.Log->Warn("script package has errors, keeping the last good build", F("package", pkg));
  }
  // Kept pages were appended after the new ones, so sorting by name makes the order independent of
  // which packages failed.
  std::sort(out.Page.begin(), out.Page.end(),
            [](const pipeline::Produced& a, const pipeline::Produced& b) { return a.Name < b.Name; });
  publish(std::move(list));
  return out;
}

void Importer::publish(std::vector<Problem> list) {
  // The list is built before locking and replaced rather than edited, so a reader holding the old
  // one can go on using it.
  auto next = std::make_shared<const std::vector<Problem>>(std::move(list));
  std::lock_guard l(mu);
  problems = std::move(next);
  ++rev;
}

std::pair<std::shared_ptr<const std::vector<Problem>>, uint64_t> Importer::Problems() const {
  std::lock_guard l(mu);
  // Both are taken under one lock, so the revision belongs to this list.
  return {problems, rev};
}

std::string Importer::Report() const {
  auto [list, r] = Problems();
  std::string out;
  // Warnings stay out of the report, and the trailing line ends are trimmed, so a list without
  // errors gives an empty string.
  for (const auto& p : *list)
    if (p.Error) out += p.Text;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vorn::asset::importers::script
