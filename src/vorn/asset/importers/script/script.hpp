// The script importer: every .vns file under scripts/ joins the import group "scripts";
// the group's finishing step hands the sources to the script workspace, compiles it,
// writes one compiled module per package (keeping a broken package's last good module),
// fails the scripts of broken packages and publishes the compile problems.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/importers/script/workspace.hpp"
#include "vorn/asset/pipeline/importer.hpp"
#include "vorn/core/errs/reported.hpp"

namespace vorn::asset::importers::script {

// What the importer needs of a workspace besides building it: the package of a script
// file and the script files as the pipeline read them. A workspace without it compiles
// what is on disk and its scripts belong to no package here.
class Sources {
 public:
  virtual ~Sources() = default;
  // The package of a project-relative script path, and whether it has one.
  virtual std::pair<std::string, bool> PackageOf(std::string_view path) const = 0;
  // Every script file by path; files not listed count as absent.
  virtual void Sync(const std::map<std::string, pipeline::Bytes>& files) = 0;
};

// One compile problem as users see it.
struct Problem {
  std::string Package, Path;
  int64_t Line = 0, Col = 0;
  std::string Code;
  bool Error = false;
  std::string Message;
  std::string Text;  // the formatted diagnostic, ending with a newline
};

class Importer final : public pipeline::Importer, public ScriptImporter {
 public:
  explicit Importer(std::shared_ptr<script::Workspace> ws, std::string module = "")
      : ws(std::move(ws)), module(std::move(module)) {}

  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vns"}; }
  std::string ID() const override { return "script"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
  pipeline::Capabilities Offers() const override { return {.Group = true, .GroupVersion = 2}; }
  core::errs::Result<pipeline::GroupOutput> Finalize(const pipeline::GroupContext& ctx,
                                                     const std::vector<pipeline::GroupMember>& members) override;

  const std::shared_ptr<script::Workspace>& Workspace() const { return ws; }
  // The workspace's module name, or "game" without a workspace.
  std::string Module() const { return ws && !module.empty() ? module : "game"; }
  std::pair<std::shared_ptr<const std::vector<Problem>>, uint64_t> Problems() const;
  // The texts of the published errors, trailing newlines removed.
  std::string Report() const override;

 private:
  struct page {
    ::vorn::script::bytecode::Hash hash{};
    pipeline::Bytes data;
  };
  void publish(std::vector<Problem> list);

  std::shared_ptr<script::Workspace> ws;
  std::string module;
  std::map<std::string, page> pages;
  mutable std::mutex mu;
  std::shared_ptr<const std::vector<Problem>> problems = std::make_shared<std::vector<Problem>>();
  uint64_t rev = 0;
};

// The error of the scripts of a package that did not compile; its text is the summary.
// The importer's problems show the diagnostics themselves, so it is a reported error.
class CompileError final : public core::errs::Reported {
 public:
  std::string Package;
  std::string Summary;  // "package NAME has N error(s)"
  std::string Text_;    // the formatted error diagnostics
  std::vector<::vorn::script::diag::Diagnostic> Diagnostics;
  std::string Text() const override { return Summary; }
};

}  // namespace vorn::asset::importers::script
