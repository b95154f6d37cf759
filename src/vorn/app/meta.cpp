/*
 * Turns the asset pipeline's meta file issues and the shader importer's diagnostics into problem
 * sources. Each source pairs a Revision function with an Append function that extends the list it
 * is given and returns it. Both read the current state when called, and their captured shared
 * pointers keep the pipeline or importer alive as long as the source.
 */
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"

namespace vorn::app {

namespace problems = vorn::engine::problems;

namespace metadetail {

problems::Severity metaSeverity(uint8_t kind) {
  switch (kind) {
    case app::MetaIssue::Missing:
    case app::MetaIssue::Orphan: return problems::Warning;
    case app::MetaIssue::Duplicate: return problems::Error;
    default: return problems::Info;
  }
}

std::shared_ptr<app::ShaderImporter> shaderImporter(const std::shared_ptr<app::ImporterRegistry>& reg) {
  if (!reg) return nullptr;
  return reg->Shader();
}

}  // namespace metadetail

// p must not be null, as both functions dereference it. MetaIssues returns the issues together
// with their revision, and each function uses one half.
problems::Source MetaProblems(std::shared_ptr<app::Pipeline> p) {
  problems::Source src;
  src.Revision = [p] { return p->MetaIssues().second; };
  src.Append = [p](std::vector<problems::Diagnostic> list) {
    for (const auto& issue : p->MetaIssues().first) {
      problems::Diagnostic d;
      d.Owner = "assets";
      d.Code = issue.Code();
      d.Severity = metadetail::metaSeverity(issue.Kind);
      d.Message = issue.Message();
      d.Help = "Assets → Repair Meta Files… will " + issue.Action();
      d.Subject.Kind = problems::SubjectFile;
      d.Subject.File = issue.Path;
      list.push_back(std::move(d));
    }
    return list;
  };
  return src;
}

problems::Source ShaderProblems(std::shared_ptr<app::ImporterRegistry> importers) {
  // The importer is looked up once, here. Without one the source still works, with revision 0 and
  // nothing appended.
  auto imp = metadetail::shaderImporter(importers);
  problems::Source src;
  src.Revision = [imp]() -> uint64_t { return imp ? imp->Revision() : 0; };
  src.Append = [imp](std::vector<problems::Diagnostic> list) {
    if (!imp) return list;
    for (const auto& sd : imp->Diagnostics()) {
      problems::Diagnostic d;
      d.Owner = "assets";
      d.Code = sd.Code;
      d.Severity = problems::Error;
      d.Message = sd.Msg;
      d.Subject.Kind = problems::SubjectFile;
      d.Subject.File = sd.File;
      d.Subject.Line = sd.Line;
      list.push_back(std::move(d));
    }
    return list;
  };
  return src;
}

}  // namespace vorn::app
