// The hub's panel links in the shell.
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/links.hpp"
#include "vorn/editor/shell/playhost.hpp"

namespace vorn::editor::shell {

// An empty page leaves the panel on the page it already has; a named page is set before the panel
// is shown.
void ShellLinks::ShowSettings(std::string_view page) {
  auto* panel = d_.Settings;
  if (panel == nullptr) return;
  if (!page.empty()) panel->SetPage(page);
  d_.Workspace->Show("project_settings");
}

void ShellLinks::ShowDocs(std::string_view page, std::string_view query) {
  // Without the Docs callback the panel is not shown either, so the link does nothing at all.
  if (!d_.Docs) return;
  d_.Workspace->Show("reference");
  d_.Docs(page, query);
}

void ShellLinks::ShowEvents(uint64_t frame) {
  // Both the Play callback and the host it returns may be null.
  if (auto* play = d_.Play ? d_.Play() : nullptr) play->ShowEvents(frame);
}

void ShellLinks::RevealPath(std::string_view path) {
  if (d_.Browser == nullptr) return;
  d_.Workspace->Show("assets");
  d_.Browser->Reveal(path);
}

std::string ShellLinks::AssetFolder() {
  if (d_.Browser == nullptr) return {};
  const std::string f = d_.Browser->Folder();
  // The character after the root must be a slash, so "scripts/ai" is returned as it is, while
  // "scripts_old" falls through to "assets". The size test comes first because it guards the
  // index.
  for (std::string_view root : {"assets", "scenes", "scripts", "prefabs"})
    if (f == root || (f.starts_with(root) && f.size() > root.size() && f[root.size()] == '/')) return f;
  return std::string("assets");
}

void ShellLinks::InspectAsset(vorn::core::ids::AssetID id) {
  if (d_.Inspect) d_.Inspect(id);
}

void ShellLinks::OpenScript(std::string_view path, int64_t line) {
  if (d_.Code != nullptr) d_.Code->Open(path, line);
}

}  // namespace vorn::editor::shell
