// The shell's asset commands: the Assets menu over the asset browser and the one asset
// file undo log, the repair of the project's ".meta" files (what would change is shown
// first, the repair runs only when the user confirms), inspecting an asset with the rule
// that decides whether a click brings the Inspector forward, and the asset browser's
// folder kept per workspace. Main thread only.
//
// assets.cpp implements the Assets menu, the folder per workspace and inspection; meta.cpp
// the repair.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::core::log {
class ChannelLogger;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class AssetBrowser;
}
namespace vorn::editor::core::assetfiles {
class Files;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// A problem of the metadata beside the sources: 0 a source without ".meta", 1 a ".meta"
// without a source, 2 an asset id used twice, 3 an index entry without a source.
struct MetaIssue {
  uint8_t Kind = 0;
  std::string Path;
};
// The confirmation text of a repair: the first eight actions, then how many more.
std::string metaRepairMessage(const std::vector<MetaIssue>& issues);

// Whether a click in the panel from (the asset browser, the hierarchy, the scene view) may
// bring the Inspector forward: never while a panel is maximised or in the art workspace,
// and only when that cannot hide the panel clicked in. Clears a maximised panel id that
// is no longer in the layout.
bool clickMayRevealInspector(editor::core::workspace::Workspace* ws, std::string_view from);
// The same for a click on an asset.
bool assetClickMayRevealInspector(editor::core::workspace::Workspace* ws);
// The asset browser's folder for a workspace the first time it is current.
std::string defaultAssetsFolder(std::string_view workspace);

class AssetMenu {
 public:
  struct Deps {
    editor::core::services::AssetBrowser* Browser = nullptr;  // null: no asset browser commands
    editor::core::assetfiles::Files* Files = nullptr;         // null: no file undo commands
    editor::core::workspace::Workspace* Workspace = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    // Notices, questions, asset documents and the asset revision a repair moves.
    editor::core::context::Editor* Hub = nullptr;
    vorn::core::log::ChannelLogger* Log = nullptr;
    // The asset pipeline's metadata problems and their repair; absent: no repair command.
    std::function<std::vector<MetaIssue>()> MetaIssues{};
    std::function<errs::Result<int64_t>(const std::vector<MetaIssue>&)> RepairMeta{};
    bool SharedIndex = false;  // another process holds the asset index: no repair
    // Told of every asset inspected, for the inspector's data view.
    std::function<void(vorn::core::ids::AssetID)> Inspected{};
  };
  explicit AssetMenu(Deps d) : d_(std::move(d)) {}

  // The Assets menu: the browser's selection commands and the file undo log's.
  errs::Status Register();
  // "assets.repair_meta".
  errs::Status RegisterRepair();
  // Inspects an asset; with reveal the Inspector is brought forward.
  void Inspect(vorn::core::ids::AssetID id, bool reveal);
  // What a click on an asset in the asset browser does.
  void Clicked(vorn::core::ids::AssetID id);
  // The asset browser follows the workspace: each keeps its own folder.
  void SyncFolder();

 private:
  errs::Status repair();

  Deps d_;
  std::string folderWS_;
  std::map<std::string, std::string, std::less<>> folders_;
};

}  // namespace vorn::editor::shell
