// The hub's panel links in the shell: the project settings at a page, the Event Monitor of
// the shell's own play, the asset browser (reveal, the folder new assets go to) with the
// Assets menu's asset inspection, the script editor and the documentation. The Problems
// panel has no link here. Main thread only.
//
// links.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/installed.hpp"

namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class AssetBrowser;
class SettingsPanel;
}  // namespace vorn::editor::core::services
namespace vorn::editor::panels::scripteditor {
class Host;
}

namespace vorn::editor::shell {

class PlayHost;

class ShellLinks final : public editor::core::services::PanelLinks {
 public:
  struct Deps {
    editor::core::workspace::Workspace* Workspace = nullptr;
    editor::core::services::AssetBrowser* Browser = nullptr;   // null: no reveal, no folder
    editor::core::services::SettingsPanel* Settings = nullptr;  // null: no settings link
    panels::scripteditor::Host* Code = nullptr;                 // null: no script editor
    std::function<void(vorn::core::ids::AssetID)> Inspect{};
    std::function<PlayHost*()> Play{};  // the shell's play runtime; null: no Event Monitor
    // The Documentation panel's Show; absent: no documentation link.
    std::function<void(std::string_view ref, std::string_view text)> Docs{};
  };
  explicit ShellLinks(Deps d) : d_(std::move(d)) {}

  void ShowSettings(std::string_view page) override;
  void ShowDocs(std::string_view page, std::string_view query) override;
  void ShowEvents(uint64_t frame) override;
  bool CanReveal() override { return d_.Browser != nullptr; }
  void RevealPath(std::string_view path) override;
  // The browser's folder when it lies in one of the project's content folders, else
  // "assets"; empty without a browser.
  std::string AssetFolder() override;
  void InspectAsset(vorn::core::ids::AssetID id) override;
  bool CanOpenScript() override { return d_.Code != nullptr; }
  void OpenScript(std::string_view path, int64_t line) override;
  void FindAssetUses(vorn::core::ids::AssetID id) override {
    if (FindUses) FindUses(id);
  }
  bool CanFindAssetUses() override { return FindUses != nullptr; }

  // The References panel's search for an asset's uses, set once that panel exists.
  std::function<void(vorn::core::ids::AssetID)> FindUses{};

 private:
  Deps d_;
};

}  // namespace vorn::editor::shell
