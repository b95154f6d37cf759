// The editor's exporter service: the Export panel's services::Exporter over the game
// exporter. Prepare freezes the asset pipeline on the main thread (with the paths of the
// editor's unsaved sources that an export would miss); Check and Export run the exporter
// on that snapshot on a worker; Reveal and Run start the system opener or the exported
// game without waiting. A web export is served by the web preview and opened in the
// browser; an agent's launch runs a copy checked against the seal taken at export time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/app/edit/preview.hpp"
#include "vorn/editor/core/services/launch.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/export/export.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::project {
struct Project;
}

namespace vorn::app::edit {

struct ExporterDeps {
  const project::Project* Project = nullptr;
  std::shared_ptr<asset::pipeline::Pipeline> Pipeline{};
  // Project-relative paths of the editor's sources with unsaved edits; may be absent.
  std::function<std::vector<std::string>()> Unsaved{};
  // Starts a command without waiting (the program and its arguments, the folder it runs in).
  std::function<core::errs::Status(const std::vector<std::string>& argv, const std::string& dir)> Start{};
  // Opens the address of a served web export; absent: the system opener.
  std::function<core::errs::Status(std::string_view url)> Open{};
};

class EditorExporter final : public editor::core::services::Exporter,
                             public editor::core::services::AgentLauncher,
                             public editor::panels::exportpanel::Runner {
 public:
  explicit EditorExporter(ExporterDeps d) : d_(std::move(d)) {}

  std::vector<engine::problems::Diagnostic> Check(const editor::core::services::PreparedSnapshot& s,
                                                  std::string_view profile) override;
  core::errs::Result<editor::core::services::ExportReport> Export(
      const editor::core::services::PreparedSnapshot& s, const editor::core::services::ExportRequest& r,
      const std::function<void(float, std::string_view)>& progress) override;
  std::string Out(std::string_view target, std::string_view profile) override;
  editor::core::services::PreparedSnapshot Prepare() override;
  core::errs::Status Reveal(std::string_view path) override;
  std::vector<std::string> Targets() override { return {"host", "linux", "windows", "darwin", "web"}; }
  core::errs::Status Run(std::string_view out, std::string_view target) override;
  // Starts a copy of the export checked against its seal (an agent's launch): a web copy
  // is served by the agent preview until it is replaced or closed, a game's copy goes
  // when the game ends; a failure or an expired request (valid answers false) leaves no
  // copy behind.
  core::errs::Status RunVerified(const std::string& out, std::string_view target, const std::function<bool()>& valid,
                                 const std::array<uint8_t, 32>& seal) override;
  void CloseAgentPreview() override { agentPreview_.Close(); }
  // Stops both previews (the session's close).
  void Close();
  WebPreview& Preview() { return preview_; }

 private:
  core::errs::Status open(std::string_view url);

  ExporterDeps d_;
  WebPreview preview_, agentPreview_;
};

// The extensions of sources whose unsaved edits an export does not see.
bool ExportSensitive(std::string_view path);

}  // namespace vorn::app::edit
